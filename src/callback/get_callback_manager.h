#pragma once

#include <kestrix/kestrix.h>

namespace kx {

// A counted reference to the process-wide callback manager in *out; null on failure.
HRESULT GetCallbackManager(ICallbackManager** out);

}  // namespace kx
