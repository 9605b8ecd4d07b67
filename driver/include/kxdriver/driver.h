// The substitute adapter driver, hosted in-process: it attaches the driver core as a device
// through the Win32 layer (KxAttachDevice), so CreateFileA and DeviceIoControl on that path
// reach it. For kxctl and end-to-end tests.
#ifndef KXDRIVER_DRIVER_H
#define KXDRIVER_DRIVER_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace kxdriver {

constexpr const char kDriverPath[] = "\\\\.\\QXPROXY\\IDriver";
constexpr const char kLegacyDriverPath[] = "\\\\.\\kestrix";  // the server's fallback path

// One live object id of the driver.
struct ObjectInfo {
    uint32_t id;
    uint32_t interfaceType;  // InterfaceType code of the interface the id stands for (0 IUnknown)
    uint32_t wireIface;      // WireIface of the object's own interface
    uint32_t refCount;
    uint32_t node;     // the adapter object; the ids of one object share it
    uint32_t ordinal;  // its index within its parent (device, line, unit or channel number)
    std::string kind;  // the object's own interface, e.g. "IDrvBMixerLine"
};

struct EventCounters {
    uint32_t queued;         // events put in the queue
    uint32_t delivered;      // records handed out in fetch replies
    uint32_t pending;        // in the queue now
    uint32_t dropped;        // refused: queue full or out of memory
    uint32_t discarded;      // removed undelivered when their registration ended
    uint32_t registrations;  // live registrations
    uint32_t heldFetches;    // fetches waiting for events now
};

// What the driver gave back at cleanups, in all: what clients left behind when they went.
struct ReclaimedCounts {
    uint32_t references;       // references on ids
    uint32_t registrations;    // registrations not unregistered
    uint32_t heldFetches;      // fetches still held
    uint32_t activitySources;  // activity sources left running
};

class Driver {
  public:
    // Attaches a new driver at `path`; null when the path is taken or memory is short.
    static std::unique_ptr<Driver> Start(const char* path = kDriverPath);
    // Detaches: new opens fail, calls on handles still open fail with ERROR_GEN_FAILURE, held
    // fetches fail (ERROR_OPERATION_ABORTED), and the driver's state is freed. Handles still
    // open stay valid to close.
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    const std::string& path() const { return path_; }

    // Every live object id with its reference count, in node order.
    std::vector<ObjectInfo> Objects() const;
    EventCounters Counters() const;
    ReclaimedCounts Reclaimed() const;
    uint32_t CallbackManagerId() const;

    // Handles opened from here on belong to a client process of that id (0: this process, as
    // at the start): a test's second process. Each process holds its own references and
    // activity source, and gets them back when its last handle is closed.
    void AttributeOpensTo(uint32_t processId);

    // Activity source: events to every registration of the object `target` (an object id; 0:
    // every registration). Results are HRESULTs (E_INVALIDARG for an unknown target).
    int32_t StartActivity(uint32_t eventsPerSecond, uint32_t target = 0);
    int32_t EmitActivity(uint32_t ticks, uint32_t target = 0);
    int32_t StopActivity();

    struct Device;

  private:
    Driver(std::string path, Device* device) : path_(std::move(path)), device_(device) {}
    std::string path_;
    Device* device_;
};

}  // namespace kxdriver

#endif
