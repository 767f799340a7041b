// Menu containers: placement, the whole-screen fill and the keyboard order.
//
// The ordered children are counted again on every step instead of once,
// so children added after the first step take part in the order.

#include "uilib/widget_container.h"

#include "uilib/library.h"

// Places a menu container on the screen, paints its background and walks its children by order
// number. Placement turns the alignment flags and the screen size into a frame, which is also
// stored as the rest position. Stepping rests on one shared value, currentOrder: the next and
// previous calls move it and look up the child with that number, while setCurrentOrder moves it to
// a given child. The three event handlers just store values for drawing and for the getters.
Event EV_Layout_BGFill("bgfill", EV_DEFAULT, "ffff", "red green blue alpha",
                       "Set a color to fill the entire background");
Event EV_Layout_Fullscreen("fullscreen", EV_DEFAULT, "b", "fullscreen",
                           "Set container to be fullscreen.  This will disable the game rendering if it's active");
Event EV_Layout_VidMode("vidmode", EV_DEFAULT, "i", "vidmode", "Set container's vidmode to change to when it's active");

DEFINE_OBJECT_CLASS(UIWidget, UIWidgetContainer, nullptr) {
    {&EV_Layout_BGFill, &UIWidgetContainer::SetBGFill},
    {&EV_Layout_Fullscreen, &UIWidgetContainer::SetFullscreen},
    {&EV_Layout_VidMode, &UIWidgetContainer::SetVidMode},
    {nullptr, nullptr}
};

UIWidgetContainer::UIWidgetContainer()
    : bgfill(0, 0, 0, 0), fullscreen(false), vidMode(-1), currentOrder(0), orderedCount(0), layout(nullptr) {
    allowActivate(false);
}

/* ------------------------------------------------ drawing and placement */

void UIWidgetContainer::draw(void) {
    int sw = uid.screenWidth, sh = uid.screenHeight;
    // The window and scissor cover the whole screen so that the fill is not cut to the widget's
    // own frame. set2D() has to come last, because these calls replace the drawing area.
    uii.setWindow2D(0, 0, sw, sh, 0, (float)sw, (float)sh, 0, -1, 1);
    uii.setScissor(0, 0, sw, sh);
    // An alpha of 0, the constructor's value, means no fill.
    if (bgfill.a != 0) UILib_DrawBox(0, 0, (float)sw, (float)sh, bgfill, drawnAlpha);
    set2D();
}

void UIWidgetContainer::realign(void) {
    float sw = screenW(), sh = screenH();
    UIRect2D r = frame;
    followVirtualScreen(r, sw, sh);
    // Left wins when both side flags are set. With neither, the free space is halved: 640 wide on
    // a 1024 screen gives 384, then 192.
    if (alignFlags & UI_ALIGN_LEFT) {
        r.pos.x = 0;
    } else {
        r.pos.x = sw - r.size.width;
        if (!(alignFlags & UI_ALIGN_RIGHT)) r.pos.x /= 2;
    }
    // Bottom is tested before top, so it wins when both are set.
    if (alignFlags & UI_ALIGN_BOTTOM)
        r.pos.y = sh - r.size.height;
    else if (alignFlags & UI_ALIGN_TOP)
        r.pos.y = 0;
    else
        r.pos.y = (sh - r.size.height) / 2;
    setFrame(r);
    restPosition = r.pos;
}

void UIWidgetContainer::realignIfFlagged(void) { realign(); }

/* ------------------------------------------------------- keyboard order */

int UIWidgetContainer::countOrdered(void) const {
    int n = 0;
    // Child lists count from 1. An order number of 0 keeps a child out of the count.
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->getOrderNumber()) n++;
    return n;
}

UIWidget *UIWidgetContainer::childWithOrder(int n) const {
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->getOrderNumber() == n) return children.ObjectAt(i);
    return nullptr;
}

UIWidget *UIWidgetContainer::nextInOrder(void) {
    orderedCount = countOrdered();
    // With three ordered children, 2 moves to 3 and 3 stays at 3.
    currentOrder = currentOrder + 1 < orderedCount ? currentOrder + 1 : orderedCount;
    return childWithOrder(currentOrder);
}

UIWidget *UIWidgetContainer::prevInOrder(void) {
    orderedCount = countOrdered();
    currentOrder--;
    // Stepping back from 1 gives 0, which wraps to the last number.
    if (currentOrder < 1) currentOrder = orderedCount;
    return childWithOrder(currentOrder);
}

void UIWidgetContainer::setCurrentOrder(UIWidget *child) {
    // A widget that is not in the child list leaves the position unchanged.
    if (children.IndexOfObject(child)) currentOrder = child->getOrderNumber();
}

/* ------------------------------------------------------ property events */

void UIWidgetContainer::SetBGFill(Event *ev) {
    // One argument at a time: a short line keeps what it did set.
    bgfill.r = ev->GetFloat(1);
    bgfill.g = ev->GetFloat(2);
    bgfill.b = ev->GetFloat(3);
    bgfill.a = ev->GetFloat(4);
}

void UIWidgetContainer::SetFullscreen(Event *ev) { fullscreen = ev->GetBoolean(1); }

void UIWidgetContainer::SetVidMode(Event *ev) { vidMode = ev->GetInteger(1); }
