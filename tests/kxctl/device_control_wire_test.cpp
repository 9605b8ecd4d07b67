// The bytes of kxctl's control requests, against the scripted device.
#include <gtest/gtest.h>
#include <kestrix/kestrix.h>

#include "device_control.h"
#include "failure.h"
#include "support/scripted_device.h"

namespace kxctl {
namespace {

using kxtest::Bytes;
using kxtest::Exchange;

// These tests pin down the exact request bytes and reply sizes that kxctl's device handle uses,
// with a scripted device in place of a driver. ScriptDriver installs handlers keyed by two request
// numbers, OpenScripted opens the handle, and the device logs each exchange for comparison as hex
// text. Opening already sends the manager lookup, so tests of later requests clear the log first.
// The script must be in place before the open, because the lookup needs its answer.
const DWORD kProxyCall = 0x77770000;
const DWORD kManagerId = 0x100;
const DWORD kCounters[7] = {11, 12, 13, 14, 15, 16, 17};

// A driver whose manager lookup answers kManagerId and whose diagnostics tell `live` ids, the
// k-th being {0x1000 + k, k % 15, 10, k + 1, k / 2, k % 4}.
void ScriptDriver(kxtest::ScriptedDevice& device, uint32_t live) {
    device.On(3, 0, [](const Exchange&) {
        return kxtest::Answer::Reply(Bytes().U32(S_OK).U32(kManagerId).U32(0));
    });
    device.On(7, 2, [](const Exchange&) {
        Bytes reply;
        reply.U32(S_OK);
        for (DWORD c : kCounters) reply.U32(c);
        return kxtest::Answer::Reply(reply);
    });
    device.On(7, 6, [live](const Exchange& e) {
        // The header takes the first 12 bytes of the request, so the starting index sits at offset
        // 12 and the page size at 16.
        uint32_t first = kxtest::ReadU32(e.request, 12);
        uint32_t max = kxtest::ReadU32(e.request, 16);
        // With 600 live ids and first at 512, this gives min(256, 88) = 88. The comparison comes
        // first because live - first is unsigned and would wrap to a huge count once first passes
        // live.
        uint32_t n = first < live ? std::min(max, live - first) : 0;
        Bytes reply;
        reply.U32(S_OK);
        for (DWORD c : kCounters) reply.U32(c);
        // The status, seven counters, total and page count make 4 + 28 + 8 = 40 bytes ahead of the
        // 24-byte records.
        reply.U32(live).U32(n);
        for (uint32_t k = first; k < first + n; ++k) {
            reply.U32(0x1000 + k).U32(k % 15).U32(10).U32(k + 1).U32(k / 2).U32(k % 4);
        }
        return kxtest::Answer::Reply(reply);
    });
}

std::unique_ptr<DeviceControl> OpenScripted() {
    DWORD error = 0;
    std::unique_ptr<DeviceControl> control = DeviceControl::Open(kxtest::kNtPath, &error);
    // ASSERT_TRUE works only in functions returning void, so this merely records the failure, and
    // each caller asserts on the pointer before using it.
    EXPECT_TRUE(control) << error;
    return control;
}

TEST(DeviceControlWire, LearnsTheManagerIdFromTheLookupIdWithoutAReference) {
    kxtest::ScriptedDevice device;
    ScriptDriver(device, 0);
    std::unique_ptr<DeviceControl> control = OpenScripted();
    ASSERT_TRUE(control);
    EXPECT_EQ(kManagerId, control->CallbackManagerId());
    std::vector<Exchange> sent = device.Exchanges();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kProxyCall, sent[0].code);
    EXPECT_EQ(
        kxtest::Hex(sent[0].request),
        kxtest::Hex(Bytes().Header(3, 0, 0xA5A50000).Iid(IID_ICallbackManager).U32(0).U32(0)));
    EXPECT_EQ(12u, sent[0].replyLength);
}

TEST(DeviceControlWire, ActivityCommandsAndTheirCounters) {
    kxtest::ScriptedDevice device;
    ScriptDriver(device, 0);
    std::unique_ptr<DeviceControl> control = OpenScripted();
    ASSERT_TRUE(control);
    device.ClearLog();
    EXPECT_EQ(S_OK, control->StartActivity(500, 0x0605));
    EXPECT_EQ(S_OK, control->EmitActivity(7, 0));
    EXPECT_EQ(S_OK, control->StopActivity());
    kxdriver::EventCounters c = control->Counters();
    EXPECT_EQ((std::vector<uint32_t>{c.queued, c.delivered, c.pending, c.dropped, c.discarded,
                                     c.registrations, c.heldFetches}),
              std::vector<uint32_t>(kCounters, kCounters + 7));
    const std::vector<BYTE> expected[] = {
        Bytes().Header(7, 2, kManagerId).U32(1).U32(500).U32(0x0605),
        Bytes().Header(7, 2, kManagerId).U32(2).U32(7).U32(0),
        Bytes().Header(7, 2, kManagerId).U32(3).U32(0).U32(0),
        Bytes().Header(7, 2, kManagerId).U32(0).U32(0).U32(0),
    };
    std::vector<Exchange> sent = device.Exchanges();
    ASSERT_EQ(4u, sent.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kxtest::Hex(sent[i].request), kxtest::Hex(expected[i])) << i;
        EXPECT_EQ(32u, sent[i].replyLength) << i;
    }
}

