// The client UI layer's start-up, shutdown and frame: it starts the widget
// library over the engine, loads every menu file, and each frame decides
// from the connection state what the screen shows (the 3-D view, a black
// screen, the connecting or loading menu) before the library draws.
//
// Shutdown removes everything start-up made (commands, widgets, menus,
// pickers), because a video restart starts the layer again in the same
// process. Escape and the focus refresh live here too: both decide who
// owns the keyboard and the mouse after a menu change.

#include <cstring>
#include <string>

#include "client/cl_ui.h"
#include "client/sound/snd_client.h"
#include "client/ui/ui.h"
#include "client/ui/ui_classes.h"
#include "client/ui/ui_consoles.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/server.h"
#include "uilib/uilib.h"

uiLayer_t uiLayer;

/* ---------------------------------------------------------------- cvars */

static const struct {
    const char *name;
    const char *value;
    int flags;
} ui_cvars[] = {
    {"ui_minicon", "0", CVAR_ARCHIVE},
    {"ui_gmbox", "1", CVAR_ARCHIVE},
    {"ui_consoleposition", "", CVAR_ARCHIVE},
    {"ui_console", "0", CVAR_ARCHIVE},
    {"ui_crosshair", "1", CVAR_ARCHIVE},
    {"ui_weaponsbar", "1", CVAR_ARCHIVE},
    {"ui_weaponsbartime", "2500", CVAR_ARCHIVE},
    {"ui_itemsbar", "0", CVAR_ARCHIVE},
    {"soundoverlay", "0", 0},
    {"ui_debugload", "0", 0},
    {"ui_signshader", "", 0},
    {"ui_compass", "1", 0},
    {"ui_newvidmode", "-1", 0},
    {"ui_inventoryfile", "global/inventory.txt", 0},
    {"ui_drawcoords", "0", 0},
    {"ui_health_start", "0", 0},
    {"ui_health_end", "0", 0},
    {"ui_GunneryEvaluation", "0", 0},
    {"ui_GroinShots", "0", 0},
    {"ui_RightArmShots", "0", 0},
    {"ui_LeftArmShots", "0", 0},
    {"ui_RightLegShots", "0", 0},
    {"ui_LeftLegShots", "0", 0},
    {"ui_TorsoShots", "0", 0},
    {"ui_HeadShots", "0", 0},
    {"ui_NumEnemysKilled", "0", 0},
    {"ui_NumObjectsDestroyed", "0", 0},
    {"ui_NumHitsTaken", "0", 0},
    {"ui_PreferredWeapon", "none", 0},
    {"ui_Accuracy", "0", 0},
    {"ui_NumObjectives", "0", 0},
    {"ui_NumComplete", "0", 0},
    {"ui_NumHits", "0", 0},
    {"ui_NumShotsFired", "0", 0},
    {"ui_gmboxspam", "1", 0},
    {"ui_gotmedal", "0", 0},
    {"ui_success", "0", 0},
    {"ui_failed", "0", 0},
    {"ui_returnmenu", "0", 0},
    {"ui_skip_kvmovie", "0", 0},
    {"ui_skip_titlescreen", "1", 0},
    {"ui_skip_legalscreen", "1", 0},
    {"ui_titlescreen_fadein", "1", 0},
    {"ui_titlescreen_fadeout", "1", 0},
    {"ui_titlescreen_stay", "3", 0},
    {"ui_legalscreen_fadein", "1", 0},
    {"ui_legalscreen_fadeout", "1", 0},
    {"ui_legalscreen_stay", "3", 0},
    {"cl_greenfps", "0", CVAR_ARCHIVE},
    {"cl_playintro", "1", 0},
    {"cl_movieaudio", "1", 0},
    {"ui_startmap", "", CVAR_ARCHIVE},
    {"dlg_badsave", "This save game is invalid", 0},
};
static_assert(sizeof(ui_cvars) / sizeof(ui_cvars[0]) == 53, "the UI registers 53 cvars");

/* ------------------------------------------------------ start-up, end */

