// The widget base: geometry, the child tree, drawing with borders and
// pictures, motion and fade, activation order and delivery of events by
// name.
//
// A widget owns its children: deleting one, by its parent's shutdown or
// directly, first hands the keyboard on when it or one of its descendants
// holds it, then deletes the subtree, so no widget is left with a parent
// that no longer exists.

#include "uilib/widget.h"

#include <climits>
#include <cmath>

#include "core/localization.h"
#include "uilib/library.h"
#include "uilib/widget_container.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event W_Activated("activated", EV_DEFAULT, nullptr, nullptr, "Signals that the widget has been activated.");
Event W_Deactivated("deactivated", EV_DEFAULT, nullptr, nullptr, "Signals that the widget has been deactivated.");
Event W_Destroyed("widget_destroyed", EV_DEFAULT, nullptr, nullptr, "Specifies that the widget has been destroyed.");
Event W_FrameChanged("frame_changed", EV_DEFAULT, nullptr, nullptr, "Specifies that the frame has changed.");
Event W_SizeChanged("size_changed", EV_DEFAULT, nullptr, nullptr,
                    "Specifies that the size of the widget has changed.");
Event W_DrawWidget("draw_widget", EV_DEFAULT, nullptr, nullptr, "Draw the widget.");
Event W_OriginChanged("origin_changed", EV_DEFAULT, nullptr, nullptr,
                      "Specifies that the origin f the widget has changed.");
Event W_RealignWidget("realign_widget", EV_DEFAULT, nullptr, nullptr,
                      "Specifies that the widget has been realigned.");
// The property events and the response table are in widget_properties.cpp.

/* -------------------------------------------------------------- helpers */

// A float coordinate as the int the renderer's 2-D calls take.
static int ToInt(float v) {
    // Casting NaN or a value outside int's range is undefined in C++, so both are settled first.
    // 2147483520 is the largest float below 2^31: from there up the result is INT_MAX, and from
    // its negative down it is INT_MIN. An ordinary 639.9 truncates to 639.
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483520.0f) return INT_MIN;
    return (int)v;
}

// 0 always-on-bottom, 1 normal, 2 always-on-top.
static int ChildGroup(const UIWidget *w) { return w->isAlwaysOnBottom() ? 0 : w->isAlwaysOnTop() ? 2 : 1; }

float UIWidget::screenW(void) { return (float)uid.screenWidth; }
float UIWidget::screenH(void) { return (float)uid.screenHeight; }

// The interface clock in seconds, the unit of motionTime and fadeTime: a uid.time of 2500 gives
// 2.5.
static float Now(void) { return (float)uid.time / 1000.0f; }

/* --------------------------------------------------------- construction */

UIWidget::UIWidget()
    : backgroundColor(UIColorWidgetBackground),
      foregroundColor(UIColorDarkYellow),
      borderColors(UIColorWindow),
      borderStyle(UI_BORDER_INDENT),
      visible(true),
      enabled(true),
      font(nullptr),
      parent(nullptr),
      canActivate(false),
      shader(nullptr),
      hoverShader(nullptr),
      pressedShader(nullptr),
      highlighted(false),
      pressed(false),
      motionState(0),
      direction(UI_DIR_NONE),
      motionType(UI_MOTION_IN),
      motionStart(0),
      fadeTime(0),
      alpha(1),
      drawnAlpha(0),
      motionTime(0),
      alignFlags(0),
      flags(0),
      dying(false),
      orderNumber(0),
      textAlignHorizontal(0),
      textAlignVertical(1),
      virtualRes(false) {
    // Going through setFrame also computes the screen and clip rectangles, so the cached geometry
    // is valid before the widget has a parent.
    setFrame(UIRect2D(6, 6, 100, 13));
}

