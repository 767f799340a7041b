// Shared start-up of the client UI layer's fuzz targets: a renderer table
// that draws nothing, a scratch base folder for the file system, and the
// engine with its event queue.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cl_local.h"
#include "core/files.h"
#include "fuzz_support.h"
#include "objects/event_queue.h"
#include "renderer/font_record.h"

namespace twfuzz {

inline fontheader_t uiLayerFont;  // what LoadFont hands out

// Every 2-D entry the layer calls, drawing nothing; a target sets over it
// the entries it looks at.
inline refexport_t QuietUIRenderer() {
    refexport_t t{};
    t.RegisterShaderNoMip = [](const char *) -> qhandle_t { return 1; };
    t.Set2DWindow = [](int, int, int, int, float, float, float, float, float, float) {};
    t.SetColor = [](const float *) {};
    t.Scissor = [](int, int, int, int) {};
    t.DrawStretchPic = [](float, float, float, float, float, float, float, float, qhandle_t) {};
    t.DrawTilePic = [](float, float, float, float, qhandle_t) {};
    t.DrawBox = [](float, float, float, float) {};
    t.DrawString = [](const void *, const char *, float, float, int, qboolean) {};
    t.LoadFont = [](const char *) -> void * { return &uiLayerFont; };
    t.GetShaderWidth = [](qhandle_t) { return 8; };
    t.GetShaderHeight = [](qhandle_t) { return 8; };
    return t;
}

// The font 12 pixels a line with no glyphs.
inline void PlainUIFont() {
    for (int i = 0; i < 256; i++) uiLayerFont.indirection[i] = -1;
    uiLayerFont.height = 12;
}

inline void WriteFile(const std::string &path, const char *text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fputs(text, f);
    fclose(f);
}

// The engine's core services and its event queue.
inline void StartUIEngine() {
    InitEngine();
    Events_Init();
}

// A new scratch base folder made from TEMPL (ending in XXXXXX), with the
// default.cfg start-up insists on and an empty ui folder; its path.
inline std::string MakeUIBase(const char *templ) {
    std::string base = templ;
    if (!mkdtemp(base.data())) abort();
    std::string game = base + "/" + BASEGAME;
    if (system(("mkdir -p '" + game + "/ui'").c_str()) != 0) abort();
    WriteFile(game + "/default.cfg", "// defaults\n");
    return base;
}

// The file system started on BASE.
inline void StartUIFiles(const std::string &base) {
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    FS_InitFilesystem();
}

}  // namespace twfuzz
