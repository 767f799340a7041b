// Skeletal model surfaces. The front end poses an entity once, copies its
// bones and morph weights into the frame's caches and queues every visible
// surface under the shader its flags and skin pick; the back end skins a
// surface from those caches straight into `tess`.
//
// Weight bone numbers come from the model file, which the loader does not
// hold against the skeleton: they pass through a table of the mesh's bones
// built per surface, so a bad number refuses the surface instead of
// reading past the entity's bones. Triangle vertex numbers are refused by
// the loader itself.
#include "renderer/skel_surfaces.h"

#include <cstring>

#include "core/strutil.h"
#include "renderer/lod.h"
#include "renderer/models.h"
#include "renderer/shader.h"
#include "renderer/surfaces.h"
#include "renderer/views.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"

/* ---------------------------------------------------------------- state */

static struct {
    // CopyBones fills an entity's stretch at its bonestart and RB_SkelMesh reads it back from
    // there, so a stretch must stay untouched until the entity's queued surfaces are drawn.
    skelBoneCache_t bones[TIKI_MAX_FRAME_BONES];
    int morphs[SKEL_MORPH_CACHE];
    // Static scratch, cleared and refilled for each entity, so nothing may hold on to it past
    // CopyBones.
    SkelPoseFrame frame;  // the pose being copied in
    cvar_t *viewModelEntity;
} sk;

skelBoneCache_t *R_SkelBoneCache(void) { return sk.bones; }
int *R_SkelMorphCache(void) { return sk.morphs; }

/* ------------------------------------------------------ vertex records */

typedef struct {
    int32_t index;
    float offset[3];
} skelMorph_t;

// The bone is numbered within the mesh, not the entity, and the offset lies in that bone's space.
// A vertex therefore has no position of its own, only one offset per weight.
typedef struct {
    int32_t bone;
    float weight;
    float offset[3];
} skelWeight_t;

// R_SkinSurface steps through packed bytes by these sizes, so a padded or added field would shift
// every record after the first.
static_assert(sizeof(skelMorph_t) == SKEL_MORPH_SIZE && sizeof(skelWeight_t) == SKEL_WEIGHT_SIZE,
              "vertex records as loaded");

/* ------------------------------------------------------------ skinning */

// A bone's axes applied to v, the axis rows taken as columns.
static inline void Rotate(const skelBoneCache_t &b, const float v[3], float out[3]) {
    // A v of (2, 0, 0) comes out as twice axis[0]. No origin is added here, which lets the same
    // routine turn normals as well as offsets.
    for (int k = 0; k < 3; k++) out[k] = v[0] * b.axis[0][k] + v[1] * b.axis[1][k] + v[2] * b.axis[2][k];
}

