// The renderer started over the client's own import table, the core
// services it needs, and a GL table that does nothing for timing runs.
#include "ref_harness.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <type_traits>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "win32/client/glimp.h"

/* ---------------------------------------------------------------- table */

void RH_FillImports(refimport_t *ri) { CL_FillRefImports(ri); }

// Does its work on the first call only, so each test or tool can call it without knowing whether
// another has. The core services come up before the cvars are fetched.
void RH_InitCore(void) {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    com_developer = Cvar_Get("developer", "0", 0);
    com_timescale = Cvar_Get("timescale", "1", 0);
}

// Returns null when GetRefAPI() gives no table for this version; registration is then skipped and
// the caller has to check.
refexport_t *RH_StartRenderer(glconfig_t *config) {
    refimport_t imports;
    RH_FillImports(&imports);
    refexport_t *re = GetRefAPI(REF_API_VERSION, &imports);
    if (re) re->BeginRegistration(config);
    return re;
}

// Makes culling against these planes pass everything: with dist at -1e9, any ordinary point lies
// far on the front side. The normals are x, y, z and z again, type names the matching axis, and
// signbits is 0 because no component is negative.
void RH_OpenFrustum(viewParms_t *view) {
    for (int i = 0; i < 4; i++) {
        VectorSet(view->frustum[i].normal, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f);
        view->frustum[i].dist = -1e9f;
        view->frustum[i].type = (byte)(i < 3 ? i : 2);
        view->frustum[i].signbits = 0;
    }
}

/* --------------------------------------------------------------- null GL */

namespace {

// Left undefined on purpose, so an entry that is not an APIENTRY function pointer fails to
// compile.
template <typename F>
struct Nothing;
// Takes the signature apart to build a function with the same parameters and calling convention,
// which lets it stand in the table without a cast.
template <typename R, typename... A>
struct Nothing<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        // String queries get an empty string rather than null, so code that reads the text has
        // something to read. Other results are zero or null.
        if constexpr (std::is_same_v<R, const GLubyte *>)
            return (const GLubyte *)"";
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

}  // namespace

// The lists supply each entry's name, and decltype finds its signature from the table, so the
// macro ignores ret and params.
void RH_UseNullGL(void) {
#define NOTHING(ret, fn, params) glt.fn = Nothing<decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(NOTHING)
    GL_EXTENSION_LIST(NOTHING)
#undef NOTHING
}

// The table is filled before the renderer starts, so its GL calls already land in the empty
// functions. The picture size and limits are set by hand because the empty GL cannot report any.
refexport_t *RH_StartNullRenderer(glconfig_t *config) {
    RH_UseNullGL();
    glConfig.vidWidth = 640, glConfig.vidHeight = 480;
    glConfig.colorBits = 24, glConfig.maxTextureSize = 2048, glConfig.maxActiveTextures = 2;
    return RH_StartRenderer(config);
}

/* ---------------------------------------------------------- scene script */

namespace {

// Fails on a missing, malformed or non-finite number; values read before the failure stay in out.
bool ReadFloats(std::istringstream &in, float *out, int n) {
    for (int i = 0; i < n; i++)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    return true;
}

// Reads the rest of a line whose first word is already taken. An entity or poly joins the scene
// only once its whole line has been accepted.
bool ParseLine(std::istringstream &in, const std::string &word, RH_Scene *scene) {
    if (word == "camera") return ReadFloats(in, scene->camera, 3);
    RH_Entity item{};
    refEntity_t &e = item.ent;
    e.entityNumber = 1023;
    // Identity axes and full white are the defaults that the forms below leave alone.
    for (int k = 0; k < 3; k++) e.axis[k][k] = 1;
    memset(e.shaderRGBA, 255, 4);
    if (word == "sprite") {
        e.reType = RT_SPRITE;
        if (!ReadFloats(in, e.origin, 3) || !ReadFloats(in, &e.radius, 1) || !ReadFloats(in, &e.rotation, 1) ||
            !(in >> item.shader))
            return false;
        std::string flag;
        if (in >> flag) {
            if (flag != "firstperson") return false;
            e.renderfx |= RF_FIRST_PERSON;
        }
    } else if (word == "beam") {
        e.reType = RT_BEAM;
        if (!ReadFloats(in, e.origin, 3) || !ReadFloats(in, e.oldorigin, 3) || !(in >> item.shader)) return false;
    } else if (word == "portal") {
        e.reType = RT_PORTALSURFACE;
        if (!ReadFloats(in, e.origin, 3) || !ReadFloats(in, e.oldorigin, 3)) return false;
    } else if (word == "poly") {
        RH_Poly poly;
        int n = 0;
        // n starts at 0, so a missing count fails here as well as one outside 3 to 64.
        if (!(in >> poly.shader >> n) || n < 3 || n > 64) return false;
        for (int i = 0; i < n; i++) {
            polyVert_t v{};
            float c[4];
            if (!ReadFloats(in, v.xyz, 3) || !ReadFloats(in, v.st, 2) || !ReadFloats(in, c, 4)) return false;
            for (int k = 0; k < 4; k++) {
                // Checked before the cast, because converting an out-of-range float to a byte is
                // undefined. Fractions are dropped: 12.7 becomes 12.
                if (c[k] < 0 || c[k] > 255) return false;
                v.modulate[k] = (byte)c[k];
            }
            poly.verts.push_back(v);
        }
        scene->polys.push_back(poly);
        return true;
    } else {
        return false;
    }
    scene->entities.push_back(item);
    return true;
}

}  // namespace

bool RH_ParseScene(const char *text, RH_Scene *scene, std::string *error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); number++) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        // Keeps the decimal point a dot whatever the program's global locale is.
        in.imbue(std::locale::classic());
        std::string word;
        if (!(in >> word)) continue;
        if (!ParseLine(in, word, scene)) {
            *error = "line " + std::to_string(number) + ": cannot read \"" + word + "\"";
            return false;
        }
    }
    return true;
}

void RH_RenderScene(refexport_t *re, const RH_Scene &scene, int time) {
    re->ClearScene();
    for (const RH_Poly &p : scene.polys)
        re->AddPolyToScene(re->RegisterShader(p.shader.c_str()), (int)p.verts.size(), p.verts.data(), 1);
    for (const RH_Entity &item : scene.entities) {
        // A copy, since the scene is const and the shader handle must be looked up from this
        // renderer by name.
        refEntity_t e = item.ent;
        if (!item.shader.empty()) e.customShader = re->RegisterShader(item.shader.c_str());
        re->AddRefEntityToScene(&e);
    }
    const refdef_t fd = RH_NoWorldView(scene.camera, time);
    re->RenderScene(&fd);
}

refdef_t RH_WorldView(const vec3_t origin, const vec3_t angles, int time) {
    refdef_t fd{};
    fd.width = glConfig.vidWidth;
    fd.height = glConfig.vidHeight;
    fd.fov_x = 90;
    // Matches 90 degrees across on a 4:3 picture: 2 * atan(480 / 640) is 73.74.
    fd.fov_y = 73.74f;
    memcpy(fd.vieworg, origin, sizeof(vec3_t));
    AnglesToAxis(angles, fd.viewaxis);
    fd.time = time;
    return fd;
}

// Zero angles look along +x, so scripts place things at larger x than the camera to have them in
// front.
refdef_t RH_NoWorldView(const vec3_t origin, int time) {
    const vec3_t along = {0, 0, 0};
    refdef_t fd = RH_WorldView(origin, along, time);
    fd.rdflags = RDF_NOWORLDMODEL;
    return fd;
}
