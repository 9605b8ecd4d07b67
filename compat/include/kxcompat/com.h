/* The COM library calls an in-process server makes, and the entry points it exports. */
#ifndef KXCOMPAT_COM_H
#define KXCOMPAT_COM_H

#include "kxcompat/guid.h"

KX_BEGIN_DECLS
WINBASEAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
WINBASEAPI void WINAPI CoTaskMemFree(LPVOID memory);
/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in CoTaskMemAlloc memory. */
WINBASEAPI HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);
STDAPI DllCanUnloadNow(void);
KX_END_DECLS

#endif
