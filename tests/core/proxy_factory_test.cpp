#include "core_fixture.h"

#include <thread>
#include <vector>

#include "proxy/proxy_factory.h"
#include "proxy/unknown_proxy.h"

using namespace kx;
using namespace kxtest;

namespace {

class ProxyFactoryTest : public CoreTest {
  protected:
    IUnknown* Create(DWORD objectId, REFIID riid) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, CreateProxyForObject(objectId, riid, &out));
        return static_cast<IUnknown*>(out);
    }
    static LONG CountOf(IUnknown* proxy) { return *FindEntryOf(proxy)->refCount; }
    static ProxyEntry* FindEntryOf(IUnknown* proxy) {
        ProxyTable& table = TheProxyTable();
        for (table.Reset(); !table.AtEnd(); table.Next()) {
            if (table.Current()->proxy == proxy) return table.Current();
        }
        return nullptr;
    }
};

TEST_F(ProxyFactoryTest, ObjectIdZeroIsInvalid) {
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_INVALIDARG, CreateProxyForObject(0, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(ProxyFactoryTest, SameIdGivesTheSameProxyWhateverIidIsAsked) {
    IUnknown* first = Create(0x10, IID_IDrvAdapterMgr);
    device.ClearLog();
    IUnknown* second = Create(0x10, IID_IDrvUnit);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, CountOf(first));
    EXPECT_EQ(0u, device.ExchangeCount());  // reuse sends nothing
    EXPECT_EQ(1u, TheProxyTable().count());
    first->Release();
    EXPECT_EQ(0u, second->Release());
}

TEST_F(ProxyFactoryTest, AnIdHeldByAnUnknownProxyGetsANewProxy) {
    IUnknown* unknown = Create(0x10, IID_IUnknown);
    IUnknown* adapter = Create(0x10, IID_IDrvAdapterMgr);
    EXPECT_NE(unknown, adapter);
    EXPECT_EQ(2u, TheProxyTable().count());
    EXPECT_EQ(unknown, FindProxyEntry(0x10)->proxy);  // the older entry comes first
    adapter->Release();
    unknown->Release();
}

TEST_F(ProxyFactoryTest, IidWithoutAClassAllocatesNothing) {
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_FAIL, CreateProxyForObject(0x10, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device.Opens());
}

// A proxy whose final Release has brought its count to 0 but has not yet left the table.
struct DyingProxy : IUnknown {
    explicit DyingProxy(DWORD id) : objectId(id) {
        RegisterProxy(objectId, this, IID_IDrvAdapterMgr, &refCount);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refCount); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refCount); }
    DWORD objectId;
    LONG refCount = 1;
};

TEST_F(ProxyFactoryTest, ProxyInItsFinalReleaseIsNotHandedOutAgain) {
    DyingProxy dying(0x10);
    dying.Release();  // count 0; its destructor has not unregistered it yet
    IUnknown* fresh = Create(0x10, IID_IDrvAdapterMgr);
    EXPECT_NE(static_cast<IUnknown*>(&dying), fresh);
    EXPECT_EQ(0, dying.refCount);
    fresh->Release();
    EXPECT_TRUE(UnregisterProxy(0x10, &dying));
}

// A final Release on one thread and a reuse of the same id on another must never hand out a
// proxy that is being destroyed. Run under ASan, a dangling hand-out shows as a use after free.
TEST_F(ProxyFactoryTest, ReuseNeverResurrectsAProxyWhoseCountReachedZero) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* out = nullptr;
                if (FAILED(CreateProxyForObject(0x10, IID_IDrvAdapterMgr, &out))) {
                    ++mismatches[t];
                    continue;
                }
                auto* proxy = static_cast<IUnknown*>(out);
                // A live hand-out holds our reference: AddRef must find at least that one.
                if (proxy->AddRef() < 2) ++mismatches[t];
                proxy->Release();
                proxy->Release();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[t]);
    EXPECT_EQ(0u, TheProxyTable().count());
    EXPECT_EQ(device.Opens(), device.Closes());
}

}  // namespace
