// Registration of the client UI layer's classes, the inventory (which has
// no items in this engine: lookups answer null and nothing is drawn) and
// the pickers the commands create.

#include "client/ui/ui_classes.h"

#include "client/ui/ui_game_lists.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_stat_label.h"
#include "client/ui/ui_view3d.h"
#include "core/cvar.h"

/* --------------------------------------------------------- registration */

DEFINE_OBJECT_CLASS(Listener, invlistener, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(Listener, StatsUpdater, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(UIWidget, ZeltItemList, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(UIWidget, ZeltInventory, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(USignal, FilePickerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(FilePickerClass, MapRunnerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(FilePickerClass, ViewSpawnerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(FilePickerClass, LODSpawnerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(FilePickerClass, UIPickFileClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(FilePickerClass, SoundPickerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(USignal, MpMapPickerClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(USignal, PlayerModelPickerClass, nullptr) {{nullptr, nullptr}};

// A reader walks this list until it meets the null entry, so a new class goes before that entry.
// View3D and the console, label, list and LAN classes named here come from the other headers
// included above.
ClassDef *const uiLayerClasses[] = {
    &invlistener::ClassDefinition,      &StatsUpdater::ClassDefinition,      &ZeltItemList::ClassDefinition,
    &ZeltInventory::ClassDefinition,    &FilePickerClass::ClassDefinition,   &MapRunnerClass::ClassDefinition,
    &ViewSpawnerClass::ClassDefinition, &LODSpawnerClass::ClassDefinition,   &UIPickFileClass::ClassDefinition,
    &SoundPickerClass::ClassDefinition, &MpMapPickerClass::ClassDefinition,  &PlayerModelPickerClass::ClassDefinition,
    &View3D::ClassDefinition,           &ConsoleView::ClassDefinition,       &UIZeltLabel::ClassDefinition,
    &bindlistener::ClassDefinition,     &UILANGameClass::ClassDefinition,    &UIZELTLoadGameClass::ClassDefinition,
    &UIZELTServerList::ClassDefinition, nullptr};

// The statistics commands keep this one.
static StatsUpdater statsUpdater;

/* ------------------------------------------------------------ inventory */

inventory_t client_inventory;

int UI_ClearInventory(void) { return 0; }

// Answers false for any file and leaves the inventory it is given untouched, so client_inventory
// keeps its starting count of 0.
bool UI_LoadInventoryFile(const char *, inventory_t *) { return false; }

inventory_item_t *UI_FindInventoryItem(inventory_t *, const char *) { return nullptr; }

void UI_DrawInventoryModel(float, float, float, float, qhandle_t, const vec3_t, const vec3_t, const vec3_t, const vec3_t,
                           const vec3_t, const char *) {}

// Clears before loading, so that a reload would not add to what an earlier load left. Neither
// result is looked at. The inv_restart command runs this again.
void UI_LoadInventory(void) {
    UI_ClearInventory();
    UI_LoadInventoryFile(Cvar_VariableString("ui_inventoryfile"), &client_inventory);
}

/* -------------------------------------------------------------- pickers */

void MpMapPickerClass::setup(const char *dir, const char *sub) {
    // A null argument is stored as an empty string, so the getter can hand out a valid str at any
    // time.
    directory = dir ? dir : "";
    subDirectory = sub ? sub : "";
}

void PlayerModelPickerClass::setup(const char *dir) { directory = dir ? dir : ""; }

// The layer's list owns the pickers that the commands create, and this is where they are deleted.
// Clearing the list straight after the loop leaves no deleted pointer behind, so a second call
// finds nothing to delete.
void UI_FreePickers(void) {
    for (Class *picker : uiLayer.pickers) delete picker;
    uiLayer.pickers.clear();
}
