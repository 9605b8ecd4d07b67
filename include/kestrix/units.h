/* Units, unit managers, channels and channel managers. Part of <kestrix/kestrix.h>, which
 * includes it; not to be included on its own.
 *
 * Argument names follow the driver's tables: p1, p2, ... in argument order. A pointer argument
 * is read and then overwritten from the driver's reply, unless it is const (only read). Counted
 * arrays are passed as (count, pointer); the count of IDrvUnit Slot50 and Slot51 counts bytes,
 * every other count u32 elements. Interface-pointer arguments name a server object; any other
 * pointer, null included, names none. */
#ifndef KESTRIX_UNITS_H
#define KESTRIX_UNITS_H

#ifndef KESTRIX_KESTRIX_H
#error "include <kestrix/kestrix.h>, not <kestrix/units.h>"
#endif

/* IDrvChannelMgr Slot3's record: all 33 bytes travel and are overwritten. */
typedef struct KxChannelRecord {
    BYTE data[32];
    BYTE flag;
} KxChannelRecord;

/* IDrvChannel Slot3 and Slot4: the three fields travel and are overwritten; the padding after
 * flag is never read or written. */
typedef struct KxChannelTriple {
    DWORD value1;
    DWORD value2;
    BYTE flag;
} KxChannelTriple;

/* IDrvChannel Slot7's block, only read. */
typedef struct KxChannelBlock {
    DWORD values[1024];
} KxChannelBlock;

KX_STATIC_ASSERT(sizeof(KxChannelRecord) == 33, "KxChannelRecord is 33 bytes");
KX_STATIC_ASSERT(sizeof(KxChannelBlock) == 4096, "KxChannelBlock is 4096 bytes");

#ifdef __cplusplus
struct IDrvUnit;
struct IDrvUnitMgr;
struct IDrvChannel;
struct IDrvChannelMgr;
#else
typedef struct IDrvUnit IDrvUnit;
typedef struct IDrvUnitMgr IDrvUnitMgr;
typedef struct IDrvChannel IDrvChannel;
typedef struct IDrvChannelMgr IDrvChannelMgr;
#endif

/* Slot50 and Slot51: p1 is a 16-byte value, p4 a block of p5 bytes. */
#define KX_IDrvUnit_METHODS(M, I)                                                        \
    M(I, Slot3, DWORD p1, DWORD p2)                                                      \
    M(I, Slot4, DWORD p1, DWORD p2)                                                      \
    M(I, Slot5, DWORD p1, DWORD p2, DWORD p3, DWORD p4)                                  \
    M(I, Slot6, DWORD p1, const DWORD p2[6])                                             \
    M(I, Slot7, DWORD p1, DWORD* p2)                                                     \
    M(I, Slot8, DWORD p1, DWORD* p2)                                                     \
    M(I, Slot9, DWORD p1, DWORD* p2, DWORD* p3, DWORD* p4)                               \
    M(I, Slot10, DWORD p1, DWORD p2[6])                                                  \
    M(I, Slot11, DWORD count, DWORD* p2)                                                 \
    M(I, Slot12, DWORD count, const DWORD* p2)                                           \
    M(I, Slot13, DWORD p1, BYTE* p2)                                                     \
    M(I, Slot14, DWORD p1, DWORD p2, DWORD p3)                                           \
    M(I, Slot15, DWORD p1, DWORD p2, DWORD p3)                                           \
    M(I, Slot16, DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD p5)                       \
    M(I, Slot17, DWORD p1, DWORD p2, const DWORD p3[6])                                  \
    M(I, Slot18, DWORD p1, DWORD p2, DWORD* p3)                                          \
    M(I, Slot19, DWORD p1, DWORD p2, DWORD* p3)                                          \
    M(I, Slot20, DWORD p1, DWORD p2, DWORD* p3, DWORD* p4, DWORD* p5)                    \
    M(I, Slot21, DWORD p1, DWORD p2, DWORD p3[6])                                        \
    M(I, Slot22, DWORD count, const DWORD* p2)                                           \
    M(I, Slot23, DWORD count, const DWORD* p2)                                           \
    M(I, Slot24, DWORD count, const DWORD* p2)                                           \
    M(I, Slot25, DWORD count, const DWORD* p2)                                           \
    M(I, Slot26, DWORD p1)                                                               \
    M(I, Slot27, DWORD p1)                                                               \
    M(I, Slot28, DWORD p1)                                                               \
    M(I, Slot29, DWORD p1)                                                               \
    M(I, Slot30, DWORD count, DWORD* p2)                                                 \
    M(I, Slot31, DWORD count, const DWORD* p2)                                           \
    M(I, Slot32, DWORD p1, BYTE* p2)                                                     \
    M(I, Slot33, DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD* p5)                      \
    M(I, Slot34, DWORD p1, DWORD p2, DWORD* p3)                                          \
    M(I, Slot35, DWORD p1, DWORD p2, DWORD* p3)                                          \
    M(I, Slot36, DWORD p1, DWORD count, const DWORD* p3)                                 \
    M(I, Slot37, DWORD p1, DWORD count, DWORD* p3)                                       \
    M(I, Slot38, DWORD p1)                                                               \
    M(I, Slot39, DWORD p1)                                                               \
    M(I, Slot40, DWORD p1)                                                               \
    M(I, Slot41, DWORD* p1)                                                              \
    M(I, Slot42, DWORD p1, BYTE* p2)                                                     \
    M(I, Slot43, DWORD p1, DWORD* p2)                                                    \
    M(I, Slot44, DWORD p1, DWORD* p2)                                                    \
    M(I, Slot45, DWORD p1, DWORD p2[2])                                                  \
    M(I, Slot46, DWORD p1, DWORD p2[32])                                                 \
    M(I, Slot47, DWORD p1, BYTE* p2)                                                     \
    M(I, Slot48, DWORD p1)                                                               \
    M(I, Slot49, DWORD p1)                                                               \
    M(I, Slot50, const BYTE p1[16], DWORD p2, DWORD p3, const BYTE* p4, DWORD byteCount) \
    M(I, Slot51, const BYTE p1[16], DWORD p2, DWORD p3, BYTE* p4, DWORD byteCount)
