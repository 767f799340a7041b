// mapgen: writes a generated version-19 map to a file.
//
//   mapgen boxroom|tworooms|stairs|featureroom <out.bsp>
//   mapgen crates <brushes> <out.bsp>
//   mapgen corridor <areas> <out.bsp>
//   mapgen broken <fault name> <out.bsp>     (mapgen broken list: the names)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mapgen/mapgen.h"

static int Usage() {
    fprintf(stderr,
            "usage: mapgen boxroom|tworooms|stairs|featureroom <out.bsp>\n"
            "       mapgen crates <brushes> <out.bsp>\n"
            "       mapgen corridor <areas> <out.bsp>\n"
            "       mapgen broken <fault>|list [out.bsp]\n");
    return 2;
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
    } else {
        return Usage();
    }
    if (!mapgen::WriteFile(out, bytes)) {
        fprintf(stderr, "mapgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
