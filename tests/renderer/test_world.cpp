// The world loader and the world's front end over generated maps: the
// table of broken files (each refused before anything is published), the
// records of good maps worked out from the generator's coordinates, and
// the leaves and surfaces a view picks under visibility, area masks, face
// culling and dynamic lights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "mapgen/features.h"
#include "mapgen/sample_map.h"
#include "renderer/model_table.h"
#include "renderer/scene.h"
#include "renderer/views.h"
#include "renderer/world.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Put only writes a map file; Load also runs the loader, requires that it does not drop, and
// returns what was printed. Tests of refused files therefore call Put and RE_LoadWorldMap
// themselves. After a load the tests read the published r_world and the global tables beside it.
class World : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        Cvar_Set("developer", "1");
    }
    void TearDown() override {
        // The world, its lightmaps and the caller's visibility rows are global and would carry
        // over into the next test, so they are dropped while the renderer is still up.
        R_ForgetWorld();
        R_SetShaderLightmaps(nullptr, 0);
        RE_SetWorldVisData(nullptr);
        // Face plane culling is on by default and the other four switches are off, hence the one
        // that goes back to 1.
        for (const char *name : {"r_novis", "r_lockpvs", "r_nocull", "r_lightmap", "r_facePlaneCull"})
            Cvar_Set(name, name == std::string("r_facePlaneCull") ? "1" : "0");
        RecordingRenderer::TearDown();
    }
    void Put(const std::string &name, const std::string &bytes) {
        dir.write(std::string(BASEGAME) + "/maps/" + name, bytes);
    }
    // Loads the map with its shaders' images; the printed text is returned.
    std::string Load(const std::string &name, const mapgen::Bsp &bsp) {
        // The images go to disk first because loading the map looks up its shaders.
        for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write(std::string(BASEGAME) + "/" + path, tga);
        return Load(name, bsp.Serialize());
    }
    // Takes the raw bytes and writes no images, for tests that care only about the map's records.
    // A drop is recorded as a failure but does not stop the test, so r_world may then still be the
    // previous map.
    std::string Load(const std::string &name, const std::string &bytes) {
        Put(name, bytes);
        PrintCapture capture;
        EXPECT_EQ(DropError([&] { RE_LoadWorldMap(("maps/" + name).c_str()); }), "(no error)");
        return capture.text();
    }
    // Counts over the whole image table, which can hold images from earlier loads; a caller that
    // wants the images of one map compares the counts before and after.
    int CountImages(const char *prefix) {
        int n = 0;
        for (int i = 0; i < tr.numImages; i++)
            if (!strncmp(tr.images[i].imgName, prefix, strlen(prefix))) n++;
        return n;
    }
    // Gives the first match, so it suits shaders used by a single surface; -1 when no surface has
    // the shader.
    int SurfaceWithShader(const char *name) {
        for (int i = 0; i < r_world->numSurfaces; i++)
            if (!strcmp(r_world->surfaces[i].shader->name, name)) return i;
        return -1;
    }
};

/* ------------------------------------------------------- broken files */

TEST_F(World, EveryBrokenFileIsRefusedBeforeAnythingIsPublished) {
    Load("good.bsp", mapgen::DrawnBoxRoom());
    const bspWorld_t *good = r_world;
    ASSERT_NE(good, nullptr);
    // A refused map must leave these counts alone. A loader that made lightmaps or entered brush
    // models before finishing its checks would raise them, even if r_world stayed the same.
    const int images = tr.numImages, models = rmt.numModels;
    for (mapgen::DrawFault fault : mapgen::AllDrawFaults()) {
        SCOPED_TRACE(mapgen::DrawFaultName(fault));
        // Every fault reuses one file name, each overwriting the last.
        Put("broken.bsp", mapgen::MakeDrawBroken(fault));
        const std::string error = DropError([] { RE_LoadWorldMap("maps/broken.bsp"); });
        EXPECT_NE(error.find(mapgen::DrawFaultMessage(fault)), std::string::npos) << error;
        EXPECT_EQ(r_world, good);
        // An unchanged pointer alone would not show that the record behind it had been
        // overwritten, so the name is checked too.
        EXPECT_STREQ(r_world->name, "maps/good.bsp");
        EXPECT_EQ(tr.numImages, images) << "no lightmap made";
        EXPECT_EQ(rmt.numModels, models) << "no brush model entered";
    }
}

TEST_F(World, RefusalsNameTheMapAndTheLimit) {
    // Put is used here because Load treats any drop as a failure.
    Put("lights.bsp", mapgen::MakeDrawBroken(mapgen::DrawFault::TooManySphereLights));
    ExpectDrop([] { RE_LoadWorldMap("maps/lights.bsp"); },
               "LoadMap: Too many spherelights on map maps/lights.bsp, limit is 1532");
    ExpectDrop([] { RE_LoadWorldMap("maps/none.bsp"); }, "RE_LoadWorldMap: maps/none.bsp not found");
    Put("v18.bsp", mapgen::MakeDrawBroken(mapgen::DrawFault::Version18));
    ExpectDrop([] { RE_LoadWorldMap("maps/v18.bsp"); },
               "RE_LoadWorldMap: maps/v18.bsp has wrong version number (18 should be between 19 and 19)");
}

TEST_F(World, EveryGoodMapOfTheGeneratorLoads) {
    // The last entry is a collision map without the drawing extras, so a map with few or no drawn
    // surfaces has to load as well.
    const std::pair<const char *, mapgen::Bsp> maps[] = {
        {"box", mapgen::DrawnBoxRoom()},       {"two", mapgen::DrawnTwoRooms()},
        {"patch", mapgen::DrawnPatchRoom()},   {"hall", mapgen::Hall(300)},
        {"feature", mapgen::DrawnFeatureRoom()}, {"collision", mapgen::BoxRoom()},
    };
    for (const auto &[name, bsp] : maps) {
        SCOPED_TRACE(name);
        Load(std::string(name) + ".bsp", bsp);
        ASSERT_NE(r_world, nullptr);
        // Each surface in the file keeps a record at its own index, even one that is not drawn;
        // other tests rely on matching the two by index.
        EXPECT_EQ(r_world->numSurfaces, (int)bsp.surfaces.size());
        EXPECT_EQ(r_world->numBModels, (int)bsp.models.size());
    }
}

