// Fuzz target of the world loader: the input is a map file, served from
// memory to RE_LoadWorldMap over a renderer with no GL below it. A map is
// either refused with a drop error (the last world stays current) or
// loaded whole: then every record the front end follows must lie inside
// the world, and one view is walked from the middle of the world model
// and from each of a few leaves. A map with terrain is then flown over for
// 30 frames of split, morph and merge under a camera the input steers,
// the mesh checked after every frame. The generator's cube model is on
// disk (the TIKI loaders read it through the file system, not the
// renderer), so a map's static models load, bake and go through the back
// end's copy.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "fuzz_files.h"
#include "fuzz_served_map.h"
#include "fuzz_support.h"
#include "ref_harness.h"
#include "animgen/animgen.h"
#include "renderer/model_table.h"
#include "renderer/terrain.h"
#include "renderer/static_models.h"
#include "renderer/surfaces.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"
#include "renderer/world.h"

static refexport_t *re;
static glconfig_t config;

static void StartRenderer() {
    if (re) re->Shutdown(qfalse);
    re = RH_StartNullRenderer(&config);
    FUZZ_CHECK(re != nullptr);
    twfuzz::ServeMap("maps/fuzz.bsp");
}

static bool Start() {
    // the renderer lists its scripts through the file system; the map
    // itself comes from memory
    const std::string game = twfuzz::ScratchGameDir();
    // the static models' cube: its files from the skeletal and animation generators
    const std::string cube = "/usr/bin/python3 " TW_SOURCE_DIR "/tools/skelgen/skelgen.py --static-cube " + game;
    FUZZ_CHECK(system(cube.c_str()) == 0);
    FILE *anim = fopen((game + "/models/staticcube.skc").c_str(), "wb");
    FUZZ_CHECK(anim != nullptr);
    const std::string still = animgen::WriteV14(animgen::Still({"Bip01 rot", "Bip01 pos"}, 16));
    fwrite(still.data(), 1, still.size(), anim);
    fclose(anim);
    Cvar_Set("developer", "1");
    StartRenderer();
    return true;
}

static void CheckWorld(const bspWorld_t *w) {
    FUZZ_CHECK(w->numDecisionNodes >= 1 && w->numNodes > w->numDecisionNodes);
    for (int i = 0; i < w->numNodes; i++) {
        const worldNode_t *n = &w->nodes[i];
        if (n->contents == -1) {
            for (const worldNode_t *c : n->children) FUZZ_CHECK(c > n && c < w->nodes + w->numNodes);
            continue;
        }
        FUZZ_CHECK(n->firstMarkSurface >= w->marksurfaces &&
                   n->firstMarkSurface + n->numMarkSurfaces <= w->marksurfaces + w->numMarkSurfaces);
        for (int k = 0; k < n->numLights; k++) FUZZ_CHECK(n->lights[k] != nullptr);
    }
    for (int i = 0; i < w->numSurfaces; i++) {
        const int32_t *data = w->surfaces[i].data;
        FUZZ_CHECK(data && w->surfaces[i].shader);
        FUZZ_CHECK(w->surfaces[i].fogIndex >= 0 && w->surfaces[i].fogIndex < w->numFogs);
        if (*data == SF_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)data;
            FUZZ_CHECK(face->numPoints <= MAX_FACE_POINTS);
            const int32_t *idx = (const int32_t *)((const byte *)face + face->ofsIndices);
            for (int k = 0; k < face->numIndices; k++) FUZZ_CHECK(idx[k] >= 0 && idx[k] < face->numPoints);
        } else if (*data == SF_TRIANGLES) {
            const triSurface_t *tri = (const triSurface_t *)data;
            for (int k = 0; k < tri->numIndexes; k++) FUZZ_CHECK(tri->indexes[k] >= 0 && tri->indexes[k] < tri->numVerts);
        }
    }
    for (int i = 0; i < w->numBModels; i++)
        FUZZ_CHECK(w->bmodels[i].firstSurface + w->bmodels[i].numSurfaces <= w->surfaces + w->numSurfaces);
}

