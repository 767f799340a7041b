// A scratch base folder for the fuzz targets that read through the file
// system: made once per process under the system's temporary folder, with
// the default.cfg start-up insists on, and the file system started on it
// with printing silenced.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "fuzz_support.h"

namespace twfuzz {

inline void SilentPrints(char *) {}

inline void WriteScratchFile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

// The game folder of the scratch base ("<base>/Tarnwheel"), with the file
// system up on it.
inline const std::string &ScratchGameDir() {
    static std::string dir = [] {
        InitEngine();
        static char printBuffer[4096];
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), SilentPrints);
        char templ[] = "/tmp/twfuzz.XXXXXX";
        if (!mkdtemp(templ)) abort();
        static std::string base = templ;
        atexit([] {
            if (system(("rm -rf '" + base + "'").c_str()) != 0) {
            }
        });
        std::string game = base + "/" + BASEGAME;
        if (system(("mkdir -p '" + game + "'").c_str()) != 0) abort();
        WriteScratchFile(game + "/default.cfg", "// defaults\n");
        Cvar_Set("fs_basepath", base.c_str());
        Cvar_Set("fs_homepath", base.c_str());
        FS_InitFilesystem();
        return game;
    }();
    return dir;
}

}  // namespace twfuzz
