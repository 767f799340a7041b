// Posing a 100-bone skeleton: the pose set from 1, 4 and 16 animations of
// 30 and of 1,000 frames (a key per channel per frame), then every bone's
// matrix read, as the renderer and the server do each frame. Each case is
// shown beside the single 30-frame animation; a key search that walked the
// keys would show as the 1,000-frame cases costing far more than the
// 30-frame ones. Heap allocations per pose are counted too (the goal is
// none): every operator new, and every malloc of the engine's own code.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "animgen/animgen.h"
#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "tiki/anim_cache.h"
#include "tiki/skel_model.h"
#include "tiki/skel_names.h"
#include "tiki/skeletor.h"
#include "tiki/tiki_internal.h"

/* --------------------------------------------------- allocation counter */

static std::atomic<long> allocations{0};

// The replaced pair is matched (malloc and free); the compiler cannot see it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size) {
    allocations++;
    if (void *p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

// The engine's libraries are linked with malloc wrapped (bench/CMakeLists.txt).
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) {
    allocations++;
    return __real_malloc(size);
}

/* ------------------------------------------------------------ the model */

namespace {

enum { kBones = 100, kMaxAnims = 16 };
const int kFrameCounts[] = {30, 1000};

skelModelHeader_t model;
std::vector<SkelBoneDef> defs;

}  // namespace

// The model is served from memory (TIKI_GetSkel is wrapped at link time).
extern "C" skelModelHeader_t *__real__Z12TIKI_GetSkeli(int slot);
extern "C" skelModelHeader_t *__wrap__Z12TIKI_GetSkeli(int slot) {
    return slot == 0 ? &model : __real__Z12TIKI_GetSkeli(slot);
}

namespace {

void Save(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

struct Instance {
    int16_t slot = 0;
    std::vector<int16_t> rows;
    dtikianim_t definition{};
    dtiki_s tiki{};
    Skeletor *skeletor = nullptr;
};

Instance instances[2];  // 30 and 1,000 frames

std::string BoneName(int i) { return "bone" + std::to_string(i); }

void Start() {
    static bool up = false;
    if (up) return;
    up = true;
    Com_InitCoreServices();
    char tmpl[] = "/tmp/twbench.XXXXXX";
    static std::string base = mkdtemp(tmpl);
    atexit([] { std::filesystem::remove_all(base); });
    const std::string game = base + "/" + BASEGAME;
    Save(game + "/default.cfg", "// bench\n");

    // A tree of three children per bone, five levels deep.
    std::vector<std::string> channels;
    defs.assign(kBones, SkelBoneDef{});
    for (int i = 0; i < kBones; i++) {
        SkelBoneDef &d = defs[i];
        d.bone = (int16_t)skelBoneNames.Add(BoneName(i).c_str());
        d.jointType = JOINT_ROTATION;
        d.parent = i ? (int16_t)skelBoneNames.Add(BoneName((i - 1) / 3).c_str()) : -1;
        d.numChannels = 1;
        channels.push_back(BoneName(i) + " rot");
        d.channels[0] = (int16_t)skelChannelNames.Add(channels.back().c_str());
        d.channels[1] = d.refs[0] = d.refs[1] = -1;
        d.offset[0] = 1;
        d.offset[2] = 0.5f;
    }
    model.numBones = kBones;
    model.pBones = defs.data();

    for (int n = 0; n < 2; n++) {
        for (int k = 0; k < kMaxAnims; k++) {
            animgen::Anim a = animgen::Make(channels, kFrameCounts[n], false);
            a.hasDelta = k % 2 == 0;  // half movement, half action
            Save(game + "/anims/p" + std::to_string(n) + "_" + std::to_string(k) + ".skc", animgen::WriteV14(a));
        }
    }
    Cvar_Set2("fs_basepath", base.c_str(), qtrue);
    Cvar_Set2("fs_homepath", base.c_str(), qtrue);
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
    FS_InitFilesystem();

    for (int n = 0; n < 2; n++) {
        Instance &in = instances[n];
        for (int k = 0; k < kMaxAnims; k++) {
            const std::string path = "anims/p" + std::to_string(n) + "_" + std::to_string(k) + ".skc";
            int position;
            SkeletorCache_FindFilename(path.c_str(), &position);
            if (!SkeletorCache_Add(path.c_str(), qtrue, position)) abort();
            SkeletorCache_FindFilename(path.c_str(), &position);
            in.rows.push_back((int16_t)SkeletorCache_RowAt(position));
        }
        in.definition.num_anims = kMaxAnims;
        in.definition.m_aliases = in.rows.data();
        in.tiki.a = &in.definition;
        in.tiki.m_boneList.Create();
        for (const SkelBoneDef &d : defs) in.tiki.m_boneList.Add(d.bone);
        in.tiki.m_boneList.Pack();
        in.tiki.numMeshes = 1;
        in.tiki.mesh = &in.slot;
        in.skeletor = new Skeletor(&in.tiki);
    }
}

// One pose at a moving time and every bone read.
float PoseOnce(Skeletor *s, int numAnims, float time) {
    SkelFrameInfo frames[SKEL_FRAME_INFOS] = {};
    for (int k = 0; k < numAnims; k++) frames[k] = {k, time + 0.013f * (float)k, 1.0f / (float)(k + 1)};
    s->SetPose(frames, nullptr, nullptr, 0.5f);
    float sum = 0;
    for (int b = 0; b < kBones; b++) sum += s->GetBoneMatrix(b).origin[0];
    return sum;
}

void BM_Pose(benchmark::State &state) {
    Start();
    const int numAnims = (int)state.range(0);
    Skeletor *s = instances[state.range(1) == 30 ? 0 : 1].skeletor;
    float time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PoseOnce(s, numAnims, time));
        time += 0.0137f;
        if (time > 1.4f) time = 0;  // within the shorter animation too
    }
}

}  // namespace

BENCHMARK(BM_Pose)->ArgsProduct({{1, 4, 16}, {30, 1000}})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    using tw::Goal;
    std::vector<Goal> goals;
    for (int frames : kFrameCounts) {
        for (int anims : {1, 4, 16}) {
            const std::string name = "BM_Pose/" + std::to_string(anims) + "/" + std::to_string(frames);
            goals.push_back({"pose of 100 bones from " + std::to_string(anims) + " animation(s) of " +
                                 std::to_string(frames) + " frames, vs 1 of 30",
                             Goal::INFO, name, "BM_Pose/1/30", 0});
        }
    }
    for (int anims : {1, 4, 16}) {
        const std::string a = std::to_string(anims);
        goals.push_back({"key search: " + a + " animation(s) of 1000 frames vs 30 frames", Goal::RATIO,
                         "BM_Pose/" + a + "/1000", "BM_Pose/" + a + "/30", 1.5});
    }
    const int rc = tw::RunWithGoals(argc, argv, goals);

    for (int n = 0; n < 2; n++) {
        for (int anims : {1, 4, 16}) {
            PoseOnce(instances[n].skeletor, anims, 0.5f);  // warm
            const long before = allocations.load();
            for (int i = 0; i < 100; i++) PoseOnce(instances[n].skeletor, anims, 0.01f * (float)i);
            const double per = (double)(allocations.load() - before) / 100;
            printf("%s heap allocations per pose, %d animation(s) of %d frames: %.2f (goal 0)\n",
                   per == 0 ? "[met]    " : "[MISSED] ", anims, kFrameCounts[n], per);
        }
    }
    // The counter works: setting up the model and animations counted these.
    printf("(allocations counted in the whole run: %ld)\n", allocations.load());
    return rc;
}
