// Fuzz target of a skeletal model on its way to the screen: the input is
// written as the one mesh of a fixed TIKI file in a real game folder (the
// renderer reads its own files there too), loaded through the TIKI
// loaders, registered with the renderer, posed and drawn once in a scene
// without a world on the null GL table. Beside the scene, each surface is
// skinned on its own: a surface the skinning accepts must leave every
// index inside the vertices it wrote, and one it refuses must leave the
// batch as it was.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "animgen/animgen.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "fuzz_files.h"
#include "fuzz_support.h"
#include "ref_harness.h"
#include "renderer/models.h"
#include "renderer/shader.h"
#include "renderer/skel_surfaces.h"
#include "renderer/tessellation.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"

static refexport_t *re;
static glconfig_t config;
static std::string models;  // the game folder's models/

static void WriteFile(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(data, 1, size, f) == size);
    fclose(f);
}

static const char kTiki[] =
    "TIKI\nsetup\n{\npath models\nskelmodel fuzz.skd\nsurface all shader white\n}\n"
    "animations\n{\nidle idle.skc\n}\n";

static bool Start() {
    models = twfuzz::ScratchGameDir() + "/models/";
    mkdir(models.c_str(), 0755);
    glConfig.stencilBits = 8;
    re = RH_StartNullRenderer(&config);
    FUZZ_CHECK(re != nullptr);
    ri.TIKI_GetFrame = TIKI_GetFrame;
    ri.TIKI_GetRadius = TIKI_GetRadius;
    ri.SetPose = TIKI_SetSkeletorPose;
    ri.TIKI_TagOrientation = TIKI_TagOrientation;
    // the shadow surfaces go through the draw loop too
    Cvar_Set("cg_shadows", "2");
    TIKI_InitSkeletorCache();
    const std::string animation = animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, 3, true));
    WriteFile(models + "idle.skc", animation.data(), animation.size());
    WriteFile(models + "fuzz.tik", kTiki, strlen(kTiki));
    return true;
}

// Skins each surface of each mesh alone, with the channels the draw uses.
static void SkinEachSurface(dtiki_s *tiki) {
    const int numBones = TIKI_NumTags(tiki);
    static skelBoneCache_t bones[CHANNEL_LIST_MAX];
    for (skelBoneCache_t &b : bones) {
        memset(&b, 0, sizeof(b));
        b.axis[0][0] = b.axis[1][1] = b.axis[2][2] = 1;
    }
    for (int m = 0; m < TIKI_NumMeshes(tiki); m++) {
        const skelModelHeader_t *mesh = TIKI_GetMesh(tiki, m);
        if (!mesh) break;
        int channels[SKEL_MAX_BONES];
        for (int b = 0; b < mesh->numBones && b < SKEL_MAX_BONES; b++) {
            const int c = TIKI_MeshBoneChannel(tiki, m, b);
            channels[b] = c < numBones ? c : -1;
        }
        skelSkin_t skin = {};
        skin.bones = bones;
        skin.channels = channels;
        skin.numChannels = mesh->numBones < SKEL_MAX_BONES ? mesh->numBones : SKEL_MAX_BONES;
        skin.factor = 1;
        const skelSurface_t *s = mesh->pSurfaces;
        for (int i = 0; i < mesh->numSurfaces && s; i++, s = s->pNext) {
            RB_BeginSurface(R_DefaultShader());
            if (R_SkinSurface(s, &skin)) {
                FUZZ_CHECK(tess.numVertexes == s->numVerts && tess.numIndexes == 3 * s->numTriangles);
                for (int t = 0; t < tess.numIndexes; t++) FUZZ_CHECK(tess.indexes[t] < (uint32_t)tess.numVertexes);
            } else {
                FUZZ_CHECK(tess.numVertexes == 0 && tess.numIndexes == 0);
            }
            tess.numVertexes = tess.numIndexes = 0;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    if (size > (1 << 18)) return 0;
    WriteFile(models + "fuzz.skd", data, size);

    re->BeginRegistration(&config);
    const qhandle_t h = re->RegisterTransientModel("models/fuzz.tik");
    if (h) {
        dtiki_s *tiki = re->GetModelTiki(h);
        FUZZ_CHECK(tiki != nullptr);
        SkinEachSurface(tiki);

        refEntity_t e;
        memset(&e, 0, sizeof(e));
        e.reType = RT_MODEL;
        e.hModel = h;
        e.tiki = tiki;
        e.entityNumber = 1;
        e.scale = 1;
        e.origin[0] = 64;
        for (int k = 0; k < 3; k++) e.axis[k][k] = 1;
        memset(e.shaderRGBA, 255, 4);
        // every flag the surfaces read: the skins, blending, hiding
        for (size_t i = 0; i < sizeof(e.surfaces) && i < size; i++) e.surfaces[i] = data[i] & 0x47;
        re->BeginFrame(0);
        re->ClearScene();
        re->AddRefEntityToScene(&e);
        const refdef_t fd = RH_NoWorldView(vec3_origin, 1000);
        re->RenderScene(&fd);
        re->EndFrame(nullptr, nullptr);
    }
    re->FreeModels();
    TIKI_FreeSkeletor(1);
    TIKI_FreeAll();
    TIKI_FinishLoad();
    return 0;
}
