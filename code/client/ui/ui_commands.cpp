// The console commands of the client UI layer and the menu-stack glue
// behind them: what a menu file's buttons (and a server's stuffed text) can
// ask of the menus, the create-server line, the player-model cvars and the
// return menu.
//
// These commands read outside input. Widget events reach widgets the layer
// holds only through safe pointers, so an event that deletes one leaves no
// pointer dangling; the window manager itself, a static object, is never a
// target. The create-server line puts cvar text between quotes, so every
// '"' and ';' in it becomes '_'.

#include <cstdlib>
#include <cstring>

#include "client/cl_ui.h"
#include "client/ui/ui_classes.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_scoreboard.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/filter.h"
#include "core/strutil.h"
#include "uilib/uilib.h"

/* ------------------------------------------------------ menu-stack glue */

static Menu *UI_CurrentMenu(void) { return menuManager.currentMenu(); }

// Answers false when no menu is up, so callers need no null check of their own.
static bool UI_CurrentMenuIs(const char *name) {
    Menu *m = UI_CurrentMenu();
    return m && m->getName() == name;
}

// Brings the buttons of the menu now on top in line with the game's state. Only "main" and
// "multiplayer" have such a refresh; for another menu, or none, nothing happens.
static void UI_RunNamedRefresh(void) {
    if (UI_CurrentMenuIs("main"))
        UI_MainMenuRefresh();
    else if (UI_CurrentMenuIs("multiplayer"))
        UI_MultiplayerMenuRefresh();
}

// While the loading menu is the current one, a push of any other menu is dropped, so nothing can
// cover the loading screen. With no loading menu name, or an empty one, every push goes through.
// The name must not be null, as it is compared with strcmp.
void UI_PushMenu(const char *name) {
    const char *loading = UI_LoadingMenuName();
    bool loadingCurrent = loading && *loading && UI_CurrentMenuIs(loading);
    // When loadingCurrent is true, loading is known to be non-null, so the strcmp is reached only
    // with a valid pointer.
    if (!loadingCurrent || !strcmp(loading, name)) menuManager.pushMenu(name);
    // The choice goes by the name asked for, not by the current menu, so the refresh events are
    // sent even when the push above was dropped.
    if (!strcmp(name, "main"))
        UI_MainMenuRefresh();
    else if (!strcmp(name, "multiplayer"))
        UI_MultiplayerMenuRefresh();
    UI_RefreshMenuFocus();
}

// An open dialog comes first: its commands are run and the menu stack stays as it is. Only without
// a dialog is the top menu popped, and then the menu uncovered below gets its button refresh.
// Focus is worked out again in each case, even if nothing was popped.
void UI_PopMenu(int restore) {
    if (uWinMan.dialogExists()) {
        UI_RunDialogCommands();
    } else if (UI_CurrentMenu()) {
        menuManager.popMenu(restore != 0);
        UI_RunNamedRefresh();
    }
    UI_RefreshMenuFocus();
}

// With any menu up, the menus are taken down first, and the named one is pushed only if it was not
// the current one. Toggling "main" while "main" is up therefore closes it, while toggling it over
// another menu replaces that menu.
void UI_ToggleMenu(const char *name) {
    Menu *current = UI_CurrentMenu();
    if (current) {
        // Compared before UI_ForceMenuOff, because afterwards the current menu is no longer the
        // one the user saw.
        bool same = current->getName() == name;
        UI_ForceMenuOff(qfalse);
        if (!same) UI_PushMenu(name);
    } else {
        UI_PushMenu(name);
    }
    UI_RefreshMenuFocus();
}

// Reads a layout file and rebuilds the menus from it. The order matters: the layout must be read
// before createMenus can build from it, and the handles can be looked up only once the new menus
// exist.
void UI_LoadMenuFile(const char *name) {
    char path[256];
    Com_sprintf(path, sizeof(path), "ui/%s", name);
    char stripped[256];
    // The extension is stripped and then added, so it appears once either way: "main" and
    // "main.urc" both give "ui/main.urc".
    COM_StripExtension(path, stripped, sizeof(stripped));
    Q_strcat(stripped, sizeof(stripped), ".urc");
    UI_ReadLayout(stripped);
    uWinMan.createMenus();
    // Every Menu was deleted and made again: the handles are found anew.
    uiLayer.addedHuds.clear();
    UI_FindMenuHandles();
    UI_RefreshMenuFocus();
}

