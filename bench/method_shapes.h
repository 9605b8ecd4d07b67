// One method of every shape of record, called on proxies of an attached device: what the
// allocation counts of the benchmark and of the test that keeps fixed-length calls free of
// allocation are taken over.
#pragma once

#include <kestrix/kestrix.h>

#include <functional>
#include <vector>

namespace kxbench {

struct MethodShape {
    const char* name;
    long globalBlocks;  // GlobalAlloc blocks a call must take (and give back); 0: fixed length
    std::function<HRESULT()> call;
};

// Proxies of every interface the shapes use; built through the factory, released at the end.
class ShapeProxies {
  public:
    ShapeProxies();
    ~ShapeProxies();
    ShapeProxies(const ShapeProxies&) = delete;
    ShapeProxies& operator=(const ShapeProxies&) = delete;
    bool complete() const { return unit && unitMgr && channel && line; }

    IDrvUnit* unit = nullptr;
    IDrvUnitMgr* unitMgr = nullptr;
    IDrvChannel* channel = nullptr;
    IDrvBMixerLine* line = nullptr;
};

std::vector<MethodShape> MethodShapes(ShapeProxies& p);

}  // namespace kxbench
