// The scoreboard the client-game module fills: its list control is built
// from the module's answers (place, colours, columns, layout) and built
// anew whenever the module answers another place or layout, or the screen
// changes size. The list owns its rows; the scoreboard keeps none, so rows
// set every frame reuse the rows already there and memory stays flat.
//
// Row indexes come from the module (a mod's code): anything outside 0..63
// is refused.

#include "client/ui/ui_scoreboard.h"

#include <cstdlib>

#include "client/cl_ui.h"
#include "client/ui/ui_client.h"
#include "client/ui/ui_local.h"
#include "core/localization.h"
#include "core/strutil.h"
#include "uilib/uilib.h"

// Builds a list control from the client-game module's answers, fills its rows and shows or hides
// it together with a named menu. All of this meets in uiScore: building records the list, its
// place and its layout there, and UI_SetScoreBoardItem compares fresh answers with that record
// before it writes a row, rebuilding on a difference. A new list starts hidden and empty, so rows
// can be set before UI_ShowScoreboard turns it on. Showing gives way to an active menu and hides
// both instead.
static_assert(sizeof(UIRgbaColor) == 4 * sizeof(float), "the module hands colours as four floats");

static struct {
    SafePtr<UIListCtrl> list;
    str menuName;
    SafePtr<Menu> menu;
    float rect[4];  // 640x480 units, as the module answered
    int layout;
} uiScore;

/* ------------------------------------------------------------ row records */

str ScoreboardListItem::getColumnString(int i) { return i >= 0 && i < SCOREBOARD_COLUMNS ? columns[i] : str(); }

// Text that does not start with a number, and a column out of range, both give 0.
int ScoreboardListItem::getColumnNumber(int i) { return atoi(getColumnString(i).c_str()); }

// The cell is in screen units already: the text is printed unscaled and
// whole.
void ScoreboardListItem::drawColumn(int i, const UIRect2D &rect, bool, UIFont *font) {
    if (i < 0 || i >= SCOREBOARD_COLUMNS || !font) return;
    UILib_DrawRectBox(rect, backColor, 1.0f);
    font->setColor(textColor);
    font->print(rect.pos.x + 1, rect.pos.y, Localization_ConvertString(columns[i].c_str()), -1, false);
    if (isTitle)
        UILib_DrawRectBox(UIRect2D(rect.pos.x, rect.pos.y + rect.size.height - 2, rect.size.width, 2), backColor, 1.0f);
}

str TestListItem::getColumnString(int i) { return i >= 0 && i < 3 ? columns[i] : str(); }

int TestListItem::getColumnNumber(int i) { return atoi(getColumnString(i).c_str()); }

/* ----------------------------------------------------------- the list */

UIListCtrl *UI_ScoreboardList(void) { return uiScore.list.get(); }
Menu *UI_ScoreboardMenu(void) { return uiScore.menu.get(); }

// Stores the new list over uiScore.list without deleting an earlier one, so no list may exist when
// this is called. UI_RebuildScoreboard destroys the old one first, and UI_SetScoreBoardItem calls
// it only when there is none.
void UI_BuildScoreboardList(void) {
    if (!uiLayer.up || !cls.cgameStarted) return;
    UIListCtrl *list = new UIListCtrl();
    CL_CG_ScoreboardPosition(uiScore.rect);
    // Only these copies are scaled to the screen. uiScore.rect keeps the raw answer, since
    // UI_SetScoreBoardItem compares it with another raw answer.
    float x = uiScore.rect[0], y = uiScore.rect[1], w = uiScore.rect[2], h = uiScore.rect[3];
    SCR_AdjustFrom640(&x, &y, &w, &h);
    float font[4], back[4];
    CL_CG_ScoreboardFontColor(font);
    CL_CG_ScoreboardBackColor(back);
    list->initFrame(nullptr, x, y, w, h, -1, "verdana-12");
    list->setBackgroundColor(UIRgbaColor(font[0], font[1], font[2], font[3]), true);
    list->setForegroundColor(UIRgbaColor(back[0], back[1], back[2], back[3]));
    for (int i = 0; i < SCOREBOARD_COLUMNS; i++) {
        float width = 0;
        const char *title = CL_CG_ScoreboardColumn(i, &width);
        // The first column without a title ends the list, even if later ones would have one.
        if (!title) break;
        // Scales from 640 units to pixels and rounds to the nearest: a width of 33 on a 1024 pixel
        // screen is 52.8, and adding 0.5 before the cut gives 53.
        list->addColumn(title, i, (int)(width * (float)cls.glconfig.vidWidth / 640.0f + 0.5f), false, false);
    }
    uiScore.layout = CL_CG_ScoreboardLayout();
    list->setShow(false);
    list->allowActivate(false);
    list->setAlwaysOnBottom(true);
    list->setListFlag(0);
    list->setListValue(uiScore.layout);
    list->setHeaderFont("facfont-20");
    uiScore.list = list;
}

