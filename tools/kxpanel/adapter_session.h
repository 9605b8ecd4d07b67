// The connection every control panel makes: the registered class created through
// CoCreateInstance on the UI thread (a single-threaded apartment, as the class is registered),
// the adapter's objects, and one sink registration on each event source (mixer lines, remotes,
// Corvel objects). Close unregisters and releases everything, leaving the driver's counts as
// they were before Open.
#ifndef KXPANEL_ADAPTER_SESSION_H
#define KXPANEL_ADAPTER_SESSION_H

#include <kestrix/kestrix.h>

#include <vector>

#include "adapter_tree.h"

namespace kxpanel {

class EventSink;

class AdapterSession {
  public:
    explicit AdapterSession(EventSink* sink) : sink_(sink) {}
    ~AdapterSession() { Close(); }
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    // S_OK, or why not: CLASS_E_CLASSNOTAVAILABLE when the server cannot reach the driver,
    // REGDB_E_CLASSNOTREG when the server is not registered, or a failed registration's HRESULT.
    HRESULT Open();
    void Close();
    bool isOpen() const { return adapter_ != nullptr; }
    const AdapterTree& tree() const { return tree_; }
    size_t registrations() const { return cookies_.size(); }

    // Word 0 of a mixer line's control record, which is the control's value.
    HRESULT ReadControl(int line, DWORD control, DWORD* value) const;
    // Writes word 0 and keeps the rest of the record as the driver has it.
    HRESULT WriteControl(int line, DWORD control, DWORD value) const;

  private:
    HRESULT RegisterSinks();

    EventSink* sink_;
    IDrvAdapterMgr* adapter_ = nullptr;
    AdapterTree tree_;
    struct Registration {
        int node;
        DWORD cookie;
    };
    std::vector<Registration> cookies_;
};

}  // namespace kxpanel

#endif
