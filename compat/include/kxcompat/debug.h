/* The debugger channel: without a debugger to hand the text to, it goes to stderr unchanged. */
#ifndef KXCOMPAT_DEBUG_H
#define KXCOMPAT_DEBUG_H

#include "kxcompat/types.h"

KX_BEGIN_DECLS
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
KX_END_DECLS

#endif
