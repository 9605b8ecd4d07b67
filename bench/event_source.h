// The driver's side of the callback manager for the benchmarks, and a client's sink. Register
// messages get a registration id; fetches are held until events are flooding, a block is
// queued, or the manager has stopped. A reclaim pass is an empty block handed to a held fetch,
// done once the worker fetches again.
#pragma once

#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>
#include <kestrix/protocol.h>
#include <kxbytes/words.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench_device.h"
#include "callback/get_callback_manager.h"
#include "interfaces/sink_proxy.h"

namespace kxbench {

using kxbytes::WriteU32;

// records records of L = payloadBytes - 4 for one cookie, each payload a copy of stamp, then
// the trailer.
inline std::vector<BYTE> MakeBlock(DWORD cookie, DWORD records, const void* stamp,
                                   DWORD payloadBytes) {
    std::vector<BYTE> block(records * (8 + payloadBytes) + 12);
    BYTE* at = block.data();
    for (DWORD i = 0; i < records; ++i, at += 8 + payloadBytes) {
        WriteU32(at, payloadBytes - 4);
        WriteU32(at + 4, cookie);
        memcpy(at + 8, stamp, payloadBytes);
    }
    WriteU32(at, kBenchManagerId);
    WriteU32(at + 4, KX_EVENT_SIGNATURE);
    WriteU32(at + 8, 0);
    return block;
}

// A sink that lives as long as the program: its count is not kept, it answers no interface but
// its own, and its events do nothing unless a subclass says otherwise.
class StaticSink : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override { return S_OK; }
};

class EventSource : public WireHandler {
  public:
    BOOL Answer(const BYTE* in, DWORD, BYTE* out, DWORD outLength, DWORD* returned) override {
        DWORD method;
        memcpy(&method, in + 4, 4);
        if (method == KxManagerFetch) return Fetch(out, outLength, returned);
        if (method == KxManagerStop || method == KxManagerStart) {
            std::lock_guard<std::mutex> hold(lock_);
            stopped_ = method == KxManagerStop;
            changed_.notify_all();
        }
        memset(out, 0, outLength);
        if (method == KxManagerRegister && outLength >= 8) WriteU32(out + 4, 1);
        *returned = outLength;
        return TRUE;
    }

    void Flood(const std::vector<BYTE>* block, DWORD records) {
        std::lock_guard<std::mutex> hold(lock_);
        flood_ = block;
        floodRecords_ = records;
        changed_.notify_all();
    }
    void Queue(std::vector<BYTE> block, DWORD records = 1) {
        std::lock_guard<std::mutex> hold(lock_);
        queued_ = std::move(block);
        queuedRecords_ = records;
        changed_.notify_all();
    }

    // A block of one event for cookie to the held fetch; returns once the worker has fetched
    // again, so its reclaim pass is done. Empty blocks one after another would make the worker
    // pause before its next fetch, as it does when a driver answers with nothing.
    void RunReclaimPass(DWORD cookie) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return held_; });
        const unsigned long next = arrived_ + 1;
        const DWORD stamp = 0;
        queued_ = MakeBlock(cookie, 1, &stamp, 4);
        queuedRecords_ = 1;
        changed_.notify_all();
        changed_.wait(hold, [&] { return arrived_ >= next && held_; });
    }

    // Returns once the worker waits in a fetch.
    void AwaitHeldFetch() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return held_; });
    }

  private:
    BOOL Fetch(BYTE* out, DWORD outLength, DWORD* returned) {
        std::vector<BYTE> one;
        const std::vector<BYTE>* block;
        DWORD records;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ++arrived_;
            held_ = true;
            changed_.notify_all();
            changed_.wait(hold, [&] { return stopped_ || flood_ || !queued_.empty(); });
            held_ = false;
            if (stopped_) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            }
            if (flood_) {
                block = flood_;
                records = floodRecords_;
            } else {
                one.swap(queued_);
                block = &one;
                records = queuedRecords_;
            }
        }
        const DWORD size = DWORD(block->size());
        if (outLength < 12 + size) return FALSE;
        WriteU32(out, 0);
        WriteU32(out + 4, records);
        WriteU32(out + 8, size);
        memcpy(out + 12, block->data(), size);
        *returned = 12 + size;
        return TRUE;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool held_ = false;  // a fetch waits
    unsigned long arrived_ = 0;
    const std::vector<BYTE>* flood_ = nullptr;
    DWORD floodRecords_ = 0;
    std::vector<BYTE> queued_;
    DWORD queuedRecords_ = 1;
};

// The bench device with the driver's side of the manager, the process's callback manager on it
// and one sink registered, which starts the worker; manager is null when any of it failed.
struct ManagerBench {
    explicit ManagerBench(IDrvEventSink* sink) {
        device.SetHandler(KxWireCallbackManager, &source);
        if (SUCCEEDED(kx::GetCallbackManager(&manager)) &&
            FAILED(kx::RegisterSinkWith(manager, 0x77, IID_IDrvBMixerLine, sink, 0, 0, &cookie))) {
            manager->Release();
            manager = nullptr;
        }
    }
    ~ManagerBench() {
        if (!manager) return;
        manager->Unregister(cookie);
        manager->Release();
    }
    ManagerBench(const ManagerBench&) = delete;
    ManagerBench& operator=(const ManagerBench&) = delete;

    BenchDevice device;
    EventSource source;
    ICallbackManager* manager = nullptr;
    DWORD cookie = 0;
};

}  // namespace kxbench