UIWidget::~UIWidget() {
    // Set before the keyboard is handed on, since isActivatable refuses a dying widget.
    dying = true;
    // Hand the keyboard on before anything of the subtree goes away.
    if (!UIWindowManager::isDying() && findActiveChild()) uWinMan.activateNextControl();
    // The count is read again each time because a deleted child takes itself off the list.
    // shutdown is called while the child is still a complete object, so its overrides run; from
    // within the child's base destructor a virtual call would reach only the base version.
    while (children.NumObjects()) {
        UIWidget *child = children.ObjectAt(children.NumObjects());
        child->shutdown();
        delete child;  // leaves our list in its own destructor
    }
    if (parent) parent->removeChild(this);
    // removeChild does not clear this pointer, so it is cleared here, before W_Destroyed goes out.
    // A receiver of that signal finds no parent, children or font.
    parent = nullptr;
    delete font;
    font = nullptr;
    sendSignal(W_Destroyed);
    for (int i = 1; i <= showCommands.NumObjects(); i++) delete showCommands.ObjectAt(i);
    for (int i = 1; i <= hideCommands.NumObjects(); i++) delete hideCommands.ObjectAt(i);
}

// A border of -1 keeps the style already set. Without a parent the widget goes under the window
// manager, which itself stays without one. The hook comes last, when frame, parent, rest position
// and font are all in place for an override to use.
void UIWidget::initFrame(UIWidget *newParent, float x, float y, float width, float height, int border,
                         const char *fontName) {
    if (border != -1) setBorderStyle(border);
    setFrame(UIRect2D(x, y, width, height));
    if (newParent)
        setParent(newParent);
    else if (this != &uWinMan)
        setParent(&uWinMan);
    // Motions move the frame but leave this value alone, so they keep their goal.
    restPosition = frame.pos;
    setFont(fontName);
    frameInitialized();
}

void UIWidget::initFrameRect(UIWidget *newParent, const UIRect2D &r, int border, const char *fontName) {
    initFrame(newParent, r.pos.x, r.pos.y, r.size.width, r.size.height, border, fontName);
}

/* ----------------------------------------------------- virtual defaults */

void UIWidget::draw(void) {}
void UIWidget::frameInitialized(void) {}
int UIWidget::keyEvent(int, unsigned int) { return 0; }
void UIWidget::charEvent(int) {}
void UIWidget::updateOnShow(void) {}
void UIWidget::refreshOnShow(void) {}
void UIWidget::setLinkCvar(str cvarName) { linkCvar = cvarName; }
void UIWidget::setForegroundColor(const UIRgbaColor &c) { foregroundColor = c; }
void UIWidget::setAlpha(float value) { alpha = value; }

void UIWidget::setBackgroundColor(const UIRgbaColor &c, bool setBorderColor) {
    backgroundColor = c;
    if (setBorderColor) borderColors = UIBorderColorSet(c);
}

// Empties the widget without deleting it: the subtree and the font go, while the parent link
// stays. The destructor can follow safely, as it then finds no children and a null font. Only this
// widget is tested for the keyboard here; a child that holds it hands it on in its own shutdown.
void UIWidget::shutdown(void) {
    if (isActive()) uWinMan.activateNextControl();
    while (children.NumObjects()) {
        UIWidget *child = children.ObjectAt(children.NumObjects());
        child->shutdown();
        delete child;
    }
    delete font;
    font = nullptr;
}

/* --------------------------------------------------- frame and geometry */

void UIWidget::setFrame(const UIRect2D &r) {
    // Compared before the assignment, which overwrites the old size. W_FrameChanged goes out even
    // for an equal frame, W_SizeChanged only when width or height differs, and both after the
    // screen geometry is up to date.
    bool resized = r.size.width != frame.size.width || r.size.height != frame.size.height;
    frame = r;
    updateScreenFrame();
    sendSignal(W_FrameChanged);
    if (resized) sendSignal(W_SizeChanged);
}

// An equal size does nothing at all. Otherwise W_SizeChanged is sent without W_FrameChanged, so a
// listener to frame changes alone does not hear of it.
void UIWidget::setSize(const UISize2D &s) {
    if (s.width == frame.size.width && s.height == frame.size.height) return;
    frame.size = s;
    updateScreenFrame();
    sendSignal(W_SizeChanged);
}

void UIWidget::setOrigin(const UIPoint2D &o) {
    if (o.x == origin.x && o.y == origin.y) return;
    origin = o;
    updateScreenFrame();
}

