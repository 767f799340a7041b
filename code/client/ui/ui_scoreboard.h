// The scoreboard: a list control whose place, colours and columns the
// client-game module answers, and whose rows it sets through its import
// table; the menu framing it; and the list's row records.
#pragma once

#include "client/ui/ui_client.h"
#include "objects/str.h"
#include "uilib/uilib.h"

class Menu;

/* ------------------------------------------------------------ row records */

#define SCOREBOARD_COLUMNS 8
#define SCOREBOARD_MAX_ROWS 64

class ScoreboardListItem : public UIListCtrlItem {
public:
    str columns[SCOREBOARD_COLUMNS];
    UIRgbaColor textColor = UIRgbaColor(1, 1, 1, 1);
    UIRgbaColor backColor = UIRgbaColor(0, 0, 0, 1);
    bool ownColors = false;
    int isTitle = 0;

    int usesOwnColors(void) override { return ownColors ? 1 : 0; }
    str getColumnString(int i) override;
    int getColumnNumber(int i) override;
    void drawColumn(int i, const UIRect2D &rect, bool selected, UIFont *font) override;
    int hasUnderline(void) override { return isTitle; }
};

// The rows of "ui_testlist".
class TestListItem : public UIListCtrlItem {
public:
    str columns[3];

    int usesOwnColors(void) override { return 0; }
    str getColumnString(int i) override;
    int getColumnNumber(int i) override;
    void drawColumn(int, const UIRect2D &, bool, UIFont *) override {}
    int hasUnderline(void) override { return 0; }
};

/* ------------------------------------------------------ the scoreboard */

// Import slots 159 to 162 are declared in client/ui/ui_client.h.

// Builds the list from the module's answers; nothing without a module.
void UI_BuildScoreboardList(void);
// Null while no list is built.
UIListCtrl *UI_ScoreboardList(void);
// The framing menu the HUD step shows while the list is up; may be null.
Menu *UI_ScoreboardMenu(void);
