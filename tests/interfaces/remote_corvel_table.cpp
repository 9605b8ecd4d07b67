// IDrvRemote and IDrvCorvel: records whose lengths the caller chooses, at any address, always
// in allocated buffers (both asked for before either is tested).
#include "row_values.h"
#include "tables.h"

namespace kxtest {

template <>
std::vector<WireCase<IDrvRemote>> RemoteTable::Cases(BYTE* m, DWORD id) {
    using R = IDrvRemote;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(16, method, id); };
    const Memory before = ByteRun(3, 0x11);
    // clang-format off
    return {
        {"Slot3", Sent(1), [](R* p, BYTE* m) { return p->Slot3(WordAt(m, 0)); },
         H(0) + Words({AddressAt(m, 0)}), 8, Replied(1), Replied(1)},
        {"Slot4, 0 bytes", kNone, [](R* p, BYTE* m) { return p->Slot4(0, m); },
         H(1) + Words({0}), 4, kNone, kNone, 2},
        {"Slot4, 0 bytes at null", kNone, [](R* p, BYTE*) { return p->Slot4(0, nullptr); },
         H(1) + Words({0}), 4, kNone, kNone, 2},
        {"Slot4, 5 bytes at an odd address", before + ByteRun(5, 0x61),
         [](R* p, BYTE* m) { return p->Slot4(5, m + 3); },
         H(1) + Words({5}) + ByteRun(5, 0x61), 9, ByteRun(5, 0xA1), before + ByteRun(5, 0xA1), 2},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvRemote>> RemoteTable::Refusals() {
    using R = IDrvRemote;
    return {
        {"Slot3 null", [](R* p, BYTE*) { return p->Slot3(nullptr); }, E_POINTER},
        {"Slot4 null", [](R* p, BYTE*) { return p->Slot4(5, nullptr); }, E_POINTER},
    };
}

template <>
std::vector<CountLimitCase<IDrvRemote>> RemoteTable::CountLimits() {
    // The request carries the header, the count and the bytes.
    return {
        {"Slot4", [](IDrvRemote* p, DWORD n, BYTE* m) { return p->Slot4(n, m); }, 0xFFFFFFFF - 16}};
}

template <>
std::vector<WireCase<IDrvCorvel>> CorvelTable::Cases(BYTE*, DWORD id) {
    using C = IDrvCorvel;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(12, method, id); };
    const Memory input = ByteRun(3, 0x71);
    // clang-format off
    return {
        {"Slot3, no bytes", kNone, [](C* p, BYTE*) { return p->Slot3(0x5EED, 0, nullptr, 0, nullptr); },
         H(0) + Words({0x5EED, 0, 0}), 4, kNone, kNone, 2},
        // 3 input bytes put the second count at the odd offset 23 and its bytes at 27.
        {"Slot3, 3 and 5 bytes", input + ByteRun(5, 0x81),
         [](C* p, BYTE* m) { return p->Slot3(0x5EED, 3, m, 5, m + 3); },
         H(0) + Words({0x5EED, 3}) + input + Words({5}) + ByteRun(5, 0x81), 9, ByteRun(5, 0xC1),
         input + ByteRun(5, 0xC1), 2},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvCorvel>> CorvelTable::Refusals() {
    using C = IDrvCorvel;
    return {
        {"null input", [](C* p, BYTE* m) { return p->Slot3(0, 3, nullptr, 1, m); }, E_POINTER},
        {"null in/out", [](C* p, BYTE* m) { return p->Slot3(0, 1, m, 5, nullptr); }, E_POINTER},
        {"input count overflows", [](C* p, BYTE* m) { return p->Slot3(0, 0xFFFFFFF0, m, 0x10, m); },
         E_INVALIDARG},
        {"in/out count overflows", [](C* p, BYTE* m) { return p->Slot3(0, 0, m, 0xFFFFFFFD, m); },
         E_INVALIDARG},
    };
}

}  // namespace kxtest
