// Floating windows and dialogs: creation and children, the layout on
// resize, clicks, double clicks and the title-bar drag, minimizing, closing
// and the two colour sets of the title bar.

#include "uilib/window.h"

#include <cmath>

#include "public/keycodes.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event W_FloatingWindow_ClosePressed("floatingwindow_close_pressed", EV_DEFAULT, nullptr, nullptr,
                                    "Signal that the window was closed");
// Sent by the minimize button, and also processed directly when a double click is recognised.
Event W_FloatingWindow_MinimizePressed("floatingwindow_minimize_pressed", EV_DEFAULT, nullptr, nullptr,
                                       "Signal that the window was minimized");

DEFINE_OBJECT_CLASS(UIWidget, UIChildSpaceWidget, nullptr) {
    {nullptr, nullptr}
};

// The size and activation entries are reached through the connections that the window makes to
// itself in frameInitialized().
DEFINE_OBJECT_CLASS(UIWidget, UIFloatingWindow, nullptr) {
    {&W_LeftMouseDown, &UIFloatingWindow::MouseDown},
    {&W_LeftMouseDragged, &UIFloatingWindow::MouseDragged},
    {&W_LeftMouseUp, &UIFloatingWindow::MouseUp},
    {&W_FloatingWindow_ClosePressed, &UIFloatingWindow::ClosePressed},
    {&W_FloatingWindow_MinimizePressed, &UIFloatingWindow::MinimizePressed},
    {&W_SizeChanged, &UIFloatingWindow::SizeChanged},
    {&W_Activated, &UIFloatingWindow::Activated},
    {nullptr, nullptr}
};

// Adds no events of its own; a dialog closes through the handler it inherits.
DEFINE_OBJECT_CLASS(UIFloatingWindow, UIDialog, nullptr) {
    {nullptr, nullptr}
};

// Height of the drawn bar, and of the whole window while it is minimized.
static const float titleHeight = 20;
// A press starts a drag only above this height, slightly less than the drawn bar.
static const float dragBand = 18;
static const int doubleClickMs = 500;
static const float doubleClickSlop = 2;

/* ---------------------------------------------------------- child space */

int UIChildSpaceWidget::keyEvent(int key, unsigned int) { return parent ? parent->keyEvent(key, 0) : 0; }

/* -------------------------------------------------- creation and layout */

UIFloatingWindow::UIFloatingWindow()
    : childSpace(new UIChildSpaceWidget), closeButton(new UIButton), minimizeButton(new UIButton) {
    // The parts exist from here on but have no parent until frameInitialized() attaches them,
    // which is why the destructor checks for one.
    allowActivate(true);
}

UIFloatingWindow::~UIFloatingWindow() {
    // Parts never attached (a dialog has none) are ours to free; attached
    // ones go with the other children.
    if (childSpace && !childSpace->getParent()) delete childSpace.get();
    if (closeButton && !closeButton->getParent()) delete closeButton.get();
    if (minimizeButton && !minimizeButton->getParent()) delete minimizeButton.get();
}

void UIFloatingWindow::create(UIWidget *newParent, const UIRect2D &rect, const str &titleText,
                              const UIRgbaColor &titleFill, const UIRgbaColor &titleText2) {
    titleColor = titleFill;
    titleTextColor = titleText2;
    setTitle(titleText);
    initFrameRect(newParent, rect, 0, "verdana-14");
}

