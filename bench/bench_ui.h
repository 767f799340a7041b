// What the UI benchmarks share: a renderer table that only counts its
// calls, so the figures are the layer's own work, and the steps that bring
// the engine, a scratch base folder and the UI layer up in one process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "renderer/font_record.h"

namespace tw {

/* ------------------------------------------------ the counting renderer */

inline long g_uiCalls;  // renderer calls so far
inline fontheader_t g_uiFont;  // what LoadFont hands out

inline refexport_t UICountingTable() {
    refexport_t t{};
    t.RegisterShaderNoMip = [](const char *) -> qhandle_t {
        g_uiCalls++;
        return 1;
    };
    t.Set2DWindow = [](int, int, int, int, float, float, float, float, float, float) { g_uiCalls++; };
    t.SetColor = [](const float *) { g_uiCalls++; };
    t.Scissor = [](int, int, int, int) { g_uiCalls++; };
    t.DrawStretchPic = [](float, float, float, float, float, float, float, float, qhandle_t) { g_uiCalls++; };
    t.DrawTilePic = [](float, float, float, float, qhandle_t) { g_uiCalls++; };
    t.DrawBox = [](float, float, float, float) { g_uiCalls++; };
    t.DrawString = [](const void *, const char *, float, float, int, qboolean) { g_uiCalls++; };
    t.LoadFont = [](const char *) -> void * { return &g_uiFont; };
    t.GetShaderWidth = [](qhandle_t) { return 8; };
    t.GetShaderHeight = [](qhandle_t) { return 8; };
    return t;
}

// The font 12 pixels a line with no glyphs.
inline void PlainUIFont() {
    for (int i = 0; i < 256; i++) g_uiFont.indirection[i] = -1;
    g_uiFont.height = 12;
}

/* ------------------------------------------------------------- start-up */

// The core services and the event queue, as start-up brings them up.
inline void StartUIEngine() {
    Com_InitCoreServices();
    Events_Init();
}

// What the engine prints from here on goes nowhere.
inline void SinkPrints() {
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
}

inline void WriteBenchFile(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A new scratch base folder made from TEMPL (ending in XXXXXX), with the
// default.cfg start-up insists on and an empty ui folder; its path.
inline std::string MakeUIBase(const char *templ) {
    std::string base = templ;
    if (!mkdtemp(base.data())) abort();
    std::string game = base + "/" + BASEGAME;
    if (system(("mkdir -p '" + game + "/ui'").c_str()) != 0) abort();
    WriteBenchFile(game + "/default.cfg", "// defaults\n");
    return base;
}

// The file system (re)started on BASE.
inline void UseBase(const std::string &base) {
    if (FS_IsUp()) FS_Shutdown(qtrue);
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    FS_InitFilesystem();
}

// The layer up over the counting table on an 800 x 600 screen, disconnected.
inline void StartCountedUI() {
    re = UICountingTable();
    cls.glconfig.vidWidth = 800;
    cls.glconfig.vidHeight = 600;
    cls.state = CA_DISCONNECTED;
    CL_InitializeUI();
}

}  // namespace tw
