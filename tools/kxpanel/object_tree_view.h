// The tree view of the adapter's objects: one item per node, its node index as the item's
// lParam, everything expanded.
#ifndef KXPANEL_OBJECT_TREE_VIEW_H
#define KXPANEL_OBJECT_TREE_VIEW_H

#include <windows.h>

#include "adapter_tree.h"

namespace kxpanel {

HWND CreateObjectTreeView(HWND parent, int id);
// Replaces the items with the tree's nodes and selects the first.
void FillObjectTreeView(HWND view, const AdapterTree& tree);
// The node of a TVN_SELCHANGED notice's new item.
int NodeOfSelection(LPARAM notice);

}  // namespace kxpanel

#endif
