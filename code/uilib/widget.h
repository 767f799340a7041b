// UIWidget: the base of every element of the user interface, and the tree
// they form under the window manager.
//
// A widget is a rectangle in its parent's client coordinates with colours,
// a border, optional pictures, a font, a motion and a fade, and an ordered
// list of children drawn first to last. Screen geometry (the absolute
// rectangle, the client base and the clip rectangle) is cached and redone
// for a whole subtree whenever a frame, an origin or a parent changes, so
// drawing and hit-testing only read it. Every widget is a USignal: others
// connect to its activation, destruction and size signals.
#pragma once

#include "objects/container.h"
#include "objects/str.h"
#include "uilib/colors.h"
#include "uilib/fonts.h"
#include "uilib/geometry.h"
#include "uilib/signals.h"

class UIShaderRef;
class UIWidget;

// Border styles.
enum {
    UI_BORDER_NONE = 0,
    UI_BORDER_RAISED = 1,
    UI_BORDER_INDENT = 2,
    UI_BORDER_SOLID = 3,
};

// Motion directions.
enum {
    // A direction names the screen edge where a motion in starts and a motion out ends. Zero also
    // stands for no running motion in motionState.
    UI_DIR_NONE = 0,
    UI_DIR_FROM_LEFT = 1,
    UI_DIR_FROM_RIGHT = 2,
    UI_DIR_FROM_BOTTOM = 3,
    UI_DIR_FROM_TOP = 4,
};

enum { UI_MOTION_IN = 0, UI_MOTION_OUT = 1 };

// Screen alignment flags.
#define UI_ALIGN_LEFT 0x01
// Right beats left and bottom beats top when both are set, and an edge beats centring on the same
// axis. Positions are worked out from the screen size, not the parent's.
#define UI_ALIGN_RIGHT 0x02
#define UI_ALIGN_TOP 0x08
#define UI_ALIGN_BOTTOM 0x10
#define UI_ALIGN_HCENTER 0x20
#define UI_ALIGN_VCENTER 0x40

// Widget flags.
#define WF_STRETCH_VERTICAL 0x01
#define WF_STRETCH_HORIZONTAL 0x02
// The clip rectangle stays the widget's own instead of being cut to the parent's, and its children
// are then clipped to that larger area.
#define WF_NOPARENTCLIP 0x04
#define WF_TILESHADER 0x08
// The two stacking flags divide siblings into three groups. setAlwaysOnBottom and setAlwaysOnTop
// keep them exclusive and sort the siblings.
#define WF_ALWAYS_BOTTOM 0x10
#define WF_ALWAYS_TOP 0x20
// The frame counts from the screen's corner instead of the parent's client base. Clipping to the
// parent goes on unless WF_NOPARENTCLIP is set too.
#define WF_NOPARENTADJUST 0x40

// The signals a widget sends.
extern Event W_Activated;
extern Event W_Deactivated;
extern Event W_Destroyed;
extern Event W_FrameChanged;
extern Event W_SizeChanged;
extern Event W_DrawWidget;
extern Event W_OriginChanged;
extern Event W_RealignWidget;
// The property events every widget answers, in the order of its table.
extern Event EV_Widget_Hide;
extern Event EV_Widget_Activate;
extern Event EV_Widget_Size;
extern Event EV_Widget_Rect;
extern Event EV_Widget_Name;
extern Event EV_Widget_Title;
extern Event EV_Widget_Font;
extern Event EV_Widget_BGColor;
extern Event EV_Widget_FGColor;
extern Event EV_Widget_BorderStyle;
extern Event EV_Widget_BorderColor;
extern Event EV_Widget_Shader;
extern Event EV_Widget_TileShader;
extern Event EV_Widget_HoverShader;
extern Event EV_Widget_PressedShader;
extern Event EV_Widget_FadeIn;
extern Event EV_Widget_StopSound;
extern Event EV_Widget_ClickSound;
extern Event EV_Widget_Stretch;
extern Event EV_Widget_VirtualRes;
extern Event EV_Widget_InitData;
extern Event EV_Widget_Direction;
extern Event EV_Widget_Align;
extern Event EV_Widget_NoParentClip;
extern Event EV_Widget_NoParentAdjust;
extern Event EV_Widget_StuffCommand;
extern Event EV_Widget_LinkCvar;
extern Event EV_Widget_AliasCache;
extern Event EV_Widget_ShowCommand;
extern Event EV_Widget_HideCommand;
extern Event EV_Widget_OrderNumber;
extern Event EV_Widget_TextAlign;
extern Event EV_Widget_Enable;
extern Event EV_Widget_Disable;
extern Event EV_Widget_EnabledCvar;

