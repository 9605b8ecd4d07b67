// HRESULTs by name: "S_OK", "E_INVALIDARG", "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", else hex.
#ifndef KXCTL_HRESULT_NAMES_H
#define KXCTL_HRESULT_NAMES_H

#include <stdint.h>

#include <string>

namespace kxctl {

std::string HrName(int32_t hr);
// "E_INVALIDARG (0x80070057)"; a name that is already the hex is not repeated.
std::string HrText(int32_t hr);

}  // namespace kxctl

#endif
