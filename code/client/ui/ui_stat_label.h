// UIZeltLabel: the label of the HUD menu files (a menu file's "Label" is
// made as this class). It shows a player stat, the configstring a stat
// selects, the name of an item in the item array, or a 3-D model named by
// its cvar; stat-bar settings are kept but draw nothing. With none of
// these set it is exactly a UILabel.
#pragma once

#include "core/types.h"
#include "uilib/uilib.h"

class UIShaderRef;
struct inventory_item_t;

// Stat-bar orientations, as "statbar" names them.
enum {
    STATBAR_NONE = 0,
    STATBAR_HORIZONTAL,
    STATBAR_VERTICAL,
    STATBAR_VERTICAL_REVERSE,
    STATBAR_VERTICAL_STAGGER_EVEN,
    STATBAR_VERTICAL_STAGGER_ODD,
    STATBAR_CIRCULAR,
    STATBAR_NEEDLE,
    STATBAR_ROTATOR,
    STATBAR_COMPASS,
    STATBAR_SPINNER,
    STATBAR_HEADINGSPINNER,
};

// The label's events, in the order of its response table.
extern Event EV_Zelt_PlayerStat;
extern Event EV_Zelt_PlayerStatConfigString;
extern Event EV_Zelt_MaxPlayerStat;
extern Event EV_Zelt_ItemStat;
extern Event EV_Zelt_InvModelHand;
extern Event EV_Zelt_InvModelName;
extern Event EV_Zelt_RenderModel;
extern Event EV_Zelt_ModelOffset;
extern Event EV_Zelt_ModelRotateOffset;
extern Event EV_Zelt_ModelAngles;
extern Event EV_Zelt_ModelScale;
extern Event EV_Zelt_ModelAnim;
extern Event EV_Zelt_Statbar;
extern Event EV_Zelt_StatbarShader;
extern Event EV_Zelt_StatbarTileShader;
extern Event EV_Zelt_StatbarShaderFlash;
extern Event EV_Zelt_StatbarTileShaderFlash;
extern Event EV_Zelt_StatbarEndAngles;
extern Event EV_Zelt_StatbarNeedleWidth;
extern Event EV_Zelt_StatbarRotatorSize;
extern Event EV_Zelt_ClearInvItemRef;

// What the label last handed the inventory model drawing.
struct zeltModelDraw_t {
    qhandle_t model;
    vec3_t origin, rotateOffset, offset, angles, color;
    str anim;
};

class UIZeltLabel : public UILabel {
    OBJECT_CLASS(UIZeltLabel)

public:
    UIZeltLabel();

    void draw(void) override;

    int getPlayerStat(void) const { return playerStat; }
    int getConfigStringStat(void) const { return configStringStat; }
    int getMaxStat(void) const { return maxStat; }
    int getItemStat(void) const { return itemStat; }
    int getHandIndex(void) const { return handIndex; }
    int getCachedItemIndex(void) const { return cachedItemIndex; }
    const str &getModelName(void) const { return modelName; }
    int getRenderModel(void) const { return renderModel; }
    int getOrientation(void) const { return orientation; }
    float getStatbarMin(void) const { return statbarMin; }
    float getStatbarMax(void) const { return statbarMax; }
    // The block the stat bar and the model share.
    const float *getSharedBlock(void) const { return shared; }
    UIShaderRef *getStatbarShader(void) const { return statbarShader; }
    UIShaderRef *getFlashShader(void) const { return flashShader; }
    // Counts the model drawings handed on, with the last one's values.
    int modelDraws(void) const { return modelDrawCount; }
    const zeltModelDraw_t &lastModelDraw(void) const { return lastDraw; }

    void PlayerStat(Event *ev);
    void PlayerStatConfigString(Event *ev);
    void MaxPlayerStat(Event *ev);
    void ItemStat(Event *ev);
    void InvModelHand(Event *ev);
    void InvModelName(Event *ev);
    void RenderModel(Event *ev);
    void ModelOffset(Event *ev);
    void ModelRotateOffset(Event *ev);
    void ModelAngles(Event *ev);
    void ModelScale(Event *ev);
    void ModelAnim(Event *ev);
    void LayoutPlayerStat(Event *ev);
    void StatbarShader(Event *ev);
    void StatbarTileShader(Event *ev);
    void StatbarShaderFlash(Event *ev);
    void StatbarTileShaderFlash(Event *ev);
    void StatbarEndAngles(Event *ev);
    void StatbarNeedleWidth(Event *ev);
    void StatbarRotatorSize(Event *ev);
    void ClearInvItemRef(Event *ev);

private:
    void drawLabelText(const char *text);
    void drawModel(void);

    // The inventory never holds an item, so no item record can go away
    // under this reference.
    inventory_item_t *itemRef = nullptr;
    int cachedItemIndex = -1;
    int playerStat = -1;
    int configStringStat = -1;
    int maxStat = -1;
    int itemStat = -1;
    int handIndex = -1;
    str modelName;
    int renderModel = 0;
    int orientation = STATBAR_NONE;
    float statbarMin = -1.0f, statbarMax = -1.0f;
    vec3_t modelOffset = {0, 0, 0};
    vec3_t modelRotateOffset = {0, 0, 0};
    // Stat bar: start angle, end angle, needle or rotator width, rotator
    // height. Model: three angles, scale.
    float shared[4] = {0, 0, 0, 0};
    str modelAnim;
    UIShaderRef *statbarShader = nullptr;
    UIShaderRef *flashShader = nullptr;

    int modelDrawCount = 0;
    zeltModelDraw_t lastDraw{};
};
