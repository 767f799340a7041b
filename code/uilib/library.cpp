// The library's records, bootstrap, cvar and mouse functions and the box,
// border and bevel drawing shared by every widget class.
//
// Cvar values are formatted into a buffer wide enough for any float in
// "%f", so a large value reaches the engine whole.

#include "uilib/library.h"

#include "uilib/button.h"
#include "uilib/console.h"
#include "uilib/floating_console.h"
#include "uilib/fonts.h"
#include "uilib/label.h"
#include "uilib/layout.h"
#include "uilib/lists.h"
#include "uilib/menu.h"
#include "uilib/notepad.h"
#include "uilib/scroll.h"
#include "uilib/shells.h"
#include "uilib/window.h"
#include "uilib/window_manager.h"

// Holds the state the widget classes share and wraps the engine's import table in small functions.
// The table and the host state must be filled before UILib_Init, which loads the default font and
// sizes the window manager from them; resize and shutdown then act on those same objects. Cvar
// calls pass straight through the table. The border, frame and bevel helpers break their shapes
// into thin strips, which all end in UILib_DrawBox.
UIEngineImports uii;
UIHostState uid;
UILibraryExports uiexports;

UList<str> uiFileNames;
// Owned here: UILib_Init creates it and UILib_Shutdown deletes it, so it is null outside that
// span.
UIFont *uiDefaultFont;

// Classes register themselves when their file is linked; naming them here,
// beside the entry points every program calls, links every class a menu
// file may create even where no code names it.
ClassDef *const uiLibraryClasses[] = {
    &UIWidget::ClassDefinition, &UIWidgetContainer::ClassDefinition, &UIButtonBase::ClassDefinition,
    &UIButton::ClassDefinition, &UILabel::ClassDefinition,           &ExecCmd::ClassDefinition,
    &ToggleCVar::ClassDefinition, &UILayout::ClassDefinition,        &Menu::ClassDefinition,
    &MenuManager::ClassDefinition, &UIVertScroll::ClassDefinition, &UIConsole::ClassDefinition,
    &UIDMConsole::ClassDefinition, &UIChildSpaceWidget::ClassDefinition, &UIFloatingWindow::ClassDefinition,
    &UIDialog::ClassDefinition,
    &UIBindButton::ClassDefinition,
    &UIZeltBindList::ClassDefinition,
    &UIZeltBindListLabel::ClassDefinition,
    &UICheckBox::ClassDefinition,
    &UIField::ClassDefinition,
    &UIHorizScroll::ClassDefinition,
    &UILanGameList::ClassDefinition,
    &UIGlobalGameList::ClassDefinition,
    &UILanGameListLabel::ClassDefinition,
    &UIList::ClassDefinition,
    &UIListIndex::ClassDefinition,
    &UIMultiLineEdit::ClassDefinition,
    &UINotepadEdit::ClassDefinition,
    &UINotepad::ClassDefinition,
    &UIPopupMenu::ClassDefinition,
    &UIPulldownMenu::ClassDefinition,
    &UIPulldownMenuContainer::ClassDefinition,
    &UISlider::ClassDefinition,
    &UIStatusBar::ClassDefinition,
    &UIWindowSizer::ClassDefinition,
    &UIListBase::ClassDefinition,
    &ListItem::ClassDefinition,
    &UIListBox::ClassDefinition,
    &UIListCtrl::ClassDefinition,
    &UIFloatingConsole::ClassDefinition,
    &UIFloatingDMConsole::ClassDefinition,
    nullptr};

/* ------------------------------------------------------------ bootstrap */

void UILib_FillExports(UILibraryExports *exports) {
    // Only addresses are stored, so this needs neither the import table nor a prior UILib_Init.
    exports->addFileName = UILib_AddFileName;
    exports->screenResized = UILib_ScreenResized;
    exports->init = UILib_Init;
    exports->shutdown = UILib_Shutdown;
    // A static member, so it fits a plain function pointer and takes its font as an argument.
    exports->getWidth = UIFont::getWidth;
}

