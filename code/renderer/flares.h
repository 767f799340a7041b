// Flares: screen-aligned glows over light points, drawn after a view's
// surfaces. Each one's visibility is read back from the depth buffer and
// its intensity fades in and out over time, so a flare that pops into
// view brightens instead of flashing on.
#pragma once

#include "renderer/render_local.h"

#define MAX_FLARES 128

typedef struct flareRecord_s {
    struct flareRecord_s *next;  // active or free list
    int addedFrame;              // -1: new
    qboolean inPortal;
    int frameSceneNum;
    const void *surface;  // what the flare belongs to
    int fogNum;
    int fadeTime;  // milliseconds
    qboolean visible;
    float drawIntensity;  // 0 to 1
    int windowX, windowY;
    float eyeZ;
    float color[3];
} flareRecord_t;

// Empties the pool: every record free (at each registration).
void R_ClearFlares(void);
// Adds or refreshes the flare of `id` at a point in the current
// orientation; `normal` (or null) dims it as it turns from the viewer.
void RB_QueueFlare(const void *id, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
// One flare per dynamic light of the view, while r_flares is set.
void RB_QueueLightFlares(void);
// The per-view pass, at the end of the view's surfaces.
void RB_DrawFlares(void);
// The first active flare, for the statistics and the tests.
const flareRecord_t *RB_ActiveFlares(void);

// Called by the view pass just before the flare pass, with the view's
// orientation loaded: nothing in the engine feeds flares yet, so a test
// hooks in here to add them. Null by default.
extern void (*rb_flareFeed)(void);
