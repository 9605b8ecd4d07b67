// IDrvRemote and IDrvCorvel: records whose lengths the caller chooses, at any address, always
// in allocated buffers (both asked for before either is tested).
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

std::vector<WireCase<IDrvRemote>> RemoteCases(BYTE* m, DWORD id) {
    using Row = WireCase<IDrvRemote>;
    using R = IDrvRemote;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(16, method, id); };
    const Memory before = ByteRun(3, 0x11);
    return {Row("Slot3")
                .Before(Sent(1))
                .Calls([](R* p, BYTE* m) { return p->Slot3(WordAt(m, 0)); })
                .Sends(H(0) + Words({AddressAt(m, 0)}))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot4, 0 bytes")
                .Before(kNone)
                .Calls([](R* p, BYTE* m) { return p->Slot4(0, m); })
                .Sends(H(1) + Words({0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            Row("Slot4, 0 bytes at null")
                .Before(kNone)
                .Calls([](R* p, BYTE*) { return p->Slot4(0, nullptr); })
                .Sends(H(1) + Words({0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            Row("Slot4, 5 bytes at an odd address")
                .Before(before + ByteRun(5, 0x61))
                .Calls([](R* p, BYTE* m) { return p->Slot4(5, m + 3); })
                .Sends(H(1) + Words({5}) + ByteRun(5, 0x61))
                .Offers(9)
                .Answers(ByteRun(5, 0xA1))
                .After(before + ByteRun(5, 0xA1))
                .Allocates(2)};
}

std::vector<RefusalCase<IDrvRemote>> RemoteRefusals() {
    using R = IDrvRemote;
    return {
        {"Slot3 null", [](R* p, BYTE*) { return p->Slot3(nullptr); }, E_POINTER},
        {"Slot4 null", [](R* p, BYTE*) { return p->Slot4(5, nullptr); }, E_POINTER},
    };
}

std::vector<CountLimitCase<IDrvRemote>> RemoteCountLimits() {
    // The request carries the header, the count and the bytes.
    return {
        {"Slot4", [](IDrvRemote* p, DWORD n, BYTE* m) { return p->Slot4(n, m); }, 0xFFFFFFFF - 16}};
}

std::vector<WireCase<IDrvCorvel>> CorvelCases(BYTE*, DWORD id) {
    using Row = WireCase<IDrvCorvel>;
    using C = IDrvCorvel;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(12, method, id); };
    const Memory input = ByteRun(3, 0x71);
    return {Row("Slot3, no bytes")
                .Before(kNone)
                .Calls([](C* p, BYTE*) { return p->Slot3(0x5EED, 0, nullptr, 0, nullptr); })
                .Sends(H(0) + Words({0x5EED, 0, 0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            // 3 input bytes put the second count at the odd offset 23 and its bytes at 27.
            Row("Slot3, 3 and 5 bytes")
                .Before(input + ByteRun(5, 0x81))
                .Calls([](C* p, BYTE* m) { return p->Slot3(0x5EED, 3, m, 5, m + 3); })
                .Sends(H(0) + Words({0x5EED, 3}) + input + Words({5}) + ByteRun(5, 0x81))
                .Offers(9)
                .Answers(ByteRun(5, 0xC1))
                .After(input + ByteRun(5, 0xC1))
                .Allocates(2)};
}

std::vector<RefusalCase<IDrvCorvel>> CorvelRefusals() {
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

}  // namespace

const WireRows<IDrvRemote> kWireDrvRemote = {RemoteCases, RemoteRefusals, RemoteCountLimits};
const WireRows<IDrvCorvel> kWireDrvCorvel = {CorvelCases, CorvelRefusals};

}  // namespace kxtest
