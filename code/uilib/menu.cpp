// Menus and the menu manager: showing and hiding groups of widgets with
// their motions, the two menu stacks, the transition lock and the cvars a
// menu edits.
//
// Delays run through the timed event queue: a menu hidden with motions
// posts "hide" to each widget for when the slowest has left the screen, a
// pushed menu is posted "showmenu" for when the previous one has gone, and
// the manager posts itself "unlock" for the end of the whole transition.

#include "uilib/menu.h"

#include "objects/event.h"
#include "uilib/layout.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

// Restarts a changed latched cvar can ask for.
#define CVAR_FLAG_SOUND_RESTART 0x1000
#define CVAR_FLAG_TERRAIN_RESTART 0x2000

/* --------------------------------------------------------- declarations */

Event EV_Menu_HideMenu("hidemenu", EV_DEFAULT, nullptr, nullptr, "Hides the menu.");
Event EV_Menu_ShowMenu("showmenu", EV_DEFAULT, "B", "activate", "Shows the menu.");
Event EV_MenuManager_PushMenu("pushmenu", EV_DEFAULT, "s", "menuname", "Pushes the menu on the stack");
Event EV_MenuManager_Lock("lock", EV_DEFAULT, nullptr, nullptr, "Lock out the menu from receiving input");
Event EV_MenuManager_Unlock("unlock", EV_DEFAULT, nullptr, nullptr, "Unlock the menu from receiving input");

DEFINE_OBJECT_CLASS(Listener, Menu, nullptr) {
    {&EV_Menu_HideMenu, &Menu::EventHideMenu},
    {&EV_Menu_ShowMenu, &Menu::EventShowMenu},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(Listener, MenuManager, nullptr) {
    {&EV_MenuManager_PushMenu, &MenuManager::EventPushMenu},
    {&EV_MenuManager_Lock, &MenuManager::EventLock},
    {&EV_MenuManager_Unlock, &MenuManager::EventUnlock},
    {nullptr, nullptr}
};

// Each Menu constructor registers itself here, so this object must be constructed before the first
// menu is.
MenuManager menuManager;

/* ----------------------------------------------------------------- menu */

Menu::Menu() { menuManager.addMenu(this); }

Menu::Menu(const str &menuName) : name(menuName) { menuManager.addMenu(this); }

void Menu::addWidgets(UIWidgetContainer *container) {
    // The container goes in ahead of its children because getFirstWidget, and with it activation
    // and isVisible, takes entry 0 to be the container.
    widgets.emplace_back(container);
    for (int i = 1; i <= container->numChildren(); i++) widgets.emplace_back(container->childAt(i));
}

void Menu::removeWidgets(UIWidgetContainer *container) {
    // Only what is a child of the container at this moment is taken out; a child that has since
    // left it keeps its entry. Each search stops after its erase, as the entries behind it have
    // moved down by one.
    for (int i = 1; i <= container->numChildren(); i++) {
        UIWidget *child = container->childAt(i);
        for (size_t j = 0; j < widgets.size(); j++)
            if (widgets[j].get() == child) {
                widgets.erase(widgets.begin() + (long)j);
                break;
            }
    }
    for (size_t j = 0; j < widgets.size(); j++)
        if (widgets[j].get() == container) {
            widgets.erase(widgets.begin() + (long)j);
            break;
        }
}

// A container made from a file finishes reading it when first shown.
static void EnsureLoaded(UIWidget *w) {
    // The class test has to come before the static_cast, since a menu's entries include plain
    // child widgets that have no layout.
    if (!w->InheritsFrom(&UIWidgetContainer::ClassDefinition)) return;
    UILayout *layout = static_cast<UIWidgetContainer *>(w)->getLayout();
    if (layout) layout->ensureLoaded();
}

void Menu::showMenu(bool activate) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w) continue;
        // Loading comes before the enabled test and the motion, so both work on the widget as its
        // file leaves it. The loop reads the size again on each pass, so entries added during
        // loading would be visited too.
        EnsureLoaded(w);
        if (!w->isEnabled()) continue;
        w->setShow(true);
        w->startMotion(UI_MOTION_IN);
        w->updateOnShow();
        w->refreshOnShow();
        w->runShowCommands();
    }
    UIWidget *first = getFirstWidget();
    if (first && activate) {
        uWinMan.activateControl(first);
        first->activateFirstInOrder();
    }
    // The first responder is cleared even when activate is false, so no earlier widget keeps that
    // role over the menu just shown.
    uWinMan.setFirstResponder(nullptr);
}