KX_DECLARE_INTERFACE(IDrvUnit)

/* Slot3 stores the driver's answer in *p2. Slot5 and Slot7 yield a unit; Slot7 may succeed
 * with a null unit. */
#define KX_IDrvUnitMgr_METHODS(M, I)                      \
    M(I, Slot3, LPCSTR p1, DWORD* p2)                     \
    M(I, Slot4, DWORD p1)                                 \
    M(I, Slot5, DWORD p1, const DWORD* p2, IDrvUnit** p3) \
    M(I, Slot6, IUnknown* p1)                             \
    M(I, Slot7, IDrvUnit** p1)                            \
    M(I, Slot8, IUnknown* p1, DWORD* p2)                  \
    M(I, Slot9, IUnknown* p1)                             \
    M(I, Slot10, IUnknown* p1)                            \
    M(I, Slot11, IUnknown* p1)                            \
    M(I, Slot12, IUnknown* p1)                            \
    M(I, Slot13, DWORD p1, DWORD* p2)                     \
    M(I, Slot14, DWORD p1, DWORD p2, DWORD p3[32])        \
    M(I, Slot15, DWORD p1, DWORD p2, DWORD count, DWORD* p4)
KX_DECLARE_INTERFACE(IDrvUnitMgr)

#define KX_IDrvChannel_METHODS(M, I)      \
    M(I, Slot3, KxChannelTriple* p1)      \
    M(I, Slot4, KxChannelTriple* p1)      \
    M(I, Slot5, DWORD p1)                 \
    M(I, Slot6, DWORD* p1)                \
    M(I, Slot7, const KxChannelBlock* p1) \
    M(I, Slot8)                           \
    M(I, Slot9)                           \
    M(I, Slot10)
KX_DECLARE_INTERFACE(IDrvChannel)

/* Slot3 overwrites the record, then yields a channel. */
#define KX_IDrvChannelMgr_METHODS(M, I)                     \
    M(I, Slot3, KxChannelRecord* p1, IDrvChannel** channel) \
    M(I, Slot4, DWORD p1[13])
KX_DECLARE_INTERFACE(IDrvChannelMgr)

#endif
