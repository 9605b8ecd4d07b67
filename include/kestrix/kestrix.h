/* Kestrix: the client header of the adapter's COM server, for C and C++.
 *
 * The server has one class, CLSID_Kestrix, whose factory hands out IDrvAdapterMgr; every other
 * interface is reached from it by QueryInterface or by the methods that yield one. Methods whose
 * meaning only the adapter's driver defines are named by their virtual slot (Slot3, ...).
 * Everything here is 32-bit: records are passed as the fixed-size types below, pointers travel
 * to the driver as u32. */
#ifndef KESTRIX_KESTRIX_H
#define KESTRIX_KESTRIX_H

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

#include <kestrix/protocol.h>

#if defined(_WIN32)
#define KX_CDECL __cdecl
#else
#define KX_CDECL __attribute__((cdecl))
#endif

#ifdef __cplusplus
#define KX_DEFINE_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr IID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define KX_DEFINE_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    static const IID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

/* {1446EF61-7128-11D3-82D2-0050DA0D96CA} */
KX_DEFINE_IID(CLSID_Kestrix, 0x1446EF61, 0x7128, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96,
              0xCA);

/* IID_IDrvAdapterMgr and the others, from the protocol's list of interfaces. */
#define KX_LISTED_IID(stem, type, wire, shape, swept, ...) KX_DEFINE_IID(IID_I##stem, __VA_ARGS__);
KX_INTERFACE_LIST(KX_LISTED_IID)
#undef KX_LISTED_IID

/* Local to the server: never named to the driver. */
KX_DEFINE_IID(IID_ICallbackManagerKeepAlive, 0xCEC25AE1, 0x4A3A, 0x11D5, 0x82, 0xD5, 0x00, 0x50,
              0xDA, 0x0D, 0x96, 0xCA);

/* ---- Callback registrations ---------------------------------------------------------- */

#define KX_CALLBACK_REGISTER 0   /* in Register, before the driver hears of it */
#define KX_CALLBACK_UNREGISTER 1 /* from Unregister, and again when the entry is reclaimed */
#define KX_CALLBACK_EVENT 2      /* an event, on the callback manager's worker thread */

typedef struct CallbackEntry CallbackEntry;
typedef DWORD(KX_CDECL* CallbackProc)(DWORD reason, CallbackEntry* entry, void* data);

/* One registration, handed to its callback: twelve 32-bit words. */
struct CallbackEntry {
    DWORD user0;
    DWORD user1;
    DWORD user2;
    CallbackProc callback;
    void* context; /* the context block, owned by the entry */
    DWORD contextSize;
    DWORD registrationId; /* the driver's id; 0 = none */
    DWORD reserved;
    DWORD mark;
    DWORD inUse;
    DWORD active;
    DWORD settled;
};

/* ---- Records ------------------------------------------------------------------------
 * Fixed-size blocks of u32 that the driver defines; the server passes them through unchanged.
 * KxRecord12 is passed by value (48 bytes on the stack), the others by pointer, in/out. */

typedef struct KxRecord12 {
    DWORD values[12];
} KxRecord12;
typedef struct KxRecord13 {
    DWORD values[13];
} KxRecord13;
typedef struct KxRecord29 {
    DWORD values[29];
} KxRecord29;
typedef struct KxRecord189 {
    DWORD values[189];
} KxRecord189;

/* ---- Interfaces ------------------------------------------------------------------------
 * Each interface is one list of its methods after IUnknown's, in slot order, from which both
 * the C++ class and the C vtable are generated. */

#ifdef __cplusplus
#define KX_CXX_METHOD(iface, name, ...) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0;
#define KX_DECLARE_INTERFACE(iface)                \
    struct iface : public IUnknown {               \
        KX_##iface##_METHODS(KX_CXX_METHOD, iface) \
    };
