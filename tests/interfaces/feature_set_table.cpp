// IDrvFeatureSet: its one slot exchanges its three buffers in full.
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

std::vector<WireCase<IDrvFeatureSet>> FeatureSetCases(BYTE*, DWORD id) {
    using Row = WireCase<IDrvFeatureSet>;
    using F = IDrvFeatureSet;
    const Memory sent = Sent(5) + ByteRun(512, 0x10);
    const Memory replied = Replied(5) + ByteRun(512, 0x80);
    return {Row("Slot3")
                .Before(sent)
                .Calls([](F* f, BYTE* m) { return f->Slot3(WordAt(m, 0), WordAt(m, 4), m + 20); })
                .Sends(Bytes().Header(13, 0, id) + sent)
                .Offers(536)
                .Answers(replied)
                .After(replied)};
}

std::vector<RefusalCase<IDrvFeatureSet>> FeatureSetRefusals() {
    using F = IDrvFeatureSet;
    return {
        {"values", [](F* f, BYTE* m) { return f->Slot3(nullptr, WordAt(m, 4), m + 20); },
         E_POINTER},
        {"value", [](F* f, BYTE* m) { return f->Slot3(WordAt(m, 0), nullptr, m + 20); }, E_POINTER},
        {"block", [](F* f, BYTE* m) { return f->Slot3(WordAt(m, 0), WordAt(m, 4), nullptr); },
         E_POINTER},
    };
}

}  // namespace

const WireRows<IDrvFeatureSet> kWireDrvFeatureSet = {FeatureSetCases, FeatureSetRefusals};

}  // namespace kxtest
