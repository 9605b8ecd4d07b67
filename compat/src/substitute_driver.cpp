#include "substitute_driver.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

namespace kxcompat {
namespace {

constexpr char kLibrary[] = "libkxdriver.so";
constexpr char kStart[] = "KxStartSubstituteDriver";

// The folder this library was loaded from, with its trailing slash; empty when unknown.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&AttachSubstituteDriver), &info) || !info.dli_fname)
        return {};
    const char* slash = strrchr(info.dli_fname, '/');
    return slash ? std::string(info.dli_fname, size_t(slash - info.dli_fname) + 1) : std::string();
}

bool Load() {
    const char* wanted = getenv("KESTRIX_DRIVER");
    if (!wanted || strcmp(wanted, "substitute") != 0) return false;
    // The driver stays loaded for the life of the process, as a kernel driver outlives its
    // clients.
    void* library = dlopen((OwnFolder() + kLibrary).c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!library) return false;
    auto start = reinterpret_cast<int (*)()>(dlsym(library, kStart));
    return start && start() != 0;
}

}  // namespace

bool AttachSubstituteDriver() {
    static std::once_flag once;
    static bool attached = false;
    std::call_once(once, [] { attached = Load(); });
    return attached;
}

}  // namespace kxcompat