// A widget put under a parent must come from new, because the parent deletes its children.
// Deleting one directly is also allowed, as the destructor takes it off the parent's list.
class UIWidget : public USignal {
    OBJECT_CLASS(UIWidget)

public:
    UIWidget();
    ~UIWidget() override;

    // --- virtual operations, in slot order ---
    virtual void draw(void);
    // A hook that can run more than once: at the end of initFrame, when a motion in ends, when one
    // starts without a direction, and when the parent's motion in ends. An override has to bear
    // repetition.
    virtual void frameInitialized(void);
    virtual void realign(void);
    // An override should still reach the base version, which deletes the children and the font and
    // gives up the keyboard.
    virtual void shutdown(void);
    virtual void initFrame(UIWidget *parent, float x, float y, float width, float height, int border,
                           const char *fontName);
    virtual void setBackgroundColor(const UIRgbaColor &color, bool setBorderColor);
    virtual void setForegroundColor(const UIRgbaColor &color);
    virtual void setAlpha(float value);
    virtual int keyEvent(int key, unsigned int time);
    virtual void charEvent(int ch);
    virtual void updateOnShow(void);
    virtual void refreshOnShow(void);
    virtual void setLinkCvar(str name);
    // Realigns only widgets with an alignment or stretch flag or the virtual screen, and moves
    // their rest position along, so that later motions end at the aligned place.
    virtual void realignIfFlagged(void);

    void initFrameRect(UIWidget *parent, const UIRect2D &rect, int border, const char *fontName);

    // --- frame and tree ---
    void setFrame(const UIRect2D &rect);
    void setSize(const UISize2D &size);
    void setOrigin(const UIPoint2D &origin);
    const UIRect2D &getFrame(void) const { return frame; }
    UISize2D getSize(void) const { return frame.size; }
    // The position is 0, 0 whatever the frame's own; only the size is taken over.
    UIRect2D getClientFrame(void) const { return UIRect2D(0, 0, frame.size.width, frame.size.height); }
    const UIPoint2D &getOrigin(void) const { return origin; }
    const UIRect2D &getScreenFrame(void) const { return screenFrame; }
    const UIPoint2D &getClientBase(void) const { return clientBase; }
    const UIRect2D &getClipFrame(void) const { return clipFrame; }
    const UIPoint2D &getRestPosition(void) const { return restPosition; }
    UIWidget *getParent(void) const { return parent; }
    UIWidget *getFirstChild(void) const;
    UIWidget *getLastChild(void) const;
    UIWidget *getNextChild(UIWidget *child) const;
    UIWidget *getPrevChild(UIWidget *child) const;
    UIWidget *getNextSibling(void) const;
    UIWidget *getPrevSibling(void) const;
    int numChildren(void) const { return children.NumObjects(); }
    // The index runs from 1 to numChildren.
    UIWidget *childAt(int index) const { return children.ObjectAt(index); }
    void setParent(UIWidget *newParent);
    bool addChild(UIWidget *child);
    bool removeChild(UIWidget *child);
    UIWidget *findChild(const str &name) const;
    UIWidget *findSiblingByName(const str &name) const;
    UIWidget *widgetAt(const UIPoint2D &point);
    UIPoint2D toLocal(Event *ev);
    UIPoint2D localToScreen(const UIPoint2D &p) const;
    UIPoint2D screenToLocal(const UIPoint2D &p) const;
    void bringToFront(void);
    void raiseInParent(void);
    void setAlwaysOnTop(bool value);
    void setAlwaysOnBottom(bool value);
    bool isAlwaysOnTop(void) const { return (flags & WF_ALWAYS_TOP) != 0; }
    bool isAlwaysOnBottom(void) const { return (flags & WF_ALWAYS_BOTTOM) != 0; }
    // Only sets the bits. Cached geometry and the order of siblings follow at their next update,
    // so flags that affect them are best added before the widget gets its frame and parent.
    void addFlag(int bits) { flags |= bits; }
    int getFlags(void) const { return flags; }

