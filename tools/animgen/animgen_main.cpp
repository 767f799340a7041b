// Writes the animation fixtures of the fuzz seeds: one animation in every
// form, and a few hostile variants, into the folder given.
//
//   animgen OUTDIR
//   animgen --still FILE HALF CHANNEL...  one still frame (version 14)
//   animgen --swing FILE HALF FRAMES DEGREES FRAMETIME CHANNEL...  a looping swing (version 14)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "animgen/animgen.h"

static void Save(const std::string &dir, const std::string &name, const std::string &bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

int main(int argc, char **argv) {
    if (argc >= 4 && std::string(argv[1]) == "--still") {
        const std::vector<std::string> channels(argv + 4, argv + argc);
        std::ofstream(argv[2], std::ios::binary) << animgen::WriteV14(animgen::Still(channels, (float)atof(argv[3])));
        return 0;
    }
    if (argc >= 7 && std::string(argv[1]) == "--swing") {
        const std::vector<std::string> channels(argv + 7, argv + argc);
        const animgen::Anim a =
            animgen::Swing(channels, (float)atof(argv[3]), atoi(argv[4]), (float)atof(argv[5]), (float)atof(argv[6]));
        std::ofstream(argv[2], std::ios::binary) << animgen::WriteV14(a);
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: animgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const animgen::Anim a = animgen::Make({"Bip01 rot", "Bip01 pos", "EYE_blink", "Bip01 Spine rot"}, 7, true);
    // The fuzz target takes one leading byte: odd for a converted file.
    Save(dir, "v14", std::string(1, '\0') + animgen::WriteV14(a));
    Save(dir, "v13", std::string(1, '\0') + animgen::WriteV13(a));
    Save(dir, "converted", std::string(1, '\1') + animgen::WriteConverted(a));
    animgen::Anim ignored = animgen::Make({"Bip01 rot", "Bip02 rot", "MOUTH_grimace"}, 4, false);
    Save(dir, "v14_ignored", std::string(1, '\0') + animgen::WriteV14(ignored));
    Save(dir, "v13_morph", std::string(1, '\0') + animgen::WriteV13(ignored));
    return 0;
}
