// Every life-cycle path of a client, with its k-th allocation, k-th exchange or k-th device open
// failed (that one alone, or it and every later one until the step returns), for k = 1, 2, ...
// until the path runs without meeting the failure. Each run must end (the watchdog fails the
// test otherwise), return success or a failure HRESULT, work when it succeeded, change nothing
// in the driver when it failed, and leave no driver reference or registration, GlobalAlloc
// block, device handle, thread or heap allocation behind.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <stdio.h>

#include <sstream>
#include <tuple>

#include "fault_plan.h"
#include "faulty_device.h"
#include "life_paths.h"
#include "watchdog.h"

namespace kxsweep {
namespace {

constexpr unsigned kMaxFaults = 400;  // far beyond any path: one that never completes fails
constexpr std::chrono::seconds kRunDeadline{30};

struct Tally {
    unsigned scenarios = 0;
    unsigned injected = 0;
};
Tally tally;

class TallyReport : public testing::Environment {
  public:
    void TearDown() override {
        printf("fault sweep: %u scenarios, %u runs with failures injected\n", tally.scenarios,
               tally.injected);
    }
};
const testing::Environment* const kTallyReport = testing::AddGlobalTestEnvironment(new TallyReport);

void ExpectNoHeapLeak() {
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "heap blocks leaked (report above)";
#endif
}

// A failure names its cause, or is the plain failure the server gives for a step that did not
// work (E_FAIL; for the class object, that its class is not available).
bool ReportsItsCause(FaultKind kind, HRESULT hr) {
    switch (kind) {
        case FaultKind::Allocation:  // a device handle takes memory too
            return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) ||
                   hr == E_FAIL || hr == CLASS_E_CLASSNOTAVAILABLE;
        case FaultKind::Exchange:
            return hr == HRESULT_FROM_WIN32(FaultyDevice::kFailure) || hr == E_FAIL;
        case FaultKind::DeviceOpen:
            return hr == E_FAIL || hr == CLASS_E_CLASSNOTAVAILABLE;
    }
    return false;
}

// One run with the k-th event of `kind` failed, and with FromThenOn the later ones too; true
// when a failure was injected.
bool RunOnce(const LifePath& path, FaultKind kind, FaultSpan span, unsigned k) {
    ClientSession s;
    if (!s.ready()) {
        ADD_FAILURE() << "the driver or the faulty device cannot be attached";
        return false;
    }
    const Holdings start = s.Snapshot();
    if (!s.Reach(path.from) || (path.prepare && !path.prepare(s))) {
        ADD_FAILURE() << "the path cannot be prepared";
        s.Teardown();
        return false;
    }
    const Holdings beforeStep = s.Snapshot();
    FaultPlan::Arm(kind, span, k);
    const HRESULT hr = path.step(s);
    // Fetches that fail on and on stop the manager: the worker ends. Looked at while the
    // failures last, since a worker that met one fetches again and would succeed once disarmed.
    const bool failingOnAndOn = SUCCEEDED(hr) && span == FaultSpan::FromThenOn && s.FetchFailed();
    const bool workerEnded = failingOnAndOn && s.WorkerEnded();
    const bool injected = FaultPlan::Disarm();
    SCOPED_TRACE(s.FailedSince(start));
    if (!injected) {
        EXPECT_EQ(S_OK, hr) << "the path fails with nothing failed";
    }
    if (FAILED(hr)) {
        EXPECT_TRUE(ReportsItsCause(kind, hr)) << "failed with 0x" << std::hex << hr;
        s.ExpectDriverAsIn(beforeStep, beforeStep.registrations);
    } else {
        EXPECT_EQ(S_OK, hr);
        if (failingOnAndOn) {
            EXPECT_TRUE(workerEnded) << "fetches that failed on and on did not end the worker";
        } else if (path.verify) {
            // One failed fetch is retried: delivery goes on.
            EXPECT_TRUE(path.verify(s)) << "what the step made does not work";
        }
    }
    s.Teardown();
    s.ExpectNothingLeftFrom(
        start, start.registrations + path.keptRegistrations + s.LostUnregistrationsSince(start));
    ExpectNoHeapLeak();
    return injected;
}

}  // namespace

// Cases print by name.
void PrintTo(const LifePath& path, std::ostream* out) {
    *out << path.name;
}
void PrintTo(FaultKind kind, std::ostream* out) {
    *out << NameOf(kind);
}
void PrintTo(FaultSpan span, std::ostream* out) {
    *out << NameOf(span);
}

namespace {

using SweepCase = std::tuple<LifePath, FaultKind, FaultSpan>;

class FaultSweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweepTest, EachFailureFailsCleanlyOrIsAbsorbed) {
    const LifePath& path = std::get<0>(GetParam());
    const FaultKind kind = std::get<1>(GetParam());
    const FaultSpan span = std::get<2>(GetParam());
    ++tally.scenarios;
    Watchdog watchdog;
    unsigned injected = 0;
    for (unsigned k = 1;; ++k) {
        ASSERT_LE(k, kMaxFaults) << "the path never runs past its failures";
        std::ostringstream run;
        run << path.name << " with " << NameOf(kind) << " " << k
            << (span == FaultSpan::Once ? " failed" : " and every later one failed");
        SCOPED_TRACE(run.str());
        watchdog.Expect(run.str(), kRunDeadline);
        const bool hit = RunOnce(path, kind, span, k);
        watchdog.Done();
        if (!hit) break;
        ++injected;
    }
    tally.injected += injected;
    RecordProperty("injected_failures", int(injected));
    printf("%s, %s %s: %u runs with failures injected\n", path.name, NameOf(kind), NameOf(span),
           injected);
}

std::string CaseName(const testing::TestParamInfo<SweepCase>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param)) + "_" +
           NameOf(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(LifeCycle, FaultSweepTest,
                         testing::Combine(testing::ValuesIn(LifePaths()),
                                          testing::Values(FaultKind::Allocation,
                                                          FaultKind::Exchange,
                                                          FaultKind::DeviceOpen),
                                          testing::Values(FaultSpan::Once, FaultSpan::FromThenOn)),
                         CaseName);

}  // namespace
}  // namespace kxsweep
