// Walks the adapter: every device, the parts each device offers, and the lines of each mixer.
// Children are asked for by index until the driver refuses one.
#include "connect.h"

namespace {

struct Part {
    const char* name;
    const IID* iid;
};
const Part kParts[] = {{"featureset", &IID_IDrvFeatureSet}, {"mixer", &IID_IDrvBMixer},
                       {"profile", &IID_IDrvProfile},       {"remote", &IID_IDrvRemote},
                       {"corvel", &IID_IDrvCorvel},         {"unitmgr", &IID_IDrvUnitMgr},
                       {"channelmgr", &IID_IDrvChannelMgr}};

void WalkMixer(IDrvBMixer* mixer, DWORD device) {
    IDrvBMixerLine* line = nullptr;
    for (DWORD i = 0; SUCCEEDED(mixer->Slot4(i, &line)); ++i) {
        printf("device%lu.mixer.line%lu\n", static_cast<unsigned long>(device),
               static_cast<unsigned long>(i));
        line->Release();
    }
}

}  // namespace

int main() {
    Connection connection;
    IDrvAdapterMgr* adapter = connection.Open();
    if (!adapter) return 1;
    IDrvDevice* device = nullptr;
    DWORD devices = 0;
    for (; SUCCEEDED(adapter->Slot3(devices, &device)); ++devices) {
        printf("device%lu\n", static_cast<unsigned long>(devices));
        for (const Part& part : kParts) {
            IUnknown* object = nullptr;
            if (FAILED(device->Slot3(*part.iid, reinterpret_cast<void**>(&object)))) continue;
            printf("device%lu.%s\n", static_cast<unsigned long>(devices), part.name);
            if (part.iid == &IID_IDrvBMixer) WalkMixer(static_cast<IDrvBMixer*>(object), devices);
            object->Release();
        }
        device->Release();
    }
    adapter->Release();
    return devices > 0 ? 0 : 1;
}
