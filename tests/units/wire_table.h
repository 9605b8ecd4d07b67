// The wire tables of the unit and channel interfaces, and the fixture that runs them through
// the client header against the scripted device.
//
// A row is one call of one slot: the caller's memory before it, the call (a lambda that points
// into that memory), the request it must send, the reply length it must offer, the reply the
// device gives after its hr, and the caller's memory afterwards. The caller's memory sits
// between guard bytes, and the whole of it is compared, so a byte written outside the outputs
// fails the row.
#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kxdevice.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/channel_mgr_proxy.h"
#include "interfaces/channel_proxy.h"
#include "interfaces/unit_mgr_proxy.h"
#include "interfaces/unit_proxy.h"
#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "support/scripted_device.h"
#include "transport/driver_device.h"

namespace kxtest {

using Memory = std::vector<BYTE>;

template <class Interface>
struct WireCase {
    const char* slot;
    Memory memory;  // the caller's memory before the call
    std::function<HRESULT(Interface*, BYTE* memory)> call;
    Memory request;
    DWORD replyLength;
    Memory reply;  // what the device answers after the hr
    Memory memoryAfter;
    int allocations = 0;  // GlobalAlloc blocks the call takes and gives back
    int yieldAt = -1;     // where the call's interface output is, null after every failure
    std::optional<HRESULT> resultOnSuccess = {};  // a yield's result when the hr is a success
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

// What a test of one interface needs: its types and its tables. Each table's rows are in a
// file of their own.
template <class I, class P, const IID& kIid>
struct InterfaceTable {
    using Interface = I;
    using Proxy = P;
    static const IID& Iid() { return kIid; }
    static std::vector<WireCase<I>> Cases(BYTE* memory, DWORD objectId);
    static std::vector<RefusalCase<I>> Refusals();
    static std::vector<CountLimitCase<I>> CountLimits() { return {}; }  // no counted method
};

using UnitTable = InterfaceTable<IDrvUnit, kx::CDrvUnitProxy, IID_IDrvUnit>;
using UnitMgrTable = InterfaceTable<IDrvUnitMgr, kx::CDrvUnitMgrProxy, IID_IDrvUnitMgr>;
using ChannelTable = InterfaceTable<IDrvChannel, kx::CDrvChannelProxy, IID_IDrvChannel>;
using ChannelMgrTable = InterfaceTable<IDrvChannelMgr, kx::CDrvChannelMgrProxy, IID_IDrvChannelMgr>;

template <>
std::vector<WireCase<IDrvUnit>> UnitTable::Cases(BYTE*, DWORD);
template <>
std::vector<RefusalCase<IDrvUnit>> UnitTable::Refusals();
template <>
std::vector<CountLimitCase<IDrvUnit>> UnitTable::CountLimits();
template <>
std::vector<WireCase<IDrvUnitMgr>> UnitMgrTable::Cases(BYTE*, DWORD);
template <>
std::vector<RefusalCase<IDrvUnitMgr>> UnitMgrTable::Refusals();
template <>
std::vector<CountLimitCase<IDrvUnitMgr>> UnitMgrTable::CountLimits();
template <>
std::vector<WireCase<IDrvChannel>> ChannelTable::Cases(BYTE*, DWORD);
template <>
std::vector<RefusalCase<IDrvChannel>> ChannelTable::Refusals();
template <>
std::vector<WireCase<IDrvChannelMgr>> ChannelMgrTable::Cases(BYTE*, DWORD);
template <>
std::vector<RefusalCase<IDrvChannelMgr>> ChannelMgrTable::Refusals();

// ---- Building rows ----------------------------------------------------------------------

// Sized once and copied into: growing a copy of a by insert makes GCC 12 at -O3 see a memcpy
// past the end of the constant rows it has inlined (a false -Warray-bounds).
inline Memory operator+(const Memory& a, const Memory& b) {
    Memory joined(a.size() + b.size());
    std::copy(a.begin(), a.end(), joined.begin());
    std::copy(b.begin(), b.end(), joined.begin() + std::ptrdiff_t(a.size()));
    return joined;
}

inline Memory Words(std::initializer_list<DWORD> values) {
    Bytes b;
    for (DWORD v : values) b.U32(v);
    return b;
}

// count u32: first, first + 1, ...
inline Memory WordRun(DWORD count, DWORD first) {
    Bytes b;
    for (DWORD i = 0; i < count; ++i) b.U32(first + i);
    return b;
}

// count bytes: first, first + 1, ...
inline Memory ByteRun(DWORD count, BYTE first) {
    Memory m(count);
    for (DWORD i = 0; i < count; ++i) m[i] = BYTE(first + i);
    return m;
}

inline Memory One(BYTE b) {
    return Memory{b};
}

// The caller's u32 at word index i, and its byte at offset.
inline DWORD* WordAt(BYTE* memory, size_t i) {
    return reinterpret_cast<DWORD*>(memory + 4 * i);
}
inline DWORD AddressAt(BYTE* memory, size_t offset) {
    return kx::AddressOf(memory + offset);
}

// ---- Allocation hook ----------------------------------------------------------------------

// Counts GlobalAlloc calls while alive; the calls whose ordinal (from 0) is a set bit of
// failMask fail.
class AllocationWatch {
  public:
    static constexpr unsigned kFailAll = ~0u;
    explicit AllocationWatch(unsigned failMask = 0) {
        calls_ = 0;
        failMask_ = failMask;
        KxSetAllocHook(&Hook);
    }
    ~AllocationWatch() { KxSetAllocHook(nullptr); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    int calls() const { return calls_; }

  private:
    static BOOL Hook(SIZE_T) {
        bool fail = calls_ >= 32 ? failMask_ == kFailAll : ((failMask_ >> calls_) & 1) != 0;
        ++calls_;
        return !fail;
    }
    static inline int calls_ = 0;
    static inline unsigned failMask_ = 0;
};

// ---- The fixture --------------------------------------------------------------------------

// Long records are shown from the first difference on, a line's worth.
inline void ExpectSameBytes(const Memory& expected, const Memory& actual, const char* what) {
    if (expected == actual) return;
    size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
        ++first;
    }
    const size_t from = expected.size() <= 64 && actual.size() <= 64 ? 0 : first;
    auto window = [from](const Memory& m) {
        return Memory(m.begin() + std::min(from, m.size()),
                      m.begin() + std::min(from + 32, m.size()));
    };
    ADD_FAILURE() << what << " (" << actual.size() << " bytes, " << expected.size()
                  << " expected) differs at byte " << first << "; from byte " << from
                  << ":\n  expected " << Hex(window(expected)) << "\n    actual "
                  << Hex(window(actual));
}

template <class Table>
class WireTableTest : public ::testing::Test {
  protected:
    using Interface = typename Table::Interface;
    static constexpr DWORD kObjectId = 0x00AB1E51;
    static constexpr HRESULT kSuccessHr = S_FALSE;
    static constexpr HRESULT kFailureHr = static_cast<HRESULT>(0x887A0005);
    static constexpr DWORD kDeviceError = ERROR_GEN_FAILURE;
    static constexpr size_t kGuardBytes = 32;
    static constexpr size_t kMemoryBytes = 4096 + 64;
    static constexpr BYTE kGuard = 0xC5;

