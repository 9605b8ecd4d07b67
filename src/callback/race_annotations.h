// What valgrind's drd cannot see for itself: the worker finds the entries it may deliver to,
// and agrees with an Unregister on the event callback under way, through variables read and
// written only atomically. The Win32 layer of POSIX hosts, where drd
// runs, says how to tell it; elsewhere (the Windows build) there is nothing to tell.
#pragma once

#if __has_include(<kxdrd.h>)
#include <kxdrd.h>
#else
#define KX_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address)
#define KX_ATOMIC_VAR(variable)
#define KX_ATOMIC_VAR_GONE(variable)
#endif