void UIFloatingWindow::frameInitialized(void) {
    // All three parts are needed; if one is missing, the whole setup is skipped, connections
    // included.
    if (!childSpace || !closeButton || !minimizeButton) return;
    float w = frame.size.width, hh = frame.size.height;
    // Both buttons are placed from the right edge. In a window 200 wide, close starts at 182 and
    // minimize at 164, leaving gaps of 2.
    closeButton->initFrame(this, w - 18, 2, 16, 16, 0, "marlett");
    closeButton->setTitle("r");
    closeButton->setName("closebutton");
    minimizeButton->initFrame(this, w - 36, 2, 16, 16, 0, "marlett");
    minimizeButton->setTitle("0");
    minimizeButton->setName("minimizebutton");

    closeButton->connect(this, UIButton_Pressed, W_FloatingWindow_ClosePressed);
    minimizeButton->connect(this, UIButton_Pressed, W_FloatingWindow_MinimizePressed);
    // The window listens to its own signals, so a resize or an activation reaches its handlers.
    connect(this, W_SizeChanged, W_SizeChanged);
    connect(this, W_Activated, W_Activated);

    // Leaves 20 above for the title bar and 2 on the other sides: a 200 by 100 window gets a space
    // of 196 by 78.
    childSpace->initFrame(this, 2, 20, w - 4, hh - 22, 0, "verdana-12");
    childSpace->setTitle("Child space");
    childSpace->allowActivate(true);
}

void UIFloatingWindow::SizeChanged(Event *) {
    // A minimized window gives 20 - 22 = -2 here, so the parts keep their places until it is
    // restored.
    float w = frame.size.width - 4, hh = frame.size.height - 22;
    // Too small for content: keep the last layout.
    if (!(w > 0 && hh > 0)) return;
    // Parts are moved only while they still belong to this window. The numbers must match those in
    // frameInitialized().
    if (childSpace && childSpace->getParent() == this) childSpace->setFrame(UIRect2D(2, 20, w, hh));
    if (closeButton && closeButton->getParent() == this) closeButton->setFrame(UIRect2D(frame.size.width - 18, 2, 16, 16));
    if (minimizeButton && minimizeButton->getParent() == this) minimizeButton->setFrame(UIRect2D(frame.size.width - 36, 2, 16, 16));
}

/* ---------------------------------------------------------------- mouse */

void UIFloatingWindow::MouseDown(Event *ev) {
    UIPoint2D p = toLocal(ev);
    clickPoint = p;
    int now = uid.time;
    // A double click needs less than 500 ms between presses and at most 2 units of movement on
    // each axis.
    bool far = now - lastClickTime >= doubleClickMs || std::fabs(p.x - lastClickPoint.x) > doubleClickSlop ||
               std::fabs(p.y - lastClickPoint.y) > doubleClickSlop;
    // Handling the event may delete this window. The pointer then turns null, and no member may be
    // touched afterwards.
    SafePtr<UIFloatingWindow> self(this);
    if (far) {
        lastClickTime = now;
    } else {
        ProcessEvent(W_FloatingWindow_MinimizePressed);
        if (!self) return;
        // Puts the last click far in the past, so a third quick press counts as a first click and
        // does not toggle again.
        lastClickTime = -20000;
    }
    lastClickPoint = p;
    if (p.y < dragBand) {
        // As first responder the window keeps getting the mouse while it is dragged.
        uWinMan.setFirstResponder(this);
        dragging = true;
    }
}

void UIFloatingWindow::MouseDragged(Event *ev) {
    if (!dragging) return;
    UIPoint2D p = toLocal(ev);
    // The grabbed point stays under the mouse. Grabbed at x 30 with the frame at 100, a mouse now
    // at local 50 moves the frame to 120. Local positions follow the frame, so clickPoint needs no
    // update.
    setFrame(UIRect2D(frame.pos.x + p.x - clickPoint.x, frame.pos.y + p.y - clickPoint.y, frame.size.width,
                      frame.size.height));
}

void UIFloatingWindow::MouseUp(Event *) {
    if (!dragging) return;
    // Released only if this window still holds it, so another widget's claim is left alone.
    if (uWinMan.getFirstResponder() == this) uWinMan.setFirstResponder(nullptr);
    dragging = false;
    // Called directly with no event, which works because the handler does not use its argument.
    Activated(nullptr);
}

