// Widget classes menu files and other widgets may name that have no
// behaviour of their own yet: each is registered, can be created by name
// and takes every property of a widget, and draws like any widget
// (background, border, pictures, children) and nothing more.
//
// Their interfaces are fixed by their callers; the data they "hold" is
// only emptied by their constructors.
#pragma once

#include "objects/container.h"
#include "uilib/button.h"
#include "uilib/label.h"
#include "uilib/window.h"

// Declares widget classes whose overrides are mostly empty bodies. An empty override replaces the
// inherited step, so a class with an empty draw paints nothing through it, while methods it does
// not override keep the base class's behaviour. The key handlers return 0, the value
// UIMultiLineEdit gives for a key it does not handle.
extern Event EV_ZeltBindList_Filename;
extern Event EV_ZeltBindList_StopBind;

// Keeps the mouse behaviour of a button but draws no title and ignores Enter.
class UIBindButton : public UIButton {
    OBJECT_CLASS(UIBindButton)

public:
    UIBindButton() = default;
    // Both strings are dropped, so the result is the same as from the default constructor.
    UIBindButton(const str &, const str &) {}
    int keyEvent(int, unsigned int) override { return 0; }
    // The inherited draw is not overridden; just these two steps are emptied.
    void drawPressed(void) override {}
    void drawUnpressed(void) override {}

private:
    str fields[4];
};

class UIZeltBindList : public UIWidget {
    OBJECT_CLASS(UIZeltBindList)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void realignIfFlagged(void) override {}
    void Filename(Event *) {}
    void StopBind(Event *) {}

private:
    // Holds pointers, and the class has no destructor that deletes them: code that fills these
    // lists must also settle who frees the strings.
    Container<str *> lists[2];
};

class UIZeltBindListLabel : public UILabel {
    OBJECT_CLASS(UIZeltBindListLabel)

public:
    void draw(void) override {}
};

class UICheckBox : public UIWidget {
    OBJECT_CLASS(UICheckBox)

public:
    void draw(void) override {}
    void charEvent(int) override {}
    void updateOnShow(void) override {}

private:
    str fields[2];
};

class UIField : public UIWidget {
    OBJECT_CLASS(UIField)

public:
    void draw(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void charEvent(int) override {}
    void updateOnShow(void) override {}
};

// Unlike UIVertScroll it keeps no counters and declares no mouse handlers.
class UIHorizScroll : public UIWidget {
    OBJECT_CLASS(UIHorizScroll)

public:
    void draw(void) override {}

private:
    UIFont defaultFont;
    UIRgbaColor colors[2];
};

class UILanGameList : public UIWidget {
    OBJECT_CLASS(UILanGameList)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void realignIfFlagged(void) override {}
    // Virtual so that a derived list can supply its own setup; UIGlobalGameList overrides it, also
    // with an empty body.
    virtual void setupServers(void) {}

private:
    Container<str *> lists[3];
};

class UIGlobalGameList : public UILanGameList {
    OBJECT_CLASS(UIGlobalGameList)

public:
    void setupServers(void) override {}
};

// Overrides nothing and so behaves as a UILabel, in contrast to UIZeltBindListLabel, whose draw is
// empty.
class UILanGameListLabel : public UILabel {
    OBJECT_CLASS(UILanGameListLabel)
};

class UIList : public UIWidget {
    OBJECT_CLASS(UIList)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void charEvent(int) override {}
    void updateOnShow(void) override {}
    void refreshOnShow(void) override {}
};

class UIListIndex : public UIList {
    OBJECT_CLASS(UIListIndex)

public:
    // Gives the same result as the override inherited from UIList.
    int keyEvent(int, unsigned int) override { return 0; }
};

class UIPopupMenu : public UIWidget {
    OBJECT_CLASS(UIPopupMenu)

public:
    void draw(void) override {}
    // Width and height are 0 whatever the menu contains, so a layout computed from them gets no
    // room.
    virtual float getWidthFor(void) { return 0.0f; }
    virtual float getHeightFor(void) { return 0.0f; }

private:
    UIFont defaultFont;
    UIRgbaColor colors[2];
};

class UIPulldownMenu : public UIWidget {
    OBJECT_CLASS(UIPulldownMenu)

public:
    void draw(void) override {}
    void realignIfFlagged(void) override {}

private:
    Container<str *> items;
    UIRgbaColor colors[2];
};

// Colour and alpha changes are ignored.
class UIPulldownMenuContainer : public UIWidget {
    OBJECT_CLASS(UIPulldownMenuContainer)

public:
    void frameInitialized(void) override {}
    // These setters do not pass the value on to the base class, so a call leaves the colours and
    // alpha as they were. Since draw is not overridden, the inherited drawing goes on with those
    // earlier values.
    void setBackgroundColor(const UIRgbaColor &, bool) override {}
    void setForegroundColor(const UIRgbaColor &) override {}
    void setAlpha(float) override {}
    void realignIfFlagged(void) override {}
};

class UISlider : public UIWidget {
    OBJECT_CLASS(UISlider)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
    int keyEvent(int, unsigned int) override { return 0; }
    void updateOnShow(void) override {}
    void refreshOnShow(void) override {}
};

class UIStatusBar : public UIWidget {
    OBJECT_CLASS(UIStatusBar)

public:
    UIStatusBar() = default;
    // The number is not stored; explicit keeps an int from turning into a status bar by implicit
    // conversion.
    explicit UIStatusBar(int) {}
    void draw(void) override {}
    void frameInitialized(void) override {}
    // The pointer is not kept, so the call creates no tie between the two widgets' lifetimes.
    void attach(UIWidget *) {}
};

// With its draw empty and no handlers declared, it adds no resizing of its own.
class UIWindowSizer : public UIWidget {
    OBJECT_CLASS(UIWindowSizer)

public:
    void draw(void) override {}
    void frameInitialized(void) override {}
};
