// What valgrind's drd cannot see for itself: the worker and an Unregister agree on the event
// callback under way through variables read and written only atomically, ordered by a
// process-wide barrier (FlushProcessWriteBuffers). Outside valgrind these cost a few
// instructions; where valgrind's header is missing (the Windows build) nothing.
#pragma once

#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#define KX_HAPPENS_BEFORE(address) ANNOTATE_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address) ANNOTATE_HAPPENS_AFTER(address)
#define KX_ATOMIC_VAR(variable) DRD_IGNORE_VAR(variable)
#define KX_ATOMIC_VAR_GONE(variable) DRD_STOP_IGNORING_VAR(variable)
#else
#define KX_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address)
#define KX_ATOMIC_VAR(variable)
#define KX_ATOMIC_VAR_GONE(variable)
#endif
