// IDrvProfile: its records, the out address that travels in place of an output, and the yield
// whose record comes back whatever the hr (an object id of 0 makes no object).
#include "row_values.h"
#include "tables.h"

namespace kxtest {

// Builds the rows for each profile method from word runs: the caller's memory before the call, the
// call, the request, the reply length, the reply after its hr, and the memory expected afterwards.
// In Slot4 the 21 words split into 4, 16 and 1; the request carries the first 20 and then the
// address of the last, at byte 80, and the reply is 4 + 84 = 88 bytes.
template <>
std::vector<WireCase<IDrvProfile>> ProfileTable::Cases(BYTE* m, DWORD id) {
    using P = IDrvProfile;
    // The stated return type turns the builder into Memory, so that a header can be joined to the
    // word runs with +.
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(8, method, id); };
    // The same four zero bytes serve as the object id in the reply and as the null output in the
    // caller's memory.
    const Memory noObject = Words({0});
    // clang-format off
    return {
        {"Slot3", Sent(25), [](P* p, BYTE* m) { return p->Slot3(WordAt(m, 0)); },
         H(0) + Sent(25), 104, Replied(25), Replied(25)},
        {"Slot4", Sent(21),
         [](P* p, BYTE* m) { return p->Slot4(0xA1, WordAt(m, 0), WordAt(m, 4), WordAt(m, 20)); },
         H(1) + Words({0xA1}) + Sent(20) + Words({AddressAt(m, 80)}), 88, Replied(21),
         Replied(21)},
        {"Slot5", Sent(4) + kStale,
         [](P* p, BYTE* m) {
             // The output lies right after the four words, at 4 * 4 = 16, and holds kStale
             // beforehand, so an output left unwritten would show.
             return p->Slot5(0xAA, 0xBB, WordAt(m, 0), reinterpret_cast<IUnknown**>(m + 16));
         },
         H(2) + Words({0xAA, 0xBB}) + Sent(4) + Words({AddressAt(m, 16)}), 24,
         Replied(4) + noObject, Replied(4) + noObject, 0, 16, E_INVALIDARG},
        {"Slot6", Sent(257),
         [](P* p, BYTE* m) { return p->Slot6(1, 2, 3, 4, WordAt(m, 0), WordAt(m, 1)); },
         H(3) + Words({1, 2, 3, 4}) + Sent(257), 1032, Replied(257), Replied(257)},
    };
    // clang-format on
}

// Each row passes exactly one null pointer.
template <>
std::vector<RefusalCase<IDrvProfile>> ProfileTable::Refusals() {
    using P = IDrvProfile;
    // Supplies a usable pointer for the other arguments, so the refusal can come from nothing but
    // the null one.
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

}  // namespace kxtest
