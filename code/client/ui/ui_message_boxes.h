// The HUD message boxes over the 3-D view: UIDMBox (chat and death
// messages) and UIGMBox (game messages). Each keeps the last five messages,
// already broken into lines for its width, and lets the oldest decay on the
// event clock, fading over the last quarter of its time.
//
// The twins differ only in constants, so both are one message box with a
// kind: each class names its own constants and timer events.
#pragma once

#include "objects/str.h"
#include "uilib/uilib.h"

enum { UI_BOX_MESSAGES = 5 };
// Motion states of a box; nothing starts the move out, so a box stays in
// place unless it was hidden before.
enum { UI_BOX_MOVING_IN = 0, UI_BOX_MOVING_OUT = 1, UI_BOX_IN_PLACE = 2, UI_BOX_HIDDEN = 3 };
// Flags of a message.
#define UI_BOX_SPECIAL 1

struct uiBoxMessage_t {
    str text;  // broken into lines with "\n"
    UIRgbaColor color;
    // No font pointer is kept: the box's own font can be replaced (the
    // "font" property), so the flag picks the font when it is used.
    int flags = 0;
};

struct uiBoxKind_t;

struct uiBoxState_t {
    uiBoxMessage_t messages[UI_BOX_MESSAGES];  // 0 the oldest
    int count = 0;
    int showFlag = 1;
    UIFont *specialFont = nullptr;  // owned
    int motionState = UI_BOX_IN_PLACE;
    int motionStart = 0;
    int motionSpeed = 500;
    int decayStart = 0;     // event time when the oldest message began to decay
    int decayDuration = 0;  // ms
};

// A message box of either kind; the kind holds the constants and timer
// events the two classes differ in. It is no class of the object system's
// own: the two kinds register as widgets, each with its own events.
class UIMessageBox : public UIWidget {
public:
    ~UIMessageBox() override;
    void draw(void) override;
    void create(const UIRect2D &rect, const UIRgbaColor &fore, const UIRgbaColor &back, float alpha);
    void addText(const char *text);
    void clear(void) { box.count = 0; }
    void setShowFlag(int on);
    const uiBoxState_t &state(void) const { return box; }

    void EventSizeChanged(Event *ev);
    void EventGoIn(Event *) {}
    void EventDecay(Event *ev);

protected:
    explicit UIMessageBox(const uiBoxKind_t *kind) : kind(kind) {}

private:
    UIFont *messageFont(const uiBoxMessage_t &m) const;
    void applyVisibility(void);
    void startDecay(void);
    void dropOldest(void);

    const uiBoxKind_t *kind;
    uiBoxState_t box;
};

class UIDMBox : public UIMessageBox {
    OBJECT_CLASS(UIDMBox)

public:
    UIDMBox();
};

class UIGMBox : public UIMessageBox {
    OBJECT_CLASS(UIGMBox)

public:
    UIGMBox();
};

// The wrap width of each class: the width of its box at the last resize.
extern float uiDMBoxWrapWidth, uiGMBoxWrapWidth;

// The words of a message as the command line would split them (quotes
// group, blanks separate, comments end or skip), without touching the
// command line being executed.
void UI_BoxWords(const char *text, void (*each)(const char *word, int length, void *user), void *user);
// The text broken into lines no wider than the width; words wider than it
// alone are dropped.
str UI_BoxBreakLines(const char *text, UIFont *font, float width);
