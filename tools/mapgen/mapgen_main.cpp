// mapgen: writes a generated version-19 map to a file.
//
//   mapgen boxroom|tworooms|stairs|featureroom <out.bsp>
//   mapgen sample <out.bsp>                  (the sample data's map)
//   mapgen samplefiles <folder> <out.json>   (its images and sky, and its
//                                             description for picture models)
//   mapgen patchroom|terrainfield|fenceroom <out.bsp>
//   mapgen fencefiles <folder>               (sample .fcm, .ftx and .tga files)
//   mapgen crates <brushes> <out.bsp>
//   mapgen corridor <areas> <out.bsp>
//   mapgen broken <fault name> <out.bsp>     (mapgen broken list: the names)
//   mapgen drawn boxroom|tworooms|patchroom|featureroom|skyroom|staticroom|terrainfield <out.bsp> [lightmap value]
//   mapgen hall <faces> <out.bsp>
//   mapgen textures <map.bsp kind> <folder>   (the shaders' flat TGA images;
//                                              the sky room's script and box too)
//   mapgen drawbroken <fault name> <out.bsp> (mapgen drawbroken list: the names)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mapgen/drawing.h"
#include "mapgen/features.h"
#include "mapgen/mapgen.h"
#include "mapgen/sample_map.h"

static int Usage() {
    fprintf(stderr,
            "usage: mapgen boxroom|tworooms|stairs|featureroom <out.bsp>\n"
            "       mapgen sample <out.bsp>\n"
            "       mapgen samplefiles <folder> <out.json>\n"
            "       mapgen patchroom|terrainfield|fenceroom <out.bsp>\n"
            "       mapgen fencefiles <folder>\n"
            "       mapgen crates <brushes> <out.bsp>\n"
            "       mapgen corridor <areas> <out.bsp>\n"
            "       mapgen broken <fault>|list [out.bsp]\n"
            "       mapgen drawn boxroom|tworooms|patchroom|featureroom|skyroom|staticroom|terrainfield <out.bsp> [lightmap value]\n"
            "       mapgen hall <faces> <out.bsp>\n"
            "       mapgen textures boxroom|tworooms|patchroom|featureroom|skyroom|staticroom|terrainfield|hall <folder>\n"
            "       mapgen drawbroken <fault>|list [out.bsp]\n");
    return 2;
}

