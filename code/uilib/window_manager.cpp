// The window manager: mouse and key routing, activation, drawing of the
// whole tree and the cursor, shared shader references and widget commands.
//
// Mouse state is compared frame to frame: a press and a release inside one
// frame are never seen, drags start on the second frame of a press. Every
// event of one frame is sent through a safe pointer to its target, so a
// target that deletes itself while handling one gets no more.

#include "uilib/window_manager.h"

#include "uilib/library.h"
#include "uilib/menu.h"
#include "uilib/widget_container.h"

/* --------------------------------------------------------- declarations */

Event W_AnyMouseDown("any_mouse_down", EV_DEFAULT, "ffi", "xpos ypos buttons", "Any mouse button has been pressed");
// The "ffi" in these declarations stands for two floats and an integer, the order in which
// sendMouseEvent adds x, y and the button mask; change both together.
Event W_AnyMouseUp("any_mouse_up", EV_DEFAULT, "ffi", "xpos ypos buttons", "Any mouse button has been released");
Event W_CenterMouseDown("center_mouse_down", EV_DEFAULT, "ffi", "xpos ypos buttons",
                        "Center mouse button has been pressed down");
Event W_CenterMouseDragged("center_mousedragged", EV_DEFAULT, "ffi", "xpos ypos buttons",
                           "Mouse was moved in a widget with the center button down");
Event W_CenterMouseUp("center_mouse_up", EV_DEFAULT, "ffi", "xpos ypos buttons",
                      "Center mouse button has been released");
Event W_LeftMouseDown("left_mouse_down", EV_DEFAULT, "ffi", "xpos ypos buttons",
                      "Left mouse button has been pressed down");
Event W_LeftMouseDragged("left_mousedragged", EV_DEFAULT, "ffi", "xpos ypos buttons",
                         "Mouse was moved in a widget with the left button down");
Event W_LeftMouseUp("left_mouse_up", EV_DEFAULT, "ffi", "xpos ypos buttons", "Left mouse button has been released");
Event W_MouseEntered("mouse_entered", EV_DEFAULT, "ffi", "xpos ypos buttons", "Mouse Entered a widget event");
Event W_MouseExited("mouse_exited", EV_DEFAULT, "ffi", "xpos ypos buttons", "Mouse exiting a widget event");
Event W_MouseMoved("mouse_moved", EV_DEFAULT, "ffi", "xpos ypos buttons",
                   "Mouse was moved in a widget with no buttons down");
Event W_RightMouseDown("right_mouse_down", EV_DEFAULT, "ffi", "xpos ypos buttons",
                       "Right mouse button has been pressed down");
Event W_RightMouseDragged("right_mousedragged", EV_DEFAULT, "ffi", "xpos ypos buttons",
                          "Mouse was moved in a widget with the right button down");
Event W_RightMouseUp("right_mouse_up", EV_DEFAULT, "ffi", "xpos ypos buttons",
                     "Right mouse button has been released");

// The response table holds only its terminator: the manager gives no event a handler of its own,
// and input reaches it through direct calls.
DEFINE_OBJECT_CLASS(UIWidget, UIWindowManager, nullptr) {
    {nullptr, nullptr}
};

UIWindowManager uWinMan;

// A plain bool with static storage is false before any constructor runs, so isDying can be asked
// before uWinMan exists. Once the destructor sets it, nothing sets it back.
static bool wm_dying;

/* ---------------------------------------------------- shader references */

int UIShaderRef::registerNoMip(void) {
    // The flag decides, not the handle, so a handle of 0 counts as an answer and is not asked for
    // again each frame.
    if (!registered) {
        handle = uii.registerShaderNoMip(name.c_str());
        registered = true;
    }
    return handle;
}

// Shares its flag and handle with registerNoMip: whichever of the two runs first fixes the handle,
// and the other just returns it until invalidate is called.
int UIShaderRef::registerAlt(void) {
    if (!registered) {
        handle = uii.registerShaderAlt(name.c_str());
        registered = true;
    }
    return handle;
}

