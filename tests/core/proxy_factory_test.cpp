#include "support/proxy_fixture.h"

#include <condition_variable>
#include <kestrix/com_ref.h>
#include <mutex>
#include <thread>
#include <vector>

#include "proxy/interface_table.h"
#include "proxy/proxy_factory.h"
#include "proxy/unknown_proxy.h"
#include "support/wire_bytes.h"
#include "transport/driver_device.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

class ProxyFactoryTest : public ProxyTest {
  protected:
    static LONG CountOf(IUnknown* proxy) {
        ProxyEntry entry;
        return CopyEntryOfProxy(proxy, &entry) ? *entry.refCount : -1;
    }
};

TEST_F(ProxyFactoryTest, ObjectIdZeroIsInvalid) {
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_INVALIDARG,
              CreateProxyForObject(INVALID_HANDLE_VALUE, 0, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(nullptr, out);
}

// A live proxy is handed out again only as what it is: for IUnknown and its own interface.
// Asked for another, the yield fails and the driver's reference for it goes back through the
// handle the id came through, under the IID it was yielded for.
TEST_F(ProxyFactoryTest, SameIdGivesTheSameProxyOnlyForIUnknownOrItsOwnInterface) {
    struct Case {
        const char* name;
        const IID* asked;
        HRESULT result;
    };
    const Case cases[] = {
        {"its own interface", &IID_IDrvAdapterMgr, S_OK},
        {"IUnknown", &IID_IUnknown, S_OK},
        {"another interface", &IID_IDrvUnit, E_NOINTERFACE},
        {"an interface without a class", &IID_IClassFactory, E_NOINTERFACE},
    };
    DeviceHandle yielding;
    ASSERT_TRUE(yielding.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* first = Make<IUnknown>(0x10, IID_IDrvAdapterMgr);
        device.ClearLog();
        void* second = reinterpret_cast<void*>(0xDEADBEEF);
        EXPECT_EQ(c.result, CreateProxyForObject(yielding.get(), 0x10, *c.asked, &second));
        EXPECT_EQ(1u, ProxyCount());
        if (c.result == S_OK) {
            EXPECT_EQ(static_cast<void*>(first), second);
            EXPECT_EQ(2, CountOf(first));
            EXPECT_EQ(0u, device.ExchangeCount());  // reuse sends nothing
            first->Release();
        } else {
            EXPECT_EQ(nullptr, second);
            EXPECT_EQ(1, CountOf(first));
            const bool hasType = TypeCodeFromIid(*c.asked) != KxTypeNone;
            ASSERT_EQ(hasType ? 1u : 0u, device.ExchangeCount());
            if (hasType) {
                const kxtest::Exchange giveBack = device.Exchanges()[0];
                EXPECT_EQ(1u, giveBack.handle);  // the yielding handle, opened first
                EXPECT_EQ(Bytes().Header(3, 2, 0x10).U32(TypeCodeFromIid(*c.asked)).vector(),
                          giveBack.request);
            }
        }
        EXPECT_EQ(0u, first->Release());
    }
}

TEST_F(ProxyFactoryTest, AnIdHeldByAnUnknownProxyGetsANewProxy) {
    ComRef<IUnknown> unknown(Make<IUnknown>(0x10, IID_IUnknown));
    ComRef<IUnknown> adapter(Make<IUnknown>(0x10, IID_IDrvAdapterMgr));
    EXPECT_NE(unknown, adapter);
    EXPECT_EQ(2u, ProxyCount());
    EXPECT_EQ(unknown, FindProxyEntry(0x10)->proxy);  // the older entry comes first
    adapter.reset();
    unknown.reset();
}

TEST_F(ProxyFactoryTest, IidWithoutAClassAllocatesNothing) {
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_FAIL, CreateProxyForObject(INVALID_HANDLE_VALUE, 0x10, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device.Opens());
}

// While opens keep failing, the reference of a yield whose proxy cannot open its device goes
// back on the handle the id came through, and nothing else is opened for it.
TEST_F(ProxyFactoryTest, FailedYieldGivesItsReferenceBackWithoutAnOpen) {
    ScopedDevice yieldedThrough;
    int opensTried = 0;
    device.OnOpen([&] {
        ++opensTried;
        return false;
    });
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_FAIL, CreateProxyForObject(yieldedThrough.get(), 0x10, IID_IDrvBMixer, &out));
    EXPECT_EQ(nullptr, out);
    std::vector<kxtest::Exchange> sent = device.Exchanges();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kxtest::Bytes().Header(3, 2, 0x10).U32(4).vector(), sent[0].request);
    EXPECT_EQ(1, opensTried);  // the proxy's own
}

