// Brings the renderer up over the engine's core services as the client
// does, without the rest of the client: the client's import table, the
// renderer started through GetRefAPI and registered. Used by rview and by
// the renderer's tests, fuzz targets and benchmarks.
#pragma once

#include "renderer/renderer.h"
#include "renderer/views.h"

// The 53 import slots as the client fills them.
void RH_FillImports(refimport_t *imports);

// The core services (zone, commands, cvars), once per process.
void RH_InitCore(void);

// GetRefAPI with a freshly filled import table, then RE_BeginRegistration;
// null when the renderer refused the version.
refexport_t *RH_StartRenderer(glconfig_t *config);

// Every GL entry point and extension answers nothing (0, or an empty
// string): for timing the renderer's own work, with no driver below it.
void RH_UseNullGL(void);

// RH_UseNullGL, then RH_StartRenderer in a 640 x 480 window that "exists",
// which keeps the renderer from opening one: the start of the tests, fuzz
// targets and benchmarks that time or check the renderer's own work.
refexport_t *RH_StartNullRenderer(glconfig_t *config);

// Four frustum planes that hold everything, for walks that must reach
// every surface whatever the view's axes.
void RH_OpenFrustum(viewParms_t *view);

#include <string>
#include <vector>

// A scene described by a text script, one item a line ('#' starts a
// comment); positions in world units, colours as bytes:
//   camera  x y z                       (looking along +x; default 0 0 0)
//   sprite  x y z radius rotation shader [firstperson]
//   beam    x1 y1 z1 x2 y2 z2 shader
//   poly    shader n, then n corners: x y z s t r g b a
//   portal  x y z cx cy cz              (a mirror when c equals x)
struct RH_Poly {
    std::string shader;
    std::vector<polyVert_t> verts;
};
struct RH_Entity {
    refEntity_t ent;
    std::string shader;
};
struct RH_Scene {
    vec3_t camera = {0, 0, 0};
    std::vector<RH_Entity> entities;
    std::vector<RH_Poly> polys;
};

// The view RH_RenderScene renders: the whole window at fov 90 x 73.74
// from `origin` looking along +x, at `time`, without a world.
refdef_t RH_NoWorldView(const vec3_t origin, int time);
// The same window and fov over the world, from `origin` with the view
// angles (pitch, yaw, roll).
refdef_t RH_WorldView(const vec3_t origin, const vec3_t angles, int time);

// False with a message naming the line for text it cannot read.
bool RH_ParseScene(const char *text, RH_Scene *scene, std::string *error);
// Clears the scene, adds every item and renders it over the whole window
// at fov 90 x 73.74, without a world.
void RH_RenderScene(refexport_t *re, const RH_Scene &scene, int time);
