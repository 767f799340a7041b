// Floating windows: a movable window with a title bar, a close and a
// minimize button and a client area (the child space) for its content;
// the dialog, a floating window with its title bar only.
//
// Closing is posted for the next run of the event queue rather than done at
// once, because it starts inside the close button's own handler; the
// window takes its whole subtree with it.
#pragma once

#include "objects/safeptr.h"
#include "uilib/button.h"
#include "uilib/widget.h"

extern Event W_FloatingWindow_ClosePressed;
extern Event W_FloatingWindow_MinimizePressed;

class UIChildSpaceWidget : public UIWidget {
    OBJECT_CLASS(UIChildSpaceWidget)

public:
    // Keys typed into the content go up to the window.
    int keyEvent(int key, unsigned int time) override;
};

class UIFloatingWindow : public UIWidget {
    OBJECT_CLASS(UIFloatingWindow)

public:
    UIFloatingWindow();
    ~UIFloatingWindow() override;
    UIFloatingWindow(const UIFloatingWindow &) = delete;
    UIFloatingWindow &operator=(const UIFloatingWindow &) = delete;

    void draw(void) override;
    void frameInitialized(void) override;

    void create(UIWidget *parent, const UIRect2D &rect, const str &titleText, const UIRgbaColor &titleColor,
                const UIRgbaColor &titleTextColor);
    UIChildSpaceWidget *getChildSpace(void) const { return childSpace.get(); }
    bool isMinimized(void) const { return minimized; }
    UIButton *getCloseButton(void) const { return closeButton.get(); }
    UIButton *getMinimizeButton(void) const { return minimizeButton.get(); }
    bool isDragging(void) const { return dragging; }

    void MouseDown(Event *ev);
    void MouseDragged(Event *ev);
    void MouseUp(Event *ev);
    void ClosePressed(Event *ev);
    void MinimizePressed(Event *ev);
    void SizeChanged(Event *ev);
    void Activated(Event *ev);

protected:
    // True when the window or one of its descendants holds the keyboard.
    bool holdsActiveControl(void);
    void drawTitleBar(void);

    UIPoint2D clickPoint;
    bool dragging = false;
    UIRgbaColor titleColor;
    UIRgbaColor titleTextColor;
    // Safe: a shutdown of the tree deletes them before this window.
    SafePtr<UIChildSpaceWidget> childSpace;
    bool minimized = false;
    float restoredHeight = 0;
    UIPoint2D lastClickPoint{-20, -20};
    int lastClickTime = -20000;
    SafePtr<UIButton> closeButton;
    SafePtr<UIButton> minimizeButton;
};

// A message window: a title bar, no buttons and no child space. It keeps
// the commands and pictures it is given; Escape queues its first command
// and closes it, so a dialog opened by a command can always be dismissed.
class UIDialog : public UIFloatingWindow {
    OBJECT_CLASS(UIDialog)

public:
    void frameInitialized(void) override {}
    void setLinkCvar(str) override {}
    int keyEvent(int key, unsigned int time) override;

    void setFirstCommand(const char *command) { firstCommand = command ? command : ""; }
    void setSecondCommand(const char *command) { secondCommand = command ? command : ""; }
    void setFirstShader(const char *shaderName) { shaders[0] = shaderName ? shaderName : ""; }
    void setSecondShader(const char *shaderName) { shaders[1] = shaderName ? shaderName : ""; }
    void setThirdShader(const char *shaderName) { shaders[2] = shaderName ? shaderName : ""; }
    const str &getFirstCommand(void) const { return firstCommand; }
    const str &getSecondCommand(void) const { return secondCommand; }
    const str &getShader(int i) const { return shaders[i]; }
    void runDialogCommands(void);

private:
    str firstCommand, secondCommand;
    str shaders[3];
};
