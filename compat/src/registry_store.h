// The registry's store: the trees in memory, or read from a host's file and written back around
// every call, under a lock file shared by every process that uses the file; and the open keys.
#pragma once

#include <kxregistry.h>

#include <map>
#include <mutex>
#include <string>

#include "registry_tree.h"

namespace kxcompat {
namespace registry {

// Holds the lock file of a shared registry for one call. Readers that cannot create the lock
// file (a registry in a read-only place) read without it.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    LONG Acquire(const std::string& path, bool exclusive);

  private:
    int fd_ = -1;
};

class Registry {
  public:
    // Runs body on the current tree: for a shared registry under the file's lock, on the tree
    // just read, and writes the tree back when body changed it.
    template <class Body>
    LONG Run(bool writes, Body body) {
        std::lock_guard<std::mutex> hold(lock_);
        if (file_.empty()) return body();
        FileLock fileLock;
        LONG error = fileLock.Acquire(file_ + ".lock", writes);
        if (error == ERROR_SUCCESS) error = Load();
        if (error != ERROR_SUCCESS) return error;
        changed_ = false;
        LONG result = body();
        if (changed_) {
            LONG saved = Save();
            if (saved != ERROR_SUCCESS) result = saved;
        }
        return result;
    }

    void SetFile(const char* path);
    void SetHook(KxRegistryWriteHook hook);

    // The rest runs inside Run.
    LONG Refuse(const KeyRef& ref, const Path& below) const;
    Key* Find(DWORD root, const Path& path, size_t depth);
    Key* Find(const KeyRef& ref) { return Find(ref.root, ref.path, ref.path.size()); }
    void MarkChanged() { changed_ = true; }

    // Handles are taken and given back outside Run.
    LONG Resolve(HKEY handle, KeyRef* ref);
    HKEY Insert(const KeyRef& ref);
    LONG Close(HKEY handle);

  private:
    LONG Load();
    LONG Save();

    std::mutex lock_;
    Key roots_[kRootCount];
    std::string file_;
    bool changed_ = false;
    KxRegistryWriteHook hook_ = nullptr;
    std::map<UINT_PTR, KeyRef> handles_;
    UINT_PTR nextHandle_ = kFirstHandle;
};

Registry& TheRegistry();

}  // namespace registry
}  // namespace kxcompat
