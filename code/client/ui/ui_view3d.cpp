// The 3-D view widget: the game field under every menu, the client-game
// module's 2-D pass or the debug graph in its place, and the centre and
// location prints of the game.
//
// A print stays until the next one replaces it; the game sends an empty
// text to clear it. Location prints are placed on the 640x480 screen the
// game lays them out on, scaled to the video size.

#include "client/ui/ui_view3d.h"

#include "client/cl_ui.h"
#include "core/cvar.h"
#include "uilib/uilib.h"

/* --------------------------------------------------------- registration */

DEFINE_OBJECT_CLASS(UIWidget, View3D, nullptr) {
    {&W_Activated, &View3D::Activated},
    {&W_Deactivated, &View3D::Deactivated},
    {&W_LeftMouseDown, &View3D::LeftMouseDown},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIWidget, ConsoleView, nullptr) {
    {nullptr, nullptr}
};

View3D::View3D() {
    setBackgroundColor(UIColorTransparent, true);
    setBorderStyle(UI_BORDER_NONE);
    allowActivate(true);
}

/* -------------------------------------------------------------- drawing */

void View3D::draw(void) {
    if (cls.state != CA_DISCONNECTED) SCR_DrawScreenField(cls.stereoFrame);
    set2D();
    if (re.SavePerformanceCounters) re.SavePerformanceCounters();
    // The graph takes the place of the module's own 2-D pass, and a save
    // game's picture shows neither.
    if (Cvar_VariableIntegerValue("debuggraph") || Cvar_VariableIntegerValue("timegraph")) {
        if (!cls.saveshot) SCR_DrawDebugGraph();
    } else if (!cls.saveshot) {
        CL_CGameDraw2D();
    }
    drawPrint();
}

void View3D::drawPrint(void) {
    if (!printText.length() || !font) return;
    float sw = (float)uid.screenWidth, sh = (float)uid.screenHeight;
    UIRgbaColor c = foregroundColor;
    c.a = printAlpha;
    font->setColor(c);
    if (printX < 0) {
        font->printJustified(UIRect2D(0, 0, sw, sh), 0, 1, printText.c_str(), nullptr);
    } else {
        font->print((float)printX * sw / 640.0f, (float)printY * sh / 480.0f, printText.c_str(), -1, false);
    }
}

void View3D::centerPrint(const char *text, float alpha) {
    printText = text ? text : "";
    printAlpha = alpha;
    printX = printY = -1;
}

void View3D::locationPrint(int x, int y, const char *text, float alpha) {
    printText = text ? text : "";
    printAlpha = alpha;
    printX = x < 0 ? 0 : x;
    printY = y < 0 ? 0 : y;
}

/* ----------------------------------------------------------- activation */

void View3D::frameInitialized(void) {
    connect(this, W_Activated, W_Activated);
    connect(this, W_Deactivated, W_Deactivated);
}

void View3D::takeFocus(void) {
    cls.keyCatchers &= ~KEYCATCH_UI;
    if (!parent) return;
    Container<UIWidget *> bottom;
    for (int i = 1; i <= parent->numChildren(); i++) {
        UIWidget *w = parent->childAt(i);
        if (w != this && w->isAlwaysOnBottom()) bottom.AddObject(w);
    }
    for (int i = 1; i <= bottom.NumObjects(); i++) bottom.ObjectAt(i)->bringToFront();
}

void View3D::onClick(void) {
    IN_MouseOff();
    takeFocus();
}

void View3D::Activated(Event *) { takeFocus(); }

void View3D::Deactivated(Event *) { cls.keyCatchers |= KEYCATCH_UI; }

void View3D::LeftMouseDown(Event *) { onClick(); }