// Reads the parent's cached clientBase and clipFrame, so the parent must be current first. For the
// same reason the recursion into the children stands at the end.
void UIWidget::updateScreenFrame(void) {
    if (!parent || (flags & WF_NOPARENTADJUST)) {
        screenFrame = frame;
        clientBase = origin;
        offset2D = origin;
        clipFrame = frame;
    } else {
        screenFrame = UIRect2D(parent->clientBase.x + frame.pos.x, parent->clientBase.y + frame.pos.y,
                               frame.size.width, frame.size.height);
        // The origin shifts the children the opposite way: with the widget at screen x 100 and an
        // origin of 30 the base is 70, and a child at 40 lands at 110.
        clientBase = UIPoint2D(screenFrame.pos.x - origin.x, screenFrame.pos.y - origin.y);
        offset2D = UIPoint2D(-origin.x, -origin.y);
        clipFrame = screenFrame;
    }
    // Left and top are cut first because the right and bottom tests use the corrected position.
    // With a parent clip from x 100 to 300, a child at 80 and 250 wide becomes 230 wide at 100,
    // then 200 wide.
    if (parent && !(flags & WF_NOPARENTCLIP)) {
        const UIRect2D &pc = parent->clipFrame;
        UIRect2D &c = clipFrame;
        if (c.pos.x < pc.pos.x) {
            c.size.width -= pc.pos.x - c.pos.x;
            // A child wholly left of the parent's clip ends with width 0 at the parent's edge, not
            // with a negative width.
            if (c.size.width < 0) c.size.width = 0;
            c.pos.x = pc.pos.x;
        }
        if (c.pos.y < pc.pos.y) {
            c.size.height -= pc.pos.y - c.pos.y;
            if (c.size.height < 0) c.size.height = 0;
            c.pos.y = pc.pos.y;
        }
        if (c.pos.x + c.size.width > pc.pos.x + pc.size.width) {
            c.size.width = pc.pos.x + pc.size.width - c.pos.x;
            if (c.size.width < 0) c.size.width = 0;
        }
        if (c.pos.y + c.size.height > pc.pos.y + pc.size.height) {
            c.size.height = pc.pos.y + pc.size.height - c.pos.y;
            if (c.size.height < 0) c.size.height = 0;
        }
    }
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->updateScreenFrame();
}

// Takes arguments 1 and 2 of the event as a screen position. The result counts from the widget's
// corner, not from clientBase, so the origin does not enter into it.
UIPoint2D UIWidget::toLocal(Event *ev) {
    return UIPoint2D(ev->GetFloat(1) - screenFrame.pos.x, ev->GetFloat(2) - screenFrame.pos.y);
}

UIPoint2D UIWidget::localToScreen(const UIPoint2D &p) const {
    if (!parent) return p;
    return UIPoint2D(p.x + screenFrame.pos.x, p.y + screenFrame.pos.y);
}

UIPoint2D UIWidget::screenToLocal(const UIPoint2D &p) const {
    if (!parent) return p;
    return UIPoint2D(p.x - screenFrame.pos.x, p.y - screenFrame.pos.y);
}

/* ------------------------------------------------------------- the tree */

UIWidget *UIWidget::getFirstChild(void) const { return children.NumObjects() ? children.ObjectAt(1) : nullptr; }

UIWidget *UIWidget::getLastChild(void) const {
    return children.NumObjects() ? children.ObjectAt(children.NumObjects()) : nullptr;
}

// Indices start at 1 and 0 means not found, so a stranger yields null just as the last child does.
UIWidget *UIWidget::getNextChild(UIWidget *child) const {
    int i = children.IndexOfObject(child);
    return (i && i < children.NumObjects()) ? children.ObjectAt(i + 1) : nullptr;
}

UIWidget *UIWidget::getPrevChild(UIWidget *child) const {
    if (!child) return children.NumObjects() >= 2 ? children.ObjectAt(children.NumObjects() - 1) : nullptr;
    int i = children.IndexOfObject(child);
    return i > 1 ? children.ObjectAt(i - 1) : nullptr;
}

UIWidget *UIWidget::getNextSibling(void) const {
    return parent ? parent->getNextChild(const_cast<UIWidget *>(this)) : nullptr;
}