    // --- state ---
    void setShow(bool visible);
    bool isVisible(void) const { return visible; }
    bool isShown(void) const { return visible; }
    void enable(void);
    void disable(void);
    bool isEnabled(void) const;
    bool isActivatable(void) const;
    bool isDying(void) const { return dying; }
    bool isActive(void) const;
    UIWidget *findActiveChild(void);
    // Permission alone is not enough: isActivatable also wants the widget not dying, and it and
    // its ancestors visible.
    void allowActivate(bool can) { canActivate = can; }
    void setBorderStyle(int style) { borderStyle = style; }
    int getBorderStyle(void) const { return borderStyle; }
    void setName(const str &n) { name = n; }
    const str &getName(void) const { return name; }
    void setTitle(const str &t) { title = t; }
    const str &getTitle(void) const { return title; }
    void setFont(const char *fontName);
    UIFont *getFont(void) const { return font; }
    void setMotionTime(float seconds) { motionTime = seconds; }
    float getMotionTime(void) const { return motionTime; }
    // Sets the running state as well, so with a direction other than UI_DIR_NONE the next display
    // already calls updateMotion.
    void setDirection(int dir) { direction = motionState = dir; }
    int getDirection(void) const { return direction; }
    int getMotionState(void) const { return motionState; }
    int getMotionType(void) const { return motionType; }
    // While this is above 0, each display computes alpha anew and overwrites a value given to
    // setAlpha.
    void setFadeTime(float seconds) { fadeTime = seconds; }
    float getAlpha(void) const { return alpha; }
    float getDrawnAlpha(void) const { return drawnAlpha; }
    // The pointer is kept and the widget's destructor does not delete it, so the picture must
    // outlive its use here. The hover and pressed pictures follow the same rule.
    void setShader(UIShaderRef *s) { shader = s; }
    void setHoverShader(UIShaderRef *s) { hoverShader = s; }
    void setPressedShader(UIShaderRef *s) { pressedShader = s; }
    void setHighlighted(bool on) { highlighted = on; }
    void setPressed(bool on) { pressed = on; }
    bool isHighlighted(void) const { return highlighted; }
    bool isPressed(void) const { return pressed; }
    void setTextAlignHorizontal(int a) { textAlignHorizontal = a; }
    void setTextAlignVertical(int a) { textAlignVertical = a; }
    void setAlignFlags(int a) { alignFlags = a; }
    int getAlignFlags(void) const { return alignFlags; }
    // Changes no geometry by itself; the frame is rescaled at the next realignment.
    void setVirtualResolution(bool on) { virtualRes = on; }
    bool getVirtualResolution(void) const { return virtualRes; }
    void setOrderNumber(int n) { orderNumber = n; }
    int getOrderNumber(void) const { return orderNumber; }
    void setEnabledCvar(const str &n) { enabledCvar = n; }
    void setStopSound(const str &s) { stopSound = s; }
    const UIRgbaColor &getBackgroundColor(void) const { return backgroundColor; }
    const UIRgbaColor &getForegroundColor(void) const { return foregroundColor; }
    const UIBorderColorSet &getBorderColors(void) const { return borderColors; }
    void setBorderColors(const UIBorderColorSet &c) { borderColors = c; }
    const str &getLinkCvar(void) const { return linkCvar; }
    const str &getSavedLinkValue(void) const { return savedLinkValue; }
    void setSavedLinkValue(const str &v) { savedLinkValue = v; }
    const str &getStuffCommand(void) const { return stuffCommand; }
    void setStuffCommand(const str &c) { stuffCommand = c; }
    const str &getClickSound(void) const { return clickSound; }
    const str &getStopSound(void) const { return stopSound; }
    const str &getEnabledCvar(void) const { return enabledCvar; }
    float getFadeTime(void) const { return fadeTime; }
    int getTextAlignHorizontal(void) const { return textAlignHorizontal; }
    int getTextAlignVertical(void) const { return textAlignVertical; }
    UIShaderRef *getShader(void) const { return shader; }
    UIShaderRef *getHoverShader(void) const { return hoverShader; }
    UIShaderRef *getPressedShader(void) const { return pressedShader; }
    int numShowCommands(void) const { return showCommands.NumObjects(); }
    // The index counts from 1, and the reference lasts as long as the widget keeps the command.
    const str &showCommandAt(int i) const { return *showCommands.ObjectAt(i); }
    int numHideCommands(void) const { return hideCommands.NumObjects(); }
    const str &hideCommandAt(int i) const { return *hideCommands.ObjectAt(i); }
    const float *getVirtualScale(void) const { return virtualScale; }
    // Stores its own copy on the heap, which the destructor frees. Commands run in the order they
    // were added.
    void addShowCommand(const str &text) { showCommands.AddObject(new str(text)); }
    void addHideCommand(const str &text) { hideCommands.AddObject(new str(text)); }
    int getTitleWidth(void) const;
    int getTitleHeight(void) const;

    // --- motion, signals, events by name ---
    void startMotion(int type);
    void runShowCommands(void);
    void runHideCommands(void);
    // Hides the USignal version, which is not virtual: a call through a USignal pointer passes by
    // the test for a dying window manager.
    bool sendSignal(const Event &signal);
    // Takes ownership of ev, found child or not. The search starts with this widget itself, and an
    // empty name addresses it.
    bool passEventToChild(const str &childName, Event *ev);
    // False when the enabled cvar is named and reads 0.
    bool enabledByCvar(void) const;

    // --- activation order ---
    void activateChildByOrder(int n);
    // Does nothing unless the widget is a UIWidgetContainer.
    void activateFirstInOrder(void);
    void updateContainerOrder(void);