// Finds the reference by name or adds one, so equal names share one object. No handle is asked for
// here; that waits for the first registerNoMip or registerAlt. The manager keeps ownership, so
// callers must not delete the result.
UIShaderRef *UIWindowManager::registerShader(const str &shaderName) {
    for (int i = 1; i <= shaders.NumObjects(); i++)
        if (shaders.ObjectAt(i)->getName() == shaderName) return shaders.ObjectAt(i);
    UIShaderRef *ref = new UIShaderRef(shaderName);
    shaders.AddObject(ref);
    return ref;
}

UIShaderRef *UIWindowManager::registerShaderNow(const str &shaderName) {
    for (int i = 1; i <= shaders.NumObjects(); i++)
        if (shaders.ObjectAt(i)->getName() == shaderName) {
            shaders.ObjectAt(i)->registerNoMip();
            return shaders.ObjectAt(i);
        }
    return registerShader(shaderName);
}

// The old handle numbers stay in place and only the flags drop, so the next register call on each
// reference fetches a new handle.
void UIWindowManager::invalidateShaders(void) {
    for (int i = 1; i <= shaders.NumObjects(); i++) shaders.ObjectAt(i)->invalidate();
}

// Does something only for references whose flag is down, so after a renderer restart
// invalidateShaders has to run first.
void UIWindowManager::reregisterShaders(void) {
    for (int i = 1; i <= shaders.NumObjects(); i++) shaders.ObjectAt(i)->registerAlt();
}

/* ----------------------------------------------------------------- life */

UIWindowManager::UIWindowManager() { setBorderStyle(UI_BORDER_NONE); }

// At process exit: whatever is left of the tree goes while this is still a
// whole window manager, sending no signals and handing nothing on.
UIWindowManager::~UIWindowManager() {
    // Set before the first child is deleted, so that widget destructors asking isDying already get
    // true.
    wm_dying = true;
    activeControl = nullptr;
    while (children.NumObjects()) delete children.ObjectAt(children.NumObjects());
    // The entries are deleted without being removed, which is enough here because both containers
    // go away with the manager itself.
    for (int i = 1; i <= shaders.NumObjects(); i++) delete shaders.ObjectAt(i);
    for (int i = 1; i <= commands.NumObjects(); i++) delete commands.ObjectAt(i);
}

bool UIWindowManager::isDying(void) { return wm_dying; }

void UIWindowManager::init(const UIRect2D &screen, const char *fontName) {
    setFrame(screen);
    delete font;
    // Cleared between delete and new so that the member never points at the deleted font while the
    // new one is being built.
    font = nullptr;
    font = new UIFont(fontName);
}

// Unlike the destructor, this leaves an object that can be used again: each entry is also removed
// from its container, last one first, so later registrations start from empty lists.
void UIWindowManager::shutdown(void) {
    while (shaders.NumObjects()) {
        delete shaders.ObjectAt(shaders.NumObjects());
        shaders.RemoveObjectAt(shaders.NumObjects());
    }
    // The cursor is a raw pointer to one of the references just deleted. Null makes drawScreen
    // skip it and the next updateMouse set the default picture again.
    cursor = nullptr;
    while (commands.NumObjects()) {
        delete commands.ObjectAt(commands.NumObjects());
        commands.RemoveObjectAt(commands.NumObjects());
    }
    UIWidget::shutdown();
}

/* ---------------------------------------------------------------- mouse */

void UIWindowManager::sendMouseEvent(UIWidget *target, const Event &declaration, const UIPoint2D &point,
                                     int buttons) {
    // A null target means whoever holds the capture. A disabled target swallows the event; it is
    // not passed on to a parent.
    if (!target) target = capture.get();
    if (!target || !target->isEnabled()) return;
    Event *ev = new Event(declaration);
    ev->AddFloat(point.x);
    ev->AddFloat(point.y);
    ev->AddInteger(buttons);
    target->ProcessEvent(ev);
}

// Picks the widget that gets the mouse: a capturing widget wherever the pointer is, else the
// topmost hit, else the background, else the manager. The result is never null.
UIWidget *UIWindowManager::widgetUnderMouse(const UIPoint2D &point) {
    // The safe pointer reads null before the first use and after a capturing widget was deleted;
    // both cases fall back to the manager, which stands for "no capture".
    if (!capture) capture = this;
    if (capture.get() != this) return capture.get();
    UIWidget *background = backgroundWidget.get();
    // Backwards, because drawScreen draws the list forwards: the last child lies on top and must
    // be asked first.
    for (int i = children.NumObjects(); i >= 1; i--) {
        UIWidget *w = children.ObjectAt(i);
        // The background is drawn below all others whatever its place in the list, so it must not
        // win here even when it is the last child.
        if (w == background) continue;
        if (UIWidget *hit = w->widgetAt(point)) return hit;
    }
    if (background)
        if (UIWidget *hit = background->widgetAt(point)) return hit;
    return this;
}

