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
        return Listed<typename Table::Interface>::kName;
    }
};

template <class L>
struct GtestTypes;
template <class... T>
struct GtestTypes<TypeList<T...>> {
    using type = ::testing::Types<T...>;
};
INSTANTIATE_TYPED_TEST_SUITE_P(Rows, WireTable, GtestTypes<WireTables>::type, TableNames);

}  // namespace