// A checkered 4 x 4 fence in each of the forms the engine reads.
static int WriteFenceFiles(const std::string &folder) {
    std::vector<uint8_t> rgba;
    for (int t = 0; t < 4; t++)
        for (int s = 0; s < 4; s++) rgba.insert(rgba.end(), {10, 20, 30, (uint8_t)(((s + t) & 1) ? 0 : 255)});
    const auto bits = mapgen::MaskBits(4, 4, [](int s, int t) { return ((s + t) & 1) == 0; });
    const bool ok = mapgen::WriteFile(folder + "/grate.fcm", mapgen::FcmBytes(4, 4, bits)) &&
                    mapgen::WriteFile(folder + "/grate.ftx", mapgen::FtxBytes(4, 4, 1, rgba)) &&
                    mapgen::WriteFile(folder + "/grate24.tga", mapgen::TgaBytes(4, 4, 24, false, rgba)) &&
                    mapgen::WriteFile(folder + "/grate32.tga", mapgen::TgaBytes(4, 4, 32, false, rgba)) &&
                    mapgen::WriteFile(folder + "/grate_rle.tga", mapgen::TgaBytes(4, 4, 32, true, rgba));
    if (!ok) fprintf(stderr, "mapgen: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}

// The drawn ready maps by name; the hall has 100 faces here.
static bool DrawnMap(const std::string &name, int lightmapValue, mapgen::Bsp *bsp) {
    if (name == "boxroom") *bsp = mapgen::DrawnBoxRoom(1, (uint8_t)lightmapValue);
    else if (name == "tworooms") *bsp = mapgen::DrawnTwoRooms();
    else if (name == "patchroom") *bsp = mapgen::DrawnPatchRoom();
    else if (name == "featureroom") *bsp = mapgen::DrawnFeatureRoom();
    else if (name == "staticroom") *bsp = mapgen::DrawnStaticRoom();
    else if (name == "hall") *bsp = mapgen::Hall(100);
    else if (name == "terrainfield") *bsp = mapgen::DrawnTerrainField();
    else if (name == "skyroom") *bsp = mapgen::DrawnSkyRoom();
    else return false;
    // a value below 0: no lightmaps at all (small files for fuzz seeds)
    if (lightmapValue < 0) bsp->rawLumps.erase(mapgen::LUMP_LIGHTMAPS);
    return true;
}

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    const std::string kind = argv[1];
    std::string bytes, out;
    if ((kind == "boxroom" || kind == "tworooms" || kind == "stairs" || kind == "featureroom") &&
        argc == 3) {
        bytes = kind == "boxroom"    ? mapgen::BoxRoom().Serialize()
                : kind == "tworooms" ? mapgen::TwoRooms().Serialize()
                : kind == "stairs"   ? mapgen::Stairs().Serialize()
                                     : mapgen::FeatureRoom().Serialize();
        out = argv[2];
    } else if (kind == "sample" && argc == 3) {
        bytes = mapgen::SampleMap().Serialize();
        out = argv[2];
    } else if (kind == "samplefiles" && argc == 4) {
        // the sample map's images, sky script and box, and its description
        for (const auto &[path, bytes] : mapgen::SampleFiles(mapgen::SampleMap())) {
            if (!mapgen::WriteFile(std::string(argv[2]) + "/" + path, bytes)) {
                fprintf(stderr, "mapgen: cannot write into %s\n", argv[2]);
                return 1;
            }
        }
        bytes = mapgen::SampleDescription();
        out = argv[3];
    } else if ((kind == "patchroom" || kind == "terrainfield" || kind == "fenceroom") &&
               argc == 3) {
        bytes = kind == "patchroom"      ? mapgen::PatchRoom().Serialize()
                : kind == "terrainfield" ? mapgen::TerrainField().Serialize()
                                         : mapgen::FenceRoom().Serialize();
        out = argv[2];
    } else if (kind == "fencefiles" && argc == 3) {
        return WriteFenceFiles(argv[2]);
    } else if ((kind == "crates" || kind == "corridor") && argc == 4) {
        const int n = atoi(argv[2]);
        bytes = kind == "crates" ? mapgen::CrateHall(n).Serialize() : mapgen::Corridor(n).Serialize();
        out = argv[3];
    } else if (kind == "broken" && argc >= 3) {
        for (mapgen::Fault f : mapgen::AllFaults()) {
            if (!strcmp(argv[2], "list")) {
                printf("%s\n", mapgen::FaultName(f));
            } else if (!strcmp(argv[2], mapgen::FaultName(f)) && argc == 4) {
                bytes = mapgen::MakeBroken(f);
                out = argv[3];
            }
        }
        if (!strcmp(argv[2], "list")) return 0;
        if (out.empty()) return Usage();
    } else if (kind == "drawn" && (argc == 4 || argc == 5)) {
        mapgen::Bsp bsp;
        if (!DrawnMap(argv[2], argc == 5 ? atoi(argv[4]) : 255, &bsp)) return Usage();
        bytes = bsp.Serialize();
        out = argv[3];
    } else if (kind == "hall" && argc == 4) {
        bytes = mapgen::Hall(atoi(argv[2])).Serialize();
        out = argv[3];
    } else if (kind == "textures" && argc == 4) {
        mapgen::Bsp bsp;
        if (!DrawnMap(argv[2], 255, &bsp)) return Usage();
        auto files = mapgen::ShaderImages(bsp);
        if (!strcmp(argv[2], "skyroom")) {
            const auto sky = mapgen::SkyRoomFiles();
            files.insert(files.end(), sky.begin(), sky.end());
        }
        for (const auto &[path, tga] : files) {
            if (!mapgen::WriteFile(std::string(argv[3]) + "/" + path, tga)) {
                fprintf(stderr, "mapgen: cannot write into %s\n", argv[3]);
                return 1;
            }
        }
        return 0;
    } else if (kind == "drawbroken" && argc >= 3) {
        for (mapgen::DrawFault f : mapgen::AllDrawFaults()) {
            if (!strcmp(argv[2], "list")) {
                printf("%s\n", mapgen::DrawFaultName(f));
            } else if (!strcmp(argv[2], mapgen::DrawFaultName(f)) && argc == 4) {
                bytes = mapgen::MakeDrawBroken(f);
                out = argv[3];
            }
        }
        if (!strcmp(argv[2], "list")) return 0;
        if (out.empty()) return Usage();
    } else {
        return Usage();
    }
    if (!mapgen::WriteFile(out, bytes)) {
        fprintf(stderr, "mapgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
