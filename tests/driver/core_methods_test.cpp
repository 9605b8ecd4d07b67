// Every wire method of every interface: the exact request length is accepted and answered with
// the exact reply length; one byte more or less, another object's id and huge counts are
// refused with E_INVALIDARG. Then values set through one method come back through another.
#include <gtest/gtest.h>

#include <functional>

#include "core_harness.h"

using namespace kxdrv;
using namespace kxdrvtest;

namespace {

// The lines, units and channels have getters of their own, as have the root, device and manager;
// the remaining types are asked of the device by IID.
uint32_t IdFor(CoreHarness& h, uint32_t type) {
    switch (type) {
        case KxTypeAdapterMgr:
            return h.Root();
        case KxTypeDevice:
            return h.Device();
        case KxTypeBMixerLine:
            return h.Line(0);
        case KxTypeUnit:
            return h.Unit(0);
        case KxTypeChannel:
            return h.Channel(0);
        case KxTypeCallbackManager:
            return h.ManagerId();
        default:
            return h.Child(type);
    }
}

Bytes Z(size_t n) {
    return Bytes(n, 0);
}
// Encodes the words through a Req and cuts off its 12-byte header, so payloads share the requests'
// byte order.
Bytes W(std::initializer_list<uint32_t> words) {
    Req r(0, 0, 0);
    for (uint32_t w : words) r.U32(w);
    return Bytes(r.bytes().begin() + 12, r.bytes().end());
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table: a request that must succeed with exactly this reply length. The payload is
// a function because some payloads hold object ids, which exist only once the test has a core.
struct MethodCase {
    uint32_t wire;
    uint32_t method;
    uint32_t type;  // interface of the addressed object
    std::function<Bytes(CoreHarness&)> payload;
    uint32_t replyLength;
    int32_t hr;
};

std::function<Bytes(CoreHarness&)> P(Bytes b) {
    return [b](CoreHarness&) { return b; };
}

// The rows run in this order against one core, and some depend on earlier ones: the removal in
// wire 7 method 1 names registration 1, which the row before it creates.
std::vector<MethodCase> AllMethods() {
    // Payload sizes leave out the 12 header bytes and reply lengths count the 4-byte status. For
    // wire 12 method 0 the payload gives 3 input bytes and asks for 5 back, so the reply has 4 + 5
    // = 9.
    std::vector<MethodCase> c = {
        {2, 0, KxTypeAdapterMgr, P(Z(8)), 8, kS_OK},
        {2, 1, KxTypeAdapterMgr, P(W({0x4B580002, 0})), 8, kS_OK},
        {5, 0, KxTypeDevice, P(Cat(Bytes(IidOfType(KxTypeBMixer).bytes,
                                        IidOfType(KxTypeBMixer).bytes + 16),
                                  Z(4))),
         8, kS_OK},
        {13, 0, KxTypeFeatureSet, P(Z(532)), 536, kS_OK},
        {9, 3, KxTypeBMixer, P(Z(52)), 56, kS_OK},
        {9, 0, KxTypeBMixer, P(Z(8)), 8, kS_OK},
        {9, 1, KxTypeBMixer, [](CoreHarness& h) { return W({h.Line(0), h.Line(1)}); }, 8, kS_OK},
        {9, 2, KxTypeBMixer, [](CoreHarness& h) { return W({h.Line(0), 0}); }, 8, kS_OK},
        {9, 4, KxTypeBMixer,
         [](CoreHarness& h) { return Cat(W({h.Line(2), h.Line(3), 7}), Z(48)); }, 8, kS_OK},
        {10, 0, KxTypeBMixerLine, P(Z(116)), 120, kS_OK},
        {10, 1, KxTypeBMixerLine, P(Z(52)), 52, kS_OK},
        {10, 2, KxTypeBMixerLine, P(Z(52)), 8, kS_OK},
        {10, 3, KxTypeBMixerLine, P(Z(760)), 760, kS_OK},
        {10, 6, KxTypeBMixerLine, P(Z(0)), 8, kS_OK},
        {8, 0, KxTypeProfile, P(Z(100)), 104, kS_OK},
        {8, 1, KxTypeProfile, P(Z(88)), 88, kS_OK},
        {8, 2, KxTypeProfile, P(Cat(W({KxTypeBMixer, 0}), Z(20))), 24, kS_OK},
        {8, 3, KxTypeProfile, P(Z(1044)), 1032, kS_OK},
        {16, 0, KxTypeRemote, P(Z(4)), 8, kS_OK},
        {16, 1, KxTypeRemote, P(Cat(W({3}), Z(3))), 7, kS_OK},
        {12, 0, KxTypeCorvel, P(Cat(W({1, 3}), Cat(Bytes{1, 2, 3}, Cat(W({5}), Z(5))))), 9,
         kS_OK},
        {15, 0, KxTypeUnitMgr, P(Cat(Bytes{'D', 'i', 'g', 'i', 't', 'a', 'l', 0}, Z(4))), 8,
         kS_OK},
        {15, 1, KxTypeUnitMgr, P(W({1})), 8, kS_OK},
        {15, 2, KxTypeUnitMgr, P(Z(12)), 8, kS_OK},
        {15, 4, KxTypeUnitMgr, P(Z(4)), 8, kS_OK},
        {15, 10, KxTypeUnitMgr, P(Z(8)), 8, kS_OK},
        {15, 11, KxTypeUnitMgr, P(Cat(W({0, 3}), Z(128))), 132, kS_OK},
        {15, 12, KxTypeUnitMgr, P(Cat(W({1, 0, 2}), W({5, 6}))), 12, kS_OK},
        {160, 0, KxTypeChannelMgr, P(Z(37)), 41, kS_OK},
        {160, 1, KxTypeChannelMgr, P(Z(52)), 56, kS_OK},
        {161, 0, KxTypeChannel, P(Z(9)), 13, kS_OK},
        {161, 1, KxTypeChannel, P(Cat(W({44100, 16}), Bytes{2})), 13, kS_OK},
        {161, 2, KxTypeChannel, P(W({100})), 8, kS_OK},
        {161, 3, KxTypeChannel, P(Z(4)), 8, kS_OK},
        {161, 5, KxTypeChannel, P(Z(0)), 8, kS_OK},
        {161, 4, KxTypeChannel, P(Z(4096)), 8, kS_OK},
        {161, 6, KxTypeChannel, P(Z(0)), 8, kS_OK},
        {161, 7, KxTypeChannel, P(Z(0)), 8, kS_OK},
        {7, 5, KxTypeCallbackManager, P(Z(0)), 8, kS_OK},
        {7, 0, KxTypeCallbackManager,
         [](CoreHarness& h) {
             // The same layout as CoreHarness::Register: IID, context length 16, the context, then
             // source, cookie 1 and a zero word.
             const Guid& iid = IidOfType(KxTypeAdapterMgr);
             return Cat(Cat(Bytes(iid.bytes, iid.bytes + 16), W({16})),
                        Cat(Z(16), W({h.Root(), 1, 0})));
         },
         8, kS_OK},
        {7, 1, KxTypeCallbackManager, P(W({1})), 8, kS_OK},
        {7, 2, KxTypeCallbackManager, P(Z(12)), 32, kS_OK},
        {7, 4, KxTypeCallbackManager, P(Z(0)), 8, kS_OK},
        {7, 6, KxTypeCallbackManager, P(W({0, 1})), 64, kS_OK},
    };
    for (uint32_t m : {3u, 5u, 6u, 7u, 8u, 9u}) {  // these take a unit of the manager
        c.push_back({15, m, KxTypeUnitMgr,
                     [m](CoreHarness& h) {
                         // The unit's id is asked for when the row runs; method 5 alone takes a
                         // further word after it.
                         return m == 5 ? W({h.Unit(1), 0}) : W({h.Unit(1)});
                     },
                     8, kS_OK});
    }
    // IDrvUnit: wire method, request payload, reply length.
    struct UnitShape {
        uint32_t method;
        Bytes payload;
        // A count in the payload can set the reply length: method 8 asks for 3 words and gets 4 +
        // 3 * 4 = 16 bytes, and method 47 asks for 6 bytes and gets 4 + 6 + 4 = 14.
        uint32_t reply;
    } unit[] = {
        {0, Z(8), 8},
        {1, Z(8), 8},
        {2, Z(16), 8},
        {3, Z(28), 8},
        {4, Z(8), 8},
        {5, Z(8), 8},
        {6, Z(16), 16},
        {7, Z(28), 28},
        {8, W({3, 0, 0, 0}), 16},
        {9, W({2, 0, 0}), 8},
        {10, Z(5), 5},
        {11, Z(12), 8},
        {12, Z(12), 8},
        {13, Z(20), 8},
        {14, Z(32), 8},
        {15, Z(12), 8},
        {16, Z(12), 8},
        {17, Z(20), 16},
        {18, Z(32), 28},
        {19, W({1, 9}), 8},
        {20, W({0}), 8},
        {21, W({1, 9}), 8},
        {22, W({1, 9}), 8},
        {23, Z(4), 8},
        {24, Z(4), 8},
        {25, Z(4), 8},
        {26, Z(4), 8},
        {27, W({1, 4}), 8},
        {28, W({1, 4}), 8},
        {29, Z(5), 5},
        {30, Z(20), 8},
        {31, Z(12), 8},
        {32, W({0, 0, 8}), 8},
        {33, W({2, 2, 1, 2}), 8},
        {34, Cat(W({2, 5}), Z(20)), 24},
        {35, Z(4), 8},
        {36, Z(4), 8},
        {37, Z(4), 8},
        {38, Z(4), 8},
        {39, Z(5), 5},
        {40, Z(8), 8},
        {41, Z(8), 8},
        {42, Z(12), 12},
        {43, Z(132), 132},
        {44, Z(4), 8},
        {45, Z(4), 8},
        {46, Z(5), 5},
        {47, Cat(Z(24), Cat(W({6}), Z(6))), 14},
        {48, Cat(Z(24), Cat(W({3}), Z(3))), 8},
    };
    for (const UnitShape& u : unit)
        c.push_back({14, u.method, KxTypeUnit, P(u.payload), u.reply, kS_OK});
    return c;
}

TEST(DriverCoreMethods, EveryMethodTakesItsExactLengthsAndRefusesOthers) {
    CoreHarness h;
    uint32_t strangerRoot = h.Root();
    for (const MethodCase& c : AllMethods()) {
        SCOPED_TRACE(testing::Message() << "WireIface " << c.wire << " method " << c.method);
        uint32_t id = IdFor(h, c.type);
        // The payload is built once, so the refused requests below differ from the accepted one in
        // their length or their id alone.
        Bytes payload = c.payload(h);
        Bytes good = Req(c.wire, c.method, id).Raw(payload);
        Reply r = h.Call(good, c.replyLength);
        EXPECT_EQ(c.hr, r.hr());
        EXPECT_EQ(Status::Done, r.outcome.status);
        EXPECT_EQ(c.replyLength, r.outcome.written);

        Bytes longer = good;
        longer.push_back(0);
        EXPECT_EQ(kE_INVALIDARG, h.Call(longer, c.replyLength).hr()) << "one byte more";
        // For a method without payload this leaves 11 bytes, less than a whole header, and that
        // too must be answered with kE_INVALIDARG.
        Bytes shorter(good.begin(), good.end() - 1);
        EXPECT_EQ(kE_INVALIDARG, h.Call(shorter, c.replyLength).hr()) << "one byte less";
        // The root is of the wrong type for every row but its own, so it serves as the other
        // object's id; the rows for the root use the device instead.
        uint32_t other = c.type == KxTypeAdapterMgr ? h.Device() : strangerRoot;
        EXPECT_EQ(kE_INVALIDARG,
                  h.Call(Req(c.wire, c.method, other).Raw(payload), c.replyLength).hr())
            << "another interface's id";
    }
}

TEST(DriverCoreMethods, UnknownMethodsAndHugeCountsAreRefused) {
    CoreHarness h;
    // For the remote block, 12 header bytes, a 4-byte count and 0xFFFFFFF0 add up to 2^32, which
    // is 0 in 32 bits, so a length check on that sum could let it pass. The array of 65 elements
    // has a matching length, 65 * 4 = 260, so only a limit on the count refuses it.
    struct Case {
        const char* what;
        // The name with an inner zero does end in a zero, so a look at its last byte alone would
        // accept it; the whole name has to be searched.
        Bytes request;
    } cases[] = {
        {"mixer line method 4", Req(KxWireBMixerLine, 4, h.Line(0))},
        {"unit method 49", Req(KxWireUnit, 49, h.Unit(0)).U32(0)},
        {"unit array count 2^32-1", Req(KxWireUnit, 8, h.Unit(0)).U32(0xFFFFFFFF).Zeros(8)},
        {"unit array of 65 elements", Req(KxWireUnit, 8, h.Unit(0)).U32(65).Zeros(260)},
        {"remote block 2^32-16", Req(KxWireRemote, 1, h.Child(KxTypeRemote)).U32(0xFFFFFFF0)},
        {"corvel input count 2^32-1",
         Req(KxWireCorvel, 0, h.Child(KxTypeCorvel)).U32(0).U32(0xFFFFFFFF).U32(0)},
        {"corvel reply count 2^32-1",
         Req(KxWireCorvel, 0, h.Child(KxTypeCorvel)).U32(0).U32(0).U32(0xFFFFFFFF)},
        {"unit manager name without zero",
         Req(KxWireUnitMgr, 0, h.Child(KxTypeUnitMgr)).U8('a').U8('b').U8('c').U8('d').U8('e')},
        {"unit manager name with an inner zero",
         Req(KxWireUnitMgr, 0, h.Child(KxTypeUnitMgr)).U8('a').U8(0).U8('b').U8(0).U32(0)},
        {"register context 2^32-1",
         Req(KxWireCallbackManager, 0, h.ManagerId()).Zeros(16).U32(0xFFFFFFFF).Zeros(12)},
        {"fetch capacity 2^32-1",
         Req(KxWireCallbackManager, 3, h.ManagerId()).U32(0).U32(0xFFFFFFFF)},
        {"diagnostics of 257 entries",
         Req(KxWireCallbackManager, 6, h.ManagerId()).U32(0).U32(257)},
        {"blob beyond its end",
         Req(KxWireUnit, 48, h.Unit(0)).Zeros(16).U32(4095).U32(0).U32(2).Zeros(2)},
        {"line control 8", Req(KxWireBMixerLine, 2, h.Line(0)).U32(8).Zeros(48)},
        {"device index 2", Req(KxWireAdapterMgr, 0, h.Root()).U32(2).U32(0)},
        {"mixer routes a line of another mixer",
         Req(KxWireBMixer, 1, h.Child(KxTypeBMixer, 0))
             .U32(h.Line(0))
             .U32(h.Call(Req(KxWireBMixer, 0, h.Child(KxTypeBMixer, 1)).U32(0).U32(0), 8).u32(4))},
    };
    for (const Case& c : cases) {
        Reply r = h.Call(c.request, 64);
        EXPECT_EQ(kE_INVALIDARG, r.hr()) << c.what;
        // A refused request still completes: the error travels in the reply's status, not in the
        // outcome.
        EXPECT_EQ(Status::Done, r.outcome.status) << c.what;
        EXPECT_GE(r.outcome.written, 4u) << c.what << ": the reply must count its hr";
    }
}

// A request that sets state, and one that reads it back.
struct RoundTrip {
    const char* what;
    // Both requests are built by functions that ask the harness for the object's id, so the core
    // must exist first and each call names the object afresh.
    std::function<Bytes(CoreHarness&)> set;
    std::function<Bytes(CoreHarness&)> get;
    uint32_t getReply;
    uint32_t offset;  // where the value stands in the reply
    Bytes expected;
};

TEST(DriverCoreMethods, ValuesSetComeBack) {
    CoreHarness h;
    RoundTrip trips[] = {
        {"line control",
         [](CoreHarness& h) {
             // Non-zero words at both ends of the 48-byte value, 0x1234 and 0x99, show that the
             // end is kept as well as the front.
             return Req(KxWireBMixerLine, 2, h.Line(1)).U32(3).U32(0x1234).Zeros(40).U32(0x99);
         },
         [](CoreHarness& h) { return Req(KxWireBMixerLine, 1, h.Line(1)).U32(3).Zeros(48); }, 52, 4,
         Cat(W({0x1234}), Cat(Z(40), W({0x99})))},
        {"unit parameter",
         [](CoreHarness& h) { return Req(KxWireUnit, 0, h.Unit(2)).U32(17).U32(0xABCDEF); },
         [](CoreHarness& h) { return Req(KxWireUnit, 4, h.Unit(2)).U32(17).U32(0); }, 8, 4,
         W({0xABCDEF})},
        {"unit table through another method",
         [](CoreHarness& h) { return Req(KxWireUnit, 33, h.Unit(0)).U32(2).U32(2).U32(7).U32(8); },
         [](CoreHarness& h) { return Req(KxWireUnit, 34, h.Unit(0)).U32(2).U32(2).Zeros(8); }, 12,
         4, W({7, 8})},
        {"unit byte", [](CoreHarness& h) { return Req(KxWireUnit, 29, h.Unit(0)).U32(5).U8(0x5A); },
         [](CoreHarness& h) { return Req(KxWireUnit, 10, h.Unit(0)).U32(5).U8(0); }, 5, 4,
         Bytes{0x5A}},
        {"unit blob with its key",
         [](CoreHarness& h) {
             return Req(KxWireUnit, 48, h.Unit(1))
                 .Zeros(15)
                 .U8(9)
                 .U32(100)
                 .U32(0)
                 .U32(3)
                 .U8(1)
                 .U8(2)
                 .U8(3);
         },
         [](CoreHarness& h) {
             // The same key and offset must find the bytes again. The reply of 11 bytes is the
             // status, the 3 data bytes and one more word; the comparison starts at 0 and so
             // covers the status as well.
             return Req(KxWireUnit, 47, h.Unit(1)).Zeros(15).U8(9).U32(100).U32(0).U32(3).Zeros(3);
         },
         11, 0, Cat(W({0}), Bytes{1, 2, 3})},
        {"corvel block",
         [](CoreHarness& h) {
             return Req(KxWireCorvel, 0, h.Child(KxTypeCorvel))
                 .U32(1)
                 .U32(5)
                 .Raw({1, 2, 3, 4, 5})
                 .U32(0);
         },
         [](CoreHarness& h) {
             // Asks for one byte more than was stored; that sixth byte must read as 0. The reply
             // has 4 + 6 = 10 bytes.
             return Req(KxWireCorvel, 0, h.Child(KxTypeCorvel)).U32(0).U32(0).U32(6).Zeros(6);
         },
         10, 4, Bytes{1, 2, 3, 4, 5, 0}},
        {"remote state",
         [](CoreHarness& h) {
             // The first data byte, 1, is not part of the state read back: the two after it, 0x42
             // and 0x43, return as the word 0x4342, low byte first.
             return Req(KxWireRemote, 1, h.Child(KxTypeRemote)).U32(3).U8(1).U8(0x42).U8(0x43);
         },
         [](CoreHarness& h) { return Req(KxWireRemote, 0, h.Child(KxTypeRemote)).U32(0); }, 8, 4,
         W({0x4342})},
        {"feature block",
         [](CoreHarness& h) {
             // The words are a 1 to write, the number 6, two zero words and the data length 2. The
             // data area is 512 bytes, here 2 + 510, which makes a payload of 20 + 512 = 532.
             return Req(KxWireFeatureSet, 0, h.Child(KxTypeFeatureSet))
                 .U32(1)
                 .U32(6)
                 .U32(0)
                 .U32(0)
                 .U32(2)
                 .U8(0xEE)
                 .U8(0xDD)
                 .Zeros(510);
         },
         [](CoreHarness& h) {
             // A leading 0 reads. The reply is the status and then a block laid out like the
             // request, so the length word moves from offset 16 to 20 and the data begins at 24.
             return Req(KxWireFeatureSet, 0, h.Child(KxTypeFeatureSet)).U32(0).U32(6).Zeros(524);
         },
         536, 20, Cat(W({2}), Bytes{0xEE, 0xDD, 0})},
        {"channel format",
         [](CoreHarness& h) {
             return Req(KxWireChannel, 1, h.Channel(1)).U32(96000).U32(32).U8(6);
         },
         [](CoreHarness& h) { return Req(KxWireChannel, 0, h.Channel(1)).Zeros(9); }, 13, 4,
         Cat(W({96000, 32}), Bytes{6})},
        {"profile bank",
         [](CoreHarness& h) {
             return Req(KxWireProfile, 3, h.Child(KxTypeProfile))
                 .U32(1)
                 .U32(1)
                 .U32(10)
                 .U32(2)
                 .U32(0)
                 .Zeros(1024);
         },
         [](CoreHarness& h) {
             return Req(KxWireProfile, 3, h.Child(KxTypeProfile)).U32(1).Zeros(1040);
         },
         1032, 4, W({12})},  // used length: first 10 + count 2
        {"unit manager property exchange",
         [](CoreHarness& h) {
             return Req(KxWireUnitMgr, 10, h.Child(KxTypeUnitMgr)).U32(4).U32(77);
         },
         [](CoreHarness& h) {
             // The same method writes and reads. This call passes 0 and must get the 77 left by
             // the first call, not its own value.
             return Req(KxWireUnitMgr, 10, h.Child(KxTypeUnitMgr)).U32(4).U32(0);
         },
         8, 4, W({77})},
    };
    for (const RoundTrip& t : trips) {
        EXPECT_EQ(kS_OK, h.Call(t.set(h), 1100).hr()) << t.what;
        Reply r = h.Call(t.get(h), t.getReply);
        EXPECT_EQ(kS_OK, r.hr()) << t.what;
        Bytes got(r.bytes.begin() + t.offset, r.bytes.begin() + t.offset + t.expected.size());
        EXPECT_EQ(t.expected, got) << t.what;
    }
}

TEST(DriverCoreMethods, UnitManagerYieldsUnitsAndNamesThem) {
    CoreHarness h;
    uint32_t manager = h.Child(KxTypeUnitMgr);
    Reply byName = h.Call(Req(KxWireUnitMgr, 0, manager).Raw({'S', 'y', 'n', 'c', 0}).U32(0), 8);
    EXPECT_EQ(kS_OK, byName.hr());
    EXPECT_EQ(2u, byName.u32(4));
    // This request is well formed and just names no unit, so the error is kE_NOTFOUND and not
    // kE_INVALIDARG.
    EXPECT_EQ(kE_NOTFOUND, h.Call(Req(KxWireUnitMgr, 0, manager).Raw({'x', 0}).U32(0), 8).hr());
    // Method 1 makes unit 2 the active one, method 4 gives the active unit's id and method 5 turns
    // an id back into its index, so the three must agree on 2.
    EXPECT_EQ(kS_OK, h.Call(Req(KxWireUnitMgr, 1, manager).U32(2), 8).hr());
    uint32_t active = h.Call(Req(KxWireUnitMgr, 4, manager).U32(0), 8).u32(4);
    EXPECT_EQ(h.Unit(2), active);
    Reply index = h.Call(Req(KxWireUnitMgr, 5, manager).U32(active).U32(0), 8);
    EXPECT_EQ(2u, index.u32(4));
}

TEST(DriverCoreMethods, ProfileNamesTheDevicesObjectsAsIUnknown) {
    CoreHarness h;
    uint32_t profile = h.Child(KxTypeProfile);
    Reply r = h.Call(Req(KxWireProfile, 2, profile).U32(KxTypeRemote).U32(0).Zeros(20), 24);
    ASSERT_EQ(kS_OK, r.hr());
    // The id comes last in the 24-byte reply. It stands for the object held as IUnknown, so the
    // query below has to name KxTypeUnknown as the type it is held by.
    uint32_t unknownId = r.u32(20);
    Reply asRemote = h.Query(unknownId, KxTypeRemote, KxTypeUnknown);
    EXPECT_EQ(kS_OK, asRemote.hr());
    // Going from the profile by way of IUnknown must end at the same id as asking the device
    // directly, so the remote keeps one id for this interface.
    EXPECT_EQ(h.Child(KxTypeRemote), asRemote.u32(4));
}

}  // namespace
