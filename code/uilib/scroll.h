// UIVertScroll: the vertical scroll bar the consoles put along their right
// edge. It holds three counters (items, items per page, top item) that the
// owner keeps consistent; the user moves only the top item, with the arrow
// buttons, the track beside the thumb or the thumb itself, and each move is
// announced with "scrollbar_positioned".
//
// The hit test measures the arrows in unscaled units while the drawing
// scales them, so a bar on a scaled screen is clicked as it was laid out.
#pragma once

#include "uilib/widget.h"

extern Event W_Scrollbar_Positioned;
extern Event EV_Scrollbar_Scroll;

// What the left button went down on.
enum {
    UI_SCROLL_NONE = 0,
    UI_SCROLL_UP = 1,
    UI_SCROLL_DOWN = 2,
    UI_SCROLL_THUMB = 3,
    UI_SCROLL_BELOW_THUMB = 4,
    UI_SCROLL_ABOVE_THUMB = 5,
};

class UIVertScroll : public UIWidget {
    OBJECT_CLASS(UIVertScroll)

public:
    UIVertScroll();

    void draw(void) override;

    int getNumItems(void) const { return numItems; }
    int getPageHeight(void) const { return pageHeight; }
    int getTopItem(void) const { return topItem; }
    void setNumItems(int n) { numItems = n; }
    void setPageHeight(int n) { pageHeight = n; }
    void setTopItem(int n) { topItem = n; }
    int getPressedPart(void) const { return pressedPart; }
    const UIRect2D &getThumbRect(void) const { return thumbRect; }
    bool isAttached(void) const { return attached; }

    // The user's move: clamped to the last page; false when nothing moved.
    bool scrollTo(int item);
    int itemAtY(float y) const;
    void setBorderColor(const UIRgbaColor &c) { borderColor = c; }
    const UIRgbaColor &getBorderColor(void) const { return borderColor; }
    void initFrameAlongside(UIWidget *owner, float rightMargin, float verticalMargin);

    void MouseDown(Event *ev);
    void MouseUp(Event *ev);
    void MouseDragged(Event *ev);
    void MouseEntered(Event *ev);
    void MouseExited(Event *ev);
    void Scroll(Event *ev);

private:
    bool scrollable(void) const { return pageHeight < numItems; }
    void postScroll(int rate, float delay);

    int numItems = 0;
    int pageHeight = 0;
    int topItem = 0;
    UIFont arrowFont;
    int pressedPart = UI_SCROLL_NONE;
    UIRect2D thumbRect;
    int dragOffset = 0;
    int dragStartItem = 0;
    bool attached = false;
    UIRgbaColor thumbColor;
    UIRgbaColor borderColor;
};
