// List widgets: the multi-column list control the scoreboard and the game
// lists build on, its single-column sibling and their row records.
//
// The list control owns the rows it is given and frees them when they are
// deleted or the list goes, so a caller refilling it every update does not
// grow memory; columns, drawing, selection and sorting are not built, and a
// list draws like any widget.
#pragma once

#include "objects/container.h"
#include "uilib/widget.h"

class UIListCtrlItem {
public:
    virtual ~UIListCtrlItem() = default;
    virtual int usesOwnColors(void) { return 0; }
    virtual str getColumnString(int) { return str(); }
    virtual int getColumnNumber(int) { return 0; }
    virtual void drawColumn(int, const UIRect2D &, bool, UIFont *) {}
    virtual int hasUnderline(void) { return 0; }
};

class UIListBase : public UIWidget {
    OBJECT_CLASS(UIListBase)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    virtual void trackScroll(void) {}
    virtual int getNumItems(void) { return 0; }
    virtual void clearItems(void) {}
    virtual void deleteItem(int) {}
    void setListFlag(int) {}
};

class ListItem : public Class {
    OBJECT_CLASS(ListItem)

public:
    ListItem() = default;
    ListItem(const str &first, int number, const str &second) : strings{first, second}, index(number) {}
    const str &getString(int which) const { return strings[which ? 1 : 0]; }
    int getIndex() const { return index; }

private:
    str strings[2];
    int index = 0;
};

class UIListBox : public UIListBase {
    OBJECT_CLASS(UIListBox)

public:
    int getValue() const { return value; }

private:
    Container<ListItem *> items;
    int value = 0;
};

class UIListCtrl : public UIListBase {
    OBJECT_CLASS(UIListCtrl)

public:
    UIListCtrl() = default;
    ~UIListCtrl() override;
    UIListCtrl(const UIListCtrl &) = delete;
    UIListCtrl &operator=(const UIListCtrl &) = delete;

    virtual void sortByColumn(void) {}
    int getNumItems(void) override { return items.NumObjects(); }
    // Index 1 is the first row; an index of 0 deletes nothing.
    void deleteItem(int index) override;
    void deleteAllItems(void);

    void addColumn(const str &, int, int, bool, bool) {}
    // The list takes the row; the caller keeps no other reference.
    void addItem(UIListCtrlItem *item);
    // Null outside 1..getNumItems().
    UIListCtrlItem *getItem(int index);
    void setListValue(int) {}
    void setHeaderFont(const char *) {}

private:
    Container<UIListCtrlItem *> items;
};