/* ------------------------------------------------------------ records */

TEST_F(World, TheBoxRoomsRecordsFollowFromItsCoordinates) {
    const std::string text = Load("boxroom.bsp", mapgen::DrawnBoxRoom());
    EXPECT_NE(text.find("...loaded 6 faces, 0 meshes, 0 trisurfs, 0 flares\n"), std::string::npos) << text;
    // The base name is the file name without its directory and extension, and it is published in
    // tr.world as well.
    EXPECT_STREQ(r_world->baseName, "boxroom");
    EXPECT_STREQ(tr.world, "boxroom");
    // the +x wall faces -x at x = 256
    const int east = SurfaceWithShader("textures/room/east");
    ASSERT_GE(east, 0);
    // Every surface's data starts with its type, so the type is checked before the other fields
    // are relied on.
    const faceSurface_t *face = (const faceSurface_t *)r_world->surfaces[east].data;
    EXPECT_EQ(face->surfaceType, SF_FACE);
    EXPECT_EQ(face->numPoints, 4);
    // Four corners make two triangles, hence six indexes.
    EXPECT_EQ(face->numIndices, 6);
    // The plane is x = 256 seen from inside: normal -x, distance -1 x 256 = -256. Type 3 marks a
    // plane not along a positive axis, and bit 0 of signbits says that the x component is
    // negative.
    EXPECT_FLOAT_EQ(face->plane.normal[0], -1);
    EXPECT_FLOAT_EQ(face->plane.dist, -256);
    EXPECT_EQ(face->plane.type, 3);
    EXPECT_EQ(face->plane.signbits, 1);
    // the grid spans the world model's bounds (the shell, 16 beyond the
    // room) at 64 x 64 x 128
    EXPECT_EQ(r_world->lightGridBounds[0], 9);
    EXPECT_EQ(r_world->lightGridBounds[1], 9);
    EXPECT_EQ(r_world->lightGridBounds[2], 3);
    EXPECT_FLOAT_EQ(r_world->lightGridOrigin[0], -256);
    EXPECT_FLOAT_EQ(r_world->lightGridOrigin[2], 0);
    EXPECT_FLOAT_EQ(r_world->lightGridInverseSize[2], 1.0f / 128);
    ASSERT_NE(r_world->lightGridData, nullptr);
    // one cluster, no rows needed: the all-visible row is 64 bytes
    EXPECT_EQ(r_world->numClusters, 1);
    // Bit 0 of cluster 0's row is the cluster itself, which must always see itself.
    EXPECT_EQ(R_ClusterPVS(0)[0] & 1, 1);
    // model "*0" is the world
    bool found = false;
    // Starts at 1 because slot 0 of the model table is not a loaded model.
    for (int i = 1; i < rmt.numModels; i++)
        if (!strcmp(rmt.models[i].name, "*0") && rmt.models[i].type == MOD_BRUSH) found = true;
    EXPECT_TRUE(found);
}

TEST_F(World, TheFeatureRoomsDrawingLumps) {
    const std::string text = Load("feature.bsp", mapgen::DrawnFeatureRoom());
    EXPECT_NE(text.find(", 1 meshes, 1 trisurfs, 1 flares\n"), std::string::npos) << text;
    // fog 1 is the lump's fog 0: brush 6, x, y in [-64, 64], z in [0, 32],
    // seen through its +z side, whose plane faces in
    ASSERT_EQ(r_world->numFogs, 2);
    const worldFog_t *fog = &r_world->fogs[1];
    EXPECT_EQ(fog->originalBrushNumber, 6);
    EXPECT_FLOAT_EQ(fog->bounds[0][0], -64);
    EXPECT_FLOAT_EQ(fog->bounds[1][1], 64);
    EXPECT_FLOAT_EQ(fog->bounds[1][2], 32);
    EXPECT_EQ(fog->hasSurface, 1);
    // The top at z = 32 has its normal pointing down into the volume, so the distance is -1 x 32 =
    // -32.
    EXPECT_FLOAT_EQ(fog->surface[2], -1);
    EXPECT_FLOAT_EQ(fog->surface[3], -32);
    // The scale is 1 / (depth x 8), and with no fog script present the depth counts as 1. WorldFog
    // checks the same formula with a depth of 300.
    EXPECT_FLOAT_EQ(fog->tcScale, 1.0f / 8);
    // sphere lights: two, listed in every leaf
    EXPECT_EQ(r_numSphereLights, 2);
    EXPECT_FLOAT_EQ(r_sphereLights[1].origin[0], 100);
    // Leaves follow the decision nodes in the same array, so this is the first leaf.
    const worldNode_t *leaf = r_world->nodes + r_world->numDecisionNodes;
    EXPECT_EQ(leaf->numLights, 2);
    // A leaf's list points into the shared light array instead of holding copies.
    EXPECT_EQ(leaf->lights[1], &r_sphereLights[1]);
    // terrain: lightmap scale 16 gives step 16 / 64 = 0 and size 129
    ASSERT_EQ(r_world->numTerrainPatches, 1);
    EXPECT_EQ(r_world->terrainPatches[0].lmapSize, 129);
    EXPECT_FLOAT_EQ(r_world->terrainPatches[0].lmapStep, 0);
    EXPECT_FLOAT_EQ(r_world->terrainPatches[0].x, -256);
    // static model: colours expanded with alpha 255
    ASSERT_EQ(r_world->numStaticModels, 1);
    EXPECT_STREQ(r_world->staticModels[0].model, "models/box.tik");
    EXPECT_EQ(r_world->staticModels[0].numVertexData, 4);
    EXPECT_EQ(r_world->numStaticModelData, 4);
    // Each vertex colour takes four bytes, so 4 x 3 + 2 is the blue of the fourth vertex and the
    // next byte its alpha.
    EXPECT_EQ(r_world->staticModelData[4 * 3 + 2], 120);
    EXPECT_EQ(r_world->staticModelData[4 * 3 + 3], 255);
    ASSERT_EQ(r_world->numStaticModelIndexes, 1);
    // The index list resolves the file's numbers to pointers at the models.
    EXPECT_EQ(r_world->staticModelIndexes[0], &r_world->staticModels[0]);
    // the soup's bounds and the flare's fields
    for (int i = 0; i < r_world->numSurfaces; i++) {
        // Surfaces of several kinds share the array, so the type decides which structure the data
        // may be read as.
        const int32_t *data = r_world->surfaces[i].data;
        if (*data == SF_TRIANGLES) {
            const triSurface_t *tri = (const triSurface_t *)data;
            EXPECT_EQ(tri->numVerts, 3);
            EXPECT_FLOAT_EQ(tri->bounds[1][2], 132);
        } else if (*data == SF_FLARE) {
            const flareSurface_t *flare = (const flareSurface_t *)data;
            EXPECT_FLOAT_EQ(flare->origin[2], 200);
            EXPECT_FLOAT_EQ(flare->color[1], 0.5f);
            EXPECT_FLOAT_EQ(flare->normal[2], -1);
        }
    }
}

