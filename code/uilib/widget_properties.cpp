// The property events of every widget: the words of the menu files.
//
// Menu files send each property line as the event of its name with the
// rest of the line as string arguments, so every handler converts its own
// arguments. Handlers read arguments by number and let a missing one raise
// the object system's range error, which stops the handler and is reported
// for the event; only the events whose arguments are optional or variable
// look at the count. Colours read their fourth argument first, so a colour
// line with three numbers changes nothing.

#include <cstring>

#include "uilib/library.h"
#include "uilib/widget.h"
#include "uilib/widget_container.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event EV_Widget_Hide("hide", EV_DEFAULT, nullptr, nullptr, "Hides the widget.");
Event EV_Widget_Activate("activate", EV_DEFAULT, nullptr, nullptr, "Activate this widget.");
// Shares its handler with "rect", so it takes a position as well as a width and height.
Event EV_Widget_Size("size", EV_DEFAULT, "ffff", "x y width height", "Set the size of the widget");
Event EV_Widget_Rect("rect", EV_DEFAULT, "ffff", "x y width height", "Set the rect of the widget");
Event EV_Widget_Name("name", EV_DEFAULT, "s", "name", "Set the name of the widget");
Event EV_Widget_Title("title", EV_DEFAULT, "s", "title", "Set the title of the widget to be displayed in the center of it");
Event EV_Widget_Font("font", EV_DEFAULT, "s", "title", "Set the font of the widget");
Event EV_Widget_BGColor("bgcolor", EV_DEFAULT, "ffff", "red green blue alpha", "Set the background color of the widget");
Event EV_Widget_FGColor("fgcolor", EV_DEFAULT, "ffff", "red green blue alpha", "Set the foreground color of the widget");
Event EV_Widget_BorderStyle("borderstyle", EV_DEFAULT, "s", "style",
                            "Set the borderstyle of the widget(NONE, 3D_BORDER, INDENT_BORDER) ");
Event EV_Widget_BorderColor("bordercolor", EV_DEFAULT, "ffff", "red green blue alpha",
                            "Set the border color of the widget");
Event EV_Widget_Shader("shader", EV_DEFAULT, "s", "shaderName", "Set the shader to draw on the background of the widget");
Event EV_Widget_TileShader("tileshader", EV_DEFAULT, "s", "shaderName",
                           "Set the shader to draw tiled on the background of the widget");
Event EV_Widget_HoverShader("hovershader", EV_DEFAULT, "s", "shaderName",
                            "Set the shader to on the background of the widget when the mouse is over the widget");
Event EV_Widget_PressedShader("pressedshader", EV_DEFAULT, "s", "shaderName",
                              "Set the shader to on the background of the widget when it is pressed in");
Event EV_Widget_FadeIn("fadein", EV_DEFAULT, "f", "fadetime",
                       "Set the amount of time it takes for the widget to fade in");
Event EV_Widget_StopSound("stopsound", EV_DEFAULT, "s", "soundName",
                          "Set the sound to be played when the widget stops moving");
Event EV_Widget_ClickSound("clicksound", EV_DEFAULT, "s", "soundName",
                           "Set the sound to be played when the widget is clicked");
Event EV_Widget_Stretch("stretch", EV_DEFAULT, "s", "stretchdir",
                        "Set the widget to be stretched horizontally or vertically across the screen");
Event EV_Widget_VirtualRes("virtualres", EV_DEFAULT, "i", "usevirtualres",
                           "Set the widget to be modified horizontally or vertically across the screen to account "
                           "for resolutions != 640x480");
Event EV_Widget_InitData("initdata", EV_DEFAULT, "s", "datastring", "Set the linkcvar to be initialized to this value");
// The capital F marks the time as optional, and the handler checks the argument count before
// reading it.
Event EV_Widget_Direction("direction", EV_DEFAULT, "sF", "direction time",
                          "Set the direction the widget will appear from on the screen\n"
                          "(from_top, from_bottom, from_left, or from_right)\n"
                          "Time is specified to determine how fast the widget will scroll in\n");
Event EV_Widget_Align("align", EV_DEFAULT, "s", "alignment",
                      "Set the side of the screen to align the widget(left right top bottom centerx centery)");
