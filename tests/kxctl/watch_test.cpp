// A watch whose driver goes away under it: the source stops answering (as after sc stop, when
// every call fails and nothing arrives), and the watch says so instead of the next call's error.
#include <gtest/gtest.h>

#include "failure.h"
#include "hresult_names.h"
#include "session.h"
#include "watch.h"

namespace kxctl {
namespace {

// The session's driver until its activity starts; from then on gone.
class VanishingDriver : public DriverControl {
  public:
    // Keeps a reference, so the real driver must outlive this object. After the switch the path,
    // object list and ids still come from the real driver; counters, emitting and stopping fail.
    explicit VanishingDriver(DriverControl& real) : real_(real) {}
    const std::string& path() const override { return real_.path(); }
    std::vector<kxdriver::ObjectInfo> Objects() const override { return real_.Objects(); }
    kxdriver::EventCounters Counters() const override { return Answer(real_.Counters()); }
    kxdriver::EventCounters OwnCounters() const override { return Answer(real_.OwnCounters()); }
    bool CountsPerProcess() const override { return real_.CountsPerProcess(); }
    bool Gone() const override { return gone_; }
    uint32_t CallbackManagerId() const override { return real_.CallbackManagerId(); }
    // Answers success, so the loss first shows in a later call and not as a failed start.
    int32_t StartActivity(uint32_t, uint32_t) override {
        gone_ = true;  // nothing is sent: a source that never runs
        return S_OK;
    }
    int32_t EmitActivity(uint32_t ticks, uint32_t target) override {
        return gone_ ? E_ACCESSDENIED : real_.EmitActivity(ticks, target);
    }
    // The start was not passed on, so the real driver has nothing of this activity to stop.
    int32_t StopActivity() override { return gone_ ? E_ACCESSDENIED : real_.StopActivity(); }

  private:
    // The argument is evaluated first, so the real driver is still read even when the result is
    // thrown away.
    kxdriver::EventCounters Answer(const kxdriver::EventCounters& counters) const {
        if (gone_) throw Failure("reading the driver's event counters: " + HrText(E_ACCESSDENIED));
        return counters;
    }
    DriverControl& real_;
    bool gone_ = false;
};

class SessionOfVanishingDriver : public Session {
  public:
    // The members initialise in declaration order: real_ takes ownership first, and driver_ then
    // reads it through real_, because the parameter is already empty. Destruction runs the other
    // way, so the reference inside driver_ stays valid.
    explicit SessionOfVanishingDriver(std::unique_ptr<Session> real)
        : real_(std::move(real)), driver_(real_->driver()) {}
    DriverControl& driver() override { return driver_; }
    const std::string& modulePath() const override { return real_->modulePath(); }
    IDrvAdapterMgr* adapter() override { return real_->adapter(); }
    int32_t RegisterServer() override { return real_->RegisterServer(); }
    int32_t UnregisterServer() override { return real_->UnregisterServer(); }
    int32_t Close() override { return real_->Close(); }

  private:
    std::unique_ptr<Session> real_;
    VanishingDriver driver_;
};

TEST(Watch, ADriverThatWentAwayIsNamedAsSuch) {
    SessionOptions options;
    options.modulePath = KESTRIX_MODULE_PATH;
    SessionOfVanishingDriver session(Session::Open(options));
    WatchOptions watchOptions;
    watchOptions.seconds = 0;
    watchOptions.printEvents = false;
    std::string failure;
    {
        // The block destroys the watch before the session is closed, so the Close check below
        // covers its cleanup too.
        Watch watch(session, watchOptions);
        try {
            watch.Run();
        } catch (const Failure& f) {
            failure = f.what();
        }
    }
    // The prefix is 30 characters plus two backslashes, hence 32. If nothing was thrown, the empty
    // string compares unequal and the test fails here.
    EXPECT_EQ(0, failure.compare(0, 32, "the adapter driver went away (\\\\")) << failure;
    EXPECT_NE(failure.find(" no longer answers); 0 events had arrived"), std::string::npos)
        << failure;
    EXPECT_EQ(S_OK, session.Close()) << "the watch left objects behind";
}

}  // namespace
}  // namespace kxctl
