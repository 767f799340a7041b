// The list classes' registration and the list control's owned rows.

#include "uilib/lists.h"

DEFINE_OBJECT_CLASS(UIWidget, UIListBase, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(Class, ListItem, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIListBase, UIListBox, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIListBase, UIListCtrl, nullptr) { {nullptr, nullptr} };

UIListCtrl::~UIListCtrl() { deleteAllItems(); }

void UIListCtrl::addItem(UIListCtrlItem *item) {
    if (item) items.AddObject(item);
}

UIListCtrlItem *UIListCtrl::getItem(int index) {
    if (index < 1 || index > items.NumObjects()) return nullptr;
    return items.ObjectAt(index);
}

void UIListCtrl::deleteItem(int index) {
    if (index < 1 || index > items.NumObjects()) return;
    delete items.ObjectAt(index);
    items.RemoveObjectAt(index);
}

void UIListCtrl::deleteAllItems(void) {
    for (int i = 1; i <= items.NumObjects(); i++) delete items.ObjectAt(i);
    items.ClearObjectList();
}
