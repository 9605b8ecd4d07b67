// A fixed-length call allocates nothing, neither GlobalAlloc blocks nor heap memory; a
// variable-length one takes exactly its GlobalAlloc blocks. Calls go to a device that answers
// at once, so whatever is counted is the server's and the Win32 layer's.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "allocation_count.h"
#include "bench_device.h"
#include "method_shapes.h"
#include "tables.h"

namespace {

using kxbench::Allocations;
using kxbench::CountAllocations;

constexpr int kCalls = 50;

class AllocationTest : public ::testing::Test {
  protected:
    kxbench::BenchDevice device;
};

TEST_F(AllocationTest, EveryShapeTakesOnlyItsGlobalBlocks) {
    kxbench::ShapeProxies proxies;
    ASSERT_TRUE(proxies.complete());
    const auto shapes = kxbench::MethodShapes(proxies);
    // Every shape is called once before any is counted, so the thread has given back blocks of
    // every size, the largest included.
    for (const kxbench::MethodShape& shape : shapes) shape.call();
    for (const kxbench::MethodShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        shape.call();  // anything made once, at a first call, is not the call's
        Allocations made = CountAllocations([&] {
            for (int i = 0; i < kCalls; ++i) shape.call();
        });
        EXPECT_EQ(shape.globalBlocks * kCalls, made.global);
        // A call's GlobalAlloc blocks come from those it gave back at its call before, whatever
        // the thread also keeps; nothing else takes heap memory.
        if (kxbench::kCountsHeap) {
            EXPECT_EQ(0, made.heap);
        }
    }
}

// The Corvel object's records all have lengths the caller chooses.
template <class I>
constexpr bool kEveryRecordVariable = std::is_same_v<I, IDrvCorvel>;

// Every method of an interface table whose record is of fixed length.
template <class Table>
void ExpectFixedRowsAllocateNothing() {
    using Interface = typename Table::Interface;
    const DWORD objectId = 0x60 + kxtest::Listed<Interface>::kType;
    SCOPED_TRACE(kxtest::Listed<Interface>::kName);
    void* out = nullptr;
    EXPECT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, Table::Iid(), &out));
    if (!out) return;
    auto* proxy = static_cast<Interface*>(out);
    kxtest::Memory memory(kxtest::GuardedMemory::kBytes);
    int fixedRows = 0;
    for (const auto& row : Table::Cases(memory.data(), objectId)) {
        if (row.allocations != 0) continue;
        SCOPED_TRACE(row.slot);
        ++fixedRows;
        std::copy(row.memory.begin(), row.memory.end(), memory.begin());
        row.call(proxy, memory.data());
        Allocations made = CountAllocations([&] {
            for (int i = 0; i < kCalls; ++i) row.call(proxy, memory.data());
        });
        EXPECT_EQ(0, made.global);
        if (kxbench::kCountsHeap) {
            EXPECT_EQ(0, made.heap);
        }
    }
    EXPECT_EQ(!kEveryRecordVariable<Interface>, fixedRows > 0);
    proxy->Release();
}

template <class... Tables>
void ExpectFixedRowsOfEachAllocateNothing(kxtest::TypeList<Tables...>) {
    (ExpectFixedRowsAllocateNothing<Tables>(), ...);
}

TEST_F(AllocationTest, FixedLengthMethodsOfEveryInterfaceAllocateNothing) {
    ExpectFixedRowsOfEachAllocateNothing(kxtest::WireTables{});
}

}  // namespace