// Sends an event made from its name alone, with no arguments, to the widget of that name in the
// menus.
static void UI_WidgetEvent(const char *widget, const char *event) {
    menuManager.passEventToWidget(widget, new Event(event));
}

// Puts "continue game" and "new game" in opposite states, depending on whether the save named by
// g_lastsave can be read. An empty g_lastsave skips the file check and counts as no save.
static void UI_SaveGameButtonsRefresh(void) {
    cvar_t *lastSave = Cvar_Get("g_lastsave", "", 0);
    bool exists = false;
    if (lastSave->string[0]) {
        void *buffer = nullptr;
        const char *file = Com_SaveGameFileName(lastSave->string, "sav");
        // The file is opened only to learn whether it is there; its contents are not looked at. A
        // length of 0 passes the test as long as a buffer came back.
        if (FS_ReadFileEx(file, &buffer, qtrue) >= 0 && buffer) {
            exists = true;
        }
        // Freed by the pointer and not by the result, so a buffer is released whichever way the
        // test above went.
        if (buffer) FS_FreeFile(buffer);
        // Forgetting the name of an unreadable save means the next refresh does not try that file
        // again.
        if (!exists) Cvar_Set("g_lastsave", "");
    }
    UI_WidgetEvent("continue game", exists ? "enable" : "disable");
    UI_WidgetEvent("new game", exists ? "disable" : "enable");
}

// "backtogame" is enabled only from CA_ACTIVE upwards, when there is a game to go back to. The
// save buttons do not depend on the connection state.
void UI_MainMenuRefresh(void) {
    UI_WidgetEvent("backtogame", cls.state < CA_ACTIVE ? "disable" : "enable");
    UI_SaveGameButtonsRefresh();
}

// Sets five buttons from two facts: whether a local server runs and whether the client has reached
// CA_ACTIVE. "startnew" needs no running server, while "changemap" needs one.
void UI_MultiplayerMenuRefresh(void) {
    bool running = Cvar_VariableIntegerValue("sv_running") != 0;
    if (running) {
        UI_WidgetEvent("startnew", "disable");
        // Game type 0 is treated as single player here. With a server running, the client active
        // and cg_gametype 0, both "startnew" and "changemap" end up disabled.
        bool single = cls.state == CA_ACTIVE && Cvar_VariableIntegerValue("cg_gametype") == 0;
        UI_WidgetEvent("changemap", single ? "disable" : "enable");
    } else {
        UI_WidgetEvent("changemap", "disable");
        UI_WidgetEvent("startnew", "enable");
    }
    UI_WidgetEvent("disconnect", cls.state < CA_ACTIVE ? "disable" : "enable");
    // The condition is the whole "or" expression, since ?: binds more loosely than ||. Joining is
    // offered only with no local server and no active game.
    const char *join = running || cls.state >= CA_ACTIVE ? "disable" : "enable";
    UI_WidgetEvent("joinlan", join);
    UI_WidgetEvent("joininternet", join);
}

// An unknown name is ignored. A forced show goes through even if the menu is already visible;
// otherwise the event is sent only to a hidden menu, so a repeated call does not start the showing
// again.
void UI_ShowMenu(const char *name, qboolean force) {
    Menu *menu = menuManager.findMenu(name);
    if (!menu) return;
    if (force) {
        menu->forceShow();
    } else if (!menu->isVisible()) {
        Event *ev = new Event(EV_Menu_ShowMenu);
        ev->AddInteger(0);
        menu->ProcessEvent(ev);
    }
}

// The mirror of UI_ShowMenu: without force, a menu that is already hidden is left alone.
void UI_HideMenu(const char *name, qboolean force) {
    Menu *menu = menuManager.findMenu(name);
    if (!menu) return;
    if (force)
        menu->forceHide();
    else if (menu->isVisible())
        menu->ProcessEvent(EV_Menu_HideMenu);
}