void UILib_Init(void) {
    // A repeated init replaces the font instead of leaking it; on the first call the pointer is
    // null and the delete does nothing.
    delete uiDefaultFont;
    uiDefaultFont = nullptr;
    uiDefaultFont = new UIFont();
    uWinMan.init(UIRect2D(0, 0, (float)uid.screenWidth, (float)uid.screenHeight), "verdana-12");
    uWinMan.setBackgroundColor(UIRgbaColor(0, 0, 0, 0), true);
}

// Clearing the pointer lets a second shutdown or a later init delete it again without harm.
void UILib_Shutdown(void) {
    delete uiDefaultFont;
    uiDefaultFont = nullptr;
    uWinMan.shutdown();
}

// The host state must already hold the new size, since nothing is passed in. The default font is
// kept as it is.
void UILib_ScreenResized(void) {
    uWinMan.setFrame(UIRect2D(0, 0, (float)uid.screenWidth, (float)uid.screenHeight));
    uWinMan.reregisterShaders();
}

// Appends without looking for duplicates.
void UILib_AddFileName(const char *name) { uiFileNames.AddTail(str(name)); }

void UILib_ListFiles(const char *extension) {
    // Emptied first so names from an earlier listing do not mix with the new ones. This also
    // resets the list's cursor, which ends an iteration in progress.
    uiFileNames.RemoveAllItems();
    uii.listFilesToLibrary(extension);
}

/* ----------------------------------------- cvars, config strings, mouse */

cvar_t *UILib_FindCvar(const char *name) { return uii.findCvar(name); }

// The default stands in only for a cvar that does not exist; an existing one holding 0 returns 0.
float UILib_CvarValue(const char *name, float defaultValue) {
    cvar_t *var = uii.findCvar(name);
    return var ? var->value : defaultValue;
}

int UILib_CvarInteger(const char *name, int defaultValue) {
    cvar_t *var = uii.findCvar(name);
    return var ? var->integer : defaultValue;
}

const char *UILib_CvarString(const char *name, const char *defaultValue) { return uii.cvarString(name, defaultValue); }

void UILib_SetCvarFloat(const char *name, float value) {
    char text[64];  // "%f" of the largest float is 46 characters
    // Six decimals are kept: 0.5 is stored as 0.500000, and 0.0000001 becomes zero.
    str::FormatBounded(text, sizeof(text), "%f", value);
    uii.setCvar(name, text);
}

void UILib_SetCvarInteger(const char *name, int value) {
    char text[16];  // "-2147483648" fits
    str::FormatBounded(text, sizeof(text), "%d", value);
    uii.setCvar(name, text);
}

const char *UILib_ConfigString(int index) { return uii.configString(index); }

// Copies the host state's last values; a null pointer skips that output.
void UILib_GetMouse(int *x, int *y, int *buttons) {
    if (x) *x = uid.mouseX;
    if (y) *y = uid.mouseY;
    if (buttons) *buttons = uid.mouseButtons;
}

/* ------------------------------------------------------ drawing helpers */

void UILib_DrawBox(float x, float y, float w, float h, const UIRgbaColor &color, float alpha) {
    UIRgbaColor c = color;
    // The two alphas multiply: a colour at 0.5 drawn with alpha 0.5 comes out at 0.25. The copy
    // leaves the caller's colour unchanged.
    c.a *= alpha;
    uii.setColor(c.rgba());
    uii.drawBox(x, y, w, h);
}

void UILib_DrawRectBox(const UIRect2D &r, const UIRgbaColor &color, float alpha) {
    UILib_DrawBox(r.pos.x, r.pos.y, r.size.width, r.size.height, color, alpha);
}

