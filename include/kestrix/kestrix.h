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

KX_DEFINE_IID(IID_IDrvAdapterMgr, 0x7D041CC1, 0x705C, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D,
              0x96, 0xCA);
KX_DEFINE_IID(IID_IDrvDevice, 0xFE45E141, 0x70F4, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96,
              0xCA);
KX_DEFINE_IID(IID_IDrvProfile, 0x3FCEC1A1, 0x7667, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96,
              0xCA);
KX_DEFINE_IID(IID_IDrvBMixer, 0xB25DD750, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B,
              0x10);
KX_DEFINE_IID(IID_IDrvBMixerLine, 0xB25DD751, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E,
              0x5B, 0x10);
KX_DEFINE_IID(IID_ICallbackManager, 0x4BB1ED02, 0x5D34, 0x11D2, 0xB6, 0x12, 0x00, 0x60, 0x97, 0xD1,
              0xFC, 0x31);
KX_DEFINE_IID(IID_IDrvChannelMgr, 0x18148141, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D,
              0x96, 0xCA);
KX_DEFINE_IID(IID_IDrvChannel, 0x18148142, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96,
              0xCA);
KX_DEFINE_IID(IID_IDrvCorvel, 0xFB92DC20, 0xB314, 0x11D3, 0xA6, 0x6E, 0x00, 0xA0, 0xC9, 0x8E, 0x7B,
              0x97);
KX_DEFINE_IID(IID_IDrvRemote, 0x2F3F8B80, 0x0AE1, 0x11D4, 0x91, 0x7B, 0x00, 0x90, 0x27, 0x44, 0x96,
              0x1F);
KX_DEFINE_IID(IID_IDrvFeatureSet, 0x990BECA1, 0xCDD5, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D,
              0x96, 0xCA);
KX_DEFINE_IID(IID_IDrvUnitMgr, 0xCBC32381, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8,
              0x57);
KX_DEFINE_IID(IID_IDrvUnit, 0xCBC32380, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8,
              0x57);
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
struct ICallbackManager;
struct ICallbackManagerKeepAlive;
#else
typedef struct IDrvAdapterMgr IDrvAdapterMgr;
typedef struct IDrvDevice IDrvDevice;
typedef struct IDrvFeatureSet IDrvFeatureSet;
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

/* ---- Layouts fixed by the external interface ---------------------------------------- */

#ifdef __cplusplus
#define KX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

KX_STATIC_ASSERT(sizeof(void*) == 4, "Kestrix is a 32-bit server");
KX_STATIC_ASSERT(sizeof(IID) == 16, "IID is 16 bytes");
KX_STATIC_ASSERT(sizeof(CallbackEntry) == 48, "CallbackEntry is 48 bytes");
KX_STATIC_ASSERT(offsetof(CallbackEntry, callback) == 12, "CallbackEntry.callback");
KX_STATIC_ASSERT(offsetof(CallbackEntry, context) == 16, "CallbackEntry.context");
KX_STATIC_ASSERT(offsetof(CallbackEntry, registrationId) == 24, "CallbackEntry.registrationId");
KX_STATIC_ASSERT(offsetof(CallbackEntry, settled) == 44, "CallbackEntry.settled");

#endif
