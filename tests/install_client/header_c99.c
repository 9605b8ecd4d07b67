/* The client header in a C99 translation unit: its interfaces as C vtables, its records and
 * layout checks. */
#include <kestrix/kestrix.h>

/* A C client reaches a slot through lpVtbl. */
HRESULT FirstDevice(IDrvAdapterMgr* adapter, IDrvDevice** device) {
    return adapter->lpVtbl->Slot3(adapter, 0, device);
}

HRESULT ChannelOf(IDrvChannelMgr* manager, KxChannelRecord* record, IDrvChannel** channel) {
    return manager->lpVtbl->Slot3(manager, record, channel);
}
