// Calls on handle values that were never given out fail as invalid handles and leave the table
// as it was, whatever part of the range the value lies in.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct Call {
    const char* name;
    BOOL (*make)(HANDLE handle);
};

const Call kCalls[] = {
    {"DeviceIoControl",
     [](HANDLE h) {
         DWORD returned = 0;
         return DeviceIoControl(h, 0, nullptr, 0, nullptr, 0, &returned, nullptr);
     }},
    {"CloseHandle", [](HANDLE h) { return CloseHandle(h); }},
    {"WaitForSingleObject",
     [](HANDLE h) { return BOOL(WaitForSingleObject(h, 0) != WAIT_FAILED); }},
    {"WriteFile",
     [](HANDLE h) {
         DWORD written = 0;
         return WriteFile(h, "x", 1, &written, nullptr);
     }},
};

TEST(HandleValues, CallsOnValuesNeverGivenOutFailAndHarmNothing) {
    HANDLE first = CreateMutexA(nullptr, FALSE, nullptr);  // so that the first slots exist
    ASSERT_NE(nullptr, first);
    // Amid the first slots, and the highest value in the range.
    const HANDLE kNeverGiven[] = {reinterpret_cast<HANDLE>(UINT_PTR(4 * 900)),
                                  reinterpret_cast<HANDLE>(UINT_PTR(4) << 20)};
    for (HANDLE value : kNeverGiven) {
        for (const Call& call : kCalls) {
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(call.make(value)) << call.name << " on " << value;
            EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError()) << call.name << " on " << value;
        }
    }
    // Nothing was put back for reuse: new handles are distinct and work.
    HANDLE second = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE third = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(second, third);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(third, 0));
    for (HANDLE h : {first, second, third}) EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