void UI_CreateDialog(const char *title, const char *cvarName, const char *command1, const char *command2, int width,
                     int height, const char *shader1, const char *shader2, const char *shader3) {
    // Dialogs hang on the window manager, so a request made while the layer is not up is dropped
    // without a message.
    if (!uiLayer.up) return;
    UIDialog *dialog = new UIDialog();
    int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
    // Centres the dialog: on a 640 by 480 screen, one of 256 by 128 lands at 192, 176. The halving
    // is done in integers, and a dialog larger than the screen gets a negative corner.
    UIRect2D rect((float)((w - width) / 2), (float)((h - height) / 2), (float)width, (float)height);
    dialog->create(&uWinMan, rect, title ? title : "", UIColorWindow, UIColorDarkYellow);
    dialog->setLinkCvar(cvarName ? cvarName : "");
    dialog->setFirstCommand(command1);
    dialog->setSecondCommand(command2);
    // The first two shaders are registered even when null, as an empty name, whereas the third is
    // optional and is touched only if it has a name. The set calls receive the pointers as they
    // came.
    uWinMan.registerShader(shader1 ? shader1 : "");
    uWinMan.registerShader(shader2 ? shader2 : "");
    dialog->setFirstShader(shader1);
    dialog->setSecondShader(shader2);
    if (shader3 && *shader3) {
        uWinMan.registerShader(shader3);
        dialog->setThirdShader(shader3);
    }
    // Activated last, when its commands and shaders are already set.
    uWinMan.activateControl(dialog);
}

/* ------------------------------------------------------ create a server */

// Quoted cvar text in the queued line: '"' and ';' would end the quote
// and start a command, so they go (with '\' in the host name, which the
// info strings treat as a separator).
static str UI_CleanQuoted(const char *text, bool backslashToo) {
    str out(text ? text : "");
    for (int i = 0; i < (int)out.length(); i++) {
        char c = out[i];
        // One character replaces one character, so the length and the loop's bound stay the same:
        // "dm;quit" becomes "dm_quit".
        if (c == '"' || c == ';' || (backslashToo && c == '\\')) out[i] = '_';
    }
    return out;
}

// Reads a cvar as a whole number, forces it into range and writes it back, so the menu shows the
// value really used. With 1 to 64, "100" gives 64, and "abc", which atoi reads as 0, gives 1. A
// high below low, such as 0 and -1, means there is no upper limit.
static int UI_ClampCvar(const char *name, int low, int high) {
    int v = atoi(UI_GetCvarString(name, "0"));
    if (v < low) v = low;
    if (high >= low && v > high) v = high;
    Cvar_SetValue(name, (float)v);
    return v;
}

// Builds the whole command line for starting a server from the ui_ cvars, without queueing it. The
// count includes the command's own name, and an argument is read only if the count covers it. With
// argc 2, for example, the game type comes from the caller, while the text stays "Free-For-All"
// and the list stays sv_maplist.
str UI_StartDMMapLine(int argc, const char *gametype, const char *gametypeText, const char *maplistCvar) {
    int type = 1;
    str typeText = "Free-For-All";
    str maplistName = "sv_maplist";
    if (argc > 1) {
        type = atoi(gametype);
        if (argc > 2) {
            typeText = gametypeText;
            if (argc > 3) maplistName = maplistCvar;
        }
    }
    str map = UI_GetCvarString("ui_dmmap", "");
    // Without a chosen map the answer is an empty string. Returning here, before the first clamp,
    // leaves every cvar as it was.
    if (!map.length()) return str();

    int dedicated = UI_ClampCvar("ui_dedicated", 0, 1);
    int maxclients = UI_ClampCvar("ui_maxclients", 1, 64);
    int gamespy = UI_ClampCvar("ui_gamespy", 0, 1);
    int fraglimit = UI_ClampCvar("ui_fraglimit", 0, -1);
    int timelimit = UI_ClampCvar("ui_timelimit", 0, -1);
    int teamdamage = UI_ClampCvar("ui_teamdamage", 0, 1);
    int inactiveSpectate = UI_ClampCvar("ui_inactivespectate", 0, -1);
    int inactiveKick = UI_ClampCvar("ui_inactivekick", 0, -1);
    str maplist = UI_GetCvarString(maplistName.c_str(), "");

    char host[32];
    // The name is cut to 31 characters plus the terminating zero.
    Q_strncpyz(host, UI_GetCvarString("ui_hostname", "Nameless Battle"), sizeof(host));
    str hostname = UI_CleanQuoted(host, true);
    // The cleaned name goes back into the cvar, so the menu shows the same name the server will
    // carry.
    Cvar_Set("ui_hostname", hostname.c_str());

    // Commands in the line run from left to right, so all settings stand before the map command
    // and hold when the map starts. The numbers come from the clamps or atoi and need no quotes;
    // text values go through UI_CleanQuoted first.
    str line = va("set dedicated %i;set sv_maxclients %i;set sv_gamespy %i;set g_gametype %i;", dedicated,
                  maxclients, gamespy, type);
    line += str("set g_gametypestring \"") + UI_CleanQuoted(typeText.c_str(), false) + "\";";
    line += va("set fraglimit %i;set timelimit %i;set g_teamdamage %i;set g_inactivespectate %i;"
               "set g_inactivekick %i;",
               fraglimit, timelimit, teamdamage, inactiveSpectate, inactiveKick);
    line += str("set sv_maplist \"") + UI_CleanQuoted(maplist.c_str(), false) + "\";";
    line += str("set sv_hostname \"") + hostname + "\";set cheats 0;wait;map \"";
    line += UI_CleanQuoted(map.c_str(), false) + "\"\n";
    return line;
}

