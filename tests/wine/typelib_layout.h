// The type library's description of an interface against the client header's: IID, method
// count, names, vtable offsets, calling convention and each parameter's size on the stack.
#ifndef KX_WINE_TYPELIB_LAYOUT_H
#define KX_WINE_TYPELIB_LAYOUT_H

#include <kestrix/kestrix.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace kxwine {

struct HeaderMethod {
    const char* name;
    std::vector<unsigned> sizes;  // each parameter's size on the stack, arrays as pointers
};
struct HeaderInterface {
    const char* name;
    const IID* iid;  // null: the sink, whose identifier is the library's own
    std::vector<HeaderMethod> methods;
};

// Every client interface the type library describes, as the header declares it.
const std::vector<HeaderInterface>& HeaderInterfaces();

std::wstring Wide(const char* text);
// The library's description of the type named `name`, or null.
ITypeInfo* FindInfo(ITypeLib* library, const char* name);
// Where the description differs from the header, one line each; empty when it matches.
std::vector<std::string> Compare(ITypeInfo* info, const HeaderInterface& header);

}  // namespace kxwine

#endif
