#include "method_shapes.h"

#include "proxy/proxy_factory.h"

namespace kxbench {
namespace {

template <class Interface>
Interface* Make(DWORD objectId, REFIID iid) {
    void* out = nullptr;
    kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &out);
    return static_cast<Interface*>(out);
}

// A null proxy is one whose build failed; such a set can exist until complete() is asked, so the
// destructor has to accept it.
template <class Interface>
void Drop(Interface* proxy) {
    if (proxy) proxy->Release();
}

// Shared by the callables and left as the last call wrote them; they have static storage because
// the callables outlive MethodShapes.
DWORD values[64];
BYTE byteValue;
KxRecord12 record;
KxChannelBlock block;

}  // namespace

ShapeProxies::ShapeProxies()
    : unit(Make<IDrvUnit>(0x61, IID_IDrvUnit)),
      unitMgr(Make<IDrvUnitMgr>(0x62, IID_IDrvUnitMgr)),
      channel(Make<IDrvChannel>(0x63, IID_IDrvChannel)),
      line(Make<IDrvBMixerLine>(0x64, IID_IDrvBMixerLine)) {}

ShapeProxies::~ShapeProxies() {
    Drop(line);
    Drop(channel);
    Drop(unitMgr);
    Drop(unit);
}

std::vector<MethodShape> MethodShapes(ShapeProxies& p) {
    return {
        {"u32 in, u32 in/out (IDrvUnit Slot7)", 0, [&] { return p.unit->Slot7(1, values); }},
        {"four u32 in (IDrvUnit Slot5)", 0, [&] { return p.unit->Slot5(1, 2, 3, 4); }},
        {"u32 array in (IDrvUnit Slot6)", 0, [&] { return p.unit->Slot6(1, values); }},
        {"u32 array in/out (IDrvUnit Slot10)", 0, [&] { return p.unit->Slot10(1, values); }},
        {"u8 in/out, odd length (IDrvUnit Slot13)", 0,
         [&] { return p.unit->Slot13(1, &byteValue); }},
        {"48-byte record in/out (IDrvBMixerLine Slot4)", 0,
         [&] { return p.line->Slot4(1, &record); }},
        {"48-byte record by value (IDrvBMixerLine Slot5)", 0,
         [&] { return p.line->Slot5(1, record); }},
        {"interface pointer in (IDrvUnitMgr Slot12)", 0, [&] { return p.unitMgr->Slot12(p.unit); }},
        {"QueryInterface, live proxy handed out again", 0,
         [&] {
             IDrvUnit* again = nullptr;
             HRESULT hr = p.unit->QueryInterface(IID_IDrvUnit, reinterpret_cast<void**>(&again));
             if (again) again->Release();
             return hr;
         }},
        {"counted u32 in/out, n = 64 (IDrvUnit Slot11)", 2,
         [&] { return p.unit->Slot11(64, values); }},
        {"counted u32 in, n = 64 (IDrvUnit Slot12)", 1, [&] { return p.unit->Slot12(64, values); }},
        {"string in (IDrvUnitMgr Slot3)", 1, [&] { return p.unitMgr->Slot3("Unit", values); }},
        {"4108-byte request (IDrvChannel Slot7)", 1, [&] { return p.channel->Slot7(&block); }},
    };
}

}  // namespace kxbench
