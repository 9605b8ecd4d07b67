/*
 * Walks from the class id to a mixer line and stops at the first failed step. hr keeps that
 * failure and the pointers past it stay null, so the destructor releases just what was obtained,
 * innermost first.
 */
#include "adapter_objects.h"

namespace kxwine {

LinePath::LinePath() {
    hr = CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr,
                          reinterpret_cast<void**>(&root));
    if (SUCCEEDED(hr)) hr = root->Slot3(0, &device);
    if (SUCCEEDED(hr)) hr = device->Slot3(IID_IDrvBMixer, reinterpret_cast<void**>(&mixer));
    if (SUCCEEDED(hr)) hr = mixer->Slot4(1, &line);
}

LinePath::~LinePath() {
    IUnknown* held[] = {line, mixer, device, root};
    for (IUnknown* p : held) {
        if (p) p->Release();
    }
}

HRESULT ChangeLine(IDrvBMixerLine* line) {
    KxRecord12 control = {{0x1234}};
    return line->Slot5(3, control);
}

}  // namespace kxwine
