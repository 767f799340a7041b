// Menus and the menu manager.
//
// A Menu is the widgets of one menu container (the container first, then
// its children) shown and hidden together, with their motions, show and
// hide commands and the cvars they edit. The one MenuManager knows every
// menu by name and keeps those on screen in two stacks: the main stack the
// console pushes and pops, and a stack shown over it. Every animated
// transition locks the manager until the slowest widget has finished
// moving, so repeated keys or clicks cannot start a second one.
//
// Menus hold their widgets through safe pointers: the widgets belong to the
// window manager's tree and may go first.
#pragma once

#include <vector>

#include "objects/listener.h"
#include "objects/safeptr.h"
#include "objects/str.h"
#include "uilib/widget_container.h"

extern Event EV_Menu_HideMenu;
extern Event EV_Menu_ShowMenu;
extern Event EV_MenuManager_PushMenu;
extern Event EV_MenuManager_Lock;
extern Event EV_MenuManager_Unlock;

class Menu : public Listener {
    OBJECT_CLASS(Menu)

public:
    Menu();
    explicit Menu(const str &name);

    void addWidgets(UIWidgetContainer *container);
    void removeWidgets(UIWidgetContainer *container);
    void showMenu(bool activate = true);
    void hideMenu(bool atOnce = false);
    void forceShow(void);
    void forceHide(void);
    void activateMenu(void);
    void realignWidgets(void);

    UIWidget *getFirstWidget(void) const;
    bool isVisible(void) const;
    float getMaxMotionTime(void) const;
    UIWidget *findWidget(const str &name) const;
    int numWidgets(void) const { return (int)widgets.size(); }
    UIWidget *widgetAt(int i) const { return widgets[(size_t)i].get(); }
    void passEventToWidget(const str &name, Event *ev);

    void saveLinkedCvars(void);
    void restoreLinkedCvars(void);
    void resetLinkedCvars(void);
    void checkRestartCvars(void);

    bool isFullscreen(void) const { return fullscreen; }
    int getVidMode(void) const { return vidMode; }
    void setFullscreen(bool on) { fullscreen = on; }
    void setVidMode(int mode) { vidMode = mode; }
    void setName(const str &n) { name = n; }
    const str &getName(void) const { return name; }

    void EventHideMenu(Event *ev);
    void EventShowMenu(Event *ev);

private:
    bool fullscreen = false;
    int vidMode = -1;
    std::vector<SafePtr<UIWidget>> widgets;
    str name;
};

class MenuManager : public Listener {
    OBJECT_CLASS(MenuManager)

public:
    MenuManager();
    ~MenuManager() override;

    Menu *currentMenu(void) const;
    Menu *findMenu(const str &name) const;
    bool showMenu(const str &name);
    bool pushMenu(const str &name);
    void popMenu(bool restoreCvars);
    bool clearMenus(bool atOnce);
    void showMenuOnTop(const str &name);
    void checkRestartCvars(void);
    void resetLinkedCvars(void);
    void passEventToWidget(const str &name, Event *ev);
    void passEventToAll(Event *ev);
    void listMenus(void);
    void deleteAllMenus(void);
    void realignMenus(void);
    void updateAllMenus(void);
    void addMenu(Menu *menu);
    void removeMenu(Menu *menu);

    int numMenus(void) const { return (int)menus.size(); }
    Menu *menuAt(int i) const { return menus[(size_t)i]; }
    int mainStackDepth(void) const;
    int topStackDepth(void) const;
    bool isLocked(void) const { return locked; }

    // Set by the client UI layer: true while the loading-screen menu is
    // current, when "pushmenu" is ignored. Without it nothing is.
    void setLoadingScreenTest(bool (*test)(Menu *current)) { loadingScreenTest = test; }

    void EventPushMenu(Event *ev);
    void EventLock(Event *ev);
    void EventUnlock(Event *ev);

private:
    struct StackNode {
        Menu *menu;
        StackNode *next;
    };
    static void push(StackNode *&stack, Menu *menu);
    static Menu *pop(StackNode *&stack);
    static int depth(const StackNode *stack);
    void postUnlock(float delay);

    std::vector<Menu *> menus;
    StackNode *topStack = nullptr;
    StackNode *mainStack = nullptr;
    bool locked = false;
    bool (*loadingScreenTest)(Menu *current) = nullptr;
};

extern MenuManager menuManager;
