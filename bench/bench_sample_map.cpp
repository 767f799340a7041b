// What the drawn sample map costs, as ratios measured in one run:
// - map start: "tarnded +set dedicated 1 +exec server.cfg +map sample +quit"
//   on the drawn sample map beside the same run on the map it replaced (the
//   two rooms undrawn, rebuilt here by the generator), each on a scratch
//   copy of the built sample data;
// - a client frame at 640 x 480 on Mesa's llvmpipe: the renderer drawing
//   the sample map from room A (toward the door, under the vault) beside
//   the box room from its middle, and beside plain GL 1.1 calls drawing the
//   same world triangles (the faces and the vault as the renderer
//   tessellated it, one batch a texture, and the sky box over the part
//   the sky faces cover) with the renderer's states (depth test, back
//   faces culled, the tile image and the lightmap multiplied over it in one
//   multitextured pass; images halved once and mipmapped
//   GL_LINEAR_MIPMAP_NEAREST, lightmaps linear) in the same window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_renderer.h"
#include "bench_spawn.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "mapgen/features.h"
#include "mapgen/sample_map.h"
#include "renderer/render_local.h"
#include "renderer/world.h"

namespace fs = std::filesystem;

namespace {

/* ----------------------------------------------------------- map start */

// The sample map as it was before it was drawn: the two rooms, their door
// and spawn points, no drawing lumps.
std::string UndrawnSample() {
    mapgen::Bsp bsp = mapgen::TwoRooms();
    bsp.entities =
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"Tarnwheel sample map\"\n"
        "\"map_time\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 128 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"128 128 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"416 128 24\"\n\"angle\" \"180\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n"
        "{\n\"classname\" \"prop_box\"\n\"origin\" \"480 48 16\"\n}\n"
        "{\n\"classname\" \"prop_box\"\n\"origin\" \"480 208 16\"\n}\n";
    return bsp.Serialize();
}

// A scratch copy of the built data, its sample map replaced when `map` is given.
std::string ScratchBase(const char *name, const std::string &map) {
    const fs::path base = fs::temp_directory_path() / ("tw_bench_sample_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(base / BASEGAME);
    fs::copy(TW_BUILT_DATA, base / BASEGAME, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!map.empty()) tw::WriteBytes((base / BASEGAME / "maps/sample.bsp").string(), map);
    return base.string();
}

const std::string &DrawnBase() {
    static const std::string base = ScratchBase("drawn", "");
    return base;
}

const std::string &UndrawnBase() {
    static const std::string base = ScratchBase("undrawn", UndrawnSample());
    return base;
}

void MapStart(benchmark::State &state, const std::string &base) {
    tw::RunProgram(state, {TARNDED_PATH, "+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "dedicated",
                           "1", "+exec", "server.cfg", "+map", "sample", "+quit"});
}

void BM_MapStartDrawnSample(benchmark::State &state) { MapStart(state, DrawnBase()); }
BENCHMARK(BM_MapStartDrawnSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapStartUndrawnSample(benchmark::State &state) { MapStart(state, UndrawnBase()); }
BENCHMARK(BM_MapStartUndrawnSample)->Unit(benchmark::kMillisecond)->UseRealTime();

/* -------------------------------------------------------- client frame */

refexport_t *re;
glconfig_t config;
std::string loaded;

void StartGL() {
    if (re) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const std::string game = tw::BenchGame();
    const mapgen::Bsp sample = mapgen::SampleMap(), box = mapgen::DrawnBoxRoom();
    tw::WriteBytes(game + "/maps/sample.bsp", sample.Serialize());
    tw::WriteBytes(game + "/maps/boxroom.bsp", box.Serialize());
    for (const auto &[path, bytes] : mapgen::SampleFiles(sample)) tw::WriteBytes(game + "/" + path, bytes);
    for (const auto &[path, tga] : mapgen::ShaderImages(box)) tw::WriteBytes(game + "/" + path, tga);
    tw::StartFiles();
    Cvar_Set("r_ignorehwgamma", "1");
    re = RH_StartRenderer(&config);
    if (!re) abort();
}

void LoadMap(const std::string &map) {
    StartGL();
    if (loaded == map) return;
    // the renderer holds one world: start it again for another
    re->Shutdown(qfalse);
    re = RH_StartRenderer(&config);
    if (!re) abort();
    re->LoadWorld(map.c_str());
    loaded = map;
}

void RendererFrame(benchmark::State &state, const std::string &map, const vec3_t eye, const vec3_t angles, bool door) {
    LoadMap(map);
    const qhandle_t doorModel = door ? re->RegisterTransientModel("*1") : 0;
    for (auto _ : state) {
        re->BeginFrame(0);
        const refdef_t fd = RH_WorldView(eye, angles, 0);
        re->ClearScene();
        if (doorModel) {
            refEntity_t e;
            memset(&e, 0, sizeof(e));
            e.reType = RT_MODEL;
            e.hModel = doorModel;
            AxisClear(e.axis);
            e.scale = 1;
            memset(e.shaderRGBA, 255, 4);
            re->AddRefEntityToScene(&e);
        }
        re->RenderScene(&fd);
        re->EndFrame(nullptr, nullptr);
        glt.Finish();
    }
}

const vec3_t kSampleEye = {24, 128, 80}, kSampleAngles = {-15, 0, 0};

void BM_FrameSampleMap(benchmark::State &state) { RendererFrame(state, "maps/sample.bsp", kSampleEye, kSampleAngles, true); }
BENCHMARK(BM_FrameSampleMap)->Unit(benchmark::kMicrosecond);

void BM_FrameBoxRoom(benchmark::State &state) {
    const vec3_t eye = {0, 0, 128}, angles = {0, 0, 0};
    RendererFrame(state, "maps/boxroom.bsp", eye, angles, false);
}
BENCHMARK(BM_FrameBoxRoom)->Unit(benchmark::kMicrosecond);

/* --------------------------------------------- the plain GL 1.1 baseline */

struct PlainSurface {
    std::vector<float> xyz, st, lm;
    std::vector<GLuint> indexes;
    GLuint texture = 0;
};

struct PlainScene {
    std::vector<PlainSurface> surfaces;
    std::vector<GLuint> lightmaps;
    GLuint sky[6] = {};
    std::vector<float> skyXyz[6];
};

const GLuint kQuad[6] = {0, 1, 2, 0, 2, 3};
const float kSkySt[8] = {0, 0, 1, 0, 1, 1, 0, 1};

// An RGB texture as the renderer makes it: with mipmaps (each level the
// box filter of the one above), halved once first as r_picmip 1 halves
// mipmapped images, or, like a lightmap, one level filtered linearly;
// clamped or repeating.
std::vector<uint8_t> Halve(const std::vector<uint8_t> &rgb, int size) {
    const int half = size / 2;
    std::vector<uint8_t> next((size_t)half * half * 3);
    for (int y = 0; y < half; y++)
        for (int x = 0; x < half; x++)
            for (int c = 0; c < 3; c++)
                next[((size_t)y * half + x) * 3 + c] =
                    (uint8_t)((rgb[((size_t)(2 * y) * size + 2 * x) * 3 + c] + rgb[((size_t)(2 * y) * size + 2 * x + 1) * 3 + c] +
                               rgb[((size_t)(2 * y + 1) * size + 2 * x) * 3 + c] +
                               rgb[((size_t)(2 * y + 1) * size + 2 * x + 1) * 3 + c]) / 4);
    return next;
}

GLuint Upload(int size, std::vector<uint8_t> rgb, bool mipmap, bool clamp) {
    GLuint name = 0;
    glt.GenTextures(1, &name);
    glt.BindTexture(GL_TEXTURE_2D, name);
    if (mipmap) {
        rgb = Halve(rgb, size);
        size /= 2;
    }
    for (int level = 0;; level++) {
        glt.TexImage2D(GL_TEXTURE_2D, level, 3, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        if (!mipmap || size == 1) break;
        rgb = Halve(rgb, size);
        size /= 2;
    }
    glt.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glt.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glt.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glt.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return name;
}

// The tile image of a shader, as the generator writes it (a TGA of 18
// header bytes, bottom row first, BGR).
std::vector<uint8_t> TileRgb(const std::string &tga, int size) {
    std::vector<uint8_t> rgb((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            for (int c = 0; c < 3; c++)
                rgb[((size_t)y * size + x) * 3 + c] = (uint8_t)tga[18 + ((size_t)(size - 1 - y) * size + x) * 3 + 2 - c];
    return rgb;
}

// The world's triangles as the renderer loaded them: planar faces as they
// lie in the file, the vault as its tessellated grid.
PlainScene BuildPlainScene() {
    PlainScene scene;
    const mapgen::Bsp bsp = mapgen::SampleMap();
    const std::string &lump = bsp.rawLumps.at(mapgen::LUMP_LIGHTMAPS);
    for (size_t at = 0; at < lump.size(); at += mapgen::kLightmapBytes)
        scene.lightmaps.push_back(Upload(mapgen::kLightmapSize, std::vector<uint8_t>(lump.begin() + at, lump.begin() + at + mapgen::kLightmapBytes),
                                         false, true));
    std::vector<GLuint> textures(bsp.shaders.size());
    for (size_t i = 0; i < bsp.shaders.size(); i++)
        for (const auto &[path, bytes] : mapgen::SampleFiles(bsp))
            if (path == bsp.shaders[i].name + ".tga") textures[i] = Upload(mapgen::kTileTexels, TileRgb(bytes, mapgen::kTileTexels), true, false);
    // the sky box's sides, 1024 units out, each only over the part of it
    // the sky faces cover as seen from the eye (as the renderer clips its
    // box to them); the images are one colour, so which way round each
    // lies does not change the work
    float lo[6][2], hi[6][2];
    for (int side = 0; side < 6; side++) lo[side][0] = lo[side][1] = 1, hi[side][0] = hi[side][1] = -1;
    for (const mapgen::Surface &sf : bsp.surfaces) {
        if (!(bsp.shaders[sf.shaderNum].surfaceFlags & mapgen::kSurfSky) || sf.numVerts < 3) continue;
        const mapgen::Vec3 &p0 = bsp.drawVerts[sf.firstVert].xyz, &p1 = bsp.drawVerts[sf.firstVert + 1].xyz,
                           &p2 = bsp.drawVerts[sf.firstVert + 2].xyz;
        for (int j = 0; j <= 8; j++)
            for (int i = 0; i <= 8; i++) {
                float d[3];
                for (int k = 0; k < 3; k++)
                    d[k] = p0[k] + (p1[k] - p0[k]) * i / 8 + (p2[k] - p1[k]) * j / 8 - kSampleEye[k];
                int axis = 0;
                for (int k = 1; k < 3; k++)
                    if (fabsf(d[k]) > fabsf(d[axis])) axis = k;
                const int side = axis * 2 + (d[axis] < 0);
                const float c[2] = {d[(axis + 1) % 3] / fabsf(d[axis]), d[(axis + 2) % 3] / fabsf(d[axis])};
                for (int k = 0; k < 2; k++) lo[side][k] = std::min(lo[side][k], c[k]), hi[side][k] = std::max(hi[side][k], c[k]);
            }
    }
    for (int side = 0; side < 6; side++) {
        for (const auto &[path, bytes] : mapgen::SampleFiles(bsp))
            if (path == std::string("env/samplesky_") + mapgen::kSkySuffixes[side] + ".tga") scene.sky[side] = Upload(64, TileRgb(bytes, 64), true, true);
        if (lo[side][0] > hi[side][0]) continue;
        const int axis = side / 2;
        const float sign = side % 2 ? -1.0f : 1.0f, d = 1024;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const float corners[4][2] = {{lo[side][0], lo[side][1]}, {hi[side][0], lo[side][1]}, {hi[side][0], hi[side][1]}, {lo[side][0], hi[side][1]}};
        for (int k = 0; k < 4; k++) {
            const int n = sign > 0 ? k : 3 - k;  // every side faces the eye
            float p[3];
            p[axis] = sign * d;
            p[u] = corners[n][0] * d;
            p[v] = corners[n][1] * d;
            scene.skyXyz[side].insert(scene.skyXyz[side].end(), p, p + 3);
        }
    }
    // the world's surfaces and the door's (model 1), which follow them
    const int numSurfaces = bsp.models[0].numSurfaces + bsp.models[1].numSurfaces;
    for (int i = 0; i < numSurfaces; i++) {
        const mapgen::Surface &s = bsp.surfaces[i];
        if (bsp.shaders[s.shaderNum].surfaceFlags & mapgen::kSurfSky) continue;
        PlainSurface out;
        out.texture = textures[s.shaderNum];
        if (s.surfaceType == 1) {
            for (int v = 0; v < s.numVerts; v++) {
                const mapgen::DrawVert &dv = bsp.drawVerts[s.firstVert + v];
                out.xyz.insert(out.xyz.end(), dv.xyz.begin(), dv.xyz.end());
                out.st.insert(out.st.end(), {dv.st[0], dv.st[1]});
                out.lm.insert(out.lm.end(), {dv.lightmap[0], dv.lightmap[1]});
            }
            for (int k = 0; k < s.numIndexes; k++) out.indexes.push_back((GLuint)bsp.drawIndexes[s.firstIndex + k]);
        } else if (s.surfaceType == 2) {
            // the renderer's grid of the 3 x 3 vault: its vertexes as loaded
            const gridSurface_t *grid = (const gridSurface_t *)r_world->surfaces[i].data;
            for (int v = 0; v < grid->width * grid->height; v++) {
                const drawVert_t &dv = grid->verts[v];
                out.xyz.insert(out.xyz.end(), {dv.xyz[0], dv.xyz[1], dv.xyz[2]});
                out.st.insert(out.st.end(), {dv.st[0], dv.st[1]});
                out.lm.insert(out.lm.end(), {dv.lightmap[0], dv.lightmap[1]});
            }
            for (int y = 0; y + 1 < grid->height; y++)
                for (int x = 0; x + 1 < grid->width; x++) {
                    const GLuint a = (GLuint)(y * grid->width + x), b = a + 1, c = a + (GLuint)grid->width, d = c + 1;
                    out.indexes.insert(out.indexes.end(), {a, c, b, b, c, d});
                }
        }
        if (out.indexes.empty()) continue;
        // one batch a texture, as the renderer batches a shader's surfaces
        PlainSurface *batch = nullptr;
        for (PlainSurface &b : scene.surfaces)
            if (b.texture == out.texture) batch = &b;
        if (!batch) {
            scene.surfaces.push_back(std::move(out));
            continue;
        }
        const GLuint first = (GLuint)(batch->xyz.size() / 3);
        batch->xyz.insert(batch->xyz.end(), out.xyz.begin(), out.xyz.end());
        batch->st.insert(batch->st.end(), out.st.begin(), out.st.end());
        batch->lm.insert(batch->lm.end(), out.lm.begin(), out.lm.end());
        for (GLuint i : out.indexes) batch->indexes.push_back(first + i);
    }
    return scene;
}

void BM_FramePlainGL(benchmark::State &state) {
    LoadMap("maps/sample.bsp");
    static PlainScene scene = BuildPlainScene();
    const int page = 0;
    for (auto _ : state) {
        re->BeginFrame(0);
        re->EndFrame(nullptr, nullptr);  // the same swap and clear the renderer's frame has
        glt.Viewport(0, 0, config.vidWidth, config.vidHeight);
        glt.Clear(GL_DEPTH_BUFFER_BIT);
        glt.MatrixMode(GL_PROJECTION);
        glt.LoadIdentity();
        const double zNear = 4, zFar = 2048;
        glt.Frustum(-zNear, zNear, -zNear * 0.75, zNear * 0.75, zNear, zFar);
        glt.MatrixMode(GL_MODELVIEW);
        glt.LoadIdentity();
        // the engine's axes: x forward, y left, z up, seen from the eye
        glt.Rotatef(-90, 1, 0, 0);
        glt.Rotatef(90, 0, 0, 1);
        glt.Rotatef(-kSampleAngles[0], 0, 1, 0);
        glt.Rotatef(-kSampleAngles[1], 0, 0, 1);
        glt.Translatef(-kSampleEye[0], -kSampleEye[1], -kSampleEye[2]);
        // whatever the renderer's frame left set
        glt.ActiveTextureARB(GL_TEXTURE1_ARB);
        glt.Disable(GL_TEXTURE_2D);
        glt.ActiveTextureARB(GL_TEXTURE0_ARB);
        glt.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        glt.DisableClientState(GL_COLOR_ARRAY);
        glt.DisableClientState(GL_NORMAL_ARRAY);
        glt.Disable(GL_BLEND);
        glt.Disable(GL_ALPHA_TEST);
        glt.Color4f(1, 1, 1, 1);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glt.Enable(GL_CULL_FACE);
        glt.EnableClientState(GL_VERTEX_ARRAY);
        glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        glt.Enable(GL_TEXTURE_2D);
        glt.Enable(GL_DEPTH_TEST);
        glt.DepthMask(GL_TRUE);
        glt.DepthFunc(GL_LEQUAL);
        // the tile on unit 0, the lightmap multiplied over it on unit 1
        glt.ActiveTextureARB(GL_TEXTURE1_ARB);
        glt.ClientActiveTextureARB(GL_TEXTURE1_ARB);
        glt.Enable(GL_TEXTURE_2D);
        glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glt.BindTexture(GL_TEXTURE_2D, scene.lightmaps[page]);
        for (const PlainSurface &s : scene.surfaces) {
            glt.VertexPointer(3, GL_FLOAT, 0, s.xyz.data());
            glt.ActiveTextureARB(GL_TEXTURE0_ARB);
            glt.ClientActiveTextureARB(GL_TEXTURE0_ARB);
            glt.BindTexture(GL_TEXTURE_2D, s.texture);
            glt.TexCoordPointer(2, GL_FLOAT, 0, s.st.data());
            glt.ActiveTextureARB(GL_TEXTURE1_ARB);
            glt.ClientActiveTextureARB(GL_TEXTURE1_ARB);
            glt.TexCoordPointer(2, GL_FLOAT, 0, s.lm.data());
            glt.DrawElements(GL_TRIANGLES, (GLsizei)s.indexes.size(), GL_UNSIGNED_INT, s.indexes.data());
        }
        glt.Disable(GL_TEXTURE_2D);
        glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        glt.ActiveTextureARB(GL_TEXTURE0_ARB);
        glt.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        // the sky last, at the far end of the depth range: only where
        // nothing nearer stands
        glt.DepthMask(GL_FALSE);
        glt.DepthRange(1, 1);
        glt.PushMatrix();
        glt.Translatef(kSampleEye[0], kSampleEye[1], kSampleEye[2]);
        for (int side = 0; side < 6; side++) {
            if (scene.skyXyz[side].empty()) continue;
            glt.BindTexture(GL_TEXTURE_2D, scene.sky[side]);
            glt.VertexPointer(3, GL_FLOAT, 0, scene.skyXyz[side].data());
            glt.TexCoordPointer(2, GL_FLOAT, 0, kSkySt);
            glt.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, kQuad);
        }
        glt.PopMatrix();
        glt.DepthRange(0, 1);
        glt.DepthMask(GL_TRUE);
        glt.Finish();
    }
}
BENCHMARK(BM_FramePlainGL)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const std::vector<tw::Goal> goals = {
        {"map start of the drawn sample map vs the undrawn one it replaced", tw::Goal::RATIO,
         "BM_MapStartDrawnSample/real_time", "BM_MapStartUndrawnSample/real_time", 1.5},
        {"client frame, sample map vs box room, llvmpipe 640 x 480", tw::Goal::RATIO, "BM_FrameSampleMap",
         "BM_FrameBoxRoom", 3},
        {"client frame, sample map vs plain GL 1.1 drawing its triangles", tw::Goal::RATIO, "BM_FrameSampleMap",
         "BM_FramePlainGL", 1.2},
    };
    const int r = tw::RunWithGoals(argc, argv, goals);
    std::error_code ec;
    fs::remove_all(DrawnBase(), ec);
    fs::remove_all(UndrawnBase(), ec);
    return r;
}
