// Wire tables of the interfaces, and the fixture that runs them through the client header
// against the scripted device.
//
// A row is one call of one slot: the caller's memory before it, the call (a lambda that points
// into that memory), the request it must send, the reply length it must offer, the reply the
// device gives after its hr, and the caller's memory afterwards. The caller's memory sits
// between guard bytes, and the whole of it is compared, so a byte written outside the outputs
// fails the row. Every row runs with a success and a failure hr, with a reply of the hr alone,
// with a failed device call, with every combination of failed allocations and without a
// device.
#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kxdevice.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "support/allocation_hook.h"
#include "support/device_loss.h"
#include "support/guarded_memory.h"
#include "support/listed.h"
#include "support/scripted_device.h"
#include "support/wire_bytes.h"

namespace kxtest {

template <class Interface>
struct WireCase {
    using Call = std::function<HRESULT(Interface*, BYTE* memory)>;

    explicit WireCase(const char* slot) : slot(slot) {}
    WireCase& Before(Memory m) { return Set(&WireCase::memory, std::move(m)); }
    WireCase& Calls(Call c) { return Set(&WireCase::call, std::move(c)); }
    WireCase& Sends(Memory m) { return Set(&WireCase::request, std::move(m)); }
    WireCase& Offers(DWORD length) { return Set(&WireCase::replyLength, length); }
    WireCase& Answers(Memory m) { return Set(&WireCase::reply, std::move(m)); }
    WireCase& After(Memory m) { return Set(&WireCase::memoryAfter, std::move(m)); }
    WireCase& Allocates(int blocks) { return Set(&WireCase::allocations, blocks); }
    WireCase& YieldsAt(int offset) { return Set(&WireCase::yieldAt, offset); }
    WireCase& SucceedsWith(HRESULT hr) { return Set(&WireCase::resultOnSuccess, hr); }

    const char* slot;
    Memory memory;  // the caller's memory before the call
    Call call;
    Memory request;
    DWORD replyLength = 0;
    Memory reply;  // what the device answers after the hr
    Memory memoryAfter;
    int allocations = 0;  // GlobalAlloc blocks the call takes and gives back
    int yieldAt = -1;     // where the call's interface output is, null after every failure
    std::optional<HRESULT> resultOnSuccess = {};  // a yield's result when the hr is a success

  private:
    template <class Field, class Value>
    WireCase& Set(Field WireCase::*field, Value&& value) {
        this->*field = std::forward<Value>(value);
        return *this;
    }
};

// A call refused before anything is allocated or sent.
template <class Interface>
struct RefusalCase {
    const char* what;
    std::function<HRESULT(Interface*, BYTE* memory)> call;
    HRESULT expected;
};

// A counted method at the edge of what a u32 length can carry: largest goes through to the
// allocation, largest + 1 is refused.
template <class Interface>
struct CountLimitCase {
    const char* slot;
    std::function<HRESULT(Interface*, DWORD count, BYTE* memory)> call;
    DWORD largest;
};

// An interface's rows, defined in its table file as kWire<stem> (kWireDrvProfile).
template <class I>
struct WireRows {
    std::vector<WireCase<I>> (*cases)(BYTE* memory, DWORD objectId);
    std::vector<RefusalCase<I>> (*refusals)();
    std::vector<CountLimitCase<I>> (*countLimits)() = nullptr;  // only with counted methods
};

template <class I>
const WireRows<I>& WireRowsOf();
#define KX_WIRE_ROWS(stem, ...)                             \
    extern const WireRows<I##stem> kWire##stem;             \
    template <>                                             \
    inline const WireRows<I##stem>& WireRowsOf<I##stem>() { \
        return kWire##stem;                                 \
    }
KX_INTERFACE_LIST(KX_WIRE_ROWS)
#undef KX_WIRE_ROWS

// What a test of one interface needs: its types, from the protocol's list, and its rows.
template <class I>
struct InterfaceTable {
    using Interface = I;
    using Proxy = typename Listed<I>::Proxy;
    static const IID& Iid() { return Listed<I>::Iid(); }
    static std::vector<WireCase<I>> Cases(BYTE* memory, DWORD objectId) {
        return WireRowsOf<I>().cases(memory, objectId);
    }
    static std::vector<RefusalCase<I>> Refusals() { return WireRowsOf<I>().refusals(); }
    static std::vector<CountLimitCase<I>> CountLimits() {
        auto limits = WireRowsOf<I>().countLimits;
        return limits ? limits() : std::vector<CountLimitCase<I>>{};
    }
};

