/* FormatMessageA. POSIX hosts have no message tables, so a message-table source finds no
 * text: the call answers 0 with ERROR_RESOURCE_TYPE_NOT_FOUND and leaves the buffer as it was. */
#ifndef KXCOMPAT_MESSAGES_H
#define KXCOMPAT_MESSAGES_H

#include <stdarg.h>

#include "kxcompat/types.h"

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

KX_BEGIN_DECLS
WINBASEAPI DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId,
                                       DWORD languageId, LPSTR buffer, DWORD size,
                                       va_list* arguments);
KX_END_DECLS

#endif
