// A fixed-length call allocates nothing, neither GlobalAlloc blocks nor heap memory; a
// variable-length one takes exactly its GlobalAlloc blocks. Calls go to a device that answers
// at once, so whatever is counted is the server's and the Win32 layer's.
#include <gtest/gtest.h>

#include <string>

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
    for (const kxbench::MethodShape& shape : kxbench::MethodShapes(proxies)) {
        SCOPED_TRACE(shape.name);
        shape.call();  // anything made once, at a first call, is not the call's
        Allocations made = CountAllocations([&] {
            for (int i = 0; i < kCalls; ++i) shape.call();
        });
        EXPECT_EQ(shape.globalBlocks * kCalls, made.global);
        if (!kxbench::kCountsHeap) continue;
        // GlobalAlloc's blocks come from the heap, or from those the thread gave back; nothing
        // else may take heap memory.
        EXPECT_LE(made.heap, made.global);
        if (shape.fixedLength) {
            EXPECT_EQ(0, made.heap);
        }
    }
}

// Every method of the interface tables whose records are of fixed length.
template <class Table>
void ExpectFixedRowsAllocateNothing(DWORD objectId) {
    SCOPED_TRACE(objectId);
    using Interface = typename Table::Interface;
    void* out = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, Table::Iid(), &out));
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
    EXPECT_GT(fixedRows, 0);
    proxy->Release();
}

// The remote's and the Corvel object's records all have lengths the caller chooses.
TEST_F(AllocationTest, FixedLengthMethodsOfEveryInterfaceAllocateNothing) {
    ExpectFixedRowsAllocateNothing<kxtest::FeatureSetTable>(0x6B);
    ExpectFixedRowsAllocateNothing<kxtest::BMixerTable>(0x6C);
    ExpectFixedRowsAllocateNothing<kxtest::BMixerLineTable>(0x6D);
    ExpectFixedRowsAllocateNothing<kxtest::ProfileTable>(0x6E);
    ExpectFixedRowsAllocateNothing<kxtest::UnitTable>(0x71);
    ExpectFixedRowsAllocateNothing<kxtest::UnitMgrTable>(0x72);
    ExpectFixedRowsAllocateNothing<kxtest::ChannelTable>(0x73);
    ExpectFixedRowsAllocateNothing<kxtest::ChannelMgrTable>(0x74);
}

}  // namespace