static void UI_StartDMMap_f(void) {
    // An empty line means no map was chosen, and then nothing is queued.
    str line = UI_StartDMMapLine(Cmd_Argc(), Cmd_Argv(1), Cmd_Argv(2), Cmd_Argv(3));
    if (line.length()) Cbuf_AddText(line.c_str());
}

/* -------------------------------------------------- menu commands */

static bool UI_Usage(int needed, const char *usage) {
    // Cmd_Argc counts the command itself, while needed does not. With needed 1, "pushmenu" alone
    // has a count of 1 and prints the usage, and "pushmenu main" has 2 and passes. True tells the
    // caller to stop.
    if (Cmd_Argc() > needed) return false;
    Com_Printf("%s", usage);
    return true;
}

// True if either side is in a game of a non-zero type: the client in any state but disconnected,
// or the local server. UI_PushMenuSP_f uses it to keep single-player menus closed during such a
// game.
static bool UI_MultiplayerRunning(void) {
    bool client = cls.state != CA_DISCONNECTED && Cvar_VariableIntegerValue("cg_gametype") != 0;
    bool server = Cvar_VariableIntegerValue("sv_running") && Cvar_VariableIntegerValue("g_gametype") != 0;
    return client || server;
}

static void UI_PushMenu_f(void) {
    if (UI_Usage(1, "Usage: pushmenu <menuname>\n")) return;
    UI_PushMenu(Cmd_Argv(1));
}

static void UI_PushMenuSP_f(void) {
    if (UI_Usage(1, "Usage: pushmenu_sp <menuname>\n")) return;
    if (UI_MultiplayerRunning()) return;
    UI_PushMenu(Cmd_Argv(1));
}

static void UI_PushMenuDM_f(void) {
    if (UI_Usage(1, "Usage: pushmenu_mp <menuname>\n")) return;
    int cgType = Cvar_VariableIntegerValue("cg_gametype");
    if (cls.state == CA_DISCONNECTED || cgType == 0 || !Cvar_VariableIntegerValue("sv_running") ||
        Cvar_VariableIntegerValue("g_gametype") == 0)
        return;
    const char *name = Cmd_Argv(1);
    // The general name "SelectTeam", in any letter case, is swapped for the menu of the game type:
    // type 1 gives "SelectFFAModel" and type 4 "ObjSelectTeam". Other types, and other names, are
    // pushed as given.
    if (!Q_stricmp(name, "SelectTeam")) {
        if (cgType == 1) name = "SelectFFAModel";
        else if (cgType == 4) name = "ObjSelectTeam";
    }
    UI_PushMenu(name);
}

static void UI_ForceMenu_f(void) {
    if (UI_Usage(1, "Usage: forcemenu <menuname>\n")) return;
    UI_PushMenuOnce(Cmd_Argv(1));
}

static void UI_PopMenu_f(void) {
    if (UI_Usage(1, "Usage: popmenu <restore_cvars - set to 1 if you want all cvars restored to their original "
                    "values>"))
        return;
    UI_PopMenu(atoi(Cmd_Argv(1)));
}

