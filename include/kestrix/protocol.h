/* The numbers of the driver protocol, shared by the server and the driver. Plain C with no
 * platform header, so a kernel-mode driver can include it as well as the server. The framing
 * and every message are described in driver/PROTOCOL.md; a test holds the two together. */
#ifndef KESTRIX_PROTOCOL_H
#define KESTRIX_PROTOCOL_H

/* The one control code: device type 0x7777, function 0, METHOD_BUFFERED, FILE_ANY_ACCESS. */
#define IOCTL_PROXY_CALL 0x77770000u

/* A query for ICallbackManager on this object id answers the callback manager's own id. */
#define KX_MANAGER_LOOKUP_ID 0xA5A50000u

/* Ends an event block's trailer {u16 manager id, u16 0, signature, u32 0}. */
#define KX_EVENT_SIGNATURE 0x5ACEFACEu

/* The diagnostics request: a callback manager method the server never sends, for a client of
 * the driver in another process. Request {header, u32 first, u32 max}; reply {hr, 7 counters,
 * u32 live ids, u32 n} then n entries {id, InterfaceType, WireIface, count, node, ordinal}. */
#define KX_DIAGNOSTICS_METHOD 6u
#define KX_DIAGNOSTICS_HEAD_BYTES 40u
#define KX_DIAGNOSTICS_ENTRY_BYTES 24u
#define KX_DIAGNOSTICS_MAX_ENTRIES 256u

/* The owners request: a callback manager method the server never sends, for a client that
 * accounts for what it holds itself. References on ids and the activity source a client started
 * belong to its process; registrations, held fetches and the events of those registrations to
 * the handle they came through. Request {header, u32 first, u32 max}; reply {hr, u32 owners,
 * u32 n, the caller's process entry, the caller's handle entry} then n entries from the
 * `first`-th on, each process followed by its handles. An entry is KxOwnerWords u32 in the
 * order of KxOwnerWord; a process entry sums its handles' registration and event figures. */
#define KX_OWNERS_METHOD 7u
#define KX_OWNER_ENTRY_BYTES 48u
#define KX_OWNERS_HEAD_BYTES (12u + 2u * KX_OWNER_ENTRY_BYTES)
#define KX_OWNERS_MAX_ENTRIES 256u

/* An owner entry's kind. */
#define KX_OWNER_PROCESS 1u
#define KX_OWNER_HANDLE 2u

/* The words of an owner entry. */
enum KxOwnerWord {
    KxOwnerKind = 0,         /* KX_OWNER_PROCESS or KX_OWNER_HANDLE */
    KxOwnerId = 1,           /* the owner's number, never 0 */
    KxOwnerProcess = 2,      /* the number of the process owner (a process's own for itself) */
    KxOwnerProcessId = 3,    /* the system's id of the process, as the driver's host sees it */
    KxOwnerReferences = 4,   /* references on object ids (process) */
    KxOwnerActivityRate = 5, /* events a second of the activity source it started (process) */
    KxOwnerRegistrations = 6,
    KxOwnerHeldFetches = 7,
    KxOwnerEventsQueued = 8, /* events queued for its registrations */
    KxOwnerEventsDelivered = 9,
    KxOwnerEventsDropped = 10,
    KxOwnerEventsDiscarded = 11,
    KxOwnerWords = 12
};

/* The first word of every request: which interface of the driver the call is for. */
enum KxWireIface {
    KxWireAdapterMgr = 2,
    KxWireRemoteUnknown = 3,
    KxWireDevice = 5,
    KxWireRoot = 6,
    KxWireCallbackManager = 7,
    KxWireProfile = 8,
    KxWireBMixer = 9,
    KxWireBMixerLine = 10,
    KxWireCorvel = 12,
    KxWireFeatureSet = 13,
    KxWireUnit = 14,
    KxWireUnitMgr = 15,
    KxWireRemote = 16,
    KxWireChannelMgr = 160,
    KxWireChannel = 161
};

/* The code of an IID in remote IUnknown requests; the driver also names its kinds of object
 * by it. Unrelated to the WireIface codes. */
enum KxInterfaceType {
    KxTypeUnknown = 0,
    KxTypeAdapterMgr = 1,
    KxTypeDevice = 2,
    KxTypeProfile = 3,
    KxTypeBMixer = 4,
    KxTypeBMixerLine = 5,
    KxTypeCallbackManager = 6,
    KxTypeChannelMgr = 7,
    KxTypeChannel = 8,
    KxTypeCorvel = 9,
    KxTypeRemote = 10,
    KxTypeFeatureSet = 11,
    KxTypeUnitMgr = 12,
    KxTypeUnit = 13,
    KxTypeNone = 14 /* an IID of no interface above */
};

/* The callback manager's wire methods (WireIface 7). The server sends register, unregister,
 * fetch, stop and start; activity control and the diagnostics and owners requests are the
 * substitute driver's, for tools. */