TEST(DeviceControlWire, LiveIdsComeInPagesOfAtMost256) {
    const struct {
        uint32_t live;
        size_t requests;
    } cases[] = {{0, 1}, {1, 1}, {256, 1}, {257, 2}, {600, 3}};
    for (const auto& c : cases) {
        kxtest::ScriptedDevice device;
        ScriptDriver(device, c.live);
        std::unique_ptr<DeviceControl> control = OpenScripted();
        ASSERT_TRUE(control);
        device.ClearLog();
        std::vector<kxdriver::ObjectInfo> objects = control->Objects();
        ASSERT_EQ(objects.size(), c.live);
        for (uint32_t k = 0; k < c.live; ++k) {
            const kxdriver::ObjectInfo& o = objects[k];
            EXPECT_EQ((std::vector<uint32_t>{o.id, o.interfaceType, o.wireIface, o.refCount, o.node,
                                             o.ordinal}),
                      (std::vector<uint32_t>{0x1000 + k, k % 15, 10, k + 1, k / 2, k % 4}));
        }
        std::vector<Exchange> sent = device.Exchanges();
        ASSERT_EQ(sent.size(), c.requests) << c.live;
        for (size_t i = 0; i < sent.size(); ++i) {
            // Each request starts where the previous full page ended, at 0, 256 and 512, and asks
            // for 256 ids even when fewer remain.
            EXPECT_EQ(kxtest::Hex(sent[i].request),
                      kxtest::Hex(Bytes().Header(7, 6, kManagerId).U32(DWORD(256 * i)).U32(256)));
            EXPECT_EQ(sent[i].replyLength, 40u + 24u * 256u);
        }
    }
}

TEST(DeviceControlWire, ADriverThatRefusesIsAFailure) {
    kxtest::ScriptedDevice device;
    // The exchange itself succeeds here and the refusal is in the status word of the reply. Open
    // throws for that, unlike for a missing driver, where it returns null and sets the error.
    device.On(3, 0, [](const Exchange&) {
        return kxtest::Answer::Reply(Bytes().U32(DWORD(E_NOINTERFACE)).U32(0).U32(0));
    });
    DWORD error = 0;
    EXPECT_THROW(DeviceControl::Open(kxtest::kNtPath, &error), Failure);

    kxtest::ScriptedDevice other(kxtest::kLegacyPath);
    ScriptDriver(other, 3);
    // This replaces the handler ScriptDriver installed for the same pair. The lookup still works,
    // so the open succeeds and the failure first appears when the objects are listed.
    other.On(7, 6, [](const Exchange&) { return kxtest::Answer::Fail(ERROR_GEN_FAILURE); });
    std::unique_ptr<DeviceControl> control = DeviceControl::Open(kxtest::kLegacyPath, &error);
    ASSERT_TRUE(control);
    EXPECT_THROW(control->Objects(), Failure);
}

}  // namespace
}  // namespace kxctl
