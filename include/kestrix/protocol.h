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

#endif
