/*
 * Turns fuzz input into either a failure or a reply of full, cut or zero length, and wraps given
 * words as a reply.
 */
#include "harness/input_answers.h"

namespace kxfuzz {

kxtest::Answer ArbitraryAnswer(FuzzInput& in, DWORD replyLength) {
    static const DWORD kErrors[] = {ERROR_GEN_FAILURE, ERROR_OPERATION_ABORTED, ERROR_SUCCESS,
                                    ERROR_INVALID_HANDLE};
    static const DWORD kResults[] = {0, 1, 0x80004005, 0x8007000E};
    // Low three bits pick the form, top three the leading result: 0x42 gives four bytes, 05 40 00
    // 80.
    const BYTE shape = in.U8();
    if (shape % 8 == 0) return kxtest::Answer::Fail(kErrors[(shape >> 3) % 4]);
    DWORD length = replyLength;
    if (shape % 8 == 1) length = 0;  // nothing written: the reply keeps its zero fill
    if (shape % 8 == 2) length = replyLength < 4 ? replyLength : 4;
    // The + 1 makes the full length reachable and keeps Below's divisor nonzero when replyLength
    // is 0.
    if (shape % 8 == 3) length = in.Below(replyLength + 1);
    std::vector<BYTE> reply(length);
    in.Fill(reply.data(), length);
    // Values 4 to 7 keep the input's own leading bytes.
    if ((shape >> 5) < 4) {
        const DWORD result = kResults[shape >> 5];
        for (DWORD i = 0; i < 4 && i < length; ++i) reply[i] = BYTE(result >> (8 * i));
    }
    return kxtest::Answer::Reply(reply);
}

kxtest::Answer WordsAnswer(std::initializer_list<DWORD> words) {
    kxtest::Bytes bytes;
    for (DWORD w : words) bytes.U32(w);
    return kxtest::Answer::Reply(bytes);
}

}  // namespace kxfuzz