void Menu::hideMenu(bool atOnce) {
    // The delay is the slowest widget's time and is used for all of them: with motions of 0.2 and
    // 0.5, both widgets are hidden at 0.5, so the menu disappears as a whole.
    float t = getMaxMotionTime();
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w) continue;
        // A widget already on its way out is left alone, so a repeated hide neither restarts its
        // motion nor posts a second hide event.
        if (w->getMotionType() == UI_MOTION_OUT && w->getMotionState() != 0) continue;
        w->startMotion(UI_MOTION_OUT);
        if (atOnce)
            w->setShow(false);
        else
            w->PostEvent(EV_Widget_Hide, t);
    }
}

void Menu::forceShow(void) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w) continue;
        EnsureLoaded(w);
        if (w->isEnabled()) w->setShow(true);
    }
}

void Menu::forceHide(void) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w) continue;
        // Unlike hideMenu, this path starts no motion and runs the hide commands directly, before
        // the widget is hidden.
        w->runHideCommands();
        w->setShow(false);
    }
}

void Menu::activateMenu(void) {
    // This shows nothing: it gives control to a menu that is already up and brings its container
    // to the front.
    UIWidget *first = getFirstWidget();
    if (!first) return;
    uWinMan.activateControl(first);
    first->activateFirstInOrder();
    uWinMan.setFirstResponder(nullptr);
    first->bringToFront();
}

void Menu::realignWidgets(void) {
    for (size_t i = 0; i < widgets.size(); i++)
        if (UIWidget *w = widgets[i].get()) w->realignIfFlagged();
}

UIWidget *Menu::getFirstWidget(void) const { return widgets.empty() ? nullptr : widgets[0].get(); }

bool Menu::isVisible(void) const {
    // The container alone decides; a child's own state does not count, and a menu whose container
    // is gone is not visible.
    UIWidget *first = getFirstWidget();
    return first && first->isVisible();
}

float Menu::getMaxMotionTime(void) const {
    // The result is 0 for a menu with no widgets or no motions, which pushMenu takes as leave to
    // show the next menu at once.
    float t = 0;
    for (size_t i = 0; i < widgets.size(); i++)
        if (UIWidget *w = widgets[i].get())
            if (w->getMotionTime() > t) t = w->getMotionTime();
    return t;
}

UIWidget *Menu::findWidget(const str &widgetName) const {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (w && !str::Icmp(w->getName().c_str(), widgetName.c_str())) return w;
    }
    return nullptr;
}

void Menu::passEventToWidget(const str &widgetName, Event *ev) {
    // Every widget of that name that responds gets the event, where findWidget stops at the first
    // match. The caller gives the event up: it must come from new and is deleted here even if no
    // widget took it.
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (w && w->getName() == widgetName && w->RespondsTo(ev->GetName())) w->ProcessEvent(*ev);
    }
    delete ev;
}

// Without an argument the menu leaves with its motions; a true argument hides it at once.
void Menu::EventHideMenu(Event *ev) { hideMenu(ev->NumArgs() >= 1 && ev->GetBoolean(1)); }

// Without an argument the menu is also activated, which is how the manager's own show events
// arrive.
void Menu::EventShowMenu(Event *ev) { showMenu(ev->NumArgs() < 1 || ev->GetBoolean(1)); }

/* --------------------------------------------------------- linked cvars */