static void UI_ShowMenu_f(void) {
    if (UI_Usage(1, "Usage: showmenu <menuname>\n")) return;
    // The second argument is optional: when left out, Cmd_Argv gives an empty string, atoi makes
    // it 0, and the menu is shown without force.
    UI_ShowMenu(Cmd_Argv(1), atoi(Cmd_Argv(2)) ? qtrue : qfalse);
}

static void UI_HideMenu_f(void) {
    if (UI_Usage(1, "Usage: hidemenu <menuname>\n")) return;
    UI_HideMenu(Cmd_Argv(1), atoi(Cmd_Argv(2)) ? qtrue : qfalse);
}

// The event named by argument 2 with the rest as its string arguments.
static Event *UI_EventFromArgs(void) {
    // Arguments 0 and 1 are the command and the widget's name, so the event starts at 2:
    // "widgetcommand box title a b" makes the event "title" with the strings "a" and "b".
    Event *ev = new Event(str(Cmd_Argv(2)));
    for (int i = 3; i < Cmd_Argc(); i++) ev->AddString(Cmd_Argv(i));
    return ev;
}

static void UI_WidgetCommand_f(void) {
    if (UI_Usage(2, "Usage: widgetcommand <name> <args1...argsN>\n")) return;
    // Tested before the event is built, so no event is allocated that would go nowhere.
    if (!*Cmd_Argv(1)) return;
    menuManager.passEventToWidget(Cmd_Argv(1), UI_EventFromArgs());
}

static void UI_GlobalWidgetCommand_f(void) {
    if (UI_Usage(2, "Usage: globalwidgetcommand <name> <args1...argsN>\n")) return;
    // An empty name is the window manager itself, which is not the heap's.
    const char *name = Cmd_Argv(1);
    if (!*name || uWinMan.getName() == name) return;
    uWinMan.passEventToChild(name, UI_EventFromArgs());
}

static void UI_ListMenus_f(void) { menuManager.listMenus(); }

static void UI_ToggleMenu_f(void) {
    if (UI_Usage(1, "Usage: togglemenu <menuname>\n")) return;
    UI_ToggleMenu(Cmd_Argv(1));
}

static void UI_LoadMenu_f(void) {
    if (Cmd_Argc() < 2) return;
    UI_LoadMenuFile(Cmd_Argv(1));
}

/* -------------------------------------------------------------- pickers */

static void UI_CenterCursor(void) { CL_SetMousePosition(cls.glconfig.vidWidth / 2, cls.glconfig.vidHeight / 2); }

// Creates a picker and hands it to the layer's list, which owns it from then on. Each command adds
// another one, and they stay until UI_FreePickers, so callers must not delete what they get.
template <class Picker>
static Picker *UI_NewPicker(void) {
    Picker *p = new Picker();
    uiLayer.pickers.push_back(p);
    return p;
}

static void UI_MapList_f(void) {
    str dir = "maps";
    // The optional argument is a folder below maps: "maplist dm" looks in "maps/dm".
    if (Cmd_Argc() > 1) dir += str("/") + Cmd_Argv(1);
    UI_NewPicker<MapRunnerClass>()->setup(dir.c_str(), ".bsp");
    UI_CenterCursor();
}

static void UI_DMMapSelect_f(void) {
    str dir = "maps";
    // Up to two folders are joined into one path, so "dmmapselect dm obj" gives "maps/dm/obj".
    // That is why the picker's separate subdirectory is passed as empty.
    if (Cmd_Argc() > 1) dir += str("/") + Cmd_Argv(1);
    if (Cmd_Argc() > 2) dir += str("/") + Cmd_Argv(2);
    UI_NewPicker<MpMapPickerClass>()->setup(dir.c_str(), "");
    UI_CenterCursor();
}

static void UI_ViewSpawnList_f(void) { UI_NewPicker<ViewSpawnerClass>()->setup("models", ".tik"); }
static void UI_LODSpawnList_f(void) { UI_NewPicker<LODSpawnerClass>()->setup("models", ".tik"); }
static void UI_SoundPicker_f(void) { UI_NewPicker<SoundPickerClass>(); }

static void UI_PlayerModel_f(void) {
    str dir = "models/player";
    // Only the second argument names a folder; the first is not read, and with fewer than two the
    // plain "models/player" is used.
    if (Cmd_Argc() > 2) dir += str("/") + Cmd_Argv(2);
    UI_NewPicker<PlayerModelPickerClass>()->setup(dir.c_str());
}

