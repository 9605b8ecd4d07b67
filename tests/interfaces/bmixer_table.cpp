// IDrvBMixer and IDrvBMixerLine: fixed records, by pointer and by value. Interface-pointer
// arguments are the proxy under test (sent as its id), null and a foreign object (both sent
// as 0).
#include <string.h>

#include "row_values.h"
#include "support/proxy_fixture.h"
#include "tables.h"

namespace kxtest {
namespace {

// Builds the rows that the mixer and line tests run: the caller's memory before the call, the
// call, the expected request, the reply and the memory afterwards. A record passed by pointer goes
// out whole and is overwritten by the reply, so its row ends in Replied; one passed by value
// leaves the memory as Sent. The refusal rows hold the calls whose null record pointer must give
// E_POINTER.
KxRecord12 RecordAt(const BYTE* m) {
    KxRecord12 record;
    memcpy(&record, m, sizeof record);
    return record;
}

// Points into the caller's memory instead of copying it, so what the call writes back shows up in
// m.
template <class Record>
Record* At(BYTE* m) {
    return reinterpret_cast<Record*>(m);
}

// It has static lifetime because the rows use its address after Cases has returned.
ForeignObject foreign;  // an interface pointer the server did not hand out

std::vector<WireCase<IDrvBMixer>> BMixerCases(BYTE*, DWORD id) {
    using Row = WireCase<IDrvBMixer>;
    using M = IDrvBMixer;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(9, method, id); };
    enum Argument { kSelf, kNull, kForeign };  // sent as id, 0, 0
    struct Pair {
        const char* slot5;
        const char* slot7;
        Argument a, b;
    };
    const Pair pairs[] = {{"Slot5 self, self", "Slot7 self, self", kSelf, kSelf},
                          {"Slot5 null, self", "Slot7 null, self", kNull, kSelf},
                          {"Slot5 foreign, null", "Slot7 foreign, null", kForeign, kNull}};
    auto pointer = [](Argument which, M* self) -> IUnknown* {
        if (which == kSelf) return self;
        return which == kForeign ? static_cast<IUnknown*>(&foreign) : nullptr;
    };
    auto sent = [id](Argument which) { return which == kSelf ? id : 0; };
    std::vector<WireCase<M>> cases = {
        Row("Slot3")
            .Before(Sent(13))
            .Calls([](M* p, BYTE* m) { return p->Slot3(At<KxRecord13>(m)); })
            .Sends(H(3) + Sent(13))
            .Offers(56)
            .Answers(Replied(13))
            .After(Replied(13))};
    for (const Pair& pair : pairs) {
        auto a = [pair, pointer](M* p) { return pointer(pair.a, p); };
        auto b = [pair, pointer](M* p) { return pointer(pair.b, p); };
        const Memory ids = Words({sent(pair.a), sent(pair.b)});
        cases.push_back(Row(pair.slot5)
                            .Before(kNone)
                            .Calls([a, b](M* p, BYTE*) { return p->Slot5(a(p), b(p)); })
                            .Sends(H(1) + ids)
                            .Offers(8)
                            .Answers(kUnread)
                            .After(kNone));
        cases.push_back(
            Row(pair.slot7)
                .Before(Sent(12))
                .Calls([a, b](M* p, BYTE* m) { return p->Slot7(a(p), b(p), 0xF00D, RecordAt(m)); })
                .Sends(H(4) + ids + Words({0xF00D}) + Sent(12))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(12)));
    }
    return cases;
}

std::vector<RefusalCase<IDrvBMixer>> BMixerRefusals() {
    return {{"Slot3", [](IDrvBMixer* p, BYTE*) { return p->Slot3(nullptr); }, E_POINTER}};
}

std::vector<WireCase<IDrvBMixerLine>> BMixerLineCases(BYTE*, DWORD id) {
    using Row = WireCase<IDrvBMixerLine>;
    using L = IDrvBMixerLine;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(10, method, id); };
    return {Row("Slot3")
                .Before(Sent(29))
                .Calls([](L* p, BYTE* m) { return p->Slot3(At<KxRecord29>(m)); })
                .Sends(H(0) + Sent(29))
                .Offers(120)
                .Answers(Replied(29))
                .After(Replied(29)),
            Row("Slot4")
                .Before(Sent(12))
                .Calls([](L* p, BYTE* m) { return p->Slot4(0xA, At<KxRecord12>(m)); })
                .Sends(H(1) + Words({0xA}) + Sent(12))
                .Offers(52)
                .Answers(Replied(12))
                .After(Replied(12)),
            Row("Slot5")
                .Before(Sent(12))
                .Calls([](L* p, BYTE* m) { return p->Slot5(0xB, RecordAt(m)); })
                .Sends(H(2) + Words({0xB}) + Sent(12))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(12)),
            Row("Slot6")
                .Before(Sent(189))
                .Calls([](L* p, BYTE* m) { return p->Slot6(0xC, At<KxRecord189>(m)); })
                .Sends(H(3) + Words({0xC}) + Sent(189))
                .Offers(760)
                .Answers(Replied(189))
                .After(Replied(189)),
            Row("Slot9 sends method 6")
                .Before(kNone)
                .Calls([](L* p, BYTE*) { return p->Slot9(); })
                .Sends(H(6))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone)};
}

std::vector<RefusalCase<IDrvBMixerLine>> BMixerLineRefusals() {
    using L = IDrvBMixerLine;
    return {
        {"Slot3", [](L* p, BYTE*) { return p->Slot3(nullptr); }, E_POINTER},
        {"Slot4", [](L* p, BYTE*) { return p->Slot4(1, nullptr); }, E_POINTER},
        {"Slot6", [](L* p, BYTE*) { return p->Slot6(1, nullptr); }, E_POINTER},
    };
}

}  // namespace

const WireRows<IDrvBMixer> kWireDrvBMixer = {BMixerCases, BMixerRefusals};
const WireRows<IDrvBMixerLine> kWireDrvBMixerLine = {BMixerLineCases, BMixerLineRefusals};

}  // namespace kxtest
