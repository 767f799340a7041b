// Model instances: a definition's setup stream replayed with a set of
// parameters into one TAG_TIKI block holding the instance's skeletal model
// handles, its full name and one surface record per surface of its
// skeletal models. Surfaces always carry their skeletal model's name,
// whatever the setup says of them, so flag-only setups keep their names.
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

/* -------------------------------------------------------- surface setup */

void TIKI_SetupIndividualSurface(const char *name, TikiSurface *surface, const char *surfaceName,
                                 const TikiSetupSurface *setup) {
    Q_strncpyz(surface->name, surfaceName, sizeof(surface->name));
    // Starting from zero makes a later setup record replace the skins of an earlier one instead of
    // adding to them.
    surface->numskins = 0;
    for (int i = 0; i < setup->numskins; i++) {
        if (surface->numskins >= TIKI_SURFACE_SKINS) {
            Com_DPrintf("TIKI_SetupIndividualSurface: Too many skins defined for surface %s in %s.\n", surfaceName,
                        name);
            // Only the surplus skins are dropped; the flags and damage multiplier below are still
            // applied.
            break;
        }
        Q_strncpyz(surface->shader[surface->numskins++], setup->shader[i], sizeof(surface->shader[0]));
    }
    surface->flags = setup->flags;
    surface->damage_multiplier = setup->damage_multiplier;
}

void TIKI_CalcRadius(dtiki_s *tiki) {
    // Takes the bounds corner farther from the origin. With mins at 0 and maxs (30, 40, 0) the
    // length is 50, giving a radius of 35 at a lod_scale of 1. The definition and lod_scale must
    // be set first.
    const float a = VectorLength(tiki->a->mins);
    const float b = VectorLength(tiki->a->maxs);
    tiki->radius = (a > b ? a : b) * 0.7f * tiki->lod_scale;
}

/* --------------------------------------------------------- building one */

// Where the instance's surfaces came from: the skeletal model and the
// surface's index within it.
struct SurfaceOrigin {
    const skelModelHeader_t *model;
    // Null when the model's surface list ends before its surface count does; the surface then
    // keeps an empty name.
    const skelSurface_t *surface;
    // Counts from 0 within its own model, not across the instance.
    int index;
};

static bool PrefixMatch(const char *prefix, size_t n, const char *name) { return !Q_stricmpn(prefix, name, (int)n); }