void Menu::saveLinkedCvars(void) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w || !w->getLinkCvar().length()) continue;
        const char *name = w->getLinkCvar().c_str();
        cvar_t *var = UILib_FindCvar(name);
        // A pending latched value is preferred to the current one: with 1 in force and 2 latched,
        // 2 is saved. That is what the player last chose, and checkRestartCvars compares against
        // it. A cvar that does not exist saves an empty string.
        w->setSavedLinkValue(var ? str(var->latchedString ? var->latchedString : UILib_CvarString(name, ""))
                                 : str());
    }
}

void Menu::restoreLinkedCvars(void) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        // This writes back what saveLinkedCvars stored, so that must have run when the menu was
        // opened.
        if (w && w->getLinkCvar().length()) uii.setCvar(w->getLinkCvar().c_str(), w->getSavedLinkValue().c_str());
    }
}

void Menu::resetLinkedCvars(void) {
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (w && w->getLinkCvar().length()) uii.resetCvar(w->getLinkCvar().c_str());
    }
}

// A video restart restarts everything, so it is queued alone.
void Menu::checkRestartCvars(void) {
    bool video = false, sound = false, terrain = false;
    for (size_t i = 0; i < widgets.size(); i++) {
        UIWidget *w = widgets[i].get();
        if (!w || !w->getLinkCvar().length()) continue;
        cvar_t *var = uii.findCvar(w->getLinkCvar().c_str());
        if (!var || !var->latchedString) continue;
        // Only a change made since the menu opened counts. With 1 saved and 2 latched a restart is
        // due; with 2 saved and 2 latched the change was already pending and asks for nothing
        // here.
        if (!str::Icmp(var->latchedString, w->getSavedLinkValue().c_str())) continue;
        // One cvar asks for one restart at most: with CVAR_LATCH set, its sound and terrain flags
        // are not looked at.
        if (var->flags & CVAR_LATCH)
            video = true;
        else if (var->flags & CVAR_FLAG_SOUND_RESTART)
            sound = true;
        else if (var->flags & CVAR_FLAG_TERRAIN_RESTART)
            terrain = true;
    }
    if (video) {
        uii.addCommandText("vid_restart\n");
        return;
    }
    if (sound) uii.addCommandText("snd_restart\n");
    if (terrain) uii.addCommandText("ter_restart\n");
}

/* ------------------------------------------------------ manager: stacks */

MenuManager::MenuManager() {}

MenuManager::~MenuManager() {
    // Only the stack nodes are freed here; the menus they point to are not deleted.
    while (pop(topStack)) {
    }
    while (pop(mainStack)) {
    }
}

// The stack is passed by reference, so the caller's own head pointer moves to the new node, whose
// next is the old top.
void MenuManager::push(StackNode *&stack, Menu *menu) { stack = new StackNode{menu, stack}; }

Menu *MenuManager::pop(StackNode *&stack) {
    if (!stack) return nullptr;
    StackNode *top = stack;
    // The menu is read out before the node is deleted. Null means an empty stack, which the loops
    // that drain a stack rely on to end.
    Menu *menu = top->menu;
    stack = top->next;
    delete top;
    return menu;
}

int MenuManager::depth(const StackNode *stack) {
    int n = 0;
    for (; stack; stack = stack->next) n++;
    return n;
}

int MenuManager::mainStackDepth(void) const { return depth(mainStack); }
int MenuManager::topStackDepth(void) const { return depth(topStack); }

void MenuManager::postUnlock(float delay) {
    // The lock is taken now but released only when the posted event is processed, so even a delay
    // of 0 goes through the event queue.
    locked = true;
    PostEvent(EV_MenuManager_Unlock, delay);
}

Menu *MenuManager::currentMenu(void) const {
    // A menu shown on top hides the main stack from callers, so cvar checks and widget events go
    // to it first.
    if (topStack) return topStack->menu;
    if (mainStack) return mainStack->menu;
    return nullptr;
}

