// The vertical scroll bar: counters, the user's moves, the hit test with
// auto-repeat, the thumb drag and the drawing.
//
// Auto-repeat is a chain of "_scrollbar_scroll" events, each posting the
// next while the view still moves; the release cancels the chain. The
// thumb rectangle is the one of the last draw, so a click always hits what
// the user saw.

#include "uilib/scroll.h"

#include <cmath>

#include "core/localization.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event W_Scrollbar_Positioned("scrollbar_positioned", EV_DEFAULT, "i", "which_item",
                             "Signaled when the user scrolls the view");
// The rate is a signed number of items: negative moves towards the top.
Event EV_Scrollbar_Scroll("_scrollbar_scroll", EV_DEFAULT, "ii", "scrollrate autorepeat",
                          "scroll the scrollbar, at the specified rate.");

DEFINE_OBJECT_CLASS(UIWidget, UIVertScroll, nullptr) {
    {&W_LeftMouseDown, &UIVertScroll::MouseDown},
    {&W_LeftMouseUp, &UIVertScroll::MouseUp},
    {&W_LeftMouseDragged, &UIVertScroll::MouseDragged},
    {&W_MouseEntered, &UIVertScroll::MouseEntered},
    {&W_MouseExited, &UIVertScroll::MouseExited},
    {&EV_Scrollbar_Scroll, &UIVertScroll::Scroll},
    {nullptr, nullptr}
};

static const UIRgbaColor scrollFill(0.15f, 0.196f, 0.278f, 1);
// Height of an arrow button before scaling, and also the width initFrameAlongside gives the bar.
static const float arrowSize = 16;
// How far the pointer may stray past either side before a thumb drag falls back to its starting
// item.
static const float sideEscape = 24;

/* --------------------------------------------------- counters and moves */

UIVertScroll::UIVertScroll()
    : arrowFont("marlett"), thumbColor(scrollFill), borderColor(0.075f, 0.098f, 0.139f, 1) {
    backgroundColor = scrollFill;
    foregroundColor = UIRgbaColor(0.7f, 0.6f, 0.05f, 1);
}

// The last valid top item is the one that fills the final page: 100 items with 20 to a page stop
// at 80, so a request for 95 gives 80. When everything fits on one page the limit is 0. The false
// result is also what ends auto-repeat in Scroll.
bool UIVertScroll::scrollTo(int item) {
    int last = numItems - pageHeight;
    if (last < 0) last = 0;
    if (item > last) item = last;
    if (item < 0) item = 0;
    if (item == topItem) return false;
    // Stored before the signal goes out, so a receiver that asks for the top item during the send
    // gets the new one.
    topItem = item;
    Event signal(W_Scrollbar_Positioned);
    signal.AddInteger(topItem);
    sendSignal(signal);
    return true;
}

// Maps a height on the track to an item in proportion: for a bar 232 high the track is 200, so
// with 100 items y = 116 gives item 50. The result may be negative or past the end; scrollTo does
// the clamping.
int UIVertScroll::itemAtY(float y) const {
    // A bar no taller than its two arrows has no track: everything is item 0.
    double track = (double)frame.size.height - 2 * arrowSize;
    if (!(track > 0)) return 0;
    double item = (double)numItems * ((double)y - arrowSize) / track;
    // Converting a double outside the int range is undefined in C++, so non-finite and oversized
    // values are settled before the cast.
    if (!std::isfinite(item)) return 0;
    if (item >= 2147483647.0) return 2147483647;
    if (item <= -2147483648.0) return -2147483647 - 1;
    return (int)item;
}

// Margins and bar width are multiplied by the owner's scale, but its size is used as it is. At
// scale 1, an owner 640 wide with a right margin of 2 puts the bar at x = 622.
void UIVertScroll::initFrameAlongside(UIWidget *owner, float rightMargin, float verticalMargin) {
    const float *scale = owner->getVirtualScale();
    UISize2D size = owner->getSize();
    UIRect2D r(size.width - (rightMargin + arrowSize) * scale[0], verticalMargin * scale[1], arrowSize * scale[0],
               size.height - 2 * verticalMargin * scale[1]);
    // The first call builds the frame under the owner; later calls just move and resize it.
    if (!attached) {
        initFrame(owner, r.pos.x, r.pos.y, r.size.width, r.size.height, -1, "verdana-12");
        attached = true;
    } else {
        setFrame(r);
    }
}

/* ---------------------------------------------------------------- mouse */

void UIVertScroll::postScroll(int rate, float delay) {
    Event *ev = new Event(EV_Scrollbar_Scroll);
    ev->AddInteger(rate);
    ev->AddInteger(0);
    PostEvent(ev, delay);
}