UIWidget *UIWidget::getPrevSibling(void) const {
    return parent ? parent->getPrevChild(const_cast<UIWidget *>(this)) : nullptr;
}

// The list membership and the parent pointer change together here, and the subtree's geometry is
// redone because it was measured from the old parent. Null detaches the widget, whose frame then
// counts as absolute.
void UIWidget::setParent(UIWidget *newParent) {
    if (parent) parent->removeChild(this);
    parent = newParent;
    if (parent) parent->addChild(this);
    updateScreenFrame();
}

// Refuses a duplicate. The list is kept in three runs, bottom, normal and top, so appending
// suffices when the last child is of the same group; otherwise a sort puts the newcomer at the end
// of its run. The child's own parent pointer is left to setParent.
bool UIWidget::addChild(UIWidget *child) {
    if (children.IndexOfObject(child)) return false;
    UIWidget *last = getLastChild();
    children.AddObject(child);
    if (last && ChildGroup(last) != ChildGroup(child)) resortChildren();
    return true;
}

// Only unlinks: the child is not deleted, and its parent pointer is left for the caller to change.
bool UIWidget::removeChild(UIWidget *child) {
    int i = children.IndexOfObject(child);
    if (!i) return false;
    children.RemoveObjectAt(i);
    return true;
}

// One pass for each group keeps the order inside a group, which is the stacking order of the
// siblings. Children a, b, c, d of groups 1, 0, 2, 1 come out as b, a, d, c.
void UIWidget::resortChildren(void) {
    Container<UIWidget *> sorted;
    for (int group = 0; group < 3; group++)
        for (int i = 1; i <= children.NumObjects(); i++)
            if (ChildGroup(children.ObjectAt(i)) == group) sorted.AddObject(children.ObjectAt(i));
    children = sorted;
}

// Searches depth first, each child before its own descendants, so of equal names the first on that
// path wins. The widget itself is not tested.
UIWidget *UIWidget::findChild(const str &childName) const {
    for (int i = 1; i <= children.NumObjects(); i++) {
        UIWidget *c = children.ObjectAt(i);
        if (c->name == childName) return c;
        if (UIWidget *found = c->findChild(childName)) return found;
    }
    return nullptr;
}

// Goes from the top of the stack down, so of equal names the one drawn last wins. The widget's own
// name counts too.
UIWidget *UIWidget::findSiblingByName(const str &siblingName) const {
    if (!parent) return nullptr;
    for (int i = parent->children.NumObjects(); i >= 1; i--)
        if (parent->children.ObjectAt(i)->name == siblingName) return parent->children.ObjectAt(i);
    return nullptr;
}

// Children are asked in reverse drawing order, so the topmost one under the point wins, and this
// widget answers only when none of them does. Testing the clip rectangle keeps parts cut off by an
// ancestor from being hit.
UIWidget *UIWidget::widgetAt(const UIPoint2D &p) {
    if (!visible || !clipFrame.contains(p)) return nullptr;
    for (int i = children.NumObjects(); i >= 1; i--)
        if (UIWidget *hit = children.ObjectAt(i)->widgetAt(p)) return hit;
    return this;
}

// The ancestors are raised too, since a widget in front of its siblings would still be covered if
// its parent lay behind another one.
void UIWidget::bringToFront(void) {
    for (UIWidget *w = this; w->parent; w = w->parent) w->raiseInParent();
}

void UIWidget::raiseInParent(void) {
    if (!parent) return;
    Container<UIWidget *> &list = parent->children;
    int n = list.NumObjects();
    if (n < 2 || list.ObjectAt(n) == this) return;
    list.RemoveObject(this);
    list.AddObject(this);
    // Entry n - 1 is the sibling that was last before the move. If it is always on top and this
    // widget is not, the sort puts this one back below it, yet in front of its own group.
    if (ChildGroup(list.ObjectAt(n - 1)) != ChildGroup(this)) parent->resortChildren();
}