// Holds the first open (the first proxy's Init) until the test decides whether it succeeds.
class FirstOpenGate {
  public:
    explicit FirstOpenGate(ScriptedDevice& device) {
        device.OnOpen([this] {
            std::unique_lock<std::mutex> hold(lock_);
            if (opens_++ > 0) return true;
            held_ = true;
            changed_.notify_all();
            changed_.wait(hold, [&] { return decided_; });
            return admit_;
        });
    }
    void AwaitHeld() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return held_; });
    }
    void Decide(bool admit) {
        std::lock_guard<std::mutex> hold(lock_);
        decided_ = true;
        admit_ = admit;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int opens_ = 0;
    bool held_ = false, decided_ = false, admit_ = false;
};

// Until its Init is done a proxy is nobody's but its builder's: a second yield of the id meanwhile
// builds its own, and the first one's failure frees only the first one.
TEST_F(ProxyFactoryTest, ProxyIsFoundOnlyOnceItsInitIsDone) {
    ScopedDevice yieldedThrough;  // opened before the gate: only the proxy's own open is held
    FirstOpenGate gate(device);
    HRESULT firstHr = S_OK;
    void* first = reinterpret_cast<void*>(0xDEADBEEF);
    std::thread building([&] {
        firstHr = CreateProxyForObject(yieldedThrough.get(), 0x10, IID_IDrvDevice, &first);
    });
    gate.AwaitHeld();
    ComRef<IUnknown> second(Make<IUnknown>(0x10, IID_IDrvDevice));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1, CountOf(second));
    device.ClearLog();
    gate.Decide(false);
    building.join();
    EXPECT_EQ(E_FAIL, firstHr);
    EXPECT_EQ(nullptr, first);
    // The failed yield gave its driver reference back: one remote Release of the id.
    std::vector<kxtest::Exchange> sent = device.Exchanges();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kxtest::Bytes().Header(3, 2, 0x10).U32(2).vector(), sent[0].request);
    EXPECT_EQ(1u, ProxyCount());
    EXPECT_EQ(0u, second.reset());
    EXPECT_EQ(device.Opens(), device.Closes() + 1);  // the handle it came through stays open
}

// Two yields of one id built at once: the one published second hands out the first with the
// driver's reference counted there, and goes.
TEST_F(ProxyFactoryTest, ProxyBuiltWhileAnotherOfItsIdWasPublishedGivesWayToIt) {
    FirstOpenGate gate(device);
    void* first = nullptr;
    std::thread building(
        [&] { CreateProxyForObject(INVALID_HANDLE_VALUE, 0x10, IID_IDrvDevice, &first); });
    gate.AwaitHeld();
    IUnknown* second = Make<IUnknown>(0x10, IID_IDrvDevice);
    device.ClearLog();
    gate.Decide(true);
    building.join();
    EXPECT_EQ(static_cast<void*>(second), first);
    EXPECT_EQ(2, CountOf(second));
    EXPECT_EQ(1u, ProxyCount());
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(1u, device.Closes());  // the loser's handle
    second->Release();
    EXPECT_EQ(0u, second->Release());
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
    ComRef<IUnknown> fresh(Make<IUnknown>(0x10, IID_IDrvAdapterMgr));
    EXPECT_NE(static_cast<IUnknown*>(&dying), fresh);
    EXPECT_EQ(0, dying.refCount);
    fresh.reset();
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
                if (FAILED(CreateProxyForObject(INVALID_HANDLE_VALUE, 0x10, IID_IDrvAdapterMgr,
                                                &out))) {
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
    EXPECT_EQ(0u, ProxyCount());
    EXPECT_EQ(device.Opens(), device.Closes());
}

}  // namespace