// Null releases the capture. The manager itself is stored as the neutral value, and
// getFirstResponder turns it back into null for callers.
void UIWindowManager::setFirstResponder(UIWidget *widget) { capture = widget ? widget : this; }

UIWidget *UIWindowManager::getFirstResponder(void) const {
    return capture.get() == this ? nullptr : capture.get();
}

// Reads the holder before resetting the capture, so the caller learns who had it; null when nobody
// did.
UIWidget *UIWindowManager::takeFirstResponder(void) {
    UIWidget *w = getFirstResponder();
    capture = this;
    return w;
}

// Run once per frame. It compares the new mouse state with the saved one and sends exit and enter
// first, then movement, then button changes, and saves the state last.
void UIWindowManager::updateMouse(void) {
    int buttons = uid.mouseButtons;
    UIPoint2D pos((float)uid.mouseX, (float)uid.mouseY);

    // A bind user takes the mouse ahead of any capture. The target is fixed for the whole frame,
    // so a capture set by a handler below counts from the next frame.
    SafePtr<UIWidget> target(bindUser.get() ? bindUser.get() : widgetUnderMouse(pos));
    // Sends to the target unless an earlier event of this frame deleted it.
    auto send = [&](const Event &ev, int b) {
        if (target) sendMouseEvent(target, ev, pos, b);
    };

    if (target.get() != mouseWidget.get()) {
        sendMouseEvent(mouseWidget.get(), W_MouseExited, pos, buttons);
        send(W_MouseEntered, buttons);
    }

    if (pos.x != lastMouse.x || pos.y != lastMouse.y) {
        // Bit 1 is left, 2 right and 4 center; the order must match the event array below.
        const int bits[3] = {1, 2, 4};
        const Event *dragged[3] = {&W_LeftMouseDragged, &W_RightMouseDragged, &W_CenterMouseDragged};
        for (int i = 0; i < 3; i++)
            if ((buttons & bits[i]) && (lastButtons & bits[i])) send(*dragged[i], buttons);
        // With a button down no plain move is sent. On the first frame of a left press (buttons 1,
        // last 0) a movement therefore sends neither a drag nor a move.
        if (!(buttons & 7)) send(W_MouseMoved, 0);
    }

    // Keeps just the bits that differ: going from 1 to 3 gives 2, so the right button reports a
    // press while the held left one stays silent.
    int changed = buttons ^ lastButtons;
    if (changed & 1) {
        if (buttons & 1) {
            uii.setUIKeyCatcher();
            // Activation comes before the press event, so the handler runs with the keyboard
            // already moved. Its signals may delete the target, which the check inside send
            // catches.
            if (target) activateControl(target);
            send(W_LeftMouseDown, buttons);
        } else {
            send(W_LeftMouseUp, buttons);
        }
    }
    if (changed & 2) send((buttons & 2) ? W_RightMouseDown : W_RightMouseUp, buttons);
    if (changed & 4) send((buttons & 4) ? W_CenterMouseDown : W_CenterMouseUp, buttons);
    if (buttons != lastButtons) {
        send(W_AnyMouseDown, buttons);
        send(W_AnyMouseUp, buttons);
    }

    lastButtons = buttons;
    lastMouse = pos;
    // Reads null when the target was deleted during this frame, so whatever is under the mouse
    // next frame gets a fresh enter event.
    mouseWidget = target.get();
    if (!cursor) setCursor("gfx/2d/mouse_cursor");
}

void UIWindowManager::setCursor(const char *shaderName) {
    cursor = registerShader(shaderName);
    cursorName = shaderName;
    if (!cursor) uii.printf("Could not register shader '%s'\n", shaderName);
}

/* -------------------------------------------------------------- drawing */

