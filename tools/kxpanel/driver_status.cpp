/*
 * Asks the driver for its counters with raw DeviceIoControl requests. ReadDriverStatus opens a
 * handle for one query and closes it again; CallManager makes two exchanges on it, the first to
 * find the manager's id, the second to call the method on that id. Nothing is kept between calls,
 * so the id is looked up each time.
 */
#include "driver_status.h"

#include <string.h>

#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <kxbytes/words.h>

namespace kxpanel {
namespace {

const wchar_t* const kPaths[] = {L"\\\\.\\QXPROXY\\IDriver", L"\\\\.\\kestrix"};
const DWORD kMaxWords = 8;

using kxbytes::ReadU32;
using kxbytes::WriteU32;

// Succeeds only if the call went through, at least 8 bytes came back and the first word is S_OK.
// Those 8 bytes cover the status and the word after it, where CallManager finds the id. A longer
// reply may still come back short, so callers zero their buffers first.
bool Exchange(HANDLE h, BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyLength) {
    DWORD returned = 0;
    return DeviceIoControl(h, IOCTL_PROXY_CALL, request, requestLength, reply, replyLength,
                           &returned, nullptr) &&
           returned >= 8 && ReadU32(reply) == S_OK;
}

}  // namespace

HANDLE OpenDriver(const wchar_t** path) {
    for (const wchar_t* p : kPaths) {
        HANDLE h = CreateFileW(p, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *path = p;
            return h;
        }
    }
    return INVALID_HANDLE_VALUE;
}

bool CallManager(HANDLE driver, DWORD method, const DWORD* words, DWORD count, BYTE* reply,
                 DWORD replyLength) {
    // The request buffer has room for kMaxWords arguments; more are refused before anything is
    // sent.
    if (count > kMaxWords) return false;
    // The callback manager's id, from a query on the well-known id, which takes no reference.
    BYTE query[36] = {};
    WriteU32(query, KxWireRemoteUnknown);
    WriteU32(query + 8, KX_MANAGER_LOOKUP_ID);
    memcpy(query + 12, &IID_ICallbackManager, 16);
    BYTE answer[12] = {};
    if (!Exchange(driver, query, sizeof query, answer, sizeof answer)) return false;
    BYTE request[12 + 4 * kMaxWords] = {};
    WriteU32(request, KxWireCallbackManager);
    WriteU32(request + 4, method);
    WriteU32(request + 8, ReadU32(answer + 4));
    for (DWORD i = 0; i < count; ++i) WriteU32(request + 12 + 4 * i, words[i]);
    // Only the words in use are sent: two arguments make 12 + 8 = 20 bytes.
    return Exchange(driver, request, 12 + 4 * count, reply, replyLength);
}

bool ReadDriverStatus(DriverStatus* status) {
    const wchar_t* path = nullptr;
    HANDLE h = OpenDriver(&path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD none[2] = {0, 0};  // from the first id, none listed: the counters alone
    BYTE reply[KX_DIAGNOSTICS_HEAD_BYTES] = {};
    bool answered = CallManager(h, KX_DIAGNOSTICS_METHOD, none, 2, reply, sizeof reply);
    // Closed before the answer is checked, so that a failed query leaks no handle.
    CloseHandle(h);
    if (!answered) return false;
    // Filled in only after a good answer, so on false the caller's status is unchanged. The path
    // points to a string literal and stays valid.
    status->path = path;
    status->delivered = ReadU32(reply + 8);
    status->pending = ReadU32(reply + 12);
    status->dropped = ReadU32(reply + 16);
    status->registrations = ReadU32(reply + 24);
    status->liveIds = ReadU32(reply + 32);
    return true;
}

}  // namespace kxpanel
