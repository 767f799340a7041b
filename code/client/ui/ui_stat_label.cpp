// The HUD stat label. Its settings come from menu files and the values it
// shows from the server (stats, the item array, configstrings), so every
// index is checked against its array before it is read: an index out of
// range draws nothing.
//
// Drawing precedence, first match wins: the configstring a stat selects,
// a player stat (nothing when a stat bar is set: bars are kept, not drawn),
// an item name, the 3-D model, a stat bar's cvar. The stat-bar values and
// the model values share one block of four floats, so a label uses one set.

#include "client/ui/ui_stat_label.h"

#include <cmath>

#include "client/cl_ui.h"
#include "client/ui/ui_classes.h"
#include "client/ui/ui_hud.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/localization.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "renderer/renderer.h"
#include "uilib/uilib.h"

/* --------------------------------------------------------- declarations */

Event EV_Zelt_PlayerStat("playerstat", EV_DEFAULT, "i", "playerstatValue", "set playerstat for layout\n");
Event EV_Zelt_PlayerStatConfigString("playerstatconfigstring", EV_DEFAULT, "i", "playerstatValue",
                                     "set playerstat for layout - will print out the corresponding configstring\n");
Event EV_Zelt_MaxPlayerStat("maxplayerstat", EV_DEFAULT, "i", "maxPlayerstatValue",
                            "set the playerstat that holds the max value for that stat.  Used for statbars\n");
Event EV_Zelt_ItemStat("itemstat", EV_DEFAULT, "i", "itemstatValue", "set itemstat for layout\n");
Event EV_Zelt_InvModelHand("invmodelhand", EV_DEFAULT, "i", "handindex",
                           "set the specified hand index to render a 3d model from\n");
Event EV_Zelt_InvModelName("invmodelname", EV_DEFAULT, "s", "name", "set the name of the 3d model to render\n");
Event EV_Zelt_RenderModel("rendermodel", EV_DEFAULT, "b", "bool", "Render the model specified by the cvar.");
Event EV_Zelt_ModelOffset("modeloffset", EV_DEFAULT, "v", "offset", "Render model offset");
Event EV_Zelt_ModelRotateOffset("modelrotateoffset", EV_DEFAULT, "v", "offset", "Render model rotation offset");
Event EV_Zelt_ModelAngles("modelangles", EV_DEFAULT, "v", "angles", "Render model angles");
Event EV_Zelt_ModelScale("modelscale", EV_DEFAULT, "f", "scale", "Render model scale");
Event EV_Zelt_ModelAnim("modelanim", EV_DEFAULT, "s", "anim", "Render model anim");
// In the format, s is required and the capital I's are optional, so a menu file may give the
// orientation alone or follow it with min, or with min and max.
Event EV_Zelt_Statbar("statbar", EV_DEFAULT, "sII", "orientation min max",
                      "make this label present the stat using a graphical bar.  Optionally specify a min and "
                      "max value");
Event EV_Zelt_StatbarShader("statbar_shader", EV_DEFAULT, "s", "shader", "set the shader for this statbar");
Event EV_Zelt_StatbarTileShader("statbar_tileshader", EV_DEFAULT, "s", "shader",
                                "set the tile shader for this statbar");
Event EV_Zelt_StatbarShaderFlash("statbar_shader_flash", EV_DEFAULT, "s", "shader",
                                 "set the flash shader for this statbar");
Event EV_Zelt_StatbarTileShaderFlash("statbar_tileshader_flash", EV_DEFAULT, "s", "shader",
                                     "set the flash tile shader for this statbar");
Event EV_Zelt_StatbarEndAngles("statbar_endangles", EV_DEFAULT, "ff", "startang endang",
                               "Sets the start and end angles for a circular stat bar");
Event EV_Zelt_StatbarNeedleWidth("statbar_needlewidth", EV_DEFAULT, "f", "width",
                                 "Sets the width of the needle for a needle statbar");
Event EV_Zelt_StatbarRotatorSize("statbar_rotatorsize", EV_DEFAULT, "f", "width",
                                 "Sets the width of the needle for a needle statbar");
Event EV_Zelt_ClearInvItemRef("clearinvitemref", EV_DEFAULT, nullptr, nullptr,
                              "used internally when the inventory is reset\n");

