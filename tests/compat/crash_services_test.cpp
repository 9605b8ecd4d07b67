// The module and memory queries the reporter relies on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// readlink does not terminate what it writes, so the string is built from the returned length. A
// failure gives an empty string.
std::string ExecutablePath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

TEST(ModuleQueryTest, TheExecutablesHandleIsItsElfHeaderAndNamesItsPath) {
    HMODULE executable = GetModuleHandleA(nullptr);
    ASSERT_NE(executable, nullptr);
    // The handle is the address where the module is mapped, so its first bytes can be read
    // directly. The literal is split because E is a hex digit and would otherwise be taken into
    // the \x7F escape.
    EXPECT_EQ(memcmp(executable,
                     "\x7F"
                     "ELF",
                     4),
              0);

    char path[MAX_PATH];
    const std::string expected = ExecutablePath();
    // On success the result is the path's length without the terminator. A null module and the
    // executable's own handle must give the same answer.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, MAX_PATH), expected.size());
    EXPECT_EQ(path, expected);
    EXPECT_EQ(GetModuleFileNameA(executable, path, MAX_PATH), expected.size());
    EXPECT_EQ(path, expected);
}

TEST(ModuleQueryTest, ASharedObjectIsFoundByItsFileNameIgnoringCase) {
    HMODULE library = GetModuleHandleA("libkxcompat.so");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetModuleHandleA("LIBKXCOMPAT.SO"), library);
    EXPECT_EQ(memcmp(library,
                     "\x7F"
                     "ELF",
                     4),
              0);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(library, path, MAX_PATH);
    // 15 is the length of "/libkxcompat.so". The check keeps the pointer below inside the buffer,
    // and the slash in the comparison shows that the file name matches in full, not just its
    // ending.
    ASSERT_GT(length, 15u);
    EXPECT_STREQ(path + length - 15, "/libkxcompat.so");
    EXPECT_EQ(GetModuleHandleA(path), library);  // by its full path too
}

TEST(ModuleQueryTest, UnknownModulesAreNotFound) {
    // Clearing the error first keeps a code left by an earlier call from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("nosuch.so"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    char path[MAX_PATH] = "sentinel";
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // A failed lookup must not write to the caller's buffer.
    EXPECT_STREQ(path, "sentinel");
}

TEST(ModuleQueryTest, AShortBufferGetsACutPathAndItsSize) {
    char path[8];
    memset(path, '#', sizeof path);
    SetLastError(0);
    // Five bytes hold four characters and the terminator, so "/usr/bin/x" would become "/usr". The
    // result is the buffer size, 5, and not the 4 characters copied, which is how a caller can
    // tell that the path was cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, 5), 5u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(path), ExecutablePath().substr(0, 4));
    // The first byte past the stated size must keep its fill.
    EXPECT_EQ(path[5], '#');
}

TEST(MemoryQueryTest, VirtualQueryDescribesTheRegionOfAnAddress) {
    int local = 0;
    MEMORY_BASIC_INFORMATION region;
    ASSERT_EQ(VirtualQuery(&local, &region, sizeof region), sizeof region);
    // Clearing the low bits rounds down to the page start: with 4096-byte pages, 0x12345 becomes
    // 0x12000. BaseAddress is the page of the queried address, while AllocationBase may lie lower.
    const UINT_PTR page = UINT_PTR(&local) & ~UINT_PTR(getpagesize() - 1);
    EXPECT_EQ(UINT_PTR(region.BaseAddress), page);
    EXPECT_GT(UINT_PTR(region.BaseAddress) + region.RegionSize, UINT_PTR(&local));
    EXPECT_NE(region.AllocationBase, nullptr);
    EXPECT_LE(UINT_PTR(region.AllocationBase), page);
    EXPECT_EQ(region.State, DWORD(MEM_COMMIT));
    EXPECT_EQ(region.Protect, DWORD(PAGE_READWRITE));
    EXPECT_EQ(region.Type, DWORD(MEM_PRIVATE));

    // An address a little way into the library, so that AllocationBase has to be worked out and
    // not merely echoed.
    const BYTE* inLibrary = reinterpret_cast<const BYTE*>(GetModuleHandleA("libkxcompat.so")) + 8;
    ASSERT_EQ(VirtualQuery(inLibrary, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.AllocationBase, GetModuleHandleA("libkxcompat.so"));
    EXPECT_EQ(region.Type, DWORD(MEM_IMAGE));

    // Nothing is mapped this close to address zero, and the query reports that by returning 0.
    EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(0x10), &region, sizeof region), 0u);
}

TEST(MemoryQueryTest, IsBadWritePtrChecksEveryByteOfTheRange) {
    const UINT_PTR kPage = UINT_PTR(getpagesize());
    // Three pages: read-write, read-write-execute (a mapping of its own), read-only.
    BYTE* pages = static_cast<BYTE*>(
        mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Changing the protection splits the mapping, so a range crossing this border has to be
    // checked against two neighbours.
    ASSERT_EQ(mprotect(pages + kPage, kPage, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
    ASSERT_EQ(mprotect(pages + 2 * kPage, kPage, PROT_READ), 0);

    // The ranges that cross a border start 4 bytes before it, so 4 of their 8 bytes lie on each
    // side and a check of the first byte alone would miss the read-only half. An empty range is
    // good even at null. The last range starts 8 bytes below the top of the address space, and its
    // 16 bytes would wrap to address 8.
    const struct {
        const char* what;
        void* address;
        UINT_PTR bytes;
        BOOL bad;
    } kCases[] = {
        {"inside a writable page", pages + 16, 8, FALSE},
        {"across two writable mappings", pages + kPage - 4, 8, FALSE},
        {"into the read-only page", pages + 2 * kPage - 4, 8, TRUE},
        {"the read-only page", pages + 2 * kPage, 1, TRUE},
        {"no bytes", nullptr, 0, FALSE},
        {"null", nullptr, 4, TRUE},
        {"wrapping around", reinterpret_cast<void*>(~UINT_PTR(0) - 7), 16, TRUE},
    };
    for (const auto& c : kCases) EXPECT_EQ(IsBadWritePtr(c.address, c.bytes), c.bad) << c.what;
    munmap(pages, 3 * kPage);
}

TEST(FormatMessageTest, MessageTablesHaveNoTextAndTheBufferStaysAsItWas) {
    char buffer[16] = "sentinel";
    SetLastError(0);
    // Failure shows only in the zero result and the error code. The buffer is not emptied, so a
    // caller must test the result before using the text.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleA("NTDLL.DLL"), 0xC0000135, 0, buffer, sizeof buffer,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_STREQ(buffer, "sentinel");
}

}  // namespace