/* ------------------------------------------------------ notepad, editors */

static bool UI_OpenNotepad(const char *file) {
    // On success the window stays open and no pointer to it is kept here. On failure it is deleted
    // at once, so no empty window is left, and the caller decides whether to print a message.
    UINotepad *pad = new UINotepad();
    if (pad->openFile(file)) return true;
    delete pad;
    return false;
}

// Without an argument the file name is null. The result is not looked at, so a failure prints
// nothing here.
static void UI_Notepad_f(void) { UI_OpenNotepad(Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr); }

static void UI_EditScript_f(void) {
    if (cls.state != CA_ACTIVE) {
        Com_Printf("You need to load a map to edit its script\n");
        return;
    }
    char map[MAX_QPATH];
    // Copied into a local buffer because the next step cuts the name in place and it is used again
    // in the message below.
    Q_strncpyz(map, Info_ValueForKey(CL_ConfigString(CS_SERVERINFO_INDEX), "mapname"), sizeof(map));
    // Everything from the first '$' on is dropped, as it is not part of the file's name:
    // "dm/test$north" becomes "dm/test", and the script opened is "maps/dm/test.scr". A name that
    // starts with '$' ends up empty and is refused below.
    if (char *dollar = strchr(map, '$')) *dollar = 0;
    if (!map[0]) {
        Com_Printf("No map loaded?\n");
        return;
    }
    if (!UI_OpenNotepad(va("maps/%s.scr", map))) Com_Printf("Couldn't load/find script file for %s\n", map);
}

static void UI_EditShader_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: Editshader <file>\n");
        return;
    }
    if (!UI_OpenNotepad(va("scripts/%s.shader", Cmd_Argv(1))))
        Com_Printf("Couldn't open shader named %s\n", Cmd_Argv(1));
}

static void UI_EditSpecificShader_f(void) {}

/* ------------------------------------------------------ view and mouse */

static void UI_ShowMouse_f(void) {
    View3D *view = uiLayer.view3d.get();
    // Only the 3D view is deactivated. If another control is active, or there is no view, the
    // command leaves things as they are.
    if (view && uWinMan.getActiveControl() == view) uWinMan.deactivateCurrentControl();
}

static void UI_HideMouse_f(void) {
    View3D *view = uiLayer.view3d.get();
    // When the view is already active nothing is done, so IN_MouseOff runs only on a real change.
    if (view && uWinMan.getActiveControl() != view) {
        uWinMan.activateControl(view);
        IN_MouseOff();
    }
}

static void UI_CenterPrint_f(void) {
    if (UI_Usage(1, "Usage: centerprintf string [alpha]\n")) return;
    // The text is a single argument, so several words need quotes. Alpha is 1 when left out, and
    // text that is not a number reads as 0.
    float alpha = Cmd_Argc() > 2 ? (float)atof(Cmd_Argv(2)) : 1.0f;
    if (View3D *view = uiLayer.view3d.get()) view->centerPrint(Cmd_Argv(1), alpha);
}

static void UI_LocationPrint_f(void) {
    if (UI_Usage(3, "Usage: locatinprint x y string [alpha]\n")) return;
    // Here alpha is the fourth argument, after x, y and the text, hence the count above 4.
    float alpha = Cmd_Argc() > 4 ? (float)atof(Cmd_Argv(4)) : 1.0f;
    if (View3D *view = uiLayer.view3d.get())
        view->locationPrint(atoi(Cmd_Argv(1)), atoi(Cmd_Argv(2)), Cmd_Argv(3), alpha);
}

/* ---------------------------------------------------- the test list */

static void UI_TestList_f(void) {
    UIFloatingWindow *window = new UIFloatingWindow();
    window->create(&uWinMan, UIRect2D(20, 20, 400, 300), "Test list control", UIColorWindow, UIColorWhite);
    UIListCtrl *list = new UIListCtrl();
    UIWidget *space = window->getChildSpace();
    // A window without a child space takes the list directly, so the list has a parent either way.
    list->initFrame(space ? space : window, 0, 0, 400, 280, -1, "verdana-12");
    list->setForegroundColor(UIColorWhite);
    list->addColumn("name", 0, 100, false, false);
    list->addColumn("ping", 1, 64, false, false);
    list->addColumn("IP", 2, 64, false, false);
    for (int i = 0; i < 300; i++) list->addItem(new TestListItem());
}

