// The callback manager's real worker fed arbitrary fetch replies: any result, hr, count, size
// and block, whose records address registrations that callbacks make and drop while the worker
// delivers. The scripted driver answers some fetches at once, as a misbehaving driver does
// (with nothing, a refused block, a failure, or as if it went away); it holds the others until
// the run gives them a turn, fails the held fetch once the stop message has arrived, and
// answers every other exchange from the input; so
// the client's thread and the worker take turns, and a run is the same every time. (The tests'
// EventFeed holds fetches the same way, but answers the start and stop messages itself, and
// here their replies, failures included, come from the input.)
//
// One run: the client registers (the first registration starts the worker); then, as the input
// says, it lets the worker fetch and deliver one block (whose callbacks register, unregister
// themselves or others), or registers or unregisters itself while a fetch is held; at last it
// unregisters some and releases the manager, whose stop fails the held fetch at once or
// arrives while the worker still delivers a block. Nothing may be left behind, no event may
// reach a registration after its Unregister returned, and each fetch carries the count of the
// block before it if that one was rejected.
#include <kxdevice.h>
#include <kestrix/protocol.h>
#include <kxtesthooks.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "callback/event_block.h"
#include "callback/get_callback_manager.h"
#include "harness/allocation_failure.h"
#include "harness/fuzz_check.h"
#include "harness/input_answers.h"
#include "harness/server_run.h"

using namespace kxfuzz;
using kxtest::Answer;
using kxtest::Exchange;
using kxtest::ReadU32;
using kxtest::ScriptedDevice;

namespace {

constexpr DWORD kQuery = 0, kFetch = 3, kStop = 4, kStart = 5;
constexpr DWORD kManagerObjectId = 0x00561234;  // event blocks carry its low 16 bits
constexpr DWORD kMaxRegistrations = 48;
constexpr DWORD kMaxCookie = 12;  // cookies addressed by records, a few past the table
constexpr DWORD kMaxSteps = 32;

class WorkerRun;
WorkerRun* current = nullptr;

DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void* data);

class WorkerRun {
  public:
    WorkerRun(const uint8_t* data, size_t size) : in_(data, size) {}

    void Go(ScriptedDevice& device) {
        ServerRun run(device, [this](const Exchange& r) { return Respond(r); });
        KX_FUZZ_CHECK(SUCCEEDED(kx::GetCallbackManager(&manager_)));

        const DWORD first = 1 + Take([](FuzzInput& in) { return in.Below(4); });
        for (DWORD i = 0; i < first; ++i) RegisterOne();
        for (DWORD step = 0; step < kMaxSteps && !Take([](FuzzInput& in) { return in.empty(); });
             ++step) {
            switch (Take([](FuzzInput& in) { return in.U8(); }) % 4) {
                case 2:
                    RegisterOne();
                    break;
                case 3:
                    Unregister(Take([this](FuzzInput& in) { return in.Below(count_); }));
                    break;
                default:
                    DeliverOneBlock();
                    break;
            }
        }
        for (DWORD serial = 0; serial < count_; ++serial) {
            if (Take([](FuzzInput& in) { return in.Flag(); })) Unregister(serial);
        }
        // From here on the client holds no manager: its callbacks leave it alone.
        released_ = true;
        manager_->Release();
        run.Finish();
    }

    // A callback of registration `serial`, on whichever thread the manager calls it.
    void OnCallback(DWORD reason, DWORD serial, CallbackEntry* entry, void* data) {
        KX_FUZZ_CHECK(serial < count_);
        switch (reason) {
            case KX_CALLBACK_REGISTER:
                // The context block is as large as asked for.
                if (entry->contextSize) memset(data, 0xA5, entry->contextSize);
                break;
            case KX_CALLBACK_EVENT: {
                KX_FUZZ_CHECK(!registrations_[serial].dropped);
                DWORD words[2];
                memcpy(words, data, sizeof words);  // what a sink reads of the payload
                OnEvent(serial);
                break;
            }
            case KX_CALLBACK_UNREGISTER: {
                // The context block is still whole; the reclaim pass must cope with a callback
                // that registers (and so may grow the table) under it.
                volatile BYTE last = entry->contextSize ? LastByte(data, entry->contextSize) : 0;
                (void)last;
                if (!released_ && Take([](FuzzInput& in) { return in.U8(); }) % 4 == 1) {
                    RegisterOne();
                }
                break;
            }
            default:
                break;
        }
    }

    // The only threads the server makes here are workers.
    void OnThread(BOOL ending) {
        std::lock_guard<std::mutex> hold(turnLock_);
        ending ? --workers_ : ++workers_;
        turnChanged_.notify_all();
    }

  private:
    static BYTE LastByte(const void* block, DWORD size) {
        return static_cast<const BYTE*>(block)[size - 1];
    }

