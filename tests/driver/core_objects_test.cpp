// Object ids, reference counts and the remote IUnknown of the driver core.
#include <gtest/gtest.h>

#include "core_harness.h"

using namespace kxdrv;
using namespace kxdrvtest;

namespace {

TEST(DriverCoreObjects, RootHandsOutANewReferenceEachTime) {
    CoreHarness h;
    // The root request names no object, so its id field is 0; the reply is the id, then the
    // result.
    Reply r = h.Call(Req(KxWireRoot, 0, 0), 8);
    uint32_t root = r.u32(0);
    EXPECT_NE(0u, root);
    EXPECT_EQ(0u, r.u32(4));
    EXPECT_EQ(8u, r.outcome.written);
    EXPECT_EQ(root, h.Root());
    EXPECT_EQ(2u, RefsOf(h.core(), root));
}

TEST(DriverCoreObjects, RootWithAnObjectIdOrWrongLengthAnswersNoObject) {
    CoreHarness h;
    // The first request carries an id where 0 is required, the second is 16 bytes instead of 12.
    // Converting to Bytes copies them out of the temporary builders.
    for (const Bytes& bad : {Bytes(Req(KxWireRoot, 0, 5)), Bytes(Req(KxWireRoot, 0, 0).U32(0))}) {
        Reply r = h.Call(bad, 8);
        EXPECT_EQ(0u, r.u32(0));
        EXPECT_EQ(uint32_t(kE_INVALIDARG), r.u32(4));
    }
}

TEST(DriverCoreObjects, AddRefAndReleaseAnswerTheCountAndTheLastReleaseRetiresTheId) {
    CoreHarness h;
    uint32_t root = h.Root();
    // The count runs 1, 2, 1, 0: Root gave the first reference, AddRef the second, and each
    // Release takes one back.
    EXPECT_EQ(2u, h.AddRef(root, KxTypeAdapterMgr));
    EXPECT_EQ(1u, h.Release(root, KxTypeAdapterMgr));
    EXPECT_EQ(0u, h.Release(root, KxTypeAdapterMgr));
    EXPECT_EQ(0xFFFFFFFFu, RefsOf(h.core(), root));
    // Sent through Call because the Release helper would show 0 both for this refusal and for the
    // last valid release.
    Reply again = h.Call(Req(KxWireRemoteUnknown, 2, root).U32(KxTypeAdapterMgr), 8);
    EXPECT_EQ(0u, again.u32(0));
    EXPECT_EQ(uint32_t(kE_INVALIDARG), again.u32(4));
    // The object comes back under a fresh id.
    uint32_t next = h.Root();
    // A stale id therefore cannot reach the object again once it has been retired.
    EXPECT_NE(root, next);
    EXPECT_EQ(1u, RefsOf(h.core(), next));
}

TEST(DriverCoreObjects, QueryInterfaceAnswersEachInterfaceOfTheObjectWithItsOwnId) {
    CoreHarness h;
    uint32_t root = h.Root();
    Reply unk = h.Query(root, KxTypeUnknown, KxTypeAdapterMgr);
    ASSERT_EQ(kS_OK, unk.hr());
    uint32_t unknownId = unk.u32(4);
    // Ids belong to an interface of an object, not to the object, so two different ids may mean
    // the same one.
    EXPECT_NE(root, unknownId);
    EXPECT_EQ(12u, unk.outcome.written);
    // The same interface again: the same id with one more reference.
    EXPECT_EQ(unknownId, h.Query(root, KxTypeUnknown, KxTypeAdapterMgr).u32(4));
    EXPECT_EQ(2u, RefsOf(h.core(), unknownId));
    Reply self = h.Query(unknownId, KxTypeAdapterMgr, KxTypeUnknown);
    EXPECT_EQ(kS_OK, self.hr());
    EXPECT_EQ(root, self.u32(4));
    // One reference came from Root and one from the query back through the IUnknown id, hence the
    // two releases below that retire the root id.
    EXPECT_EQ(2u, RefsOf(h.core(), root));
    // Ids of one object live apart: releasing one leaves the other.
    h.Release(root, KxTypeAdapterMgr);
    h.Release(root, KxTypeAdapterMgr);
    EXPECT_EQ(2u, RefsOf(h.core(), unknownId));
    Reply none = h.Query(unknownId, KxTypeBMixer);
    EXPECT_EQ(kE_NOINTERFACE, none.hr());
    EXPECT_EQ(0u, none.u32(4));
}

TEST(DriverCoreObjects, DeviceAnswersQueriesForTheObjectsItIsMadeOf) {
    CoreHarness h;
    uint32_t device = h.Device();
    for (uint32_t type : {KxTypeFeatureSet, KxTypeBMixer, KxTypeProfile, KxTypeRemote, KxTypeCorvel,
                          KxTypeUnitMgr, KxTypeChannelMgr}) {
        // The query's reference keeps the id live while Child asks for the same object by the
        // device's own method; both routes must give one id.
        Reply viaQuery = h.Query(device, type, KxTypeDevice);
        ASSERT_EQ(kS_OK, viaQuery.hr()) << type;
        EXPECT_EQ(viaQuery.u32(4), h.Child(type)) << type;
    }
    // Lines, units and channels are fetched by index from their managers and the callback manager
    // has its own id, so the device does not answer for them.
    for (uint32_t type : {KxTypeBMixerLine, KxTypeUnit, KxTypeChannel, KxTypeCallbackManager}) {
        EXPECT_EQ(kE_NOINTERFACE, h.Query(device, type, KxTypeDevice).hr()) << type;
    }
    // Built by hand because Query can only name interfaces that have a type number.
    Reply foreign = h.Call(Req(KxWireRemoteUnknown, 0, device)
                               .Iid(MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11))
                               .U32(0)
                               .U32(2),
                           12);
    EXPECT_EQ(kE_NOINTERFACE, foreign.hr());
}