/* ------------------------------------------------- added HUDs, players */

static void UI_AddHud_f(void) {
    if (Cmd_Argc() < 2) return;
    Menu *menu = menuManager.findMenu(Cmd_Argv(1));
    if (!menu) {
        Com_DPrintf("Hud %s not found in menu system.\n", Cmd_Argv(1));
        return;
    }
    // A HUD already in the list is shown again but not added twice. UI_RemoveHud_f counts on this,
    // as it erases only the first match.
    for (auto &m : uiLayer.addedHuds)
        if (m.get() == menu) {
            menu->showMenu();
            return;
        }
    uiLayer.addedHuds.push_back(menu);
    menu->showMenu();
}

static void UI_RemoveHud_f(void) {
    if (Cmd_Argc() < 2) return;
    Menu *menu = menuManager.findMenu(Cmd_Argv(1));
    if (!menu) return;
    // Returns right after the erase, because the entries behind it move down and the loop's index
    // would no longer fit. A menu that was not added through ui_addhud is not hidden.
    for (size_t i = 0; i < uiLayer.addedHuds.size(); i++)
        if (uiLayer.addedHuds[i].get() == menu) {
            menu->hideMenu();
            uiLayer.addedHuds.erase(uiLayer.addedHuds.begin() + (long)i);
            return;
        }
}

static void UI_StartServer_f(void) {
    const char *map = Cmd_Argv(1);
    // The name is not quoted here, so a ';' in it would end the map command; the cleaning turns
    // "a;b" into "map a_b". Without an argument nothing is queued.
    if (*map) Cbuf_AddText(va("map %s\n", UI_CleanQuoted(map, false).c_str()));
}

// Copies the menu's working cvars into the ones the game uses. UI_GetPlayerModel_f goes the other
// way and fills the menu from the game's values.
static void UI_ApplyPlayerModel_f(void) {
    Cvar_Set("dm_playermodel", UI_GetCvarString("ui_dm_playermodel", "american_army"));
    Cvar_Set("dm_playergermanmodel", UI_GetCvarString("ui_dm_playergermanmodel", "german_wehrmacht_soldier"));
    Cvar_Set("name", UI_GetCvarString("ui_name", "*** Blank Name ***"));
}

static void UI_GetPlayerModel_f(void) {
    char allied[64], german[64], shown[64];
    // Both names are kept in local buffers, cut to 63 characters, because they are needed again
    // after other cvars have been set.
    Q_strncpyz(allied, UI_GetCvarString("dm_playermodel", "american_army"), sizeof(allied));
    Q_strncpyz(german, UI_GetCvarString("dm_playergermanmodel", "german_wehrmacht_soldier"), sizeof(german));
    Cvar_Set("ui_dm_playermodel", allied);
    Cvar_Set("ui_dm_playergermanmodel", german);
    Cvar_Set("ui_name", UI_GetCvarString("name", "*** Blank Name ***"));
    Cvar_Set("ui_disp_playermodel", va("models/player/%s.tik", allied));
    // For display only, a name with this prefix is mapped to another model file: "german_waffen_x"
    // is shown as "german_waffenss_x". The sizeof less 1 leaves out the terminating zero, which
    // makes 14 characters compared and skipped. The cvar ui_dm_playergermanmodel keeps the
    // unchanged name.
    static const char prefix[] = "german_waffen_";
    if (!strncmp(german, prefix, sizeof(prefix) - 1))
        Com_sprintf(shown, sizeof(shown), "german_waffenss_%s", german + sizeof(prefix) - 1);
    else
        Q_strncpyz(shown, german, sizeof(shown));
    Cvar_Set("ui_disp_playergermanmodel", va("models/player/%s.tik", shown));
}

static void UI_SetReturnMenu_f(void) {
    Menu *m = UI_CurrentMenu();
    // With no menu up the cvar becomes empty, which UI_GotoReturnMenu_f takes as nowhere to return
    // to.
    Cvar_Set("ui_returnmenu", m ? m->getName().c_str() : "");
}

static void UI_GotoReturnMenu_f(void) {
    // Held in a str of its own, because the cvar is cleared further down. The clearing makes the
    // return work once: a second gotoreturnmenu finds an empty name and stops.
    str name = UI_GetCvarString("ui_returnmenu", "");
    if (!name.length()) return;
    UI_PushMenu(name.c_str());
    Cvar_Set("ui_returnmenu", "");
    UI_RefreshMenuFocus();
    UI_RunNamedRefresh();
}

