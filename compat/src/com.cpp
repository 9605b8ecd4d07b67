/*
 * Supplies COM basics: two standard interface identifiers, a task allocator over malloc, and GUID
 * text that the caller of StringFromCLSID releases with CoTaskMemFree.
 */
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
    // malloc(0) may return null, which a caller would take for exhaustion.
    return malloc(bytes ? bytes : 1);
}

void WINAPI CoTaskMemFree(LPVOID memory) {
    free(memory);
}

HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    // 32 hex digits, 4 hyphens, 2 braces and the terminator, which the widening loop copies too.
    char narrow[39];
    snprintf(narrow, sizeof narrow, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             clsid.Data1, clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1], clsid.Data4[2],
             clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
    auto* wide = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof narrow * sizeof(WCHAR)));
    *text = wide;
    if (!wide) return E_OUTOFMEMORY;
    for (size_t i = 0; i < sizeof narrow; ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(narrow[i]));
    return S_OK;
}
}