dtiki_s *TIKI_BuildInstance(dtikianim_t *def, const char *fullName, const TikiParameters *parameters) {
    TikiSetupState setup;
    TikiSetupSurface setupSurfaces[TIKI_MAX_SETUP_SURFACES];
    int32_t numSetupSurfaces = 0;
    const qboolean replayed = TIKI_BeginLoadSetup(&setup, def->name, setupSurfaces, &numSetupSurfaces,
                                                  def->modelData, def->modelDataSize, parameters);
    // Nothing has been allocated yet, so this exit has nothing to free.
    if (!replayed || setup.numskels <= 0) {
        Com_Printf("^~^~^ Model '%s' has no skelmodel\n", def->name);
        return nullptr;
    }

    // Surfaces as the skeletal models hold them, each counted once.
    SurfaceOrigin origins[TIKI_MAX_SKELMODELS * 64];
    int numSurfaces = 0;
    for (int m = 0; m < setup.numskels; m++) {
        const skelModelHeader_t *model = TIKI_GetSkel(setup.skelIndex_ld[m]);
        // A handle without a model adds no surfaces, but it still keeps its slot in mesh below.
        if (!model) continue;
        const skelSurface_t *s = model->pSurfaces;
        // The second bound stops at the capacity of origins; surfaces beyond it are left out of
        // the instance.
        for (int i = 0; i < model->numSurfaces && numSurfaces < (int)(sizeof(origins) / sizeof(origins[0])); i++) {
            origins[numSurfaces++] = {model, s, i};
            if (s) s = s->pNext;
        }
    }

    const size_t nameLength = strlen(fullName) + 1;
    // The parts follow in this order: instance, surfaces, mesh handles, name. The name comes last
    // because characters need no alignment. The pointers set below must step through the same
    // sizes, or a part would run past the block.
    const size_t size = sizeof(dtiki_s) + sizeof(TikiSurface) * numSurfaces + sizeof(int16_t) * setup.numskels +
                        nameLength;
    char *block = static_cast<char *>(TIKI_Alloc(size));
    // Surfaces that no setup record matches rely on this for their zero flags and skin count.
    memset(block, 0, size);
    dtiki_s *tiki = reinterpret_cast<dtiki_s *>(block);
    tiki->surfaces = reinterpret_cast<TikiSurface *>(block + sizeof(dtiki_s));
    tiki->mesh = reinterpret_cast<int16_t *>(tiki->surfaces + numSurfaces);
    tiki->name = reinterpret_cast<char *>(tiki->mesh + setup.numskels);
    memcpy(tiki->name, fullName, nameLength);
    // Borrowed, not owned: TIKI_FreeInstance leaves the definition alone, so it must outlive the
    // instance.
    tiki->a = def;
    tiki->num_surfaces = numSurfaces;
    tiki->load_scale = setup.load_scale;
    tiki->lod_scale = setup.lod_scale;
    tiki->lod_bias = setup.lod_bias;
    VectorCopy(setup.light_offset, tiki->light_offset);
    VectorCopy(setup.load_origin, tiki->load_origin);
    tiki->radius = setup.radius;
    tiki->numMeshes = setup.numskels;
    for (int m = 0; m < setup.numskels; m++) tiki->mesh[m] = setup.skelIndex_ld[m];

    // Bones of one name in several skeletal models share a local index.
    tiki->m_boneList.Create();
    // Adding follows model order, and the list is packed once, after the last model's bones are
    // in.
    for (int m = 0; m < setup.numskels; m++) {
        const skelModelHeader_t *model = TIKI_GetSkel(setup.skelIndex_ld[m]);
        for (int b = 0; model && model->pBones && b < model->numBones; b++) tiki->m_boneList.Add(model->pBones[b].bone);
    }
    tiki->m_boneList.Pack();

    // Names must be in place before the setup records are applied, because the records find their
    // surfaces by name.
    for (int i = 0; i < numSurfaces; i++) {
        if (origins[i].surface) Q_strncpyz(tiki->surfaces[i].name, origins[i].surface->name, TIKI_SURFACE_NAME);
    }
    // Records apply in stream order and each overwrites skins, flags and damage, so the last match
    // wins. A general "all" therefore has to come before the records that refine it.
    for (int r = 0; r < numSetupSurfaces; r++) {
        const TikiSetupSurface &want = setupSurfaces[r];
        const char *star = strchr(want.name, '*');
        const bool all = !Q_stricmp(want.name, "all");
        bool found = false;
        for (int i = 0; i < numSurfaces; i++) {
            const char *surfaceName = tiki->surfaces[i].name;
            bool match;
            // Only the text before the first star is compared: "head*" takes headband and head,
            // and whatever follows the star is ignored. A name that starts with the star matches
            // nothing.
            if (all) match = true;
            else if (star) match = star != want.name && PrefixMatch(want.name, (size_t)(star - want.name), surfaceName);
            else match = !Q_stricmp(want.name, surfaceName);
            if (!match) continue;
            found = true;
            TIKI_SetupIndividualSurface(def->name, &tiki->surfaces[i], surfaceName, &want);
            if (!all && !star && !tiki->surfaces[i].name[0])
                Com_DPrintf("TIKI_InitTiki: Surface %i in %s(referenced in %s) has no name!  Please investigate and "
                            "fix\n",
                            origins[i].index, origins[i].model->name, fullName);
        }
        if (!found)
            Com_DPrintf("TIKI_InitTiki: could not find surface '%s' in '%s' (check referenced skb/skd files).\n",
                        want.name, def->name);
    }

    // A radius given by the setup is kept; 0 stands for none. This waits until the definition and
    // lod_scale are in the instance, as the calculation reads both.
    if (tiki->radius == 0.0f) TIKI_CalcRadius(tiki);
    return tiki;
}

void TIKI_FreeInstance(dtiki_s *tiki) {
    if (!tiki) return;
    // The bone list is a member inside the block, so it has to be released before the block goes.
    // Surfaces, mesh and name are parts of the block and go with it.
    tiki->m_boneList.Free();
    TIKI_Free(tiki);
}
