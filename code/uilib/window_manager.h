// UIWindowManager: the root of the widget tree and the only way in for
// input and drawing. It routes the mouse (with a capture, enter and exit
// events and drags) and the keys, keeps the active control, draws every
// top-level widget and the cursor, and owns the shader references that all
// widgets share and the widget commands shown by key-binding widgets.
//
// Every widget it remembers (the active control, the background widget, the
// bind user, the widget under the mouse and the capture) is held through a
// safe pointer, so a widget deleted at any moment leaves none dangling.
#pragma once

#include "objects/safeptr.h"
#include "public/keycodes.h"
#include "uilib/widget.h"

// One shader name shared by every widget that draws it; registered lazily,
// and again after the renderer forgets its handles.
class UIShaderRef {
public:
    explicit UIShaderRef(const str &shaderName) : name(shaderName) {}

    int registerNoMip(void);
    int registerAlt(void);
    int getHandle(void) const { return handle; }
    const str &getName(void) const { return name; }
    bool isRegistered(void) const { return registered; }
    void invalidate(void) { registered = false; }

private:
    int handle = 0;
    str name;
    bool registered = false;
};

struct UIWidgetCommand {
    str command;
    int firstKey = -1;
    int alternateKey = -1;
};

extern Event W_AnyMouseDown;
extern Event W_AnyMouseUp;
extern Event W_CenterMouseDown;
extern Event W_CenterMouseDragged;
extern Event W_CenterMouseUp;
extern Event W_LeftMouseDown;
extern Event W_LeftMouseDragged;
extern Event W_LeftMouseUp;
extern Event W_MouseEntered;
extern Event W_MouseExited;
extern Event W_MouseMoved;
extern Event W_RightMouseDown;
extern Event W_RightMouseDragged;
extern Event W_RightMouseUp;

class UIWindowManager : public UIWidget {
    OBJECT_CLASS(UIWindowManager)

public:
    UIWindowManager();
    ~UIWindowManager() override;

    void shutdown(void) override;
    int keyEvent(int key, unsigned int time) override;
    void charEvent(int ch) override;

    void init(const UIRect2D &screen, const char *fontName);

    // --- mouse and drawing ---
    void updateMouse(void);
    void drawScreen(void);
    void sendMouseEvent(UIWidget *target, const Event &declaration, const UIPoint2D &point, int buttons);
    UIWidget *widgetUnderMouse(const UIPoint2D &point);
    void setFirstResponder(UIWidget *widget);
    UIWidget *takeFirstResponder(void);
    UIWidget *getFirstResponder(void) const;
    void setBackgroundWidget(UIWidget *widget);
    UIWidget *getBackgroundWidget(void) const { return backgroundWidget.get(); }
    void setCursor(const char *shaderName);
    void showCursor(bool show) { cursorShown = show; }
    UIShaderRef *getCursor(void) const { return cursor; }

    // --- activation ---
    void activateControl(UIWidget *widget);
    UIWidget *getActiveControl(void) const { return activeControl.get(); }
    void deactivateCurrentControl(void);
    void activateNextControl(void);
    void deactivateFloatingWindows(void);
    bool dialogExists(void) const;
    UIWidget *getBindUser(void) const { return bindUser.get(); }
    void setBindUser(UIWidget *widget) { bindUser = widget; }
    // Read by widgets constructed before the manager itself, so kept
    // outside the object.
    static bool isDying(void);

    // --- shader references ---
    UIShaderRef *registerShader(const str &shaderName);
    UIShaderRef *registerShaderNow(const str &shaderName);
    void invalidateShaders(void);
    void reregisterShaders(void);
    int numShaderRefs(void) const { return shaders.NumObjects(); }

    // One hidden menu per top-level container, after the menu files are read.
    void createMenus(void);

    // --- widget commands ---
    int registerWidgetCommand(const str &command);
    str getKeyNameForCommand(const str &command, int index, bool alternate, int *firstKey, int *alternateKey);
    void BindKeyToCommand(const str &command, int key, int index, bool alternate);
    const UIWidgetCommand &widgetCommand(int index) const { return *commands.ObjectAt(index); }

private:
    UIWidget *topLevelAncestor(UIWidget *w) const;
    void cycleTopLevel(void);

    int lastButtons = 0;
    UIPoint2D lastMouse;
    SafePtr<UIWidget> mouseWidget;
    SafePtr<UIWidget> capture;
    SafePtr<UIWidget> activeControl;
    SafePtr<UIWidget> backgroundWidget;
    UIShaderRef *cursor = nullptr;
    str cursorName;
    bool cursorShown = true;
    Container<UIShaderRef *> shaders;
    SafePtr<UIWidget> bindUser;
    Container<UIWidgetCommand *> commands;
};

extern UIWindowManager uWinMan;
