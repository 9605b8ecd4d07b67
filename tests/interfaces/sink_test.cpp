// Notification sinks of IDrvBMixerLine, IDrvRemote and IDrvCorvel: registration through the
// process-wide callback manager, and events delivered by its worker to the client's sink.
#include <string.h>
#include <kestrix/com_ref.h>

#include "callback/manager_fixture.h"
#include "interfaces/bmixer_line_proxy.h"
#include "interfaces/corvel_proxy.h"
#include "interfaces/remote_proxy.h"
#include "interfaces/sink_proxy.h"
#include "proxy/object_count.h"
#include "support/c_client.h"
#include "support/device_loss.h"
#include "support/proxy_fixture.h"
#include "support/wire_bytes.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

// Follows a client's sink from registration to event. A proxy passes the sink to the callback
// manager, which registers with the driver and returns a cookie; an event scripted with that
// cookie then reaches the sink on the manager's worker thread. A table of function pointers lets
// the same test body run for all three interfaces. The fixtures differ in whether the driver
// answers the manager lookup, and the last test calls the registration's callback directly,
// without manager or device.
constexpr DWORD kRegistrationId = 0x5151;
constexpr BYTE kSentinel = 0xCC;  // bytes a call must leave alone

// A client sink that keeps what its slot 3 was called with, and on which thread.
class RecordingSink final : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override {
        events.push_back({value0, value1, context, GetCurrentThreadId()});
        return S_OK;
    }
    struct Event {
        DWORD value0, value1, context, thread;
    };
    std::vector<Event> events;
};

// One sink-holding interface: how to make it, reach its sink operations and its manager.
struct SinkClass {
    const char* name;
    const IID* iid;
    DWORD wireIface;
    HRESULT (*registerSink)(IUnknown*, IDrvEventSink*, DWORD, DWORD, DWORD*);
    HRESULT (*unregisterSink)(IUnknown*, DWORD);
    ICallbackManager*& (*manager)(IUnknown*);
    void (*dropDevice)(IUnknown*);
};

template <class I, class Proxy>
SinkClass Row(const char* name, const IID* iid, DWORD wireIface) {
    return {name,
            iid,
            wireIface,
            [](IUnknown* p, IDrvEventSink* sink, DWORD value, DWORD context, DWORD* cookie) {
                return static_cast<I*>(p)->RegisterSink(sink, value, context, cookie);
            },
            [](IUnknown* p, DWORD cookie) { return static_cast<I*>(p)->UnregisterSink(cookie); },
            [](IUnknown* p) -> ICallbackManager*& {
                return static_cast<Proxy*>(static_cast<I*>(p))->callbackManager;
            },
            [](IUnknown* p) { LoseDevice(static_cast<Proxy*>(static_cast<I*>(p))); }};
}

// The numbers 10, 16 and 12 are the interface numbers found in the request headers of these
// interfaces' wire methods.
const SinkClass kSinkClasses[] = {
    Row<IDrvBMixerLine, CDrvBMixerLineProxy>("IDrvBMixerLine", &IID_IDrvBMixerLine, 10),
    Row<IDrvRemote, CDrvRemoteProxy>("IDrvRemote", &IID_IDrvRemote, 16),
    Row<IDrvCorvel, CDrvCorvelProxy>("IDrvCorvel", &IID_IDrvCorvel, 12),
};

// The 8 bytes an event carries, in the order the sink receives them; the third sink argument does
// not come from the driver.
std::vector<BYTE> EventPayload(DWORD value0, DWORD value1) {
    return Bytes().U32(value0).U32(value1);
}

// Sink proxies without a callback manager: the driver does not answer its lookup.
class SinkWithoutManagerTest : public ProxyTest {
  protected:
    // No answer to the lookup is scripted here, unlike in SinkTest, so the proxies are made with a
    // null callbackManager.
    void SetUp() override {
        ProxyTest::SetUp();
        CallbackManagerId = kUnknownManagerId;
    }
};

TEST_F(SinkWithoutManagerTest, SinkOperationsFailAndWireMethodsStillWork) {
    for (const SinkClass& c : kSinkClasses) {
        SCOPED_TRACE(c.name);
        ComRef<IUnknown> proxy(Make<IUnknown>(0x300, *c.iid));
        ASSERT_NE(nullptr, proxy);
        EXPECT_EQ(nullptr, c.manager(proxy));
        RecordingSink sink;
        DWORD cookie = 0xDEADBEEF;
        device.ClearLog();
        EXPECT_EQ(E_FAIL, c.registerSink(proxy, &sink, 1, 2, &cookie));
        EXPECT_EQ(0xDEADBEEFu, cookie);
        EXPECT_EQ(E_FAIL, c.unregisterSink(proxy, 0));
        EXPECT_EQ(0u, device.ExchangeCount());
        EXPECT_EQ(0u, proxy.reset());
    }
}