// Draws edges only, never the interior. Sunken puts two tones at the top and left and one light
// line at the bottom and right; raised puts the light line at the top and left and the two tones
// opposite.
void UILib_Draw3DBorder(float x, float y, float w, float h, bool indent, const UIBorderColorSet &c, float alpha) {
    if (indent) {
        UILib_DrawBox(x, y, 1, h - 1, c.dark, alpha);
        UILib_DrawBox(x + 1, y + 1, 1, h - 3, c.shadow, alpha);
        UILib_DrawBox(x, y, w - 1, 1, c.dark, alpha);
        // With w = 10 this strip covers columns 1 to 9, reaching into the right edge. The light
        // line drawn next covers that last pixel, so the order matters.
        UILib_DrawBox(x + 1, y + 1, w - 1, 1, c.shadow, alpha);
        UILib_DrawBox(x + w - 1, y, 1, h, c.light, alpha);
        UILib_DrawBox(x, y + h - 1, w, 1, c.light, alpha);
    } else {
        UILib_DrawBox(x + w - 2, y + 1, 1, h - 2, c.dark, alpha);
        UILib_DrawBox(x + w - 1, y, 1, h, c.shadow, alpha);
        UILib_DrawBox(x + 1, y + h - 2, w - 2, 1, c.dark, alpha);
        UILib_DrawBox(x, y + h - 1, w, 1, c.shadow, alpha);
        // Both light lines stop one pixel short, leaving the top-right and bottom-left corners to
        // the shadow lines.
        UILib_DrawBox(x, y, 1, h - 1, c.light, alpha);
        UILib_DrawBox(x, y, w - 1, 1, c.light, alpha);
    }
}

void UILib_DrawFrame(const UIRect2D &r, const UIRgbaColor &fill, const UIRgbaColor &line, float width, int flags,
                     float alpha) {
    float x = r.pos.x, y = r.pos.y, w = r.size.width, h = r.size.height;
    // The fill is inset by the band width even when the bands are not drawn: 100 by 50 with width
    // 2 fills 96 by 46.
    if (flags & 1) UILib_DrawBox(x + width, y + width, w - 2 * width, h - 2 * width, fill, alpha);
    if ((flags & 2) && width != 0) {
        // Each band leaves one corner to its neighbour, so no corner is blended twice when
        // translucent. For 100 by 50 and width 2, the left band takes rows 0 to 47, the top
        // columns 2 to 99, the right rows 2 to 49 and the bottom columns 0 to 97.
        UILib_DrawBox(x, y, width, h - width, line, alpha);
        UILib_DrawBox(x + width, y, w - width, width, line, alpha);
        UILib_DrawBox(x + w - width, y + width, width, h - width, line, alpha);
        UILib_DrawBox(x, y + h - width, w - width, width, line, alpha);
    }
}

void UILib_DrawBevel(const UIRect2D &r, bool sunken, const UIBorderColorSet &c, float inset, float alpha) {
    float x = r.pos.x + inset, y = r.pos.y + inset;
    float w = r.size.width - 2 * inset, h = r.size.height - 2 * inset;
    // Only the sunken form paints its interior; a raised bevel leaves what is already there.
    if (sunken) UILib_DrawBox(x + 1, y + 1, w - 2, h - 2, c.dark, alpha);
    const UIRgbaColor &topLeft = sunken ? c.shadow : c.light;
    const UIRgbaColor &bottomRight = sunken ? c.light : c.dark;
    // The four lines meet without overlapping: the top-left colour takes the top-right corner, and
    // the bottom-right colour takes the bottom-left one.
    UILib_DrawBox(x, y, w, 1, topLeft, alpha);
    UILib_DrawBox(x, y + 1, 1, h - 2, topLeft, alpha);
    UILib_DrawBox(x + w - 1, y + 1, 1, h - 1, bottomRight, alpha);
    UILib_DrawBox(x, y + h - 1, w - 1, 1, bottomRight, alpha);
}
