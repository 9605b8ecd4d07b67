// GlobalAlloc blocks counted across threads, and blocks a thread gave back handed out again.
#include <gtest/gtest.h>
#include <kxdevice.h>

#include <string.h>

#include <atomic>
#include <thread>

namespace {

// Compares the count of blocks in use before and after threads take and free them, then frees and
// takes memory again to check its size and zeroing. The count spans threads, so expectations are
// relative to a value read first, and each test frees what it took to bring the count back.
TEST(GlobalBlocks, CountedWhereverTheyAreTakenAndGivenBack) {
    const SIZE_T before = KxGlobalBlocksInUse();
    HGLOBAL taken = nullptr;
    std::thread([&] { taken = GlobalAlloc(GMEM_FIXED, 100); }).join();
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(before + 1, KxGlobalBlocksInUse()) << "the taking thread has ended";
    HGLOBAL second = GlobalAlloc(GMEM_FIXED, 100);
    EXPECT_EQ(before + 2, KxGlobalBlocksInUse());
    std::thread([&] { EXPECT_EQ(nullptr, GlobalFree(second)); }).join();
    EXPECT_EQ(nullptr, GlobalFree(taken));
    EXPECT_EQ(before, KxGlobalBlocksInUse());
}

// The count read while a thread that gave back another thread's block ends: that thread's
// share is counted once, before or after its end, never twice.
TEST(GlobalBlocks, AThreadThatEndsWhileTheyAreCountedIsCountedOnce) {
    const SIZE_T before = KxGlobalBlocksInUse();
    std::atomic<bool> done{false};
    std::atomic<SIZE_T> misread{0};
    std::atomic<SIZE_T> misreadings{0};
    std::thread counter([&] {
        while (!done.load()) {
            const SIZE_T now = KxGlobalBlocksInUse();
            // At most one block is out at a time, so these are the two valid counts. Subtracting
            // an ending thread's free twice would give before - 1, which wraps to a huge value
            // when before is 0.
            if (now != before && now != before + 1) {
                misread.store(now);
                misreadings.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
        ASSERT_NE(nullptr, block);
        std::thread([block] { GlobalFree(block); }).join();
    }
    // Joining the counter first makes its tally final.
    done.store(true);
    counter.join();
    EXPECT_EQ(0u, misreadings.load())
        << "last read " << misread.load() << ", expected " << before << " or " << before + 1;
    EXPECT_EQ(before, KxGlobalBlocksInUse());
}

TEST(GlobalBlocks, ABlockGivenBackAndTakenAgainIsZeroedWhenAskedAndSizedAsAsked) {
    for (SIZE_T bytes : {SIZE_T(16), SIZE_T(4108), SIZE_T(24576)}) {
        SCOPED_TRACE(bytes);
        auto* first = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_FIXED, bytes)));
        ASSERT_NE(nullptr, first);
        // The pattern makes bytes left from the first use show up as nonzero.
        memset(first, 0xA5, bytes);
        GlobalFree(GlobalHandle(first));
        // GMEM_FIXED is zero, so this block is fixed too and its pointer serves as its handle in
        // GlobalSize. Half of 4108 must be reported as 2054, not as the size of the earlier block.
        auto* again = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_ZEROINIT, bytes / 2)));
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(bytes / 2, GlobalSize(again));
        for (SIZE_T i = 0; i < bytes / 2; ++i) ASSERT_EQ(0, again[i]) << "byte " << i;
        EXPECT_EQ(nullptr, GlobalFree(GlobalHandle(again)));
    }
}

// A block given back serves the thread's next request only when that is of the block's own
// size class (from 2^(n-1) + 1 to 2^n bytes) and fits: a small request never takes a large
// block. Each case runs on a thread of its own, which keeps nothing else, and the block given
// back is kept while the second is taken, so the heap cannot hand its address out again.
TEST(GlobalBlocks, ABlockGivenBackServesOnlyARequestOfItsOwnSizeClass) {
    struct Case {
        SIZE_T givenBack, asked;
        bool served;
    };
    const Case cases[] = {
        {100, 90, true},      {100, 100, true},      {128, 65, true},   {24576, 20000, true},
        {32768, 16385, true}, {32768, 16, false},    {4096, 64, false}, {24576, 12288, false},
        {90, 100, false},     {20000, 32768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.givenBack << " then " << c.asked);
        std::thread([&] {
            HGLOBAL first = GlobalAlloc(GMEM_FIXED, c.givenBack);
            ASSERT_NE(nullptr, first);
            ASSERT_EQ(nullptr, GlobalFree(first));
            HGLOBAL second = GlobalAlloc(GMEM_FIXED, c.asked);
            ASSERT_NE(nullptr, second);
            EXPECT_EQ(c.served, second == first);
            EXPECT_EQ(c.asked, GlobalSize(second));
            EXPECT_EQ(nullptr, GlobalFree(second));
        }).join();
    }
}

// A call that gives back its request and its reply, both of one class, takes both again on
// its next run whatever order it asks in: each request gets the smallest block that fits.
TEST(GlobalBlocks, TwoBlocksOfOneClassGivenBackServeBothAgainInEitherOrder) {
    for (bool largerFirst : {true, false}) {
        SCOPED_TRACE(largerFirst);
        std::thread([&] {
            HGLOBAL larger = GlobalAlloc(GMEM_FIXED, 272);
            HGLOBAL smaller = GlobalAlloc(GMEM_FIXED, 260);
            ASSERT_TRUE(larger && smaller);
            GlobalFree(larger);
            GlobalFree(smaller);
            HGLOBAL first = GlobalAlloc(GMEM_FIXED, largerFirst ? 272 : 260);
            HGLOBAL second = GlobalAlloc(GMEM_FIXED, largerFirst ? 260 : 272);
            EXPECT_EQ(largerFirst ? larger : smaller, first);
            EXPECT_EQ(largerFirst ? smaller : larger, second);
            GlobalFree(first);
            GlobalFree(second);
        }).join();
    }
}

}  // namespace