// A sink proxy lets go of its manager while its destruction counts as under way, so the
// unload sweep leaves the manager to it.
TEST_F(SinkWithoutManagerTest, TheManagerIsReleasedWhileTheDestructionCountsAsUnderWay) {
    // Only its Release is called, through the vtable slot every interface shares.
    struct Manager : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override {
            inFlight = DestructionsInFlight();
            return 1;
        }
        LONG inFlight = -1;
    };
    for (const SinkClass& c : kSinkClasses) {
        SCOPED_TRACE(c.name);
        Manager manager;
        ComRef<IUnknown> proxy(Make<IUnknown>(0x300, *c.iid));
        ASSERT_NE(nullptr, proxy);
        c.manager(proxy) = reinterpret_cast<ICallbackManager*>(static_cast<IUnknown*>(&manager));
        EXPECT_EQ(0u, proxy.reset());
        EXPECT_EQ(1, manager.inFlight);
        EXPECT_EQ(0, DestructionsInFlight());
    }
}

class SinkTest : public ProxyTest {
  protected:
    void SetUp() override {
        ProxyTest::SetUp();
        // With the id unknown the manager has to be looked up, which the answers scripted below
        // allow.
        CallbackManagerId = kUnknownManagerId;
        // Read before any proxy or manager exists, so TearDown can tell whether either left memory
        // behind.
        blocksBefore = KxGlobalBlocksInUse();
        // One method answers both steps: a request to the lookup object gets kLookupAnswer, and
        // one to any other object gets the manager's object id.
        device.On(kRemote, 0, [](const kxtest::Exchange& e) {
            DWORD id = e.ObjectId() == kLookupObjectId ? kLookupAnswer : kManagerObjectId;
            return Answer::Reply(Bytes().U32(0).U32(id).U32(0));
        });
        // Answers each registration with a successful hr and an id, 8 bytes in all.
        device.On(kWire, 0, [](const kxtest::Exchange&) {
            return Answer::Reply(Bytes().U32(S_OK).U32(kRegistrationId));
        });
    }
    // Each test must have released its proxies and its own manager references by now, because
    // these checks expect the manager to be gone, with its handles closed and its memory freed.
    void TearDown() override {
        EXPECT_EQ(nullptr, CallbackManagerInstance);
        EXPECT_EQ(0, StartedManagerCount);
        EXPECT_EQ(0u, device.OpenHandles());
        EXPECT_EQ(blocksBefore, KxGlobalBlocksInUse());
        ProxyTest::TearDown();
    }

    void DeliverEvent(DWORD cookie, DWORD value0, DWORD value1) {
        DeliverEvent(feed, cookie, value0, value1);
    }
    // Static and given its feed, so that a test with a feed of its own can use it too. It delivers
    // a single record addressed by cookie, followed by the trailer.
    static void DeliverEvent(EventFeed& to, DWORD cookie, DWORD value0, DWORD value1) {
        to.Deliver(Answer::Reply(
            FetchReply(1, EventBlock().Record(cookie, EventPayload(value0, value1)).Trailer())));
    }

    std::vector<kxtest::Exchange> RegisterMessages() const {
        std::vector<kxtest::Exchange> found;
        for (const kxtest::Exchange& e : device.ExchangesOf(kWire)) {
            // Method 0 is the registration; other messages under the same interface number are
            // passed over.
            if (e.Method() == 0) found.push_back(e);
        }
        return found;
    }

    // Refers to the device of the base fixture, which is constructed before this member and
    // destroyed after it.
    EventFeed feed{device};
    SIZE_T blocksBefore = 0;
};

