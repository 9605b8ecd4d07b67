// What the interface tests share: a scripted device, a proxy table that is empty before and
// after every test, proxies made as the factory makes them, the caller's memory as a guarded
// arena, and a GlobalAlloc hook that counts and fails allocations.
#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kxdevice.h>

#include <vector>

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "support/scripted_device.h"
#include "transport/driver_device.h"

namespace kxtest {

constexpr BYTE kSentinel = 0xCC;
constexpr HRESULT kDriverFailure = static_cast<HRESULT>(0x8000FFFF);  // a negative driver hr
constexpr DWORD kDeviceError = ERROR_GEN_FAILURE;
inline void* const kStalePointer = reinterpret_cast<void*>(0xDEADBEEF);

// The caller's memory: every byte starts as kSentinel, so any byte a call writes outside the
// outputs it is allowed to write shows up.
class Arena {
  public:
    static constexpr size_t kBytes = 4096;
    Arena() : bytes_(kBytes, kSentinel) {}

    BYTE* at(size_t offset) { return bytes_.data() + offset; }
    template <class T>
    T* as(size_t offset) {
        return reinterpret_cast<T*>(at(offset));
    }
    DWORD address(size_t offset) { return DWORD(reinterpret_cast<UINT_PTR>(at(offset))); }
    // Distinct input bytes, none of them the sentinel.
    void Fill(size_t offset, size_t length, BYTE seed) {
        for (size_t i = 0; i < length; ++i) {
            BYTE b = BYTE(seed + 5 * i);
            bytes_[offset + i] = b == kSentinel ? 0x5A : b;
        }
    }
    std::vector<BYTE> slice(size_t offset, size_t length) const {
        return std::vector<BYTE>(bytes_.begin() + offset, bytes_.begin() + offset + length);
    }
    const std::vector<BYTE>& bytes() const { return bytes_; }
    std::vector<BYTE>& bytes() { return bytes_; }

  private:
    std::vector<BYTE> bytes_;
};

// A reply of length bytes: hr, then distinct bytes none of which is 0 or the sentinel.
inline std::vector<BYTE> PatternReply(HRESULT hr, DWORD length) {
    std::vector<BYTE> reply(length);
    for (DWORD i = 0; i < length; ++i) {
        BYTE b = BYTE(0x11 + 7 * i);
        reply[i] = (b == kSentinel || b == 0) ? 0x3C : b;
    }
    for (DWORD i = 0; i < 4 && i < length; ++i) reply[i] = BYTE(DWORD(hr) >> (8 * i));
    return reply;
}

// Counts GlobalAlloc calls while installed, failing the one numbered failAt (from 1; 0 fails
// none, kFailAll every one).
class AllocWatch {
  public:
    static constexpr int kFailAll = -1;
    explicit AllocWatch(int failAt = 0) {
        calls_ = 0;
        failAt_ = failAt;
        lastBytes_ = 0;
        KxSetAllocHook(&Hook);
    }
    ~AllocWatch() { KxSetAllocHook(nullptr); }
    int calls() const { return calls_; }
    SIZE_T lastBytes() const { return lastBytes_; }

  private:
    static BOOL Hook(SIZE_T bytes) {
        lastBytes_ = bytes;
        return ++calls_ != failAt_ && failAt_ != kFailAll;
    }
    static inline int calls_ = 0;
    static inline int failAt_ = 0;
    static inline SIZE_T lastBytes_ = 0;
};

class InterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0u, kx::TheProxyTable().count()); }
    void TearDown() override { EXPECT_EQ(0u, kx::TheProxyTable().count()); }

    template <class I>
    I* Make(DWORD objectId, REFIID iid) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &out));
        return static_cast<I*>(out);
    }

    ScriptedDevice device;
};

// The proxy's device goes missing: its handle is closed and marked invalid, as if the driver
// had never been reached. Every later method must fail without sending.
template <class Proxy>
void DropDevice(Proxy* proxy) {
    kx::CloseDriverDevice(proxy->hDevice);
    proxy->hDevice = INVALID_HANDLE_VALUE;
}

}  // namespace kxtest
