/* As on Windows, these are compiler intrinsics rather than library calls: full barriers. */
#ifndef KXCOMPAT_INTERLOCKED_H
#define KXCOMPAT_INTERLOCKED_H

#include "kxcompat/types.h"

static inline LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
/* Returns the value after the decrement, so when this counts references exactly one caller sees 0
   and may destroy the object. */
static inline LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
/* Unlike the increment and decrement, this returns the value held before the store. */
static inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
/* Returns the old value whether or not the swap happened; the caller knows it happened when the
   result equals comparand. With comparand 5 and exchange 9, a target of 5 becomes 9 and 5 is
   returned, while a target of 7 stays and 7 is returned. */
static inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange,
                                              LONG comparand) {
    /* On a mismatch the builtin writes the value it found into comparand; on a match comparand
       already equals the old value. */
    __atomic_compare_exchange_n(target, &comparand, exchange, 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
static inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange,
                                                      PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
static inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

#endif