void UIWindowManager::drawScreen(void) {
    UIWidget *background = backgroundWidget.get();
    if (!background) {
        display(1.0f);
    } else {
        // The background goes first and is skipped in the loop, so it is drawn once and below
        // everything. On this path the children are displayed one by one instead of through the
        // manager's own display.
        background->display(1.0f);
        for (int i = 1; i <= children.NumObjects(); i++)
            if (children.ObjectAt(i) != background) children.ObjectAt(i)->display(1.0f);
    }

    // The cursor is drawn after all widgets so that nothing covers it.
    if (!cursor || !cursorShown || !uid.cursorActive) return;
    set2D();
    uii.setColor(UIColorWhite.rgba());
    // Asking each frame costs only a flag test once registered, and it picks up a new handle by
    // itself after invalidateShaders.
    uii.drawStretchPic((float)uid.mouseX, (float)uid.mouseY, 0, 0, 0, 0, 1, 1, cursor->registerNoMip());
    if (!font) return;
    font->setColor(UIColorWhite);
    if (UILib_CvarInteger("ui_drawcoords", 0)) {
        char text[32];
        // Two ints of at most 11 characters, a colon and the terminator need 24 bytes, so 32 hold
        // any position.
        str::FormatBounded(text, sizeof(text), "%d:%d", uid.mouseX, uid.mouseY);
        font->print((float)(uid.mouseX + 10), (float)(uid.mouseY - 10), text, -1, virtualRes);
    }
}

// The widget becomes a child of the manager and is stretched to its frame. Null only forgets the
// current one: it stays in the tree and is then drawn and hit like any other child.
void UIWindowManager::setBackgroundWidget(UIWidget *widget) {
    backgroundWidget = widget;
    if (widget) {
        widget->setParent(this);
        widget->setFrame(frame);
    }
}

/* ----------------------------------------------------------- activation */

void UIWindowManager::activateControl(UIWidget *widget) {
    // A click often lands on a part that cannot take the keyboard, such as a label; the nearest
    // ancestor that is both activatable and enabled gets it instead.
    UIWidget *w = widget;
    while (w && w != this && !(w->isActivatable() && w->isEnabled())) w = w->getParent();
    if (!w || w == this) return;  // nothing on the way up may take the keyboard
    // Activating the active control again sends no signals and does not raise it.
    if (w == activeControl.get()) return;

    // The deactivation signal below runs foreign handlers that may delete either widget, so both
    // are held by safe pointers and tested again afterwards.
    SafePtr<UIWidget> next(w);
    if (activeControl) {
        SafePtr<UIWidget> old(activeControl.get());
        // Cleared before the signal, so a handler that activates another control does not
        // deactivate the old one a second time.
        activeControl = nullptr;
        old->sendSignal(W_Deactivated);
        if (old) {
            old->setHighlighted(false);
            old->setPressed(false);
        }
        // A receiver of the deactivation chose another control itself.
        if (activeControl || !next) return;
    }
    // Stored before any call on the widget, so handlers of W_Activated already see it as the
    // active control.
    activeControl = next.get();
    next->setHighlighted(true);
    next->updateContainerOrder();
    next->bringToFront();
    next->sendSignal(W_Activated);
}

void UIWindowManager::deactivateCurrentControl(void) {
    UIWidget *old = activeControl.get();
    // Cleared before the signal, so a control that a receiver activates in response is kept and
    // not wiped afterwards.
    activeControl = nullptr;
    if (old) old->sendSignal(W_Deactivated);
}

// Hands the keyboard on from the active control: at each level, going up, the siblings before it
// are tried first, then those after it. With children A, B, C, D and B active the order is A, D,
// C.
void UIWindowManager::activateNextControl(void) {
    UIWidget *w = activeControl.get();
    if (!w) return;
    for (; w->getParent(); w = w->getParent()) {
        UIWidget *p = w->getParent();
        // A parent being destroyed takes its children along, so none of them may be chosen; the
        // search goes on one level higher.
        if (p->isDying()) continue;
        UIWidget *found = nullptr;
        for (UIWidget *s = p->getPrevChild(w); s && !found; s = p->getPrevChild(s))
            if (s->isActivatable()) found = s;
        for (int i = p->numChildren(); !found && i >= 1 && p->childAt(i) != w; i--)
            if (p->childAt(i)->isActivatable()) found = p->childAt(i);
        if (found) {
            activateControl(found);
            return;
        }
    }
    // No level up to the root offered a candidate, so nothing holds the keyboard.
    deactivateCurrentControl();
}