// Nothing starts the intro, title and legal screens: the stage stays 0.
qboolean UI_StartupDone(void) { return cls.startStage == 0 ? qtrue : qfalse; }

void CL_BeginRegistration(void) {
    if (re.BeginRegistration) re.BeginRegistration(&cls.glconfig);
    uWinMan.invalidateShaders();
}

void CL_EndRegistration(void) {
    int start = Sys_Milliseconds();
    S_EndRegistration();
    if (re.EndRegistration) re.EndRegistration();
    if (!Sys_LowPhysicalMemory()) Z_TouchMemory();
    Com_Printf("CL_EndRegistration: %5.2f seconds\n", (Sys_Milliseconds() - start) / 1000.0f);
}

void UI_FindMenuHandles(void) {
    uiLayer.crosshairMenu = menuManager.findMenu("crosshair");
    uiLayer.hudWeaponsMenu = menuManager.findMenu("hud_weapons");
    uiLayer.hudItemsMenu = menuManager.findMenu("hud_items");
    uiLayer.hudHealthMenu = menuManager.findMenu("hud_health");
    uiLayer.hudCompassMenu = menuManager.findMenu("hud_compass");
    uiLayer.hudBossMenu = menuManager.findMenu("hud_boss");
    uiLayer.statsMenu = menuManager.findMenu("StatsScreen");
    uiLayer.connectingMenu = menuManager.findMenu("connecting");
    uiLayer.mainMenu = menuManager.findMenu("main");
    // The chosen ammunition HUD is chosen again by the HUD step.
    uiLayer.hudAmmoMenu = nullptr;
}

void UI_ReadLayout(const char *path) { uiLayer.layouts.push_back(new UILayout(path)); }

static void UI_LoadMenuFiles(void) {
    int count = 0;
    char **list = FS_ListFiles("ui/", "urc", qfalse, &count);
    for (int i = 0; i < count; i++) {
        str path = str("ui/") + list[i];
        UI_ReadLayout(path.c_str());
    }
    FS_FreeFileList(list);
}

static bool UI_LoadingMenuIsCurrent(Menu *current) {
    const char *name = UI_LoadingMenuName();
    return current && name && *name && current->getName() == name;
}

// The widget library cannot start without its fonts (a missing one is a
// drop error in the middle of start-up, fatal there); a client without
// them runs on without menus. These are every font loaded while it starts:
// the windows' and consoles' text, the floating windows' buttons and the
// scroll bars' arrows ("marlett"), the 3-D view and the message boxes.
static bool UI_LibraryFontsPresent(void) {
    for (const char *name : {"verdana-14", "verdana-12", "marlett", "facfont-20"}) {
        if (!re.LoadFont || !re.LoadFont(name)) {
            Com_Printf("UI: no font %s, the menus stay off\n", name);
            return false;
        }
    }
    return true;
}

void CL_InitializeUI(void) {
    for (const auto &c : ui_cvars) Cvar_Get(c.name, c.value, c.flags);
    Cvar_Set("cg_hud", uiLayer.hudEnabled ? "1" : "0");
    cls.uiStarted = 1;
    uiLayer.up = UI_LibraryFontsPresent();
    if (!uiLayer.up) return;

    UI_RefreshHostState();
    UI_FillImportTable();
    UILib_FillExports(&uiexports);
    uiexports.init();
    menuManager.setLoadingScreenTest(UI_LoadingMenuIsCurrent);

    UI_LoadInventory();
    if (cls.cgameStarted) UI_RebuildScoreboard();

    UI_AddCommands();

    View3D *view = new View3D();
    view->setAlwaysOnBottom(true);
    view->initFrame(&uWinMan, 0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, -1, "facfont-20");
    view->setName("view3d");
    uiLayer.view3d = view;

    uiLayer.loadingMaterial = uWinMan.registerShader("textures/menu/loading");
    uiLayer.loadingMaterialRegistered = false;

    UI_StartConsoles();

    UI_LoadMenuFiles();
    uWinMan.createMenus();

    UI_FindMenuHandles();
    for (Menu *m : {uiLayer.crosshairMenu.get(), uiLayer.hudHealthMenu.get(), uiLayer.hudCompassMenu.get()})
        if (m) m->showMenu();

    IN_MouseOn();
    menuManager.realignMenus();
    CL_ClearButtons();
    cls.uiStarted = 1;
}

