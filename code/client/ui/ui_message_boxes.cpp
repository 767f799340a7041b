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
    {&W_SizeChanged, &UIMessageBox::EventSizeChanged},
    {&EV_DMBox_Goin, &UIMessageBox::EventGoIn},
    {&EV_DMBox_Decay, &UIMessageBox::EventDecay},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIWidget, UIGMBox, nullptr) {
    {&W_SizeChanged, &UIMessageBox::EventSizeChanged},
    {&EV_GMBox_Goin, &UIMessageBox::EventGoIn},
    {&EV_GMBox_Decay, &UIMessageBox::EventDecay},
    {nullptr, nullptr}
};

// Both start at zero, and at zero width UI_BoxPlaceWord drops every word that measures wider than
// zero. So create must run before the first addText.
float uiDMBoxWrapWidth, uiGMBoxWrapWidth;

/* ------------------------------------------- the two classes' constants */

struct uiBoxMarker_t {
    unsigned char byte;
    UIRgbaColor color;
};

// What sets one kind apart from the other. The markers array has two slots, and numMarkers says
// how many of them addText may test.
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

// The second marker slot is filler. Its byte 0 would match the terminator of an empty message, and
// addText would then step past the end of the text; numMarkers 1 keeps the loop away from it.
static const uiBoxKind_t gmBoxKind = {
    {{3, UIRgbaColor(1, 1, 1, 1)}, {0, UIRgbaColor()}}, 1, 10, 5, 120, 1.0f, &EV_GMBox_Goin, &EV_GMBox_Decay,
    &uiGMBoxWrapWidth};

/* ------------------------------------------------------------ the words */

void UI_BoxWords(const char *text, void (*each)(const char *word, int length, void *user), void *user) {
    struct words_t {
        void (*each)(const char *word, int length, void *user);
        void *user;
    } words = {each, user};
    // The lambda captures nothing, so the caller's callback and its user pointer travel together
    // through words, which lives only for this call.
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
    // Testing for a started line keeps a break from being put before the very first word.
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

/* ------------------------------------------------------ the message box */

UIMessageBox::~UIMessageBox() { delete box.specialFont; }

// A special message's font is the box's special font, any other the box's.
UIFont *UIMessageBox::messageFont(const uiBoxMessage_t &m) const {
    return (m.flags & UI_BOX_SPECIAL) ? box.specialFont : getFont();
}

void UIMessageBox::applyVisibility(void) { setShow(box.showFlag && box.motionState != UI_BOX_HIDDEN); }

// The frame must be set up first, because the wrap width and the motion speed are both read from
// its size. Calling this again keeps the special font already made.
void UIMessageBox::create(const UIRect2D &rect, const UIRgbaColor &fore, const UIRgbaColor &back, float alpha) {
    initFrameRect(nullptr, rect, 0, "facfont-20");
    if (!box.specialFont) {
        box.specialFont = new UIFont("facfont-20");
        box.specialFont->setColor(UIRgbaColor(1, 0, 0, 1));
    }
    setBackgroundColor(back, true);
    setForegroundColor(fore);
    setAlpha(alpha);
    connect(this, W_SizeChanged, W_SizeChanged);
    *kind->wrapWidth = getSize().width;
    box.motionSpeed = (int)(3 * getSize().height);
    applyVisibility();
}

void UIMessageBox::setShowFlag(int on) {
    box.showFlag = on;
    applyVisibility();
}

// Times messages[0], so at least one message must be stored. A special message of two lines in the
// UIDMBox kind gets 2 * 6 = 12 seconds: decayDuration becomes 12000 for the fade in draw, while
// the event is posted with 12.
void UIMessageBox::startDecay(void) {
    const uiBoxMessage_t &oldest = box.messages[0];
    int lines = 1;
    for (const char *s = oldest.text.c_str(); *s; s++)
        if (*s == '\n') lines++;
    int seconds = lines * ((oldest.flags & UI_BOX_SPECIAL) ? kind->specialSeconds : kind->normalSeconds);
    box.decayStart = Events_Time();
    box.decayDuration = seconds * 1000;
    PostEvent(*kind->decay, (float)seconds);
}

// Shifts the rest down so that index 0 stays the oldest, which startDecay and draw rely on. On an
// empty box it does nothing.
void UIMessageBox::dropOldest(void) {
    for (int i = 1; i < box.count; i++) box.messages[i - 1] = box.messages[i];
    if (box.count > 0) box.count--;
}

void UIMessageBox::addText(const char *text) {
    if (!text) return;
    if (box.count == UI_BOX_MESSAGES) dropOldest();

    uiBoxMessage_t &m = box.messages[box.count];
    m.flags = 0;
    m.color = getForegroundColor();
    for (int i = 0; i < kind->numMarkers; i++) {
        // The unsigned cast makes the comparison the same whether plain char is signed or not. On
        // a match the byte is skipped, so it is neither measured nor printed.
        if ((unsigned char)text[0] != kind->markers[i].byte) continue;
        m.color = kind->markers[i].color;
        m.flags = UI_BOX_SPECIAL;
        text++;
        break;
    }
    // The flags must be settled by now: messageFont reads them, and the text has to be measured
    // with the font that will later draw it.
    m.text = UI_BoxBreakLines(text, messageFont(m), *kind->wrapWidth);
    box.count++;

    if (box.motionState == UI_BOX_IN_PLACE) {
        if (EventPending(*kind->goin))
            DelayPendingEvent(*kind->goin, 10);
        else
            PostEvent(*kind->goin, 10);
    } else if (box.motionState == UI_BOX_MOVING_OUT || box.motionState == UI_BOX_HIDDEN) {
        box.motionState = UI_BOX_MOVING_IN;
        box.motionStart = cls.realtime;
        applyVisibility();
    }
    // A pending decay belongs to the oldest message. A newcomer behind it waits until EventDecay
    // moves it to the front and starts its time.
    if (!EventPending(*kind->decay)) startDecay();
}

// Only messages added later use the new width; those already stored keep their line breaks.
void UIMessageBox::EventSizeChanged(Event *) { *kind->wrapWidth = getSize().width; }

// Each decay starts the next, and the chain ends with the last message until addText starts it
// again. If clear emptied the box meanwhile, the late event changes nothing.
void UIMessageBox::EventDecay(Event *) {
    dropOldest();
    if (box.count) startDecay();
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
        // An empty line prints nothing but still takes its height, so a message with empty text
        // also moves y down by one line.
        if (length) font->print(0, y, s, length, false);
        y += step;
        if (!end) break;
        s = end + 1;
    }
    return y;
}

