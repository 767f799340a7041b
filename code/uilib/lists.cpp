// The list classes' registration, the list control's owned rows and
// columns, and its drawing: a header line of column titles in the header
// font, then one line per row, each cell drawn by the row itself.

#include "uilib/lists.h"

// Rows and columns live in two containers of owned pointers counted from 1, filled by addItem and
// addColumn and freed by the delete methods and the destructor. A draw pass first settles the
// title font, since its height fixes where the first row starts, then walks rows and columns
// inside the frame. Each cell reaches its row as a column id and a rectangle, so the list never
// reads cell contents itself.
DEFINE_OBJECT_CLASS(UIWidget, UIListBase, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(Class, ListItem, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIListBase, UIListBox, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIListBase, UIListCtrl, nullptr) { {nullptr, nullptr} };

/* ---------------------------------------------------------------- rows */

UIListCtrl::~UIListCtrl() {
    deleteAllItems();
    for (int i = 1; i <= columns.NumObjects(); i++) delete columns.ObjectAt(i);
    columns.ClearObjectList();
    delete headerFont;
}

void UIListCtrl::addItem(UIListCtrlItem *item) {
    // A null row is dropped here, so draw can call through each stored pointer without a test.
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
    // The rows are freed while the list still holds their pointers; once it is cleared there is
    // nothing left to delete them by.
    for (int i = 1; i <= items.NumObjects(); i++) delete items.ObjectAt(i);
    items.ClearObjectList();
}

/* ------------------------------------------------------------- columns */

void UIListCtrl::addColumn(const str &title, int id, int width, bool autoSize, bool reverseSort) {
    Column *c = new Column;
    c->title = title;
    c->id = id;
    c->width = width;
    c->autoSize = autoSize;
    c->reverseSort = reverseSort;
    columns.AddObject(c);
}

const UIListCtrl::Column *UIListCtrl::getColumn(int index) const {
    if (index < 1 || index > columns.NumObjects()) return nullptr;
    return columns.ObjectAt(index);
}

void UIListCtrl::setHeaderFont(const char *name) {
    if (!headerFont) headerFont = new UIFont();
    headerFont->setFont(name);
}

/* ------------------------------------------------------------- drawing */

// Lines that do not fit the frame are not drawn: there is no scrolling.
void UIListCtrl::draw(void) {
    UIFont *rowFont = getFont();
    if (!rowFont || !columns.NumObjects()) return;
    const float width = getFrame().size.width, height = getFrame().size.height;
    // When this falls back to the row font, both names mean one object, and the color set below
    // carries over to the rows.
    UIFont *header = headerFont && headerFont->record() ? headerFont : rowFont;
    float y = (float)header->getHeight(false);
    if (y > height) return;
    header->setColor(getForegroundColor());
    float x = 0;
    for (int c = 1; c <= columns.NumObjects() && x < width; c++) {
        header->print(x + 1, 0, columns.ObjectAt(c)->title.c_str(), -1, false);
        x += (float)columns.ObjectAt(c)->width;
    }
    const float rowHeight = (float)rowFont->getHeight(false);
    if (rowHeight <= 0) return;
    // With a header of 12, rows of 10 and a height of 40, rows start at 12 and 22; a third would
    // end at 42 and is left out.
    for (int r = 1; r <= items.NumObjects() && y + rowHeight <= height; r++, y += rowHeight) {
        UIListCtrlItem *item = items.ObjectAt(r);
        float x = 0;
        for (int c = 1; c <= columns.NumObjects() && x < width; c++) {
            const Column *col = columns.ObjectAt(c);
            float w = (float)col->width;
            // The last column is cut at the frame: with a width of 200 and columns of 150 and 100,
            // the second gets 50.
            if (x + w > width) w = width - x;
            // Set again for each cell, because a row with its own colors may have left the shared
            // font in another one.
            if (!item->usesOwnColors()) rowFont->setColor(getForegroundColor());
            item->drawColumn(col->id, UIRect2D(x, y, w, rowHeight), false, rowFont);
            x += (float)col->width;
        }
    }
}