#else
#define KX_C_METHOD(iface, name, ...) HRESULT(STDMETHODCALLTYPE* name)(iface * This, ##__VA_ARGS__);
#define KX_DECLARE_INTERFACE(iface)                                                           \
    typedef struct iface##Vtbl {                                                              \
        HRESULT(STDMETHODCALLTYPE* QueryInterface)(iface * This, REFIID riid, void** object); \
        ULONG(STDMETHODCALLTYPE* AddRef)(iface * This);                                       \
        ULONG(STDMETHODCALLTYPE* Release)(iface * This);                                      \
        KX_##iface##_METHODS(KX_C_METHOD, iface)                                              \
    } iface##Vtbl;                                                                            \
    struct iface {                                                                            \
        const iface##Vtbl* lpVtbl;                                                            \
    };
#endif

#ifdef __cplusplus
struct IDrvAdapterMgr;
struct IDrvDevice;
struct IDrvFeatureSet;
struct IDrvBMixer;
struct IDrvBMixerLine;
struct IDrvProfile;
struct IDrvRemote;
struct IDrvCorvel;
struct IDrvEventSink;
struct ICallbackManager;
struct ICallbackManagerKeepAlive;
#else
typedef struct IDrvAdapterMgr IDrvAdapterMgr;
typedef struct IDrvDevice IDrvDevice;
typedef struct IDrvFeatureSet IDrvFeatureSet;
typedef struct IDrvBMixer IDrvBMixer;
typedef struct IDrvBMixerLine IDrvBMixerLine;
typedef struct IDrvProfile IDrvProfile;
typedef struct IDrvRemote IDrvRemote;
typedef struct IDrvCorvel IDrvCorvel;
typedef struct IDrvEventSink IDrvEventSink;
typedef struct ICallbackManager ICallbackManager;
typedef struct ICallbackManagerKeepAlive ICallbackManagerKeepAlive;
#endif

#define KX_IDrvAdapterMgr_METHODS(M, I)           \
    M(I, Slot3, DWORD index, IDrvDevice** device) \
    M(I, Slot4, DWORD index, IDrvDevice** device)
KX_DECLARE_INTERFACE(IDrvAdapterMgr)

/* Yields an object of the interface riid names. */
#define KX_IDrvDevice_METHODS(M, I) M(I, Slot3, REFIID riid, void** object)
KX_DECLARE_INTERFACE(IDrvDevice)

#define KX_IDrvFeatureSet_METHODS(M, I) M(I, Slot3, DWORD values[4], DWORD* value, BYTE block[512])
KX_DECLARE_INTERFACE(IDrvFeatureSet)

/* A client's notification sink: the server calls OnEvent on its callback manager's worker
 * thread with the event's first two payload words (0 past a shorter payload) and the context
 * given to RegisterSink. The server takes no reference to a sink; keep it alive until its
 * registration is cancelled. */
#define KX_IDrvEventSink_METHODS(M, I) M(I, OnEvent, DWORD value0, DWORD value1, DWORD context)
KX_DECLARE_INTERFACE(IDrvEventSink)

/* Sink operations shared by IDrvBMixerLine, IDrvRemote and IDrvCorvel. RegisterSink writes a
 * cookie for UnregisterSink, and none when the driver refuses the registration, which then
 * leaves nothing behind; registrations outlive the interface pointer they were made on. */
#define KX_SINK_METHODS(M, I)                                                          \
    M(I, RegisterSink, IDrvEventSink* sink, DWORD value, DWORD context, DWORD* cookie) \
    M(I, UnregisterSink, DWORD cookie)

/* Interface pointers passed in (a, b) name driver objects of this server; any other pointer,
 * or null, names none. */
#define KX_IDrvBMixer_METHODS(M, I)                 \
    M(I, Slot3, KxRecord13* record)                 \
    M(I, Slot4, DWORD index, IDrvBMixerLine** line) \
    M(I, Slot5, IUnknown* a, IUnknown* b)           \
    M(I, Slot6, IUnknown* a, IDrvBMixerLine** line) \
    M(I, Slot7, IUnknown* a, IUnknown* b, DWORD value, KxRecord12 record)
