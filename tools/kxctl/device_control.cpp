#include "device_control.h"

#include <string.h>

#include <algorithm>

#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>

#include "failure.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

const uint32_t kQueryMethod = 0;
const uint32_t kActivityMethod = 2;
// The protocol header gives sizes in bytes; the replies are indexed by 32-bit words, hence the
// division by 4.
const uint32_t kDiagnosticsHeadWords = KX_DIAGNOSTICS_HEAD_BYTES / 4;
const uint32_t kDiagnosticsEntryWords = KX_DIAGNOSTICS_ENTRY_BYTES / 4;
const uint32_t kDiagnosticsPage = KX_DIAGNOSTICS_MAX_ENTRIES;

enum ActivityCommand : uint32_t { kRead = 0, kSetRate = 1, kEmit = 2, kStop = 3 };

}  // namespace

std::unique_ptr<DeviceControl> DeviceControl::Open(const std::string& path, DWORD* error) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    // From here the object owns the handle, so the throw below closes it too. Its manager id is
    // still 0, which does not matter to Exchange.
    std::unique_ptr<DeviceControl> device(new DeviceControl(handle, path));
    // Nine words: three are set here, the 16 bytes of the IID fill words 3 to 6, and words 7 and 8
    // stay zero.
    uint32_t request[9] = {KxWireRemoteUnknown, kQueryMethod, KX_MANAGER_LOOKUP_ID};
    memcpy(&request[3], &IID_ICallbackManager, sizeof(IID));  // then 0, held as IUnknown (0)
    uint32_t reply[3] = {};
    HRESULT hr = device->Exchange(request, sizeof request, reply, sizeof reply);
    if (SUCCEEDED(hr)) hr = HRESULT(reply[0]);
    // The reply starts out zeroed, so an answer that leaves the id unwritten shows up as 0 and is
    // refused as well.
    if (FAILED(hr) || reply[1] == 0) {
        throw Failure("the driver at " + path +
                      " does not name its callback manager: " + HrText(hr));
    }
    device->managerId_ = reply[1];
    return device;
}

DeviceControl::~DeviceControl() {
    CloseHandle(handle_);
}

HRESULT DeviceControl::Exchange(const void* request, DWORD requestBytes, void* reply,
                                DWORD replyBytes) const {
    DWORD written = 0;
    if (DeviceIoControl(handle_, IOCTL_PROXY_CALL, const_cast<void*>(request), requestBytes, reply,
                        replyBytes, &written, nullptr)) {
        return S_OK;
    }
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so a failed call without an error code would pass for a
    // success; E_FAIL prevents that.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT DeviceControl::Activity(uint32_t command, uint32_t value, uint32_t target,
                                kxdriver::EventCounters* counters) const {
    const uint32_t request[6] = {
        KxWireCallbackManager, kActivityMethod, managerId_, command, value, target};
    uint32_t reply[8] = {};
    HRESULT hr = Exchange(request, sizeof request, reply, sizeof reply);
    if (FAILED(hr)) return hr;
    // The counters are stored before the driver's own HRESULT is looked at, so they are filled
    // even when that reports a failure. When the transfer itself fails they stay untouched.
    if (counters) {
        *counters = kxdriver::EventCounters{reply[1], reply[2], reply[3], reply[4],
                                            reply[5], reply[6], reply[7]};
    }
    return HRESULT(reply[0]);
}

std::vector<kxdriver::ObjectInfo> DeviceControl::Objects() const {
    std::vector<kxdriver::ObjectInfo> objects;
    std::vector<uint32_t> reply(kDiagnosticsHeadWords + kDiagnosticsEntryWords * kDiagnosticsPage);
    while (true) {
        // Each request starts at the number of entries read so far. If a page held 100 and 250 ids
        // were live, the pages would start at 0, 100 and 200.
        const uint32_t request[5] = {KxWireCallbackManager, KX_DIAGNOSTICS_METHOD, managerId_,
                                     uint32_t(objects.size()), kDiagnosticsPage};
        std::fill(reply.begin(), reply.end(), 0);
        HRESULT hr = Exchange(request, sizeof request, reply.data(), DWORD(reply.size() * 4));
        if (SUCCEEDED(hr)) hr = HRESULT(reply[0]);
        if (FAILED(hr)) throw Failure("reading the driver's live ids: " + HrText(hr));
        const uint32_t live = reply[8];
        // The driver's entry count is capped at the page size, which is what the buffer was made
        // for, so the loop cannot read past its end.
        const uint32_t n = std::min(reply[9], kDiagnosticsPage);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t* e = &reply[kDiagnosticsHeadWords + kDiagnosticsEntryWords * i];
            objects.push_back(kxdriver::ObjectInfo{e[0], e[1], e[2], e[3], e[4], e[5], ""});
        }
        // Ids may come and go between pages; a page without entries ends the walk.
        if (n == 0 || objects.size() >= live) return objects;
    }
}

kxdriver::EventCounters DeviceControl::OwnCounters() const {
    // Only the head: this process's entry and this handle's.
    const uint32_t request[5] = {KxWireCallbackManager, KX_OWNERS_METHOD, managerId_, 0, 0};
    uint32_t reply[KX_OWNERS_HEAD_BYTES / 4] = {};
    HRESULT hr = Exchange(request, sizeof request, reply, sizeof reply);
    if (FAILED(hr)) throw Failure("reading what this process holds in the driver: " + HrText(hr));
    perProcess_ = SUCCEEDED(HRESULT(reply[0]));
    if (!perProcess_) return Counters();  // a driver that does not tell owners apart
    const uint32_t* process = &reply[3];
    if (process[KxOwnerKind] != KX_OWNER_PROCESS) {
        throw Failure("the driver's owners reply does not start with this process");
    }
    const uint32_t queued = process[KxOwnerEventsQueued];
    const uint32_t delivered = process[KxOwnerEventsDelivered];
    const uint32_t discarded = process[KxOwnerEventsDiscarded];
    return kxdriver::EventCounters{queued,
                                   delivered,
                                   queued - delivered - discarded,
                                   process[KxOwnerEventsDropped],
                                   discarded,
                                   process[KxOwnerRegistrations],
                                   process[KxOwnerHeldFetches]};
}

bool DeviceControl::Gone() const {
    // A request on this handle that fails at the device level: the driver it reached is gone,
    // whether or not another has started at the same path since.
    const uint32_t request[6] = {KxWireCallbackManager, kActivityMethod, managerId_, kRead, 0, 0};
    uint32_t reply[8];
    return FAILED(Exchange(request, sizeof request, reply, sizeof reply));
}

kxdriver::EventCounters DeviceControl::Counters() const {
    kxdriver::EventCounters counters{};
    HRESULT hr = Activity(kRead, 0, 0, &counters);
    if (FAILED(hr)) throw Failure("reading the driver's event counters: " + HrText(hr));
    return counters;
}

// The HRESULT is handed back and not thrown, unlike in Counters, so the caller has to check it.
// The counters in the reply are left unused.
int32_t DeviceControl::StartActivity(uint32_t eventsPerSecond, uint32_t target) {
    return Activity(kSetRate, eventsPerSecond, target, nullptr);
}

int32_t DeviceControl::EmitActivity(uint32_t ticks, uint32_t target) {
    return Activity(kEmit, ticks, target, nullptr);
}

int32_t DeviceControl::StopActivity() {
    return Activity(kStop, 0, 0, nullptr);
}

}  // namespace kxctl
