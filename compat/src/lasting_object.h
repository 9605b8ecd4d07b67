// Objects of the layer that are made at first use and never destroyed (threads and handles
// outlive exit()). They are built in static storage, so making one allocates nothing and
// cannot fail a Win32 call.
#pragma once

#include <new>

namespace kxcompat {

template <class T>
class LastingStorage {
  public:
    T* Build() { return new (bytes_) T; }

  private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

// The one T of its kind, default-built at first use.
template <class T>
T& LastingObject() {
    static LastingStorage<T> storage;
    static T* const made = storage.Build();
    return *made;
}

}  // namespace kxcompat
