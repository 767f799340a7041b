// rview: the renderer on its own. Starts the core services, the file system
// and the renderer, runs its command line ("+set r_clear 1 +screenshot
// +quit") as console commands and draws frames until "quit" or a frame
// count runs out. "set" lines apply before the renderer starts, so latched
// cvars such as r_mode take effect. "scene <file>" reads a scene script
// (see ref_harness.h) that every later frame renders.
//
// "-map maps/boxroom.bsp" loads a world after the renderer starts and
// "-camera x y z pitch yaw" places the viewer; each frame then renders
// the world's scene over the whole window (fov 90 x 73.74).
// "-dlight x y z radius r g b" adds a dynamic light to that scene and
// "-model name x y z" an entity drawing a model by its registered name
// ("*1": the map's first brush model); both may be given many times.
// "-debugline x1 y1 z1 x2 y2 z2 r g b" draws a debug line (through the
// renderer's R_DebugLine into the engine's shared array) in every frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "ref_harness.h"

struct RV_Light {
    float origin[3], radius, color[3];
};
struct RV_Model {
    std::string name;
    float origin[3];
};
struct RV_Line {
    float start[3], end[3], color[3];
};

static struct {
    bool quit;
    std::string map;
    float camera[5];  // x y z pitch yaw
    std::vector<RV_Light> lights;
    std::vector<RV_Model> models;
    std::vector<RV_Line> lines;
    bool haveScene;
    RH_Scene scene;
} rv;

static void RV_Quit_f(void) { rv.quit = true; }

static void RV_Scene_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: scene <file>\n");
        return;
    }
    std::ifstream file(Cmd_Argv(1), std::ios::binary);
    if (!file) Com_Error(ERR_FATAL, "scene: cannot open %s", Cmd_Argv(1));
    std::stringstream text;
    text << file.rdbuf();
    RH_Scene scene;
    std::string error;
    if (!RH_ParseScene(text.str().c_str(), &scene, &error))
        Com_Error(ERR_FATAL, "scene: %s: %s", Cmd_Argv(1), error.c_str());
    rv.scene = scene;
    rv.haveScene = true;
}

// The command line split at '+' into command lines; the options before
// them are taken out.
static std::vector<std::string> RV_CommandLines(int argc, char **argv) {
    std::vector<std::string> lines;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-map") && i + 1 < argc) {
            rv.map = argv[++i];
        } else if (!strcmp(argv[i], "-camera") && i + 5 < argc) {
            for (float &v : rv.camera) v = (float)atof(argv[++i]);
        } else if (!strcmp(argv[i], "-dlight") && i + 7 < argc) {
            RV_Light l;
            for (float &v : l.origin) v = (float)atof(argv[++i]);
            l.radius = (float)atof(argv[++i]);
            for (float &v : l.color) v = (float)atof(argv[++i]);
            rv.lights.push_back(l);
        } else if (!strcmp(argv[i], "-model") && i + 4 < argc) {
            RV_Model m;
            m.name = argv[++i];
            for (float &v : m.origin) v = (float)atof(argv[++i]);
            rv.models.push_back(m);
        } else if (!strcmp(argv[i], "-debugline") && i + 9 < argc) {
            RV_Line l;
            for (float &v : l.start) v = (float)atof(argv[++i]);
            for (float &v : l.end) v = (float)atof(argv[++i]);
            for (float &v : l.color) v = (float)atof(argv[++i]);
            rv.lines.push_back(l);
        } else if (argv[i][0] == '+') {
            lines.emplace_back(argv[i] + 1);
        } else if (!lines.empty()) {
            lines.back() += " ";
            lines.back() += argv[i];
        }
    }
    return lines;
}

// The world's scene from the camera.
static void RV_RenderWorld(refexport_t *re, const glconfig_t &config) {
    refdef_t fd;
    memset(&fd, 0, sizeof(fd));
    fd.width = config.vidWidth;
    fd.height = config.vidHeight;
    fd.fov_x = 90;
    fd.fov_y = 73.74f;
    VectorCopy(rv.camera, fd.vieworg);
    const vec3_t angles = {rv.camera[3], rv.camera[4], 0};
    AnglesToAxis(angles, fd.viewaxis);
    fd.time = Sys_Milliseconds();
    re->ClearScene();
    com_numDebugLines = 0;
    for (const RV_Line &l : rv.lines) re->DebugLine(l.start, l.end, l.color[0], l.color[1], l.color[2], 1);
    for (const RV_Light &l : rv.lights) re->AddLightToScene(l.origin, l.radius, l.color[0], l.color[1], l.color[2], 0);
    for (size_t i = 0; i < rv.models.size(); i++) {
        refEntity_t e;
        memset(&e, 0, sizeof(e));
        e.reType = RT_MODEL;
        e.hModel = re->RegisterTransientModel(rv.models[i].name.c_str());
        if (!e.hModel) Com_Error(ERR_FATAL, "-model: no model %s", rv.models[i].name.c_str());
        e.entityNumber = (int)i;
        VectorCopy(rv.models[i].origin, e.origin);
        VectorCopy(rv.models[i].origin, e.oldorigin);
        AxisClear(e.axis);
        e.scale = 1;
        memset(e.shaderRGBA, 255, 4);
        re->AddRefEntityToScene(&e);
    }
    re->RenderScene(&fd);
}

int main(int argc, char **argv) {
    Sys_Milliseconds();
    RH_InitCore();
    std::vector<std::string> lines = RV_CommandLines(argc, argv);
    cvar_t *frames = Cvar_Get("rv_frames", "100", 0);
    Cmd_AddCommand("quit", RV_Quit_f);
    Cmd_AddCommand("scene", RV_Scene_f);

    try {
        for (const std::string &line : lines)
            if (!strncmp(line.c_str(), "set ", 4)) Cmd_ExecuteString(line.c_str());
        FS_InitFilesystem();
        Cbuf_AddText("exec default.cfg\n");
        Cbuf_Execute(0);
        for (const std::string &line : lines)
            if (!strncmp(line.c_str(), "set ", 4)) Cmd_ExecuteString(line.c_str());

        Com_InitDebugLines();
        glconfig_t config;
        refexport_t *re = RH_StartRenderer(&config);
        if (!re) Com_Error(ERR_FATAL, "Couldn't initialize refresh");

        if (!rv.map.empty()) re->LoadWorld(rv.map.c_str());

        for (const std::string &line : lines) {
            Cbuf_AddText(line.c_str());
            Cbuf_AddText("\n");
        }
        for (int frame = 0; frame < frames->integer; frame++) {
            Cbuf_Execute(0);
            re->BeginFrame(0);
            if (!rv.map.empty()) RV_RenderWorld(re, config);
            if (rv.haveScene) RH_RenderScene(re, rv.scene, Sys_Milliseconds());
            re->EndFrame(nullptr, nullptr);
            if (rv.quit) break;
        }
        re->Shutdown(qtrue);
        FS_Shutdown(qtrue);
    } catch (const EngineError &) {
        fprintf(stderr, "rview: %s\n", Com_ErrorMessage());
        return 1;
    }
    return 0;
}