TEST(DriverCoreObjects, WellKnownIdAnswersTheManagerWithoutAReference) {
    CoreHarness h;
    uint32_t manager = h.ManagerId();
    EXPECT_NE(0u, manager);
    // The id is not zero and fits in the low 16 bits.
    EXPECT_EQ(0u, manager & 0xFFFF0000u);
    Reply lookup = h.Query(KX_MANAGER_LOOKUP_ID, KxTypeCallbackManager);
    EXPECT_EQ(kS_OK, lookup.hr());
    EXPECT_EQ(manager, lookup.u32(4));
    // A count of 0 here still means live, since RefsOf gives 0xFFFFFFFF for an id that is not. The
    // lookup took no reference.
    EXPECT_EQ(0u, RefsOf(h.core(), manager));
    // The lookup id answers for the manager's interface, not even for IUnknown.
    EXPECT_EQ(kE_NOINTERFACE, h.Query(KX_MANAGER_LOOKUP_ID, KxTypeUnknown).hr());
    // The server's own query, holding the id as IUnknown, takes a reference.
    Reply own = h.Query(manager, KxTypeCallbackManager, KxTypeUnknown);
    EXPECT_EQ(manager, own.u32(4));
    EXPECT_EQ(1u, RefsOf(h.core(), manager));
    EXPECT_EQ(0u, h.Release(manager, KxTypeCallbackManager));
    // The manager is permanent: its id stays, and a further release is refused.
    EXPECT_EQ(0u, RefsOf(h.core(), manager));
    // With the count already at 0, another release is an error and does not wrap the count below
    // zero.
    Reply extra = h.Call(Req(KxWireRemoteUnknown, 2, manager).U32(KxTypeCallbackManager), 8);
    EXPECT_EQ(uint32_t(kE_INVALIDARG), extra.u32(4));
}

