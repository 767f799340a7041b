// mapgen sample map: the map the sample game ships, drawn. Its geometry is
// the two rooms of TwoRooms() (the same solid brushes, so every trace the
// server makes there is unchanged), drawn with tiled images, lightmaps from
// a lamp in each room, a light grid, a vaulted patch ceiling over room A
// and an open sky over room B. Everything a picture of it depends on is in
// SampleDescription(), which tests read to work pictures out on their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mapgen/drawing.h"

namespace mapgen {

// Room A x in [0, 256], room B x in [288, 544], both y in [0, 256], z in
// [0, 256]; the wall between, x in [256, 288], has the doorway y in
// [112, 144], z in [0, 128], filled by the door (inline model 1).
// Shaders: 0 "textures/sample/wall", 1 "textures/sample/floor" (slick),
// 2 "textures/sample/ceiling", 3 "textures/sample/door" (door contents),
// 4 "textures/sample/sky" (sky, over room B), 5 "textures/sample/vault"
// (the patch under room A's ceiling, solid, curving down from z 256 at
// x 0 and 256 to 224 over x 128). Clusters: room A 0, room B 1, the
// doorway 2 (area 0); each room sees itself and the doorway, the doorway
// sees both.
Bsp SampleMap();

// The lamps that light the map, as the lightmaps and light grid hold them:
// light(p) = min(255, ambient + sum over lamps of strength * max(0, 1 - |p - origin| / radius)).
struct Lamp {
    Vec3 origin;
    float radius;
    float strength;
};
constexpr float kSampleAmbient = 70;
const std::vector<Lamp> &SampleLamps();
float SampleLight(const Vec3 &p);

// Each shader's image: 64 x 64 texels covering 64 x 64 units (s = u / 64,
// t = v / 64 of the face's two other axes), the shader's colour with a
// grout line 4 texels wide along s < 4 and along t < 4 in that colour
// times kGroutScale.
constexpr int kTileTexels = 64;
constexpr int kGroutTexels = 4;
constexpr float kGroutScale = 0.5f;
Rgb SampleColor(const std::string &shader);

// The images, the sky's script "scripts/sample.shader" and its box
// "env/samplesky_<suffix>.tga" (each side one colour, SampleSkyColor).
std::vector<std::pair<std::string, std::string>> SampleFiles(const Bsp &bsp);
Rgb SampleSkyColor(const std::string &suffix);

// A JSON description of the map for the picture models: brushes (bounds,
// shader, model), shaders (name, colour, sky), the lamps, the vault, the
// tile and grout, the sky box colours.
std::string SampleDescription();

}  // namespace mapgen
