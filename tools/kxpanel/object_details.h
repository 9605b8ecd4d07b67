// The text beside the tree: what the selected object is and what the driver says of it, read
// when it is selected.
#ifndef KXPANEL_OBJECT_DETAILS_H
#define KXPANEL_OBJECT_DETAILS_H

#include <string>

#include "adapter_tree.h"

namespace kxpanel {

std::wstring DescribeNode(const AdapterTree& tree, int node);

// How many controls a mixer line has, from its line record; 0 when it cannot be read.
int LineControlCount(const AdapterTree& tree, int line);

}  // namespace kxpanel

#endif