Event EV_Widget_NoParentClip("noparentclip", EV_DEFAULT, nullptr, nullptr,
                             "Set the widget to not be clipped by the parent widget");
Event EV_Widget_NoParentAdjust("noparentadjust", EV_DEFAULT, nullptr, nullptr,
                               "Set the widget to not be adjusted by the parent widget");
Event EV_Widget_StuffCommand("stuffcommand", EV_DEFAULT, "s", "command",
                             "Set the command to be stuffed when the widget is clicked");
Event EV_Widget_LinkCvar("linkcvar", EV_DEFAULT, "s", "cvarname",
                         "Set the cvar that will be updated when the widget is changed");
// Two arguments are required and up to six optional ones follow, which the handler joins into one
// parameter string.
Event EV_Widget_AliasCache("aliascache", EV_DEFAULT, "ssSSSSSS", "alias realPath arg1 arg2 arg3 arg4 arg5 arg6",
                           "Create an alias to the specified path and cache the resource");
Event EV_Widget_ShowCommand("showcommand", EV_DEFAULT, "s", "command",
                            "Set a command to be executed when the widget is shown");
Event EV_Widget_HideCommand("hidecommand", EV_DEFAULT, "s", "command",
                            "Set a command to be executed when the widget is hidden");
Event EV_Widget_OrderNumber("ordernumber", EV_DEFAULT, "d", "num", "Set the order the widget should be activated in");
Event EV_Widget_TextAlign("textalign", EV_DEFAULT, "s", "alignment", "Sets the alignment of text for this widget");
Event EV_Widget_Enable("enable", EV_DEFAULT, nullptr, nullptr, "enable the widget.");
Event EV_Widget_Disable("disable", EV_DEFAULT, nullptr, nullptr, "enable the widget.");
Event EV_Widget_EnabledCvar("enabledcvar", EV_DEFAULT, "s", "cvar_name",
                            "Set the cvar to check to see if this button is enabled or not");

// Ties each event to its handler. "size" and "rect" lead to the same one, and the null pair ends
// the table.
DEFINE_OBJECT_CLASS(USignal, UIWidget, nullptr) {
    {&EV_Widget_Hide, &UIWidget::EventHide},
    {&EV_Widget_Activate, &UIWidget::EventActivate},
    {&EV_Widget_Size, &UIWidget::EventRect},
    {&EV_Widget_Rect, &UIWidget::EventRect},
    {&EV_Widget_Name, &UIWidget::EventName},
    {&EV_Widget_Title, &UIWidget::EventTitle},
    {&EV_Widget_Font, &UIWidget::EventFont},
    {&EV_Widget_BGColor, &UIWidget::EventBGColor},
    {&EV_Widget_FGColor, &UIWidget::EventFGColor},
    {&EV_Widget_BorderStyle, &UIWidget::EventBorderStyle},
    {&EV_Widget_BorderColor, &UIWidget::EventBorderColor},
    {&EV_Widget_Shader, &UIWidget::EventShader},
    {&EV_Widget_TileShader, &UIWidget::EventTileShader},
    {&EV_Widget_HoverShader, &UIWidget::EventHoverShader},
    {&EV_Widget_PressedShader, &UIWidget::EventPressedShader},
    {&EV_Widget_FadeIn, &UIWidget::EventFadeIn},
    {&EV_Widget_StopSound, &UIWidget::EventStopSound},
    {&EV_Widget_ClickSound, &UIWidget::EventClickSound},
    {&EV_Widget_Stretch, &UIWidget::EventStretch},
    {&EV_Widget_VirtualRes, &UIWidget::EventVirtualRes},
    {&EV_Widget_InitData, &UIWidget::EventInitData},
    {&EV_Widget_Direction, &UIWidget::EventDirection},
    {&EV_Widget_Align, &UIWidget::EventAlign},
    {&EV_Widget_NoParentClip, &UIWidget::EventNoParentClip},
    {&EV_Widget_NoParentAdjust, &UIWidget::EventNoParentAdjust},
    {&EV_Widget_StuffCommand, &UIWidget::EventStuffCommand},
    {&EV_Widget_LinkCvar, &UIWidget::EventLinkCvar},
    {&EV_Widget_AliasCache, &UIWidget::EventAliasCache},
    {&EV_Widget_ShowCommand, &UIWidget::EventShowCommand},
    {&EV_Widget_HideCommand, &UIWidget::EventHideCommand},
    {&EV_Widget_OrderNumber, &UIWidget::EventOrderNumber},
    {&EV_Widget_TextAlign, &UIWidget::EventTextAlign},
    {&EV_Widget_Enable, &UIWidget::EventEnable},
    {&EV_Widget_Disable, &UIWidget::EventDisable},
    {&EV_Widget_EnabledCvar, &UIWidget::EventEnabledCvar},
    {nullptr, nullptr}
};

