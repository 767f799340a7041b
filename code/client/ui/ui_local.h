// What the files of the client UI layer share: the layer's record (the
// widgets and menus it keeps by name), the import table and host state
// fill, the menu-stack glue, and the parts of the layer built elsewhere
// (consoles, message boxes, the loading screen, the HUD step).
//
// Every widget and menu the layer keeps is held through a safe pointer:
// menu files, "loadmenu" and the widget commands a server can stuff may
// delete any of them at any moment, and a use then finds null.
#pragma once

#include <vector>

#include "client/ui/ui_client.h"
#include "objects/safeptr.h"
#include "uilib/uilib.h"

class View3D;
class UIWindowManager;
class UILayout;

/* --------------------------------------------------------- layer record */

struct uiLayer_t {
    // Started over a renderer with the library's fonts; else every entry
    // point does nothing (the client runs without menus).
    bool up;
    SafePtr<View3D> view3d;
    SafePtr<Menu> crosshairMenu, hudWeaponsMenu, hudItemsMenu, hudHealthMenu, hudCompassMenu, hudBossMenu;
    SafePtr<Menu> statsMenu, connectingMenu, mainMenu, hudAmmoMenu;
    std::vector<SafePtr<Menu>> addedHuds;
    UIShaderRef *loadingMaterial;
    bool loadingMaterialRegistered;
    int hudEnabled;
    // Picker objects the commands created; the layer frees them at shutdown.
    std::vector<Class *> pickers;
    // The readers of the menu files: a menu's container reads the rest of
    // its file through its layout when first shown, so they live until
    // shutdown.
    std::vector<UILayout *> layouts;
};

extern uiLayer_t uiLayer;

/* ---------------------------------------------- import table, host state */

void UI_FillImportTable(void);
void UI_RefreshHostState(void);
const char *UI_GetCvarString(const char *name, const char *fallback);
int UI_KeyIsDown(int key);
void UI_GetFileList(const char *extension);
int UI_RegisterSound(const char *name, int streamed);
void UI_StartLocalSound(const char *name);
void UI_CatchKeys(void);
const char *UI_WidgetClassOverride(const char *name);
// Slot 23: the cvar set the console's "set" uses, protection kept.
void UI_SetCvarProtected(const char *name, const char *value);

/* --------------------------------------------------- frame and menu glue */

void UI_RefreshMenuFocus(void);
void UI_PushMenuOnce(const char *name);
void UI_PushMenu(const char *name);
void UI_PopMenu(int restore);
void UI_ToggleMenu(const char *name);
void UI_LoadMenuFile(const char *name);
void UI_MainMenuRefresh(void);
void UI_MultiplayerMenuRefresh(void);
void UI_ClearScreenBlack(void);
// Every open dialog runs its first command and closes.
void UI_RunDialogCommands(void);
// Reads one menu file; its layout is kept.
void UI_ReadLayout(const char *path);
// Looks every menu handle up again by name (after the menus are rebuilt).
void UI_FindMenuHandles(void);

/* -------------------------------------------------------------- commands */

void UI_AddCommands(void);
void UI_RemoveCommands(void);
// The "ui_startdmmap" line queued for the current cvars and arguments, or
// "" when "ui_dmmap" is empty; clamps and writes the cvars back.
str UI_StartDMMapLine(int argc, const char *gametype, const char *gametypeText, const char *maplistCvar);
// Frees every picker the commands made.
void UI_FreePickers(void);

/* ------------------------------------------------------- the inventory */

void UI_LoadInventory(void);

/* ------------------------------------------- parts of the layer elsewhere */

// Consoles.
void UI_CreateConsoles(void);
void UI_DestroyConsoles(void);
void UI_ClearConsoles(void);
void UI_OpenConsole(void);
void UI_CloseConsole(void);
bool UI_ConsoleShown(void);
void UI_CloseDMConsole(void);
void UI_ToggleDevConsole(void);
void UI_SaveConsolePosition(void);
void UI_LoadConsolePosition(void);
void UI_ResizeConsoles(void);
void UI_UpdateConsoleFlags(void);
// Message boxes.
void UI_ClearMessageBoxes(void);
// Loading screen.
bool UI_LoadingScreenUp(void);
const char *UI_LoadingMenuName(void);
void UI_FinishLoadingScreen(void);
// HUD step, scoreboard and the HUD commands.
void UI_HudStep(void);
void UI_DestroyScoreboard(void);
void UI_RebuildScoreboard(void);
void UI_Hud_f(void);
void UI_StatisticsDown_f(void);
void UI_StatisticsUp_f(void);
