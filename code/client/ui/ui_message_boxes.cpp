// The HUD message boxes: adding a message (marker colours, the special
// font, the line break), the decay of the oldest message on the event
// clock, and drawing with the fade and the push-out past the bottom.
//
// The line break splits words with a tokenizer of its own: the command
// line's tokenizer would replace the arguments of a command that is
// executing while it prints a game message.

#include "client/ui/ui_message_boxes.h"

#include <cstring>
#include <string>

#include "client/cl_ui.h"
#include "core/cmd.h"
#include "objects/event_queue.h"

/* ------------------------------------------------------ classes, events */

Event EV_DMBox_Goin("_dmbox_goin", EV_DEFAULT, nullptr, nullptr, "Event to make the dmbox disappear");
Event EV_DMBox_Decay("_dmbox_decay", EV_DEFAULT, nullptr, nullptr, "Event to make the dmbox console line decay");
Event EV_GMBox_Goin("_gmbox_goin", EV_DEFAULT, nullptr, nullptr, "Event to make the gmbox disappear");
Event EV_GMBox_Decay("_gmbox_decay", EV_DEFAULT, nullptr, nullptr, "Event to make the gmbox console line decay");

DEFINE_OBJECT_CLASS(UIWidget, UIDMBox, nullptr) {
    {&W_SizeChanged, &UIDMBox::EventSizeChanged},
    {&EV_DMBox_Goin, &UIDMBox::EventGoIn},
    {&EV_DMBox_Decay, &UIDMBox::EventDecay},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIWidget, UIGMBox, nullptr) {
    {&W_SizeChanged, &UIGMBox::EventSizeChanged},
    {&EV_GMBox_Goin, &UIGMBox::EventGoIn},
    {&EV_GMBox_Decay, &UIGMBox::EventDecay},
    {nullptr, nullptr}
};

float uiDMBoxWrapWidth, uiGMBoxWrapWidth;

/* ------------------------------------------- the two classes' constants */

struct uiBoxMarker_t {
    unsigned char byte;
    UIRgbaColor color;
};

struct uiBoxKind_t {
    uiBoxMarker_t markers[2];
    int numMarkers;
    int specialSeconds, normalSeconds;  // per text line
    float firstY;
    float defaultAlpha;  // text alpha without a client-game module
    Event *goin, *decay;
    float *wrapWidth;
};

static const uiBoxKind_t dmBoxKind = {
    {{2, UIRgbaColor(0.75f, 0.75f, 0.75f, 1)}, {4, UIRgbaColor(1, 0.5f, 0.5f, 1)}},
    2, 6, 5, 8, 0.8f, &EV_DMBox_Goin, &EV_DMBox_Decay, &uiDMBoxWrapWidth};

static const uiBoxKind_t gmBoxKind = {
    {{3, UIRgbaColor(1, 1, 1, 1)}, {0, UIRgbaColor()}}, 1, 10, 5, 120, 1.0f, &EV_GMBox_Goin, &EV_GMBox_Decay,
    &uiGMBoxWrapWidth};

/* ------------------------------------------------------------ the words */

void UI_BoxWords(const char *text, void (*each)(const char *word, int length, void *user), void *user) {
    struct words_t {
        void (*each)(const char *word, int length, void *user);
        void *user;
    } words = {each, user};
    Cmd_SplitWords(text, false,
                   [](const char *word, int length, void *w) {
                       words_t &to = *static_cast<words_t *>(w);
                       to.each(word, length, to.user);
                       return true;
                   },
                   &words);
}

struct uiLineBreak_t {
    std::string out;
    UIFont *font;
    float width;
    float lineWidth;
    float spaceWidth;
};

static void UI_BoxPlaceWord(const char *word, int length, void *user) {
    uiLineBreak_t &lb = *static_cast<uiLineBreak_t *>(user);
    float wordWidth = (float)lb.font->getStringWidth(word, length);
    if (wordWidth > lb.width) return;
    if (lb.lineWidth > 0 && lb.lineWidth + wordWidth > lb.width) {
        lb.out += "\n";
        lb.lineWidth = 0;
    }
    lb.out.append(word, (size_t)length);
    lb.out += ' ';
    lb.lineWidth += wordWidth + lb.spaceWidth;
}