void UI_DestroyScoreboard(void) {
    if (UIListCtrl *list = uiScore.list.get()) delete list;
    uiScore.list = nullptr;
}

void UI_RebuildScoreboard(void) {
    UI_DestroyScoreboard();
    UI_BuildScoreboardList();
}

/* ------------------------------------------------------ import slots */

void UI_ShowScoreboard(const char *menuName) {
    if (!uiLayer.up) return;
    // A null name keeps the menu of the last call.
    if (menuName) {
        // When the name changes, ignoring case, the former menu is hidden before its name is
        // overwritten, as it could not be found afterwards.
        if (uiScore.menuName.length() && str::Icmp(uiScore.menuName.c_str(), menuName))
            if (Menu *old = menuManager.findMenu(uiScore.menuName)) old->forceHide();
        uiScore.menuName = menuName;
    }
    UIListCtrl *list = uiScore.list.get();
    if (UI_MenuActive()) {
        if (Menu *m = menuManager.findMenu(uiScore.menuName)) m->forceHide();
        if (list && list->isVisible()) list->setShow(false);
        return;
    }
    uiScore.menu = menuManager.findMenu(uiScore.menuName);
    if (Menu *m = uiScore.menu.get()) {
        if (UIWidget *first = m->getFirstWidget()) first->bringToFront();
        m->forceShow();
    }
    if (list && !list->isVisible()) list->setShow(true);
}

void UI_HideScoreboard(void) {
    if (!uiLayer.up) return;
    if (UIListCtrl *list = uiScore.list.get()) list->setShow(false);
    if (uiScore.menuName.length()) {
        uiScore.menu = menuManager.findMenu(uiScore.menuName);
        if (Menu *m = uiScore.menu.get()) m->forceHide();
    }
}

void UI_SetScoreBoardItem(int index, const char *col0, const char *col1, const char *col2, const char *col3,
                          const char *col4, const char *col5, const char *col6, const char *col7,
                          const UIRgbaColor *textColor, const UIRgbaColor *backColor, int isTitle) {
    if (!uiLayer.up || index < 0 || index >= SCOREBOARD_MAX_ROWS) return;
    if (uiScore.list) {
        float rect[4];
        CL_CG_ScoreboardPosition(rect);
        bool moved = false;
        // The comparison is exact, so any change in the answer, however small, counts as a move.
        for (int i = 0; i < 4; i++) moved |= rect[i] != uiScore.rect[i];
        if (moved || CL_CG_ScoreboardLayout() != uiScore.layout) UI_RebuildScoreboard();
    } else {
        UI_BuildScoreboardList();
    }
    // Read only now, because a rebuild above deletes the old list. It is null if building was not
    // possible.
    UIListCtrl *list = uiScore.list.get();
    if (!list) return;

    ScoreboardListItem *row;
    // An index past the end appends a single row, whatever the gap: index 5 in a list of two rows
    // fills the third. Rows must therefore be set in order from 0.
    if (list->getNumItems() < index + 1) {
        row = new ScoreboardListItem();
        list->addItem(row);
    } else {
        // The list holds scoreboard rows only; its indexes start at 1.
        row = static_cast<ScoreboardListItem *>(list->getItem(index + 1));
    }
    if (!row) return;
    const char *texts[SCOREBOARD_COLUMNS] = {col0, col1, col2, col3, col4, col5, col6, col7};
    for (int i = 0; i < SCOREBOARD_COLUMNS; i++) row->columns[i] = texts[i] ? texts[i] : "";
    // Both colours are needed. With either one null the row keeps its stored colours, but
    // usesOwnColors answers 0.
    if (textColor && backColor) {
        row->textColor = *textColor;
        row->backColor = *backColor;
        row->ownColors = true;
    } else {
        row->ownColors = false;
    }
    row->isTitle = isTitle;
}

// Deletes from the end, where the last index equals the number of rows, so the remaining rows keep
// their indexes. Zero or a negative count empties the list.
void UI_DeleteScoreBoardItems(int count) {
    UIListCtrl *list = uiScore.list.get();
    if (!list) return;
    if (count < 0) count = 0;
    while (list->getNumItems() > count) list->deleteItem(list->getNumItems());
}