void CL_ShutdownUI(void) {
    if (!cls.uiStarted) return;
    if (!uiLayer.up) {
        cls.uiStarted = 0;
        return;
    }
    uiLayer.up = false;
    UI_RemoveCommands();
    uiLayer.addedHuds.clear();
    UI_FindMenuHandles();

    if (View3D *view = uiLayer.view3d.get()) delete view;
    UI_DestroyConsoles();
    for (SafePtr<Menu> *m : {&uiLayer.crosshairMenu, &uiLayer.hudWeaponsMenu, &uiLayer.hudItemsMenu,
                             &uiLayer.hudHealthMenu, &uiLayer.hudCompassMenu, &uiLayer.hudBossMenu,
                             &uiLayer.statsMenu, &uiLayer.connectingMenu, &uiLayer.mainMenu, &uiLayer.hudAmmoMenu})
        *m = nullptr;
    UI_DestroyScoreboard();
    UI_FreePickers();

    if (uiexports.shutdown) uiexports.shutdown();
    menuManager.deleteAllMenus();
    for (UILayout *layout : uiLayer.layouts) delete layout;
    uiLayer.layouts.clear();
    menuManager.setLoadingScreenTest(nullptr);
    uiLayer.loadingMaterial = nullptr;
    cls.uiStarted = 0;
}

/* ------------------------------------------------------------ the frame */

void UI_ClearScreenBlack(void) {
    int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
    static const float black[4] = {0, 0, 0, 1};
    // near -1, far 1: an empty depth range is a projection GL refuses.
    if (re.Set2DWindow) re.Set2DWindow(0, 0, w, h, 0, (float)w, (float)h, 0, -1, 1);
    if (re.Scissor) re.Scissor(0, 0, w, h);
    if (re.SetColor) re.SetColor(black);
    if (re.DrawBox) re.DrawBox(0, 0, (float)w, (float)h);
    if (re.SetColor) re.SetColor(nullptr);
}

static void UI_ShowView(bool show) {
    if (View3D *view = uiLayer.view3d.get()) view->setShow(show);
}

static void UI_CancelKeyBind(void) {
    if (!UI_BindActive()) return;
    if (Menu *controls = menuManager.findMenu("controls")) {
        controls->passEventToWidget("bindlist", new Event("stopbind"));
    } else {
        uWinMan.setBindUser(nullptr);
    }
}

// A save-game screenshot carries the view and the HUD, whatever is up.
static void UI_DrawSaveshot(void) {
    View3D *view = uiLayer.view3d.get();
    if (!view) return;
    view->setShow(true);
    view->display(1.0f);
    if (!uiLayer.hudEnabled || view->getHudOff()) return;
    for (Menu *m : {uiLayer.hudHealthMenu.get(), uiLayer.hudAmmoMenu.get(), uiLayer.hudCompassMenu.get()}) {
        if (!m) continue;
        m->forceShow();
        if (UIWidget *w = m->getFirstWidget()) w->display(1.0f);
    }
}

