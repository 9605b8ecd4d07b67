// typelib_check PATH: kestrix.tlb against the client header and the real server. For every
// interface the type library describes, its IID, method count, names, vtable offsets, calling
// convention and parameter sizes must be the header's; then one method of each is called
// through DispCallFunc, as script engines and foreign-function clients call a vtable, with the
// argument types the library gives, on objects the server hands out for the installed driver.
#include <stdio.h>
#include <kestrix/com_ref.h>

#include <string>
#include <vector>

#include "typelib_calls.h"
#include "typelib_layout.h"

using kestrix::ComRef;

namespace {

using namespace kxwine;

int failures = 0;

void Fail(const std::string& what) {
    printf("MISMATCH %s\n", what.c_str());
    ++failures;
}

int Check(ITypeLib* library, IDrvAdapterMgr* adapter) {
    Objects objects(adapter);
    RecordingSink sink;
    for (const HeaderInterface& header : HeaderInterfaces()) {
        ComRef<ITypeInfo> info(FindInfo(library, header.name));
        if (!info) {
            Fail(std::string(header.name) + ": not in the type library");
            continue;
        }
        std::vector<std::string> differences = Compare(info, header);
        for (const std::string& d : differences) Fail(d);
        if (differences.empty()) {
            const CallRow* row = FindCallRow(header.name);
            IUnknown* object = header.iid ? objects.Find(header.name) : &sink;
            HRESULT hr = row && object ? CallThrough(info, object, *row) : E_POINTER;
            if (FAILED(hr)) {
                Fail(std::string(header.name) + ": no call through DispCallFunc succeeded");
            } else {
                printf("%s: matches the header (%u methods); %s through DispCallFunc: 0x%08lX\n",
                       header.name, unsigned(header.methods.size()), row->method,
                       static_cast<unsigned long>(hr));
            }
        }
        info.reset();
    }
    if (!sink.received) Fail("IDrvEventSink: OnEvent did not receive {1, 2, 3}");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: typelib_check PATH\n");
        return 2;
    }
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(Wide(argv[1]).c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) {
        printf("LoadTypeLibEx: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IDrvAdapterMgr* adapter = nullptr;
    hr = CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr,
                          reinterpret_cast<void**>(&adapter));
    int status = 1;
    if (FAILED(hr)) {
        printf("CoCreateInstance: 0x%08lX\n", static_cast<unsigned long>(hr));
    } else {
        status = Check(library, adapter);
        adapter->Release();
    }
    library->Release();
    CoUninitialize();
    return status;
}
