/* Calls made by a C client (header_c_test.c), for the C++ tests to run against the server. */
#ifndef KX_TESTS_HEADER_C_CALLS_H
#define KX_TESTS_HEADER_C_CALLS_H

#include <kestrix/kestrix.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT KxcLineSlot9(IDrvBMixerLine* line);
HRESULT KxcMixerSlot7(IDrvBMixer* mixer, IUnknown* a, IUnknown* b, DWORD value,
                      const KxRecord12* record);
ULONG KxcRelease(IDrvBMixer* mixer);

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