TEST_F(SinkTest, RegisteredSinksHearTheirEventsOnTheWorkerThread) {
    for (const SinkClass& c : kSinkClasses) {
        SCOPED_TRACE(c.name);
        const DWORD objectId = 0x400 + c.wireIface;
        // Each class gets a manager of its own, and so a feed of its own: a feed counts the
        // fetch that the previous manager's stop failed as still held.
        EventFeed ownFeed(device);
        ComRef<IUnknown> proxy(Make<IUnknown>(objectId, *c.iid));
        ASSERT_NE(nullptr, proxy);
        ICallbackManager* manager = c.manager(proxy);
        ASSERT_NE(nullptr, manager);

        RecordingSink sink;
        DWORD cookie = 0xDEADBEEF;
        device.ClearLog();
        ASSERT_EQ(S_OK, c.registerSink(proxy, &sink, 0xCAFE0001, 0xC0C0, &cookie));
        EXPECT_EQ(1u, cookie);
        // The driver hears of 12 zero bytes and the value, as the registration's context.
        auto registers = RegisterMessages();
        ASSERT_EQ(1u, registers.size());
        EXPECT_EQ(Hex(Bytes()
                          .Header(kWire, 0, kManagerObjectId)
                          .Iid(*c.iid)
                          .U32(16)
                          .Zeros(12)
                          .U32(0xCAFE0001)
                          .U32(objectId)
                          .U32(cookie)
                          .U32(0)),
                  Hex(registers[0].request));
        EXPECT_EQ(8u, registers[0].replyLength);

        DeliverEvent(ownFeed, cookie, 0x11112222, 0x33334444);
        ASSERT_EQ(1u, sink.events.size());
        EXPECT_EQ(0x11112222u, sink.events[0].value0);
        EXPECT_EQ(0x33334444u, sink.events[0].value1);
        EXPECT_EQ(0xC0C0u, sink.events[0].context);
        EXPECT_EQ(ProxyOf(manager)->workerThreadId(), sink.events[0].thread);
        EXPECT_NE(GetCurrentThreadId(), sink.events[0].thread);

        EXPECT_EQ(S_OK, c.unregisterSink(proxy, cookie));
        EXPECT_EQ(S_OK, c.unregisterSink(proxy, 0));
        DeliverEvent(ownFeed, cookie, 5, 6);  // an unregistered cookie hears nothing
        EXPECT_EQ(1u, sink.events.size());
        EXPECT_EQ(0u, proxy.reset());  // the last reference to the manager goes with it
        EXPECT_EQ(nullptr, CallbackManagerInstance);
    }
}

// The sink operations do not need the proxy's device.
TEST_F(SinkTest, SinksRegisterOnAProxyWithoutDevice) {
    for (const SinkClass& c : kSinkClasses) {
        SCOPED_TRACE(c.name);
        ComRef<IUnknown> proxy(Make<IUnknown>(0x500, *c.iid));
        ASSERT_NE(nullptr, proxy);
        c.dropDevice(proxy);
        RecordingSink sink;
        DWORD cookie = 0;
        device.ClearLog();
        EXPECT_EQ(S_OK, c.registerSink(proxy, &sink, 3, 4, &cookie));
        EXPECT_EQ(1u, RegisterMessages().size());
        EXPECT_EQ(S_OK, c.unregisterSink(proxy, cookie));
        EXPECT_EQ(0u, proxy.reset());
    }
}

TEST_F(SinkTest, NullSinkOrCookieIsRefused) {
    ComRef<IDrvBMixerLine> line(Make<IDrvBMixerLine>(0x600, IID_IDrvBMixerLine));
    RecordingSink sink;
    DWORD cookie = 0xDEADBEEF;
    device.ClearLog();
    EXPECT_EQ(E_POINTER, line->RegisterSink(nullptr, 1, 2, &cookie));
    EXPECT_EQ(0xDEADBEEFu, cookie);
    EXPECT_EQ(E_POINTER, line->RegisterSink(&sink, 1, 2, nullptr));
    EXPECT_TRUE(device.ExchangesOf(kWire).empty());
    EXPECT_EQ(0u, line.reset());
}

// A registration the driver refuses leaves nothing: no cookie, nothing to unregister.
TEST_F(SinkTest, RegistrationTheDriverRefusesWritesNoCookie) {
    device.On(kWire, 0, [](const kxtest::Exchange&) {
        return Answer::Reply(Bytes().U32(DWORD(E_ACCESSDENIED)).U32(0));
    });
    for (const SinkClass& c : kSinkClasses) {
        SCOPED_TRACE(c.name);
        IUnknown* proxy = Make<IUnknown>(0x900 + c.wireIface, *c.iid);
        ASSERT_NE(nullptr, proxy);
        RecordingSink sink;
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(E_ACCESSDENIED, c.registerSink(proxy, &sink, 1, 2, &cookie));
        EXPECT_EQ(0xDEADBEEFu, cookie);
        EXPECT_EQ(1u, RegisterMessages().size());
        EXPECT_EQ(E_FAIL, c.unregisterSink(proxy, 1));  // the entry it was offered is free
        EXPECT_EQ(0u, proxy->Release());
        device.ClearLog();
    }
}

