// The callback manager's real worker fed arbitrary fetch replies: any result, hr, count, size
// and block, whose records address registrations that the callbacks make and drop while the
// worker delivers. One run: the manager is made and registrations are made while the worker's
// first fetch is held; then the worker fetches until the input says to fail or runs out, each
// event's callback registering, unregistering itself or another registration as the input
// says; then the client unregisters some, releases the manager, and nothing may be left.
#include <kxdevice.h>

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "callback/callback_manager.h"
#include "callback/event_block.h"
#include "callback/get_callback_manager.h"
#include "harness/fuzz_check.h"
#include "harness/allocation_failure.h"
#include "harness/input_answers.h"
#include "harness/server_run.h"

using namespace kxfuzz;
using kxtest::Answer;
using kxtest::Exchange;
using kxtest::ScriptedDevice;

namespace {

constexpr DWORD kRemoteUnknown = 3, kCallbackManager = 7;
constexpr DWORD kQuery = 0, kFetch = 3;
constexpr DWORD kManagerObjectId = 0x00561234;  // event blocks carry its low 16 bits
constexpr DWORD kMaxRegistrations = 48;
constexpr DWORD kMaxCookie = 12;  // cookies addressed by records, a few past the table

class WorkerRun;
WorkerRun* current = nullptr;

DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void* data);

class WorkerRun {
  public:
    WorkerRun(const uint8_t* data, size_t size) : in_(data, size) {}

    void Go(ScriptedDevice& device) {
        ServerRun run(device, [this](const Exchange& r) { return Respond(r); });
        KX_FUZZ_CHECK(SUCCEEDED(kx::GetCallbackManager(&manager_)));
        proxy_ = static_cast<kx::CCallbackManagerProxy*>(manager_);

        for (DWORD i = 0, first = 1 + Take([](FuzzInput&in) { return in.Below(4); }); i < first;
             ++i) {
            RegisterOne();
        }
        HANDLE worker = proxy_->thread;
        OpenGate();
        if (worker) WaitForSingleObject(worker, INFINITE);

        for (DWORD serial = 0; serial < count_; ++serial) {
            if (Take([](FuzzInput& in) { return in.Flag(); })) Unregister(serial);
        }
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
                if (Take([](FuzzInput& in) { return in.U8(); }) % 4 == 1) RegisterOne();
                break;
            }
            default:
                break;
        }
    }

  private:
    static BYTE LastByte(const void* block, DWORD size) {
        return static_cast<const BYTE*>(block)[size - 1];
    }

    struct Registration {
        DWORD cookie = 0;
        bool live = false;     // in the table, and Unregister not yet called
        bool dropped = false;  // Unregister has returned: no event may reach it any more
    };

    template <class F>
    std::invoke_result_t<F, FuzzInput&> Take(F read) {
        std::lock_guard<std::mutex> hold(inputLock_);
        return read(in_);
    }

    Answer Respond(const Exchange& r) {
        if (r.WireIface() == kRemoteUnknown) {
            // The lookup and the manager's query name the manager; counts are never the issue.
            return r.Method() == kQuery ? WordsAnswer({0, kManagerObjectId, 0})
                                        : WordsAnswer({1, 0});
        }
        if (r.WireIface() == kCallbackManager && r.Method() == kFetch) {
            AwaitGate();
            return Take([&](FuzzInput& in) { return FetchAnswer(in); });
        }
        return Take([&](FuzzInput& in) { return ArbitraryAnswer(in, r.replyLength); });
    }

    // A fetch reply {hr, count, size, block}: records of small or arbitrary lengths addressed to
    // cookies around the table's, and a trailer that is right unless the input says otherwise.
    static Answer FetchAnswer(FuzzInput& in) {
        const BYTE outcome = in.U8();
        if (in.empty() || outcome % 16 == 0) return Answer::Fail(ERROR_OPERATION_ABORTED);
        const BYTE flags = in.U8();
        std::vector<BYTE> block;
        auto put32 = [&block](DWORD v) {
            for (int i = 0; i < 4; ++i) block.push_back(BYTE(v >> (8 * i)));
        };
        const DWORD records = in.Below(8);
        for (DWORD i = 0; i < records; ++i) {
            const DWORD length = (flags & 0x01) ? in.U32() : 4 * in.Below(3);
            put32(length);
            put32(in.Below(kMaxCookie));
            const size_t payload = length < 60 ? length + 4 : 64;
            block.resize(block.size() + payload);
            in.Fill(block.data() + block.size() - payload, payload);
        }
        put32((flags & 0x02) ? in.U16() : LOWORD(kManagerObjectId));
        put32((flags & 0x04) ? in.U32() : kx::kEventSignature);
        put32(0);
        const DWORD count = (flags & 0x08) ? in.U32() : records;
        const DWORD size = (flags & 0x10) ? in.U32() : DWORD(block.size());
        const DWORD hr = outcome % 16 == 1 ? 0x80004005 : outcome % 16 == 2 ? 1 : 0;
        Answer answer = WordsAnswer({hr, count, size});
        answer.reply.insert(answer.reply.end(), block.begin(), block.end());
        return answer;
    }

    void OnEvent(DWORD serial) {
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
        manager_->Register(source, serial, user2, user1, &cookie, &IID_IDrvBMixerLine, &Callback,
                           contextSize);
        FailAllocationOnThisThread(0);
        Registration& r = registrations_[serial];
        r.cookie = cookie;
        // The client only knows whether its cookie names its registration now.
        r.live = cookie != 0 && cookie < proxy_->capacity && proxy_->entries[cookie]->inUse &&
                 proxy_->entries[cookie]->user0 == serial;
    }

    void Unregister(DWORD serial) {
        Registration& r = registrations_[serial];
        if (!r.live) return;
        r.live = false;
        manager_->Unregister(r.cookie);
        r.dropped = true;
    }

    void AwaitGate() {
        std::unique_lock<std::mutex> hold(gateLock_);
        gateChanged_.wait(hold, [this] { return gateOpen_; });
    }

    void OpenGate() {
        std::lock_guard<std::mutex> hold(gateLock_);
        gateOpen_ = true;
        gateChanged_.notify_all();
    }

    std::mutex inputLock_;
    FuzzInput in_;
    ICallbackManager* manager_ = nullptr;
    kx::CCallbackManagerProxy* proxy_ = nullptr;
    Registration registrations_[kMaxRegistrations];
    DWORD count_ = 0;
    std::mutex gateLock_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = false;
};

DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void* data) {
    current->OnCallback(reason, entry->user0, entry, data);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedDevice* device = new ScriptedDevice;  // attached for the life of the process
    WorkerRun run(data, size);
    current = &run;
    run.Go(*device);
    current = nullptr;
    return 0;
}