// There is no check for room in `tess`, so the caller makes it first. The counts advance only
// after the last vertex; a refusal halfway leaves written vertices beyond them, which the next
// surface overwrites.
bool R_SkinSurface(const skelSurface_t *surface, const skelSkin_t *skin) {
    const int first = tess.numVertexes;
    const byte *v = surface->pVerts;
    const unsigned numChannels = (unsigned)skin->numChannels;
    const int *channels = skin->channels;
    const skelBoneCache_t *bones = skin->bones;
    const float factor = skin->factor;
    for (int i = 0; i < surface->numVerts; i++) {
        // Records vary in length: the fixed part, then the morphs, then the weights. With 2 morphs
        // and 3 weights the next vertex starts 2 * 16 + 3 * 20 = 92 bytes after the fixed part, so
        // vertices can only be reached in order.
        const skelVertex_t *vertex = reinterpret_cast<const skelVertex_t *>(v);
        const skelMorph_t *morph = reinterpret_cast<const skelMorph_t *>(v + SKEL_VERTEX_FIXED);
        const skelWeight_t *weight = reinterpret_cast<const skelWeight_t *>(morph + vertex->numMorphs);
        float pos[3] = {0, 0, 0};
        float *normal = tess.normal[first + i];
        // Without weights no bone turns the normal, so it is copied as stored, and the position
        // stays at zero.
        if (vertex->numWeights <= 0)
            for (int k = 0; k < 3; k++) normal[k] = vertex->normal[k];
        for (int j = 0; j < vertex->numWeights; j++) {
            const skelWeight_t &w = weight[j];
            // The cast turns a negative bone number into a huge one, so a single comparison covers
            // both ends of the table.
            if ((unsigned)w.bone >= numChannels || channels[w.bone] < 0) return false;
            const skelBoneCache_t &bone = bones[channels[w.bone]];
            float offset[3] = {w.offset[0], w.offset[1], w.offset[2]};
            // Morphs go into the first weight's offset only, in that bone's space, so the order of
            // weights matters. With a first weight of 0.75, a full morph of 4 units moves the
            // vertex 3 units before scaling.
            if (j == 0) {
                for (int m = 0; m < vertex->numMorphs && skin->morphs; m++) {
                    const int index = morph[m].index;
                    // Unlike a bad bone, a morph number out of range is just skipped, as is a
                    // morph whose weight is zero.
                    if (index < 0 || index >= skin->numMorphs || !skin->morphs[index]) continue;
                    // Morph weights are whole percentages: 50 adds half of the stored offset.
                    const float f = skin->morphs[index] / 100.0f;
                    for (int k = 0; k < 3; k++) offset[k] += f * morph[m].offset[k];
                }
                Rotate(bone, vertex->normal, normal);
            }
            float turned[3];
            Rotate(bone, offset, turned);
            // Weights are used as stored, with no division by their sum. Two weights of 0.5 whose
            // bones put the point at x = 10 and x = 14 give 12.
            for (int k = 0; k < 3; k++) pos[k] += w.weight * (bone.origin[k] + turned[k]);
        }
        float *xyz = tess.xyz[first + i];
        // The factor comes after blending, so it scales the bone origins along with the offsets.
        xyz[0] = pos[0] * factor, xyz[1] = pos[1] * factor, xyz[2] = pos[2] * factor;
        tess.texCoords[first + i][0][0] = vertex->texCoords[0];
        tess.texCoords[first + i][0][1] = vertex->texCoords[1];
        v = reinterpret_cast<const byte *>(weight + vertex->numWeights);
    }
    uint32_t *indexes = tess.indexes + tess.numIndexes;
    // Triangle numbers count from the surface's own first vertex. With 100 vertices already in the
    // batch, its vertex 7 becomes 107.
    for (int t = 0; t < 3 * surface->numTriangles; t++) indexes[t] = (uint32_t)(first + surface->pTriangles[t]);
    tess.numIndexes += 3 * surface->numTriangles;
    tess.numVertexes += surface->numVerts;
    return true;
}

/* ------------------------------------------------------------ back end */

// The mesh holding `surface`, and where its morph weights start in the
// entity's stretch.
static int MeshOfSurface(const dtiki_s *tiki, const skelSurface_t *surface, int *morphOffset) {
    *morphOffset = 0;
    // A queued surface does not name its mesh, so the mesh is found by comparing pointers. The
    // offset adds up the targets of the meshes passed on the way: after one with 10 targets and
    // one with none, the third mesh starts at 10.
    for (int m = 0; m < TIKI_NumMeshes(tiki); m++) {
        const skelModelHeader_t *model = TIKI_GetMesh(tiki, m);
        if (!model) return -1;
        const skelSurface_t *s = model->pSurfaces;
        for (int i = 0; i < model->numSurfaces && s; i++, s = s->pNext)
            if (s == surface) return m;
        if (model->pMorphTargets) *morphOffset += model->numMorphTargets;
    }
    return -1;
}

void RB_SkelMesh(void *surface) {
    // The front end queues the address of the surface's ident, so ident has to stay the first
    // member for this cast to hold.
    const skelSurface_t *surf = static_cast<const skelSurface_t *>(surface);
    const trRefEntity_t *ent = rb_currentEntity;
    if (!ent || !ent->e.tiki) return;
    dtiki_s *tiki = ent->e.tiki;
    int morphOffset;
    const int mesh = MeshOfSurface(tiki, surf, &morphOffset);
    const int numBones = TIKI_NumTags(tiki);
    // The entity's whole stretch must fit, not just its first bone: with 60 bones the last start
    // allowed is TIKI_MAX_FRAME_BONES - 60.
    if (mesh < 0 || ent->e.bonestart < 0 || ent->e.bonestart > TIKI_MAX_FRAME_BONES - numBones) return;
    const skelModelHeader_t *model = TIKI_GetMesh(tiki, mesh);

    int channels[SKEL_MAX_BONES];
    // Bones past the table's size get no entry, and since numChannels carries the same limit, a
    // weight on one of them refuses the surface.
    const int meshBones = model->numBones < SKEL_MAX_BONES ? model->numBones : SKEL_MAX_BONES;
    for (int b = 0; b < meshBones; b++) {
        const int c = TIKI_MeshBoneChannel(tiki, mesh, b);
        // A channel beyond the entity's bones becomes -1 and a negative one stays negative;
        // R_SkinSurface refuses both alike.
        channels[b] = c < numBones ? c : -1;
    }
    // Zeroed so that morphs stays null, which R_SkinSurface takes as unmorphed, unless the range
    // test below passes.
    skelSkin_t skin = {};
    skin.bones = sk.bones + ent->e.bonestart;
    skin.channels = channels;
    skin.numChannels = meshBones;
    skin.factor = ent->e.scale * TIKI_LoadScale(tiki);
    const int morphStart = ent->e.morphstart + morphOffset;
    if (ent->e.hasMorph && model->pMorphTargets && morphStart >= 0 &&
        morphStart <= SKEL_MORPH_CACHE - model->numMorphTargets) {
        skin.morphs = sk.morphs + morphStart;
        skin.numMorphs = model->numMorphTargets;
    }

    // This has to come before skinning, which takes tess.numVertexes as its base and writes
    // without checking for room.
    RB_CheckOverflow(surf->numVerts, 3 * surf->numTriangles);
    if (!R_SkinSurface(surf, &skin))
        ri.Printf(1, "RB_SkelMesh: surface '%s' of '%s' is weighted to a bone its mesh does not have\n", surf->name,
                  TIKI_Name(tiki));
}

