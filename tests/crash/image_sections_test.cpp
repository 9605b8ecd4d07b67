// The section lookup over PE headers built here byte by byte, and over this test's own ELF
// image as the loader mapped it.
#include "crash/image_sections.h"
#include "crash/logical_address.h"

#include <gtest/gtest.h>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Input for one section header. The lookups below treat the larger of virtualSize and rawSize as
// the section's extent.
struct Section {
    DWORD virtualAddress, virtualSize, rawSize;
};

// Writes little-endian, the byte order of PE fields, and does not grow the vector: at + 1 must
// already lie inside it.
void PutU16(std::vector<BYTE>& image, size_t at, WORD value) {
    image[at] = BYTE(value);
    image[at + 1] = BYTE(value >> 8);
}

void PutU32(std::vector<BYTE>& image, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) image[at + i] = BYTE(value >> (8 * i));
}

// DOS header with e_lfanew, "PE\0\0", file header, a zeroed optional header of the given
// size, then the section table.
std::vector<BYTE> BuildPeImage(const std::vector<Section>& sections, WORD optionalHeaderBytes) {
    constexpr size_t kPeOffset = 0x80;
    // 24 is the 4-byte signature plus the 20-byte file header, so the table starts at 0x178 for an
    // optional header of 0xE0 bytes and at 0x108 for one of 0x70.
    const size_t table = kPeOffset + 24 + optionalHeaderBytes;
    // Only headers exist; the section contents have no bytes here, so a lookup that read at an RVA
    // such as 0x1000 would run past the vector.
    std::vector<BYTE> image(table + 40 * sections.size(), 0);
    image[0] = 'M';
    image[1] = 'Z';
    PutU32(image, 0x3C, kPeOffset);
    memcpy(&image[kPeOffset], "PE\0\0", 4);
    PutU16(image, kPeOffset + 4, 0x14C);  // i386
    PutU16(image, kPeOffset + 6, WORD(sections.size()));
    // SizeOfOptionalHeader must match the gap left before the table, since it is what leads a
    // reader to the first section header.
    PutU16(image, kPeOffset + 20, optionalHeaderBytes);
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t header = table + 40 * i;
        memcpy(&image[header], ".sect\0\0\0", 8);
        PutU32(image, header + 8, sections[i].virtualSize);
        PutU32(image, header + 12, sections[i].virtualAddress);
        PutU32(image, header + 16, sections[i].rawSize);
    }
    return image;
}

const std::vector<Section> kSections = {
    {0x1000, 0x0800, 0x1000},  // extent from SizeOfRawData: 0x1000 .. 0x2000
    {0x2000, 0x0300, 0x0200},  // extent from VirtualSize: 0x2000 .. 0x2300
    {0x3000, 0x0100, 0x0000},
};

// Sections count from 1 in table order. When found is false, section and offset are not compared.
struct LookupCase {
    DWORD rva;
    bool found;
    DWORD section, offset;
};

const LookupCase kLookups[] = {
    {0x1000, true, 1, 0x000},
    {0x1234, true, 1, 0x234},
    {0x1FFF, true, 1, 0xFFF},
    // The end of an extent is inside, and wins over the section that starts there.
    {0x2000, true, 1, 0x1000},
    {0x2001, true, 2, 0x001},
    {0x2300, true, 2, 0x300},
    {0x2301, false, 0, 0},
    {0x0FFF, false, 0, 0},
    {0x3100, true, 3, 0x100},
    {0x3101, false, 0, 0},
};

TEST(CrashImageSections, FindsThePeSectionOfAnRva) {
    // Two sizes move the section table, so a lookup that assumed a fixed position for it would
    // fail one of the rounds.
    for (WORD optionalHeaderBytes : {WORD(0xE0), WORD(0x70)}) {
        std::vector<BYTE> image = BuildPeImage(kSections, optionalHeaderBytes);
        for (const LookupCase& c : kLookups) {
            // Neither value is an expected answer, so a lookup that reports success without
            // writing its outputs fails the comparison.
            DWORD section = 0xDEADBEEF, offset = 0xDEADBEEF;
            bool found = kx::FindImageSection(image.data(), c.rva, &section, &offset);
            EXPECT_EQ(found, c.found) << std::hex << c.rva;
            if (!c.found) continue;
            EXPECT_EQ(section, c.section) << std::hex << c.rva;
            EXPECT_EQ(offset, c.offset) << std::hex << c.rva;
        }
    }
}

