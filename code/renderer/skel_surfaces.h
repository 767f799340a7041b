// Skeletal model surfaces: the front end turns a TIKI entity into draw
// surfaces (copying its posed bones and morph weights into the frame's
// caches once), and the back end skins each surface from those caches
// straight into `tess`.
#pragma once

#include "renderer/render_local.h"
#include "renderer/scene.h"

struct skelSurface_s;

// One posed bone of the frame: origin (its fourth float unread), then the
// three axis rows, each followed by 0.
typedef struct {
    float origin[4];
    float axis[3][4];
} skelBoneCache_t;
static_assert(sizeof(skelBoneCache_t) == 64, "bone records are 64 bytes");

// Morph weights of one scene's entities; an entity whose weights do not
// fit is drawn unmorphed.
#define SKEL_MORPH_CACHE 16384

skelBoneCache_t *R_SkelBoneCache(void);
int *R_SkelMorphCache(void);

// What skinning one surface reads besides the surface: the entity's bones,
// the entity bone each of the mesh's bones drives (-1 none), the mesh's
// stretch of morph weights (none for an unmorphed entity) and the factor
// every position is scaled by.
typedef struct {
    const skelBoneCache_t *bones;
    const int *channels;
    int numChannels;
    const int *morphs;
    int numMorphs;
    float factor;
} skelSkin_t;

// Skins the surface into `tess` from vertex tess.numVertexes on, with its
// indexes and texture coordinates, and advances the counts. A weight on a
// bone the mesh does not drive refuses the whole surface (false, `tess`
// counts unchanged) rather than reading outside the bones.
bool R_SkinSurface(const struct skelSurface_s *surface, const skelSkin_t *skin);

// R_AddSkelSurfaces (views.h) and RB_SkelMesh (surfaces.h) are the two
// callers' entries.