static void UI_ResetCvars_f(void) { menuManager.resetLinkedCvars(); }
static void UI_InvRestart_f(void) { UI_LoadInventory(); }
static void UI_FinishLoadingScreen_f(void) { UI_FinishLoadingScreen(); }

/* ------------------------------------------------------- the table */

static const struct {
    // The name serves both to add and to remove the command, so a row here is all that a new
    // command needs besides the count below.
    const char *name;
    xcommand_t function;
} ui_commands[] = {
    {"pushmenu", UI_PushMenu_f},
    {"pushmenu_sp", UI_PushMenuSP_f},
    {"pushmenu_dm", UI_PushMenuDM_f},
    {"forcemenu", UI_ForceMenu_f},
    {"popmenu", UI_PopMenu_f},
    {"showmenu", UI_ShowMenu_f},
    {"hidemenu", UI_HideMenu_f},
    {"widgetcommand", UI_WidgetCommand_f},
    {"globalwidgetcommand", UI_GlobalWidgetCommand_f},
    {"listmenus", UI_ListMenus_f},
    {"togglemenu", UI_ToggleMenu_f},
    {"loadmenu", UI_LoadMenu_f},
    {"maplist", UI_MapList_f},
    {"dmmapselect", UI_DMMapSelect_f},
    {"ui_startdmmap", UI_StartDMMap_f},
    {"viewspawnlist", UI_ViewSpawnList_f},
    {"lod_spawnlist", UI_LODSpawnList_f},
    {"soundpicker", UI_SoundPicker_f},
    {"playermodel", UI_PlayerModel_f},
    {"notepad", UI_Notepad_f},
    {"editscript", UI_EditScript_f},
    {"editshader", UI_EditShader_f},
    {"editspecificshader", UI_EditSpecificShader_f},
    {"inv_restart", UI_InvRestart_f},
    {"ui_showmouse", UI_ShowMouse_f},
    {"ui_hidemouse", UI_HideMouse_f},
    {"ui_saveconsolepos", UI_SaveConsolePosition},
    {"ui_loadconsolepos", UI_LoadConsolePosition},
    {"ui_testlist", UI_TestList_f},
    {"clear", UI_ClearConsoles},
    {"ui_hud", UI_Hud_f},
    {"ui_resetcvars", UI_ResetCvars_f},
    {"ui_checkrestart", UI_CreateConsoles},
    {"centerprint", UI_CenterPrint_f},
    {"locationprint", UI_LocationPrint_f},
    {"ui_addhud", UI_AddHud_f},
    {"ui_removehud", UI_RemoveHud_f},
    {"startserver", UI_StartServer_f},
    {"finishloadingscreen", UI_FinishLoadingScreen_f},
    {"ui_applyplayermodel", UI_ApplyPlayerModel_f},
    {"ui_getplayermodel", UI_GetPlayerModel_f},
    {"+statistics", UI_StatisticsDown_f},
    {"-statistics", UI_StatisticsUp_f},
    {"setreturnmenu", UI_SetReturnMenu_f},
    {"gotoreturnmenu", UI_GotoReturnMenu_f},
};
// Adding or removing a row stops the build until this number is changed too. The devcon command is
// not in the table and does not count.
static_assert(sizeof(ui_commands) / sizeof(ui_commands[0]) == 45, "the UI registers 45 commands");

static bool ui_devconAdded;

void UI_AddCommands(void) {
    for (const auto &c : ui_commands) Cmd_AddCommand(c.name, c.function);
    // The developer cvar is read only at this moment. Turning it on later does not bring devcon
    // until the commands are added again.
    ui_devconAdded = Cvar_VariableIntegerValue("developer") != 0;
    if (ui_devconAdded) Cmd_AddCommand("devcon", UI_ToggleDevConsole);
}

void UI_RemoveCommands(void) {
    for (const auto &c : ui_commands) Cmd_RemoveCommand(c.name);
    // Removed without asking whether it was added, so the outcome does not depend on what the
    // developer cvar says by now.
    Cmd_RemoveCommand("devcon");
    ui_devconAdded = false;
}
