// Static models: the map's props, baked once at map start and drawn from
// the baked arrays every frame.
//
// A prop never animates, so each skeletal surface is skinned once, in the
// pose of its model's first animation frame, into one block of model-space
// positions, normals and texture coordinates kept in the surface itself;
// the TIKI code frees that block with the model. Only the first bone weight
// of a vertex counts. Map and model files are outside input: bone numbers,
// triangle vertex numbers and colour runs are checked here, and a surface
// that cannot be baked safely is not drawn.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "renderer/lod.h"
#include "renderer/render_local.h"
#include "renderer/shader.h"
#include "renderer/static_models.h"
#include "renderer/surfaces.h"
#include "renderer/tessellation.h"
#include "tiki/skel_model.h"
#include "tiki/tiki.h"

/* ---------------------------------------------------------------- state */

// Floats of a baked vertex in each of the block's three arrays.
enum { BAKED_FLOATS = 4 };

static struct {
    // one set of surface records per back-end data set
    staticSurface_t surfaces[2][MAX_STATIC_MODELS_SURFS];
    const staticModel_t *current;  // the back end's model
} sm;

// Warnings a mapper wants and a player does not.
static void DevPrintf(const char *fmt, ...) {
    if (!Cvar_VariableIntegerValue("developer")) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    Q_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ri.Printf(0, "%s", text);
}

/* ------------------------------------------------------------- colours */

void R_ScaleStaticModelColors(byte *colors, int count, int shift) {
    if (shift <= 0) return;
    const int factor = 1 << shift;
    for (int i = 0; i < count; i++) {
        byte *c = colors + i * 4;
        int rgb[3], largest = 0;
        for (int k = 0; k < 3; k++) {
            rgb[k] = c[k] * factor;
            if (rgb[k] > largest) largest = rgb[k];
        }
        for (int k = 0; k < 3; k++) c[k] = (byte)(largest > 255 ? rgb[k] * 255 / largest : rgb[k]);
    }
}

/* ---------------------------------------------------------------- paths */

void R_StaticModelPath(const char *name, char *out, int size) {
    char joined[RENDER_PATH * 2];
    if (!Q_stricmpn(name, "models", 6)) Q_strncpyz(joined, name, sizeof(joined));
    else Com_sprintf(joined, sizeof(joined), "models/%s", name);
    int at = 0;
    for (const char *p = joined; *p && at < size - 1; p++) {
        if (*p == '/' && at > 0 && out[at - 1] == '/') continue;
        out[at++] = *p;
    }
    out[at] = 0;
}

/* --------------------------------------------------------------- baking */

// Every triangle's vertex numbers inside the surface: the surface routine
// copies them into the batch unchecked.
static bool TrianglesInside(const skelSurface_t *surf) {
    for (int i = 0; i < surf->numTriangles * 3; i++)
        if (surf->pTriangles[i] >= surf->numVerts) return false;
    return true;
}

static void BakeSurface(const struct dtiki_s *tiki, int mesh, skelSurface_t *surf, const float *bones,
                        const char *path) {
    if (surf->numVerts <= 0 || !TrianglesInside(surf)) {
        DevPrintf("^~^~^: Warning: Bad surface '%s' in Static Model %s\n", surf->name, path);
        return;
    }
    const int numBones = TIKI_NumBones(tiki);
    const int n = surf->numVerts;
    // TIKI memory: the TIKI code frees the block with the model
    float *block = (float *)Z_TagMalloc((size_t)n * BAKED_FLOATS * 3 * sizeof(float), TAG_TIKI);
    float *xyz = block, *normal = block + n * BAKED_FLOATS, *st = block + n * BAKED_FLOATS * 2;
    const byte *vertex = surf->pVerts;
    for (int i = 0; i < n; i++) {
        skelVertex_t v;
        memcpy(&v, vertex, sizeof(v));
        float *p = xyz + i * BAKED_FLOATS, *nrm = normal + i * BAKED_FLOATS, *t = st + i * BAKED_FLOATS;
        VectorClear(p);
        VectorCopy(v.normal, nrm);
        p[3] = nrm[3] = 0;
        t[0] = t[2] = v.texCoords[0];
        t[1] = t[3] = v.texCoords[1];
        // the first weight only; a vertex without one, or whose bone the
        // model does not have, stays at the origin
        if (v.numWeights > 0) {
            const byte *w = vertex + SKEL_VERTEX_FIXED + v.numMorphs * SKEL_MORPH_SIZE;
            int32_t bone;
            float weight, offset[3];
            memcpy(&bone, w, 4);
            memcpy(&weight, w + 4, 4);
            memcpy(offset, w + 8, 12);
            if (mesh > 0) bone = TIKI_MeshBoneChannel(tiki, mesh, bone);
            if (bone >= 0 && bone < numBones) {
                const float *b = bones + bone * 16;  // origin, then the three axes
                for (int k = 0; k < 3; k++) {
                    p[k] = (offset[0] * b[4 + k] + offset[1] * b[8 + k] + offset[2] * b[12 + k] + b[k]) * weight;
                    nrm[k] = v.normal[0] * b[4 + k] + v.normal[1] * b[8 + k] + v.normal[2] * b[12 + k];
                }
            }
        }
        vertex += TIKI_VertexSize(vertex);
    }
    surf->pStaticXyz = block;
    surf->pStaticNormal = normal;
    surf->pStaticTexCoords = st;
}