// Names are compared without case, and of two menus with the same name the one registered first is
// found.
Menu *MenuManager::findMenu(const str &menuName) const {
    for (Menu *m : menus)
        if (!str::Icmp(m->getName().c_str(), menuName.c_str())) return m;
    return nullptr;
}

/* ------------------------------------------------- manager: transitions */

bool MenuManager::showMenu(const str &menuName) {
    Menu *menu = findMenu(menuName);
    if (!menu) {
        uii.printf("Couldn't find menu %s\n", menuName.c_str());
        return false;
    }
    // Only the top of the main stack is compared, so a menu lying deeper can be stacked again.
    if (mainStack && mainStack->menu == menu) return false;
    // The values are saved before the menu is shown, so that nothing its show commands do to the
    // cvars gets into the saved copy. The switch itself is immediate: the old menu is forced off,
    // and the lock is neither tested nor taken.
    menu->saveLinkedCvars();
    if (mainStack) mainStack->menu->forceHide();
    menu->ProcessEvent(EV_Menu_ShowMenu);
    push(mainStack, menu);
    return true;
}

bool MenuManager::pushMenu(const str &menuName) {
    if (locked) return false;
    Menu *menu = findMenu(menuName);
    if (!menu) {
        uii.printf("Couldn't find menu %s\n", menuName.c_str());
        return false;
    }
    if (mainStack && mainStack->menu == menu) return false;
    menu->saveLinkedCvars();
    float t = 0;
    if (mainStack) {
        Menu *previous = mainStack->menu;
        // The new menu waits for the old one to leave. If the old menu needs 0.5 and the new one
        // 0.3, the show event is posted for 0.5 and the unlock for 0.8. With no motion to wait
        // for, the show event is processed directly.
        t = previous->getMaxMotionTime();
        previous->ProcessEvent(EV_Menu_HideMenu);
        if (t != 0)
            menu->PostEvent(EV_Menu_ShowMenu, t);
        else
            menu->ProcessEvent(EV_Menu_ShowMenu);
    } else {
        menu->ProcessEvent(EV_Menu_ShowMenu);
    }
    postUnlock(t + menu->getMaxMotionTime());
    // Pushed last, so currentMenu does not yet give this menu while a show event processed above
    // is running.
    push(mainStack, menu);
    return true;
}

void MenuManager::popMenu(bool restoreCvars) {
    if (locked) return;
    // The top stack goes first and by itself: the main stack's menu has stayed up beneath, so
    // nothing has to be shown again and no lock is taken.
    if (topStack) {
        Menu *menu = pop(topStack);
        if (restoreCvars) menu->restoreLinkedCvars();
        menu->ProcessEvent(EV_Menu_HideMenu);
        return;
    }
    float t = 0;
    if (mainStack) {
        Menu *menu = pop(mainStack);
        if (restoreCvars) menu->restoreLinkedCvars();
        t = menu->getMaxMotionTime();
        menu->ProcessEvent(EV_Menu_HideMenu);
        // The menu underneath was hidden when this one was pushed, so it is shown again once the
        // leaving one has finished its motion.
        if (mainStack) mainStack->menu->PostEvent(EV_Menu_ShowMenu, t);
    }
    postUnlock(t);
}

bool MenuManager::clearMenus(bool atOnce) {
    if (locked) return false;
    // With both stacks empty this reports success without looking for visible menus, so one put up
    // by forceShow alone stays.
    if (!topStack && !mainStack) return true;
    std::vector<Menu *> leaving;
    while (Menu *m = pop(topStack)) leaving.push_back(m);
    while (Menu *m = pop(mainStack)) leaving.push_back(m);
    // Once something is stacked, menus that are visible without being on a stack leave as well.
    for (Menu *m : menus)
        if (m->isVisible()) leaving.push_back(m);
    float t = 0;
    for (Menu *m : leaving) {
        if (atOnce)
            m->forceHide();
        else
            m->ProcessEvent(EV_Menu_HideMenu);
        // All menus leave together, so the lock lasts for the longest time and not the sum: 0.2
        // and 0.5 give 0.5.
        if (m->getMaxMotionTime() > t) t = m->getMaxMotionTime();
    }
    // Hiding at once leaves no motion to wait for, so the manager stays open for a new menu
    // straight away.
    if (!atOnce) postUnlock(t);
    return true;
}