/* -------------------------------------------------------------- helpers */

static UIRgbaColor ColorArgs(Event *ev) {
    // C++ leaves the order in which call arguments are evaluated open, so alpha is read in a
    // statement of its own. A range error here leaves the function before any colour is returned,
    // and the caller's setter never runs.
    float a = ev->GetFloat(4);
    return UIRgbaColor(ev->GetFloat(1), ev->GetFloat(2), ev->GetFloat(3), a);
}

// Every argument in order, with nothing between them.
static str JoinedArgs(Event *ev) {
    // Without arguments the loop does not run and the result is an empty string, so the handlers
    // using this raise no range error.
    str text;
    for (int i = 1; i <= ev->NumArgs(); i++) text += ev->GetString(i);
    return text;
}

// Case is ignored, so "none" in a menu file matches "NONE".
static bool Is(const str &word, const char *name) { return str::Icmp(word.c_str(), name) == 0; }

/* ------------------------------------------------------------- handlers */

void UIWidget::EventHide(Event *) { setShow(false); }

// Goes through the window manager, which keeps track of the one active control, instead of setting
// a state in the widget.
void UIWidget::EventActivate(Event *) { uWinMan.activateControl(this); }

void UIWidget::EventRect(Event *ev) {
    // Any count other than four is dropped quietly, before an argument is read, and both the frame
    // and the rest position stay as they were.
    if (ev->NumArgs() != 4) return;
    setFrame(UIRect2D(ev->GetFloat(1), ev->GetFloat(2), ev->GetFloat(3), ev->GetFloat(4)));
    // Copied from the frame after setFrame() has run, so the rest position matches what was really
    // stored. UIWidgetContainer::realign() keeps the same pair in step.
    restPosition = frame.pos;
}

void UIWidget::EventName(Event *ev) { setName(ev->GetString(1)); }
void UIWidget::EventTitle(Event *ev) { setTitle(ev->GetString(1)); }
void UIWidget::EventFont(Event *ev) { setFont(ev->GetString(1).c_str()); }
void UIWidget::EventBGColor(Event *ev) { setBackgroundColor(ColorArgs(ev), true); }
void UIWidget::EventFGColor(Event *ev) { setForegroundColor(ColorArgs(ev)); }
// One colour from the menu file makes the whole border set, so separate shades for the border's
// sides cannot be given here.
void UIWidget::EventBorderColor(Event *ev) { borderColors = UIBorderColorSet(ColorArgs(ev)); }

void UIWidget::EventBorderStyle(Event *ev) {
    str style = ev->GetString(1);
    // A word that matches none of the three keeps the current style.
    if (Is(style, "NONE"))
        borderStyle = UI_BORDER_NONE;
    else if (Is(style, "3D_BORDER"))
        borderStyle = UI_BORDER_RAISED;
    else if (Is(style, "INDENT_BORDER"))
        borderStyle = UI_BORDER_INDENT;
}

void UIWidget::EventShader(Event *ev) {
    // Plain and tiled backgrounds share this one field, so the later of a "shader" and a
    // "tileshader" line wins.
    shader = uWinMan.registerShader(ev->GetString(1));
    // Clears what an earlier "tileshader" line may have set; without this the new shader would
    // still be marked as tiled.
    flags &= ~WF_TILESHADER;
}

