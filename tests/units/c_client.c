/*
 * Calls interface methods through lpVtbl, since C has no member calls: the object goes in
 * explicitly as the first argument, and the HRESULT comes back unchanged.
 */
#include "c_client.h"

HRESULT CallUnitSlot3FromC(IDrvUnit* unit, DWORD p1, DWORD p2) {
    return unit->lpVtbl->Slot3(unit, p1, p2);
}

HRESULT CallUnitSlot47FromC(IDrvUnit* unit, DWORD p1, BYTE* p2) {
    return unit->lpVtbl->Slot47(unit, p1, p2);
}

HRESULT CallUnitSlot51FromC(IDrvUnit* unit, const BYTE* value, BYTE* bytes, DWORD byteCount) {
    /* The 1 and 2 are fixed here; callers choose just the pointers and the byte count. */
    return unit->lpVtbl->Slot51(unit, value, 1, 2, bytes, byteCount);
}

HRESULT CallUnitMgrSlot15FromC(IDrvUnitMgr* mgr, DWORD count, DWORD* values) {
    return mgr->lpVtbl->Slot15(mgr, 1, 2, count, values);
}

HRESULT CallChannelSlot10FromC(IDrvChannel* channel) {
    return channel->lpVtbl->Slot10(channel);
}

HRESULT CallChannelMgrSlot4FromC(IDrvChannelMgr* mgr, DWORD* values) {
    return mgr->lpVtbl->Slot4(mgr, values);
}