void UIWindowManager::deactivateFloatingWindows(void) {
    // The classes are looked up by name, and a null result just skips that kind of widget.
    ClassDef *floating = FindClass("UIFloatingWindow");
    ClassDef *popup = FindClass("UIPopupMenu");
    for (int i = children.NumObjects(); i >= 1; i--) {
        // A handler may remove several children at once. If 5 shrink to 3 while i is 5, the index
        // 4 is skipped and the walk goes on at 3.
        if (i > children.NumObjects()) continue;
        UIWidget *w = children.ObjectAt(i);
        if (floating && w->InheritsFrom(floating))
            w->sendSignal(W_Deactivated);
        else if (popup && w->InheritsFrom(popup))
            w->ProcessEvent(W_Deactivated);
    }
}

// Looks at direct children of the manager only; a dialog placed deeper in the tree is not counted.
bool UIWindowManager::dialogExists(void) const {
    ClassDef *dialog = FindClass("UIDialog");
    if (!dialog) return false;
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->InheritsFrom(dialog)) return true;
    return false;
}

/* ---------------------------------------------------------------- menus */

void UIWindowManager::createMenus(void) {
    // Old menus go first, so reading the menu files again does not leave two menus for one
    // container.
    menuManager.deleteAllMenus();
    for (int i = 1; i <= children.NumObjects(); i++) {
        UIWidget *w = children.ObjectAt(i);
        if (!w->InheritsFrom(&UIWidgetContainer::ClassDefinition)) continue;
        UIWidgetContainer *c = static_cast<UIWidgetContainer *>(w);
        Menu *menu = new Menu(c->getName());
        menu->setFullscreen(c->isFullscreen());
        menu->setVidMode(c->getVidMode());
        menu->addWidgets(c);
        menu->forceHide();
    }
}

/* ----------------------------------------------------------------- keys */

UIWidget *UIWindowManager::topLevelAncestor(UIWidget *w) const {
    // Null and the manager have no top-level ancestor. The walk also ends in null for a widget
    // whose topmost parent is not attached to the manager.
    if (!w || w == this) return nullptr;
    while (w->getParent() && w->getParent() != this) w = w->getParent();
    return w->getParent() == this ? w : nullptr;
}

void UIWindowManager::cycleTopLevel(void) {
    int n = children.NumObjects();
    if (!n) return;
    UIWidget *start = topLevelAncestor(activeControl.get());
    // Containers count from 1 and IndexOfObject gives 0 for an absent object, hence the fallback
    // to 1 below.
    int s = start ? children.IndexOfObject(start) : 1;
    if (!s) s = 1;
    // After the start in order, then from the first up to the start.
    for (int k = 1; k <= n; k++) {
        // Steps through 1-based places with wrap-around: for n = 4 and s = 2 the order is 3, 4, 1,
        // 2. The start comes last, so it is chosen again only when no other qualifies.
        UIWidget *c = children.ObjectAt((s - 1 + k) % n + 1);
        if (!c->isAlwaysOnBottom() && c->isActivatable()) {
            activateControl(c);
            return;
        }
    }
}

// Offers a key in fixed order: window cycling, the bind user, the active control, then navigation
// within its top-level container. Every path returns 1, so callers see each key as handled.
int UIWindowManager::keyEvent(int key, unsigned int time) {
    if (key == K_TAB && (uii.isKeyDown(K_CTRL) || uii.isKeyDown(K_DEL))) {
        cycleTopLevel();
        return 1;
    }
    // While a widget waits for a key to bind, it gets arrows and other navigation keys too, and
    // the active control sees none of them.
    if (bindUser) {
        bindUser->keyEvent(key, time);
        return 1;
    }
    if (activeControl && activeControl->keyEvent(key, time)) return 1;
    if (!activeControl) return 1;  // it may have gone while handling the key

    // Reached only when the active control refused the key. Arrows move through the container's
    // order; any other key hands the keyboard to the container.
    UIWidget *top = topLevelAncestor(activeControl.get());
    if (!top || !top->InheritsFrom(&UIWidgetContainer::ClassDefinition)) return 1;
    UIWidgetContainer *c = static_cast<UIWidgetContainer *>(top);
    if (key == K_DOWNARROW) {
        if (UIWidget *w = c->nextInOrder()) activateControl(w);
    } else if (key == K_UPARROW) {
        if (UIWidget *w = c->prevInOrder()) activateControl(w);
    } else {
        activateControl(c);
    }
    return 1;
}

