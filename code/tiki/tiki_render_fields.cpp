// The fields of a model instance the renderer owns: its surfaces' shader
// handles, filled at registration, and the pose it sets before drawing.
// Out-of-range surfaces and skins read as nothing and take no write, so a
// handle table of another model cannot be reached through a bad number.
#include "public/entity_state.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

static_assert(sizeof(frameInfo_t) == sizeof(SkelFrameInfo), "frame infos cross from the entity unchanged");

/* ------------------------------------------------------------ surfaces */

static const TikiSurface *Surface(const dtiki_s *tiki, int surface) {
    if (!tiki || surface < 0 || surface >= tiki->num_surfaces) return nullptr;
    return &tiki->surfaces[surface];
}

static bool SkinInRange(int skin) { return skin >= 0 && skin < TIKI_SURFACE_SKINS; }

int TIKI_SurfaceNumSkins(const dtiki_s *tiki, int surface) {
    const TikiSurface *s = Surface(tiki, surface);
    return s ? s->numskins : 0;
}

int TIKI_SurfaceFlags(const dtiki_s *tiki, int surface) {
    const TikiSurface *s = Surface(tiki, surface);
    return s ? s->flags : 0;
}

const char *TIKI_SurfaceShaderName(const dtiki_s *tiki, int surface, int skin) {
    const TikiSurface *s = Surface(tiki, surface);
    return s && SkinInRange(skin) ? s->shader[skin] : "";
}

int TIKI_SurfaceShaderHandle(const dtiki_s *tiki, int surface, int skin) {
    const TikiSurface *s = Surface(tiki, surface);
    return s && SkinInRange(skin) ? s->hShader[skin] : 0;
}

void TIKI_SetSurfaceShaderHandle(dtiki_s *tiki, int surface, int skin, int handle) {
    if (!Surface(tiki, surface) || !SkinInRange(skin)) return;
    tiki->surfaces[surface].hShader[skin] = handle;
}

/* ---------------------------------------------------------------- pose */

void TIKI_SetSkeletorPose(Skeletor *skel, const frameInfo_t *frames, const int *tags, const float (*quats)[4],
                          float actionWeight) {
    if (!skel) return;
    skel->SetPose(reinterpret_cast<const SkelFrameInfo *>(frames), tags, quats, actionWeight);
}