void MenuManager::showMenuOnTop(const str &menuName) {
    if (locked) return;
    Menu *menu = findMenu(menuName);
    if (!menu) {
        uii.printf("Couldn't find menu %s\n", menuName.c_str());
        return;
    }
    menu->saveLinkedCvars();
    menu->ProcessEvent(EV_Menu_ShowMenu);
    // Only this menu's own motion is waited for, as the main stack is left as it is and nothing
    // has to leave first.
    postUnlock(menu->getMaxMotionTime());
    push(topStack, menu);
}

/* ------------------------------ manager: the current menu and all menus */

void MenuManager::checkRestartCvars(void) {
    if (Menu *m = currentMenu()) m->checkRestartCvars();
}

void MenuManager::resetLinkedCvars(void) {
    if (Menu *m = currentMenu()) m->resetLinkedCvars();
}

void MenuManager::passEventToWidget(const str &widgetName, Event *ev) {
    // The event is deleted exactly once on either path: Menu::passEventToWidget frees it after
    // delivery, and the else branch does so when no menu is up.
    if (Menu *m = currentMenu())
        m->passEventToWidget(widgetName, ev);
    else
        delete ev;
}

void MenuManager::passEventToAll(Event *ev) {
    for (Menu *m : menus)
        for (int i = 0; i < m->numWidgets(); i++) {
            UIWidget *w = m->widgetAt(i);
            if (w && w->RespondsTo(ev->GetName())) w->ProcessEvent(*ev);
        }
    // One event serves all widgets of all menus, shown or not, so it can be deleted only after the
    // last delivery.
    delete ev;
}

void MenuManager::listMenus(void) {
    for (Menu *m : menus) uii.printf("%s\n", m->getName().c_str());
}

void MenuManager::deleteAllMenus(void) {
    // The stacks are emptied first because their nodes hold plain pointers to the menus about to
    // be deleted.
    while (pop(topStack)) {
    }
    while (pop(mainStack)) {
    }
    std::vector<Menu *> all;
    // The list is swapped out, so the manager already knows no menus while they are being
    // destroyed, newest first. Each registered menu must therefore have come from new.
    all.swap(menus);
    for (size_t i = all.size(); i-- > 0;) delete all[i];
}

void MenuManager::realignMenus(void) {}

void MenuManager::updateAllMenus(void) {
    // Hidden menus are refreshed too; only entries whose widget has gone are skipped.
    for (Menu *m : menus)
        for (int i = 0; i < m->numWidgets(); i++)
            if (UIWidget *w = m->widgetAt(i)) {
                w->refreshOnShow();
                w->updateOnShow();
            }
}

void MenuManager::addMenu(Menu *menu) { menus.push_back(menu); }

// This takes the menu out of the list of known names only. It neither deletes the menu nor touches
// the stacks, so a menu still stacked stays there by its plain pointer.
void MenuManager::removeMenu(Menu *menu) {
    for (size_t i = 0; i < menus.size(); i++)
        if (menus[i] == menu) {
            menus.erase(menus.begin() + (long)i);
            return;
        }
}

/* ------------------------------------------------------ manager: events */

void MenuManager::EventPushMenu(Event *ev) {
    str menuName = ev->GetString(1);
    // The test is handed null when both stacks are empty, so it has to accept that.
    if (loadingScreenTest && loadingScreenTest(currentMenu())) return;
    pushMenu(menuName);
}

// No unlock is posted here, so the lock holds until an unlock event arrives, whether sent for this
// or left from an earlier transition.
void MenuManager::EventLock(Event *) { locked = true; }
void MenuManager::EventUnlock(Event *) { locked = false; }