str UI_BoxBreakLines(const char *text, UIFont *font, float width) {
    if (!font) return str();
    uiLineBreak_t lb{std::string(), font, width, 0, (float)font->getStringWidth(" ", -1)};
    UI_BoxWords(text, UI_BoxPlaceWord, &lb);
    return str(lb.out.c_str());
}

/* ------------------------------------------------ the shared operations */

// A special message's font is the box's special font, any other the box's.
static UIFont *UI_BoxFont(const UIWidget *self, const uiBoxState_t &box, const uiBoxMessage_t &m) {
    return (m.flags & UI_BOX_SPECIAL) ? box.specialFont : self->getFont();
}

static void UI_BoxApplyVisibility(UIWidget *self, uiBoxState_t &box) {
    self->setShow(box.showFlag && box.motionState != UI_BOX_HIDDEN);
}

static void UI_BoxCreate(UIWidget *self, uiBoxState_t &box, const uiBoxKind_t &kind, const UIRect2D &rect,
                         const UIRgbaColor &fore, const UIRgbaColor &back, float alpha) {
    self->initFrameRect(nullptr, rect, 0, "facfont-20");
    if (!box.specialFont) {
        box.specialFont = new UIFont("facfont-20");
        box.specialFont->setColor(UIRgbaColor(1, 0, 0, 1));
    }
    self->setBackgroundColor(back, true);
    self->setForegroundColor(fore);
    self->setAlpha(alpha);
    self->connect(self, W_SizeChanged, W_SizeChanged);
    *kind.wrapWidth = self->getSize().width;
    box.motionSpeed = (int)(3 * self->getSize().height);
    UI_BoxApplyVisibility(self, box);
}

static void UI_BoxStartDecay(UIWidget *self, uiBoxState_t &box, const uiBoxKind_t &kind) {
    const uiBoxMessage_t &oldest = box.messages[0];
    int lines = 1;
    for (const char *s = oldest.text.c_str(); *s; s++)
        if (*s == '\n') lines++;
    int seconds = lines * ((oldest.flags & UI_BOX_SPECIAL) ? kind.specialSeconds : kind.normalSeconds);
    box.decayStart = Events_Time();
    box.decayDuration = seconds * 1000;
    self->PostEvent(*kind.decay, (float)seconds);
}

static void UI_BoxDropOldest(uiBoxState_t &box) {
    for (int i = 1; i < box.count; i++) box.messages[i - 1] = box.messages[i];
    if (box.count > 0) box.count--;
}

static void UI_BoxAdd(UIWidget *self, uiBoxState_t &box, const uiBoxKind_t &kind, const char *text) {
    if (!text) return;
    if (box.count == UI_BOX_MESSAGES) UI_BoxDropOldest(box);

    uiBoxMessage_t &m = box.messages[box.count];
    m.flags = 0;
    m.color = self->getForegroundColor();
    for (int i = 0; i < kind.numMarkers; i++) {
        if ((unsigned char)text[0] != kind.markers[i].byte) continue;
        m.color = kind.markers[i].color;
        m.flags = UI_BOX_SPECIAL;
        text++;
        break;
    }
    m.text = UI_BoxBreakLines(text, UI_BoxFont(self, box, m), *kind.wrapWidth);
    box.count++;

    if (box.motionState == UI_BOX_IN_PLACE) {
        if (self->EventPending(*kind.goin))
            self->DelayPendingEvent(*kind.goin, 10);
        else
            self->PostEvent(*kind.goin, 10);
    } else if (box.motionState == UI_BOX_MOVING_OUT || box.motionState == UI_BOX_HIDDEN) {
        box.motionState = UI_BOX_MOVING_IN;
        box.motionStart = cls.realtime;
        UI_BoxApplyVisibility(self, box);
    }
    if (!self->EventPending(*kind.decay)) UI_BoxStartDecay(self, box, kind);
}