// A fog volume takes its colour and opaque depth from its shader's
// "fogparms"; the script is in place before the renderer starts.
class WorldFog : public World {
protected:
    void SetUp() override {
        dir.write(std::string(BASEGAME) + "/scripts/fog.shader",
                  "textures/fog/mist\n{\n\tsurfaceparm fog\n\tfogparms ( 0.5 0.25 1 ) 300\n}\n"
                  "textures/fog/thin\n{\n\tsurfaceparm fog\n\tfogparms ( 1 1 1 )\n}\n");
        World::SetUp();
    }
};

TEST_F(WorldFog, AFogVolumeCarriesItsShadersColourAndDepth) {
    Load("feature.bsp", mapgen::DrawnFeatureRoom());
    ASSERT_EQ(r_world->numFogs, 2);
    const worldFog_t *fog = &r_world->fogs[1];
    EXPECT_FLOAT_EQ(fog->color[0], 0.5f);
    EXPECT_FLOAT_EQ(fog->color[1], 0.25f);
    EXPECT_FLOAT_EQ(fog->color[2], 1);
    EXPECT_FLOAT_EQ(fog->depthForOpaque, 300);
    EXPECT_FLOAT_EQ(fog->tcScale, 1.0f / (300 * 8));
    // packed: times the identity light, alpha full
    for (int k = 0; k < 3; k++) EXPECT_EQ(fog->colorInt[k], (byte)(fog->color[k] * tr.identityLight * 255)) << k;
    EXPECT_EQ(fog->colorInt[3], 255);
    // without its depth the keyword is warned about and sets nothing
    PrintCapture capture;
    // Looked up by name because no surface of the map uses this shader; the lookup is what parses
    // the script and prints the warning.
    const shader_t *thin = R_FindShader("textures/fog/thin", LIGHTMAP_NONE, qtrue, qtrue, qtrue, qtrue);
    EXPECT_NE(capture.text().find("WARNING: missing fogparms depth in shader 'textures/fog/thin'"), std::string::npos)
        << capture.text();
    EXPECT_FLOAT_EQ(thin->fogParms.color[0], 0);
    EXPECT_FLOAT_EQ(thin->fogParms.depthForOpaque, 0);
}

TEST_F(World, EdgeCasesOfTheLoaderTable) {
    {
        SCOPED_TRACE("lightmaps: three and ten bytes make three");
        mapgen::Bsp bsp = mapgen::DrawnBoxRoom(3, 90);
        // Ten stray bytes are far less than a lightmap, so the division by the lightmap size drops
        // them and the count stays 3.
        bsp.rawLumps[mapgen::LUMP_LIGHTMAPS] += std::string(10, '\x01');
        // Counted beforehand so that only the images made by this load are compared.
        const int before = CountImages("*lightmap");
        Load("lm.bsp", bsp);
        EXPECT_EQ(r_world->numLightmaps, 3);
        EXPECT_EQ(CountImages("*lightmap") - before, 3);
    }
    {
        SCOPED_TRACE("1531 sphere lights load");
        mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
        // One light below the limit of 1532 named in the refusal message. Each leaf gets an empty
        // list, which the file stores as a lone -1.
        mapgen::SetSphereLights(&bsp, std::vector<mapgen::SphereLightDef>(1531), std::vector<std::vector<int>>(bsp.leafs.size()));
        Load("lights.bsp", bsp.Serialize());
        EXPECT_EQ(r_numSphereLights, 1531);
        // one -1 per leaf: no leaf has lights
        for (int i = r_world->numDecisionNodes; i < r_world->numNodes; i++) EXPECT_EQ(r_world->nodes[i].numLights, 0);
    }
    {
        SCOPED_TRACE("a list starting with -2 holds the sun");
        mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
        std::vector<std::vector<int>> lists(bsp.leafs.size());
        // The -2 stands for the sun and 0 for the first sphere light, so the leaf ends up with two
        // pointers, in the order of the list.
        lists[0] = {-2, 0};
        mapgen::SetSphereLights(&bsp, {{}}, lists);
        Load("sun.bsp", bsp.Serialize());
        const worldNode_t *leaf = r_world->nodes + r_world->numDecisionNodes;
        ASSERT_EQ(leaf->numLights, 2);
        EXPECT_EQ(leaf->lights[0], &r_sunLight);
        EXPECT_EQ(leaf->lights[1], &r_sphereLights[0]);
        // The sun belongs to no leaf. Its leaf pointer holds -1 as a marker and must not be
        // followed.
        EXPECT_EQ((intptr_t)r_sunLight.leaf, (intptr_t)-1);
    }
    {
        SCOPED_TRACE("a fog with visible side -1 has no plane");
        mapgen::Bsp bsp = mapgen::DrawnFeatureRoom();
        // The same fog brush as in the feature room, where a visible side gives hasSurface 1; only
        // the side differs.
        mapgen::SetFogs(&bsp, {{"textures/fog/mist", 6, -1}});
        Load("fog.bsp", bsp.Serialize());
        EXPECT_EQ(r_world->fogs[1].hasSurface, 0);
    }
    {
        SCOPED_TRACE("a no-draw patch is the skip surface");
        mapgen::Bsp bsp = mapgen::DrawnFeatureRoom();
        // The flag belongs to the shader, not the surface, so any other surface sharing the
        // patch's shader gets it too.
        for (mapgen::Surface &s : bsp.surfaces)
            if (s.surfaceType == 2) bsp.shaders[s.shaderNum].surfaceFlags |= mapgen::kSurfNoDraw;
        Load("nodraw.bsp", bsp.Serialize());
        int patches = 0;
        for (size_t i = 0; i < bsp.surfaces.size(); i++)
            if (bsp.surfaces[i].surfaceType == 2) {
                patches++;
                EXPECT_EQ(*r_world->surfaces[i].data, SF_SKIP);
            }
        // Makes sure that the map really holds a patch; with none, the loop above would have
        // checked nothing.
        EXPECT_EQ(patches, 1);
    }
    {
        SCOPED_TRACE("a light grid of the wrong size warns and leaves none");
        mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
        // A grid point takes 8 bytes, so this is exactly one point too many. The mismatch only
        // warns: the map still loads, without grid data.
        bsp.rawLumps[mapgen::LUMP_LIGHTGRID] += std::string(8, '\0');
        const std::string text = Load("grid.bsp", bsp.Serialize());
        EXPECT_NE(text.find("WARNING: light grid mismatch\n"), std::string::npos);
        EXPECT_EQ(r_world->lightGridData, nullptr);
    }
}