void UIFloatingWindow::Activated(Event *) {
    // Focus is passed on only while the window itself is the active control, so a child that is
    // already active keeps it.
    if (uWinMan.getActiveControl() != this || !childSpace || childSpace->getParent() != this) return;
    for (int i = 0; i < childSpace->numChildren(); i++) {
        UIWidget *child = childSpace->childAt(i + 1);
        if (child->isActivatable()) {
            uWinMan.activateControl(child);
            return;
        }
    }
}

/* --------------------------------------------------- close and minimize */

void UIFloatingWindow::ClosePressed(Event *) {
    // The close button's handler is still running: delete on the next queue run.
    CancelEventsOfType(EV_Listener_ImmediateRemove);
    // Earlier removals are cancelled first, so repeated presses leave just one pending.
    PostEvent(EV_Listener_ImmediateRemove, 0);
}

void UIFloatingWindow::MinimizePressed(Event *) {
    UISize2D size = frame.size;
    if (minimized) {
        size.height = restoredHeight;
        minimized = false;
        if (minimizeButton) minimizeButton->setTitle("0");
    } else {
        // The height is saved before it is overwritten, since restoring depends on it. The width
        // is not changed.
        restoredHeight = size.height;
        size.height = titleHeight;
        minimized = true;
        if (minimizeButton) minimizeButton->setTitle("1");
    }
    setSize(size);
    uWinMan.activateControl(this);
}

/* -------------------------------------------------------------- drawing */

bool UIFloatingWindow::holdsActiveControl(void) { return findActiveChild() != nullptr; }

void UIFloatingWindow::drawTitleBar(void) {
    UIRgbaColor fill, text;
    UIBorderColorSet lines;
    // The active colours are used while findActiveChild() finds a control.
    if (holdsActiveControl()) {
        fill = titleColor;
        text = titleTextColor;
        UIRgbaColor round = UIHsvColor::toRgb(UIHsvColor::fromRgb(titleColor));
        lines = UIBorderColorSet(round, round, round);
    } else {
        fill = text = UIColorBlack;
        UIRgbaColor line(0.1125f, 0.147f, 0.2085f, 1);
        UIRgbaColor dim = line;
        dim.scaleRgb(0.666f);
        lines = UIBorderColorSet(dim, line, line);
    }
    foregroundColor = text;
    // The buttons take the bar's colours on each draw, so they follow a change of focus. Missing
    // buttons are skipped.
    for (UIButton *b : {closeButton.get(), minimizeButton.get()}) {
        if (!b) continue;
        b->setForegroundColor(text);
        b->setBackgroundColor(fill, true);
    }
    // The bar is never taller than the window: a height of 12 gives a bar of 12.
    float barHeight = frame.size.height < titleHeight ? frame.size.height : titleHeight;
    UILib_DrawBox(0, 0, frame.size.width, barHeight, fill, 1.0f);
    UILib_Draw3DBorder(0, 0, frame.size.width, barHeight, false, lines, drawnAlpha);
    drawTitle(3, 3);
}

void UIFloatingWindow::draw(void) {
    // A minimized window is only its title bar, so the client area is not painted.
    if (!minimized)
        UILib_DrawFrame(getClientFrame(), UIColorBlack, UIRgbaColor(0.075f, 0.097f, 0.139f, 1), 2, 2, drawnAlpha);
    drawTitleBar();
}

/* -------------------------------------------------------------- dialogs */

int UIDialog::keyEvent(int key, unsigned int) {
    // Zero reports the key as not handled; only Escape is used up.
    if (key != K_ESCAPE) return 0;
    runDialogCommands();
    return 1;
}

void UIDialog::runDialogCommands(void) {
    // The newline ends the command in the command text. An empty command queues nothing, but the
    // dialog still closes.
    if (firstCommand.length()) {
        str text = firstCommand;
        text += "\n";
        uii.addCommandText(text.c_str());
    }
    // The close handler only posts the removal, so the dialog still exists when keyEvent()
    // returns.
    ProcessEvent(W_FloatingWindow_ClosePressed);
}
