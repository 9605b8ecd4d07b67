// What every run against the server starts from and must leave behind: it starts with the
// manager's id unlearnt and the device answering through the run's responder; it ends with no
// proxy, no callback manager, no started manager, no GlobalAlloc block and no device handle
// more than before, and with the device's rule and log cleared for the next run.
#pragma once

#include <kxdevice.h>

#include "callback/callback_manager.h"
#include "harness/fuzz_check.h"
#include "proxy/proxy_table.h"
#include "support/scripted_device.h"

namespace kxfuzz {

class ServerRun {
  public:
    ServerRun(kxtest::ScriptedDevice& device, kxtest::Responder responder)
        : device_(device), blocksBefore_(KxGlobalBlocksInUse()) {
        kx::CallbackManagerId = kx::kUnknownManagerId;
        device_.OnAny(std::move(responder));
    }

    void Finish() {
        KX_FUZZ_CHECK(kx::ProxyCount() == 0);
        KX_FUZZ_CHECK(kx::CallbackManagerInstance == nullptr);
        KX_FUZZ_CHECK(kx::StartedManagerCount == 0);
        KX_FUZZ_CHECK(KxGlobalBlocksInUse() == blocksBefore_);
        KX_FUZZ_CHECK(device_.OpenHandles() == 0u);
        device_.OnAny(nullptr);
        device_.ClearLog();
    }

  private:
    kxtest::ScriptedDevice& device_;
    const SIZE_T blocksBefore_;
};

}  // namespace kxfuzz