void UIMessageBox::draw(void) {
    // Nothing enters the moving states but a message while hidden, which
    // only marks the box as moving in.
    if (!box.count) return;

    // The fade stays at 1 for the first three quarters: of 5000 ms, 3750 gives (1 - 0.75) * 4 = 1
    // and 4500 gives 0.4. A zero duration counts as fully elapsed, which avoids dividing by zero.
    float d = box.decayDuration > 0 ? (float)(Events_Time() - box.decayStart) / (float)box.decayDuration : 1.0f;
    if (d > 1) d = 1;
    float fade = (1 - d) * 4;
    if (fade > 1) fade = 1;
    float alpha = CL_CG_HudBoxAlpha(kind->defaultAlpha);

    float height = getSize().height;
    float y = UI_BoxDrawMessage(messageFont(box.messages[0]), box.messages[0], kind->firstY, fade * alpha);
    bool pushed = false;
    if (y > height) pushed = true;
    // In the last twentieth of its time the oldest message gives up its place, and the next one is
    // drawn from the top. The overflow test above has already used the real y.
    if (fade <= 0.2f) y = kind->firstY;
    for (int i = 1; i < box.count && !pushed; i++) {
        y = UI_BoxDrawMessage(messageFont(box.messages[i]), box.messages[i], y, alpha);
        if (y > height) pushed = true;
    }
    if (pushed) {
        // The running timer is cancelled first; otherwise it would fire as well and drop a second
        // message.
        CancelEventsOfType(*kind->decay);
        PostEvent(*kind->decay, 0);
    }
}

/* ----------------------------------------------------------- the kinds */

UIDMBox::UIDMBox() : UIMessageBox(&dmBoxKind) {}

UIGMBox::UIGMBox() : UIMessageBox(&gmBoxKind) {}