// One view from `eye`, everything in the frustum.
static void WalkFrom(const vec3_t eye) {
    viewParms_t *view = R_CurrentView();
    VectorCopy(eye, view->pvsOrigin);
    VectorCopy(eye, R_CurrentOrientation()->viewOrigin);
    RH_OpenFrustum(view);
    R_ClearDrawSurfs();
    tr.staticModelSurfs = 0;  // one frame per walk
    R_AddWorldSurfaces();
    FUZZ_CHECK(R_NumDrawSurfs() <= r_world->numSurfaces + r_world->numTerrainPatches + tr.staticModelSurfs);
    // the back end's copy of every static surface, colours included
    for (int i = 0; i < R_NumDrawSurfs(); i++) {
        const drawSurf_t &ds = R_DrawSurfs()[i];
        if (*ds.surface != SF_TIKI_STATIC) continue;
        int index;
        qboolean isStatic;
        R_DecomposeSortKey(ds.sort, nullptr, &index, &isStatic, nullptr);
        FUZZ_CHECK(isStatic);
        orientationr_t ori;
        FUZZ_CHECK(RB_BeginStaticModel(index, view, &ori));
        tess.numVertexes = tess.numIndexes = 0;
        RB_StaticMesh(ds.surface);
        for (int k = 0; k < tess.numIndexes; k++) FUZZ_CHECK(tess.indexes[k] < (uint32_t)tess.numVertexes);
        tess.numVertexes = tess.numIndexes = 0;
    }
}

static void FlyOverTerrain(uint32_t seed) {
    if (!r_world->numTerrainPatches) return;
    float mins[2] = {1e9f, 1e9f}, maxs[2] = {-1e9f, -1e9f};
    for (int i = 0; i < r_world->numTerrainPatches; i++) {
        const terrainPatch_t *p = &r_world->terrainPatches[i];
        mins[0] = fminf(mins[0], p->x), mins[1] = fminf(mins[1], p->y);
        maxs[0] = fmaxf(maxs[0], p->x + 512), maxs[1] = fmaxf(maxs[1], p->y + 512);
    }
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int frame = 0; frame < 30; frame++) {
        const vec3_t eye = {mins[0] - 512 + next() * (maxs[0] - mins[0] + 1024),
                            mins[1] - 512 + next() * (maxs[1] - mins[1] + 1024), -100 + next() * 1100};
        const vec3_t angles = {-80 + next() * 160, next() * 360, 0};
        vec3_t forward;
        AngleVectors(angles, forward, nullptr, nullptr);
        R_TerrainPrepareView(eye, forward, next() * 200, next() < 0.2f ? 2000.0f : 0.0f);
        for (int i = 0; i < r_world->numTerrainPatches; i++) R_TerrainMarkPatch(&r_world->terrainPatches[i]);
        R_TerrainUpdate();
        char why[256];
        if (!R_TerrainCheckMesh(false, why, sizeof(why))) {
            fprintf(stderr, "terrain frame %d: %s\n", frame, why);
            FUZZ_CHECK(!"the terrain mesh broke");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    if (size > (4 << 20)) return 0;
    // a fresh level: lightmaps would fill the image table in time
    if (tr.numImages > MAX_DRAWIMAGES / 2) StartRenderer();
    R_ForgetWorld();
    re->BeginRegistration(&config);
    R_ModelInit();
    Com_ResetErrorState();
    twfuzz::servedMap.assign((const char *)data, size);
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size && i < 4096; i++) seed = (seed ^ data[i]) * 16777619u;
    // now and then pools too small to split much
    Cvar_Set("ter_maxtris", (seed & 3) == 0 ? "100" : "16384");
    Cvar_Set("ter_error", (seed & 4) ? "1" : "10");
    try {
        RE_LoadWorldMap("maps/fuzz.bsp");
    } catch (const EngineError &) {
        Com_ResetErrorState();
        FUZZ_CHECK(r_world == nullptr);
        return 0;
    }
    FUZZ_CHECK(r_world != nullptr);
    CheckWorld(r_world);
    try {
        const brushModel_t *world = &r_world->bmodels[0];
        vec3_t middle;
        VectorAdd(world->bounds[0], world->bounds[1], middle);
        VectorScale(middle, 0.5f, middle);
        tr.viewCluster = -2;
        WalkFrom(middle);
        const worldNode_t *leafs = r_world->nodes + r_world->numDecisionNodes;
        const int numLeafs = r_world->numNodes - r_world->numDecisionNodes;
        for (int i = 0; i < numLeafs && i < 4; i++) {
            vec3_t centre;
            VectorAdd(leafs[i].mins, leafs[i].maxs, centre);
            VectorScale(centre, 0.5f, centre);
            WalkFrom(centre);
        }
        FlyOverTerrain(seed);
    } catch (const EngineError &) {
        FUZZ_CHECK(!"a loaded world's view raised an error");
    }
    return 0;
}
