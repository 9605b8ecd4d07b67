// The client's way to a mixer line, shared by the session and the faulting-sink client.
#pragma once

#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>

namespace kxwine {

// Releases what it holds when it goes. Check `hr` before using the pointers.
struct LinePath {
    HRESULT hr = E_FAIL;
    IDrvAdapterMgr* root = nullptr;
    IDrvDevice* device = nullptr;
    IDrvBMixer* mixer = nullptr;
    IDrvBMixerLine* line = nullptr;

    LinePath();  // CoCreateInstance, then device 0, its mixer and line 1
    ~LinePath();
    LinePath(const LinePath&) = delete;
    LinePath& operator=(const LinePath&) = delete;
};

// Sets control 3 of the line: the driver notifies the line's sinks.
HRESULT ChangeLine(IDrvBMixerLine* line);

}  // namespace kxwine
