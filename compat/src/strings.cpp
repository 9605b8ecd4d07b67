#include <windows.h>

#include <string.h>

extern "C" int WINAPI lstrlenA(LPCSTR string) {
    return string ? static_cast<int>(strlen(string)) : 0;
}