// Top and bottom exclude each other, so setting one clears the other. Clearing the flag returns
// the widget to the normal group.
void UIWidget::setAlwaysOnTop(bool value) {
    if (isAlwaysOnTop() == value) return;
    if (value)
        flags = (flags | WF_ALWAYS_TOP) & ~WF_ALWAYS_BOTTOM;
    else
        flags &= ~WF_ALWAYS_TOP;
    if (parent) parent->resortChildren();
}

void UIWidget::setAlwaysOnBottom(bool value) {
    if (isAlwaysOnBottom() == value) return;
    if (value)
        flags = (flags | WF_ALWAYS_BOTTOM) & ~WF_ALWAYS_TOP;
    else
        flags &= ~WF_ALWAYS_BOTTOM;
    if (parent) parent->resortChildren();
}

/* ---------------------------------------------------------------- state */

void UIWidget::setShow(bool show) {
    // The flag falls before the keyboard is handed on, so isActivatable already refuses this
    // widget and all below it. The children's own flags stay as they are.
    visible = show;
    if (!show && findActiveChild()) uWinMan.activateNextControl();
}

// Shows the whole subtree as well, including descendants that had been hidden on their own.
void UIWidget::enable(void) {
    setShow(true);
    enabled = true;
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->enable();
}

void UIWidget::disable(void) {
    // The hide is posted, not carried out on the spot, while enabled falls at once. Each
    // descendant posts its own.
    PostEvent(EV_Widget_Hide, 0);
    enabled = false;
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->disable();
}

bool UIWidget::isEnabled(void) const {
    return enabledByCvar() && enabled;
}

