// Every slot of IDrvUnit, IDrvUnitMgr, IDrvChannel and IDrvChannelMgr, row by row.
#include "wire_table.h"

using namespace kxtest;

namespace {

// The rows come from two places: Cases() on the fixture, and the static Refusals() and
// CountLimits() on the table type itself, so a new table has to offer both.
template <class Table>
class WireTable : public WireTableTest<Table> {};
TYPED_TEST_SUITE_P(WireTable);

TYPED_TEST_P(WireTable, EverySlotSendsItsRecordAndCopiesBackOnlyItsOutputs) {
    for (const auto& c : this->Cases()) {
        // Both replies go through the same check, so a row's expectations must hold for a success
        // and a failure hr alike.
        this->ExpectRoundTrip(c, this->kSuccessHr);
        this->ExpectRoundTrip(c, this->kFailureHr);
    }
}

TYPED_TEST_P(WireTable, FailedDeviceCallIsAFailureWithNothingCopiedBack) {
    for (const auto& c : this->Cases()) this->ExpectFailedDeviceCall(c);
}

TYPED_TEST_P(WireTable, FailedAllocationSendsNothingAndLeaksNothing) {
    for (const auto& c : this->Cases()) this->ExpectAllocationFailures(c);
}

TYPED_TEST_P(WireTable, WithoutADeviceEverySlotFailsAndSendsNothing) {
    // One loss before the loop serves every row.
    this->LoseDevice();
    for (const auto& c : this->Cases()) this->ExpectRefusedWithoutDevice(c);
}

TYPED_TEST_P(WireTable, UnsafeArgumentsAreRefusedBeforeAnythingIsAllocatedOrSent) {
    for (const auto& c : TypeParam::Refusals()) this->ExpectRefusal(c);
}

TYPED_TEST_P(WireTable, CountsAreRefusedOnlyWhenTheirLengthOverflowsAU32) {
    for (const auto& c : TypeParam::CountLimits()) this->ExpectCountLimit(c);
}

// GoogleTest compares this list with the tests defined above and aborts at startup on a mismatch,
// so a new test must be added here too.
REGISTER_TYPED_TEST_SUITE_P(WireTable, EverySlotSendsItsRecordAndCopiesBackOnlyItsOutputs,
                            FailedDeviceCallIsAFailureWithNothingCopiedBack,
                            FailedAllocationSendsNothingAndLeaksNothing,
                            WithoutADeviceEverySlotFailsAndSendsNothing,
                            UnsafeArgumentsAreRefusedBeforeAnythingIsAllocatedOrSent,
                            CountsAreRefusedOnlyWhenTheirLengthOverflowsAU32);

struct TableNames {
    template <class Table>
    static std::string GetName(int) {
        // A table added to Tables needs a branch of its own, because whatever matches none of
        // these three takes the last name.
        if (std::is_same_v<Table, UnitTable>) return "IDrvUnit";
        if (std::is_same_v<Table, UnitMgrTable>) return "IDrvUnitMgr";
        if (std::is_same_v<Table, ChannelTable>) return "IDrvChannel";
        return "IDrvChannelMgr";
    }
};

using Tables = ::testing::Types<UnitTable, UnitMgrTable, ChannelTable, ChannelMgrTable>;
// Six tests over four tables make 24, with names such as units/WireTable/IDrvUnit.
INSTANTIATE_TYPED_TEST_SUITE_P(units, WireTable, Tables, TableNames);

}  // namespace