static void UI_ChooseScreen(void) {
    const bool loading = UI_LoadingScreenUp();
    const char *loadingMenu = UI_LoadingMenuName();
    const bool haveLoadingMenu = loadingMenu && *loadingMenu && menuManager.findMenu(loadingMenu);
    Menu *current = menuManager.currentMenu();

    if (!loading && (cls.state == CA_CONNECTING || cls.state == CA_CHALLENGING) && uiLayer.connectingMenu) {
        UI_ShowView(false);
        UI_ClearScreenBlack();
        UI_CancelKeyBind();
        if (cls.realtime - 1000 * Cvar_VariableIntegerValue("cl_connect_timeout") > CL_ConnectStartTime()) {
            Com_Printf("\nConnect to server timed out\n");
            UI_ForceMenuOff(qtrue);
            Cbuf_AddText("disconnect;pushmenu servertimeout");
        } else if (menuManager.currentMenu() != uiLayer.connectingMenu.get()) {
            UI_ForceMenuOff(qtrue);
            UI_DeactivateFloats();
            UI_PushMenuOnce("connecting");
            uWinMan.showCursor(true);
            // The focus refresh of the menus going off showed the view.
            UI_ShowView(false);
        }
    } else if (current && current->isFullscreen() && (!loading || !haveLoadingMenu)) {
        if (com_sv_running && com_sv_running->integer && cls.state == CA_ACTIVE) SV_MenuPause();
        UI_ShowView(false);
    } else if (loading) {
        UI_ShowView(false);
        UI_ClearScreenBlack();
        UI_CancelKeyBind();
        if (haveLoadingMenu) {
            if (!current || current->getName() != loadingMenu) {
                UI_ForceMenuOff(qtrue);
                UI_DeactivateFloats();
                UI_PushMenuOnce(loadingMenu);
                uWinMan.showCursor(false);
            }
            if (!Cvar_VariableIntegerValue("developer") && UI_ConsoleShown()) UI_CloseConsole();
        } else if (uiLayer.loadingMaterial && !uiLayer.loadingMaterialRegistered) {
            uiLayer.loadingMaterial->registerNoMip();
            uiLayer.loadingMaterialRegistered = true;
        }
    } else if (cls.state < CA_ACTIVE) {
        UI_ShowView(false);
        UI_ClearScreenBlack();
    } else if (cls.state == CA_ACTIVE) {
        SV_MenuUnpause();
        UI_ShowView(true);
    } else if (cls.state == CA_CINEMATIC) {
        // The cinematic is drawn before the UI's frame: clearing black here
        // would cover it.
        UI_ShowView(false);
    }
}

void UI_Update(void) {
    // Without menus (no library fonts) the game still shows: the field and
    // the module's 2-D pass are drawn as the 3-D view would draw them.
    if (!uiLayer.up) {
        SCR_DrawScreenField(cls.stereoFrame);
        SCR_DrawCGame2D();
        return;
    }
    if (re.Stub55) re.Stub55();
    UI_RefreshHostState();
    uWinMan.updateMouse();

    if (cls.saveshot && cls.state == CA_ACTIVE) UI_DrawSaveshot();
    UI_UpdateConsoleFlags();
    if (uiLayer.mainMenu && menuManager.currentMenu() == uiLayer.mainMenu.get()) UI_MainMenuRefresh();

    UI_ChooseScreen();
    UI_HudStep();
    uWinMan.drawScreen();
}

void UI_ResolutionChange(void) {
    if (!uiLayer.up) return;
    UI_FillImportTable();
    UI_RefreshHostState();
    if (!uiexports.screenResized) return;
    UI_ResizeConsoles();
    UI_RebuildScoreboard();
    uiexports.screenResized();
    menuManager.realignMenus();
    if (View3D *view = uiLayer.view3d.get())
        view->setFrame(UIRect2D(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight));
}

/* ------------------------------------------------- escape and the focus */

