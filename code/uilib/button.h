// Buttons: clickable widgets, and two small listeners for their signal.
//
// UIButtonBase tracks the left mouse button over any widget: a press
// captures the mouse, a release inside plays the click sound, queues the
// widget's command and sends "button_pressed"; a release elsewhere only
// clears the looks. UIButton draws its title in a normal and a pressed
// look and answers the Enter keys.
#pragma once

#include "public/keycodes.h"
#include "uilib/signals.h"
#include "uilib/widget.h"

extern Event EV_Button_HoverSound;
extern Event EV_Button_HoverCommand;
extern Event UIButton_Pressed;

class UIButtonBase : public UIWidget {
    OBJECT_CLASS(UIButtonBase)

public:
    UIButtonBase();

    void press(void);
    bool isMouseDown(void) const { return mouseDown != 0; }
    const str &getHoverSound(void) const { return hoverSound; }
    const str &getHoverCommand(void) const { return hoverCommand; }

    void MouseDown(Event *ev);
    void MouseUp(Event *ev);
    void MouseDragged(Event *ev);
    void MouseEntered(Event *ev);
    void MouseExited(Event *ev);
    void SetHoverSound(Event *ev);
    void SetHoverCommand(Event *ev);

protected:
    int mouseDown;
    str hoverSound;
    str hoverCommand;
};

class UIButton : public UIButtonBase {
    OBJECT_CLASS(UIButton)

public:
    UIButton();

    void draw(void) override;
    int keyEvent(int key, unsigned int time) override;
    virtual void drawPressed(void);
    virtual void drawUnpressed(void);

private:
    void drawTitleIn(const UIRect2D &rect);
};

// Queues its command when run; connected to a button's signal.
class ExecCmd : public USignal {
    OBJECT_CLASS(ExecCmd)

public:
    ExecCmd();
    ExecCmd(UIButtonBase *button, const char *command);
    void setButton(UIButtonBase *button);
    void setCommand(const char *text) { command = text ? text : ""; }
    void execute(void);
    UIButtonBase *getButton(void) const { return button.get(); }

private:
    SafePtr<UIButtonBase> button;
    str command;
};

// Holds a cvar name for a button; its operation writes the cvar's integer
// value back.
class ToggleCVar : public USignal {
    OBJECT_CLASS(ToggleCVar)

public:
    ToggleCVar();
    ToggleCVar(UIButtonBase *button, const char *cvarName);
    void setButton(UIButtonBase *button);
    void setCvar(const char *cvarName) { cvar = cvarName ? cvarName : ""; }
    void press(void);
    UIButtonBase *getButton(void) const { return button.get(); }

private:
    SafePtr<UIButtonBase> button;
    str cvar;
};
