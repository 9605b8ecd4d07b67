// Proxy calls against a hand-written client that sends the same request bytes on the same
// handle, and compat's DeviceIoControl against calling the device's control callback directly.
#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <stdio.h>
#include <string.h>

#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"
#include "proxy/proxy_factory.h"

namespace kxbench {
namespace {

constexpr DWORD kUnitId = 0x51, kChannelId = 0x52, kLineId = 0x53;

// The result code is dropped; out starts as null and the caller tests the pointer instead.
template <class Interface>
Interface* Make(DWORD objectId, REFIID iid) {
    void* out = nullptr;
    kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &out);
    return static_cast<Interface*>(out);
}

// What a client written by hand against the protocol does: the record in local storage,
// one DeviceIoControl, the outputs copied back.
HRESULT HandExchange(HANDLE h, const void* request, DWORD requestBytes, void* reply,
                     DWORD replyBytes) {
    // Win32 requires this pointer when no OVERLAPPED is passed; the count itself is not used.
    DWORD returned;
    if (!DeviceIoControl(h, IOCTL_PROXY_CALL, const_cast<void*>(request), requestBytes, reply,
                         replyBytes, &returned, nullptr)) {
        return E_FAIL;
    }
    HRESULT hr;
    memcpy(&hr, reply, 4);
    return hr;
}

// The record is not cleared first: every byte of it is written.
void SetHeader(DWORD* request, DWORD iface, DWORD method, DWORD objectId) {
    request[0] = iface;
    request[1] = method;
    request[2] = objectId;
}

// Five words out (20 bytes) and two back (8): the status, then the new *p2. In these hand-written
// calls the method word is the slot number less 3, so Slot7 sends 4.
HRESULT HandUnitSlot7(HANDLE h, DWORD p1, DWORD* p2) {
    DWORD request[5] = {14, 4, kUnitId, p1, *p2};
    DWORD reply[2];
    HRESULT hr = HandExchange(h, request, sizeof request, reply, sizeof reply);
    *p2 = reply[1];
    return hr;
}

// Three header words, a and the 12-word record make 16 words, 64 bytes; the reply is the status
// and the record, 13 words or 52 bytes.
HRESULT HandLineSlot4(HANDLE h, DWORD a, KxRecord12* record) {
    DWORD request[4 + 12];
    SetHeader(request, 10, 1, kLineId);
    request[3] = a;
    memcpy(request + 4, record, sizeof *record);
    DWORD reply[1 + 12];
    HRESULT hr = HandExchange(h, request, sizeof request, reply, sizeof reply);
    memcpy(record, reply + 1, sizeof *record);
    return hr;
}

// count must not exceed 64, the room in both local arrays. Only the used part is sent: for 64
// values 16 + 256 = 272 bytes out and 4 + 256 = 260 back, for 1 value 20 and 8.
HRESULT HandUnitSlot11(HANDLE h, DWORD count, DWORD* values) {
    DWORD request[4 + 64];
    SetHeader(request, 14, 8, kUnitId);
    request[3] = count;
    memcpy(request + 4, values, 4 * count);
    DWORD reply[1 + 64];
    HRESULT hr = HandExchange(h, request, 16 + 4 * count, reply, 4 + 4 * count);
    memcpy(values, reply + 1, 4 * count);
    return hr;
}

// The block fills the 1024 words after the header, so the request is 12 + 4096 = 4108 bytes.
// Nothing is copied back from the 8-byte reply; just its status is returned.
HRESULT HandChannelSlot7(HANDLE h, const KxChannelBlock* block) {
    DWORD request[3 + 1024];
    SetHeader(request, 161, 4, kChannelId);
    memcpy(request + 3, block, sizeof *block);
    DWORD reply[2];
    return HandExchange(h, request, sizeof request, reply, sizeof reply);
}

}  // namespace

void RunCallBench() {
    // Has to outlive the proxies and the handle, so it is declared first and detaches on return,
    // after the releases below.
    BenchDevice device;
    IDrvUnit* unit = Make<IDrvUnit>(kUnitId, IID_IDrvUnit);
    IDrvChannel* channel = Make<IDrvChannel>(kChannelId, IID_IDrvChannel);
    IDrvBMixerLine* line = Make<IDrvBMixerLine>(kLineId, IID_IDrvBMixerLine);
    HANDLE h = CreateFileA("\\\\.\\QXPROXY\\IDriver", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!unit || !channel || !line || h == INVALID_HANDLE_VALUE) {
        printf("call bench: cannot build the proxies\n");
        return;
    }

    DWORD value = 1, values[64] = {};
    KxRecord12 record = {};
    static KxChannelBlock block;
    // The same 20 bytes as HandUnitSlot7 builds for p1 = 1 and *p2 = 0.
    DWORD request[5] = {14, 4, kUnitId, 1, 0};
    DWORD reply[2];
    DWORD returned;

    PrintHeader("compat DeviceIoControl (instant device, 20/8 bytes)", "DeviceIoCtl", "callback");
    // The device still has its default answer, kAtOnce, so the difference between the sides is
    // what DeviceIoControl adds around the callback.
    PrintPair("DeviceIoControl vs the control callback",
              ComparePair(
                  [&] {
                      DeviceIoControl(h, IOCTL_PROXY_CALL, request, sizeof request, reply,
                                      sizeof reply, &returned, nullptr);
                  },
                  [&] {
                      BenchDevice::Control(device.state(), nullptr, IOCTL_PROXY_CALL, request,
                                           sizeof request, reply, sizeof reply, &returned);
                  },
                  200000));

    struct Device {
        Answer answer;
        const char* name;
    };
    for (Device d : {Device{Answer::kAtOnce, "device answering at once"},
                     Device{Answer::kOneSystemCall, "device making one system call"}}) {
        device.SetAnswer(d.answer);
        // The slower answer gets smaller batches. Longer records below take a half or a quarter of
        // this: 50000 and 25000 calls at once, 10000 and 5000 with the system call. Each side runs
        // 22 batches, one to warm up and 21 timed.
        const int calls = d.answer == Answer::kAtOnce ? 100000 : 20000;
        PrintHeader(d.name, "proxy", "hand-written");
        PrintPair("IDrvUnit Slot7 (fixed, 20/8)",
                  ComparePair([&] { Keep(unit->Slot7(1, &value)); },
                              [&] { Keep(HandUnitSlot7(h, 1, &value)); }, calls));
        PrintPair("IDrvBMixerLine Slot4 (fixed, 64/52)",
                  ComparePair([&] { Keep(line->Slot4(2, &record)); },
                              [&] { Keep(HandLineSlot4(h, 2, &record)); }, calls));
        PrintPair("IDrvUnit Slot11 (counted n=64, 272/260)",
                  ComparePair([&] { Keep(unit->Slot11(64, values)); },
                              [&] { Keep(HandUnitSlot11(h, 64, values)); }, calls / 2));
        PrintPair("IDrvChannel Slot7 (4108/8)",
                  ComparePair([&] { Keep(channel->Slot7(&block)); },
                              [&] { Keep(HandChannelSlot7(h, &block)); }, calls / 4));
    }
    device.SetAnswer(Answer::kAtOnce);
    CloseHandle(h);
    line->Release();
    channel->Release();
    unit->Release();
}

}  // namespace kxbench