/* ----------------------------------------------------------- front end */

static shader_t *SkinShader(const dtiki_s *tiki, int surface, int skin) {
    // Callers may ask for a skin past the last one: crossfading from skin 2 of a surface with
    // three skins asks for 3 and gets 0.
    if (skin < 0 || skin >= TIKI_SurfaceNumSkins(tiki, surface)) skin = 0;
    return R_GetShaderByHandle(TIKI_SurfaceShaderHandle(tiki, surface, skin));
}

// Copies the posed skeleton into the frame's bone cache.
static void CopyBones(refEntity_t *e, int numBones) {
    memset(&sk.frame, 0, sizeof(sk.frame));
    R_GetFrame(e, &sk.frame);
    // The stretch is reserved without a test here; R_AddSkelSurfaces has already checked that
    // numBones still fit.
    e->bonestart = TIKI_TakeFrameBones(numBones);
    for (int b = 0; b < numBones && b < CHANNEL_LIST_MAX; b++) {
        const SkelMat3x4 &from = sk.frame.bones[b];
        skelBoneCache_t &to = sk.bones[e->bonestart + b];
        memset(&to, 0, sizeof(to));
        for (int k = 0; k < 3; k++) {
            to.origin[k] = from.origin[k];
            for (int j = 0; j < 3; j++) to.axis[k][j] = from.axis[k][j];
        }
    }
}

// Writes the skeleton's morph weights at the next free place; an entity
// whose weights do not fit keeps none and is drawn unmorphed.
static void CopyMorphs(refEntity_t *e) {
    const int start = TIKI_FrameMorphStart();
    e->morphstart = start;
    // Cleared first, so an entity with no weights, or too many, is left unmorphed.
    e->hasMorph = qfalse;
    Skeletor *skel = TIKI_GetSkeletor(e->tiki, e->entityNumber);
    const int room = start < SKEL_MORPH_CACHE ? SKEL_MORPH_CACHE - start : 0;
    // When the cache is full the call gets its start with a room of zero, so no address past the
    // array is ever formed.
    const int count = TIKI_GetMorphWeightFrame(skel, room ? sk.morphs + start : sk.morphs, room);
    if (count < 0) {
        ri.Printf(1, "R_AddSkelSurfaces: too many morphs visible on '%s'\n", TIKI_Name(e->tiki));
    } else if (count > 0) {
        // Space is taken only once the weights are in; after a failure the next entity starts at
        // the same place.
        TIKI_TakeFrameMorphs(count);
        e->hasMorph = qtrue;
    }
}

// The LOD tool's model: clamps its mesh choice to the model's meshes.
static int ToolMesh(const dtiki_s *tiki) {
    const cvar_t *tool = ri.Cvar_Get("lod_tool", "0", 0);
    const cvar_t *name = ri.Cvar_Get("lod_tikiname", "", 0);
    if (!tool->integer || Q_stricmp(name->string, TIKI_Name(tiki))) return -1;
    const cvar_t *mesh = ri.Cvar_Get("lod_mesh", "0", 0);
    const int last = TIKI_NumMeshes(tiki) - 1;
    // Only the upper end is clamped: with 4 meshes a choice of 9 becomes 3, while a negative
    // choice is returned as it is and matches no mesh.
    if (mesh->integer > last) ri.Cvar_Set("lod_mesh", va("%d", last));
    return mesh->integer;
}

