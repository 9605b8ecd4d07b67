// The registry: one tree per root key, in memory, or read from a host's file and written back
// around every call (kxregistry.h gives the file format). An open key is its root and path,
// so a handle outlives a reload of the tree; a key deleted under a handle reads as deleted.
#include <kxregistry.h>
#include <windows.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "errors.h"

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

bool SameName(const std::string& a, const std::string& b) {
    return !NoCaseLess()(a, b) && !NoCaseLess()(b, a);
}

struct Value {
    std::string name;  // as first written
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;
    std::map<std::string, Value, NoCaseLess> values;
};

using Path = std::vector<std::string>;

constexpr DWORD kRootCount = 3;
constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE"};
constexpr UINT_PTR kFirstRoot = 0x80000000UL;
constexpr UINT_PTR kFirstHandle = 0x10000;

struct KeyRef {
    DWORD root;
    Path path;
    REGSAM access;
};

// The store's file lives in a directory the caller named: a missing one is a path not found.
LONG ErrorFromErrno(int error) {
    DWORD win32 = kxcompat::Win32ErrorFromErrno(error, kxcompat::Missing::Directory);
    return win32 == ERROR_GEN_FAILURE ? ERROR_REGISTRY_IO_FAILED : LONG(win32);
}

// "CLSID\\{...}\\InprocServer32" into its names. A leading or doubled backslash is refused; a
// trailing one is ignored, as Windows does.
LONG ParseSubKey(LPCSTR subKey, Path* path) {
    path->clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    if (*subKey == '\\') return ERROR_BAD_PATHNAME;
    std::string name;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (name.empty()) {
                if (*p == '\0') break;
                return ERROR_BAD_PATHNAME;
            }
            path->push_back(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    return ERROR_SUCCESS;
}

// ---- The text file ---------------------------------------------------------------------

const char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, BYTE b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

std::string EscapeKeyName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '%' || c < 0x20 || c > 0x7e) {
            out += '%';
            AppendHexByte(out, c);
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string Quote(const BYTE* data, size_t size) {
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        BYTE c = data[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

struct TypeName {
    DWORD type;
    const char* name;
};
const TypeName kTypeNames[] = {{REG_SZ, "sz"},
                               {REG_EXPAND_SZ, "expand_sz"},
                               {REG_BINARY, "binary"},
                               {REG_DWORD, "dword"},
                               {REG_MULTI_SZ, "multi_sz"}};

std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? std::string("@")
                                          : Quote(reinterpret_cast<const BYTE*>(value.name.data()),
                                                  value.name.size());
    line += " = ";
    const char* typeName = nullptr;
    for (const TypeName& t : kTypeNames) {
        if (t.type == value.type) typeName = t.name;
    }
    char buffer[32];
    if (!typeName) {
        snprintf(buffer, sizeof buffer, "type(%lu)", value.type);
        typeName = buffer;
    }
    line += typeName;
    line += ' ';
    const std::vector<BYTE>& d = value.data;
    if (IsStringType(value.type)) {
        line += Quote(d.data(), d.size());
    } else if (value.type == REG_DWORD && d.size() == 4) {
        snprintf(buffer, sizeof buffer, "0x%08lx",
                 DWORD(d[0]) | DWORD(d[1]) << 8 | DWORD(d[2]) << 16 | DWORD(d[3]) << 24);
        line += buffer;
    } else {
        line += "hex:";
        for (size_t i = 0; i < d.size(); ++i) {
            if (i) line += ',';
            AppendHexByte(line, d[i]);
        }
    }
    return line + "\n";
}

void FormatKey(std::string& out, const std::string& path, const Key& key, bool withHeader) {
    if (withHeader) out += "[" + path + "]\n";
    for (const auto& v : key.values) out += FormatValue(v.second);
    for (const auto& s : key.subkeys) {
        FormatKey(out, path + "\\" + EscapeKeyName(s.second->name), *s.second, true);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one line of the file; every method answers false on text that does not fit.
class LineParser {
  public:
    explicit LineParser(const std::string& line) : s_(line) {}

    void SkipSpaces() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool AtEnd() {
        SkipSpaces();
        return at_ == s_.size();
    }
    bool Take(const char* token) {
        SkipSpaces();
        size_t n = strlen(token);
        if (s_.compare(at_, n, token) != 0) return false;
        at_ += n;
        return true;
    }
    bool Peek(char c) {
        SkipSpaces();
        return at_ < s_.size() && s_[at_] == c;
    }

    bool HexByte(BYTE* b) {
        if (at_ + 2 > s_.size()) return false;
        int hi = HexValue(s_[at_]), lo = HexValue(s_[at_ + 1]);
        if (hi < 0 || lo < 0) return false;
        *b = BYTE(hi << 4 | lo);
        at_ += 2;
        return true;
    }

    bool Quoted(std::vector<BYTE>* out) {
        if (!Take("\"")) return false;
        while (at_ < s_.size()) {
            char c = s_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out->push_back(BYTE(c));
                continue;
            }
            if (at_ == s_.size()) return false;
            char e = s_[at_++];
            BYTE b;
            if (e == '0') {
                out->push_back(0);
            } else if (e == '\\' || e == '"') {
                out->push_back(BYTE(e));
            } else if (e == 'x' && HexByte(&b)) {
                out->push_back(b);
            } else {
                return false;
            }
        }
        return false;
    }

    bool Type(DWORD* type) {
        SkipSpaces();
        if (Take("type(")) {
            char* end = nullptr;
            unsigned long n = strtoul(s_.c_str() + at_, &end, 10);
            if (end == s_.c_str() + at_) return false;
            at_ = size_t(end - s_.c_str());
            *type = n;
            return Take(")");
        }
        size_t start = at_;
        while (at_ < s_.size() && s_[at_] != ' ' && s_[at_] != '\t') ++at_;
        std::string word = s_.substr(start, at_ - start);
        for (const TypeName& t : kTypeNames) {
            if (word == t.name) {
                *type = t.type;
                return true;
            }
        }
        return false;
    }

    bool Data(std::vector<BYTE>* out) {
        if (Peek('"')) return Quoted(out);
        if (Take("hex:")) {
            BYTE b;
            if (AtEnd()) return true;
            do {
                SkipSpaces();
                if (!HexByte(&b)) return false;
                out->push_back(b);
            } while (Take(","));
            return true;
        }
        if (Take("0x")) {
            DWORD v = 0;
            int digits = 0;
            for (int h; at_ < s_.size() && (h = HexValue(s_[at_])) >= 0; ++at_, ++digits) {
                v = v << 4 | DWORD(h);
            }
            if (digits == 0 || digits > 8) return false;
            for (int i = 0; i < 4; ++i) out->push_back(BYTE(v >> (8 * i)));
            return true;
        }
        return false;
    }

  private:
    const std::string& s_;
    size_t at_ = 0;
};

bool UnescapeKeyName(const std::string& text, std::string* name) {
    name->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *name += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *name += char(hi << 4 | lo);
        i += 2;
    }
    return !name->empty() && name->find('\\') == std::string::npos;
}

Key* Child(Key* key, const std::string& name, bool create, bool* created) {
    auto found = key->subkeys.find(name);
    if (found != key->subkeys.end()) return found->second.get();
    if (!create) return nullptr;
    auto child = std::make_unique<Key>();
    child->name = name;
    Key* raw = child.get();
    key->subkeys.emplace(name, std::move(child));
    if (created) *created = true;
    return raw;
}

// Parses the whole file into roots; false when any line does not fit the format.
bool ParseRegistry(const std::string& text, Key (&roots)[kRootCount]) {
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LineParser p(line);
        if (p.AtEnd() || p.Peek('#')) continue;
        if (p.Peek('[')) {
            size_t open = line.find('['), close = line.rfind(']');
            if (close == std::string::npos || close < open) return false;
            std::string path = line.substr(open + 1, close - open - 1);
            size_t slash = path.find('\\');
            std::string rootName = path.substr(0, slash);
            current = nullptr;
            for (DWORD r = 0; r < kRootCount; ++r) {
                if (SameName(rootName, kRootNames[r])) current = &roots[r];
            }
            if (!current) return false;
            while (slash != std::string::npos) {
                size_t next = path.find('\\', slash + 1);
                std::string name;
                if (!UnescapeKeyName(path.substr(slash + 1, next - slash - 1), &name)) {
                    return false;
                }
                current = Child(current, name, true, nullptr);
                slash = next;
            }
            continue;
        }
        if (!current) return false;
        Value value;
        std::vector<BYTE> name;
        if (!p.Take("@")) {
            if (!p.Quoted(&name)) return false;
            if (name.empty()) return false;
        }
        value.name.assign(name.begin(), name.end());
        if (!p.Take("=") || !p.Type(&value.type) || !p.Data(&value.data) || !p.AtEnd()) {
            return false;
        }
        current->values[value.name] = std::move(value);
    }
    return true;
}

// ---- The store -------------------------------------------------------------------------

// A writer writes the whole file to "<file>.tmp.<its pid>" and renames it over the file.
constexpr char kTemporaryInfix[] = ".tmp.";

std::string TemporaryPath(const std::string& file) {
    return file + kTemporaryInfix + std::to_string(getpid());
}

// The pid in a temporary file's name; 0 when the name is not one of file's temporaries.
pid_t WriterOf(const std::string& fileName, const char* entry) {
    const std::string prefix = fileName + kTemporaryInfix;
    if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) return 0;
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
        if (writer > 0 && writer != getpid() && kill(writer, 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

// Holds the lock file of a shared registry for one call. Readers that cannot create the lock
// file (a registry in a read-only place) read without it.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    LONG Acquire(const std::string& path, bool exclusive) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0 && !exclusive) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return exclusive ? ErrorFromErrno(errno) : ERROR_SUCCESS;
        while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) return ErrorFromErrno(errno);
        }
        return ERROR_SUCCESS;
    }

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

    void SetFile(const char* path) {
        std::lock_guard<std::mutex> hold(lock_);
        file_ = path ? path : "";
        for (Key& root : roots_) root = Key{};
    }

    void SetHook(KxRegistryWriteHook hook) {
        std::lock_guard<std::mutex> hold(lock_);
        hook_ = hook;
    }

    // The rest runs inside Run.
    LONG Refuse(const KeyRef& ref, const Path& below) const {
        if (!hook_) return ERROR_SUCCESS;
        std::string path = kRootNames[ref.root];
        for (const Path* part : {&ref.path, &below}) {
            for (const std::string& name : *part) path += "\\" + name;
        }
        return hook_(path.c_str()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    Key* Find(DWORD root, const Path& path, size_t depth) {
        Key* key = &roots_[root];
        for (size_t i = 0; key && i < depth; ++i) key = Child(key, path[i], false, nullptr);
        return key;
    }
    Key* Find(const KeyRef& ref) { return Find(ref.root, ref.path, ref.path.size()); }

    void MarkChanged() { changed_ = true; }

    // Handles are taken and given back outside Run.
    LONG Resolve(HKEY handle, KeyRef* ref) {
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

    HKEY Insert(const KeyRef& ref) {
        std::lock_guard<std::mutex> hold(lock_);
        UINT_PTR value = nextHandle_;
        nextHandle_ += 4;
        handles_[value] = ref;
        return reinterpret_cast<HKEY>(value);
    }

    LONG Close(HKEY handle) {
        UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
        if (value >= kFirstRoot && value < kFirstRoot + kRootCount) return ERROR_SUCCESS;
        std::lock_guard<std::mutex> hold(lock_);
        return handles_.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }

  private:
    LONG Load() {
        int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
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

    LONG Save() {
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
            LONG error = written ? ErrorFromErrno(errno) : ERROR_REGISTRY_IO_FAILED;
            unlink(temporary.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }

    std::mutex lock_;
    Key roots_[kRootCount];
    std::string file_;
    bool changed_ = false;
    KxRegistryWriteHook hook_ = nullptr;
    std::map<UINT_PTR, KeyRef> handles_;
    UINT_PTR nextHandle_ = kFirstHandle;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: keys may be used until exit
    return *registry;
}

// Opens or creates below base; *ref becomes the key reached.
LONG OpenBelow(HKEY base, LPCSTR subKey, REGSAM access, bool create, KeyRef* ref,
               DWORD* disposition) {
    Registry& registry = TheRegistry();
    KeyRef parent;
    LONG error = registry.Resolve(base, &parent);
    Path below;
    if (error == ERROR_SUCCESS) error = ParseSubKey(subKey, &below);
    if (error != ERROR_SUCCESS) return error;
    return registry.Run(create, [&]() -> LONG {
        Key* key = registry.Find(parent);
        if (!key) return ERROR_KEY_DELETED;
        bool created = false;
        if (create) {
            LONG refused = registry.Refuse(parent, below);
            if (refused != ERROR_SUCCESS) return refused;
        }
        for (const std::string& name : below) {
            Key* next = Child(key, name, false, nullptr);
            if (!next && create && !(parent.access & KEY_CREATE_SUB_KEY)) {
                return ERROR_ACCESS_DENIED;
            }
            key = next ? next : (create ? Child(key, name, true, &created) : nullptr);
            if (!key) return ERROR_FILE_NOT_FOUND;
        }
        if (created) registry.MarkChanged();
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *ref = KeyRef{parent.root, parent.path, access};
        ref->path.insert(ref->path.end(), below.begin(), below.end());
        return ERROR_SUCCESS;
    });
}

// Runs body on the key behind handle, after checking the handle grants needed.
template <class Body>
LONG OnKey(HKEY handle, REGSAM needed, bool writes, Body body) {
    Registry& registry = TheRegistry();
    KeyRef ref;
    LONG error = registry.Resolve(handle, &ref);
    if (error != ERROR_SUCCESS) return error;
    if ((ref.access & needed) != needed) return ERROR_ACCESS_DENIED;
    return registry.Run(writes, [&]() -> LONG {
        Key* key = registry.Find(ref);
        if (!key) return ERROR_KEY_DELETED;
        return body(registry, ref, *key);
    });
}

// Copies name into a caller's buffer of *chars characters; *chars becomes its length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD chars) {
    if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
    memcpy(buffer, name.c_str(), name.size() + 1);
    *chars = DWORD(name.size());
    return ERROR_SUCCESS;
}

// The data part shared by RegQueryValueExA and RegEnumValueA.
LONG CopyData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    if (type) *type = value.type;
    DWORD size = DWORD(value.data.size());
    if (data) {
        if (!dataBytes) return ERROR_INVALID_PARAMETER;
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        if (size) memcpy(data, value.data.data(), size);
    }
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

BOOL KxSetRegistryFile(const char* path) {
    if (path && !*path) return FALSE;
    TheRegistry().SetFile(path);
    return TRUE;
}

void KxSetRegistryWriteHook(KxRegistryWriteHook hook) {
    TheRegistry().SetHook(hook);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                               DWORD /*options*/, REGSAM access, LPSECURITY_ATTRIBUTES /*security*/,
                               PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    LONG error = OpenBelow(key, subKey, access, true, &ref, disposition);
    if (error == ERROR_SUCCESS) *result = TheRegistry().Insert(ref);
    return error;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access,
                             PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    LONG error = OpenBelow(key, subKey, access, false, &ref, nullptr);
    if (error == ERROR_SUCCESS) *result = TheRegistry().Insert(ref);
    return error;
}

// Without a subkey the caller's own handle comes back, as on Windows.
LSTATUS WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey) {
        *result = key;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    return TheRegistry().Close(key);
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type,
                              const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_SET_VALUE, true, [&](Registry& registry, const KeyRef& ref, Key& k) {
        LONG refused = registry.Refuse(ref, {});
        if (refused != ERROR_SUCCESS) return refused;
        std::string name = valueName ? valueName : "";
        Value& value = k.values[name];
        if (value.name.empty()) value.name = name;
        value.type = type;
        value.data.assign(data, data + dataBytes);
        registry.MarkChanged();
        return LONG(ERROR_SUCCESS);
    });
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type,
                                LPBYTE data, LPDWORD dataBytes) {
    return OnKey(key, KEY_QUERY_VALUE, false, [&](Registry&, const KeyRef&, Key& k) {
        auto found = k.values.find(valueName ? valueName : "");
        if (found == k.values.end()) return LONG(ERROR_FILE_NOT_FOUND);
        return CopyData(found->second, type, data, dataBytes);
    });
}

// Subkeys come in the order of their names, without regard to case. No key has a class or a
// recorded write time here: the class comes back empty and the time as 0.
LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                             LPDWORD /*reserved*/, LPSTR keyClass, LPDWORD classChars,
                             PFILETIME lastWriteTime) {
    return OnKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](Registry&, const KeyRef&, Key& k) {
        if (index >= k.subkeys.size()) return LONG(ERROR_NO_MORE_ITEMS);
        auto it = k.subkeys.begin();
        std::advance(it, index);
        LONG error = CopyName(it->second->name, name, nameChars);
        if (error != ERROR_SUCCESS) return error;
        if (keyClass && classChars && *classChars) *keyClass = '\0';
        if (classChars) *classChars = 0;
        if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
        return LONG(ERROR_SUCCESS);
    });
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                             LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return OnKey(key, KEY_QUERY_VALUE, false, [&](Registry&, const KeyRef&, Key& k) {
        if (index >= k.values.size()) return LONG(ERROR_NO_MORE_ITEMS);
        auto it = k.values.begin();
        std::advance(it, index);
        LONG error = CopyName(it->second.name, name, nameChars);
        if (error != ERROR_SUCCESS) return error;
        return CopyData(it->second, type, data, dataBytes);
    });
}

// A key that still has subkeys is not deleted, as on Windows.
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    Path below;
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    LONG error = ParseSubKey(subKey, &below);
    if (error != ERROR_SUCCESS) return error;
    return OnKey(key, 0, true, [&](Registry& registry, const KeyRef& ref, Key&) {
        Path full = ref.path;
        full.insert(full.end(), below.begin(), below.end());
        Key* parent = registry.Find(ref.root, full, full.size() - 1);
        Key* target = parent ? Child(parent, full.back(), false, nullptr) : nullptr;
        if (!target) return LONG(ERROR_FILE_NOT_FOUND);
        if (!target->subkeys.empty()) return LONG(ERROR_ACCESS_DENIED);
        LONG refused = registry.Refuse(ref, below);
        if (refused != ERROR_SUCCESS) return refused;
        parent->subkeys.erase(full.back());
        registry.MarkChanged();
        return LONG(ERROR_SUCCESS);
    });
}

}  // extern "C"
