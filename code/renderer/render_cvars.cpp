// The renderer's cvars, its console commands, the video mode table and the
// "gfxinfo" report. Registration is one table per flag group, in the order
// the cvars are registered, so the list reads like the configuration it
// makes; three cvars get range checks afterwards.
#include <cstdio>
#include <cmath>
#include <cstring>

#include "core/cvar.h"
#include "renderer/render_local.h"

// Fills the renderer's cvar pointers from static tables, then uses them to resolve video modes and
// to report the graphics set-up. RENDER_CVARS expands here into one global pointer per name, null
// until R_Register stores what Cvar_Get returns. R_Register therefore has to run before GfxInfo_f,
// and before R_GetModeInfo is asked for mode -1, since both read through those pointers. A new
// cvar needs its name in RENDER_CVARS and a table row, or a direct call as for fps; with the name
// alone its pointer stays null. GfxInfo_f also reads glConfig, glt and tr, so it belongs after the
// window is up.
#define RENDER_CVAR_DEFINE(name) cvar_t *name;
RENDER_CVARS(RENDER_CVAR_DEFINE)
#undef RENDER_CVAR_DEFINE

/* ----------------------------------------------------------- the cvars */

typedef struct {
    // Holds the address of the global pointer, not its value, because the tables are built before
    // a cvar exists.
    cvar_t **var;  // null: registered but kept by nobody in the renderer
    const char *name;
    // The default is text for numbers too, so "0.35" and "GL_BACK" can share one field.
    const char *value;
} cvarEntry_t;

// One flag value covers a whole table. Giving a cvar other flags means moving its row to another
// table, which also changes its place in the registration order.
typedef struct {
    int flags;
    const cvarEntry_t *entries;
    size_t count;
} cvarGroup_t;

// The console name is made from the variable's own name, so the two cannot drift apart: CV(r_mode,
// "3") becomes {&r_mode, "r_mode", "3"}.
#define CV(name, value) {&name, #name, value}
// For cvars without a global in RENDER_CVARS; the name has to be given as a string, and
// R_RegisterGroup drops the pointer it gets back.
#define CVN(name, value) {nullptr, name, value}

// Read as an index into r_vidModes, the r_mode default "3" is 640x480. The three r_custom values
// matter to R_GetModeInfo when it is asked for mode -1. With r_smp at "0", R_Init allocates one
// back end buffer instead of two.
static const cvarEntry_t archiveLatch[] = {
    CV(r_glDriver, "opengl32"), CV(r_allowExtensions, "1"), CV(r_ext_compressed_textures, "0"),
    CV(r_ext_gamma_control, "1"), CV(r_ext_multitexture, "1"), CV(r_ext_compiled_vertex_array, "1"),
    CV(r_ext_texture_env_add, "1"), CV(r_ext_texture_env_combine, "0"), CV(r_ext_aniso_filter, "0"),
    CV(r_forceClampToEdge, "0"), CV(r_picmip, "1"), CV(r_roundImagesDown, "1"), CV(r_textureDetails, "1"),
    CV(r_texturebits, "0"), CV(r_colorbits, "0"), CV(r_stereo, "0"), CV(r_stencilbits, "8"),
    CV(r_depthbits, "0"), CV(r_overBrightBits, "0"), CV(r_ignorehwgamma, "0"), CV(r_mode, "3"),
    CV(r_fullscreen, "1"), CV(r_customwidth, "1600"), CV(r_customheight, "1024"), CV(r_customaspect, "1"),
    CV(r_vertexLight, "0"), CV(r_smp, "0"), CV(r_ignoreFastPath, "1"), CV(r_subdivisions, "4"),
};

// Two of these defaults steer code directly: r_ignoreGLErrors "1" makes GL_CheckErrors return
// without raising an error, and r_primitives "0" makes the gfxinfo line depend on whether
// LockArraysEXT was found.
static const cvarEntry_t archive[] = {
    CV(r_geForce3WorkAround, "1"), CV(r_reset_tc_array, "1"), CV(r_flares, "0"), CV(r_ignoreGLErrors, "1"),
    CV(r_fastsky, "0"), CV(r_drawSun, "0"), CV(r_dlightBacks, "1"), CV(r_finish, "0"),
    CV(r_textureMode, "GL_LINEAR_MIPMAP_NEAREST"), CV(r_swapInterval, "0"), CV(r_gamma, "1"),
    CV(r_facePlaneCull, "1"), CV(r_primitives, "0"), CV(r_lodscale, "5"), CV(r_lodcap, "0.35"),
    CV(r_lodviewmodelcap, "0.25"), CV(r_fastentlight, "1"), CV(r_entlight_errbound, "6"),
    CV(r_entlight_cubelevel, "0"), CV(r_entlight_cubefraction, "0.5"), CV(r_entlight_maxcalc, "2"),
    CV(r_stipplelines, "1"), CV(r_light_int_scale, "0.05"), CV(r_light_nolight, "0"),
    CV(r_lightcoronasize, ".1"), CV(r_debuglines_depthmask, "0"), CV(vss_smoothsmokelight, "1"),
    CV(r_sse, "0"), CV(ter_minMarkRadius, "8"), CV(ter_fastMarks, "1"),
};