void UIWindowManager::charEvent(int ch) {
    if (activeControl) activeControl->charEvent(ch);
}

/* ------------------------------------------------------ widget commands */

int UIWindowManager::registerWidgetCommand(const str &command) {
    for (int i = 1; i <= commands.NumObjects(); i++)
        if (commands.ObjectAt(i)->command == command) return i;
    UIWidgetCommand *c = new UIWidgetCommand;
    c->command = command;
    uii.keysForCommand(command.c_str(), &c->firstKey, &c->alternateKey);
    return commands.AddObject(c);
}

str UIWindowManager::getKeyNameForCommand(const str &command, int index, bool alternate, int *firstKey,
                                         int *alternateKey) {
    // On either mismatch the function returns before writing firstKey and alternateKey, so the
    // caller's variables keep their old values.
    if (index > commands.NumObjects()) return "Invalid Command";
    UIWidgetCommand *c = commands.ObjectAt(index);
    if (c->command != command) return "Invalid Command";
    // A negative key means none is known, so the bindings are asked for again; this finds keys
    // that were bound elsewhere after registration.
    if (c->firstKey < 0 || c->alternateKey < 0) uii.keysForCommand(command.c_str(), &c->firstKey, &c->alternateKey);

    // Keys rebound elsewhere since are dropped; the alternate is checked
    // first, so a key moved up into the first place has been checked too.
    auto stale = [&](int key) {
        const char *binding = uii.getKeyBinding(key);
        return !binding || str::Cmp(binding, command.c_str()) != 0;
    };
    if (c->alternateKey >= 0 && stale(c->alternateKey)) c->alternateKey = -1;
    if (c->firstKey >= 0 && stale(c->firstKey)) {
        // With first 10 and alternate 20, losing 10 leaves first 20 and no alternate, so a single
        // remaining key always shows in the first place.
        c->firstKey = c->alternateKey;
        c->alternateKey = -1;
    }
    if (firstKey) *firstKey = c->firstKey;
    if (alternateKey) *alternateKey = c->alternateKey;
    int wanted = alternate ? c->alternateKey : c->firstKey;
    if (wanted == -1) return "None";
    return uii.keyNumToString(wanted);
}

// Puts a key in the first or alternate place of a command and keeps record and engine binding in
// step. The index must come from registerWidgetCommand, since it is used without a range check.
void UIWindowManager::BindKeyToCommand(const str &command, int key, int index, bool alternate) {
    UIWidgetCommand *c = commands.ObjectAt(index);
    if (c->command.length() && c->command != command) {
        // Binding anyway would give the key a command the widget never asked for.
        Warning("UIWindowManager::BindKeyToCommand", "Invalid bind command '%s' for widget command '%s'\n",
                command.c_str(), c->command.c_str());
        return;
    }
    if (!command.length()) {
        uii.setKeyBinding(key, "");
        return;
    }
    if (!alternate) {
        if (key != c->firstKey) {
            if (key == c->alternateKey) {
                c->alternateKey = -1;
            } else if (c->firstKey >= 0) {
                // The replaced key loses its binding: with first 10 and no alternate, binding 30
                // clears 10 and stores 30.
                uii.setKeyBinding(c->firstKey, "");
            }
            c->firstKey = key;
        }
    } else if (key != c->alternateKey) {
        if (key == c->firstKey) {
            uii.setKeyBinding(c->firstKey, "");
        } else {
            if (c->alternateKey >= 0) uii.setKeyBinding(c->alternateKey, "");
            c->alternateKey = key;
        }
    }
    // Done even when the key already had its place, which restores a binding that was changed
    // elsewhere in the meantime.
    uii.setKeyBinding(key, command.c_str());
}
