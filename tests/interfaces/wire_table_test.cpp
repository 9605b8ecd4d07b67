// Every wire method of every interface proxy, row by row.
#include "tables.h"

using namespace kxtest;

namespace {

// Runs the same seven checks over ten tables, one per interface proxy, as a type-parameterized
// gtest suite. The tests only loop: wire rows come from the fixture's Cases(), refusals and count
// limits from static functions of the table type, and each row goes to an inherited Expect method.
// A new interface needs an entry in Tables and a name in TableNames.
template <class Table>
class WireTable : public WireTableTest<Table> {};
TYPED_TEST_SUITE_P(WireTable);

TYPED_TEST_P(WireTable, EverySlotSendsItsRecordAndCopiesBackOnlyItsOutputs) {
    // The base class depends on the type parameter, so its members are found only through this->.
    for (const auto& c : this->Cases()) {
        this->ExpectRoundTrip(c, this->kSuccessHr);
        this->ExpectRoundTrip(c, this->kFailureHr);
    }
}

TYPED_TEST_P(WireTable, AReplyOfTheHrAloneReadsAsZerosBeyondIt) {
    for (const auto& c : this->Cases()) this->ExpectShortReply(c);
}

TYPED_TEST_P(WireTable, FailedDeviceCallIsAFailureWithNothingCopiedBack) {
    for (const auto& c : this->Cases()) this->ExpectFailedDeviceCall(c);
}

TYPED_TEST_P(WireTable, FailedAllocationSendsNothingAndLeaksNothing) {
    for (const auto& c : this->Cases()) this->ExpectAllocationFailures(c);
}

TYPED_TEST_P(WireTable, WithoutADeviceEverySlotFailsAndSendsNothing) {
    // The device goes once, before the loop, so no row in this test may rely on a reply.
    this->LoseDevice();
    for (const auto& c : this->Cases()) this->ExpectRefusedWithoutDevice(c);
}

TYPED_TEST_P(WireTable, UnsafeArgumentsAreRefusedBeforeAnythingIsAllocatedOrSent) {
    for (const auto& c : TypeParam::Refusals()) this->ExpectRefusal(c);
}

TYPED_TEST_P(WireTable, CountsAreRefusedOnlyWhenTheirLengthOverflowsAU32) {
    for (const auto& c : TypeParam::CountLimits()) this->ExpectCountLimit(c);
}

// gtest compares this list with the tests defined above and aborts on a mismatch, so a new test
// must be added here too.
REGISTER_TYPED_TEST_SUITE_P(WireTable, EverySlotSendsItsRecordAndCopiesBackOnlyItsOutputs,
                            AReplyOfTheHrAloneReadsAsZerosBeyondIt,
                            FailedDeviceCallIsAFailureWithNothingCopiedBack,
                            FailedAllocationSendsNothingAndLeaksNothing,
                            WithoutADeviceEverySlotFailsAndSendsNothing,
                            UnsafeArgumentsAreRefusedBeforeAnythingIsAllocatedOrSent,
                            CountsAreRefusedOnlyWhenTheirLengthOverflowsAU32);

struct TableNames {
    template <class Table>
    static std::string GetName(int) {
        using I = typename Table::Interface;
        const std::pair<bool, const char*> names[] = {
            {std::is_same_v<I, IDrvFeatureSet>, "IDrvFeatureSet"},
            {std::is_same_v<I, IDrvBMixer>, "IDrvBMixer"},
            {std::is_same_v<I, IDrvBMixerLine>, "IDrvBMixerLine"},
            {std::is_same_v<I, IDrvProfile>, "IDrvProfile"},
            {std::is_same_v<I, IDrvRemote>, "IDrvRemote"},
            {std::is_same_v<I, IDrvCorvel>, "IDrvCorvel"},
            {std::is_same_v<I, IDrvUnit>, "IDrvUnit"},
            {std::is_same_v<I, IDrvUnitMgr>, "IDrvUnitMgr"},
            {std::is_same_v<I, IDrvChannel>, "IDrvChannel"},
            {std::is_same_v<I, IDrvChannelMgr>, "IDrvChannelMgr"},
        };
        for (const auto& [match, name] : names) {
            if (match) return name;
        }
        // A table whose interface has no row above still runs, but its name in the results no
        // longer tells which one it is.
        return "?";
    }
};

using Tables =
    ::testing::Types<FeatureSetTable, BMixerTable, BMixerLineTable, ProfileTable, RemoteTable,
                     CorvelTable, UnitTable, UnitMgrTable, ChannelTable, ChannelMgrTable>;
// Gives suite names such as Rows/WireTable/IDrvUnit, usable in a test filter.
INSTANTIATE_TYPED_TEST_SUITE_P(Rows, WireTable, Tables, TableNames);

}  // namespace
