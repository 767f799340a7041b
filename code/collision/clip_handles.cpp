// Clip handles, inline models, the temporary box model and the small
// questions asked about the loaded map (bounds, entity text, map time, sizes).
//
// The box model is one brush kept in spare entries after the map's own
// planes, sides, brushes and leaf brushes, so traces walk it exactly like an
// inline model; CM_TempBoxModel only moves its planes.
#include "collision/clipmap.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/parse.h"

/* ---------------------------------------------------------------- state */

static struct {
    // Its leaf lists one brush, so a trace that is handed this model needs no case of its own for
    // the box.
    cModel_t model;
    // Twelve planes, four for each axis: an outward and an opposite plane for the maxs face, then
    // the same pair for the mins face.
    cplane_t *planes;
    cBrush_t *brush;
} box;

/* --------------------------------------- clip handles and inline models */

clipHandle_t CM_InlineModel(int index) {
    if (index < 0 || index >= cm.numSubModels) Com_Error(ERR_DROP, "CM_InlineModel: bad number");
    return index;
}

int CM_NumInlineModels(void) { return cm.numSubModels; }

// The result points at the shared record, not a copy. The lookup has no return after its last
// error, so it relies on Com_Error not coming back.
cModel_t *CM_ClipHandleToModel(clipHandle_t handle) {
    if (handle < 0) Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cm.numSubModels) return &cm.cmodels[handle];
    if (handle == BOX_MODEL_HANDLE) return &box.model;
    if (handle < MAX_SUBMODELS)
        Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels,
                  handle, MAX_SUBMODELS);
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
    const cModel_t *cmod = CM_ClipHandleToModel(model);
    VectorCopy(cmod->mins, mins);
    VectorCopy(cmod->maxs, maxs);
}

// The number after the star picks the model: "*3" gives model 3. A star without digits gives 0,
// because atoi finds no number.
void CM_ModelBoundsFromName(const char *name, vec3_t mins, vec3_t maxs) {
    if (!name) Com_Error(ERR_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
    CM_ModelBounds(CM_InlineModel(atoi(name + 1)), mins, maxs);
}

/* ---------------------------------------------- the temporary box model */

void CM_InitBoxHull(void) {
    // The map's counts must be final here, since they locate the spare entries. They are not
    // raised, so loops up to those counts pass the box by. The pointers reach into the map's
    // arrays, so this must run again whenever those are replaced.
    box.planes = &cm.planes[cm.numPlanes];
    box.brush = &cm.brushes[cm.numBrushes];
    box.brush->numSides = BOX_SIDES;
    box.brush->sides = &cm.brushSides[cm.numBrushSides];
    box.brush->shaderNum = 0;
    box.brush->contents = 0x100;

    memset(&box.model, 0, sizeof(box.model));
    box.model.leaf.numLeafBrushes = 1;
    box.model.leaf.firstLeafBrush = cm.numLeafBrushes;
    // The leaf names a slot in leafBrushes, and that slot names the brush, so both links are
    // needed to reach it.
    cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;

    for (int i = 0; i < 6; i++) {
        const int axis = i >> 1;
        cBrushSide_t *side = &cm.brushSides[cm.numBrushSides + i];
        // Even sides take the positive plane of their group of two and odd sides the negative one:
        // sides 0 to 5 use planes 0, 3, 4, 7, 8 and 11. Each side therefore faces out of the box.
        side->plane = &box.planes[i * 2 + (i & 1)];
        side->surfaceFlags = 0;
        side->shaderNum = 0;
        side->sideEquation = nullptr;

        cplane_t *p = &box.planes[i * 2];
        p->type = (byte)axis;
        VectorClear(p->normal);
        p->normal[axis] = 1;
        p->signbits = 0;

        p = &box.planes[i * 2 + 1];
        p->type = (byte)(3 + axis);
        VectorClear(p->normal);
        p->normal[axis] = -1;
        // One bit per negative component: the -z plane gets 1 << 2, which is 4.
        p->signbits = (byte)(1 << axis);
    }
}

// There is one box and one handle, so each call replaces the box that earlier callers were given.
// Use it before asking for another.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int contents) {
    // The box lives in the room a loaded map reserves for it.
    if (!cm.planes || !box.planes) Com_Error(ERR_DROP, "CM_TempBoxModel: no map loaded");
    // For x from -16 to 24 the four distances are 24, -24, -16 and 16. The sides use the first and
    // the last.
    for (int a = 0; a < 3; a++) {
        box.planes[a * 4 + 0].dist = maxs[a];
        box.planes[a * 4 + 1].dist = -maxs[a];
        box.planes[a * 4 + 2].dist = mins[a];
        box.planes[a * 4 + 3].dist = -mins[a];
    }
    // The brush bounds must describe the same box as the planes, so both change together.
    VectorCopy(mins, box.brush->bounds[0]);
    VectorCopy(maxs, box.brush->bounds[1]);
    box.brush->contents = contents;
    return BOX_MODEL_HANDLE;
}

/* ---------------------------------------------------------- map queries */

char *CM_EntityString(void) { return cm.entityString; }

// Searches the first entity only, up to its closing brace. Null means that the text is absent or
// does not open with a brace; an empty string means that the key or its value was not found.
const char *CM_MapTime(void) {
    if (!cm.entityString || cm.entityString[0] != '{') return nullptr;
    const char *p = cm.entityString;
    for (;;) {
        const char *token = COM_Parse(&p);
        if (!token[0] || token[0] == '}') return "";
        if (!strcmp(token, "map_time")) {
            token = COM_Parse(&p);
            if (!token[0] || token[0] == '}') return "";
            return token;
        }
    }
}

void CM_PrintBSPFileSizes(void) {
    const unsigned sideEquations = (unsigned)CM_SideEquationsLoaded();
    Com_Printf("%6u   sideequations         %7zu\n", sideEquations, (size_t)sideEquations * 32);
    Com_Printf("%6u   leafbrushes           %7zu\n", (unsigned)cm.numLeafBrushes,
               (size_t)cm.numLeafBrushes * 4);
}

int CM_NumClusters(void) { return cm.numClusters; }

// Null when the map is not marked as vised, whatever the visibility pointer holds.
byte *CM_VisibilityData(void) { return cm.vised ? cm.visibility : nullptr; }

// Only an exact +1 component counts as axial. A normal of (0, 0, -1) falls through to
// PLANE_NON_AXIAL, and a zero normal gets 4.
int CM_PlaneTypeForNormal(const vec3_t normal) {
    if (normal[0] == 1.0f) return PLANE_X;
    if (normal[1] == 1.0f) return PLANE_Y;
    if (normal[2] == 1.0f) return PLANE_Z;
    if (normal[0] == 0.0f && normal[1] == 0.0f && normal[2] == 0.0f) return 4;
    return PLANE_NON_AXIAL;
}