void UI_MenuEscape(const char *name) {
    if (!uiLayer.up || UI_LoadingScreenUp()) return;
    if (UI_BindActive()) {
        UI_KeyEvent(K_ESCAPE, 0);
        return;
    }
    Menu *current = menuManager.currentMenu();
    if (current && current == uiLayer.mainMenu.get() && cls.state == CA_DISCONNECTED) {
        if (!Cvar_VariableIntegerValue("developer")) return;
        if (UI_ConsoleShown())
            UI_CloseConsole();
        else
            UI_OpenConsole();
        return;
    }
    if (uWinMan.dialogExists()) {
        UI_RunDialogCommands();
        return;
    }
    if (current) {
        menuManager.popMenu(true);
    } else if (cls.state < CA_ACTIVE || Cvar_VariableIntegerValue("cg_gametype") <= 0) {
        // Idle or single player: the menu the caller names ("main"). The
        // disconnected client asks for it every frame, so a missing one is
        // told once, until a menu of that name turns up.
        static std::string missing;
        if (menuManager.findMenu(name)) {
            missing.clear();
            UI_PushMenu(name);
        } else if (missing != name) {
            Com_Printf("Couldn't find menu %s\n", name);
            missing = name;
        }
    } else {
        UI_PushMenu("dm_main");
    }
    UI_RefreshMenuFocus();
    if (!menuManager.currentMenu() || !name) return;
    if (!strcmp(name, "main"))
        UI_MainMenuRefresh();
    else if (!strcmp(name, "multiplayer"))
        UI_MultiplayerMenuRefresh();
}

void UI_RefreshMenuFocus(void) {
    Menu *current = menuManager.currentMenu();
    int mode = Cvar_VariableIntegerValue("r_mode");
    View3D *view = uiLayer.view3d.get();
    if (current) {
        IN_MouseOn();
        if (view && uWinMan.getActiveControl() == view) uWinMan.deactivateCurrentControl();
        // Keys go to the menus, as they do once the 3-D view lets them go; a
        // menu up from the start has had no 3-D view to let them go.
        UI_CatchKeys();
        current->activateMenu();
        if (Cvar_VariableIntegerValue("ui_newvidmode") == -1) {
            char text[16];
            Com_sprintf(text, sizeof(text), "%d", mode);
            Cvar_Get("ui_newvidmode", text, CVAR_SERVER_CREATED);
            Cvar_Set("ui_newvidmode", text);
        }
    } else {
        if (view) {
            view->setShow(true);
            uWinMan.activateControl(view);
        }
        IN_MouseOff();
        Cvar_Set("ui_newvidmode", "-1");
    }
}

/* ---------------------------------------------------- menus on and off */

qboolean UI_MenuActive(void) { return menuManager.currentMenu() ? qtrue : qfalse; }
qboolean UI_MenuUp(void) { return menuManager.currentMenu() ? qtrue : qfalse; }

void UI_ForceMenuOff(qboolean force) {
    menuManager.clearMenus(force != qfalse);
    UI_RefreshMenuFocus();
}

void UI_PushMenuOnce(const char *name) {
    Menu *current = menuManager.currentMenu();
    if (!current || current->getName() != name) menuManager.showMenu(name);
    UI_RefreshMenuFocus();
}

void UI_RunDialogCommands(void) {
    // Closing a dialog removes it from the tree: collect them first.
    std::vector<SafePtr<UIDialog>> dialogs;
    for (int i = 1; i <= uWinMan.numChildren(); i++) {
        UIWidget *w = uWinMan.childAt(i);
        if (w->InheritsFrom(&UIDialog::ClassDefinition)) dialogs.push_back(static_cast<UIDialog *>(w));
    }
    for (auto &d : dialogs)
        if (d) d->runDialogCommands();
}

void UI_DeactivateFloats(void) { uWinMan.deactivateFloatingWindows(); }

qboolean UI_BindActive(void) { return uWinMan.getBindUser() ? qtrue : qfalse; }

// Called every frame while connecting or loading: said once per state.
static int drawConnectState = -1;

void UI_ClearState(void) {
    drawConnectState = -1;  // the next connection says so again
    S_FadeSound(0);
    UI_ClearMessageBoxes();
}

void UI_DrawConnect(void) {
    if (cls.state == drawConnectState) return;
    drawConnectState = cls.state;
    Com_Printf("UI_DrawConnect called\n");
}

/* ------------------------------------------------------------- input */

void UI_KeyEvent(int key, unsigned time) {
    if (!uiLayer.up) return;
    uWinMan.keyEvent(key, time);
}

void UI_CharEvent(int character) {
    if (!uiLayer.up) return;
    uWinMan.charEvent(character);
}