    void SetUp() override {
        ASSERT_EQ(0u, kx::TheProxyTable().count());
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
        EXPECT_EQ(0u, kx::TheProxyTable().count());
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
    }

    BYTE* memory() { return arena_.data() + kGuardBytes; }
    std::vector<WireCase<Interface>> Cases() { return Table::Cases(memory(), kObjectId); }

    // Guard bytes, content, guard bytes to the end: the arena as it must look.
    Memory Image(const Memory& content) const {
        Memory image(arena_.size(), kGuard);
        for (size_t i = 0; i < content.size(); ++i) image[kGuardBytes + i] = content[i];
        return image;
    }
    void Load(const Memory& content) {
        Memory image = Image(content);
        std::copy(image.begin(), image.end(), arena_.begin());
    }
    void ExpectMemory(const Memory& content) {
        ExpectSameBytes(Image(content), arena_, "caller's memory");
    }
    static Memory WithNullYield(Memory content, int yieldAt) {
        if (yieldAt >= 0) std::fill_n(content.begin() + yieldAt, 4, BYTE(0));
        return content;
    }

    // The proxy's handle is closed and marked invalid, as if its device had never opened.
    void LoseDevice() {
        auto* concrete = static_cast<typename Table::Proxy*>(proxy);
        kx::CloseDriverDevice(concrete->hDevice);
        concrete->hDevice = INVALID_HANDLE_VALUE;
    }

