/*
 * Turns an HRESULT into a name for messages and reports. HrName looks the code up in kHresults,
 * then unpacks a wrapped Win32 error through kWin32Errors, and otherwise falls back to the hex
 * form. HrText builds on HrName and adds the hex where the name does not already show it.
 */
#include "hresult_names.h"

#include <windows.h>
#include <olectl.h>

#include "args.h"

namespace kxctl {
namespace {

struct Named {
    uint32_t code;
    const char* name;
};

const Named kHresults[] = {
    {uint32_t(S_OK), "S_OK"},
    {uint32_t(S_FALSE), "S_FALSE"},
    {uint32_t(E_NOTIMPL), "E_NOTIMPL"},
    {uint32_t(E_NOINTERFACE), "E_NOINTERFACE"},
    {uint32_t(E_POINTER), "E_POINTER"},
    {uint32_t(E_ABORT), "E_ABORT"},
    {uint32_t(E_FAIL), "E_FAIL"},
    {uint32_t(E_UNEXPECTED), "E_UNEXPECTED"},
    {uint32_t(E_ACCESSDENIED), "E_ACCESSDENIED"},
    {uint32_t(E_HANDLE), "E_HANDLE"},
    {uint32_t(E_OUTOFMEMORY), "E_OUTOFMEMORY"},
    {uint32_t(E_INVALIDARG), "E_INVALIDARG"},
    {uint32_t(CLASS_E_NOAGGREGATION), "CLASS_E_NOAGGREGATION"},
    {uint32_t(CLASS_E_CLASSNOTAVAILABLE), "CLASS_E_CLASSNOTAVAILABLE"},
    {0x80040112u, "CLASS_E_NOTLICENSED"},
    {0x80040154u, "REGDB_E_CLASSNOTREG"},
    {uint32_t(SELFREG_E_TYPELIB), "SELFREG_E_TYPELIB"},
    {uint32_t(SELFREG_E_CLASS), "SELFREG_E_CLASS"},
};

// Win32 codes that the driver, the device layer and the registry answer with.
const Named kWin32Errors[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
    {126, "ERROR_MOD_NOT_FOUND"},
    {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE"},
    {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED"},
    {ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER"},
    {170, "ERROR_BUSY"},
    {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS"},
    {ERROR_OPERATION_ABORTED, "ERROR_OPERATION_ABORTED"},
    {ERROR_BADKEY, "ERROR_BADKEY"},
    {ERROR_KEY_DELETED, "ERROR_KEY_DELETED"},
};

// Linear search that returns the first match, or null when the code is not in the table. The
// caller decides what an unknown code looks like.
const char* Find(const Named* table, size_t count, uint32_t code) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) return table[i].name;
    }
    return nullptr;
}

}  // namespace

std::string HrName(int32_t hr) {
    uint32_t code = uint32_t(hr);
    // The exact table goes first because some of its codes, such as E_INVALIDARG (0x80070057),
    // also carry the Win32 prefix tested below and would otherwise print as a wrapped error.
    if (const char* name = Find(kHresults, sizeof kHresults / sizeof *kHresults, code)) return name;
    // The upper half 0x8007 marks a wrapped Win32 error and the lower 16 bits hold it: 0x80070002
    // gives 2, ERROR_FILE_NOT_FOUND. An unlisted error keeps its decimal number, so 0x80071234
    // gives HRESULT_FROM_WIN32(4660).
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        uint32_t error = code & 0xFFFF;
        const char* name = Find(kWin32Errors, sizeof kWin32Errors / sizeof *kWin32Errors, error);
        return "HRESULT_FROM_WIN32(" + (name ? std::string(name) : std::to_string(error)) + ")";
    }
    return Hex32(code);
}

std::string HrText(int32_t hr) {
    std::string name = HrName(hr);
    std::string hex = Hex32(uint32_t(hr));
    // HrName returns this same Hex32 text for an unknown code, so equality means there is no name
    // to put in front.
    return name == hex ? hex : name + " (" + hex + ")";
}

}  // namespace kxctl
