// A manager with two registrations and its worker held at its first fetch.
#pragma once

#include "recorded_manager_fixture.h"

namespace kxtest {

// A manager with registrations 1 and 2 (driver ids 0x101, 0x102) and its worker at its first
// fetch.
class WorkerTest : public RecordedManagerTest {
  protected:
    void SetUp() override {
        RecordedManagerTest::SetUp();
        for (DWORD expected : {1u, 2u}) {
            DWORD cookie = 0;
            ASSERT_EQ(S_OK, manager_->Register(0x51, 0xA0 + expected, 0, 0, &cookie,
                                               &IID_IDrvRemote, &Recorder::Callback, 16));
            ASSERT_EQ(expected, cookie);
        }
        feed_.AwaitFetches(1);
    }
    // The cookies of the events delivered so far, in order.
    std::vector<DWORD> EventCookies() const {
        std::vector<DWORD> cookies;
        for (const CallbackCall& c : recorder_->CallsOf(KX_CALLBACK_EVENT)) {
            cookies.push_back(c.seen.user0 - 0xA0);
        }
        return cookies;
    }

    std::vector<Exchange> Fetches() const {
        std::vector<Exchange> fetches;
        for (const Exchange& e : WireExchanges()) {
            if (e.Method() == 3) fetches.push_back(e);
        }
        return fetches;
    }
};

}  // namespace kxtest
