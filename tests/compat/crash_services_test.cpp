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
    ASSERT_NE(nullptr, executable);
    EXPECT_EQ(0, memcmp(executable,
                        "\x7F"
                        "ELF",
                        4));

    char path[MAX_PATH];
    const std::string expected = ExecutablePath();
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, MAX_PATH), expected.size());
    EXPECT_EQ(path, expected);
    EXPECT_EQ(GetModuleFileNameA(executable, path, MAX_PATH), expected.size());
    EXPECT_EQ(path, expected);
}

TEST(ModuleQueryTest, ASharedObjectIsFoundByItsFileNameIgnoringCase) {
    HMODULE library = GetModuleHandleA("libkxcompat.so");
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(GetModuleHandleA("LIBKXCOMPAT.SO"), library);
    EXPECT_EQ(0, memcmp(library,
                        "\x7F"
                        "ELF",
                        4));
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(library, path, MAX_PATH);
    ASSERT_GT(length, 15u);
    EXPECT_STREQ("/libkxcompat.so", path + length - 15);
    EXPECT_EQ(GetModuleHandleA(path), library);  // by its full path too
}

TEST(ModuleQueryTest, UnknownModulesAreNotFound) {
    SetLastError(0);
    EXPECT_EQ(nullptr, GetModuleHandleA("nosuch.so"));
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
    char path[MAX_PATH] = "sentinel";
    SetLastError(0);
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), path, MAX_PATH));
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_STREQ("sentinel", path);
}

TEST(ModuleQueryTest, AShortBufferGetsACutPathAndItsSize) {
    char path[8];
    memset(path, '#', sizeof path);
    SetLastError(0);
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, path, 5));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(std::string(path), ExecutablePath().substr(0, 4));
    EXPECT_EQ('#', path[5]);
}

TEST(MemoryQueryTest, VirtualQueryDescribesTheRegionOfAnAddress) {
    int local = 0;
    MEMORY_BASIC_INFORMATION region;
    ASSERT_EQ(VirtualQuery(&local, &region, sizeof region), sizeof region);
    const UINT_PTR page = UINT_PTR(&local) & ~UINT_PTR(getpagesize() - 1);
    EXPECT_EQ(UINT_PTR(region.BaseAddress), page);
    EXPECT_GT(UINT_PTR(region.BaseAddress) + region.RegionSize, UINT_PTR(&local));
    EXPECT_NE(nullptr, region.AllocationBase);
    EXPECT_LE(UINT_PTR(region.AllocationBase), page);
    EXPECT_EQ(DWORD(MEM_COMMIT), region.State);
    EXPECT_EQ(DWORD(PAGE_READWRITE), region.Protect);
    EXPECT_EQ(DWORD(MEM_PRIVATE), region.Type);

    const BYTE* inLibrary = reinterpret_cast<const BYTE*>(GetModuleHandleA("libkxcompat.so")) + 8;
    ASSERT_EQ(VirtualQuery(inLibrary, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.AllocationBase, GetModuleHandleA("libkxcompat.so"));
    EXPECT_EQ(DWORD(MEM_IMAGE), region.Type);

    EXPECT_EQ(0u, VirtualQuery(reinterpret_cast<void*>(0x10), &region, sizeof region));
}

TEST(MemoryQueryTest, IsBadWritePtrChecksEveryByteOfTheRange) {
    const UINT_PTR kPage = UINT_PTR(getpagesize());
    // Three pages: read-write, read-write-execute (a mapping of its own), read-only.
    BYTE* pages = static_cast<BYTE*>(
        mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, pages);
    ASSERT_EQ(0, mprotect(pages + kPage, kPage, PROT_READ | PROT_WRITE | PROT_EXEC));
    ASSERT_EQ(0, mprotect(pages + 2 * kPage, kPage, PROT_READ));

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
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleA("NTDLL.DLL"), 0xC0000135, 0, buffer,
                                 sizeof buffer, nullptr));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
    EXPECT_STREQ("sentinel", buffer);
}

}  // namespace