// Sorts the press into a part of the bar, testing the arrows before the thumb. Arrows step one
// item and the track steps one page, both through a posted event, while the thumb starts a drag
// and posts nothing.
void UIVertScroll::MouseDown(Event *ev) {
    UIPoint2D p = toLocal(ev);
    // Cleared first, so a press that is turned away below leaves no part marked.
    pressedPart = UI_SCROLL_NONE;
    if (!getClientFrame().contains(p)) return;
    if (!scrollable()) return;

    int step = 0;
    if (p.y < arrowSize) {
        pressedPart = UI_SCROLL_UP;
        step = -1;
    } else if (p.y > frame.size.height - arrowSize) {
        pressedPart = UI_SCROLL_DOWN;
        step = 1;
    } else if (p.y < thumbRect.pos.y) {
        pressedPart = UI_SCROLL_ABOVE_THUMB;
        step = -pageHeight;
    } else if (p.y <= thumbRect.pos.y + thumbRect.size.height) {
        pressedPart = UI_SCROLL_THUMB;
        // Keeps the distance between the top item and the item under the pointer, so the thumb
        // does not jump when grabbed. With top item 30 and the pointer at item 35 the offset is
        // -5; dragging to item 50 then gives top item 45.
        dragOffset = topItem - itemAtY(p.y);
        dragStartItem = topItem;
        uWinMan.setFirstResponder(this);
        return;
    } else {
        pressedPart = UI_SCROLL_BELOW_THUMB;
        step = pageHeight;
    }
    // A page height of 0 makes a press on the track a step of 0, and nothing is posted.
    if (!step) return;
    // Drops a chain that is still pending, so two never run at once. The first step is posted
    // without delay.
    CancelEventsOfType(EV_Scrollbar_Scroll);
    postScroll(step, 0);
    uWinMan.setFirstResponder(this);
}

void UIVertScroll::MouseUp(Event *) {
    CancelEventsOfType(EV_Scrollbar_Scroll);
    // Gives up the responder role only if this bar still holds it, so another widget's is not
    // taken away.
    if (uWinMan.getFirstResponder() == this) uWinMan.setFirstResponder(nullptr);
    pressedPart = UI_SCROLL_NONE;
}

void UIVertScroll::MouseDragged(Event *ev) {
    if (pressedPart != UI_SCROLL_THUMB) return;
    UIPoint2D p = toLocal(ev);
    // The drag is not ended here: pressedPart and dragOffset are kept, so coming back within the
    // limit resumes it.
    if (p.x < -sideEscape || p.x > frame.size.width + sideEscape)
        scrollTo(dragStartItem);
    else
        scrollTo(itemAtY(p.y) + dragOffset);
}

void UIVertScroll::MouseEntered(Event *) { uWinMan.activateControl(this); }
void UIVertScroll::MouseExited(Event *) {}

void UIVertScroll::Scroll(Event *ev) {
    int rate = ev->GetInteger(1);
    int autorepeat = ev->GetInteger(2);
    // At either end of the list scrollTo returns false and the chain stops by itself.
    if (scrollTo(topItem + rate)) postScroll(rate, autorepeat ? 0.1f : 0.2f);
}

/* -------------------------------------------------------------- drawing */

void UIVertScroll::draw(void) {
    float s = virtualScale[1];
    float w = frame.size.width, hgt = frame.size.height;
    UILib_DrawFrame(getClientFrame(), backgroundColor, borderColor, 1, 3, drawnAlpha);

    struct Arrow {
        UIRect2D rect;
        const char *glyph;
        int part;
    };
    const Arrow arrows[2] = {{UIRect2D(0, 0, w, arrowSize * s), "5", UI_SCROLL_UP},
                             {UIRect2D(0, hgt - arrowSize * s, w, arrowSize * s), "6", UI_SCROLL_DOWN}};
    for (const Arrow &a : arrows) {
        bool down = pressedPart == a.part;
        UILib_DrawFrame(a.rect, backgroundColor, borderColor, 1, 3, drawnAlpha);
        if (scrollable()) UILib_DrawBevel(a.rect, down, borderColors, 1, drawnAlpha);
        UIRgbaColor text = foregroundColor;
        if (down) {
            bool black = backgroundColor.r == 0 && backgroundColor.g == 0 && backgroundColor.b == 0;
            text = black ? scrollFill : borderColors.light;
        }
        arrowFont.setColor(text);
        arrowFont.setAlpha(drawnAlpha);
        arrowFont.printJustified(a.rect, textAlignHorizontal, textAlignVertical,
                                 Localization_ConvertString(a.glyph), virtualRes ? virtualScale : nullptr);
    }

    // Also keeps zero out of the divisions below. thumbRect then keeps its old value, but
    // MouseDown leaves before using it when the bar cannot scroll.
    if (!scrollable() || numItems <= 0) return;
    float track = hgt - 2 * arrowSize * s;
    // With a track of 200, 100 items, 20 to a page and top item 30, the thumb starts at 60 and is
    // 40 high.
    float thumbY = (float)topItem * track / (float)numItems;
    float thumbH = (float)pageHeight * track / (float)numItems;
    if (thumbH < 6) thumbH = 6;
    // The minimum height can push the thumb past the track's end. With a track of 200, 1000 items,
    // 10 to a page and top item 990, it starts at 198 and grows from 2 to 6, so it is pulled back
    // to 194.
    if (thumbY + thumbH > track) thumbY = track - thumbH;
    thumbRect = UIRect2D(0, arrowSize * s + thumbY, w, thumbH);
    UILib_DrawFrame(thumbRect, scrollFill, borderColor, 1, 3, drawnAlpha);
    UILib_DrawBevel(thumbRect, pressedPart == UI_SCROLL_THUMB, UIBorderColorSet(scrollFill), 1, drawnAlpha);
    if (pressedPart == UI_SCROLL_ABOVE_THUMB) {
        // Starts one unit below the arrow; the box runs down to the thumb to show the pressed
        // stretch of track.
        float top = arrowSize * s + 1;
        UILib_DrawBox(1, top, w - 2, thumbRect.pos.y - top, borderColors.light, drawnAlpha);
    } else if (pressedPart == UI_SCROLL_BELOW_THUMB) {
        float top = thumbRect.pos.y + thumbRect.size.height;
        UILib_DrawBox(1, top, w - 2, hgt - arrowSize * s - 1 - top, borderColors.light, drawnAlpha);
    }
}
