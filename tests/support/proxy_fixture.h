// What proxy tests share besides the wire tables: a scripted device, a proxy table that is
// empty before and after every test, and proxies made as the factory makes them.
#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "support/scripted_device.h"

namespace kxtest {

constexpr HRESULT kDriverFailure = static_cast<HRESULT>(0x8000FFFF);  // a negative driver hr
constexpr DWORD kDeviceError = ERROR_GEN_FAILURE;
inline void* const kStalePointer = reinterpret_cast<void*>(0xDEADBEEF);

// An interface pointer the server did not hand out.
struct ForeignObject : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0u, kx::ProxyCount()); }
    void TearDown() override { EXPECT_EQ(0u, kx::ProxyCount()); }

    template <class I>
    I* Make(DWORD objectId, REFIID iid) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &out));
        return static_cast<I*>(out);
    }

    ScriptedDevice device;
};

}  // namespace kxtest
