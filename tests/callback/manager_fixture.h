// A scripted driver for the callback manager: the lookup on the fixed id and the query on the
// manager's id are answered, the worker's fetches are held by an EventFeed. Every test starts
// with the manager's id unlearnt and must leave no manager, handle or block behind.
#pragma once

#include <kxdevice.h>

#include <gtest/gtest.h>

#include "callback/callback_manager.h"
#include "callback/get_callback_manager.h"
#include "support/event_feed.h"
#include "support/scripted_device.h"
#include "support/wire_bytes.h"

namespace kxtest {

constexpr DWORD kLookupObjectId = 0xA5A50000;
constexpr DWORD kLookupAnswer = 0xABCD1234;  // only the low 16 bits are kept
constexpr WORD kManagerId = 0x1234;
constexpr DWORD kManagerObjectId = 0x00561234;  // the manager proxy's own id, from the query
constexpr DWORD kWire = KxWireCallbackManager;
constexpr DWORD kRemote = 3;
constexpr DWORD kEventBuffer = 24576;

inline kx::CCallbackManagerProxy* ProxyOf(ICallbackManager* manager) {
    return static_cast<kx::CCallbackManagerProxy*>(manager);
}

// The reply of a fetch: {hr, count, size, block}.
inline std::vector<BYTE> FetchReply(DWORD count, const std::vector<BYTE>& block, DWORD size,
                                    HRESULT hr = S_OK) {
    return Bytes().U32(DWORD(hr)).U32(count).U32(size).Raw(block.data(), block.size());
}
inline std::vector<BYTE> FetchReply(DWORD count, const std::vector<BYTE>& block) {
    return FetchReply(count, block, DWORD(block.size()));
}

// Records {L, cookie, L + 4 payload bytes}, then the trailer.
class EventBlock {
  public:
    EventBlock& Record(DWORD cookie, const std::vector<BYTE>& payload) {
        bytes_.U32(DWORD(payload.size() - 4)).U32(cookie).Raw(payload.data(), payload.size());
        return *this;
    }
    // Only the record's {L, cookie}; the bytes that follow are added with Raw.
    EventBlock& RawRecord(DWORD length, DWORD cookie) {
        bytes_.U32(length).U32(cookie);
        return *this;
    }
    EventBlock& Raw(const std::vector<BYTE>& bytes) {
        bytes_.Raw(bytes.data(), bytes.size());
        return *this;
    }
    std::vector<BYTE> Trailer(WORD id = kManagerId, DWORD signature = 0x5ACEFACE) const {
        Bytes block = bytes_;
        return block.U16(id).U16(0xEEEE).U32(signature).U32(0xEEEEEEEE);
    }

  private:
    Bytes bytes_;
};

constexpr DWORD kRegistrationBase = 0x100;  // the driver's id for cookie c is 0x100 + c

class ManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kx::CallbackManagerId = kx::kUnknownManagerId;  // learnt again by every test
        blocksBefore_ = KxGlobalBlocksInUse();
        device_.On(kRemote, 0, [](const Exchange& e) {
            DWORD id = e.ObjectId() == kLookupObjectId ? kLookupAnswer : kManagerObjectId;
            return Answer::Reply(Bytes().U32(0).U32(id).U32(0));
        });
    }

    void TearDown() override {
        EXPECT_EQ(kx::CallbackManagerInstance, nullptr);
        EXPECT_EQ(kx::StartedManagerCount, 0);
        EXPECT_EQ(0u, device_.OpenHandles());
        EXPECT_EQ(KxGlobalBlocksInUse(), blocksBefore_);
    }

    ICallbackManager* NewManager() {
        ICallbackManager* manager = nullptr;
        EXPECT_EQ(S_OK, kx::GetCallbackManager(&manager));
        return manager;
    }

    // The driver accepts every register message, with registration id kRegistrationBase + cookie.
    void AnswerRegistrations() {
        device_.On(kWire, 0, [](const Exchange& e) {
            DWORD cookie = ReadU32(e.request, e.request.size() - 8);
            return Answer::Reply(Bytes().U32(0).U32(kRegistrationBase + cookie));
        });
    }

    // The exchanges made from this point on.
    void ForgetExchanges() { device_.ClearLog(); }
    std::vector<Exchange> WireExchanges() const { return device_.ExchangesOf(kWire); }
    std::vector<Exchange> WireOf(DWORD method) const {
        std::vector<Exchange> matching;
        for (const Exchange& e : WireExchanges()) {
            if (e.Method() == method) matching.push_back(e);
        }
        return matching;
    }

    ScriptedDevice device_;
    EventFeed feed_{device_};
    SIZE_T blocksBefore_ = 0;
};

}  // namespace kxtest