// The listed interfaces whose calls are tested elsewhere, and so have no wire table: the
// adapter's and the device's yields (tests/interfaces/yield_test.cpp) and the callback manager
// (tests/callback).
template <class I>
constexpr bool kHasWireTable = true;
template <>
constexpr bool kHasWireTable<IDrvAdapterMgr> = false;
template <>
constexpr bool kHasWireTable<IDrvDevice> = false;
template <>
constexpr bool kHasWireTable<ICallbackManager> = false;

// The InterfaceTable of every listed interface with a wire table, in list order, as
// TypeList<...>.
template <class... T>
struct TypeList {};
template <class Done, class... Rest>
struct Tabled {
    using type = Done;
};
template <class... Done, class I, class... Rest>
struct Tabled<TypeList<Done...>, I, Rest...> {
    using type =
        typename Tabled<std::conditional_t<kHasWireTable<I>, TypeList<Done..., InterfaceTable<I>>,
                                           TypeList<Done...>>,
                        Rest...>::type;
};
#define KX_LISTED_TYPE(stem, ...) , I##stem
using WireTables = Tabled<TypeList<> KX_INTERFACE_LIST(KX_LISTED_TYPE)>::type;
#undef KX_LISTED_TYPE

// ---- The fixture --------------------------------------------------------------------------

template <class Table>
class WireTableTest : public ::testing::Test {
  protected:
    using Interface = typename Table::Interface;
    static constexpr DWORD kObjectId = 0x00AB1E51;
    static constexpr HRESULT kSuccessHr = S_FALSE;
    static constexpr HRESULT kFailureHr = static_cast<HRESULT>(0x887A0005);
    static constexpr DWORD kDeviceError = ERROR_GEN_FAILURE;

    void SetUp() override {
        ASSERT_EQ(0u, kx::ProxyCount());
        blocksBefore_ = KxGlobalBlocksInUse();
        void* out = nullptr;
        ASSERT_EQ(S_OK,
                  kx::CreateProxyForObject(INVALID_HANDLE_VALUE, kObjectId, Table::Iid(), &out));
        proxy = static_cast<Interface*>(out);
        device.ClearLog();
    }

    void TearDown() override {
        if (proxy) {
            EXPECT_EQ(0u, proxy->Release());
        }
        EXPECT_EQ(0u, kx::ProxyCount());
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
    }

    BYTE* memory() { return memory_.data(); }
    std::vector<WireCase<Interface>> Cases() { return Table::Cases(memory(), kObjectId); }

    static Memory WithNullYield(Memory content, int yieldAt) {
        if (yieldAt >= 0) std::fill_n(content.begin() + yieldAt, 4, BYTE(0));
        return content;
    }

    void LoseDevice() { kxtest::LoseDevice(static_cast<typename Table::Proxy*>(proxy)); }

    // One call with `reply` scripted; the request it sent is checked against the row.
    HRESULT CallWith(const WireCase<Interface>& c, const Memory& reply) {
        memory_.Load(c.memory);
        device.ClearLog();
        device.PushReply(reply);
        HRESULT hr;
        {
            AllocationHook hook;
            hr = c.call(proxy, memory());
            EXPECT_EQ(c.allocations, hook.calls());
        }
        auto log = device.Exchanges();
        EXPECT_EQ(1u, log.size());
        if (log.size() == 1) {
            EXPECT_EQ(IOCTL_PROXY_CALL, log[0].code);
            ExpectSameBytes(c.request, log[0].request, "request");
            EXPECT_EQ(c.replyLength, log[0].replyLength);
        }
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
        return hr;
    }

    HRESULT ExpectedHr(const WireCase<Interface>& c, HRESULT replyHr) const {
        return SUCCEEDED(replyHr) && c.resultOnSuccess ? *c.resultOnSuccess : replyHr;
    }