// One hidden ancestor is enough for a refusal, although hiding it leaves this widget's own flag
// set.
bool UIWidget::isActivatable(void) const {
    if (!canActivate || dying) return false;
    for (const UIWidget *w = this; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

// The dying test comes first, so a widget destroyed during the window manager's own end does not
// ask it for the active control.
bool UIWidget::isActive(void) const { return !UIWindowManager::isDying() && uWinMan.getActiveControl() == this; }

// Tells whether the keyboard is in this subtree. The result is the widget itself or its direct
// child on the way to the holder: with a grandchild active, the child between them is returned.
UIWidget *UIWidget::findActiveChild(void) {
    if (isActive()) return this;
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->findActiveChild()) return children.ObjectAt(i);
    return nullptr;
}

void UIWidget::setFont(const char *fontName) {
    // The font is owned, so a pointer taken from getFont earlier is dead after this call.
    delete font;
    font = nullptr;
    font = new UIFont(fontName);
}

int UIWidget::getTitleWidth(void) const {
    if (!font) return 0;
    int w = font->getStringWidth(title.c_str(), -1);
    // The cast drops the fraction: a measured 75 at a scale of 1.5 gives 112.
    return virtualRes ? (int)(w * virtualScale[0]) : w;
}

int UIWidget::getTitleHeight(void) const { return font ? font->getHeight(virtualRes) : 0; }

/* ---------------------------------------------------------- realignment */

void UIWidget::followVirtualScreen(UIRect2D &r, float sw, float sh) {
    if (!virtualRes) return;
    float nx = sw / 640.0f, ny = sh / 480.0f;
    if (nx == virtualScale[0] && ny == virtualScale[1]) return;
    // Dividing by the old scale and multiplying by the new needs no stored original. The scale
    // starts at 1, so on a 1280x960 screen x 10 becomes 20, and back on 640x480 it is 10 again.
    // Storing the new scale keeps a second call from scaling twice.
    r.pos.x = r.pos.x / virtualScale[0] * nx;
    r.size.width = r.size.width / virtualScale[0] * nx;
    r.pos.y = r.pos.y / virtualScale[1] * ny;
    r.size.height = r.size.height / virtualScale[1] * ny;
    virtualScale[0] = nx;
    virtualScale[1] = ny;
}

// Rescales, stretches and then aligns a copy, so alignment sees the final size. Since virtualScale
// moves on during the call, a caller has to store the result in the frame or the rescaling is
// lost.
UIRect2D UIWidget::alignedFrame(void) {
    UIRect2D r = frame;
    float sw = screenW(), sh = screenH();
    followVirtualScreen(r, sw, sh);
    if (flags & WF_STRETCH_VERTICAL) {
        r.pos.y = 0;
        r.size.height = sh;
    }
    if (flags & WF_STRETCH_HORIZONTAL) {
        r.pos.x = 0;
        r.size.width = sw;
    }
    // A width of 200 on a 640 wide screen is centred at 320 - 100 = 220. The edge flags are tested
    // afterwards and overwrite this.
    if (alignFlags & UI_ALIGN_HCENTER) r.pos.x = sw / 2 - r.size.width / 2;
    if (alignFlags & UI_ALIGN_RIGHT)
        r.pos.x = sw - r.size.width;
    else if (alignFlags & UI_ALIGN_LEFT)
        r.pos.x = 0;
    if (alignFlags & UI_ALIGN_VCENTER) r.pos.y = sh / 2 - r.size.height / 2;
    if (alignFlags & UI_ALIGN_BOTTOM)
        r.pos.y = sh - r.size.height;
    else if (alignFlags & UI_ALIGN_TOP)
        r.pos.y = 0;
    return r;
}

// Leaves restPosition as it was, unlike realignIfFlagged.
void UIWidget::realign(void) { setFrame(alignedFrame()); }

void UIWidget::realignIfFlagged(void) {
    UIRect2D r = alignedFrame();
    // 0x7b covers the six alignment flags and 0x03 the two stretch flags. Without any of them or
    // the virtual screen the frame is not set again, so no signal is sent.
    if ((alignFlags & 0x7b) || (flags & 0x03) || virtualRes) {
        setFrame(r);
        restPosition = r.pos;
    }
}

/* ------------------------------------------------------ motion and fade */

void UIWidget::startMotion(int type) {
    // The frame is fitted to the present screen first, since the start position off the screen
    // depends on its size.
    realign();
    motionState = direction;
    motionType = type;
    if (type == UI_MOTION_IN) {
        UIRect2D r = frame;
        UIPoint2D base = parent ? parent->clientBase : UIPoint2D();
        switch (direction) {
        case UI_DIR_FROM_BOTTOM: r.pos.y = screenH(); break;
        // The frame is relative to the parent, so the parent's base is taken off too: with a base
        // y of 50 and a height of 100 the start is -150, which is -100 on the screen, just above
        // its top edge.
        case UI_DIR_FROM_TOP: r.pos.y = -(r.size.height + base.y); break;
        case UI_DIR_FROM_LEFT: r.pos.x = -(r.size.width + base.x); break;
        case UI_DIR_FROM_RIGHT: r.pos.x = screenW(); break;
        default: break;
        }
        setFrame(r);
        // Without a direction no motion will end later and call the hook, so it is called now.
        if (direction == UI_DIR_NONE) frameInitialized();
    }
    motionStart = Now();
}

// Runs from display. The position is worked out from the time passed, not added up in steps, so
// the frame rate does not change the course.
void UIWidget::updateMotion(void) {
    float now = Now();
    if (fadeTime > 0) {
        // With a fadeTime of 0.5, alpha after 0.2 seconds is 0.4 on the way in and 0.6 on the way
        // out. Past the end the share is held at 1.
        float a = (now - motionStart) / fadeTime;
        if (a > 1) a = 1;
        alpha = motionType == UI_MOTION_OUT ? 1 - a : a;
    }
    if (!motionState) return;

    // Without a motion time the motion is over at once.
    float t = motionTime > 0 ? (now - motionStart) / motionTime : 1.0f;
    bool ended = false;
    UIRect2D r = frame;
    UIPoint2D base = parent ? parent->clientBase : UIPoint2D();

    if (motionType == UI_MOTION_OUT) {
        // Turned round, so that 1 is the rest position and 0 the place off the screen for both
        // motion types, and the same formulas serve either way.
        t = 1 - t;
        if (t <= 0) {
            switch (motionState) {
            case UI_DIR_FROM_LEFT: r.pos.x = -r.size.width - base.x; break;
            case UI_DIR_FROM_RIGHT: r.pos.x = screenW(); break;
            case UI_DIR_FROM_BOTTOM: r.pos.y = screenH(); break;
            case UI_DIR_FROM_TOP: r.pos.y = -r.size.height - base.y; break;
            default: break;
            }
            setFrame(r);
            // Clearing the state keeps later frames from moving the widget, so the stop sound
            // plays once for each motion.
            motionState = 0;
            ended = true;
        }
    } else if (t >= 1) {
        setFrame(UIRect2D(restPosition.x, restPosition.y, frame.size.width, frame.size.height));
        frameInitialized();
        for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->frameInitialized();
        motionState = 0;
        ended = true;
    }

    if (!ended) {
        float sw = screenW(), sh = screenH();
        switch (motionState) {
        case UI_DIR_FROM_LEFT: {
            // With a parent base of 0, a width of 100 and a rest position of 20, a t of 0.5 gives
            // 120 * 0.5 - 100 = -40, halfway between -100 and 20.
            float e = parent ? base.x + r.size.width : 0;
            r.pos.x = (e + restPosition.x) * t - e;
            break;
        }
        // With a screen width of 640 and a rest position of 440, a t of 0.25 gives 640 - 200 *
        // 0.25 = 590.
        case UI_DIR_FROM_RIGHT: r.pos.x = sw - (sw - restPosition.x) * t; break;
        case UI_DIR_FROM_BOTTOM: r.pos.y = sh - (sh - restPosition.y) * t; break;
        case UI_DIR_FROM_TOP: {
            float e = parent ? base.y + r.size.height : 0;
            r.pos.y = (e + restPosition.y) * t - e;
            break;
        }
        default: break;
        }
        setFrame(r);
    }
    if (ended && stopSound.length()) uii.startLocalSound(stopSound.c_str());
}

/* ------------------------------------ commands, signals, events by name */

void UIWidget::runShowCommands(void) {
    for (int i = 1; i <= showCommands.NumObjects(); i++) uii.addCommandText(showCommands.ObjectAt(i)->c_str());
}

void UIWidget::runHideCommands(void) {
    for (int i = 1; i <= hideCommands.NumObjects(); i++) uii.addCommandText(hideCommands.ObjectAt(i)->c_str());
}

bool UIWidget::sendSignal(const Event &signal) {
    // Signals are dropped while the window manager is going down, W_Destroyed from the destructors
    // included.
    if (uWinMan.isDying()) return false;
    return USignal::sendSignal(signal);
}

bool UIWidget::enabledByCvar(void) const {
    return !enabledCvar.length() || UILib_CvarInteger(enabledCvar.c_str(), 0) != 0;
}

// Only the outermost call owns the event, so a search through the subtree
// never frees it twice.
bool UIWidget::deliverByName(const str &childName, Event *ev) {
    if (!enabledByCvar()) return false;
    // An empty name means this widget itself. The search stops at the first match, so one event
    // reaches at most one widget.
    if (!childName.length() || name == childName) {
        ProcessEvent(ev);
        return true;
    }
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->deliverByName(childName, ev)) return true;
    return false;
}