// The maps the build ships: each one's light grid is the size the
// renderer works out for it; one point short, the sample map's is not.
TEST_F(World, TheShippedMapsLightGridsMatch) {
    const struct {
        const char *name;
        mapgen::Bsp bsp;
    } maps[] = {
        {"sample", mapgen::SampleMap()},          {"boxroom", mapgen::DrawnBoxRoom()},
        {"skyroom", mapgen::DrawnSkyRoom()},      {"staticroom", mapgen::DrawnStaticRoom()},
        {"terrainfield", mapgen::DrawnTerrainField()},
    };
    for (const auto &m : maps) {
        SCOPED_TRACE(m.name);
        // The bytes are loaded without their images, since the grid's size depends on the bounds
        // alone.
        const std::string text = Load(std::string(m.name) + ".bsp", m.bsp.Serialize());
        EXPECT_EQ(text.find("light grid mismatch"), std::string::npos) << text;
        EXPECT_NE(r_world->lightGridData, nullptr);
    }
    mapgen::Bsp shortGrid = mapgen::SampleMap();
    std::string &grid = shortGrid.rawLumps[mapgen::LUMP_LIGHTGRID];
    // One point of 8 bytes is cut off, which shows that the loop above passes because the sizes
    // agree and not because the check is lax.
    grid.resize(grid.size() - 8);
    const std::string text = Load("short.bsp", shortGrid.Serialize());
    EXPECT_NE(text.find("WARNING: light grid mismatch\n"), std::string::npos) << text;
    EXPECT_EQ(r_world->lightGridData, nullptr);
}

TEST_F(World, AFaceOf65PointsKeeps64AndTheDefaultShader) {
    // The smallest world that can carry the face: one solid brush, one region above it, and a
    // single surface built by hand.
    mapgen::MapBuilder b;
    b.AddShader("textures/room/wall", mapgen::kContentsSolid);
    b.AddBrush({-16, -16, -16}, {16, 16, 0}, 0);
    b.AddRegion({-16, -16, 0}, {16, 16, 16}, 0, 0);
    // a fan of 65 points; its last triangles reach point 64
    std::vector<mapgen::DrawVert> verts(65);
    std::vector<int32_t> indexes;
    // The points lie on a lattice eight wide, so that they all differ: point 64 is at (0, 8).
    for (int i = 0; i < 65; i++) verts[i].xyz = {(float)(i % 8), (float)(i / 8), 0};
    // A fan over 65 points has 63 triangles, and only the last one (0, 63, 64) uses point 64.
    // Dropping it leaves 62 triangles and 186 indexes.
    for (int i = 1; i + 1 < 65; i++) indexes.insert(indexes.end(), {0, i, i + 1});
    mapgen::Surface s;
    s.lightmapVecs[2] = {0, 0, 1};
    b.AddDrawSurface(s, verts, indexes);
    mapgen::Bsp bsp = b.Build();
    const std::string text = Load("face65.bsp", bsp.Serialize());
    EXPECT_NE(text.find("WARNING: MAX_FACE_POINTS exceeded: 65\n"), std::string::npos) << text;
    faceSurface_t *face = (faceSurface_t *)r_world->surfaces[0].data;
    EXPECT_EQ(face->numPoints, 64);
    EXPECT_EQ(face->numIndices, 62 * 3) << "the triangle reaching point 64 goes";
    // The indexes are stored behind the points in the same block and are found by a byte offset
    // from the face's start.
    const int32_t *idx = (const int32_t *)((const byte *)face + face->ofsIndices);
    // Cutting the points to 64 without removing that triangle would leave an index past the end of
    // the points.
    EXPECT_LT(*std::max_element(idx, idx + face->numIndices), 64);
    EXPECT_EQ(r_world->surfaces[0].shader, R_DefaultShader());
}

