// The adapter's objects reached from the root, each under the path kxctl gives it (adapter,
// device0, device0.mixer.line2, device0.unitmgr.unit1, ...). The tree holds one reference to
// each object and releases them all in Clear.
#ifndef KXPANEL_ADAPTER_TREE_H
#define KXPANEL_ADAPTER_TREE_H

#include <kestrix/kestrix.h>

#include <string>
#include <vector>

namespace kxpanel {

enum class NodeKind {
    kAdapter,
    kDevice,
    kFeatureSet,
    kBMixer,
    kMixerLine,
    kProfile,
    kRemote,
    kCorvel,
    kUnitMgr,
    kUnit,
    kChannelMgr,
    kChannel,
};

struct AdapterNode {
    std::wstring path;   // device0.mixer.line2
    std::wstring label;  // line2: the path's last part
    NodeKind kind;
    const wchar_t* interfaceName;
    IUnknown* object;   // of the interface kind names; one reference owned by the tree
    int parent;         // index of the parent node, -1 for the adapter
    DWORD index;        // within the parent
    std::wstring name;  // a channel's name, from the driver
};

class AdapterTree {
  public:
    AdapterTree() = default;
    ~AdapterTree() { Clear(); }
    AdapterTree(const AdapterTree&) = delete;
    AdapterTree& operator=(const AdapterTree&) = delete;

    // Takes a reference of its own to the adapter and walks everything below it.
    void Walk(IDrvAdapterMgr* adapter);
    // Releases every object, children before their parents.
    void Clear();

    const std::vector<AdapterNode>& nodes() const { return nodes_; }
    template <class T>
    T* As(int node) const {
        return static_cast<T*>(nodes_[node].object);
    }

  private:
    int Add(int parent, NodeKind kind, const wchar_t* part, DWORD index, IUnknown* object);
    void WalkDevice(int device);
    void WalkMixer(int mixer);
    void WalkUnits(int units);
    void WalkChannels(int channels);

    std::vector<AdapterNode> nodes_;
};

}  // namespace kxpanel

#endif
