// The adapter's objects reached from the root, each under a stable path: adapter, device0,
// device0.mixer, device0.mixer.line2, device0.unitmgr.unit1, device0.channelmgr.channel0, ...
// The tree holds one reference to each and releases them all when it goes.
#ifndef KXCTL_OBJECT_TREE_H
#define KXCTL_OBJECT_TREE_H

#include <string>
#include <vector>

#include "id_tracker.h"
#include "json.h"
#include "method_table.h"
#include "session.h"

namespace kxctl {

struct TreeNode {
    std::string path;
    const InterfaceTable* iface;
    IUnknown* object;   // the interface iface names; one reference owned by the tree
    uint32_t objectId;  // the driver's id, 0 when it could not be told
    uint32_t index;     // within its parent
    std::string name;   // a channel's name, from the driver
    std::string summary;
    Json details = Json::object();
};

class ObjectTree {
  public:
    // Walks the whole tree; with summaries, reads each object's state for its one-line summary.
    ObjectTree(Session& session, bool withSummaries);
    ~ObjectTree();
    ObjectTree(const ObjectTree&) = delete;
    ObjectTree& operator=(const ObjectTree&) = delete;

    const std::vector<TreeNode>& nodes() const { return nodes_; }
    const TreeNode& Find(const std::string& path) const;  // throws UsageError
    const TreeNode* Lookup(const std::string& path) const;
    const TreeNode* FindObject(const IUnknown* object) const;
    IdTracker& tracker() { return tracker_; }

  private:
    template <class T, class YieldCall>
    T* TakeYielded(YieldCall call, uint32_t* id);
    TreeNode& Add(std::string path, const IID& iid, IUnknown* object, uint32_t id, uint32_t index);
    void WalkDevice(IDrvDevice* device, const std::string& path);
    void WalkMixer(IDrvBMixer* mixer, const std::string& path);
    void WalkUnits(IDrvUnitMgr* units, const std::string& path);
    void WalkChannels(IDrvChannelMgr* channels, const std::string& path);

    IdTracker tracker_;
    bool withSummaries_;
    std::vector<TreeNode> nodes_;
};

}  // namespace kxctl

#endif
