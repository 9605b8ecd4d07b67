/* IUnknown and IClassFactory with the COM layout: in C++ a class with pure virtual stdcall
 * methods and no virtual destructor, so the vtable holds exactly the methods in order. */
#ifndef KXCOMPAT_UNKNOWN_H
#define KXCOMPAT_UNKNOWN_H

#include "kxcompat/guid.h"

/* The extern matters in C++, where a const at namespace scope would otherwise be private to each
   source file. */
KX_BEGIN_DECLS
extern __attribute__((visibility("default"))) const IID IID_IUnknown;
extern __attribute__((visibility("default"))) const IID IID_IClassFactory;
KX_END_DECLS

#ifdef __cplusplus
struct IUnknown {
    /* Declaration order is the binary contract: these three take vtable offsets 0, 4 and 8.
       Adding, moving or overloading a virtual method here shifts the slots for every caller
       already built. */
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

/* Its own methods follow the three inherited ones, so CreateInstance is at offset 12 and
   LockServer at 16. */
struct IClassFactory : public IUnknown {
    /* A non-null outer asks for aggregation, for which COM requires riid to be IID_IUnknown. */
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                                     void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
#else
typedef struct IUnknown IUnknown;
/* The same table spelled out for C. This is an explicit first parameter because stdcall methods
   receive the object pointer as their first stack argument, so the order must match the C++
   declaration. */
typedef struct IUnknownVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IUnknown* This, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(IUnknown* This);
    ULONG(STDMETHODCALLTYPE* Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
/* C has no inheritance, so the IUnknown entries are repeated at the front; that lets a factory
   pointer be used as an IUnknown pointer. */
typedef struct IClassFactoryVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IClassFactory* This, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(IClassFactory* This);
    ULONG(STDMETHODCALLTYPE* Release)(IClassFactory* This);
    HRESULT(STDMETHODCALLTYPE* CreateInstance)
    (IClassFactory* This, IUnknown* outer, REFIID riid, void** object);
    HRESULT(STDMETHODCALLTYPE* LockServer)(IClassFactory* This, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};
#endif

typedef IUnknown* LPUNKNOWN;

#endif
