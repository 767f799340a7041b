// View3D: the widget behind which the game is seen. Drawing it draws the
// game field for the connection state and the prints the game sends to the
// view; its activation decides whether the keys go to the game or the UI.
#pragma once

#include "objects/str.h"
#include "uilib/uilib.h"

class View3D : public UIWidget {
    OBJECT_CLASS(View3D)

public:
    View3D();

    void draw(void) override;
    void frameInitialized(void) override;
    virtual void onClick(void);

    int getHudOff(void) const { return hudOff; }
    // One print at a time: the next replaces it. x < 0 centres it.
    void centerPrint(const char *text, float alpha);
    void locationPrint(int x, int y, const char *text, float alpha);
    const str &getPrintText(void) const { return printText; }
    float getPrintAlpha(void) const { return printAlpha; }
    bool printIsCentred(void) const { return printX < 0; }

    void takeFocus(void);
    void Activated(Event *ev);
    void Deactivated(Event *ev);
    void LeftMouseDown(Event *ev);

private:
    void drawPrint(void);

    int hudOff = 0;
    str printText;
    float printAlpha = 0;
    int printX = -1, printY = -1;  // 640x480 units
};

// A widget menu files may name; it draws nothing of its own.
class ConsoleView : public UIWidget {
    OBJECT_CLASS(ConsoleView)
};