// Registrations outlive the proxy they were made through, as long as the manager lives.
TEST_F(SinkTest, ARegistrationOutlivesItsProxy) {
    ICallbackManager* module = nullptr;  // what the module's own reference would be
    ASSERT_EQ(S_OK, GetCallbackManager(&module));
    ComRef<IDrvBMixerLine> line(Make<IDrvBMixerLine>(0x700, IID_IDrvBMixerLine));
    ComRef<IDrvRemote> remote(Make<IDrvRemote>(0x701, IID_IDrvRemote));
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 7, 0xC1, &cookie));
    EXPECT_EQ(0u, line.reset());

    DeliverEvent(cookie, 0xA, 0xB);
    ASSERT_EQ(1u, sink.events.size());
    EXPECT_EQ(0xC1u, sink.events[0].context);
    EXPECT_EQ(S_OK, remote->UnregisterSink(cookie));
    EXPECT_EQ(0u, remote.reset());
    EXPECT_EQ(0u, module->Release());
}

// A sink written in C, registered on a mixer line: its slot 3 is called with the same
// arguments a C++ sink gets.
TEST_F(SinkTest, ASinkWrittenInCHearsItsEvents) {
    ComRef<IDrvBMixerLine> line(Make<IDrvBMixerLine>(0x800, IID_IDrvBMixerLine));
    KxcSink* sink = KxcNewSink();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, line->RegisterSink(KxcSinkInterface(sink), 9, 0xC2, &cookie));
    DeliverEvent(cookie, 0x77, 0x88);
    EXPECT_EQ(1, KxcSinkEvents(sink));
    EXPECT_EQ(0x77u, KxcSinkArgument(sink, 0));
    EXPECT_EQ(0x88u, KxcSinkArgument(sink, 1));
    EXPECT_EQ(0xC2u, KxcSinkArgument(sink, 2));
    EXPECT_EQ(S_OK, line->UnregisterSink(cookie));
    EXPECT_EQ(0u, line.reset());
    KxcFreeSink(sink);
}

// The registration's callback on its own: what each reason may touch.
TEST(DispatchSinkEventTest, EachReasonTouchesOnlyWhatItShould) {
    RecordingSink sink;
    CallbackEntry entry = {};
    // The entry holds the sink's address in user0, the caller's context in user1 and the
    // registered value in user2.
    entry.user0 = AddressOf(&sink);
    entry.user1 = 0xC3;
    entry.user2 = 0x01020304;

    BYTE context[16] = {};  // arrives zero-filled
    // Registering returns the value and also writes it to the last 4 of the 16 context bytes,
    // which gives the 12 zeros and the value seen in the registration request.
    EXPECT_EQ(0x01020304u, DispatchSinkEvent(KX_CALLBACK_REGISTER, &entry, context));
    EXPECT_EQ(Hex(Bytes().Zeros(12).U32(0x01020304)),
              Hex(std::vector<BYTE>(context, context + 16)));

    BYTE untouched[16];
    memset(untouched, kSentinel, sizeof untouched);
    // Both reasons return 0 and must leave the block alone; the sentinel fill would reveal a
    // single written byte.
    for (DWORD reason : {DWORD(KX_CALLBACK_UNREGISTER), DWORD(3)}) {
        EXPECT_EQ(0u, DispatchSinkEvent(reason, &entry, untouched));
        for (BYTE b : untouched) EXPECT_EQ(kSentinel, b);
    }
    // Neither registering nor the two reasons above may call the sink.
    EXPECT_TRUE(sink.events.empty());

    BYTE payload[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};  // at an odd address
    // The two values are read low byte first, so 01 02 03 04 becomes 0x04030201. The callback
    // returns what the sink returned, here S_OK.
    EXPECT_EQ(DWORD(S_OK), DispatchSinkEvent(KX_CALLBACK_EVENT, &entry, payload + 1));
    ASSERT_EQ(1u, sink.events.size());
    EXPECT_EQ(0x04030201u, sink.events[0].value0);
    EXPECT_EQ(0x08070605u, sink.events[0].value1);
    EXPECT_EQ(0xC3u, sink.events[0].context);
}

}  // namespace
