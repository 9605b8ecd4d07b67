// Typed calls of every method of the client header, generated from its method lists: a thunk
// takes the arguments as cells and calls the slot through the C++ interface, so the compiler,
// not kxctl, lays out each call (records by value included).
#ifndef KXCTL_METHOD_THUNKS_H
#define KXCTL_METHOD_THUNKS_H

#include <kestrix/kestrix.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

namespace kxctl {

// One argument: a u32 passed as is, or the address of the argument's storage (pointers and
// references get it, records by value are copied from it).
struct ArgCell {
    uint32_t word = 0;
    void* pointer = nullptr;
};

using Thunk = HRESULT (*)(IUnknown* object, ArgCell* cells);

struct ThunkEntry {
    Thunk call;
    size_t arity;
    const char* name;  // the slot's name in the header
};

struct ThunkList {
    const ThunkEntry* entries;  // slot 3 first
    size_t count;
};

template <class I>
ThunkList ThunksFor();

extern const ThunkEntry kQueryInterfaceThunk;

namespace thunk_detail {

template <class T>
struct FromCell {
    static T Get(const ArgCell& cell) {
        if constexpr (std::is_pointer_v<T>) {
            return static_cast<T>(cell.pointer);
        } else if constexpr (std::is_integral_v<T>) {
            return T(cell.word);
        } else {
            return *static_cast<const T*>(cell.pointer);
        }
    }
};

template <class T>
struct FromCell<const T&> {
    static const T& Get(const ArgCell& cell) { return *static_cast<const T*>(cell.pointer); }
};

template <class I, class... A, size_t... K>
HRESULT Call(HRESULT (STDMETHODCALLTYPE I::*method)(A...), IUnknown* object, ArgCell* cells,
             std::index_sequence<K...>) {
    (void)cells;  // unused by methods without arguments
    return (static_cast<I*>(object)->*method)(FromCell<A>::Get(cells[K])...);
}

template <class I, class... A>
constexpr size_t Arity(HRESULT (STDMETHODCALLTYPE I::*)(A...)) {
    return sizeof...(A);
}

template <auto Method>
HRESULT Invoke(IUnknown* object, ArgCell* cells) {
    return Call(Method, object, cells, std::make_index_sequence<Arity(Method)>());
}

}  // namespace thunk_detail
}  // namespace kxctl

#endif
