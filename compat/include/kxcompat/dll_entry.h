/* The reasons the loader gives a module's DllMain. */
#ifndef KXCOMPAT_DLL_ENTRY_H
#define KXCOMPAT_DLL_ENTRY_H

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#endif
