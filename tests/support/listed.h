// Each interface of the protocol's list with its proxy class, IID and name, for the tests that
// walk every interface.
#pragma once

#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>

#include "callback/callback_manager.h"
#include "interfaces/listed_proxies.h"

namespace kxtest {

template <class I>
struct Listed;
#define KX_TEST_LISTED(stem, listedType, ...)                \
    template <>                                              \
    struct Listed<I##stem> {                                 \
        using Proxy = kx::C##stem##Proxy;                    \
        static constexpr KxInterfaceType kType = listedType; \
        static constexpr const char* kName = "I" #stem;      \
        static const IID& Iid() { return IID_I##stem; }      \
    };
KX_INTERFACE_LIST(KX_TEST_LISTED)
#undef KX_TEST_LISTED

}  // namespace kxtest
