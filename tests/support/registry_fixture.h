/*
 * Lets tests compare registry values as whole records, from a registry that starts empty.
 * RegistryFixture resets the hook and the file around each test; ReadValue packs a value, or the
 * error met on the way to it, into a StoredValue, and Stored builds the expected one, so one
 * equality check covers error, type and bytes.
 */
#pragma once

#include <gtest/gtest.h>
#include <kxregistry.h>
#include <windows.h>

#include <ostream>
#include <vector>

// A registry in memory that is empty before each test and forgotten after it.
class RegistryFixture : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        KxSetRegistryWriteHook(nullptr);
        KxSetRegistryFile(nullptr);
    }
};

// A value as RegQueryValueExA gives it back.
struct StoredValue {
    LONG error;
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const StoredValue& o) const {
        return error == o.error && type == o.type && data == o.data;
    }
};

inline std::ostream& operator<<(std::ostream& out, const StoredValue& v) {
    out << "{error " << v.error << ", type " << v.type << ", " << v.data.size() << " bytes:";
    for (BYTE b : v.data) out << ' ' << int(b);
    return out << "}";
}

inline StoredValue Stored(DWORD type, const void* data, size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return StoredValue{ERROR_SUCCESS, type, std::vector<BYTE>(bytes, bytes + size)};
}

inline StoredValue ReadValue(HKEY key, const char* name) {
    StoredValue v{0, 0xDEADBEEF, {}};
    DWORD size = 0;
    // With a null buffer the query reports only type and size; the second call then fills a buffer
    // of that size.
    v.error = RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size);
    if (v.error != ERROR_SUCCESS) return v;
    v.data.resize(size);
    v.error = RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
    return v;
}

// The value name under HKEY_CLASSES_ROOT\path, or its error.
inline StoredValue ReadValue(const char* path, const char* name) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key);
    // The type is 0 here, while a query that fails starts from 0xDEADBEEF; operator== compares
    // type even for errors.
    if (error != ERROR_SUCCESS) return StoredValue{error, 0, {}};
    StoredValue v = ReadValue(key, name);
    RegCloseKey(key);
    return v;
}