static void BakeModel(struct dtiki_s *tiki, const float *bones, const char *path) {
    for (int mesh = 0; mesh < TIKI_NumMeshes(tiki); mesh++) {
        skelModelHeader_t *model = TIKI_GetMesh(tiki, mesh);
        if (!model) {
            DevPrintf("^~^~^: Warning: Missing mesh in Static Model %s\n", path);
            continue;
        }
        for (skelSurface_t *surf = model->pSurfaces; surf; surf = surf->pNext)
            if (!surf->pStaticXyz) BakeSurface(tiki, mesh, surf, bones, path);
    }
}

/* ------------------------------------------------------------ map start */

static void RegisterShaders(struct dtiki_s *tiki) {
    for (int i = 0; i < TIKI_NumSurfaces(tiki); i++) {
        const int flags = TIKI_SurfaceFlags(tiki, i);
        for (int j = 0; j < TIKI_SurfaceNumSkins(tiki, i); j++) {
            const char *name = TIKI_SurfaceShaderName(tiki, i, j);
            int handle = 0;
            if (name && name[0])
                handle = R_FindShader(name, -1, (flags & 0x100) ? qfalse : qtrue, (flags & 0x200) ? qfalse : qtrue,
                                      qtrue, qtrue)
                             ->index;
            TIKI_SetSurfaceShaderHandle(tiki, i, j, handle);
        }
    }
}

void R_StaticModelsPerMapStart(bspWorld_t *world) {
    R_ScaleStaticModelColors(world->staticModelData, world->numStaticModelData, tr.overbrightBits);
    for (int i = 0; i < world->numStaticModels; i++) {
        staticModel_t *m = &world->staticModels[i];
        m->visible = 0;
        m->tiki = nullptr;
        AnglesToAxis(m->angles, m->axis);
        char path[RENDER_PATH];
        R_StaticModelPath(m->model, path, sizeof(path));
        const bool loadedBefore = TIKI_FindTiki(path) != nullptr;
        m->tiki = TIKI_RegisterModel(path);
        if (!m->tiki) {
            DevPrintf("^~^~^: Warning: Cannot Load Static Model %s\n", path);
            continue;
        }
        m->radius = TIKI_GlobalRadius(m->tiki);
        RegisterShaders(m->tiki);
        std::vector<float> bones((size_t)(TIKI_NumBones(m->tiki) > 0 ? TIKI_NumBones(m->tiki) : 1) * 16);
        float radius;
        vec3_t mins, maxs;
        TIKI_GetSkelAnimFrameDefault(m->tiki, bones.data(), &radius, mins, maxs);
        // a model without an animation poses with no radius: its own
        // radius keeps it from being culled while on screen
        if (radius <= 0) radius = m->radius;
        m->cullRadius = radius * TIKI_LoadScale(m->tiki) * m->scale;
        if (!loadedBefore) BakeModel(m->tiki, bones.data(), path);
    }
}

/* ------------------------------------------------------------ front end */

void R_RotateForStaticModel(const staticModel_t *model, const viewParms_t *view, orientationr_t *ori) {
    VectorCopy(model->origin, ori->origin);
    memcpy(ori->axis, model->axis, sizeof(ori->axis));
    // the baked vertices are in the model's own units: the matrix scales
    const float s = model->scale * (model->tiki ? TIKI_LoadScale(model->tiki) : 1.0f);
    const float m[16] = {ori->axis[0][0] * s, ori->axis[0][1] * s, ori->axis[0][2] * s, 0,
                         ori->axis[1][0] * s, ori->axis[1][1] * s, ori->axis[1][2] * s, 0,
                         ori->axis[2][0] * s, ori->axis[2][1] * s, ori->axis[2][2] * s, 0,
                         ori->origin[0],      ori->origin[1],      ori->origin[2],      1};
    const float *w = view->world.modelMatrix;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            ori->modelMatrix[i * 4 + j] =
                m[i * 4] * w[j] + m[i * 4 + 1] * w[4 + j] + m[i * 4 + 2] * w[8 + j] + m[i * 4 + 3] * w[12 + j];
    vec3_t delta;
    VectorSubtract(view->ori.origin, ori->origin, delta);
    for (int k = 0; k < 3; k++) ori->viewOrigin[k] = DotProduct(delta, ori->axis[k]);
}

