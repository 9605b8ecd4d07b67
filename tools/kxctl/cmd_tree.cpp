// kxctl tree
#include <stdio.h>

#include <algorithm>

#include "args.h"
#include "commands.h"
#include "object_tree.h"

namespace kxctl {

Report RunTree(const ParsedArgs&, const GlobalOptions&, Session* session) {
    ObjectTree tree(*session, true);
    Report report;
    Json objects = Json::array();
    size_t width = 0;
    // A first pass finds the longest path, which the second pass needs to line up the columns.
    for (const TreeNode& node : tree.nodes()) width = std::max(width, node.path.size());
    for (const TreeNode& node : tree.nodes()) {
        objects.push_back(Json{{"path", node.path},
                               {"interface", node.iface->name},
                               {"objectId", node.objectId},
                               {"summary", node.summary},
                               {"state", node.details}});
        size_t depth = size_t(std::count(node.path.begin(), node.path.end(), '.'));
        // Only "adapter" sits at the margin. A path with one dot gets depth 2 and four spaces, one
        // without dots gets two.
        if (node.path != "adapter") ++depth;
        std::string line = std::string(2 * depth, ' ') + node.path;
        // Taking the larger size pads short lines and never cuts long ones. The 6 spare columns
        // cover the indent down to depth 3; a deeper line with a path of full width pushes its
        // columns right.
        line.resize(std::max(line.size(), width + 6), ' ');
        char id[24];
        snprintf(id, sizeof id, "%-16s", node.iface->name);
        report.text +=
            line + "  " + id + " id " + Hex32(node.objectId) + "  " + node.summary + "\n";
    }
    report.json.update(Json{{"command", "tree"},
                            {"device", session->devicePath()},
                            {"module", session->modulePath()},
                            {"objects", objects}});
    return report;
}

CommandRow TreeCommand() {
    return {{"tree",
             "",
             "print every object from the root with its path, id and state",
             "Walks the adapter: devices, and for each its feature set, mixer and lines, profile,\n"
             "remote, Corvel object, unit manager and units, channel manager and channels. The\n"
             "paths printed are the ones get, set and call accept.\n",
             {},
             0,
             0,
             kNeedsSession},
            RunTree};
}

}  // namespace kxctl
