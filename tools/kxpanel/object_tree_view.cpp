/*
 * Shows the adapter's nodes as tree items and turns a selection back into a node index. The index
 * travels in each item's lParam, so it holds only for the tree the view was last filled from.
 */
#include "object_tree_view.h"

#include <commctrl.h>

#include <vector>

namespace kxpanel {

HWND CreateObjectTreeView(HWND parent, int id) {
    return CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASLINES | TVS_LINESATROOT |
                               TVS_HASBUTTONS | TVS_SHOWSELALWAYS,
                           0, 0, 0, 0, parent, reinterpret_cast<HMENU>(INT_PTR(id)), nullptr,
                           nullptr);
}

void FillObjectTreeView(HWND view, const AdapterTree& tree) {
    SendMessageW(view, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(view);
    std::vector<HTREEITEM> items;
    for (size_t i = 0; i < tree.nodes().size(); ++i) {
        const AdapterNode& node = tree.nodes()[i];
        std::wstring text = node.label;
        if (!node.name.empty()) text += L"  \"" + node.name + L"\"";
        TVINSERTSTRUCTW insert{};
        // items runs parallel to the nodes, so a parent must come before its children in the list.
        insert.hParent = node.parent < 0 ? TVI_ROOT : items[size_t(node.parent)];
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<wchar_t*>(text.c_str());
        insert.item.lParam = LPARAM(i);
        items.push_back(TreeView_InsertItem(view, &insert));
    }
    // A separate pass, because an item can be expanded only once it has children.
    for (HTREEITEM item : items) TreeView_Expand(view, item, TVE_EXPAND);
    if (!items.empty()) {
        // Notifies the parent window at once, before this function returns.
        TreeView_SelectItem(view, items[0]);
        TreeView_EnsureVisible(view, items[0]);
    }
    SendMessageW(view, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on doesn't repaint what changed meanwhile.
    InvalidateRect(view, nullptr, TRUE);
}

int NodeOfSelection(LPARAM notice) {
    return int(reinterpret_cast<const NMTREEVIEWW*>(notice)->itemNew.lParam);
}

}  // namespace kxpanel