static void UI_BoxDecay(UIWidget *self, uiBoxState_t &box, const uiBoxKind_t &kind) {
    UI_BoxDropOldest(box);
    if (box.count) UI_BoxStartDecay(self, box, kind);
}

// Draws one message's lines from y; returns the y below it.
static float UI_BoxDrawMessage(UIFont *font, const uiBoxMessage_t &m, float y, float alpha) {
    if (!font) return y;
    UIRgbaColor c = m.color;
    c.a = alpha;
    font->setColor(c);
    float step = (float)font->getHeight(false);
    const char *s = m.text.c_str();
    for (;;) {
        const char *end = strchr(s, '\n');
        int length = end ? (int)(end - s) : (int)strlen(s);
        if (length) font->print(0, y, s, length, false);
        y += step;
        if (!end) break;
        s = end + 1;
    }
    return y;
}

static void UI_BoxDraw(UIWidget *self, uiBoxState_t &box, const uiBoxKind_t &kind) {
    // Nothing enters the moving states but a message while hidden, which
    // only marks the box as moving in.
    if (!box.count) return;

    float d = box.decayDuration > 0 ? (float)(Events_Time() - box.decayStart) / (float)box.decayDuration : 1.0f;
    if (d > 1) d = 1;
    float fade = (1 - d) * 4;
    if (fade > 1) fade = 1;
    float alpha = CL_CG_HudBoxAlpha(kind.defaultAlpha);

    float height = self->getSize().height;
    float y = UI_BoxDrawMessage(UI_BoxFont(self, box, box.messages[0]), box.messages[0], kind.firstY, fade * alpha);
    bool pushed = false;
    if (y > height) pushed = true;
    if (fade <= 0.2f) y = kind.firstY;
    for (int i = 1; i < box.count && !pushed; i++) {
        y = UI_BoxDrawMessage(UI_BoxFont(self, box, box.messages[i]), box.messages[i], y, alpha);
        if (y > height) pushed = true;
    }
    if (pushed) {
        self->CancelEventsOfType(*kind.decay);
        self->PostEvent(*kind.decay, 0);
    }
}

/* -------------------------------------------------------------- UIDMBox */

UIDMBox::~UIDMBox() { delete box.specialFont; }

void UIDMBox::draw(void) { UI_BoxDraw(this, box, dmBoxKind); }

void UIDMBox::create(const UIRect2D &rect, const UIRgbaColor &fore, const UIRgbaColor &back, float alpha) {
    UI_BoxCreate(this, box, dmBoxKind, rect, fore, back, alpha);
}

void UIDMBox::addText(const char *text) { UI_BoxAdd(this, box, dmBoxKind, text); }

void UIDMBox::setShowFlag(int on) {
    box.showFlag = on;
    UI_BoxApplyVisibility(this, box);
}

void UIDMBox::EventSizeChanged(Event *) { uiDMBoxWrapWidth = getSize().width; }

void UIDMBox::EventDecay(Event *) { UI_BoxDecay(this, box, dmBoxKind); }

/* -------------------------------------------------------------- UIGMBox */

UIGMBox::~UIGMBox() { delete box.specialFont; }

void UIGMBox::draw(void) { UI_BoxDraw(this, box, gmBoxKind); }

void UIGMBox::create(const UIRect2D &rect, const UIRgbaColor &fore, const UIRgbaColor &back, float alpha) {
    UI_BoxCreate(this, box, gmBoxKind, rect, fore, back, alpha);
}

void UIGMBox::addText(const char *text) { UI_BoxAdd(this, box, gmBoxKind, text); }

void UIGMBox::setShowFlag(int on) {
    box.showFlag = on;
    UI_BoxApplyVisibility(this, box);
}

void UIGMBox::EventSizeChanged(Event *) { uiGMBoxWrapWidth = getSize().width; }

void UIGMBox::EventDecay(Event *) { UI_BoxDecay(this, box, gmBoxKind); }
