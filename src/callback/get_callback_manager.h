#pragma once

#include <kestrix/kestrix.h>

#include "proxy/recursive_lock.h"

namespace kx {

// A counted reference to the process-wide callback manager in *out; null on failure.
HRESULT GetCallbackManager(ICallbackManager** out);

// The same for a proxy of the driver instance `connection` (transport/connection.h). A driver
// that went away and came back has a manager of its own, whose id is learned again: the manager
// of the instance before it stays with the proxies that hold it, and answers their errors.
HRESULT GetCallbackManager(ICallbackManager** out, DWORD connection);

// The module's own counted reference (null: none any more), which follows the instance: when a
// driver that came back gets a manager of its own, the module holds that one instead and lets
// go of the one before it, so the new manager's registrations outlive their sink proxies as the
// first one's do.
void FollowWithModuleReference(ICallbackManager** reference);

// Serialises the instance, the making of a manager and the module's reference. It is held
// around the factory, which takes a proxy table shard's lock within it; nothing takes it while
// holding a shard's.
RecursiveLock& CallbackManagerLock();
void EndCallbackManagerLock();  // the module's static teardown

}  // namespace kx