// r_displayRefresh is in this table, so its range check in R_Register has to wait until this group
// is in.
static const cvarEntry_t latch[] = {
    CV(r_colorMipLevels, "0"), CV(r_displayRefresh, "0"), CV(r_mapOverBrightBits, "1"), CV(r_intensity, "1"),
    CV(g_numdebuglines, "4096"), CV(r_loadjpg, "1"), CV(r_loadftx, "0"),
};

static const cvarEntry_t latchCheat[] = {
    CV(r_fullbright, "0"), CV(r_singleShader, "0"), CV(r_fastdlights, "1"),
};

// A table of one row, because a group carries a single flag value and no other table has this
// pair.
static const cvarEntry_t archiveCheat[] = {
    CV(r_lodCurveError, "250"),
};

// Supplies r_znear, whose range check reads through the pointer stored here and so has to come
// later in R_Register.
static const cvarEntry_t cheat[] = {
    CV(r_znear, "4"), CV(r_ambientScale, "0.6"), CV(r_directedScale, "1"), CV(r_debugSort, "0"),
    CV(r_nocurves, "0"), CV(r_drawworld, "1"), CV(r_portalOnly, "0"), CV(r_flareSize, "40"),
    CV(r_flareFade, "7"), CV(r_showSmp, "0"), CV(r_skipBackEnd, "0"), CV(r_measureOverdraw, "0"),
    CV(r_norefresh, "0"), CV(r_drawentities, "1"), CV(r_drawentitypoly, "1"), CV(r_drawstaticmodels, "1"),
    CV(r_drawstaticmodelpoly, "1"), CV(r_drawbrushes, "1"), CV(r_drawbrushmodels, "1"), CV(r_drawterrain, "1"),
    CV(r_drawsprites, "1"), CV(r_drawspherelights, "1"), CV(r_staticlod, "1"), CV(r_ignore, "1"),
    CV(r_nocull, "0"), CV(r_showcull, "0"), CV(r_novis, "0"), CV(r_showcluster, "0"), CV(r_speeds, "0"),
    CV(r_verbose, "0"), CV(r_logFile, "0"), CV(r_debugSurface, "0"), CV(r_nobind, "0"), CV(r_showtris, "0"),
    CV(r_showsky, "0"), CV(r_shownormals, "0"), CV(r_showhbox, "0"), CV(r_showstaticbboxes, "0"),
    CV(r_clear, "0"), CV(r_offsetfactor, "-1"), CV(r_offsetunits, "-2"), CV(r_drawBuffer, "GL_BACK"),
    CV(r_lockpvs, "0"), CV(r_noportals, "0"), CV(r_entlightmap, "0"), CV(r_entlight_scale, "1.3"),
    CV(r_light_lines, "0"), CV(r_light_sun_line, "0"), CV(r_light_showgrid, "0"), CV(r_farplane, "0"),
    CV(r_farplane_color, ".5 .5 .5"), CV(r_farplane_nocull, "0"), CV(r_farplane_nofog, "0"),
};

// The sky portal pair comes twice, right after the far plane cvars and in
// the unflagged group; the second registration finds the first.
static const cvarEntry_t skyPortal[] = {
    CV(r_skyportal, "0"), CV(r_skyportal_origin, "0 0 0"),
};