void UIWidget::EventTileShader(Event *ev) {
    shader = uWinMan.registerShader(ev->GetString(1));
    // The bit is the only thing that tells a tiled background from a plain one, as both handlers
    // register the shader in the same way.
    flags |= WF_TILESHADER;
}

// The hover and pressed shaders have fields of their own, and setting them leaves the tile bit
// alone.
void UIWidget::EventHoverShader(Event *ev) { hoverShader = uWinMan.registerShader(ev->GetString(1)); }
void UIWidget::EventPressedShader(Event *ev) { pressedShader = uWinMan.registerShader(ev->GetString(1)); }

// Only after a direction has set a motion time do the slide and the fade
// share it; a later direction time stands on its own.
void UIWidget::EventFadeIn(Event *ev) {
    // The order of lines matters. A direction time of 2 followed by "fadein 0.5" makes both times
    // 0.5; in the reverse order the fade stays 0.5 and the motion takes 2.
    fadeTime = ev->GetFloat(1);
    if (motionTime != 0) motionTime = fadeTime;
}

void UIWidget::EventStopSound(Event *ev) {
    stopSound = ev->GetString(1);
    // The sound is registered when the property is read, not when it is first needed. The name is
    // kept in the widget for playing it later.
    uii.registerSound(stopSound.c_str(), 0);
}

void UIWidget::EventClickSound(Event *ev) {
    clickSound = ev->GetString(1);
    uii.registerSound(clickSound.c_str(), 0);
}

void UIWidget::EventStretch(Event *ev) {
    str dir = ev->GetString(1);
    // Bits are only added, so a "vertical" line followed by a "horizontal" line has the same
    // effect as "both".
    if (Is(dir, "vertical"))
        flags |= WF_STRETCH_VERTICAL;
    else if (Is(dir, "horizontal"))
        flags |= WF_STRETCH_HORIZONTAL;
    else if (Is(dir, "both"))
        flags |= WF_STRETCH_VERTICAL | WF_STRETCH_HORIZONTAL;
    // Stretching is measured against the screen, so the parent must neither clip nor shift the
    // widget. These bits are set for an unknown word too.
    flags |= WF_NOPARENTCLIP | WF_NOPARENTADJUST;
    // Comes after the flag changes so that the screen frame is worked out from the new flags. The
    // other handlers that change these flags keep the same order.
    updateScreenFrame();
}

void UIWidget::EventVirtualRes(Event *ev) {
    // Any non-zero number switches the setting on; zero leaves it as it was.
    if (ev->GetInteger(1)) virtualRes = true;
}

void UIWidget::EventInitData(Event *ev) {
    // The value goes to the linked cvar, not to the widget, so a "linkcvar" line has to come
    // before "initdata". Without a linked cvar the line has no effect, and its argument is not
    // even read.
    if (!linkCvar.length()) return;
    uii.setCvar(linkCvar.c_str(), ev->GetString(1).c_str());
}

static int DirectionOf(const str &word) {
    if (Is(word, "from_bottom")) return UI_DIR_FROM_BOTTOM;
    if (Is(word, "from_top")) return UI_DIR_FROM_TOP;
    if (Is(word, "from_left")) return UI_DIR_FROM_LEFT;
    if (Is(word, "from_right")) return UI_DIR_FROM_RIGHT;
    // An unknown word gives no direction, so it replaces an earlier direction, where an unknown
    // border style or stretch word would leave the old value.
    return UI_DIR_NONE;
}

void UIWidget::EventDirection(Event *ev) {
    setDirection(DirectionOf(ev->GetString(1)));
    // Without a second argument the motion time keeps its earlier value.
    if (ev->NumArgs() >= 2) motionTime = ev->GetFloat(2);
    // Only the parent's clipping is turned off. The parent's adjustment still applies, unlike
    // after "stretch" or "align".
    flags |= WF_NOPARENTCLIP;
    updateScreenFrame();
}