TEST(DriverCoreObjects, RemoteUnknownRefusesBadIdsTypesAndFields) {
    CoreHarness h;
    uint32_t root = h.Root();
    struct Case {
        const char* what;
        Bytes request;
        uint32_t replyLength;
        // AddRef and Release answer a count first and the result at 4; the other cases carry the
        // result at 0.
        uint32_t hrOffset;
    } cases[] = {
        {"unknown id", Req(KxWireRemoteUnknown, 1, root + 0x100).U32(1), 8, 4},
        {"id zero", Req(KxWireRemoteUnknown, 1, 0).U32(1), 8, 4},
        {"held as another type", Req(KxWireRemoteUnknown, 1, root).U32(KxTypeBMixer), 8, 4},
        {"short addref", Req(KxWireRemoteUnknown, 1, root), 8, 4},
        {"long release", Req(KxWireRemoteUnknown, 2, root).U32(1).U32(0), 8, 4},
        {"query slot set", Req(KxWireRemoteUnknown, 0, root).Iid(IidOfType(0)).U32(7).U32(1), 12,
         0},
        {"query type out of range",
         Req(KxWireRemoteUnknown, 0, root).Iid(IidOfType(0)).U32(0).U32(99), 12, 0},
        {"short query", Req(KxWireRemoteUnknown, 0, root).Iid(IidOfType(0)).U32(0), 12, 0},
        {"unknown method", Req(KxWireRemoteUnknown, 3, root).U32(1), 8, 0},
        {"unknown interface", Req(99, 0, root), 8, 0},
        {"short header", Bytes{3, 0, 0, 0, 1, 0}, 8, 0},
    };
    for (const Case& c : cases) {
        Reply r = h.Call(c.request, c.replyLength);
        // A malformed request is still a completed call: the refusal travels in the reply, not in
        // the outcome's status.
        EXPECT_EQ(Status::Done, r.outcome.status) << c.what;
        EXPECT_EQ(uint32_t(kE_INVALIDARG), r.u32(c.hrOffset)) << c.what;
    }
    // The one reference from Root is intact, so no refused AddRef or Release touched the count.
    EXPECT_EQ(1u, RefsOf(h.core(), root));
}

TEST(DriverCoreObjects, DeviceLevelFailuresForForeignCodesAndTinyBuffers) {
    CoreHarness h;
    Bytes request = Req(KxWireRoot, 0, 0);
    uint8_t out[8];
    // Here the call itself fails, and the reason is in the outcome's error rather than in a reply
    // word.
    Outcome o = Process(h.core(), Request{0x1234, request.data(), 12, out, 8, nullptr, nullptr});
    EXPECT_EQ(Status::Failed, o.status);
    EXPECT_EQ(DeviceError::UnknownCode, o.error);
    // Three bytes cannot hold even one 32-bit result word.
    o = Process(h.core(), Request{IOCTL_PROXY_CALL, request.data(), 12, out, 3, nullptr, nullptr});
    EXPECT_EQ(DeviceError::BufferTooSmall, o.error);
}

TEST(DriverCoreObjects, RequestAndReplyMaySharedOneBuffer) {
    CoreHarness h;
    uint32_t root = h.Root();
    // The 8-byte reply is written over the start of this 16-byte request, so the core must have
    // finished reading the id at offset 8 and the type at 12 as far as it needs them. Root's
    // reference plus this one makes the count 2.
    Bytes buffer = Req(KxWireRemoteUnknown, 1, root).U32(KxTypeAdapterMgr);
    Outcome o = Process(
        h.core(), Request{IOCTL_PROXY_CALL, buffer.data(), 16, buffer.data(), 8, nullptr, nullptr});
    EXPECT_EQ(Status::Done, o.status);
    EXPECT_EQ(2u, U32At(buffer, 0));
    EXPECT_EQ(0u, U32At(buffer, 4));
}

TEST(DriverCoreObjects, RepliesNeverPassTheOfferedLength) {
    CoreHarness h;
    uint32_t line = h.Line(0);
    // Shortening is not an error: the result word still says success, and `written` stops at the
    // 10 bytes offered.
    Reply r = h.Call(Req(KxWireBMixerLine, 0, line).Zeros(116), 10);  // offers 10 of 120
    EXPECT_EQ(kS_OK, r.hr());
    EXPECT_EQ(10u, r.outcome.written);
    EXPECT_EQ(10u, r.bytes.size());
}

}  // namespace