TEST_F(World, ColoursAreShiftedByTheOverbrightBits) {
    mapgen::MapBuilder b;
    b.AddShader("textures/room/wall", mapgen::kContentsSolid);
    b.AddBrush({-16, -16, -16}, {16, 16, 0}, 0);
    b.AddRegion({-16, -16, 0}, {16, 16, 16}, 0, 0);
    std::vector<mapgen::DrawVert> verts(3);
    verts[1].xyz = {1, 0, 0};
    verts[2].xyz = {0, 1, 0};
    // Three different channels show the scaling, and the alpha of 77 shows that it is left alone.
    for (auto &v : verts) std::copy_n((const uint8_t[]){200, 100, 50, 77}, 4, v.color);
    mapgen::Surface s;
    s.lightmapVecs[2] = {0, 0, 1};
    b.AddDrawSurface(s, verts, {0, 1, 2});
    const std::string bytes = b.Build().Serialize();
    // a window has shift 0: the colour stays; a shift of 1 scales the
    // brightest channel to 255
    const struct {
        int shift;
        // A shift of 1 doubles 200, 100, 50 to 400, 200, 100. The largest passes 255, so all three
        // are scaled by 255 / 400, which keeps the hue: 255, 127.5 and 63.75, with the fractions
        // dropped.
        byte expected[4];
    } cases[] = {{0, {200, 100, 50, 77}}, {1, {255, 127, 63, 77}}};
    const int saved = tr.overbrightBits;
    for (const auto &c : cases) {
        // Colours are shifted while the map is read, so each case sets the bits first and loads
        // the file again.
        tr.overbrightBits = c.shift;
        Load("shift.bsp", bytes);
        faceSurface_t *face = (faceSurface_t *)r_world->surfaces[0].data;
        byte got[4];
        // The four colour bytes occupy the eighth float of a point. They are copied out as bytes
        // because as a float the value means nothing.
        memcpy(got, &face->points[0][7], 4);
        EXPECT_EQ(0, memcmp(got, c.expected, 4)) << "shift " << c.shift << ": " << (int)got[0] << " " << (int)got[1] << " "
                                                 << (int)got[2] << " " << (int)got[3];
    }
    tr.overbrightBits = saved;
}

TEST_F(World, FalseColourLightmapsPrintTheBrightestValue) {
    // The brightest value is worked out and printed during the load, so the switch has to be set
    // before it.
    Cvar_Set("r_lightmap", "2");
    const std::string text = Load("lm2.bsp", mapgen::DrawnBoxRoom(1, 128));
    // (0.33 + 0.685 + 0.063) x 128 = 137.98
    EXPECT_NE(text.find("Brightest lightmap value: 137\n"), std::string::npos) << text;
}

TEST_F(World, PatchesBecomeGridsStitchedAlongTheirSharedEdge) {
    const std::string text = Load("patch.bsp", mapgen::DrawnPatchRoom());
    EXPECT_NE(text.find(", 2 meshes, "), std::string::npos) << text;
    std::vector<const gridSurface_t *> grids;
    // Grids keep the order of the file: the hump first, the waving patch second.
    for (int i = 0; i < r_world->numSurfaces; i++)
        if (*r_world->surfaces[i].data == SF_GRID) grids.push_back((const gridSurface_t *)r_world->surfaces[i].data);
    ASSERT_EQ(grids.size(), 2u);
    // the vertices on x = 128 of each grid, by y
    std::vector<std::vector<float>> edges;
    for (const gridSurface_t *g : grids) {
        std::vector<float> ys;
        // The tolerance absorbs the rounding of the curve subdivision, which need not put a vertex
        // at exactly 128.
        for (int k = 0; k < g->width * g->height; k++)
            if (fabsf(g->verts[k].xyz[0] - 128) < 1e-3f) ys.push_back(g->verts[k].xyz[1]);
        std::sort(ys.begin(), ys.end());
        // unique removes only neighbours that match, so the values have to be sorted first.
        ys.erase(std::unique(ys.begin(), ys.end(), [](float a, float b) { return fabsf(a - b) < 1e-3f; }), ys.end());
        edges.push_back(ys);
    }
    // Two vertices would be just the ends of the edge. Without extra rows on this side, equal
    // counts would not show that any stitching took place.
    ASSERT_GT(edges[1].size(), 2u) << "the waving patch cuts the edge more finely";
    ASSERT_EQ(edges[0].size(), edges[1].size()) << "stitched: the hump takes the same rows";
    for (size_t k = 0; k < edges[0].size(); k++) EXPECT_NEAR(edges[0][k], edges[1][k], 1e-3f);
    EXPECT_NE(text.find("stitched "), std::string::npos);
    EXPECT_EQ(text.find("stitched 0 LoD cracks"), std::string::npos) << text;
    // the LOD sphere comes from the bounds in the lightmap vectors
    // the LOD sphere of the pair's bounds, from the lightmap vectors
    EXPECT_NEAR(grids[0]->lodOrigin[0], 64, 1e-3f);
    EXPECT_NEAR(grids[0]->lodOrigin[2], 64, 1e-3f);
    // Half the pair's extents are 192, 128 and 64, so the radius is the square root of 57344,
    // about 239.5. Both patches take the sphere of the pair and so change detail together;
    // differing spheres could open the seam again.
    EXPECT_NEAR(grids[1]->lodRadius, sqrtf(192 * 192 + 128 * 128 + 64 * 64), 1e-2f);
}

TEST_F(World, VisibilityRowsComeFromTheMapOrTheCaller) {
    Load("two.bsp", mapgen::DrawnTwoRooms());
    ASSERT_EQ(r_world->numClusters, 3);
    // One bit per cluster: 0x5 is clusters 0 and 2, and 0x6 below is clusters 1 and 2. Neither
    // room sees the other directly.
    EXPECT_EQ(R_ClusterPVS(0)[0], 0x5);  // A sees A and the doorway
    EXPECT_EQ(R_ClusterPVS(1)[0], 0x6);
    // Cluster -1 and the first number past the end both get the all-visible row, so a viewer
    // outside the rooms is not left with nothing to draw.
    EXPECT_EQ(R_ClusterPVS(-1), r_world->novis);
    EXPECT_EQ(R_ClusterPVS(3), r_world->novis);
    // The world keeps the pointer and not a copy, as the last check shows, so the rows must
    // outlive it. They are handed over before the load.
    static const byte rows[3] = {0x7, 0x7, 0x7};
    RE_SetWorldVisData(rows);
    Load("two.bsp", mapgen::DrawnTwoRooms());
    EXPECT_EQ(R_ClusterPVS(0), rows);
}

