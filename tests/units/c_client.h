// Calls made from a C translation unit, through the C vtables of the client header.
#pragma once

#include <kestrix/kestrix.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT CallUnitSlot3FromC(IDrvUnit* unit, DWORD p1, DWORD p2);
HRESULT CallUnitSlot47FromC(IDrvUnit* unit, DWORD p1, BYTE* p2);
HRESULT CallUnitSlot51FromC(IDrvUnit* unit, const BYTE* value, BYTE* bytes, DWORD byteCount);
HRESULT CallUnitMgrSlot15FromC(IDrvUnitMgr* mgr, DWORD count, DWORD* values);
HRESULT CallChannelSlot10FromC(IDrvChannel* channel);
HRESULT CallChannelMgrSlot4FromC(IDrvChannelMgr* mgr, DWORD* values);

#ifdef __cplusplus
}
#endif
