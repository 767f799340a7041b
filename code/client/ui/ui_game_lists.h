// The lists menu files may hold for the games on the local network, the
// internet servers and the saved games, and the listener of the key-binding
// menus. None fills itself yet: a list draws its background and holds no
// row, and the listener answers no event.
#pragma once

#include "objects/listener.h"
#include "uilib/uilib.h"

class bindlistener : public Listener {
    OBJECT_CLASS(bindlistener)

public:
    bindlistener() = default;
    explicit bindlistener(Listener *served) : owner(served) {}
    Listener *servedObject(void) const { return owner; }

private:
    Listener *owner = nullptr;
};

class UILANGameClass : public UIListCtrl {
    OBJECT_CLASS(UILANGameClass)

public:
    void draw(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void refreshOnShow(void) override {}
};

class UIZELTLoadGameClass : public UIListCtrl {
    OBJECT_CLASS(UIZELTLoadGameClass)

public:
    int keyEvent(int, unsigned int) override { return 0; }
    void refreshOnShow(void) override {}
};

class UIZELTServerList : public UIListCtrl {
    OBJECT_CLASS(UIZELTServerList)

public:
    void draw(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void refreshOnShow(void) override {}
    void sortByColumn(void) override {}
};
