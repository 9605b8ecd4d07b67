// Calls through a type library's description, as script engines and foreign-function clients
// call a vtable: one method of each client interface, on objects the server hands out.
#ifndef KX_WINE_TYPELIB_CALLS_H
#define KX_WINE_TYPELIB_CALLS_H

#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

namespace kxwine {

// A sink of the client's own, to be called through the library like the server's objects.
class RecordingSink : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override {
        received = value0 == 1 && value1 == 2 && context == 3;
        return S_OK;
    }
    bool received = false;  // the call the check makes arrived with its arguments
};

constexpr ULONG_PTR kBuffer = ~ULONG_PTR(0);  // a zeroed buffer of its own

// The method called on each interface, with its arguments.
struct CallRow {
    const char* iface;
    const char* method;
    std::vector<ULONG_PTR> values;  // u32 values, addresses or kBuffer
};
const CallRow* FindCallRow(const char* iface);

// Calls row's method of object through DispCallFunc, with the offset, argument types and result
// type the library gives; objects it yields are released. Returns the method's result.
HRESULT CallThrough(ITypeInfo* info, IUnknown* object, const CallRow& row);

// The adapter and one object of each interface of its first device, held until destruction;
// null where the server gave none.
class Objects {
  public:
    explicit Objects(IDrvAdapterMgr* adapter);
    ~Objects();
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;
    IUnknown* Find(const std::string& name) const;

  private:
    void Add(const char* name, IUnknown* object) { all_.push_back({name, object}); }
    std::vector<std::pair<const char*, IUnknown*>> all_;
};

}  // namespace kxwine

#endif
