#ifndef KXCOMPAT_OBJBASE_H
#define KXCOMPAT_OBJBASE_H

#include <windows.h>
#include "kxcompat/unknown.h"
#include "kxcompat/com.h"

#endif