    void ExpectRoundTrip(const WireCase<Interface>& c, HRESULT replyHr) {
        SCOPED_TRACE(std::string(c.slot) + (SUCCEEDED(replyHr) ? ", success" : ", failure") +
                     " hr");
        ASSERT_EQ(c.replyLength, 4 + c.reply.size()) << "the row scripts the whole reply";
        ASSERT_EQ(c.memory.size(), c.memoryAfter.size());
        Load(c.memory);
        device.ClearLog();
        device.PushReply(Bytes().U32(DWORD(replyHr)).Raw(c.reply.data(), c.reply.size()));
        HRESULT hr;
        {
            AllocationWatch watch;
            hr = c.call(proxy, memory());
            EXPECT_EQ(c.allocations, watch.calls());
        }
        EXPECT_EQ(SUCCEEDED(replyHr) && c.resultOnSuccess ? *c.resultOnSuccess : replyHr, hr);
        auto log = device.Exchanges();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(kx::IOCTL_PROXY_CALL, log[0].code);
        ExpectSameBytes(c.request, log[0].request, "request");
        EXPECT_EQ(c.replyLength, log[0].replyLength);
        ExpectMemory(c.memoryAfter);
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
    }

    void ExpectFailedDeviceCall(const WireCase<Interface>& c) {
        SCOPED_TRACE(std::string(c.slot) + ", failed device call");
        Load(c.memory);
        device.ClearLog();
        device.Push(Answer::Fail(kDeviceError));
        EXPECT_EQ(HRESULT_FROM_WIN32(kDeviceError), c.call(proxy, memory()));
        EXPECT_EQ(1u, device.ExchangeCount());
        ExpectMemory(WithNullYield(c.memory, c.yieldAt));
        EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
    }

    // Every combination of failed allocations: nothing sent, nothing leaked, nothing written.
    void ExpectAllocationFailures(const WireCase<Interface>& c) {
        for (unsigned mask = 1; mask < (1u << c.allocations); ++mask) {
            SCOPED_TRACE(std::string(c.slot) + ", allocation failure mask " + std::to_string(mask));
            Load(c.memory);
            device.ClearLog();
            AllocationWatch watch(mask);
            EXPECT_EQ(E_OUTOFMEMORY, c.call(proxy, memory()));
            EXPECT_EQ(c.allocations, watch.calls()) << "both buffers are requested first";
            EXPECT_EQ(0u, device.ExchangeCount());
            ExpectMemory(c.memory);
            EXPECT_EQ(blocksBefore_, KxGlobalBlocksInUse());
        }
    }

    void ExpectRefusedWithoutDevice(const WireCase<Interface>& c) {
        SCOPED_TRACE(std::string(c.slot) + ", no device");
        Load(c.memory);
        device.ClearLog();
        AllocationWatch watch;
        EXPECT_EQ(E_FAIL, c.call(proxy, memory()));
        EXPECT_EQ(0, watch.calls());
        EXPECT_EQ(0u, device.ExchangeCount());
        ExpectMemory(WithNullYield(c.memory, c.yieldAt));
    }

    void ExpectRefusal(const RefusalCase<Interface>& c) {
        SCOPED_TRACE(c.what);
        Load({});
        device.ClearLog();
        AllocationWatch watch;
        EXPECT_EQ(c.expected, c.call(proxy, memory()));
        EXPECT_EQ(0, watch.calls());
        EXPECT_EQ(0u, device.ExchangeCount());
        ExpectMemory({});
    }

    void ExpectCountLimit(const CountLimitCase<Interface>& c) {
        SCOPED_TRACE(c.slot);
        Load({});
        device.ClearLog();
        AllocationWatch watch(AllocationWatch::kFailAll);
        // The largest count is one the driver could take: only the allocation stops it here.
        EXPECT_EQ(E_OUTOFMEMORY, c.call(proxy, c.largest, memory()));
        const int attempted = watch.calls();
        EXPECT_GT(attempted, 0);
        EXPECT_EQ(E_INVALIDARG, c.call(proxy, c.largest + 1, memory()));
        EXPECT_EQ(E_INVALIDARG, c.call(proxy, MAXDWORD, memory()));
        EXPECT_EQ(attempted, watch.calls()) << "a refused count allocates nothing";
        EXPECT_EQ(0u, device.ExchangeCount());
        ExpectMemory({});
    }

    ScriptedDevice device;
    Interface* proxy = nullptr;

  private:
    Memory arena_ = Memory(kGuardBytes + kMemoryBytes + kGuardBytes);
    SIZE_T blocksBefore_ = 0;
};

}  // namespace kxtest