enum KxManagerMethod {
    KxManagerRegister = 0,
    KxManagerUnregister = 1,
    KxManagerActivity = 2,
    KxManagerFetch = 3,
    KxManagerStop = 4,
    KxManagerStart = 5,
    KxManagerDiagnostics = KX_DIAGNOSTICS_METHOD,
    KxManagerOwners = KX_OWNERS_METHOD
};

/* The substitute driver's activity control: request {header, u32 command, u32 value, u32 target
 * id}; every command answers the driver's counters. */
enum KxActivityCommand {
    KxActivityRead = 0,
    KxActivityRate = 1, /* value: ticks a second, 0 stops */
    KxActivityEmit = 2, /* value: ticks now */
    KxActivityStop = 3
};

/* What changed: the first payload word of the substitute driver's events. */
enum KxEventWhat {
    KxEventLineControl = 1,
    KxEventLineReset = 2,
    KxEventLineRoute = 3,
    KxEventRemoteState = 0x10,
    KxEventCorvelBlock = 0x20,
    KxEventActivity = 0xAC
};

/* How a proxy of an interface is built: the common proxy, the common proxy with a callback
 * manager reference (the interfaces with sinks), or the callback manager's own shape. */
#define KX_SHAPE_COMMON 0
#define KX_SHAPE_SINK 1
#define KX_SHAPE_MANAGER 2

/* Every driver interface, one row each, in InterfaceType order:
 *   X(stem, InterfaceType, WireIface, shape, swept, the IID's 11 numbers)
 * The interface is I<stem>, its IID IID_I<stem>, its proxy class C<stem>Proxy. swept: the
 * unload sweep releases and counts it, in an InterfaceStats row of its own (rows in list
 * order). IUnknown (KxTypeUnknown) is not a row: its IID is the platform's. Everything that
 * names the interfaces (the header's IIDs, the server's and the driver's tables, the tools,
 * the fuzz targets and the tests that walk every interface) expands this list. */
#define KX_INTERFACE_LIST(X)                                                                   \
    X(DrvAdapterMgr, KxTypeAdapterMgr, KxWireAdapterMgr, KX_SHAPE_COMMON, 1, 0x7D041CC1,       \
      0x705C, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                          \
    X(DrvDevice, KxTypeDevice, KxWireDevice, KX_SHAPE_COMMON, 1, 0xFE45E141, 0x70F4, 0x11D3,   \
      0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                                          \
    X(DrvProfile, KxTypeProfile, KxWireProfile, KX_SHAPE_COMMON, 1, 0x3FCEC1A1, 0x7667,        \
      0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                                  \
    X(DrvBMixer, KxTypeBMixer, KxWireBMixer, KX_SHAPE_COMMON, 1, 0xB25DD750, 0x7C19, 0x11D3,   \
      0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10)                                          \
    X(DrvBMixerLine, KxTypeBMixerLine, KxWireBMixerLine, KX_SHAPE_SINK, 1, 0xB25DD751, 0x7C19, \
      0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10)                                  \
    X(CallbackManager, KxTypeCallbackManager, KxWireCallbackManager, KX_SHAPE_MANAGER, 1,      \
      0x4BB1ED02, 0x5D34, 0x11D2, 0xB6, 0x12, 0x00, 0x60, 0x97, 0xD1, 0xFC, 0x31)              \
    X(DrvChannelMgr, KxTypeChannelMgr, KxWireChannelMgr, KX_SHAPE_COMMON, 0, 0x18148141,       \
      0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                          \
    X(DrvChannel, KxTypeChannel, KxWireChannel, KX_SHAPE_COMMON, 0, 0x18148142, 0xA722,        \
      0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                                  \
    X(DrvCorvel, KxTypeCorvel, KxWireCorvel, KX_SHAPE_SINK, 1, 0xFB92DC20, 0xB314, 0x11D3,     \
      0xA6, 0x6E, 0x00, 0xA0, 0xC9, 0x8E, 0x7B, 0x97)                                          \
    X(DrvRemote, KxTypeRemote, KxWireRemote, KX_SHAPE_SINK, 1, 0x2F3F8B80, 0x0AE1, 0x11D4,     \
      0x91, 0x7B, 0x00, 0x90, 0x27, 0x44, 0x96, 0x1F)                                          \
    X(DrvFeatureSet, KxTypeFeatureSet, KxWireFeatureSet, KX_SHAPE_COMMON, 1, 0x990BECA1,       \
      0xCDD5, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA)                          \
    X(DrvUnitMgr, KxTypeUnitMgr, KxWireUnitMgr, KX_SHAPE_COMMON, 0, 0xCBC32381, 0x0989,        \
      0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57)                                  \
    X(DrvUnit, KxTypeUnit, KxWireUnit, KX_SHAPE_COMMON, 0, 0xCBC32380, 0x0989, 0x11D4, 0x98,   \
      0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57)

#endif
