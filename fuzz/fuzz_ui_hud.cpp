// The HUD step and the HUD stat labels over player states and
// configstrings as a server could send them: every stat, item and
// configstring index the HUD and its labels take from the server (or from
// menu files) must be checked before use, whatever the values.
//
// Input: the bar cvars (one byte), pm_flags (two bytes), the 32 stats and
// 8 active items (two bytes each, signed), then configstrings: index (two
// bytes, or one byte near the item names), length (one byte), text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui_hud.h"
#include "client/ui/ui_local.h"
#include "core/files.h"
#include "core/strutil.h"
#include "fuzz_support.h"
#include "fuzz_ui.h"
#include "objects/event_queue.h"
#include "uilib/menu.h"

namespace {

refexport_t CountingTable() {
    refexport_t t = twfuzz::QuietUIRenderer();
    t.RegisterPersistentModel = [](const char *name) -> qhandle_t { return name && *name ? 5 : 0; };
    return t;
}

// Labels with every setting the HUD menus use, good indexes and bad.
const char *const kStatLabels =
    "menu hud_health 640 480 NONE 0\n"
    "resource Label\n{\nname health\nrect 0 0 50 20\nplayerstat 0\n}\n"
    "resource Label\n{\nname csname\nrect 0 20 50 20\nplayerstatconfigstring 4\n}\n"
    "resource Label\n{\nname item\nrect 0 40 50 20\nitemstat 2\n}\n"
    "resource Label\n{\nname bar\nrect 0 60 50 20\nplayerstat 5\nmaxplayerstat 6\nstatbar circular 0 100\n"
    "linkcvar ui_health_start\n}\n"
    "resource Label\n{\nname model\nrect 0 80 50 20\ninvmodelhand 1\nrendermodel 1\nlinkcvar ui_model\n}\n"
    "resource Label\n{\nname badstat\nrect 0 100 50 20\nplayerstat 40\n}\n"
    "resource Label\n{\nname badcs\nrect 0 120 50 20\nplayerstatconfigstring -2\n}\n"
    "resource Label\n{\nname baditem\nrect 0 140 50 20\nitemstat 9\n}\n"
    "resource Label\n{\nname badhand\nrect 0 160 50 20\ninvmodelhand 12\nrendermodel 1\nlinkcvar ui_model\n}\n"
    "end.\n";

const char *const kBars =
    "menu hud_weapons 640 480 NONE 0\n"
    "resource Label\n{\nname rifle_empty\nrect 0 0 10 10\n}\n"
    "resource Label\n{\nname rifle_equipped\nrect 0 0 10 10\n}\nend.\n"
    "menu hud_items 640 480 NONE 0\n"
    "resource Label\n{\nname slot1_icon\nrect 0 0 10 10\n}\nend.\n"
    "menu hud_ammo_ 640 480 NONE 0\nresource Label\n{\nname ammo\nrect 0 0 10 10\nplayerstat 7\n}\nend.\n"
    "menu hud_ammo_rifle 640 480 NONE 0\nresource Label\n{\nname ammo\nrect 0 0 10 10\nitemstat 1\n}\nend.\n"
    "menu hud_boss 640 480 NONE 0\nresource Label\n{\nname boss\nrect 0 0 10 10\nplayerstat 12\n}\nend.\n"
    "menu crosshair 640 480 NONE 0\nresource Label\n{\nname cross\nrect 0 0 10 10\n}\nend.\n";

// The HUD as a client starts it, its clock at 100 seconds.
void StartUI() {
    cls.realtime = 100000;
    CL_InitializeUI();
    Cmd_ExecuteString("ui_hud 1");
    Cmd_ExecuteString("ui_addhud hud_boss");
}

bool Start() {
    twfuzz::StartUIEngine();
    const std::string base = twfuzz::MakeUIBase("/tmp/fuzz_ui_hud_XXXXXX");
    const std::string ui = base + "/" + BASEGAME + "/ui";
    twfuzz::WriteFile(ui + "/labels.urc", kStatLabels);
    twfuzz::WriteFile(ui + "/bars.urc", kBars);
    twfuzz::StartUIFiles(base);
    twfuzz::PlainUIFont();
    re = CountingTable();
    cls.glconfig.vidWidth = 800;
    cls.glconfig.vidHeight = 600;
    Cvar_Get("ui_model", "models/gun.tik", 0);
    StartUI();
    // The widgets go before the window manager and the event pool do.
    atexit([] { CL_ShutdownUI(); });
    return true;
}

void ReadConfigstrings(twfuzz::Input &in) {
    gameState_t &gs = cl.gameState;
    memset(gs.stringOffsets, 0, sizeof(gs.stringOffsets));
    gs.stringData[0] = 0;
    gs.dataCount = 1;
    for (int n = 0; n < 16 && in.size; n++) {
        int index = in.Byte();
        // Mostly near the item names and their ends, now and then anywhere.
        index = index & 0x80 ? in.Short() % CL_MAX_CONFIGSTRINGS : UI_CS_ITEMS - 8 + (index % 64);
        int length = in.Byte() % 40;
        if (gs.dataCount + length + 1 > (int)sizeof(gs.stringData)) break;
        gs.stringOffsets[index] = gs.dataCount;
        for (int i = 0; i < length; i++) {
            char c = (char)in.Byte();
            gs.stringData[gs.dataCount++] = c ? c : 'x';
        }
        gs.stringData[gs.dataCount++] = 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Start();
    (void)ready;
    twfuzz::SilencePrints();
    // The HUD lives on from input to input, its clock three seconds further
    // each time; it starts again long before the clock could pass INT_MAX.
    if (cls.realtime > 0x40000000) {
        CL_ShutdownUI();
        Events_ClearQueue();
        StartUI();
    }
    twfuzz::Input in{data, size};
    const uint8_t bars = in.Byte();
    Cvar_Set("ui_weaponsbar", va("%d", bars & 3));
    Cvar_Set("ui_itemsbar", bars & 4 ? "1" : "0");
    Cvar_Set("ui_weaponsbartime", bars & 8 ? "0" : "2500");
    cls.state = bars & 0x80 ? CA_LOADING : CA_ACTIVE;

    playerState &ps = cl.snap.ps;
    ps.pm_flags = (int16_t)in.Short();
    for (int i = 0; i < MAX_STATS; i++) ps.stats[i] = (int16_t)in.Short();
    for (int i = 0; i < MAX_ACTIVEITEMS; i++) ps.activeItems[i] = (int16_t)in.Short();
    ReadConfigstrings(in);

    try {
        for (int frame = 0; frame < 3; frame++) {
            cls.realtime += 1000;
            Events_ProcessPending();
            UI_Update();
        }
        // Every label drawn, whether its menu is up or not.
        if (Menu *labels = menuManager.findMenu("hud_health")) {
            for (int i = 0; i < labels->numWidgets(); i++) {
                UIWidget *top = labels->widgetAt(i);
                if (!top) continue;
                top->draw();
                for (int c = 1; c <= top->numChildren(); c++) top->childAt(c)->draw();
            }
        }
    } catch (const EngineError &) {
        // The HUD reads no index unchecked: a drop error here is a finding.
        abort();
    }
    Com_EndRedirect();
    return 0;
}