    void ExpectRoundTrip(const WireCase<Interface>& c, HRESULT replyHr) {
        SCOPED_TRACE(std::string(c.slot) + (SUCCEEDED(replyHr) ? ", success" : ", failure") +
                     " hr");
        ASSERT_EQ(c.replyLength, 4 + c.reply.size()) << "the row scripts the whole reply";
        ASSERT_EQ(c.memory.size(), c.memoryAfter.size());
        EXPECT_EQ(ExpectedHr(c, replyHr), CallWith(c, Words({DWORD(replyHr)}) + c.reply));
        memory_.Expect(c.memoryAfter);
    }

    // The driver may write less than the offered length: what it leaves out reads as zero,
    // exactly as if it had written zeros there.
    void ExpectShortReply(const WireCase<Interface>& c) {
        SCOPED_TRACE(std::string(c.slot) + ", reply of the hr alone");
        const Memory hr = Words({DWORD(kFailureHr)});
        CallWith(c, hr + Memory(c.reply.size(), 0));
        const GuardedMemory zeroed = memory_;
        EXPECT_EQ(kFailureHr, CallWith(c, hr));
        ExpectSameBytes(zeroed.Contents(), memory_.Contents(), "caller's memory");
    }

    void ExpectFailedDeviceCall(const WireCase<Interface>& c) {
        SCOPED_TRACE(std::string(c.slot) + ", failed device call");
        memory_.Load(c.memory);
        device.ClearLog();
        device.Push(Answer::Fail(kDeviceError));
        EXPECT_EQ(HRESULT_FROM_WIN32(kDeviceError), c.call(proxy, memory()));
        EXPECT_EQ(1u, device.ExchangeCount());
        memory_.Expect(WithNullYield(c.memory, c.yieldAt));
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
    }

    // Every combination of failed allocations: nothing sent, nothing leaked, nothing written.
    void ExpectAllocationFailures(const WireCase<Interface>& c) {
        for (unsigned mask = 1; mask < (1u << c.allocations); ++mask) {
            SCOPED_TRACE(std::string(c.slot) + ", allocation failure mask " + std::to_string(mask));
            memory_.Load(c.memory);
            device.ClearLog();
            AllocationHook hook(AllocationHook::FailMask(mask));
            EXPECT_EQ(E_OUTOFMEMORY, c.call(proxy, memory()));
            EXPECT_EQ(c.allocations, hook.calls()) << "both buffers are requested first";
            EXPECT_EQ(0u, device.ExchangeCount());
            memory_.Expect(c.memory);
            EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
        }
    }

    void ExpectRefusedWithoutDevice(const WireCase<Interface>& c) {
        SCOPED_TRACE(std::string(c.slot) + ", no device");
        memory_.Load(c.memory);
        device.ClearLog();
        AllocationHook hook;
        EXPECT_EQ(E_FAIL, c.call(proxy, memory()));
        EXPECT_EQ(0, hook.calls());
        EXPECT_EQ(0u, device.ExchangeCount());
        memory_.Expect(WithNullYield(c.memory, c.yieldAt));
    }

    void ExpectRefusal(const RefusalCase<Interface>& c) {
        SCOPED_TRACE(c.what);
        memory_.Load({});
        device.ClearLog();
        AllocationHook hook;
        EXPECT_EQ(c.expected, c.call(proxy, memory()));
        EXPECT_EQ(0, hook.calls());
        EXPECT_EQ(0u, device.ExchangeCount());
        memory_.Expect({});
    }

    void ExpectCountLimit(const CountLimitCase<Interface>& c) {
        SCOPED_TRACE(c.slot);
        memory_.Load({});
        device.ClearLog();
        AllocationHook hook(AllocationHook::FailAll());
        // The largest count is one the driver could take: only the allocation stops it here.
        EXPECT_EQ(E_OUTOFMEMORY, c.call(proxy, c.largest, memory()));
        const int attempted = hook.calls();
        EXPECT_GT(attempted, 0);
        EXPECT_EQ(E_INVALIDARG, c.call(proxy, c.largest + 1, memory()));
        EXPECT_EQ(E_INVALIDARG, c.call(proxy, MAXDWORD, memory()));
        EXPECT_EQ(attempted, hook.calls()) << "a refused count allocates nothing";
        EXPECT_EQ(0u, device.ExchangeCount());
        memory_.Expect({});
    }

    ScriptedDevice device;
    Interface* proxy = nullptr;

  private:
    GuardedMemory memory_;
    SIZE_T blocksBefore_ = 0;
};

}  // namespace kxtest
