// What the threading guide tells a client, as COM answers it: an STA thread creates the class;
// an MTA thread's CoCreateInstance and the marshalling of an STA object to another apartment
// both fail with E_NOINTERFACE (the class is registered Apartment, and no marshalling is).
#include <kestrix/kestrix.h>
#include <stdio.h>

namespace {

HRESULT CreateIn(DWORD apartment) {
    HRESULT hr = CoInitializeEx(nullptr, apartment);
    if (FAILED(hr)) return hr;
    IDrvAdapterMgr* adapter = nullptr;
    hr = CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr,
                          reinterpret_cast<void**>(&adapter));
    if (SUCCEEDED(hr) && apartment == COINIT_APARTMENTTHREADED) {
        IStream* stream = nullptr;
        HRESULT marshalled =
            CoMarshalInterThreadInterfaceInStream(IID_IDrvAdapterMgr, adapter, &stream);
        printf("CoMarshalInterThreadInterfaceInStream 0x%08lX\n",
               static_cast<unsigned long>(marshalled));
        if (stream) stream->Release();
    }
    if (adapter) adapter->Release();
    CoUninitialize();
    return hr;
}

DWORD WINAPI MultithreadedClient(void* result) {
    *static_cast<HRESULT*>(result) = CreateIn(COINIT_MULTITHREADED);
    return 0;
}

}  // namespace

int main() {
    printf("STA CoCreateInstance 0x%08lX\n",
           static_cast<unsigned long>(CreateIn(COINIT_APARTMENTTHREADED)));
    HRESULT mta = E_UNEXPECTED;
    HANDLE thread = CreateThread(nullptr, 0, MultithreadedClient, &mta, 0, nullptr);
    if (!thread) return 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    printf("MTA CoCreateInstance 0x%08lX\n", static_cast<unsigned long>(mta));
    return 0;
}
