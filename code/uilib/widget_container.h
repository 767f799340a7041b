// UIWidgetContainer: the top-level widget of one menu. It sits centred on
// the screen unless aligned to an edge, may fill the whole screen with a
// colour behind its children, and keeps its children's keyboard order.
#pragma once

#include "uilib/widget.h"

class UILayout;

extern Event EV_Layout_BGFill;
extern Event EV_Layout_Fullscreen;
extern Event EV_Layout_VidMode;

class UIWidgetContainer : public UIWidget {
    OBJECT_CLASS(UIWidgetContainer)

public:
    UIWidgetContainer();

    void draw(void) override;
    void realign(void) override;
    void realignIfFlagged(void) override;

    // Keyboard order: the next stops at the last, the previous wraps.
    UIWidget *nextInOrder(void);
    UIWidget *prevInOrder(void);
    void setCurrentOrder(UIWidget *child);
    void setCurrentOrderIndex(int index) { currentOrder = index; }
    int getCurrentOrder(void) const { return currentOrder; }
    int countOrdered(void) const;

    const UIRgbaColor &getBgFill(void) const { return bgfill; }
    void setBgFill(const UIRgbaColor &c) { bgfill = c; }
    bool isFullscreen(void) const { return fullscreen; }
    int getVidMode(void) const { return vidMode; }
    UILayout *getLayout(void) const { return layout; }
    void setLayout(UILayout *l) { layout = l; }

    void SetBGFill(Event *ev);
    void SetFullscreen(Event *ev);
    void SetVidMode(Event *ev);

private:
    UIWidget *childWithOrder(int n) const;

    UIRgbaColor bgfill;
    bool fullscreen;
    int vidMode;
    int currentOrder;
    int orderedCount;  // as last counted
    UILayout *layout;
};