KX_DECLARE_INTERFACE(IDrvBMixer)

#define KX_IDrvBMixerLine_METHODS(M, I)       \
    M(I, Slot3, KxRecord29* record)           \
    M(I, Slot4, DWORD a, KxRecord12* record)  \
    M(I, Slot5, DWORD a, KxRecord12 record)   \
    M(I, Slot6, DWORD a, KxRecord189* record) \
    KX_SINK_METHODS(M, I)                     \
    M(I, Slot9)
KX_DECLARE_INTERFACE(IDrvBMixerLine)

/* Slot5 yields a plain IUnknown; reach the object's interfaces through QueryInterface. */
#define KX_IDrvProfile_METHODS(M, I)                               \
    M(I, Slot3, DWORD values[25])                                  \
    M(I, Slot4, DWORD a, DWORD r4[4], DWORD r16[16], DWORD* value) \
    M(I, Slot5, DWORD a, DWORD b, DWORD r4[4], IUnknown** object)  \
    M(I, Slot6, DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD* e, DWORD r256[256])
KX_DECLARE_INTERFACE(IDrvProfile)

/* Slot4 sends count bytes and gets as many back into the same buffer. */
#define KX_IDrvRemote_METHODS(M, I)       \
    M(I, Slot3, DWORD* value)             \
    M(I, Slot4, DWORD count, BYTE* bytes) \
    KX_SINK_METHODS(M, I)
KX_DECLARE_INTERFACE(IDrvRemote)

/* Slot3 sends inputCount bytes of input and bothCount bytes of both, and gets bothCount bytes
 * back into both. */
#define KX_IDrvCorvel_METHODS(M, I)                                                         \
    M(I, Slot3, DWORD p1, DWORD inputCount, const BYTE* input, DWORD bothCount, BYTE* both) \
    KX_SINK_METHODS(M, I)
KX_DECLARE_INTERFACE(IDrvCorvel)

/* The process-wide callback manager. Slots 3 to 6 always fail; 11 to 13 are the server's own
 * (worker loop, init, deleting destructor) and are not for clients. */
#define KX_ICallbackManager_METHODS(M, I)                                                      \
    M(I, Slot3, DWORD a, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f)                          \
    M(I, Slot4, DWORD a)                                                                       \
    M(I, Slot5, DWORD a, DWORD b, DWORD c, DWORD d, DWORD e)                                   \
    M(I, Slot6, DWORD a, DWORD b, DWORD c)                                                     \
    M(I, Stop)                                                                                 \
    M(I, Start)                                                                                \
    M(I, Register, DWORD sourceObjectId, DWORD user0, DWORD user2, DWORD user1, DWORD* cookie, \
      const IID* sourceIid, CallbackProc callback, DWORD contextSize)                          \
    M(I, Unregister, DWORD cookie)                                                             \
    M(I, EventLoop)                                                                            \
    M(I, Init)                                                                                 \
    M(I, DeletingDestructor, DWORD flags)
KX_DECLARE_INTERFACE(ICallbackManager)

#define KX_ICallbackManagerKeepAlive_METHODS(M, I) \
    M(I, SetKeepAlive)                             \
    M(I, ClearKeepAlive)
KX_DECLARE_INTERFACE(ICallbackManagerKeepAlive)

/* Compile-time layout checks, in C++, C11 and C99 (where a negative array size stands in). */
#ifdef __cplusplus
#define KX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define KX_ASSERT_NAME2(line) kx_static_assert_##line
#define KX_ASSERT_NAME(line) KX_ASSERT_NAME2(line)
#define KX_STATIC_ASSERT(cond, msg) typedef char KX_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif

#include <kestrix/units.h>

/* ---- Layouts fixed by the external interface ---------------------------------------- */

