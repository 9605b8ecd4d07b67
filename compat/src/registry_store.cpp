/*
 * Loads and saves the registry's key trees, walks them by path and keeps the table of open
 * handles. With a file set, Run takes a FileLock, Load replaces roots_, the body works through
 * Find and Refuse, and Save follows if the body marked a change; with no file, roots_ is the sole
 * copy. Resolve, Insert and Close lock lock_ themselves and so must stay outside Run, while Find,
 * Refuse, Load and Save count on Run holding it.
 */
#include "registry_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "errors.h"
#include "registry_text.h"

namespace kxcompat {
namespace registry {
namespace {

// The store's file lives in a directory the caller named: a missing one is a path not found.
LONG ErrorFromErrno(int error) {
    DWORD win32 = Win32ErrorFromErrno(error, Missing::Directory);
    return win32 == ERROR_GEN_FAILURE ? ERROR_REGISTRY_IO_FAILED : LONG(win32);
}

// A writer writes the whole file to "<file>.tmp.<its pid>" and renames it over the file.
constexpr char kTemporaryInfix[] = ".tmp.";

std::string TemporaryPath(const std::string& file) {
    return file + kTemporaryInfix + std::to_string(getpid());
}

// The pid in a temporary file's name; 0 when the name is not one of file's temporaries.
pid_t WriterOf(const std::string& fileName, const char* entry) {
    const std::string prefix = fileName + kTemporaryInfix;
    if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) return 0;
    // For a file named reg, the entry reg.tmp.123 leaves 123 here; reg.tmp. and reg.tmp.12a both
    // give 0.
    const char* digits = entry + prefix.size();
    if (!*digits || strspn(digits, "0123456789") != strlen(digits)) return 0;
    return pid_t(strtol(digits, nullptr, 10));
}

// A writer killed between writing its temporary file and renaming it leaves the file behind.
// Run under the exclusive lock, so no writer of this registry is at work; the pid test still
// spares the file of any process that is alive.
void RemoveTemporariesOfDeadWriters(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    DIR* listing = opendir(directory.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        const pid_t writer = WriterOf(name, entry->d_name);
        // Signal 0 only asks whether the process exists. EPERM would mean it is alive under
        // another user, so ESRCH alone counts as dead. The pid must be positive because kill takes
        // 0 and negative numbers as process groups.
        if (writer > 0 && writer != getpid() && kill(writer, 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

}  // namespace

FileLock::~FileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

// The lock is on a file of its own because Save renames a new file over the registry: a lock on
// the replaced file would not hold off a process that opens the new one. A reader falls back to a
// read-only descriptor, which is enough for flock.
LONG FileLock::Acquire(const std::string& path, bool exclusive) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 && !exclusive) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return exclusive ? ErrorFromErrno(errno) : ERROR_SUCCESS;
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

// Empties the trees on a switch, also on a return to memory with null. Open handles stay valid and
// are looked up by path in the trees that follow.
void Registry::SetFile(const char* path) {
    std::lock_guard<std::mutex> hold(lock_);
    file_ = path ? path : "";
    for (Key& root : roots_) root = Key{};
}

void Registry::SetHook(KxRegistryWriteHook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = hook;
}

// Gives the hook the full path, root\a\b for path {a} and below {b}; a zero answer refuses the
// write. lock_ is held here, so the hook must not call back into the registry: one thread cannot
// lock a std::mutex twice.
LONG Registry::Refuse(const KeyRef& ref, const Path& below) const {
    if (!hook_) return ERROR_SUCCESS;
    std::string path = kRootNames[ref.root];
    for (const Path* part : {&ref.path, &below}) {
        for (const std::string& name : *part) path += "\\" + name;
    }
    return hook_(path.c_str()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// A depth short of path.size() stops at an ancestor, which is how RegDeleteKeyA gets the parent.
// The pointer is good only within the current Run, since the next Load replaces the trees.
Key* Registry::Find(DWORD root, const Path& path, size_t depth) {
    Key* key = &roots_[root];
    for (size_t i = 0; key && i < depth; ++i) key = Child(key, path[i], false, nullptr);
    return key;
}

LONG Registry::Resolve(HKEY handle, KeyRef* ref) {
    UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
    if (value >= kFirstRoot && value < kFirstRoot + kRootCount) {
        *ref = KeyRef{DWORD(value - kFirstRoot), {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> hold(lock_);
    auto found = handles_.find(value);
    if (found == handles_.end()) return ERROR_INVALID_HANDLE;
    *ref = found->second;
    return ERROR_SUCCESS;
}

HKEY Registry::Insert(const KeyRef& ref) {
    std::lock_guard<std::mutex> hold(lock_);
    UINT_PTR value = nextHandle_;
    nextHandle_ += 4;
    handles_[value] = ref;
    return reinterpret_cast<HKEY>(value);
}

LONG Registry::Close(HKEY handle) {
    UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
    if (value >= kFirstRoot && value < kFirstRoot + kRootCount) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> hold(lock_);
    return handles_.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::Load() {
    int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    // Filled apart from roots_, so an unreadable or malformed file leaves the old trees as they
    // were. A file that does not exist counts as an empty registry.
    Key fresh[kRootCount];
    if (fd < 0) {
        if (errno != ENOENT) return ErrorFromErrno(errno);
    } else {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                close(fd);
                return ERROR_REGISTRY_IO_FAILED;
            }
            text.append(buffer, size_t(n));
        }
        close(fd);
        if (!ParseRegistry(text, fresh)) return ERROR_BADDB;
    }
    for (DWORD r = 0; r < kRootCount; ++r) roots_[r] = std::move(fresh[r]);
    return ERROR_SUCCESS;
}

// The rename comes last, after the data is written and synced, so a reader without the lock opens
// either the old file or the complete new one.
LONG Registry::Save() {
    std::string text = "# Kestrix registry: see kxregistry.h for the format\n";
    for (DWORD r = 0; r < kRootCount; ++r) {
        FormatKey(text, kRootNames[r], roots_[r], !roots_[r].values.empty());
    }
    RemoveTemporariesOfDeadWriters(file_);
    std::string temporary = TemporaryPath(file_);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorFromErrno(errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += size_t(n);
    }
    bool written = done == text.size() && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), file_.c_str()) != 0) {
        // Taken before unlink, which may change errno.
        LONG error = written ? ErrorFromErrno(errno) : ERROR_REGISTRY_IO_FAILED;
        unlink(temporary.c_str());
        return error;
    }
    return ERROR_SUCCESS;
}

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: keys may be used until exit
    return *registry;
}

}  // namespace registry
}  // namespace kxcompat