    // --- drawing ---
    void display(float parentAlpha);
    void set2D(void);
    void drawTitle(float x, float y);

    // --- handlers of the property events ---
    void EventHide(Event *ev);
    void EventActivate(Event *ev);
    void EventRect(Event *ev);
    void EventName(Event *ev);
    void EventTitle(Event *ev);
    void EventFont(Event *ev);
    void EventBGColor(Event *ev);
    void EventFGColor(Event *ev);
    void EventBorderStyle(Event *ev);
    void EventBorderColor(Event *ev);
    void EventShader(Event *ev);
    void EventTileShader(Event *ev);
    void EventHoverShader(Event *ev);
    void EventPressedShader(Event *ev);
    void EventFadeIn(Event *ev);
    void EventStopSound(Event *ev);
    void EventClickSound(Event *ev);
    void EventStretch(Event *ev);
    void EventVirtualRes(Event *ev);
    void EventInitData(Event *ev);
    void EventDirection(Event *ev);
    void EventAlign(Event *ev);
    void EventNoParentClip(Event *ev);
    void EventNoParentAdjust(Event *ev);
    void EventStuffCommand(Event *ev);
    void EventLinkCvar(Event *ev);
    void EventAliasCache(Event *ev);
    void EventShowCommand(Event *ev);
    void EventHideCommand(Event *ev);
    void EventOrderNumber(Event *ev);
    void EventTextAlign(Event *ev);
    void EventEnable(Event *ev);
    void EventDisable(Event *ev);
    void EventEnabledCvar(Event *ev);

protected:
    // Has to follow each change of frame, origin or parent, since drawing and hit-testing read the
    // cached results without checking them.
    void updateScreenFrame(void);
    void updateMotion(void);
    // Restores the order bottom, normal, top after a flag or the list has changed.
    void resortChildren(void);
    // On false the event is still the caller's, on true it has been processed and must not be used
    // again.
    bool deliverByName(const str &childName, Event *ev);
    // The screen size as floats.
    static float screenW(void);
    static float screenH(void);
    // Steps 1 to 4 of realignment, shared by realign and realignIfFlagged.
    UIRect2D alignedFrame(void);
    // Rescales r from the 640x480 screen it was laid out on by the change of
    // screen since the last call, when the widget uses the virtual screen.
    void followVirtualScreen(UIRect2D &r, float sw, float sh);

    // Relative to the parent's clientBase, or absolute without a parent or with WF_NOPARENTADJUST.
    UIRect2D frame;
    // The scale the frame is expressed in now, x then y: 1 for 640x480, 2 for 1280x960. It must
    // change only together with the frame.
    float virtualScale[2] = {1, 1};
    // The frame position that motions in end at and motions out start from. initFrame and
    // realignIfFlagged set it.
    UIPoint2D restPosition;
    UIPoint2D origin;
    UIRect2D screenFrame;
    // The screen position from which the children's frames are counted.
    UIPoint2D clientBase;
    // The part of the widget that may be drawn or hit. Its width and height can be 0 when an
    // ancestor cuts it off entirely.
    UIRect2D clipFrame;
    UIPoint2D offset2D;
    UIRgbaColor backgroundColor;
    UIRgbaColor foregroundColor;
    UIBorderColorSet borderColors;
    int borderStyle;
    // This widget's own flag; it can be true while a hidden ancestor keeps the widget off the
    // screen.
    bool visible;
    bool enabled;
    // Owned, and null until setFont has been called and again after shutdown.
    UIFont *font;
    UIWidget *parent;
    // Owned, drawn from first to last, so the last one is in front.
    Container<UIWidget *> children;
    str name;
    bool canActivate;
    str linkCvar;
    str savedLinkValue;
    str stuffCommand;
    Container<str *> showCommands;
    Container<str *> hideCommands;
    str title;
    UIShaderRef *shader;
    UIShaderRef *hoverShader;
    UIShaderRef *pressedShader;
    bool highlighted;
    bool pressed;
    // The direction of the running motion, or 0 when none runs. It is cleared at the end, while
    // direction keeps its value for the next start.
    int motionState;
    int direction;
    int motionType;
    // In seconds on the interface clock, shared by motion and fade, so both begin together even
    // when they last differently.
    float motionStart;
    float fadeTime;
    float alpha;
    // The widget's alpha times its parent's drawn alpha, as of the last display.
    float drawnAlpha;
    float motionTime;
    str stopSound;
    str clickSound;
    int alignFlags;
    int flags;
    bool dying;
    // The place in the activation order among siblings. With duplicates activateChildByOrder takes
    // the first in the child list.
    int orderNumber;
    int textAlignHorizontal;
    int textAlignVertical;
    bool virtualRes;
    str enabledCvar;
};