KX_STATIC_ASSERT(sizeof(void*) == 4, "Kestrix is a 32-bit server");
KX_STATIC_ASSERT(sizeof(IID) == 16, "IID is 16 bytes");
KX_STATIC_ASSERT(sizeof(CallbackEntry) == 48, "CallbackEntry is 48 bytes");
KX_STATIC_ASSERT(offsetof(CallbackEntry, callback) == 12, "CallbackEntry.callback");
KX_STATIC_ASSERT(offsetof(CallbackEntry, context) == 16, "CallbackEntry.context");
KX_STATIC_ASSERT(offsetof(CallbackEntry, registrationId) == 24, "CallbackEntry.registrationId");
KX_STATIC_ASSERT(offsetof(CallbackEntry, settled) == 44, "CallbackEntry.settled");
KX_STATIC_ASSERT(sizeof(KxRecord12) == 48, "KxRecord12 is 12 u32");
KX_STATIC_ASSERT(sizeof(KxRecord13) == 52, "KxRecord13 is 13 u32");
KX_STATIC_ASSERT(sizeof(KxRecord29) == 116, "KxRecord29 is 29 u32");
KX_STATIC_ASSERT(sizeof(KxRecord189) == 756, "KxRecord189 is 189 u32");

#ifndef __cplusplus
/* Slot positions; the C++ classes come from the same method lists. */
#define KX_ASSERT_SLOT(iface, name, slot) \
    KX_STATIC_ASSERT(offsetof(iface##Vtbl, name) == (slot) * sizeof(void*), #iface "." #name)
KX_ASSERT_SLOT(IDrvAdapterMgr, Slot4, 4);
KX_ASSERT_SLOT(IDrvDevice, Slot3, 3);
KX_ASSERT_SLOT(IDrvFeatureSet, Slot3, 3);
KX_ASSERT_SLOT(IDrvEventSink, OnEvent, 3);
KX_ASSERT_SLOT(IDrvBMixer, Slot7, 7);
KX_ASSERT_SLOT(IDrvBMixerLine, RegisterSink, 7);
KX_ASSERT_SLOT(IDrvBMixerLine, UnregisterSink, 8);
KX_ASSERT_SLOT(IDrvBMixerLine, Slot9, 9);
KX_ASSERT_SLOT(IDrvProfile, Slot6, 6);
KX_ASSERT_SLOT(IDrvRemote, RegisterSink, 5);
KX_ASSERT_SLOT(IDrvRemote, UnregisterSink, 6);
KX_ASSERT_SLOT(IDrvCorvel, RegisterSink, 4);
KX_ASSERT_SLOT(IDrvCorvel, UnregisterSink, 5);
KX_ASSERT_SLOT(ICallbackManager, Register, 9);
KX_ASSERT_SLOT(ICallbackManager, Unregister, 10);
KX_STATIC_ASSERT(sizeof(IDrvAdapterMgrVtbl) == 5 * sizeof(void*), "IDrvAdapterMgr has 5 slots");
KX_STATIC_ASSERT(sizeof(IDrvDeviceVtbl) == 4 * sizeof(void*), "IDrvDevice has 4 slots");
KX_STATIC_ASSERT(sizeof(IDrvFeatureSetVtbl) == 4 * sizeof(void*), "IDrvFeatureSet has 4 slots");
KX_STATIC_ASSERT(sizeof(IDrvBMixerVtbl) == 8 * sizeof(void*), "IDrvBMixer has 8 slots");
KX_STATIC_ASSERT(sizeof(IDrvBMixerLineVtbl) == 10 * sizeof(void*), "IDrvBMixerLine has 10 slots");
KX_STATIC_ASSERT(sizeof(IDrvProfileVtbl) == 7 * sizeof(void*), "IDrvProfile has 7 slots");
KX_STATIC_ASSERT(sizeof(IDrvRemoteVtbl) == 7 * sizeof(void*), "IDrvRemote has 7 slots");
KX_STATIC_ASSERT(sizeof(IDrvCorvelVtbl) == 6 * sizeof(void*), "IDrvCorvel has 6 slots");
#endif

#endif