/* ----------------------------------------------------------- front end */

class WorldView : public World {
protected:
    // A view at `eye` whose frustum holds everything.
    void Look(const vec3_t eye) {
        // Three origins are set: pvsOrigin picks the leaf, and the other two place the viewer for
        // the tests against surfaces. A test can move one of them alone afterwards.
        viewParms_t *view = R_CurrentView();
        VectorCopy(eye, view->pvsOrigin);
        VectorCopy(eye, view->ori.origin);
        VectorCopy(eye, R_CurrentOrientation()->viewOrigin);
        for (int i = 0; i < 4; i++) {
            // The four planes face along x, y, z and z again, each a million units behind the
            // centre, so every point of these maps is in front of all of them and nothing is lost
            // to the frustum.
            VectorSet(view->frustum[i].normal, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f);
            view->frustum[i].dist = -1e6f;
            view->frustum[i].type = (byte)(i < 3 ? i : 2);
            view->frustum[i].signbits = 0;
        }
    }
    // The shaders of the surfaces one view adds.
    std::multiset<std::string> Drawn(const vec3_t eye) {
        Look(eye);
        // Without this, the surfaces of the previous view would be counted again.
        R_ClearDrawSurfs();
        R_AddWorldSurfaces();
        std::multiset<std::string> names;
        // Each entry is traced back to its world surface by its data pointer. The multiset keeps
        // repeats, so a surface added twice, or a shader on several walls, shows in the counts.
        for (int i = 0; i < R_NumDrawSurfs(); i++)
            for (int s = 0; s < r_world->numSurfaces; s++)
                if (R_DrawSurfs()[i].surface == r_world->surfaces[s].data) names.insert(r_world->surfaces[s].shader->name);
        return names;
    }
    void SetUp() override {
        World::SetUp();
        // No leaf has cluster -2, not even the void with its -1, so the first view always counts
        // as a change of cluster and marks its leaves afresh.
        tr.viewCluster = -2;
        memset(rsc.refdef.areamask, 0, sizeof(rsc.refdef.areamask));
        rsc.refdef.areamaskModified = qtrue;
        rsc.refdef.num_dlights = 0;
        // Clears the no-world flag, which would keep the world's surfaces from being added.
        rsc.refdef.rdflags = 0;
    }
};

TEST_F(WorldView, PointInLeafNeedsAWorldAndFindsTheRoom) {
    // Runs before any map is loaded in this test, so there is no tree to search.
    ExpectDrop([] { R_PointInLeaf(vec3_origin); }, "R_PointInLeaf: bad model");
    Load("two.bsp", mapgen::DrawnTwoRooms());
    // The last point lies beyond room B's far wall at x = 544, in solid space, which belongs to no
    // cluster.
    const vec3_t a = {128, 128, 128}, b = {416, 128, 128}, door = {272, 128, 64}, solid = {600, 128, 128};
    EXPECT_EQ(R_PointInLeaf(a)->cluster, 0);
    EXPECT_EQ(R_PointInLeaf(b)->cluster, 1);
    EXPECT_EQ(R_PointInLeaf(door)->cluster, 2);
    EXPECT_EQ(R_PointInLeaf(solid)->cluster, -1);
}

TEST_F(WorldView, VisibilityAndAreasPickTheSurfaces) {
    Load("two.bsp", mapgen::DrawnTwoRooms());
    const vec3_t inA = {128, 128, 64}, inB = {416, 128, 64};
    auto drawn = Drawn(inA);
    EXPECT_EQ(drawn.count("textures/room/far"), 0u) << "room B is not seen from A";
    EXPECT_GT(drawn.count("textures/room/wall"), 0u);
    Cvar_Set("r_novis", "1");
    // The viewer has not moved, so the change of r_novis alone has to cause a new marking.
    drawn = Drawn(inA);
    EXPECT_EQ(drawn.count("textures/room/far"), 1u);
    Cvar_Set("r_novis", "0");
    // a set bit of area 1 hides room B even from the doorway, which sees all
    const vec3_t door = {272, 128, 64};
    EXPECT_EQ(Drawn(door).count("textures/room/far"), 1u);
    // Bit 1 is area 1. A set bit hides its area, so the all-zero mask of SetUp shows everything.
    rsc.refdef.areamask[0] = 0x2;
    // The viewer stays in the same cluster, so this flag is what tells the renderer that the
    // leaves need marking again.
    rsc.refdef.areamaskModified = qtrue;
    EXPECT_EQ(Drawn(door).count("textures/room/far"), 0u);
    rsc.refdef.areamask[0] = 0;
    rsc.refdef.areamaskModified = qtrue;
    // the locked set stays while the viewer moves to B
    Drawn(inA);
    Cvar_Set("r_lockpvs", "1");
    // Room A's leaves are still the marked ones, so the far wall is missing although the viewer
    // now stands in front of it.
    EXPECT_EQ(Drawn(inB).count("textures/room/far"), 0u);
    Cvar_Set("r_lockpvs", "0");
    EXPECT_EQ(Drawn(inB).count("textures/room/far"), 1u);
}

TEST_F(WorldView, TheDoorModelAddsItsOwnSurfaces) {
    Load("two.bsp", mapgen::DrawnTwoRooms());
    qhandle_t door = 0;
    for (int i = 1; i < rmt.numModels; i++)
        if (!strcmp(rmt.models[i].name, "*1")) door = i;
    // A zero handle would mean that the map has no second model, and the rest would then test the
    // wrong one.
    ASSERT_NE(door, 0);
    const vec3_t inA = {128, 128, 64};
    trRefEntity_t ent{};
    ent.e.hModel = door;
    auto added = [&] {
        Look(inA);
        R_AddWorldSurfaces();  // a new view's stamp
        // The world pass above is needed only for its new stamp, since a surface already stamped
        // for a view is not added twice. Its surfaces are removed here so that only the door's are
        // left to count.
        R_ClearDrawSurfs();
        R_AddBrushModelSurfaces(&ent);
        std::multiset<std::string> names;
        for (int i = 0; i < R_NumDrawSurfs(); i++)
            for (int s = 0; s < r_world->numSurfaces; s++)
                if (R_DrawSurfs()[i].surface == r_world->surfaces[s].data) names.insert(r_world->surfaces[s].shader->name);
        return names;
    };
    // the door brush has a face toward each room; from A the face toward
    // B is behind its plane
    EXPECT_EQ(added(), (std::multiset<std::string>{"textures/door"}));
    Cvar_Set("r_facePlaneCull", "0");
    // With face culling off both sides are added, and the repeated name in the multiset stands for
    // two surfaces.
    EXPECT_EQ(added(), (std::multiset<std::string>{"textures/door", "textures/door"}));
    EXPECT_EQ(r_world->bmodels[1].numSurfaces, 2);
}

