// The HUD step of the UI frame and the HUD commands: which HUD menus show,
// from the current snapshot's player state and a few cvars, and which
// widgets of the weapon and item bars are switched on. The record is
// public for the tests, which drive it on a fake clock.
#pragma once

struct playerState;

// Item names lie in configstrings 1748 to 1795.
#define UI_CS_ITEMS 1748
#define UI_MAX_ITEMS 48

/* --------------------------------------------------------- HUD record */

struct uiHud_t {
    // The last stats[2] and stats[3] the bars were updated for.
    int rememberedWeaponBits;
    int rememberedEquippedBits;
    // cls.realtime until which a bar shows; 0: not timed.
    int weaponBarUntil;
    int itemBarUntil;
    int statsShown;
    int lastStatsRequest;
};

extern uiHud_t uiHud;

/* ------------------------------------------- player state, configstrings */

// The player state of the current snapshot.
const playerState &UI_PlayerState(void);
// Configstrings and item indexes come from the server: these answer null
// outside the configstring array, or outside the item names.
const char *UI_ConfigStringChecked(int index);
const char *UI_ItemConfigString(int itemIndex);
