// A watch's event lines against printf's formatting of the same values, and the ring that
// carries the events to the writer, around its end.
#include <gtest/gtest.h>
#include <stdio.h>

#include "event_lines.h"
#include "event_ring.h"

namespace kxctl {
namespace {

const std::vector<std::string> kSources = {"device0.mixer.line0", "device1.corvel",
                                           "a.path.longer.than.the.column"};

const EventRecord kEvents[] = {
    {0, 0, 0, 0},
    {499, 1, 2, 1},                                  // rounds down to 0.000000
    {501, 0xAC, 1, 2},                               // rounds up to 0.000001
    {1234567890, 0xFFFFFFFF, 0x80000000, 1},         // 1.234568
    {999999600, 7, 8, 0},                            // rounds up into the next second
    {86400ull * 1000000000 + 1, 16, 0xDEADBEEF, 2},  // past the column's width
    {3000, 1, 1, 3},                                 // a context without a source
    {3000, 1, 1, 0xFFFFFFFF},
};

std::string Formatted(const EventLines& lines, const EventRecord& e) {
    std::vector<char> buffer(lines.MaxLine());
    return std::string(buffer.data(), lines.Append(buffer.data(), e));
}

std::string Printf(const char* format, const EventRecord& e, const std::string& path) {
    char line[256];
    snprintf(line, sizeof line, format, double(e.nanoseconds) / 1e9, path.c_str(),
             unsigned(e.value0), unsigned(e.value1), unsigned(e.context));
    return line;
}

const std::string& PathOf(const EventRecord& e) {
    static const std::string unknown = "?";
    return e.context < kSources.size() ? kSources[e.context] : unknown;
}

TEST(EventLines, TextLinesAreThoseOfPrintf) {
    EventLines lines(EventLines::kText, kSources);
    for (const EventRecord& e : kEvents) {
        EXPECT_EQ(Formatted(lines, e),
                  Printf("%10.6f  %-22s  0x%08X 0x%08X  context %u\n", e, PathOf(e)));
    }
    EXPECT_EQ("   seconds  source                  value0     value1      context\n",
              lines.Header());
}

TEST(EventLines, JsonLinesAreThoseOfPrintf) {
    EventLines lines(EventLines::kJson, kSources);
    for (const EventRecord& e : kEvents) {
        EXPECT_EQ(Formatted(lines, e),
                  Printf("{\"seconds\":%.6f,\"source\":\"%s\",\"value0\":%u,\"value1\":%u,"
                         "\"context\":%u}\n",
                         e, PathOf(e)));
    }
    EXPECT_EQ("", lines.Header());
}

TEST(EventRing, GivesBackEveryRecordInOrderAcrossItsEnd) {
    EventRing ring(3);  // 8 slots
    uint32_t pushed = 0, popped = 0;
    // Rounds that fill it, then take runs of every length, so the runs cross the end.
    for (size_t take : {8u, 3u, 5u, 1u, 7u, 2u, 6u, 4u}) {
        while (!ring.Full()) ring.Push(EventRecord{0, pushed++, 0, 0});
        EXPECT_EQ(8u, pushed - popped);
        for (size_t left = take; left;) {
            const EventRecord* first;
            size_t ready = ring.Peek(&first);
            ASSERT_GT(ready, 0u);
            size_t run = std::min(ready, left);
            for (size_t i = 0; i < run; ++i) EXPECT_EQ(first[i].value0, popped++);
            ring.Pop(run);
            left -= run;
        }
    }
    EXPECT_FALSE(ring.Empty());
}

}  // namespace
}  // namespace kxctl