    struct Registration {
        DWORD cookie = 0;
        bool live = false;     // registered, and Unregister not yet called
        bool dropped = false;  // Unregister has returned: no event may reach it any more
    };

    template <class F>
    std::invoke_result_t<F, FuzzInput&> Take(F read) {
        std::lock_guard<std::mutex> hold(inputLock_);
        return read(in_);
    }

    Answer Respond(const Exchange& r) {
        if (r.WireIface() == KxWireRemoteUnknown) {
            // The lookup and the manager's query name the manager; counts are never the issue.
            return r.Method() == kQuery ? WordsAnswer({0, kManagerObjectId, 0})
                                        : WordsAnswer({1, 0});
        }
        if (r.WireIface() == KxWireCallbackManager && r.Method() == kFetch) return Fetch(r);
        const Answer answer =
            Take([&](FuzzInput& in) { return ArbitraryAnswer(in, r.replyLength); });
        if (r.WireIface() == KxWireCallbackManager && r.Method() == kStart) {
            std::lock_guard<std::mutex> hold(turnLock_);
            stopped_ = false;  // a new worker's fetches are held again
            nextCount_ = 0;    // and a new worker (or one going on after a block) sends 0
        }
        if (r.WireIface() == KxWireCallbackManager && r.Method() == kStop) {
            // The stop may find the worker delivering a block. Once it has arrived (whatever
            // its reply says) the driver fails the held fetch.
            if (Take([](FuzzInput& in) { return in.Flag(); })) DeliverOneBlock();
            FailHeldFetches();
        }
        return answer;
    }

    // On the worker: answered at once as a misbehaving driver does, while the input says so
    // (with nothing, refused, or failed as if the driver went away); else held until the
    // client gives it a turn, or failed once stopped.
    Answer Fetch(const Exchange& r) {
        const BYTE atOnce = Take([](FuzzInput& in) { return in.empty() ? BYTE(0) : in.U8(); });
        if (atOnce % 8 == 1) return AtOnceAnswer(atOnce);
        {
            std::unique_lock<std::mutex> hold(turnLock_);
            ++fetchesArrived_;
            turnChanged_.notify_all();
            turnChanged_.wait(hold, [this] { return turn_ || stopped_; });
            if (!turn_) return Answer::Fail(ERROR_OPERATION_ABORTED);
            turn_ = false;
        }
        // Each fetch offers the whole event buffer and sends back the count of a block it
        // rejected.
        KX_FUZZ_CHECK(ReadU32(r.request, 12) == nextCount_);
        KX_FUZZ_CHECK(ReadU32(r.request, 16) == kx::kEventBufferBytes);
        const Answer answer = Take([](FuzzInput& in) { return FetchAnswer(in); });
        nextCount_ = CountAfter(answer, nextCount_);
        return answer;
    }

    Answer AtOnceAnswer(BYTE kind) {
        if (kind % 32 == 9) return Answer::Fail(ERROR_DEVICE_REMOVED);
        if (kind % 32 == 17) return Answer::Fail(ERROR_GEN_FAILURE);
        nextCount_ = 0;  // either block leaves the count at 0: it came with 0
        const DWORD signature = kind % 32 == 25 ? KX_EVENT_SIGNATURE + 1 : KX_EVENT_SIGNATURE;
        return Answer::Reply(kxtest::Bytes()
                                 .U32(0)
                                 .U32(0)
                                 .U32(12)
                                 .U32(LOWORD(kManagerObjectId))
                                 .U32(signature)
                                 .U32(0));
    }

    void FailHeldFetches() {
        std::lock_guard<std::mutex> hold(turnLock_);
        stopped_ = true;
        turnChanged_.notify_all();
    }

    // Lets the worker fetch one block and returns once it has dealt with it: at its next fetch,
    // or once it has ended. A worker that ends before it fetches (a stop under way) gets none.
    void DeliverOneBlock() {
        std::unique_lock<std::mutex> hold(turnLock_);
        const auto waiting = [this] { return fetchesArrived_ > turnsGiven_ || workers_ == 0; };
        turnChanged_.wait(hold, waiting);
        if (fetchesArrived_ == turnsGiven_) return;
        ++turnsGiven_;
        turn_ = true;
        turnChanged_.notify_all();
        turnChanged_.wait(hold, waiting);
    }

