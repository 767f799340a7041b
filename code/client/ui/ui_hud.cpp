// The HUD step of the UI frame: from the current snapshot's player state
// and the HUD cvars it decides each frame which HUD menus show (crosshair,
// weapon and item bars, health, the ammunition HUD of the weapon in hand,
// compass, boss bar, the added HUDs, the scoreboard's menu), and sends
// "enable" and "disable" to the bars' widgets when the weapons or items
// held or in hand change. Also the HUD commands "ui_hud", "+statistics"
// and "-statistics".
//
// The player state and configstrings come from the server: every index
// taken from them is checked before it is used.

#include "client/ui/ui_hud.h"

#include <cstdlib>

#include "client/cl_ui.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_scoreboard.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "uilib/uilib.h"

uiHud_t uiHud;

/* ------------------------------------------- player state, configstrings */

const playerState &UI_PlayerState(void) { return CL_SnapshotPlayerState(); }

const char *UI_ConfigStringChecked(int index) {
    if (index < 0 || index >= CL_MAX_CONFIGSTRINGS) return nullptr;
    return CL_ConfigString(index);
}

const char *UI_ItemConfigString(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= UI_MAX_ITEMS) return nullptr;
    return CL_ConfigString(UI_CS_ITEMS + itemIndex);
}

/* ------------------------------------------------------- menu helpers */

static void UI_ForceShow(Menu *m) {
    if (m) m->forceShow();
}

static void UI_ForceHide(Menu *m) {
    if (m) m->forceHide();
}

// Shown with its motion, without taking the focus.
static void UI_SlideIn(Menu *m) {
    if (!m || m->isVisible()) return;
    Event *ev = new Event(EV_Menu_ShowMenu);
    ev->AddInteger(0);
    m->ProcessEvent(ev);
}

static void UI_SlideOut(Menu *m) {
    if (m && m->isVisible()) m->ProcessEvent(EV_Menu_HideMenu);
}

static bool UI_Visible(Menu *m) { return m && m->isVisible(); }

static void UI_ShowAtOnce(Menu *m, bool show) {
    if (show)
        UI_ForceShow(m);
    else
        UI_ForceHide(m);
}

static void UI_ShowAddedHuds(bool show) {
    for (auto &hud : uiLayer.addedHuds) UI_ShowAtOnce(hud.get(), show);
}

/* ------------------------------------------------------------ the bars */

static const char *const weaponNames[6] = {"pistol", "rifle", "smg", "mg", "grenade", "heavy"};

// Sends "enable" or "disable" to the widget names[i] + suffix of each
// changed bit.
static void UI_SwitchWidgets(Menu *bar, int changed, int word, int firstBit, int count, bool enableWhenSet,
                             const char *const *names, const char *suffix) {
    for (int i = 0; i < count; i++) {
        const int bit = 1 << (firstBit + i);
        if (!(changed & bit)) continue;
        const bool set = (word & bit) != 0;
        str widget = str(names[i]) + suffix;
        bar->passEventToWidget(widget, new Event(set == enableWhenSet ? "enable" : "disable"));
    }
}

// The timer common to both bars: `until` against the other bar's.
static void UI_BarTimer(Menu *bar, int &until, int otherUntil, Menu *other) {
    if (until == 0) {
        UI_SlideOut(bar);
    } else if (until < cls.realtime || until < otherUntil) {
        until = 0;
        UI_SlideOut(bar);
    } else if (!bar->isVisible()) {
        UI_SlideIn(bar);
        UI_SlideOut(other);
    }
}