// The lod_ rows keep no pointer, so code that wants one of these values has to ask for it by name.
static const cvarEntry_t temp[] = {
    CV(r_showImages, "0"), CV(r_showlod, "0"), CV(r_showstaticlod, "0"), CV(r_uselod, "1"),
    CVN("lod_LOD", "0"), CVN("lod_minLOD", "1.0"), CVN("lod_maxLOD", "0.3"), CVN("lod_LOD_slider", "0.5"),
    CVN("lod_edit_0", "0"), CVN("lod_edit_1", "0"), CVN("lod_edit_2", "0"), CVN("lod_edit_3", "0"),
    CVN("lod_edit_4", "0"), CVN("lod_curve_0_val", "0"), CVN("lod_curve_1_val", "0"),
    CVN("lod_curve_2_val", "0"), CVN("lod_curve_3_val", "0"), CVN("lod_curve_4_val", "0"),
    CVN("lod_curve_0_slider", "0"), CVN("lod_curve_1_slider", "0"), CVN("lod_curve_2_slider", "0"),
    CVN("lod_curve_3_slider", "0"), CVN("lod_curve_4_slider", "0"), CVN("lod_pitch_val", "0"),
    CVN("lod_zee_val", "0"), CVN("lod_mesh", "0"), CVN("lod_meshname", ""), CVN("lod_tikiname", ""),
    CVN("lod_metric", "0.0"), CVN("lod_tris", ""), CVN("lod_save", "0"), CVN("lod_position", "0 0 0"),
    CVN("lod_tool", "0"),
};

static const cvarEntry_t rom[] = {
    CV(r_useglfog, "1"),
};

// Every row is a CVN, so registering this table creates the cvars without setting a renderer
// global.
static const cvarEntry_t systemInfo[] = {
    CVN("r_static_shaderdata0", "0"), CVN("r_static_shaderdata1", "0"), CVN("r_static_shaderdata2", "0"),
    CVN("r_static_shaderdata3", "0"), CVN("r_static_shadermultiplier0", "1"),
    CVN("r_static_shadermultiplier1", "1"), CVN("r_static_shadermultiplier2", "1"),
    CVN("r_static_shadermultiplier3", "1"),
};

// The defaults of r_maxpolys, r_maxpolyverts and r_maxtermarks equal the minimums in R_Init.
// Lowering them here alone changes nothing in the buffer sizes, because R_Init raises smaller
// values to 600, 3000 and 1024.
static const cvarEntry_t plain[] = {
    CV(r_lerpmodels, "1"), CV(r_printShaders, "0"), CV(r_lightmap, "0"), CV(r_drawstaticdecals, "0"),
    CV(cg_shadows, "1"), CV(r_maxpolys, "600"), CV(r_maxpolyverts, "3000"), CV(r_maxtermarks, "1024"),
};

// Split from the plain table, though the flags are the same, so that the second skyPortal
// registration can fall between the two.
static const cvarEntry_t plainTail[] = {
    CV(r_showportal, "0"), CV(sys_cpuid, "0"),
};

// The row count comes from sizeof, so adding a row needs no other edit. It works on a real array;
// a pointer passed as the table would give a wrong count.
#define GROUP(flags, table) {flags, table, sizeof(table) / sizeof(table[0])}

// Takes a const reference so that the braced list made by GROUP can be passed straight in as a
// temporary.
static void R_RegisterGroup(const cvarGroup_t &group) {
    for (size_t i = 0; i < group.count; i++) {
        const cvarEntry_t &e = group.entries[i];
        cvar_t *cv = ri.Cvar_Get(e.name, e.value, group.flags);
        // Rows made with CVN have a null address here and are registered without storing the
        // result.
        if (e.var) *e.var = cv;
    }
}

/* -------------------------------------------------------- range checks */

void R_CheckCvarRange(cvar_t *cv, float minVal, float maxVal, qboolean shouldBeIntegral) {
    // The fraction itself is tested: the integer field of a cvar is already
    // truncated, so comparing it with the truncated float never differs.
    if (shouldBeIntegral && cv->value != (float)(int)cv->value) {
        // With r_picmip at 2.5 the cast gives 2, which differs from 2.5, so the warning is printed
        // and the cvar is set to "2". The cast cuts toward zero and does not round: 2.9 also
        // becomes 2.
        ri.Printf(3, "WARNING: cvar '%s' must be integral (%f)\n", cv->name, cv->value);
        char text[32];
        snprintf(text, sizeof(text), "%d", (int)cv->value);
        ri.Cvar_Set(cv->name, text);
    }
    char text[64];
    // The range test follows the integral one and is not an alternative to it, so a value can fail
    // both: 20.5 in r_picmip gets the integral warning and then the one for exceeding 16. Both
    // limits are themselves accepted.
    if (cv->value < minVal) {
        ri.Printf(3, "WARNING: cvar '%s' out of range (%f < %f)\n", cv->name, cv->value, minVal);
        // %f writes six decimals, so the 0.001 minimum of r_znear is stored as "0.001000". A limit
        // much smaller than a millionth would be written as zero.
        snprintf(text, sizeof(text), "%f", minVal);
        ri.Cvar_Set(cv->name, text);
    } else if (cv->value > maxVal) {
        ri.Printf(3, "WARNING: cvar '%s' out of range (%f > %f)\n", cv->name, cv->value, maxVal);
        snprintf(text, sizeof(text), "%f", maxVal);
        ri.Cvar_Set(cv->name, text);
    }
}