    // A fetch reply {hr, count, size, block}: records of small or arbitrary lengths addressed to
    // cookies around the table's, and a trailer that is right unless the input says otherwise.
    static Answer FetchAnswer(FuzzInput& in) {
        const BYTE outcome = in.U8();
        if (in.empty() || outcome % 16 == 0) return Answer::Fail(ERROR_OPERATION_ABORTED);
        const BYTE flags = in.U8();
        kxtest::Bytes block;
        const DWORD records = in.Below(8);
        for (DWORD i = 0; i < records; ++i) {
            const DWORD length = (flags & 0x01) ? in.U32() : 4 * in.Below(3);
            block.U32(length).U32(in.Below(kMaxCookie));
            std::vector<BYTE> payload(length < 60 ? length + 4 : 64);
            in.Fill(payload.data(), payload.size());
            block.Raw(payload.data(), payload.size());
        }
        block.U32((flags & 0x02) ? in.U16() : LOWORD(kManagerObjectId));
        block.U32((flags & 0x04) ? in.U32() : KX_EVENT_SIGNATURE);
        block.U32(0);
        const DWORD count = (flags & 0x08) ? in.U32() : records;
        const DWORD size = (flags & 0x10) ? in.U32() : DWORD(block.size());
        const DWORD hr = outcome % 16 == 1 ? 0x80004005 : outcome % 16 == 2 ? 1 : 0;
        return Answer::Reply(
            kxtest::Bytes().U32(hr).U32(count).U32(size).Raw(block.vector().data(), block.size()));
    }

    // The count the worker sends with its next fetch after this reply: the same after a failed
    // device call (nothing comes back), the reply's after a failure hr (the fetch is tried
    // again), 0 after a block it accepts (its trailer names the manager and has the
    // signature), else the reply's count.
    static DWORD CountAfter(const Answer& answer, DWORD sent) {
        if (answer.fail) return sent;
        const std::vector<BYTE>& reply = answer.reply;
        const DWORD count = ReadU32(reply, 4);
        if (int32_t(ReadU32(reply, 0)) < 0) return count;
        const DWORD size = ReadU32(reply, 8);
        if (size < kx::kEventTrailerBytes || size > kx::kEventBufferBytes) return count;
        const size_t trailer = 12 + size - kx::kEventTrailerBytes;
        const bool accepted = LOWORD(ReadU32(reply, trailer)) == LOWORD(kManagerObjectId) &&
                              ReadU32(reply, trailer + 4) == KX_EVENT_SIGNATURE;
        return accepted ? 0 : count;
    }

    void OnEvent(DWORD serial) {
        if (released_) return;
        const BYTE action = Take([](FuzzInput& in) { return in.U8(); });
        switch (action % 4) {
            case 1:
                RegisterOne();
                break;
            case 2:
                Unregister(serial);
                break;
            case 3:
                Unregister(Take([this](FuzzInput& in) { return in.Below(count_); }));
                break;
            default:
                break;
        }
    }

    void RegisterOne() {
        if (count_ == kMaxRegistrations) return;
        const DWORD serial = count_++;
        DWORD source, user1, user2, contextSize, failAt;
        {
            std::lock_guard<std::mutex> hold(inputLock_);
            source = in_.U32();
            user1 = in_.U32();
            user2 = in_.U32();
            contextSize = in_.Below(33);
            failAt = in_.Below(4);
        }
        DWORD cookie = 0;
        FailAllocationOnThisThread(failAt);
        const HRESULT hr = manager_->Register(source, serial, user2, user1, &cookie,
                                              &IID_IDrvBMixerLine, &Callback, contextSize);
        FailAllocationOnThisThread(0);
        Registration& r = registrations_[serial];
        r.cookie = cookie;
        // A failed registration holds no entry: there is nothing to unregister.
        r.live = SUCCEEDED(hr) && cookie != 0;
    }

    void Unregister(DWORD serial) {
        Registration& r = registrations_[serial];
        if (!r.live) return;
        r.live = false;
        manager_->Unregister(r.cookie);
        r.dropped = true;
    }

    std::mutex inputLock_;
    FuzzInput in_;
    ICallbackManager* manager_ = nullptr;
    Registration registrations_[kMaxRegistrations];
    DWORD count_ = 0;
    DWORD nextCount_ = 0;
    std::atomic<bool> released_{false};

    // The turns of the worker's fetches, guarded by turnLock_.
    std::mutex turnLock_;
    std::condition_variable turnChanged_;
    size_t fetchesArrived_ = 0;
    size_t turnsGiven_ = 0;
    bool turn_ = false;     // the held fetch may take its answer
    bool stopped_ = false;  // the stop message has arrived: held fetches fail
    size_t workers_ = 0;    // worker threads begun and not yet ended
};

DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void* data) {
    current->OnCallback(reason, entry->user0, entry, data);
    return 0;
}

void WatchThread(DWORD /*threadId*/, BOOL ending) {
    current->OnThread(ending);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedDevice* device = new ScriptedDevice;  // attached for the life of the process
    WorkerRun run(data, size);
    current = &run;
    KxSetThreadWatch(&WatchThread);
    run.Go(*device);
    KxSetThreadWatch(nullptr);
    current = nullptr;
    return 0;
}
