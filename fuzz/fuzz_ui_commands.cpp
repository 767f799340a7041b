// UI command lines as a server could stuff them: the first byte picks one
// of the layer's 46 commands, the rest of the input is its argument text,
// run with the UI up on a quiet renderer table over a small menu set,
// then one UI frame. Widgets, menus and pickers the commands make or
// delete must leave nothing dangling and nothing leaked.
//
// Input: one byte (the command), then the argument text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/files.h"
#include "fuzz_support.h"
#include "fuzz_ui.h"
#include "objects/event_queue.h"

namespace {

const char *const kCommands[] = {
    "pushmenu", "pushmenu_sp", "pushmenu_dm", "forcemenu", "popmenu", "showmenu", "hidemenu", "widgetcommand",
    "globalwidgetcommand", "listmenus", "togglemenu", "loadmenu", "maplist", "dmmapselect", "ui_startdmmap",
    "viewspawnlist", "lod_spawnlist", "soundpicker", "playermodel", "notepad", "editscript", "editshader",
    "editspecificshader", "inv_restart", "ui_showmouse", "ui_hidemouse", "ui_saveconsolepos", "ui_loadconsolepos",
    "ui_testlist", "clear", "ui_hud", "ui_resetcvars", "ui_checkrestart", "centerprint", "locationprint",
    "ui_addhud", "ui_removehud", "startserver", "finishloadingscreen", "ui_applyplayermodel", "ui_getplayermodel",
    "+statistics", "-statistics", "setreturnmenu", "gotoreturnmenu", "devcon"};
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 46, "45 commands and devcon");

bool Start() {
    twfuzz::StartUIEngine();
    const std::string base = twfuzz::MakeUIBase("/tmp/fuzz_ui_XXXXXX");
    const std::string ui = base + "/" + BASEGAME + "/ui";
    twfuzz::WriteFile(
        ui + "/main.urc",
        "menu main 640 480 from_left 0.2\nfullscreen 1\nresource Button\n{\nname backtogame\nrect 10 10 80 "
        "20\ntitle \"Back\"\nstuffcommand \"popmenu 0\"\n}\nresource Label\n{\nname caption\nrect 10 40 80 "
        "20\nlinkcvar ui_name\n}\nend.\n");
    twfuzz::WriteFile(
        ui + "/hud.urc",
        "menu crosshair 640 480 NONE 0\nresource Label\n{\nname cross\nrect 300 220 40 40\n}\nend.\n"
        "menu dm_main 640 480 from_top 0.1\nresource Button\n{\nname startnew\nrect 0 0 10 10\n}\nend.\n");
    twfuzz::StartUIFiles(base);
    Cvar_Set("developer", "1");
    twfuzz::PlainUIFont();
    re = twfuzz::QuietUIRenderer();
    cls.glconfig.vidWidth = 800;
    cls.glconfig.vidHeight = 600;
    cls.state = CA_DISCONNECTED;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Start();
    (void)ready;
    if (size < 1) return 0;
    twfuzz::SilencePrints();
    std::string line = kCommands[data[0] % 46];
    line += ' ';
    line.append(reinterpret_cast<const char *>(data + 1), size - 1 > 900 ? 900 : size - 1);
    for (char &c : line)
        if (c == '\n' || c == '\r' || c == 0) c = ' ';
    cls.realtime = 0;  // every input at the same time, so none runs the clock out
    try {
        CL_InitializeUI();
        // Cvars the input names are set, never made: thousands of inputs
        // would fill the cvar table, whose end is a fatal error.
        uii.setCvar = [](const char *name, const char *value) {
            if (Cvar_FindVar(name)) UI_SetCvarProtected(name, value);
        };
        uii.resetCvar = [](const char *name) {
            if (Cvar_FindVar(name)) Cvar_Reset(name);
        };
        cls.state = data[0] & 0x80 ? CA_ACTIVE : CA_DISCONNECTED;
        Cmd_ExecuteString(line.c_str());
        cls.realtime += 300;
        Events_ProcessPending();
        UI_Update();
        UI_MenuEscape("main");
        UI_Update();
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    CL_ShutdownUI();
    Events_ClearQueue();
    // What the commands queued for the console is dropped unrun.
    Cbuf_Init();
    Com_EndRedirect();
    return 0;
}