/* ---------------------------------------------------------- registration */

void R_Register(void) {
    // From here the order matters: a range check dereferences its cvar, so it has to follow the
    // group that fills that pointer.
    R_RegisterGroup(GROUP(CVAR_ARCHIVE | CVAR_LATCH, archiveLatch));
    R_RegisterGroup(GROUP(CVAR_ARCHIVE, archive));
    R_RegisterGroup(GROUP(CVAR_LATCH, latch));
    // r_picmip came in with the first group and r_displayRefresh with the one just above, so this
    // is the earliest point at which both can be checked.
    R_CheckCvarRange(r_picmip, 0, 16, qtrue);
    R_CheckCvarRange(r_displayRefresh, 0, 200, qtrue);
    R_RegisterGroup(GROUP(CVAR_LATCH | CVAR_CHEAT, latchCheat));
    R_RegisterGroup(GROUP(CVAR_ARCHIVE | CVAR_CHEAT, archiveCheat));
    R_RegisterGroup(GROUP(CVAR_CHEAT, cheat));
    R_RegisterGroup(GROUP(0, skyPortal));
    // The near plane is a distance, not a count: its minimum is a fraction.
    R_CheckCvarRange(r_znear, 0.001f, 200, qfalse);
    R_RegisterGroup(GROUP(CVAR_TEMP, temp));
    R_RegisterGroup(GROUP(CVAR_ROM, rom));
    R_RegisterGroup(GROUP(CVAR_SYSTEMINFO, systemInfo));
    R_RegisterGroup(GROUP(0, plain));
    R_RegisterGroup(GROUP(0, skyPortal));
    R_RegisterGroup(GROUP(0, plainTail));
    r_precacheimages = Cvar_Get("r_precacheimages", "0", 0);
    fps = ri.Cvar_Get("fps", "0", 0);

    // RE_Shutdown removes these commands through its own list of names, so a command added here
    // has to be added there too. "modellist" and "modelist" differ by one letter and are separate
    // commands.
    ri.Cmd_AddCommand("imagelist", R_ImageList_f);
    ri.Cmd_AddCommand("shaderlist", R_ShaderList_f);
    ri.Cmd_AddCommand("skinlist", R_SkinList_f);
    ri.Cmd_AddCommand("modellist", R_ModelList_f);
    ri.Cmd_AddCommand("modelist", R_ModeList_f);
    ri.Cmd_AddCommand("screenshot", R_ScreenShot_f);
    ri.Cmd_AddCommand("screenshotJPEG", R_ScreenShotJPEG_f);
    ri.Cmd_AddCommand("gfxinfo", GfxInfo_f);
}

/* --------------------------------------------------------------- modes */

typedef struct {
    // The text repeats the mode number and size by hand. R_ModeList_f prints this string while
    // R_GetModeInfo returns the numbers, so both have to change together.
    const char *description;
    int width, height;
    // Multiplies the height when the window aspect is worked out; 1 means square pixels.
    float pixelAspect;
} vidmode_t;

// The position in this table is the mode number, so inserting or reordering rows would change what
// a stored r_mode selects. New modes go at the end.
static const vidmode_t r_vidModes[] = {
    {"Mode  0: 320x240", 320, 240, 1},     {"Mode  1: 400x300", 400, 300, 1},
    {"Mode  2: 512x384", 512, 384, 1},     {"Mode  3: 640x480", 640, 480, 1},
    {"Mode  4: 800x600", 800, 600, 1},     {"Mode  5: 960x720", 960, 720, 1},
    {"Mode  6: 1024x768", 1024, 768, 1},   {"Mode  7: 1152x864", 1152, 864, 1},
    {"Mode  8: 1280x1024", 1280, 1024, 1}, {"Mode  9: 1600x1200", 1600, 1200, 1},
    {"Mode 10: 2048x1536", 2048, 1536, 1}, {"Mode 11: 856x480 (wide)", 856, 480, 1},
};
static const int s_numVidModes = (int)(sizeof(r_vidModes) / sizeof(r_vidModes[0]));

