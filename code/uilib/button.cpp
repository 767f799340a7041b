// Buttons and the listeners that hang on their signal.
//
// A release counts only after a press on the same button: the press sets
// the mouse-down state and takes the mouse capture, so the release reaches
// the button wherever the mouse is, and only a release inside runs it.
// Titles are scaled to the screen when the button is laid out for the
// virtual 640x480 screen, as labels are; a plain button's title keeps the
// font's own size.

#include "uilib/button.h"

#include "core/localization.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event EV_Button_HoverSound("hoversound", EV_DEFAULT, "s", "soundName",
                           "Set the sound to play when this button is hovered over");
Event EV_Button_HoverCommand("hovercommand", EV_DEFAULT, "s", "string",
                             "Set the command to execute when this button is hovered over");
// Serves both as the signal a button sends and as the event its listeners ask to receive; see the
// connect calls in the setButton methods.
Event UIButton_Pressed("button_pressed", EV_DEFAULT, nullptr, nullptr, "Signal that the button was pressed");

DEFINE_OBJECT_CLASS(UIWidget, UIButtonBase, nullptr) {
    {&W_LeftMouseDown, &UIButtonBase::MouseDown},
    {&W_LeftMouseUp, &UIButtonBase::MouseUp},
    {&W_LeftMouseDragged, &UIButtonBase::MouseDragged},
    {&W_MouseEntered, &UIButtonBase::MouseEntered},
    {&W_MouseExited, &UIButtonBase::MouseExited},
    {&EV_Button_HoverSound, &UIButtonBase::SetHoverSound},
    {&EV_Button_HoverCommand, &UIButtonBase::SetHoverCommand},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIButtonBase, UIButton, nullptr) {
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(USignal, ExecCmd, nullptr) {
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(USignal, ToggleCVar, nullptr) {
    {nullptr, nullptr}
};

/* --------------------------------------------------- the clickable base */

UIButtonBase::UIButtonBase() : mouseDown(0) { allowActivate(true); }

// Plays the sound and queues the command, but does not send button_pressed; only MouseUp does
// that. The newline ends the command, so text queued after it does not run into the same line.
void UIButtonBase::press(void) {
    if (clickSound.length()) uii.startLocalSound(clickSound.c_str());
    if (stuffCommand.length()) {
        str text = stuffCommand;
        text += "\n";
        uii.addCommandText(text.c_str());
    }
}

// The value 1 set here is what MouseUp and UIButton::draw test for.
void UIButtonBase::MouseDown(Event *) {
    mouseDown = 1;
    highlighted = true;
    pressed = true;
    uWinMan.setFirstResponder(this);
}

void UIButtonBase::MouseUp(Event *ev) {
    // No press began on this button, so the release neither runs the command nor touches the mouse
    // capture.
    if (mouseDown != 1) {
        mouseDown = 0;
        return;
    }
    // The capture is given up only if this button still holds it, so another widget's capture is
    // not cleared. This and the mouse-down reset come before press, so the button is already
    // released when the command is queued.
    if (uWinMan.getFirstResponder() == this) uWinMan.setFirstResponder(nullptr);
    mouseDown = 0;
    // Without two arguments there is no position to test: the command runs, but no signal is sent.
    if (!ev || ev->NumArgs() < 2) {
        press();
        return;
    }
    UIPoint2D p = toLocal(ev);
    // The position is local to the button, so the rectangle starts at 0,0. On a 100 by 20 button,
    // a release at local 120,5 is outside and only resets the looks.
    if (!UIRect2D(0, 0, frame.size.width, frame.size.height).contains(p)) {
        highlighted = false;
        pressed = false;
        return;
    }
    // The safe pointer turns null if the button is destroyed during press, so it must be tested
    // before frame or the signal is used again.
    SafePtr<UIButtonBase> self(this);
    press();
    // The command may have moved or resized the button.
    if (self && UIRect2D(0, 0, frame.size.width, frame.size.height).contains(toLocal(ev)))
        sendSignal(UIButton_Pressed);
}

void UIButtonBase::MouseDragged(Event *ev) {
    // Only the highlight follows the mouse; mouseDown stays set, so dragging out and back in
    // before releasing still counts as a click.
    highlighted = UIRect2D(0, 0, frame.size.width, frame.size.height).contains(toLocal(ev));
}

void UIButtonBase::MouseEntered(Event *) {
    highlighted = true;
    uWinMan.activateControl(this);
    if (hoverSound.length()) uii.startLocalSound(hoverSound.c_str());
    // Queued again on each entry, not once per button.
    if (hoverCommand.length()) {
        str text = hoverCommand;
        text += "\n";
        uii.addCommandText(text.c_str());
    }
}

void UIButtonBase::MouseExited(Event *) {}

void UIButtonBase::SetHoverSound(Event *ev) { hoverSound = ev->GetString(1); }
void UIButtonBase::SetHoverCommand(Event *ev) { hoverCommand = ev->GetString(1); }

/* ----------------------------------------------------- the drawn button */

UIButton::UIButton() { setBorderStyle(UI_BORDER_NONE); }

void UIButton::draw(void) {
    UIPoint2D mouse((float)uid.mouseX, (float)uid.mouseY);
    // The mouse position is in screen coordinates and is therefore tested against screenFrame, not
    // the local frame. Dragging off a held button shows the unpressed look until the mouse
    // returns.
    if (mouseDown == 1 && screenFrame.contains(mouse))
        drawPressed();
    else
        drawUnpressed();
}

void UIButton::drawTitleIn(const UIRect2D &rect) {
    // The title is localized on each draw, so the field keeps the unconverted text.
    font->printJustified(rect, textAlignHorizontal, textAlignVertical, Localization_ConvertString(title.c_str()),
                         virtualRes ? virtualScale : nullptr);
}

void UIButton::drawUnpressed(void) {
    if (!font) return;
    font->setColor(foregroundColor);
    font->setAlpha(drawnAlpha);
    drawTitleIn(UIRect2D(0, 0, frame.size.width, frame.size.height));
}

void UIButton::drawPressed(void) {
    // The border comes before the font check, so a button without a font still shows it. The
    // constructor turns borders off, so one appears only after another style is set.
    if (borderStyle != UI_BORDER_NONE)
        UILib_Draw3DBorder(0, 0, frame.size.width, frame.size.height, true, borderColors, drawnAlpha);
    if (!font) return;
    font->setColor(foregroundColor);
    // Starting at 1,1 with an unchanged size shifts the title one unit right and down for the
    // pushed-in look.
    drawTitleIn(UIRect2D(1, 1, frame.size.width, frame.size.height));
}

// Returns 1 when the key was used and 0 to leave it to others. Enter runs the command directly,
// without the mouse state or the signal.
int UIButton::keyEvent(int key, unsigned int) {
    if (key != K_ENTER && key != K_KP_ENTER) return 0;
    press();
    return 1;
}

/* ---------------------------------------------- listeners on the signal */

ExecCmd::ExecCmd() {}

ExecCmd::ExecCmd(UIButtonBase *b, const char *text) {
    setButton(b);
    setCommand(text);
}

void ExecCmd::setButton(UIButtonBase *b) {
    // The old button is disconnected first, so a listener hangs on one button at a time; passing
    // null only detaches it. The safe pointer is null once the old button is destroyed, so no dead
    // object is called.
    if (button) button->disconnect(this, UIButton_Pressed);
    button = b;
    if (b) b->connect(this, UIButton_Pressed, UIButton_Pressed);
}

void ExecCmd::execute(void) {
    // An empty command queues nothing, not even the bare newline.
    if (!command.length()) return;
    str text = command;
    text += "\n";
    uii.addCommandText(text.c_str());
}

ToggleCVar::ToggleCVar() {}

ToggleCVar::ToggleCVar(UIButtonBase *b, const char *cvarName) {
    setButton(b);
    setCvar(cvarName);
}

// Rebinds as ExecCmd::setButton does; giving the same button again drops and remakes the link
// instead of doubling it.
void ToggleCVar::setButton(UIButtonBase *b) {
    if (button) button->disconnect(this, UIButton_Pressed);
    button = b;
    if (b) b->connect(this, UIButton_Pressed, UIButton_Pressed);
}

void ToggleCVar::press(void) {
    if (cvar.length()) UILib_SetCvarInteger(cvar.c_str(), UILib_CvarInteger(cvar.c_str(), 0));
}
