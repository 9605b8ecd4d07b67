// The client's life-cycle paths the sweep injects failures into: where the client stands
// before the step, the step itself, and what must work after it succeeded.
#pragma once

#include <stdint.h>

#include <vector>

#include "client_session.h"

namespace kxsweep {

struct LifePath {
    const char* name;
    Stage from;
    bool (*prepare)(ClientSession&);  // beyond `from`; null for nothing more
    HRESULT (*step)(ClientSession&);
    bool (*verify)(ClientSession&);  // null when nothing is left to use (the module is gone)
    uint32_t keptRegistrations;      // registrations the driver keeps by design
};

const std::vector<LifePath>& LifePaths();

}  // namespace kxsweep
