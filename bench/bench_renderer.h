// What the renderer's benchmarks share: a scratch base folder whose game
// folder holds the default.cfg the file system insists on, the benchmark's
// own files written there, then the file system and the renderer on the
// null GL table over it, and a view looking along +x.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "ref_harness.h"
#include "renderer/views.h"

namespace tw {

inline void WriteBytes(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

// The base folder, made once with the core started and printing silenced.
inline const std::string &BenchFolder() {
    static const std::string folder = [] {
        RH_InitCore();
        static char sink[4096];
        Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
        static char dir[] = "/tmp/twbench.XXXXXX";
        if (!mkdtemp(dir)) abort();
        WriteBytes(std::string(dir) + "/" + BASEGAME + "/default.cfg", "// defaults\n");
        return std::string(dir);
    }();
    return folder;
}

// The game folder ("<base>/Tarnwheel"), for the files a benchmark writes
// before StartFiles.
inline std::string BenchGame() { return BenchFolder() + "/" + BASEGAME; }

inline void StartFiles() {
    Cvar_Set("fs_basepath", BenchFolder().c_str());
    Cvar_Set("fs_homepath", BenchFolder().c_str());
    FS_InitFilesystem();
}

// The renderer (again) on the null GL table; a refusal ends the run.
inline refexport_t *StartNullRenderer(glconfig_t *config) {
    refexport_t *re = RH_StartNullRenderer(config);
    if (!re) abort();
    return re;
}

// The view's frustum from `eye` along +x with a 90 degree field: the four
// planes through the eye.
inline void FrustumAlongX(viewParms_t *view, const vec3_t eye) {
    const float planes[4][3] = {{0.7071f, -0.7071f, 0}, {0.7071f, 0.7071f, 0}, {0.7071f, 0, -0.7071f},
                                {0.7071f, 0, 0.7071f}};
    for (int i = 0; i < 4; i++) {
        VectorCopy(planes[i], view->frustum[i].normal);
        view->frustum[i].dist = DotProduct(eye, view->frustum[i].normal);
        view->frustum[i].type = 3;
        SetPlaneSignbits(&view->frustum[i]);
    }
}

}  // namespace tw
