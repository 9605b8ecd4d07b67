// A new manager whose driver answers every register message with an id, and a recorder of
// every client callback: what the registration and worker tests start from.
#pragma once

#include <memory>

#include "manager_fixture.h"
#include "recorder.h"

namespace kxtest {

class RecordedManagerTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        AnswerRegistrations();
        manager_ = NewManager();
        recorder_ = std::make_unique<Recorder>(ProxyOf(manager_)->tableMutex());
    }
    void TearDown() override {
        if (manager_) manager_->Release();
        recorder_.reset();
        ManagerTest::TearDown();
    }

    ICallbackManager* manager_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace kxtest
