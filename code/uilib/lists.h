// List widgets: the multi-column list control the scoreboard and the game
// lists build on, its single-column sibling and their row records.
//
// The list control owns the rows it is given and frees them when they are
// deleted or the list goes, so a caller refilling it every update does not
// grow memory. It keeps its columns and draws a header line of their titles
// and one line per row through the row's own column drawing (the scoreboard
// is read by players); selection, sorting and scrolling are not built.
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
    void setListFlag(int flag) { listFlag = flag; }
    int getListFlag(void) const { return listFlag; }

private:
    int listFlag = 0;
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
    struct Column {
        str title;
        int id = 0;
        int width = 0;  // pixels
        bool autoSize = false;
        bool reverseSort = false;
    };

    UIListCtrl() = default;
    ~UIListCtrl() override;
    UIListCtrl(const UIListCtrl &) = delete;
    UIListCtrl &operator=(const UIListCtrl &) = delete;

    virtual void sortByColumn(void) {}
    int getNumItems(void) override { return items.NumObjects(); }
    // Index 1 is the first row; an index of 0 deletes nothing.
    void deleteItem(int index) override;
    void deleteAllItems(void);

    void draw(void) override;

    void addColumn(const str &title, int id, int width, bool autoSize, bool reverseSort);
    int getNumColumns(void) const { return columns.NumObjects(); }
    // Null outside 1..getNumColumns().
    const Column *getColumn(int index) const;
    // The list takes the row; the caller keeps no other reference.
    void addItem(UIListCtrlItem *item);
    // Null outside 1..getNumItems().
    UIListCtrlItem *getItem(int index);
    void setListValue(int value) { listValue = value; }
    int getListValue(void) const { return listValue; }
    void setHeaderFont(const char *name);
    UIFont *getHeaderFont(void) const { return headerFont; }

private:
    Container<Column *> columns;
    Container<UIListCtrlItem *> items;
    UIFont *headerFont = nullptr;
    int listValue = 0;
};
