// What valgrind's drd cannot see for itself, for the layer and for the code above it: orders
// made by atomic operations and by the process-wide barrier (FlushProcessWriteBuffers). Outside
// valgrind each annotation costs a few instructions; without valgrind's header, nothing. C++.
#pragma once

#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
// Asked once: outside valgrind an annotation is then a load and a branch, not a client request.
inline bool KxUnderValgrind() {
    static const bool under = RUNNING_ON_VALGRIND != 0;
    return under;
}
#define KX_WHEN_VALGRIND(request)                                \
    do {                                                         \
        if (__builtin_expect(KxUnderValgrind(), false)) request; \
    } while (0)
#define KX_HAPPENS_BEFORE(address) KX_WHEN_VALGRIND(ANNOTATE_HAPPENS_BEFORE(address))
#define KX_HAPPENS_AFTER(address) KX_WHEN_VALGRIND(ANNOTATE_HAPPENS_AFTER(address))
// A variable only ever read and written atomically, whose order comes from elsewhere, is left
// out of drd's race check.
#define KX_ATOMIC_VAR(variable) KX_WHEN_VALGRIND(DRD_IGNORE_VAR(variable))
#define KX_ATOMIC_VAR_GONE(variable) KX_WHEN_VALGRIND(DRD_STOP_IGNORING_VAR(variable))
#else
#define KX_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address)
#define KX_ATOMIC_VAR(variable)
#define KX_ATOMIC_VAR_GONE(variable)
#endif