static void UI_WeaponBar(const playerState &ps, int mode, int barTime) {
    Menu *bar = uiLayer.hudWeaponsMenu.get();
    if (!bar) return;
    if (mode == 0) {
        bar->forceHide();
        uiHud.weaponBarUntil = 0;
        return;
    }
    Menu *items = uiLayer.hudItemsMenu.get();
    if (mode == 2)
        uiHud.weaponBarUntil = cls.realtime + barTime;
    else if (mode != 3 && uiHud.itemBarUntil && UI_Visible(items))
        uiHud.weaponBarUntil = 0;

    const int held = ps.stats[2], inHand = ps.stats[3];
    if (held != uiHud.rememberedWeaponBits || inHand != uiHud.rememberedEquippedBits) {
        const int weaponsChanged = (uiHud.rememberedWeaponBits ^ held) & 0x3F;
        const int equippedChanged = (uiHud.rememberedEquippedBits ^ inHand) & 0x3F;
        if (weaponsChanged || equippedChanged) {
            uiHud.weaponBarUntil = cls.realtime + barTime;
            // A weapon held is no longer shown empty.
            UI_SwitchWidgets(bar, weaponsChanged, held, 0, 6, false, weaponNames, "_empty");
            uiHud.rememberedWeaponBits = (uiHud.rememberedWeaponBits & ~0x3F) | (held & 0x3F);
            UI_SwitchWidgets(bar, equippedChanged, inHand, 0, 6, true, weaponNames, "_equipped");
            uiHud.rememberedEquippedBits = (uiHud.rememberedEquippedBits & ~0x3F) | (inHand & 0x3F);
        }
    }
    UI_BarTimer(bar, uiHud.weaponBarUntil, uiHud.itemBarUntil, items);
}

static const char *const slotNames[4] = {"slot1", "slot2", "slot3", "slot4"};

static void UI_ItemBar(const playerState &ps, int mode, int barTime) {
    Menu *bar = uiLayer.hudItemsMenu.get();
    if (!bar) return;
    if (mode == 0 || !Cvar_VariableIntegerValue("ui_itemsbar")) {
        bar->forceHide();
        uiHud.itemBarUntil = 0;
        return;
    }
    Menu *weapons = uiLayer.hudWeaponsMenu.get();
    if (mode == 3) {
        uiHud.itemBarUntil = cls.realtime + barTime;
        if (uiHud.weaponBarUntil && UI_Visible(weapons)) uiHud.itemBarUntil = 0;
    }

    const int held = ps.stats[2], inUse = ps.stats[3];
    if (held != uiHud.rememberedWeaponBits || inUse != uiHud.rememberedEquippedBits) {
        const int itemsChanged = (uiHud.rememberedWeaponBits ^ held) & 0xF00;
        const int inUseChanged = (uiHud.rememberedEquippedBits ^ inUse) & 0xF00;
        if (itemsChanged || inUseChanged) {
            uiHud.itemBarUntil = cls.realtime + barTime;
            // An item held shows its icon; the one in use its highlight.
            UI_SwitchWidgets(bar, itemsChanged, held, 8, 4, true, slotNames, "_icon");
            uiHud.rememberedWeaponBits = (uiHud.rememberedWeaponBits & ~0xF00) | (held & 0xF00);
            UI_SwitchWidgets(bar, inUseChanged, inUse, 8, 4, true, slotNames, "_highlight");
            uiHud.rememberedEquippedBits = (uiHud.rememberedEquippedBits & ~0xF00) | (inUse & 0xF00);
        }
    }
    UI_BarTimer(bar, uiHud.itemBarUntil, uiHud.weaponBarUntil, weapons);
}

/* ------------------------------------------------------ ammunition HUD */

// "hud_ammo_" and the ammunition name of the weapon in hand; an index out
// of the item names reads as no name.
static void UI_AmmoHud(const playerState &ps) {
    const char *ammo = UI_ItemConfigString(ps.activeItems[1]);
    str name = str("hud_ammo_") + (ammo ? ammo : "");
    Menu *current = uiLayer.hudAmmoMenu.get();
    if (!current || str::Icmp(current->getName().c_str(), name.c_str())) {
        Menu *found = menuManager.findMenu(name);
        if (!found) found = menuManager.findMenu("hud_ammo_");
        if (found && found != current) {
            UI_ForceHide(current);
            uiLayer.hudAmmoMenu = found;
        }
    }
    UI_ForceShow(uiLayer.hudAmmoMenu.get());
}

/* ------------------------------------------------------------ the step */