// The pair of null pointers ends the table, so a new entry goes above it. An event also needs its
// Event object above and its handler declared in the class.
DEFINE_OBJECT_CLASS(UILabel, UIZeltLabel, nullptr) {
    {&EV_Zelt_PlayerStat, &UIZeltLabel::PlayerStat},
    {&EV_Zelt_PlayerStatConfigString, &UIZeltLabel::PlayerStatConfigString},
    {&EV_Zelt_MaxPlayerStat, &UIZeltLabel::MaxPlayerStat},
    {&EV_Zelt_ItemStat, &UIZeltLabel::ItemStat},
    {&EV_Zelt_InvModelHand, &UIZeltLabel::InvModelHand},
    {&EV_Zelt_InvModelName, &UIZeltLabel::InvModelName},
    {&EV_Zelt_RenderModel, &UIZeltLabel::RenderModel},
    {&EV_Zelt_ModelOffset, &UIZeltLabel::ModelOffset},
    {&EV_Zelt_ModelRotateOffset, &UIZeltLabel::ModelRotateOffset},
    {&EV_Zelt_ModelAngles, &UIZeltLabel::ModelAngles},
    {&EV_Zelt_ModelScale, &UIZeltLabel::ModelScale},
    {&EV_Zelt_ModelAnim, &UIZeltLabel::ModelAnim},
    {&EV_Zelt_Statbar, &UIZeltLabel::LayoutPlayerStat},
    {&EV_Zelt_StatbarShader, &UIZeltLabel::StatbarShader},
    {&EV_Zelt_StatbarTileShader, &UIZeltLabel::StatbarTileShader},
    {&EV_Zelt_StatbarShaderFlash, &UIZeltLabel::StatbarShaderFlash},
    {&EV_Zelt_StatbarTileShaderFlash, &UIZeltLabel::StatbarTileShaderFlash},
    {&EV_Zelt_StatbarEndAngles, &UIZeltLabel::StatbarEndAngles},
    {&EV_Zelt_StatbarNeedleWidth, &UIZeltLabel::StatbarNeedleWidth},
    {&EV_Zelt_StatbarRotatorSize, &UIZeltLabel::StatbarRotatorSize},
    {&EV_Zelt_ClearInvItemRef, &UIZeltLabel::ClearInvItemRef},
    {nullptr, nullptr}
};

// A model label without "modelscale" is drawn at its natural size.
UIZeltLabel::UIZeltLabel() { shared[3] = 1.0f; }

/* --------------------------------------------------------------- events */

// Menu files may leave out any argument: a missing one changes nothing.
static bool HasArgs(Event *ev, int count) { return ev->NumArgs() >= count; }

