// What valgrind's drd cannot see for itself: the worker and an Unregister agree on the event
// callback under way through variables read and written only atomically, ordered by a
// process-wide barrier (FlushProcessWriteBuffers). Outside valgrind these cost a few
// instructions; where valgrind's header is missing (the Windows build) nothing.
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
#define KX_ATOMIC_VAR(variable) KX_WHEN_VALGRIND(DRD_IGNORE_VAR(variable))
#define KX_ATOMIC_VAR_GONE(variable) KX_WHEN_VALGRIND(DRD_STOP_IGNORING_VAR(variable))
#else
#define KX_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address)
#define KX_ATOMIC_VAR(variable)
#define KX_ATOMIC_VAR_GONE(variable)
#endif
