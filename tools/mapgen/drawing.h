// mapgen drawing: the part of a generated map only the renderer reads.
// Every shader is a flat colour (its implicit image a small TGA written by
// ShaderImages), every lightmap one value, so the picture of a ready map
// follows from its coordinates, its colours and that value alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mapgen/mapgen.h"

namespace mapgen {

// Lumps only the renderer reads.
enum DrawLump {
    LUMP_LIGHTBYTES = 16,
    LUMP_LIGHTGRIDPALETTE = 17,
    LUMP_LIGHTGRID = 18,
    LUMP_SPHERELIGHTS = 19,
    LUMP_SPHERELIGHTVIS = 20,
    LUMP_STATICMODELDATA = 24,
    LUMP_STATICMODELDEFS = 25,
    LUMP_STATICMODELINDEXES = 26,
    LUMP_FOGS = 27
};

constexpr int kLightmapSize = 128;
constexpr int kLightmapBytes = kLightmapSize * kLightmapSize * 3;
// The light grid spacing the engine uses (the file does not say).
constexpr float kGridSpacing[3] = {64, 64, 128};
constexpr int32_t kSurfNoDraw = 0x80;

struct Rgb {
    uint8_t r, g, b;
};

// The flat colour of a shader: a fixed table for the ready maps' names,
// else a colour made from the name.
Rgb ShaderColor(const std::string &name);
// Every shader's implicit image: path "<name>.tga" and an 8 x 8 TGA of
// its colour.
std::vector<std::pair<std::string, std::string>> ShaderImages(const Bsp &bsp);

/* ------------------------------------------------------ drawing lumps */

// `count` 128 x 128 lightmaps, every texel `value` (grey).
void SetLightmaps(Bsp *bsp, int count, uint8_t value);
// The light grid over the world model's bounds at the fixed spacing,
// every point ambient and directed `value`.
void SetLightGrid(Bsp *bsp, uint8_t value);
// The same grid, each point's 8 bytes (ambient, directed, latitude,
// longitude) filled by light from the point's position.
void SetLightGrid(Bsp *bsp, const std::function<void(const Vec3 &, uint8_t[8])> &light);
// The number of light grid points the engine expects for the map.
int LightGridPoints(const Bsp &bsp);

struct FogDef {
    std::string shader;
    int brush = 0;
    int visibleSide = -1;
};
void SetFogs(Bsp *bsp, const std::vector<FogDef> &fogs);

struct SphereLightDef {
    Vec3 origin{};
    Vec3 color{1, 1, 1};
    float intensity = 300;
    int leaf = 0;
    int flags[2]{};
    Vec3 direction{0, 0, -1};
    float factor = 1;
};
// The lights and one list per leaf (every leaf's list, in leaf order; a
// list may start with -2 for the sun).
void SetSphereLights(Bsp *bsp, const std::vector<SphereLightDef> &lights,
                     const std::vector<std::vector<int>> &leafLists);

struct StaticModelDef {
    std::string model;
    Vec3 origin{};
    Vec3 angles{};
    float scale = 1;
    int firstColorByte = 0;  // byte offset into the colour lump
    int numColors = 0;
};
void SetStaticModels(Bsp *bsp, const std::vector<StaticModelDef> &models,
                     const std::vector<Rgb> &colors, const std::vector<int16_t> &indexes);

/* ----------------------------------------------------------- ready maps */

// The box room of BoxRoom() without its water, drawn: open space x, y in
// [-256, 256], z in [0, 256]; shaders 0 "textures/room/wall" (the -x, +y
// and -y walls), 1 "textures/room/floor", 2 "textures/room/ceiling", 3
// "textures/room/east" (the +x wall); `lightmaps` lightmaps of `value`
// (faces use lightmap 0) and a light grid.
Bsp DrawnBoxRoom(int lightmaps = 1, uint8_t value = 255);
// TwoRooms() drawn (its visibility rows kept), with the door model "*1"
// drawn in shader 3 "textures/door"; room B's far wall (x = 544) has its
// own shader 4 "textures/room/far".
Bsp DrawnTwoRooms();
// The drawn box room with the hump patch of PatchRoom() (shader 4
// "textures/curve/hump") and a second 3 x 3 patch (shader 5
// "textures/curve/second") sharing the hump's edge x = 128, reaching to
// x = 256 (z 0, 32, 0 across x), its middle control column bent along y
// (z 32, 44, 32) so it cuts the shared edge into two spans where the hump
// keeps one. Both carry the bounds of the pair, (-128, -128, 0) to
// (256, 128, 128), as their LOD group.
Bsp DrawnPatchRoom();
// A hall x in [0, 64 * faces / 4], y in [0, 256], z in [0, 128] whose
// floor is `faces` 64 x 64 tiles (shader 0 "textures/hall/tile"), in
// `faces / 100` clusters along x (at least one), each seeing itself and
// its two neighbours. No walls are drawn.
Bsp Hall(int faces);
// The drawn box room with every drawing lump filled: a fog brush (brush
// 6, visible side 5), a triangle soup, a flare, a patch, two sphere lights
// listed in every leaf, a terrain patch and a static model with colours.
Bsp DrawnFeatureRoom();
// The drawn box room with one static model, "staticcube.tik" (the
// skeletal generator's cube of side 32), at (128, 0, 128), angles 0,
// scale 1, its 8 map colours (255, 0, 0); listed in the room's leaf.
Bsp DrawnStaticRoom();

// The drawn box room with its ceiling (shader 2) in the sky shader
// "textures/sky/open" (surface flag 0x4): under an open roof. Its box and
// script come from SkyRoomFiles.
Bsp DrawnSkyRoom();
constexpr int32_t kSurfSky = 0x4;
// The six box sides in the engine's image order, and each one's colour.
extern const char *const kSkySuffixes[6];
Rgb SkyBoxColor(const std::string &suffix);
// The sky room's script "scripts/skyroom.shader" (the sky shader over the
// far box "env/opensky", cloud height 512, no near box, no stage) and the
// box's six 64 x 64 images "env/opensky_<suffix>.tga", each one colour.
std::vector<std::pair<std::string, std::string>> SkyRoomFiles();
// A sky shader's script (the far box `box`, cloud height 512, no near box)
// and the box's six one-colour 64 x 64 images "<box>_<suffix>.tga".
std::vector<std::pair<std::string, std::string>> SkyBoxFiles(const std::string &script, const std::string &shader,
                                                             const std::string &box, Rgb (*color)(const std::string &));

/* ------------------------------------------------------- broken files */

enum class DrawFault {
    ShortHeader,
    Version18,
    Version20,
    LumpPastEnd,
    FunnyPlaneLump,
    BadSurfaceType,
    SurfaceShaderOutOfRange,
    SurfaceFogOutOfRange,
    FaceVertsOutOfRange,
    FaceIndexesOutOfRange,
    FaceIndexValue,
    SoupIndexEqualsCount,
    PatchEvenWidth,
    PatchTooWide,
    PatchTooShort,
    PatchTooManyPoints,
    LeafSurfaceOutOfRange,
    LeafSurfaceListOutOfRange,
    LeafTerrainListOutOfRange,
    LeafStaticListOutOfRange,
    LeafClusterHuge,
    NodePlaneOutOfRange,
    NodeCycle,
    FogBrushOutOfRange,
    FogSideOutOfRange,
    FogVisibleSideBad,
    ModelSurfacesOutOfRange,
    VisRowsPastLump,
    VisClusterNotInRows,
    TooManySphereLights,
    FunnySphereLightLump,
    FunnySphereLightVis,
    SphereLightLeafBad,
    SphereLightListBad,
    SphereLightListUnended,
    FunnyTerrainLump,
    TerrainZeroLmapScale,
    TerrainIndexOddLump,
    TerrainIndexOutOfRange,
    StaticColorsFunny,
    StaticDefsFunny,
    StaticIndexOddLump,
    StaticColorsOutOfRange,
    StaticIndexOutOfRange,
};
std::vector<DrawFault> AllDrawFaults();
const char *DrawFaultName(DrawFault fault);
// Text the renderer's refusal must contain.
const char *DrawFaultMessage(DrawFault fault);
std::string MakeDrawBroken(DrawFault fault);

}  // namespace mapgen