// Sphere, then box when the sphere crosses a plane; true when it is seen.
static bool ModelSeen(const staticModel_t *m, const vec3_t centre) {
    const int sphere = R_CullPointAndRadius(centre, m->cullRadius);
    if (sphere == CULL_OUT) {
        tr.pc.c_sphere_cull_md3_out++;
        return false;
    }
    if (sphere == CULL_IN) {
        tr.pc.c_sphere_cull_md3_in++;
        return true;
    }
    tr.pc.c_sphere_cull_md3_clip++;
    vec3_t bounds[2];
    TIKI_CalculateBounds(m->tiki, m->scale, bounds[0], bounds[1]);
    const int box = R_CullLocalBox(bounds);
    if (box == CULL_OUT) tr.pc.c_box_cull_md3_out++;
    else if (box == CULL_IN) tr.pc.c_box_cull_md3_in++;
    else tr.pc.c_box_cull_md3_clip++;
    return box != CULL_OUT;
}

static void AddModelSurfaces(staticModel_t *m) {
    int offset = 0, tikiSurface = 0;
    for (int mesh = 0; mesh < TIKI_NumMeshes(m->tiki); mesh++) {
        skelModelHeader_t *model = TIKI_GetMesh(m->tiki, mesh);
        if (!model) continue;
        for (skelSurface_t *surf = model->pSurfaces; surf; surf = surf->pNext, tikiSurface++) {
            if (tr.staticModelSurfs >= MAX_STATIC_MODELS_SURFS) {
                DevPrintf("^~^~^ ERROR: MAX_STATIC_MODELS_SURFS exceeded - surface of '%s' skipped\n",
                          TIKI_Name(m->tiki));
            } else {
                staticSurface_t *s = &sm.surfaces[tr.smpFrame & 1][tr.staticModelSurfs++];
                s->surfaceType = SF_TIKI_STATIC;
                s->ofsStaticData = offset;
                s->surface = surf;
                s->meshNum = mesh;
                m->visible = 1;
                R_AddDrawSurf((int32_t *)s, R_GetShaderByHandle(TIKI_SurfaceShaderHandle(m->tiki, tikiSurface, 0)), 0);
            }
            offset += surf->numVerts;
        }
    }
}

void R_AddStaticModelSurfaces(void) {
    if (!r_world || !r_world->numStaticModels) return;
    viewParms_t *view = R_CurrentView();
    orientationr_t *ori = R_CurrentOrientation();
    for (int i = 0; i < r_world->numStaticModels; i++) {
        staticModel_t *m = &r_world->staticModels[i];
        if (!m->tiki) continue;
        R_SetDrawSurfEntity(i, qtrue);
        R_RotateForStaticModel(m, view, ori);
        vec3_t local, centre;
        TIKI_LoadOrigin(m->tiki, local);
        VectorScale(local, TIKI_LoadScale(m->tiki) * m->scale, local);
        R_LocalPointToWorld(local, centre);
        if (!ModelSeen(m, centre)) continue;
        m->lodpercentage[view->isPortal ? 1 : 0] = R_LodMetric(centre, m->scale ? m->cullRadius / m->scale : 0);
        AddModelSurfaces(m);
    }
    // the flag belongs to this producer only
    R_SetDrawSurfEntity(REFENTITYNUM_WORLD, qfalse);
    *ori = view->world;
}

/* ------------------------------------------------------------- back end */

bool RB_BeginStaticModel(int index, const viewParms_t *view, orientationr_t *ori) {
    sm.current = nullptr;
    if (!r_world || index < 0 || index >= r_world->numStaticModels) return false;
    sm.current = &r_world->staticModels[index];
    R_RotateForStaticModel(sm.current, view, ori);
    return true;
}

void RB_StaticMesh(void *surface) {
    const staticSurface_t *s = (const staticSurface_t *)surface;
    const skelSurface_t *surf = s->surface;
    if (!surf->pStaticXyz || !sm.current) return;  // not baked: its numbers were bad
    const int n = surf->numVerts, numIndexes = surf->numTriangles * 3;
    RB_CheckOverflow(n, numIndexes);
    const int base = tess.numVertexes;
    for (int i = 0; i < numIndexes; i++) tess.indexes[tess.numIndexes + i] = base + surf->pTriangles[i];
    tess.numIndexes += numIndexes;

    const float *xyz = (const float *)surf->pStaticXyz, *normal = (const float *)surf->pStaticNormal;
    const float *st = (const float *)surf->pStaticTexCoords;
    memcpy(tess.xyz[base], xyz, (size_t)n * BAKED_FLOATS * sizeof(float));
    memcpy(tess.normal[base], normal, (size_t)n * BAKED_FLOATS * sizeof(float));
    memcpy(tess.texCoords[base], st, (size_t)n * BAKED_FLOATS * sizeof(float));

    // the model's own run of map colours; vertices past it (a map that
    // stores fewer colours than the model has vertices) are white
    const int first = s->ofsStaticData, own = sm.current->numVertexData;
    const byte *colors = r_world && r_world->numStaticModelData ? r_world->staticModelData + sm.current->firstVertexData
                                                                 : nullptr;
    for (int i = 0; i < n; i++) {
        if (colors && first + i < own) memcpy(tess.vertexColors[base + i], colors + (first + i) * 4, 4);
        else memset(tess.vertexColors[base + i], 255, 4);
    }
    tess.vertexColorsValid = qtrue;
    tess.numVertexes += n;
}
