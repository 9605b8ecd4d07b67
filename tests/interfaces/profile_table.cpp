// IDrvProfile: its records, the out address that travels in place of an output, and the yield
// whose record comes back whatever the hr (an object id of 0 makes no object).
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

std::vector<WireCase<IDrvProfile>> ProfileCases(BYTE* m, DWORD id) {
    using Row = WireCase<IDrvProfile>;
    using P = IDrvProfile;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(8, method, id); };
    const Memory noObject = Words({0});
    return {
        Row("Slot3")
            .Before(Sent(25))
            .Calls([](P* p, BYTE* m) { return p->Slot3(WordAt(m, 0)); })
            .Sends(H(0) + Sent(25))
            .Offers(104)
            .Answers(Replied(25))
            .After(Replied(25)),
        Row("Slot4")
            .Before(Sent(21))
            .Calls([](P* p, BYTE* m) {
                return p->Slot4(0xA1, WordAt(m, 0), WordAt(m, 4), WordAt(m, 20));
            })
            .Sends(H(1) + Words({0xA1}) + Sent(20) + Words({AddressAt(m, 80)}))
            .Offers(88)
            .Answers(Replied(21))
            .After(Replied(21)),
        Row("Slot5")
            .Before(Sent(4) + kStale)
            .Calls([](P* p, BYTE* m) {
                return p->Slot5(0xAA, 0xBB, WordAt(m, 0), reinterpret_cast<IUnknown**>(m + 16));
            })
            .Sends(H(2) + Words({0xAA, 0xBB}) + Sent(4) + Words({AddressAt(m, 16)}))
            .Offers(24)
            .Answers(Replied(4) + noObject)
            .After(Replied(4) + noObject)
            .YieldsAt(16)
            .SucceedsWith(E_INVALIDARG),
        Row("Slot6")
            .Before(Sent(257))
            .Calls([](P* p, BYTE* m) { return p->Slot6(1, 2, 3, 4, WordAt(m, 0), WordAt(m, 1)); })
            .Sends(H(3) + Words({1, 2, 3, 4}) + Sent(257))
            .Offers(1032)
            .Answers(Replied(257))
            .After(Replied(257))};
}

std::vector<RefusalCase<IDrvProfile>> ProfileRefusals() {
    using P = IDrvProfile;
    auto w = [](BYTE* m) { return WordAt(m, 0); };
    return {
        {"Slot3", [](P* p, BYTE*) { return p->Slot3(nullptr); }, E_POINTER},
        {"Slot4 r4", [w](P* p, BYTE* m) { return p->Slot4(0, nullptr, w(m), w(m)); }, E_POINTER},
        {"Slot4 r16", [w](P* p, BYTE* m) { return p->Slot4(0, w(m), nullptr, w(m)); }, E_POINTER},
        {"Slot4 out", [w](P* p, BYTE* m) { return p->Slot4(0, w(m), w(m), nullptr); }, E_POINTER},
        {"Slot5 out", [w](P* p, BYTE* m) { return p->Slot5(0, 0, w(m), nullptr); }, E_POINTER},
        {"Slot6 e", [w](P* p, BYTE* m) { return p->Slot6(0, 0, 0, 0, nullptr, w(m)); }, E_POINTER},
        {"Slot6 r256", [w](P* p, BYTE* m) { return p->Slot6(0, 0, 0, 0, w(m), nullptr); },
         E_POINTER},
    };
}

}  // namespace

const WireRows<IDrvProfile> kWireDrvProfile = {ProfileCases, ProfileRefusals};

}  // namespace kxtest
