// One-line summaries of the tree's objects, read through their own methods with the meanings the
// substitute driver gives them (see driver/README.md).
#ifndef KXCTL_SUMMARIES_H
#define KXCTL_SUMMARIES_H

#include "object_tree.h"

namespace kxctl {

// Fills node.summary and node.details; `tree` gives the node's relatives.
void Summarize(TreeNode& node, const ObjectTree& tree);

}  // namespace kxctl

#endif