void R_AddSkelSurfaces(trRefEntity_t *ent) {
    if (!sk.viewModelEntity) sk.viewModelEntity = ri.Cvar_Get("viewmodelentity", "", 0);
    refEntity_t *e = &ent->e;
    dtiki_s *tiki = e->tiki;
    if (!tiki) return;
    R_UpdatePoseInternal(e);
    const viewParms_t *view = R_CurrentView();
    const bool personal = (e->renderfx & RF_THIRD_PERSON) && !view->isPortal;

    const int numBones = TIKI_NumTags(tiki);
    // Tested before anything is copied, because CopyBones writes at whatever start it is given.
    if (TIKI_FrameBonesInUse() + numBones > TIKI_MAX_FRAME_BONES) {
        ri.Printf(1, "R_AddSkelSurfaces: too many skeleton models visible on '%s'\n", TIKI_Name(tiki));
        return;
    }

    vec3_t local, centre;
    TIKI_LoadOrigin(tiki, local);
    const float factor = e->scale * TIKI_LoadScale(tiki);
    // The centre gets the same factor as the skinned vertices, so the culling sphere follows the
    // drawn model.
    for (int k = 0; k < 3; k++) local[k] *= factor;
    R_LocalPointToWorld(local, centre);
    const float radius = R_GetRadius(e);
    const bool lodTool = ri.Cvar_Get("lod_tool", "0", 0)->integer != 0;
    if (!lodTool && R_CullPointAndRadius(centre, radius) == CULL_OUT) return;

    // Copying waits until after the cull, so an entity out of view uses up none of the frame's
    // bones or morphs.
    CopyBones(e, numBones);
    CopyMorphs(e);

    const int toolMesh = ToolMesh(tiki);
    shader_t *custom = e->customShader ? R_GetShaderByHandle(e->customShader) : nullptr;
    const bool overlay = custom && (e->renderfx & RF_CUSTOMSHADERPASS);
    // the stencil batch needs the surface once more, under the shadow shader
    const bool shadows = cg_shadows->integer == 2 && glConfig.stencilBits >= 4 && ent->lightingCalculated &&
                         !(e->renderfx & RF_FIRST_PERSON);
    int flagIndex = 0;  // one flag byte per surface, counted across meshes
    for (int m = 0; m < TIKI_NumMeshes(tiki); m++) {
        skelModelHeader_t *model = TIKI_GetMesh(tiki, m);
        if (!model) {
            ri.Printf(1, "R_AddSkelSurfaces: couldn't get skel model in '%s'\n", TIKI_Name(tiki));
            return;
        }
        // The tool takes over here: this mesh and those after it queue nothing, though earlier
        // meshes are already queued.
        if (m == toolMesh && model->pLOD) {
            R_LodTool(model, R_LodMetric(centre, radius));
            return;
        }
        skelSurface_t *surface = model->pSurfaces;
        // flagIndex advances in the loop header so that a hidden surface, skipped by `continue`,
        // still uses up its flag byte. After a first mesh of 3 surfaces the second mesh starts at
        // 3.
        for (int s = 0; s < model->numSurfaces && surface; s++, surface = surface->pNext, flagIndex++) {
            const int flags = flagIndex < REF_MAX_SURFACES ? e->surfaces[flagIndex] : 0;
            if (flags & MDL_SURFACE_NODRAW) continue;
            surface->ident = SF_TIKI_SKEL;
            int32_t *drawn = &surface->ident;
            // An entity kept for portal views skips its ordinary shaders in the main view, but the
            // overlay and shadow passes below are still queued.
            if (!personal) {
                // Crossfading queues the surface twice, under neighbouring skins, and takes
                // precedence over a custom shader that would replace the skin.
                if ((flags & MDL_SURFACE_CROSSFADE_SKINS) && TIKI_SurfaceNumSkins(tiki, flagIndex) > 1) {
                    const int skin = (flags & MDL_SURFACE_SKINOFFSET_BIT1) + e->skinNum;
                    R_AddDrawSurf(drawn, SkinShader(tiki, flagIndex, skin), 0);
                    R_AddDrawSurf(drawn, SkinShader(tiki, flagIndex, skin + 1), 0);
                } else if (custom && !overlay) {
                    R_AddDrawSurf(drawn, custom, 0);
                } else {
                    // The low two flag bits offset the entity's skin: flags of 2 with skinNum 1
                    // ask for skin 3.
                    R_AddDrawSurf(drawn, SkinShader(tiki, flagIndex, (flags & 3) + e->skinNum), 0);
                }
            }
            if (overlay) R_AddDrawSurf(drawn, custom, 0);
            if (shadows) R_AddDrawSurf(drawn, R_ShadowShader(), 0);
        }
    }
}