// Takes ev over whatever the result: a match hands it to ProcessEvent, otherwise it is deleted
// here. The caller must not use it afterwards.
bool UIWidget::passEventToChild(const str &childName, Event *ev) {
    if (deliverByName(childName, ev)) return true;
    delete ev;
    return false;
}

/* ----------------------------------------------------- activation order */

void UIWidget::activateChildByOrder(int n) {
    UIWidget *target = nullptr;
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->orderNumber == n) {
            target = children.ObjectAt(i);
            break;
        }
    // Without a matching child the active control stays, but the loop below still clears highlight
    // and press on all children.
    if (target) uWinMan.activateControl(target);
    for (int i = 1; i <= children.NumObjects(); i++) {
        UIWidget *c = children.ObjectAt(i);
        if (c == target) continue;
        c->highlighted = false;
        c->pressed = false;
    }
}

void UIWidget::activateFirstInOrder(void) {
    if (!InheritsFrom(&UIWidgetContainer::ClassDefinition)) return;
    UIWidgetContainer *c = static_cast<UIWidgetContainer *>(this);
    // An order of 0 counts as nothing chosen yet, so the first visit starts at 1 and later ones
    // resume where the container stood.
    if (!c->getCurrentOrder()) c->setCurrentOrderIndex(1);
    activateChildByOrder(c->getCurrentOrder());
}

