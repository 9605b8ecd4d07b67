/* Calls made from a C translation unit through the C vtables of the client header, and a sink
 * written in C, for the C++ tests to run against the server. */
#ifndef KX_TESTS_C_CLIENT_H
#define KX_TESTS_C_CLIENT_H

#include <kestrix/kestrix.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT KxcLineSlot9(IDrvBMixerLine* line);
HRESULT KxcMixerSlot7(IDrvBMixer* mixer, IUnknown* a, IUnknown* b, DWORD value,
                      const KxRecord12* record);
ULONG KxcRelease(IDrvBMixer* mixer);
HRESULT KxcUnitSlot3(IDrvUnit* unit, DWORD p1, DWORD p2);
HRESULT KxcUnitSlot47(IDrvUnit* unit, DWORD p1, BYTE* p2);
HRESULT KxcUnitSlot51(IDrvUnit* unit, const BYTE* value, BYTE* bytes, DWORD byteCount);
HRESULT KxcUnitMgrSlot15(IDrvUnitMgr* mgr, DWORD count, DWORD* values);
HRESULT KxcChannelSlot10(IDrvChannel* channel);
HRESULT KxcChannelMgrSlot4(IDrvChannelMgr* mgr, DWORD* values);

/* Every method that takes an IID, called with a null one as a C client may. */
HRESULT KxcQueryInterfaceNullIid(IUnknown* object, void** out);
HRESULT KxcDeviceSlot3NullIid(IDrvDevice* device, void** out);
HRESULT KxcClassFactoryQueryNullIid(IClassFactory* factory, void** out);
HRESULT KxcCreateInstanceNullIid(IClassFactory* factory, void** out);
HRESULT KxcGetClassObjectNullIid(void** out);
HRESULT KxcGetClassObjectNullClsid(void** out);

/* A sink written in C: counts its events and keeps the arguments of the last one. */
typedef struct KxcSink KxcSink;
KxcSink* KxcNewSink(void);
void KxcFreeSink(KxcSink* sink);
IDrvEventSink* KxcSinkInterface(KxcSink* sink);
LONG KxcSinkEvents(const KxcSink* sink);
DWORD KxcSinkArgument(const KxcSink* sink, int index);

#ifdef __cplusplus
}
#endif

#endif