// Writes exactly three floats. ModelAngles() passes the four-float block here, and the fourth
// float, the scale, must survive that call.
static void CopyVector(Event *ev, float *out) {
    ScriptVector v = ev->GetVector(1);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The index is stored unchecked and tested in draw(). Only -1 means unset: a value such as -5
// still selects this source, so the label then draws nothing instead of falling back to UILabel.
void UIZeltLabel::PlayerStat(Event *ev) {
    if (HasArgs(ev, 1)) playerStat = ev->GetInteger(1);
}
// This is a double lookup: with index 7 and stats[7] equal to 40, the label shows configstring 40,
// not the number 40.
void UIZeltLabel::PlayerStatConfigString(Event *ev) {
    if (HasArgs(ev, 1)) configStringStat = ev->GetInteger(1);
}
// Kept for getMaxStat(); draw() does not consult it, so a label with only this set still draws as
// a plain UILabel.
void UIZeltLabel::MaxPlayerStat(Event *ev) {
    if (HasArgs(ev, 1)) maxStat = ev->GetInteger(1);
}
// Indexes activeItems rather than stats, so its limit in draw() is MAX_ACTIVEITEMS.
void UIZeltLabel::ItemStat(Event *ev) {
    if (HasArgs(ev, 1)) itemStat = ev->GetInteger(1);
}
// A hand index alone shows no model: draw() also wants renderModel set, and drawModel() wants a
// linked cvar.
void UIZeltLabel::InvModelHand(Event *ev) {
    if (HasArgs(ev, 1)) handIndex = ev->GetInteger(1);
}
// Only the length of this name matters to the drawing: a name that is not empty selects the model
// branch, while the model itself comes from the linked cvar.
void UIZeltLabel::InvModelName(Event *ev) {
    if (HasArgs(ev, 1)) modelName = ev->GetString(1);
}
// On its own this flag turns off the plain label drawing without showing a model; a hand index or
// a model name must go with it.
void UIZeltLabel::RenderModel(Event *ev) {
    if (HasArgs(ev, 1)) renderModel = ev->GetBoolean(1) ? 1 : 0;
}
void UIZeltLabel::ModelOffset(Event *ev) {
    if (HasArgs(ev, 1)) CopyVector(ev, modelOffset);
}
void UIZeltLabel::ModelRotateOffset(Event *ev) {
    if (HasArgs(ev, 1)) CopyVector(ev, modelRotateOffset);
}
// Fills shared[0] to shared[2], the floats that hold a bar's end angles and needle width, so
// whichever event comes last wins.
void UIZeltLabel::ModelAngles(Event *ev) {
    if (HasArgs(ev, 1)) CopyVector(ev, shared);
}
// Uses the same float as the rotator height, so "statbar_rotatorsize" after "modelscale" replaces
// the scale.
void UIZeltLabel::ModelScale(Event *ev) {
    if (HasArgs(ev, 1)) shared[3] = ev->GetFloat(1);
}
void UIZeltLabel::ModelAnim(Event *ev) {
    if (HasArgs(ev, 1)) modelAnim = ev->GetString(1);
}

// The order must follow the STATBAR_ enum, because the position plus one is the orientation:
// "needle" is at position 6 and gives 7, STATBAR_NEEDLE.
static const char *const orientationNames[] = {"horizontal",           "vertical",   "vertical_reverse",
                                               "vertical_stagger_even", "vertical_stagger_odd", "circular",
                                               "needle",               "rotator",    "compass",
                                               "spinner",              "headingspinner"};

// Setting an orientation also silences the number a player stat would print, since draw() shows
// nothing for a stat with a bar.
void UIZeltLabel::LayoutPlayerStat(Event *ev) {
    if (!HasArgs(ev, 1)) return;
    str keyword = ev->GetString(1);
    int found = STATBAR_NONE;
    // The comparison ignores case, and the names are all different, so at most one can match even
    // though the loop runs to the end.
    for (int i = 0; i < (int)(sizeof(orientationNames) / sizeof(orientationNames[0])); i++)
        if (!str::Icmp(keyword.c_str(), orientationNames[i])) found = i + 1;
    // An unknown word returns before anything is stored, so an earlier orientation and range stay
    // as they were.
    if (found == STATBAR_NONE) {
        Warning("LayoutPlayerStat", "Invalid statbar orientation: \"%s\"", keyword.c_str());
        return;
    }
    orientation = found;
    // Min and max are taken one by one: "statbar horizontal 0" sets min to 0 and leaves max at its
    // former value, -1 by default.
    if (ev->NumArgs() > 1) {
        statbarMin = ev->GetFloat(2);
        if (ev->NumArgs() > 2) statbarMax = ev->GetFloat(3);
    }
    // Round bars draw over a shader of their own.
    if (orientation >= STATBAR_CIRCULAR && !statbarShader) statbarShader = uWinMan.registerShader("blank");
}

// Works before or after "statbar": set earlier, it keeps the "blank" default from being
// registered; set later, it replaces that default.
void UIZeltLabel::StatbarShader(Event *ev) {
    if (HasArgs(ev, 1)) statbarShader = uWinMan.registerShader(ev->GetString(1));
}
// Shares its slot with "statbar_shader", so the later event decides the shader. The tile flag is
// only ever added here: a plain shader set afterwards does not remove it.
void UIZeltLabel::StatbarTileShader(Event *ev) {
    if (!HasArgs(ev, 1)) return;
    statbarShader = uWinMan.registerShader(ev->GetString(1));
    flags |= WF_TILESHADER;
}
void UIZeltLabel::StatbarShaderFlash(Event *ev) {
    if (HasArgs(ev, 1)) flashShader = uWinMan.registerShader(ev->GetString(1));
}
// There is one tile flag for the whole label, so a tiled flash shader marks the normal shader as
// tiled too.
void UIZeltLabel::StatbarTileShaderFlash(Event *ev) {
    if (!HasArgs(ev, 1)) return;
    flashShader = uWinMan.registerShader(ev->GetString(1));
    flags |= WF_TILESHADER;
}
// Both angles are needed. With only one given, neither changes, so the pair never mixes old and
// new values.
void UIZeltLabel::StatbarEndAngles(Event *ev) {
    if (!HasArgs(ev, 2)) return;
    shared[0] = ev->GetFloat(1);
    shared[1] = ev->GetFloat(2);
}
void UIZeltLabel::StatbarNeedleWidth(Event *ev) {
    if (HasArgs(ev, 1)) shared[2] = ev->GetFloat(1);
}
// One argument makes a square: 32 sets width and height to 32, while 32 and 16 give a height of
// 16.
void UIZeltLabel::StatbarRotatorSize(Event *ev) {
    if (!HasArgs(ev, 1)) return;
    shared[2] = ev->GetFloat(1);
    shared[3] = ev->NumArgs() > 1 ? ev->GetFloat(2) : shared[2];
}
// The pointer and the index are cleared together: with the index left in place, drawModel() would
// take the cached lookup as current and never search again for that item.
void UIZeltLabel::ClearInvItemRef(Event *) {
    itemRef = nullptr;
    cachedItemIndex = -1;
}

/* -------------------------------------------------------------- drawing */

static bool InRange(int index, int size) { return index >= 0 && index < size; }

// Accepts a null text, which lets draw() pass on lookup results without testing them. The colour
// is a copy, so the fade is applied afresh at each drawing: alpha 0.8 at drawnAlpha 0.5 gives 0.4,
// and foregroundColor keeps 0.8.
void UIZeltLabel::drawLabelText(const char *text) {
    if (!font || !text) return;
    UIRgbaColor c = foregroundColor;
    c.a = foregroundColor.a * drawnAlpha;
    font->setColor(c);
    // The rectangle starts at 0, 0 because text is placed relative to the widget, unlike the
    // model, which takes screen coordinates.
    font->printJustified(UIRect2D(0, 0, frame.size.width, frame.size.height), getTextAlignHorizontal(),
                         getTextAlignVertical(), Localization_ConvertString(text),
                         getVirtualResolution() ? getVirtualScale() : nullptr);
}

void UIZeltLabel::draw(void) {
    // Every setting that selects a source must be tested here; one left out would leave its label
    // drawn as a plain UILabel.
    if (playerStat == -1 && configStringStat == -1 && itemStat == -1 && handIndex == -1 && !renderModel &&
        orientation == STATBAR_NONE && !modelName.length()) {
        UILabel::draw();
        return;
    }
    const playerState &ps = UI_PlayerState();
    // The first source set is final: when its index is out of range the label stays blank, and the
    // sources below are not tried.
    if (configStringStat != -1) {
        // Guards only the index into stats. The value found there is a second index, sent by the
        // server, and goes through UI_ConfigStringChecked().
        if (!InRange(configStringStat, MAX_STATS)) return;
        drawLabelText(UI_ConfigStringChecked(ps.stats[configStringStat]));
    } else if (playerStat != -1) {
        if (orientation != STATBAR_NONE || !InRange(playerStat, MAX_STATS)) return;
        drawLabelText(va("%d", ps.stats[playerStat]));
    } else if (itemStat != -1) {
        if (!InRange(itemStat, MAX_ACTIVEITEMS)) return;
        drawLabelText(UI_ItemConfigString(ps.activeItems[itemStat]));
    } else if ((handIndex != -1 || modelName.length()) && renderModel) {
        // Reached only with renderModel set; otherwise a hand index or model name falls through to
        // the stat-bar test.
        drawModel();
    } else if (orientation != STATBAR_NONE && getLinkCvar().length()) {
        Cvar_VariableValue(getLinkCvar().c_str());
    }
}

// The model is framed as a box from (-16, -16, 0) to (16, 16, 96): seen
// from the distance at which its largest extent fills the view.
void UIZeltLabel::drawModel(void) {
    // The renderer's entry is a function pointer that may be null, so it is tested before the
    // call.
    if (!getLinkCvar().length() || !re.RegisterPersistentModel) return;
    // The cvar is read at each drawing, so a new value changes the model without another event. A
    // zero handle means there is nothing to draw.
    qhandle_t model = re.RegisterPersistentModel(Cvar_VariableString(getLinkCvar().c_str()));
    if (!model) return;

    zeltModelDraw_t d{};
    d.model = model;
    // Copies three floats only; the fourth is read below as the scale.
    VectorCopy(shared, d.angles);
    VectorCopy(modelRotateOffset, d.rotateOffset);
    VectorCopy(modelOffset, d.offset);
    d.color[0] = d.color[1] = d.color[2] = 255;
    d.anim = modelAnim;
    const float scale = shared[3];

    if (handIndex != -1) {
        if (!InRange(handIndex, MAX_ACTIVEITEMS)) return;
        const int item = UI_PlayerState().activeItems[handIndex];
        // The name search runs only when the item in the hand changes. The cache starts at -1, so
        // the first real item is always looked up.
        if (item != cachedItemIndex) {
            const char *name = UI_ItemConfigString(item);
            itemRef = name ? UI_FindInventoryItem(&client_inventory, name) : nullptr;
            cachedItemIndex = item;
        }
        // Stands outside the cache test so that it also applies when the item is unchanged: an
        // item without a name draws no model.
        if (!UI_ItemConfigString(item)) return;
        // An item found would bring its own offsets, angles and model; the
        // inventory holds none.
    }

    // The scale acts only through this distance: 1 gives 48 / 0.268, about 179.1 units, and 2
    // gives about 358.2.
    d.origin[0] = 96.0f * scale * 0.5f / 0.268f;
    d.origin[1] = d.origin[2] = 0;
    const UIRect2D &r = getScreenFrame();
    UI_DrawInventoryModel(r.pos.x, r.pos.y, r.size.width, r.size.height, d.model, d.origin, d.rotateOffset, d.offset,
                          d.angles, d.color, d.anim.c_str());
    // Reached only after a drawing was handed on, so each early return above leaves the record and
    // the count as they were.
    lastDraw = d;
    modelDrawCount++;
}