// Reports this widget's order number to the container directly under the window manager. Only
// direct children of that container do so; for a deeper widget, or the container itself, nothing
// changes.
void UIWidget::updateContainerOrder(void) {
    UIWidget *top = this;
    while (top->parent && top->parent != &uWinMan) top = top->parent;
    if (top->parent != &uWinMan || !top->InheritsFrom(&UIWidgetContainer::ClassDefinition)) return;
    if (parent != top) return;
    static_cast<UIWidgetContainer *>(top)->setCurrentOrderIndex(orderNumber);
}

/* -------------------------------------------------------------- drawing */

void UIWidget::set2D(void) {
    // The renderer's rectangle counts y from the bottom and widgets from the top: on a 480 high
    // screen a widget at y 30 and 50 high starts at 480 - 80 = 400.
    const UIRect2D &s = screenFrame;
    uii.setWindow2D(ToInt(s.pos.x), ToInt(screenH() - (s.pos.y + s.size.height)), ToInt(s.size.width),
                    ToInt(s.size.height), offset2D.x, s.size.width + offset2D.x, s.size.height + offset2D.y,
                    offset2D.y, -1, 1);
    // The window covers the whole widget and the scissor only its visible part, so a partly hidden
    // widget is cut off, not squeezed.
    const UIRect2D &c = clipFrame;
    uii.setScissor(ToInt(c.pos.x), ToInt(screenH() - (c.pos.y + c.size.height)), ToInt(c.size.width),
                   ToInt(c.size.height));
}

void UIWidget::display(float parentAlpha) {
    if (enabledCvar.length()) {
        if (UILib_CvarInteger(enabledCvar.c_str(), 0) == 0) return;
    } else if (!visible) {
        return;
    }
    // Comes before set2D because a motion changes the frame, and before drawnAlpha because a fade
    // changes alpha.
    if (motionState || fadeTime > 0) updateMotion();
    // Fades multiply down the tree: a parent drawn at 0.5 with a child at 0.5 gives the child
    // 0.25.
    drawnAlpha = parentAlpha * alpha;

    set2D();
    UIRgbaColor white(1, 1, 1, drawnAlpha);
    uii.setColor(white.rgba());
    float w = frame.size.width, h = frame.size.height;
    if (backgroundColor.a != 0) UILib_DrawBox(0, 0, w, h, backgroundColor, drawnAlpha);

    if (borderStyle == UI_BORDER_SOLID)
        UILib_DrawFrame(UIRect2D(0, 0, w, h), UIColorWhite, borderColors.base, 2, 2, drawnAlpha);
    else if (borderStyle == UI_BORDER_RAISED || borderStyle == UI_BORDER_INDENT)
        UILib_Draw3DBorder(0, 0, w, h, borderStyle == UI_BORDER_INDENT, borderColors, drawnAlpha);

    if (shader) {
        uii.setColor(foregroundColor.rgba());
        if (flags & WF_TILESHADER)
            uii.drawTilePic(0, 0, w, h, shader->registerNoMip());
        else
            uii.drawStretchPic(0, 0, w, h, 0, 0, 1, 1, shader->registerNoMip());
    }
    // At most one overlay is drawn. Pressed beats hover, but a pressed widget without a pressed
    // picture still shows the hover one when highlighted.
    UIShaderRef *overlay = (pressed && pressedShader) ? pressedShader : (highlighted && hoverShader) ? hoverShader : nullptr;
    if (overlay) {
        uii.setColor(foregroundColor.rgba());
        uii.drawStretchPic(0, 0, w, h, 0, 0, 1, 1, overlay->registerNoMip());
    }

    // The widget's own content precedes the children, which draw over it and each set their own
    // 2-D window and scissor.
    draw();
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->display(drawnAlpha);
}

void UIWidget::drawTitle(float x, float y) {
    if (!font) return;
    font->setColor(foregroundColor);
    // The title is kept untranslated and looked up at each draw.
    font->print(x, y, Localization_ConvertString(title.c_str()), -1, virtualRes);
}
