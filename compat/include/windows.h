/* The Win32 subset that Kestrix needs, for POSIX hosts. On Windows the toolchain's own
 * headers are used instead; nothing here may differ from them in meaning. */
#ifndef KXCOMPAT_WINDOWS_H
#define KXCOMPAT_WINDOWS_H

#include "kxcompat/types.h"
#include "kxcompat/errors.h"
#include "kxcompat/guid.h"
#include "kxcompat/handles.h"
#include "kxcompat/files.h"
#include "kxcompat/memory.h"
#include "kxcompat/interlocked.h"
#include "kxcompat/sync.h"
#include "kxcompat/threads.h"
#include "kxcompat/strings.h"
#include "kxcompat/codepage.h"
#include "kxcompat/registry.h"
#include "kxcompat/dll_entry.h"
#include "kxcompat/exceptions.h"
#include "kxcompat/format.h"
#include "kxcompat/modules.h"
#include "kxcompat/memory_query.h"
#include "kxcompat/messages.h"
#include "kxcompat/debug.h"
#include "kxcompat/local_time.h"

#endif