static bool UI_HudHidden(const playerState &ps) {
    if (!uiLayer.hudEnabled || cls.state != CA_ACTIVE) return true;
    if (View3D *view = uiLayer.view3d.get())
        if (view->getHudOff()) return true;
    if (Menu *current = menuManager.currentMenu())
        if (current->isFullscreen()) return true;
    return UI_LoadingScreenUp() || (ps.pm_flags & (0x8000 | 0x200));
}

static void UI_HideAllHud(void) {
    UI_ForceHide(uiLayer.crosshairMenu.get());
    UI_ForceHide(uiLayer.hudWeaponsMenu.get());
    uiHud.weaponBarUntil = 0;
    UI_ForceHide(uiLayer.hudItemsMenu.get());
    uiHud.itemBarUntil = 0;
    UI_ForceHide(uiLayer.hudHealthMenu.get());
    UI_ForceHide(uiLayer.hudAmmoMenu.get());
    UI_ForceHide(uiLayer.hudCompassMenu.get());
    UI_ForceHide(uiLayer.hudBossMenu.get());
    UI_ShowAddedHuds(false);
}

void UI_HudStep(void) {
    const playerState &ps = UI_PlayerState();
    if (UI_HudHidden(ps)) {
        UI_HideAllHud();
    } else {
        UI_ShowAtOnce(uiLayer.crosshairMenu.get(), Cvar_VariableIntegerValue("ui_crosshair") && ps.stats[9]);

        const int mode = Cvar_VariableIntegerValue("ui_weaponsbar");
        const int barTime = Cvar_VariableIntegerValue("ui_weaponsbartime");
        UI_WeaponBar(ps, mode, barTime);
        UI_ItemBar(ps, mode, barTime);

        UI_ForceShow(uiLayer.hudHealthMenu.get());
        UI_AmmoHud(ps);

        UI_ShowAtOnce(uiLayer.hudCompassMenu.get(), Cvar_VariableIntegerValue("ui_compass") != 0);
        Menu *boss = uiLayer.hudBossMenu.get();
        if (ps.stats[12] > 0)
            UI_SlideIn(boss);
        else
            UI_SlideOut(boss);
        UI_ShowAddedHuds(true);
    }

    UIListCtrl *list = UI_ScoreboardList();
    UI_ShowAtOnce(UI_ScoreboardMenu(), list && list->isVisible());
}

/* ------------------------------------------------------- HUD commands */

void UI_Hud_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: ui_hud [1|0]");
        return;
    }
    uiLayer.hudEnabled = atoi(Cmd_Argv(1));
    const bool show = uiLayer.hudEnabled != 0;
    if (!show) {
        UI_ForceHide(uiLayer.hudWeaponsMenu.get());
        UI_ForceHide(uiLayer.hudItemsMenu.get());
        uiHud.weaponBarUntil = 0;
        uiHud.itemBarUntil = 0;
    }
    for (Menu *m : {uiLayer.hudHealthMenu.get(), uiLayer.hudAmmoMenu.get(), uiLayer.hudCompassMenu.get()})
        UI_ShowAtOnce(m, show);
    UI_ShowAddedHuds(show);
    Cvar_Set("cg_hud", show ? "1" : "0");
}

// The statistics screen is a single-player screen of a local game.
static bool UI_StatisticsAllowed(void) {
    return Cvar_VariableIntegerValue("sv_running") && Cvar_Get("sv_maxclients", "1", 0)->integer <= 1;
}

void UI_StatisticsDown_f(void) {
    if (!UI_StatisticsAllowed()) return;
    if (Menu *stats = uiLayer.statsMenu.get()) {
        if (!uiHud.statsShown) {
            uiHud.statsShown = 1;
            stats->showMenu();
            IN_MouseOn();
        }
    }
    // The server's statistics are asked for at most every 2 s.
    if (cls.realtime - uiHud.lastStatsRequest >= 2000 && !Cvar_VariableIntegerValue("paused")) {
        uiHud.lastStatsRequest = cls.realtime;
        CL_AddReliableCommand("stats");
    }
}

void UI_StatisticsUp_f(void) {
    if (!UI_StatisticsAllowed()) return;
    Menu *stats = uiLayer.statsMenu.get();
    if (!stats) return;
    uiHud.statsShown = 0;
    stats->hideMenu();
    IN_MouseOff();
}
