// The call table against the client header: one row per slot, as many arguments as the slot's
// C++ declaration, and calls through the thunks reaching the right slot with the right values.
#include <gtest/gtest.h>

#include "call_args.h"
#include "failure.h"
#include "method_table.h"

namespace kxctl {
namespace {

// Every interface of the protocol's list that clients call, by the server's own count.
#define KXCTL_TEST_CALLED(stem, type, wire, shape, ...) +(shape != KX_SHAPE_MANAGER)
constexpr size_t kCalledInterfaces = 0 KX_INTERFACE_LIST(KXCTL_TEST_CALLED);
#undef KXCTL_TEST_CALLED

TEST(MethodTable, EveryInterfaceHasARowPerSlotWithTheDeclaredArity) {
    ASSERT_EQ(kCalledInterfaces, Interfaces().size());
    for (const InterfaceTable& iface : Interfaces()) {
        SCOPED_TRACE(iface.name);
        ASSERT_EQ(iface.methods.size(), iface.thunks.count + 1) << "QueryInterface, then 3..";
        EXPECT_EQ(0u, iface.methods[0].slot);
        for (size_t i = 1; i < iface.methods.size(); ++i) {
            const MethodRow& m = iface.methods[i];
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.slot, i + 2);
            EXPECT_STREQ(iface.ThunkOf(m).name, m.name);
            // An undescribed slot has no arguments to parse; the reference shows which those are.
            EXPECT_EQ(m.args.size(), m.described ? iface.ThunkOf(m).arity : 0u);
            for (const ArgRow& arg : m.args) {
                if (arg.kind != ArgKind::Count) continue;
                ASSERT_GE(arg.target, 0);
                ASSERT_LT(size_t(arg.target), m.args.size());
                ArgKind counted = m.args[size_t(arg.target)].kind;
                EXPECT_TRUE(counted == ArgKind::WordList || counted == ArgKind::ByteList);
            }
        }
    }
}

TEST(MethodTable, AnInterfaceWithoutRowsListsTheHeadersSlotsUndescribed) {
    const InterfaceTable table =
        TableOf("IDrvProfile", &IID_IDrvProfile, {}, ThunksFor<IDrvProfile>());
    ASSERT_EQ(5u, table.methods.size());
    EXPECT_STREQ("QueryInterface", table.methods[0].name);
    EXPECT_TRUE(table.methods[0].described);
    for (size_t i = 1; i < table.methods.size(); ++i) {
        const MethodRow& m = table.methods[i];
        EXPECT_EQ(i + 2, m.slot);
        EXPECT_EQ("Slot" + std::to_string(i + 2), m.name);
        EXPECT_FALSE(m.described);
        EXPECT_TRUE(m.args.empty());
    }
    EXPECT_EQ(table.methods[3].slot, table.Find("Slot5")->slot);
}

TEST(MethodTable, SlotsByNumberNameAndSlotName) {
    const InterfaceTable* line = FindInterface("IDrvBMixerLine");
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(7u, line->Find("7")->slot);
    EXPECT_EQ(7u, line->Find("registersink")->slot);
    EXPECT_EQ(9u, line->Find("Slot9")->slot);
    EXPECT_EQ(nullptr, line->Find("10"));
    EXPECT_EQ(nullptr, line->Find("1"));
    EXPECT_EQ(nullptr, line->Find("99999999999"));
}

// A unit whose slots record what reached them: the thunk must call slot N with the parsed values.
struct RecordingUnit : IDrvUnitMgr {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Slot3(LPCSTR p1, DWORD* p2) override {
        text = p1;
        *p2 = 0xBEEF;
        // A success code other than S_OK, so the test can tell that the thunk returns the slot's
        // own result.
        return S_FALSE;
    }
    // Slots that the test does not call return E_FAIL, so a thunk that picked the wrong slot for 3
    // or 15 would show in the result.
    HRESULT STDMETHODCALLTYPE Slot4(DWORD) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot5(DWORD, const DWORD*, IDrvUnit**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot6(IUnknown*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot7(IDrvUnit**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot8(IUnknown*, DWORD*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot9(IUnknown*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot10(IUnknown*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot11(IUnknown*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot12(IUnknown* p1) override {
        object = p1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Slot13(DWORD, DWORD*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot14(DWORD, DWORD, DWORD[32]) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Slot15(DWORD p1, DWORD p2, DWORD count, DWORD* p4) override {
        a = p1;
        b = p2;
        n = count;
        // Changes the caller's buffer in place, which proves that the list goes in with the parsed
        // values and comes back with the slot's.
        for (DWORD i = 0; i < count; ++i) p4[i] += 1;
        return S_OK;
    }
    std::string text;
    IUnknown* object = nullptr;
    DWORD a = 0, b = 0, n = 0;
};

TEST(MethodTable, ThunksCallTheSlotWithParsedArgumentsAndReadOutputsBack) {
    const InterfaceTable* manager = FindInterface("IDrvUnitMgr");
    RecordingUnit unit;
    IUnknown* other = reinterpret_cast<IUnknown*>(&unit.text);
    CallEnvironment environment{[&](const std::string& path) {
                                    if (path != "device0.unitmgr.unit1") throw UsageError("no");
                                    return other;
                                },
                                nullptr};

    CallFrame counted(*manager->Find("15"), {"4", "5", "10,20,3*7"}, environment);
    EXPECT_EQ(S_OK, manager->ThunkOf(*manager->Find("15")).call(&unit, counted.cells()));
    EXPECT_EQ(4u, unit.a);
    EXPECT_EQ(5u, unit.b);
    EXPECT_EQ(5u, unit.n);
    auto outputs = counted.Outputs(0);
    ASSERT_EQ(1u, outputs.size());
    EXPECT_EQ("p4", outputs[0].name);
    EXPECT_EQ("0xB,0x15,3*0x8", outputs[0].text);
    EXPECT_EQ("[11,21,8,8,8]", Dump(outputs[0].json));

    CallFrame text(*manager->Find("Slot3"), {"Sync"}, environment);
    EXPECT_EQ(S_FALSE, manager->ThunkOf(*manager->Find("3")).call(&unit, text.cells()));
    EXPECT_EQ("Sync", unit.text);
    EXPECT_EQ("0x0000BEEF", text.Outputs(0)[0].text);

    CallFrame object(*manager->Find("12"), {"device0.unitmgr.unit1"}, environment);
    manager->ThunkOf(*manager->Find("12")).call(&unit, object.cells());
    EXPECT_EQ(unit.object, other);
    CallFrame none(*manager->Find("12"), {"null"}, environment);
    manager->ThunkOf(*manager->Find("12")).call(&unit, none.cells());
    EXPECT_EQ(nullptr, unit.object);
}

TEST(MethodTable, RecordsByValueArriveWhole) {
    struct Line : IDrvBMixerLine {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE Slot3(KxRecord29*) override { return E_FAIL; }
        HRESULT STDMETHODCALLTYPE Slot4(DWORD, KxRecord12*) override { return E_FAIL; }
        HRESULT STDMETHODCALLTYPE Slot5(DWORD a, KxRecord12 record) override {
            control = a;
            got = record;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Slot6(DWORD, KxRecord189*) override { return E_FAIL; }
        HRESULT STDMETHODCALLTYPE RegisterSink(IDrvEventSink*, DWORD, DWORD, DWORD*) override {
            return E_FAIL;
        }
        HRESULT STDMETHODCALLTYPE UnregisterSink(DWORD) override { return E_FAIL; }
        HRESULT STDMETHODCALLTYPE Slot9() override { return E_FAIL; }
        DWORD control = 0;
        KxRecord12 got{};
    } line;
    const InterfaceTable* iface = FindInterface("IDrvBMixerLine");
    CallFrame frame(*iface->Find("5"), {"3", "1,2,3,4,5,6,7,8,9,10,11,12"}, CallEnvironment{});
    EXPECT_EQ(S_OK, iface->ThunkOf(*iface->Find("5")).call(&line, frame.cells()));
    EXPECT_EQ(3u, line.control);
    for (DWORD i = 0; i < 12; ++i) EXPECT_EQ(line.got.values[i], i + 1);
    EXPECT_TRUE(frame.Outputs(0).empty());
}

TEST(MethodTable, ArgumentCountAndFixedSizesAreChecked) {
    const InterfaceTable* unit = FindInterface("IDrvUnit");
    EXPECT_THROW(CallFrame(*unit->Find("3"), {"1"}, CallEnvironment{}), Failure);
    EXPECT_THROW(CallFrame(*unit->Find("10"), {"1", "7*1"}, CallEnvironment{}), Failure);
    EXPECT_THROW(
        CallFrame(*unit->Find("50"), {std::string(34, 'a'), "0", "0", "-"}, CallEnvironment{}),
        Failure);
    CallFrame empty(*unit->Find("11"), {"-"}, CallEnvironment{});
    EXPECT_EQ(0u, empty.cells()[0].word);
    EXPECT_NE(nullptr, empty.cells()[1].pointer);
}

}  // namespace
}  // namespace kxctl