// In 32 bits 0xFFFFF000 + 0x2000 wraps to 0x1000, so comparing against a computed end would miss
// 0xFFFFFFFF. A bare subtraction fails the other way: 0x10 - 0xFFFFF000 wraps to 0x1010, which is
// below 0x2000 and would count as inside.
TEST(CrashImageSections, ASectionAtTheTopOfTheAddressSpaceDoesNotWrap) {
    std::vector<BYTE> image = BuildPeImage({{0xFFFFF000, 0x2000, 0}}, 0xE0);
    DWORD section = 0, offset = 0;
    EXPECT_FALSE(kx::FindImageSection(image.data(), 0x10, &section, &offset));
    ASSERT_TRUE(kx::FindImageSection(image.data(), 0xFFFFFFFF, &section, &offset));
    EXPECT_EQ(1u, section);
    EXPECT_EQ(0xFFFu, offset);
}

TEST(CrashImageSections, BytesThatAreNoImageHaveNoSections) {
    std::vector<BYTE> bytes(512, 0x90);
    DWORD section = 0, offset = 0;
    EXPECT_FALSE(kx::FindImageSection(bytes.data(), 0x10, &section, &offset));
}

std::string ExecutablePath() {
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty string.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

struct SegmentOf {
    ULONG_PTR address;
    DWORD number;  // among the PT_LOAD headers, from 1
    ULONG_PTR start;
};

// The loader's view of the executable's segments, independent of the bytes in memory.
SegmentOf FindSegmentThroughTheLoader(ULONG_PTR address) {
    // Number 0 stays in place when no segment holds the address, which the caller checks for.
    SegmentOf result{address, 0, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* result = static_cast<SegmentOf*>(data);
            // Starts again for each loaded object, because the callback runs once per object.
            DWORD number = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD) continue;
                ++number;
                // p_vaddr is relative to the object's load bias, so the sum is the address in this
                // process.
                ULONG_PTR start = info->dlpi_addr + header.p_vaddr;
                // Testing the start first keeps the subtraction from wrapping; the end of the
                // segment is excluded.
                if (result->address >= start && result->address - start < header.p_memsz) {
                    result->number = number;
                    result->start = start;
                    // A nonzero return ends the iteration, so later objects cannot overwrite the
                    // match.
                    return 1;
                }
            }
            return 0;
        },
        &result);
    return result;
}

TEST(CrashLogicalAddress, NamesTheSegmentOfCodeInThisExecutable) {
    const auto address = reinterpret_cast<ULONG_PTR>(&FindSegmentThroughTheLoader);
    SegmentOf expected = FindSegmentThroughTheLoader(address);
    ASSERT_NE(0u, expected.number);

    char path[MAX_PATH] = "";
    DWORD section = 0, offset = 0;
    ASSERT_TRUE(kx::GetLogicalAddress(reinterpret_cast<void*>(address), path, &section, &offset));
    EXPECT_EQ(section, expected.number);
    EXPECT_EQ(offset, address - expected.start);
    EXPECT_EQ(path, ExecutablePath());
}

TEST(CrashLogicalAddress, TheHeaderOfAModuleIsOffsetZeroOfItsFirstSegment) {
    // A null name asks for the executable itself, so both the program and a shared library are
    // covered.
    for (const char* name : {static_cast<const char*>(nullptr), "libkxcompat.so"}) {
        HMODULE module = GetModuleHandleA(name);
        ASSERT_NE(nullptr, module) << (name ? name : "executable");
        char expectedPath[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(module, expectedPath, MAX_PATH), 0u);

        char path[MAX_PATH] = "";
        DWORD section = 0, offset = 0;
        // Uses the module handle as the address where the image begins; 0x10 bytes in is still
        // within the ELF header.
        const BYTE* at = reinterpret_cast<const BYTE*>(module) + 0x10;
        ASSERT_TRUE(kx::GetLogicalAddress(at, path, &section, &offset));
        EXPECT_EQ(1u, section);
        EXPECT_EQ(0x10u, offset);
        EXPECT_STREQ(path, expectedPath);
    }
}

TEST(CrashLogicalAddress, MemoryOutsideEveryModuleIsNotFoundAndNamesNoPath) {
    void* anonymous =
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, anonymous);
    // One address is mapped but belongs to no module, the other lies near zero, outside any
    // module.
    for (const void* address :
         {static_cast<const void*>(anonymous), reinterpret_cast<const void*>(UINT_PTR(0x10))}) {
        char path[MAX_PATH] = "";
        DWORD section = 0, offset = 0;
        EXPECT_FALSE(kx::GetLogicalAddress(address, path, &section, &offset));
        EXPECT_STREQ("", path);
        EXPECT_EQ(0u, section);
        EXPECT_EQ(0u, offset);
    }
    munmap(anonymous, 4096);
}

}  // namespace
