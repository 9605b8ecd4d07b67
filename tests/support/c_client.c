/* The client header compiled as C: the interfaces are reached through lpVtbl. */
#include "support/c_client.h"

#include <stdlib.h>

/* An event sink written in C that records the latest event's arguments and counts the events. Its
   owner frees it with KxcFreeSink; reference counting plays no part. */
struct KxcSink {
    IDrvEventSink iface; /* first: the interface pointer is the object's address */
    volatile LONG events;
    DWORD last[3];
};

HRESULT KxcLineSlot9(IDrvBMixerLine* line) {
    return line->lpVtbl->Slot9(line);
}

/* The record comes in by pointer but is passed on by value, so this call covers how C lays a
   structure out among the arguments. */
HRESULT KxcMixerSlot7(IDrvBMixer* mixer, IUnknown* a, IUnknown* b, DWORD value,
                      const KxRecord12* record) {
    return mixer->lpVtbl->Slot7(mixer, a, b, value, *record);
}

ULONG KxcRelease(IDrvBMixer* mixer) {
    return mixer->lpVtbl->Release(mixer);
}

HRESULT KxcUnitSlot3(IDrvUnit* unit, DWORD p1, DWORD p2) {
    return unit->lpVtbl->Slot3(unit, p1, p2);
}

HRESULT KxcUnitSlot47(IDrvUnit* unit, DWORD p1, BYTE* p2) {
    return unit->lpVtbl->Slot47(unit, p1, p2);
}

HRESULT KxcUnitSlot51(IDrvUnit* unit, const BYTE* value, BYTE* bytes, DWORD byteCount) {
    return unit->lpVtbl->Slot51(unit, value, 1, 2, bytes, byteCount);
}

HRESULT KxcUnitMgrSlot15(IDrvUnitMgr* mgr, DWORD count, DWORD* values) {
    return mgr->lpVtbl->Slot15(mgr, 1, 2, count, values);
}

HRESULT KxcChannelSlot10(IDrvChannel* channel) {
    return channel->lpVtbl->Slot10(channel);
}

HRESULT KxcChannelMgrSlot4(IDrvChannelMgr* mgr, DWORD* values) {
    return mgr->lpVtbl->Slot4(mgr, values);
}

/* In C a REFIID is a pointer, so a null one can be passed directly; in C++ it is a reference. */
HRESULT KxcQueryInterfaceNullIid(IUnknown* object, void** out) {
    return object->lpVtbl->QueryInterface(object, NULL, out);
}

HRESULT KxcDeviceSlot3NullIid(IDrvDevice* device, void** out) {
    return device->lpVtbl->Slot3(device, NULL, out);
}

HRESULT KxcClassFactoryQueryNullIid(IClassFactory* factory, void** out) {
    return factory->lpVtbl->QueryInterface(factory, NULL, out);
}

HRESULT KxcCreateInstanceNullIid(IClassFactory* factory, void** out) {
    return factory->lpVtbl->CreateInstance(factory, NULL, NULL, out);
}

HRESULT KxcGetClassObjectNullIid(void** out) {
    return DllGetClassObject(&CLSID_Kestrix, NULL, out);
}

/* Only the class id is null here, and only the interface id in the function above, so each null
   argument is tried by itself. */
HRESULT KxcGetClassObjectNullClsid(void** out) {
    return DllGetClassObject(NULL, &IID_IClassFactory, out);
}

static HRESULT STDMETHODCALLTYPE SinkQueryInterface(IDrvEventSink* This, REFIID riid,
                                                    void** object) {
    (void)This;
    (void)riid;
    *object = NULL;
    return E_NOINTERFACE;
}

/* The constant 1 means that no AddRef or Release changes the sink's lifetime. */
static ULONG STDMETHODCALLTYPE SinkAddRef(IDrvEventSink* This) {
    (void)This;
    return 1;
}

static ULONG STDMETHODCALLTYPE SinkRelease(IDrvEventSink* This) {
    (void)This;
    return 1;
}

static HRESULT STDMETHODCALLTYPE SinkOnEvent(IDrvEventSink* This, DWORD value0, DWORD value1,
                                             DWORD context) {
    /* The cast holds because iface is the first member, so both pointers have the same address. */
    KxcSink* sink = (KxcSink*)This;
    sink->last[0] = value0;
    sink->last[1] = value1;
    sink->last[2] = context;
    /* Counted last, with a full barrier, so a thread that sees the new count also finds this
       event's arguments in last. */
    InterlockedIncrement(&sink->events);
    return S_OK;
}

static const IDrvEventSinkVtbl kSinkVtbl = {SinkQueryInterface, SinkAddRef, SinkRelease,
                                            SinkOnEvent};

KxcSink* KxcNewSink(void) {
    /* calloc starts the count and the arguments at zero. The result is null if memory runs out. */
    KxcSink* sink = (KxcSink*)calloc(1, sizeof *sink);
    if (sink) sink->iface.lpVtbl = &kSinkVtbl;
    return sink;
}

/* The sink must no longer be in use by anything that could deliver an event, since holding a
   reference does not keep it alive. */
void KxcFreeSink(KxcSink* sink) {
    free(sink);
}

IDrvEventSink* KxcSinkInterface(KxcSink* sink) {
    return &sink->iface;
}

LONG KxcSinkEvents(const KxcSink* sink) {
    return sink->events;
}

/* The index runs from 0 to 2: value0, value1, then context, from the latest event. It is not
   range-checked. */
DWORD KxcSinkArgument(const KxcSink* sink, int index) {
    return sink->last[index];
}