TEST_F(WorldView, InTheVoidEveryLeafIsDrawnAndEachSurfaceOnce) {
    Load("box.bsp", mapgen::DrawnBoxRoom());
    const vec3_t outside = {1000, 0, 128};
    ASSERT_EQ(R_PointInLeaf(outside)->cluster, -1);
    // From outside the room some faces turn their backs to the viewer; with culling off, only the
    // leaves decide what is added.
    Cvar_Set("r_facePlaneCull", "0");
    const auto drawn = Drawn(outside);
    // six faces, several listed by more than one leaf, each added once
    EXPECT_EQ(drawn.size(), 6u);
    for (const char *name : {"textures/room/floor", "textures/room/ceiling", "textures/room/east"})
        EXPECT_EQ(drawn.count(name), 1u) << name;
    // The floor, the ceiling and the east wall have shaders of their own, and the three other
    // walls share this one: 3 + 3 = 6.
    EXPECT_EQ(drawn.count("textures/room/wall"), 3u);
}

TEST_F(WorldView, AFrontSidedFaceSeenEdgeOnStaysWithinEightUnits) {
    Load("box.bsp", mapgen::DrawnBoxRoom());
    // the +x wall faces -x at x = 256; the viewer stands behind it
    const struct {
        float x;
        // At x = 263 the viewer is 7 units behind the plane and the face stays; at 265 it is 9
        // behind and the face goes. The allowance keeps faces seen almost edge-on from vanishing
        // through rounding.
        size_t drawn;
    } cases[] = {{200, 1}, {256, 1}, {263, 1}, {265, 0}};
    for (const auto &c : cases) {
        const vec3_t eye = {c.x, 0, 128};
        Look(eye);
        // the leaf stays the room's: only the face test decides
        VectorSet(R_CurrentView()->pvsOrigin, 0, 0, 128);
        R_ClearDrawSurfs();
        R_AddWorldSurfaces();
        size_t found = 0;
        const int east = SurfaceWithShader("textures/room/east");
        for (int i = 0; i < R_NumDrawSurfs(); i++)
            if (R_DrawSurfs()[i].surface == r_world->surfaces[east].data) found++;
        EXPECT_EQ(found, c.drawn) << "x " << c.x;
    }
}

TEST_F(WorldView, ThirtyTwoDynamicLightsStillReachTheWall) {
    Load("box.bsp", mapgen::DrawnBoxRoom());
    EXPECT_EQ(R_DlightMask(0), 0);
    EXPECT_EQ(R_DlightMask(1), 1);
    EXPECT_EQ(R_DlightMask(31), 0x7FFFFFFF);
    // Shifting a 32-bit 1 by 32 places is undefined, so a full set of lights cannot come from (1
    // << n) - 1 and must give all bits set, which is -1.
    EXPECT_EQ(R_DlightMask(32), -1);
    for (int count : {1, 31, 32, 40}) {
        SCOPED_TRACE(count);
        dlight_t lights[40] = {};
        for (int i = 0; i < count; i++) {
            // all near the +x wall, the last one far from it
            VectorSet(lights[i].origin, i == count - 1 && count > 1 ? -200.0f : 206.0f, 0, 128);
            lights[i].radius = 200;
        }
        rsc.refdef.dlights = lights;
        rsc.refdef.num_dlights = count;
        tr.frameCount++;
        const vec3_t eye = {0, 0, 128};
        Drawn(eye);
        const faceSurface_t *east = (const faceSurface_t *)r_world->surfaces[SurfaceWithShader("textures/room/east")].data;
        // The bits are kept separately for each frame's data, so the entry of the current frame is
        // the one to read.
        const int bits = east->dlightBits[tr.smpFrame];
        EXPECT_NE(bits & 1, 0) << "the first light reaches the wall";
        if (count > 1) {
            const int last = count > 32 ? 31 : count - 1;
            // 32 lights: the last is bit 31, and it is too far
            if (count <= 32) {
                // The unsigned 1 keeps the shift to bit 31 defined. With 40 lights the distant one
                // is number 39 and is cut off, so there is no bit to check.
                EXPECT_EQ(bits & (int)(1u << last), 0);
            }
        }
        EXPECT_LE(rsc.refdef.num_dlights, 32);
        // The refdef points at an array local to this pass of the loop, so it is cleared before
        // the array goes away.
        rsc.refdef.num_dlights = 0;
        rsc.refdef.dlights = nullptr;
    }
}

/* ------------------------------------------------------------ pictures */

