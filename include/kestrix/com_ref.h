/* Kestrix for C++ clients: ComRef<T>, the owner of one COM reference, and EventSinkBase, the
 * IUnknown of a notification sink. Header-only; include after <kestrix/kestrix.h>. */
#ifndef KESTRIX_COM_REF_H
#define KESTRIX_COM_REF_H

#ifndef __cplusplus
#error "<kestrix/com_ref.h> is for C++ clients"
#endif

#include <kestrix/kestrix.h>

namespace kestrix {

// Owns one reference and gives it back on destruction. Copying takes another reference;
// moving hands the one it holds on. It reads as the interface pointer it holds, as an argument
// or in a comparison.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller already holds (a method's out argument, say).
    explicit ComRef(T* adopted) : p_(adopted) {}
    ComRef(const ComRef& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComRef& operator=(ComRef other) noexcept {
        T* held = p_;
        p_ = other.p_;
        other.p_ = held;
        return *this;
    }
    ~ComRef() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // Where an interface pointer is expected; the reference stays here.
    operator T*() const { return p_; }

    // For an out argument: gives back what is held and lets the callee fill the pointer.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // Hands the reference to the caller, who must Release it (to see Release's count, say).
    T* detach() {
        T* held = p_;
        p_ = nullptr;
        return held;
    }
    // The count Release answered; 0 when nothing was held.
    ULONG reset() {
        T* held = detach();
        return held ? held->Release() : 0;
    }

    // QueryInterface for another interface of the same object.
    template <class U>
    HRESULT query(REFIID iid, ComRef<U>* out) const {
        return p_->QueryInterface(iid, out->put_void());
    }

  private:
    T* p_ = nullptr;
};

// A sink's IUnknown. The server takes no reference to a sink, so its owner keeps it alive until
// the registration is cancelled; AddRef and Release only answer 1. Derived sinks implement
// OnEvent, which runs on the callback manager's worker thread.
class EventSinkBase : public IDrvEventSink {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *out = static_cast<IDrvEventSink*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

  protected:
    EventSinkBase() = default;
    EventSinkBase(const EventSinkBase&) = default;
    ~EventSinkBase() = default;
};

}  // namespace kestrix

#endif
