// CDrvUnitMgrProxy: a unit manager. Slots 5 and 7 yield units; six slots take an interface
// pointer, which travels as its object id.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvUnitMgrProxy final : public CDrvProxy<CDrvUnitMgrProxy, IDrvUnitMgr, KxWireUnitMgr> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(LPCSTR p1, DWORD* p2) override {
        return Forward(0, InString(p1), Out(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD p1) override { return Forward(1, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot5(DWORD p1, const DWORD* p2, IDrvUnit** p3) override {
        return ForwardYield(2, IID_IDrvUnit, reinterpret_cast<void**>(p3), In(p1), InValueAt(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot6(IUnknown* p1) override { return ForwardObject(3, p1); }
    // Succeeds with a null unit when the driver succeeds with an id the factory refuses.
    HRESULT STDMETHODCALLTYPE Slot7(IDrvUnit** p1) override {
        return ForwardYieldKeepReplyHr(4, IID_IDrvUnit, reinterpret_cast<void**>(p1));
    }
    HRESULT STDMETHODCALLTYPE Slot8(IUnknown* p1, DWORD* p2) override {
        return Forward(5, In(IdOfArgument(p1)), Out(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot9(IUnknown* p1) override { return ForwardObject(6, p1); }
    HRESULT STDMETHODCALLTYPE Slot10(IUnknown* p1) override { return ForwardObject(7, p1); }
    HRESULT STDMETHODCALLTYPE Slot11(IUnknown* p1) override { return ForwardObject(8, p1); }
    HRESULT STDMETHODCALLTYPE Slot12(IUnknown* p1) override { return ForwardObject(9, p1); }
    HRESULT STDMETHODCALLTYPE Slot13(DWORD p1, DWORD* p2) override {
        return Forward(10, In(p1), InOut(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot14(DWORD p1, DWORD p2, DWORD p3[32]) override {
        return Forward(11, In(p1), In(p2), InOutArray<32>(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot15(DWORD p1, DWORD p2, DWORD count, DWORD* p4) override {
        return Forward(12, In(p1), In(p2), CountedU32InOut(count, p4));
    }

  private:
    HRESULT ForwardObject(DWORD method, IUnknown* object) const {
        return Forward(method, In(IdOfArgument(object)), Unread<4>());
    }
};

}  // namespace kx