void UIWidget::EventAlign(Event *ev) {
    // Each word stands for one bit, so a new alignment word needs only a new row here.
    static const struct {
        const char *word;
        int bit;
    } words[] = {{"left", UI_ALIGN_LEFT},     {"right", UI_ALIGN_RIGHT},     {"top", UI_ALIGN_TOP},
                 {"bottom", UI_ALIGN_BOTTOM}, {"centerx", UI_ALIGN_HCENTER}, {"centery", UI_ALIGN_VCENTER}};
    // One line may carry several words: "align right bottom" sets two bits. Bits add up over
    // repeated lines and are not cleared here, and unknown words are skipped.
    for (int i = 1; i <= ev->NumArgs(); i++) {
        str word = ev->GetString(i);
        for (const auto &w : words)
            if (Is(word, w.word)) alignFlags |= w.bit;
    }
    // A container, or a class derived from it, is placed by its own realign(), which reads these
    // alignment bits. Other widgets are aligned to the screen, so they are cut loose from the
    // parent and their screen frame is updated at once.
    if (!InheritsFrom(&UIWidgetContainer::ClassDefinition)) {
        flags |= WF_NOPARENTCLIP | WF_NOPARENTADJUST;
        updateScreenFrame();
    }
}

void UIWidget::EventNoParentClip(Event *) {
    flags |= WF_NOPARENTCLIP;
    updateScreenFrame();
}

void UIWidget::EventNoParentAdjust(Event *) {
    // Independent of the clip flag: a widget can ignore its parent's adjustment and still be
    // clipped by it.
    flags |= WF_NOPARENTADJUST;
    updateScreenFrame();
}

void UIWidget::EventStuffCommand(Event *ev) { stuffCommand = ev->GetString(1); }
// Must be set before an "initdata" line for the same widget, as that handler writes to the cvar
// named here.
void UIWidget::EventLinkCvar(Event *ev) { setLinkCvar(ev->GetString(1)); }

void UIWidget::EventAliasCache(Event *ev) {
    // An alias needs both a name and a path. A shorter line is ignored without a range error.
    if (ev->NumArgs() < 2) return;
    str alias = ev->GetString(1);
    str path = ev->GetString(2);
    str parameters;
    for (int i = 3; i <= ev->NumArgs(); i++) {
        // Each extra argument gets a space after it, the last one too: "a" and "b" become "a b ".
        // With no extras the string stays empty.
        parameters += ev->GetString(i);
        parameters += " ";
    }
    uii.addAlias(alias.c_str(), path.c_str(), parameters.c_str());
    // Sounds are registered under the real path, not the alias. The test finds the extension
    // anywhere in the path and respects case.
    if (strstr(path.c_str(), ".wav") || strstr(path.c_str(), ".mp3")) uii.registerSound(path.c_str(), 0);
}

// The arguments are joined without spaces, so a command containing spaces has to arrive as one
// argument.
void UIWidget::EventShowCommand(Event *ev) { addShowCommand(JoinedArgs(ev)); }
void UIWidget::EventHideCommand(Event *ev) { addHideCommand(JoinedArgs(ev)); }
// The container looks for an exact number, so its children should be numbered from 1 without gaps.
// With 1, 2 and 4 it counts three children, and a step to 3 finds none. Zero keeps the widget out
// of the order.
void UIWidget::EventOrderNumber(Event *ev) { orderNumber = ev->GetInteger(1); }

void UIWidget::EventTextAlign(Event *ev) {
    // The two axes are set apart from each other, so "left top" sets both, and a later word for
    // the same axis wins. The codes differ by axis: horizontally 0 is centre, 1 left and 2 right;
    // vertically 0 is top, 1 centre and 2 bottom.
    for (int i = 1; i <= ev->NumArgs(); i++) {
        str word = ev->GetString(i);
        if (Is(word, "left"))
            textAlignHorizontal = 1;
        else if (Is(word, "right"))
            textAlignHorizontal = 2;
        else if (Is(word, "centerx"))
            textAlignHorizontal = 0;
        else if (Is(word, "top"))
            textAlignVertical = 0;
        else if (Is(word, "bottom"))
            textAlignVertical = 2;
        else if (Is(word, "centery"))
            textAlignVertical = 1;
    }
}

void UIWidget::EventEnable(Event *) { enable(); }
void UIWidget::EventDisable(Event *) { disable(); }
// Only the cvar's name is stored; its value is not looked up here.
void UIWidget::EventEnabledCvar(Event *ev) { enabledCvar = ev->GetString(1); }