// rview draws the box room from (0, 0, 128) along +x; the picture is
// worked out by tests/renderer/world_picture.py from the room's planes,
// flat colours and lightmap value alone, edges masked.
TEST(WorldPicture, TheBoxRoomFromItsMiddleMatchesThePrediction) {
    const struct {
        const char *name;
        int lightmap;
        std::vector<std::string> sets;
        // Arguments for the predicting script. Full brightness is expected to look like a lightmap
        // of 255 although the map holds 128, and r_smp must not change the picture at all.
        std::vector<std::string> predict;
    } cases[] = {
        {"lightmaps 255", 255, {}, {"255"}},
        {"lightmaps 128", 128, {}, {"128"}},
        {"r_fullbright", 128, {"+set", "r_fullbright", "1"}, {"255"}},
        {"r_lightmap 1", 128, {"+set", "r_lightmap", "1"}, {"grey", "128"}},
        {"r_smp 1", 255, {"+set", "r_smp", "1"}, {"255"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case means that the screenshot is always number 0000 and no
        // earlier picture can be taken for it.
        TempDir dir;
        const mapgen::Bsp bsp = mapgen::DrawnBoxRoom(1, (uint8_t)c.lightmap);
        dir.write("Tarnwheel/maps/boxroom.bsp", bsp.Serialize());
        for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
        dir.write("Tarnwheel/default.cfg", "// defaults\n");
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::vector<std::string> args = {"-map", "maps/boxroom.bsp", "-camera", "0", "0", "128", "0", "0",
                                         "+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(),
                                         "+set", "r_ignorehwgamma", "1", "+set", "rv_frames", "3"};
        // The case's own settings go before the screenshot command, so that they are in force when
        // the picture is taken.
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        args.insert(args.end(), {"+screenshot", "+quit"});
        RunResult r = RunProgram(RVIEW_PATH, args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string shot = dir.file("Tarnwheel/screenshots/shot0000.tga");
        std::vector<std::string> model = {std::string(TEST_SOURCE_DIR) + "/renderer/world_picture.py", "predict"};
        model.insert(model.end(), c.predict.begin(), c.predict.end());
        model.insert(model.end(), {shot, dir.file("expected.png"), dir.file("actual.png")});
        RunResult m = RunProgram(SYSTEM_PYTHON, model, "", "", 60000);
        ASSERT_EQ(m.exitCode, 0) << m.output;
        // The script prints how many pixels it masked. The limit is 640 x 480 / 50 = 6144, or 2
        // percent; a mask that grew over the walls would let any picture pass.
        EXPECT_LT(std::stoi(m.output), 640 * 480 / 50) << "the mask is the edges only";
        // The AE metric counts the pixels that differ by more than the 1 percent fuzz, so an
        // output of exactly 0 means that the pictures match.
        RunResult compare = RunProgram("/usr/bin/compare",
                                       {"-metric", "AE", "-fuzz", "1%", dir.file("actual.png"), dir.file("expected.png"), "null:"},
                                       "", "", 60000);
        EXPECT_EQ(compare.output, "0") << compare.output;
    }
}

// rview's screenshot of a drawn map from a camera, with extra "+set"s;
// returns the pixel at (x, y) from the top, RGB.
static std::vector<int> ShotPixel(const mapgen::Bsp &bsp, const std::vector<std::string> &camera,
                                  const std::vector<std::string> &sets, int x, int y) {
    TempDir dir;
    dir.write("Tarnwheel/maps/map.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> args = {"-map", "maps/map.bsp", "-camera"};
    args.insert(args.end(), camera.begin(), camera.end());
    // r_clear fills the background with a known colour, so that places where nothing was drawn can
    // be told from dark walls.
    args.insert(args.end(), {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set",
                             "r_ignorehwgamma", "1", "+set", "rv_frames", "3", "+set", "r_clear", "1"});
    args.insert(args.end(), sets.begin(), sets.end());
    args.insert(args.end(), {"+screenshot", "+quit"});
    RunResult r = RunProgram(RVIEW_PATH, args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<unsigned char> tga = ReadFile(dir.file("Tarnwheel/screenshots/shot0000.tga"));
    // An 18-byte header and 640 x 480 pixels of 3 bytes make 921618 bytes. Any other size returns
    // an empty list, which callers must tell apart from a pixel.
    if (tga.size() != 18 + 640 * 480 * 3) return {};
    // bottom row first, BGR
    const unsigned char *p = &tga[18 + ((size_t)(479 - y) * 640 + x) * 3];
    return {p[2], p[1], p[0]};
}

TEST(WorldPicture, ALevelshotIsNamedForTheMap) {
    TempDir dir;
    const mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
    dir.write("Tarnwheel/maps/boxroom.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    RunResult r = RunProgram(RVIEW_PATH,
                             {"-map", "maps/boxroom.bsp", "-camera", "0", "0", "128", "0", "0", "+set", "fs_basepath",
                              dir.path(), "+set", "fs_homepath", dir.path(), "+set", "rv_frames", "3", "+screenshot",
                              "levelshot", "+quit"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 128 x 128 RGB after the 18-byte header
    EXPECT_EQ(ReadFile(dir.file("Tarnwheel/levelshots/boxroom.tga")).size(), 49170u) << r.output;
}

TEST(WorldPicture, RoomBIsSeenThroughTheDoorwayOnlyWithoutVisibility) {
    // from room A through the doorway at the far wall of room B (x = 544)
    const mapgen::Bsp bsp = mapgen::DrawnTwoRooms();
    const std::vector<std::string> camera = {"128", "128", "64", "0", "0"};
    const std::vector<int> clearColour = {255, 0, 127}, farWall = {200, 100, 200};
    // An empty list, from a missing or odd-sized picture, matches nothing. The tolerance of 3 per
    // channel allows for rounding in lighting and output.
    auto near = [](const std::vector<int> &a, const std::vector<int> &b) {
        if (a.size() != 3 || b.size() != 3) return false;
        for (int i = 0; i < 3; i++)
            if (abs(a[i] - b[i]) > 3) return false;
        return true;
    };
    // Room B's surfaces are not in room A's visibility row, so the middle of the picture, which
    // looks straight through the doorway, shows only the clear colour.
    const std::vector<int> hidden = ShotPixel(bsp, camera, {}, 320, 240);
    EXPECT_TRUE(near(hidden, clearColour)) << hidden[0] << " " << hidden[1] << " " << hidden[2];
    // The same camera and pixel with visibility ignored: the far wall appears, which proves that
    // the doorway was open in the first picture and only visibility hid the wall.
    const std::vector<int> shown = ShotPixel(bsp, camera, {"+set", "r_novis", "1"}, 320, 240);
    EXPECT_TRUE(near(shown, farWall)) << shown[0] << " " << shown[1] << " " << shown[2];
}

}  // namespace
}  // namespace tw