qboolean R_GetModeInfo(int *width, int *height, float *windowAspect, int mode) {
    // With twelve rows the accepted range is -1 to 11. On failure the three outputs are left
    // untouched, so the caller has to test the result before using them.
    if (mode < -1 || mode >= s_numVidModes) return qfalse;
    // The custom mode has no table row. Its aspect is taken from r_customaspect as given and is
    // not derived from the custom width and height.
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        *windowAspect = r_customaspect->value;
        return qtrue;
    }
    // Mode 3 gives 640 / (480 * 1), about 1.33, and mode 11 gives 856 / 480, about 1.78. The float
    // cast and the float pixelAspect keep the division from being an integer one.
    const vidmode_t &vm = r_vidModes[mode];
    *width = vm.width;
    *height = vm.height;
    *windowAspect = (float)vm.width / (vm.height * vm.pixelAspect);
    return qtrue;
}

void R_ModeList_f(void) {
    ri.Printf(0, "\n");
    for (const vidmode_t &vm : r_vidModes) ri.Printf(0, "%s\n", vm.description);
    ri.Printf(0, "\n");
}

/* ------------------------------------------------------------- gfxinfo */

void GfxInfo_f(void) {
    // Indexed by the result of a comparison, which is 0 or 1, so the uses below compare against
    // zero or nullptr before indexing.
    static const char *const enablestrings[] = {"disabled", "enabled"};
    ri.Printf(0, "\nGL_VENDOR: %s\n", glConfig.vendor_string);
    ri.Printf(0, "GL_RENDERER: %s\n", glConfig.renderer_string);
    ri.Printf(0, "GL_VERSION: %s\n", glConfig.version_string);
    ri.Printf(0, "GL_EXTENSIONS: %s\n", glConfig.extensions_string);
    ri.Printf(0, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    ri.Printf(0, "GL_MAX_ACTIVE_TEXTURES_ARB: %d\n", glConfig.maxActiveTextures);
    ri.Printf(0, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
              glConfig.depthBits, glConfig.stencilBits);
    // The mode number comes from the cvar but the size comes from glConfig. The format has no
    // newline, because the refresh rate printed next finishes the line.
    ri.Printf(0, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
              r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    if (glConfig.displayFrequency)
        ri.Printf(0, "%d\n", glConfig.displayFrequency);
    else
        ri.Printf(0, "N/A\n");
    if (glConfig.deviceSupportsGamma)
        ri.Printf(0, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightBits);
    else
        ri.Printf(0, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);
    // The renderer keeps no pointer for this cvar, so it is fetched by name at each report.
    ri.Printf(0, "CPU: %s\n", ri.Cvar_Get("sys_cpustring", "", 0)->string);

    // Compiled vertex arrays count as present when the entry point was found, whatever
    // r_ext_compiled_vertex_array says now.
    bool cva = glt.LockArraysEXT != nullptr;
    ri.Printf(0, "rendering primitives: ");
    switch (r_primitives->integer) {
    // Value 0 is the automatic choice: one glDrawElements call if arrays can be locked, otherwise
    // glArrayElement. Values 1 and 2 name one of these two paths regardless of cva.
    case 0: ri.Printf(0, cva ? "single glDrawElements\n" : "multiple glArrayElement\n"); break;
    case 1: ri.Printf(0, "multiple glArrayElement\n"); break;
    case 2: ri.Printf(0, "single glDrawElements\n"); break;
    case 3: ri.Printf(0, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    case -1: ri.Printf(0, "none\n"); break;
    default: break;
    }

    ri.Printf(0, "texturemode: %s\n", r_textureMode->string);
    ri.Printf(0, "picmip: %d\n", r_picmip->integer);
    ri.Printf(0, "texture bits: %d\n", r_texturebits->integer);
    ri.Printf(0, "multitexture: %s\n", enablestrings[glt.ActiveTextureARB != nullptr]);
    ri.Printf(0, "compiled vertex arrays: %s\n", enablestrings[cva]);
    ri.Printf(0, "texenv add: %s\n", enablestrings[glConfig.textureEnvAddAvailable != 0]);
    ri.Printf(0, "compressed textures: %s\n", enablestrings[glConfig.textureCompression != 0]);
    // Either the cvar or the hardware type is enough for this line, so it can appear with
    // r_vertexLight at 0.
    if (r_vertexLight->integer || glConfig.hardwareType == 4)
        ri.Printf(0, "HACK: using vertex lightmap approximation\n");
    if (glConfig.hardwareType == 3) ri.Printf(0, "HACK: ragePro approximations\n");
    if (glConfig.hardwareType == 2) ri.Printf(0, "HACK: riva128 approximations\n");
    if (glConfig.smpActive) ri.Printf(0, "Using dual processor acceleration\n");
    if (r_finish->integer) ri.Printf(0, "Forcing glFinish\n");
}
