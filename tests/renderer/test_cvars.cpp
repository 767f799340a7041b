// Registration of the renderer's cvars and commands, the three range
// checks, the video modes and the mode listing.
#include <algorithm>

#include "core/cmd.h"
#include "ref_harness.h"
#include "renderer_harness.h"

namespace tw {
namespace {

using RendererCvars = RecordingRenderer;

// The default is read from resetString and not from the current value, so a cvar that was set to
// something else before or after registration still passes.
TEST_F(RendererCvars, EachGroupRegistersWithItsFlagsAndDefaults) {
    struct Case {
        const char *name, *value;
        int flags;
    } cases[] = {
        {"r_glDriver", "opengl32", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_subdivisions", "4", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE},
        {"ter_fastMarks", "1", CVAR_ARCHIVE},
        {"r_loadftx", "0", CVAR_LATCH},
        {"r_fastdlights", "1", CVAR_LATCH | CVAR_CHEAT},
        {"r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_CHEAT},
        {"r_drawBuffer", "GL_BACK", CVAR_CHEAT},
        {"r_farplane_color", ".5 .5 .5", CVAR_CHEAT},
        {"lod_position", "0 0 0", CVAR_TEMP},
        {"lod_meshname", "", CVAR_TEMP},
        {"r_useglfog", "1", CVAR_ROM},
        {"r_static_shadermultiplier3", "1", CVAR_SYSTEMINFO},
        {"r_maxtermarks", "1024", 0},
        {"r_skyportal_origin", "0 0 0", 0},
        {"r_precacheimages", "0", 0},
        {"fps", "0", 0},
    };
    for (const Case &c : cases) {
        cvar_t *cv = Cvar_FindVar(c.name);
        // The assertion ends the test before a missing cvar is dereferenced below.
        ASSERT_NE(cv, nullptr) << c.name;
        EXPECT_STREQ(cv->resetString, c.value) << c.name;
        // CVAR_USER_CREATED is left out of the comparison. All other bits must match exactly, so
        // an extra flag fails just as a missing one does.
        EXPECT_EQ(cv->flags & ~CVAR_USER_CREATED, c.flags) << c.name;
    }
}

// Valid modes run from -1 to 11, with -2 and 12 as the first values outside. Table modes derive
// the aspect from width over height, but mode -1 reports 1.0 although 1600 / 1024 would be 1.5625.
TEST_F(RendererCvars, ModeInfoForTheTableAndOutside) {
    struct Case {
        int mode;
        bool valid;
        int width, height;
        float aspect;
    } cases[] = {{-2, false, 0, 0, 0},        {-1, true, 1600, 1024, 1.0f},          {0, true, 320, 240, 320.0f / 240},
                 {3, true, 640, 480, 4.0f / 3}, {11, true, 856, 480, 856.0f / 480}, {12, false, 0, 0, 0}};
    for (const Case &c : cases) {
        int w = 0, h = 0;
        float a = 0;
        EXPECT_EQ(R_GetModeInfo(&w, &h, &a, c.mode) != 0, c.valid) << c.mode;
        // For a refused mode only the return value counts; what happens to the outputs is left
        // open.
        if (!c.valid) continue;
        EXPECT_EQ(w, c.width) << c.mode;
        EXPECT_EQ(h, c.height) << c.mode;
        EXPECT_FLOAT_EQ(a, c.aspect) << c.mode;
    }
}

TEST_F(RendererCvars, ModeListIsFourteenLines) {
    PrintCapture capture;
    Cmd_ExecuteString("modelist");
    std::string text = capture.text();
    // An empty line, twelve modes numbered 0 to 11 and a closing empty line make 1 + 12 + 1 = 14
    // newlines. The two checks below pin the first and last of them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
    EXPECT_EQ(text.substr(0, 18), "\nMode  0: 320x240\n");
    EXPECT_NE(text.find("Mode 11: 856x480 (wide)\n\n"), std::string::npos);
}

// The checks run at registration: each case sets the cvar first, then
// registers again.
TEST_F(RendererCvars, RangeChecksClampAndMakeIntegral) {
    // The form of the new value tells which rule changed it. Clamping writes the limit with six
    // decimals, so 20 becomes "16.000000", while dropping a fraction writes a plain integer, so
    // 1.5 becomes "1". A value that passes keeps the text it was given.
    struct Case {
        const char *name, *given, *after, *warning;
    } cases[] = {
        {"r_picmip", "20", "16.000000", "WARNING: cvar 'r_picmip' out of range (20.000000 > 16.000000)\n"},
        {"r_picmip", "-1", "0.000000", "WARNING: cvar 'r_picmip' out of range (-1.000000 < 0.000000)\n"},
        {"r_picmip", "1.5", "1", "WARNING: cvar 'r_picmip' must be integral (1.500000)\n"},
        {"r_displayRefresh", "60.25", "60", "must be integral (60.250000)"},
        {"r_displayRefresh", "300", "200.000000", "out of range (300.000000 > 200.000000)"},
        {"r_znear", "0", "0.001000", "WARNING: cvar 'r_znear' out of range (0.000000 < 0.001000)\n"},
        {"r_znear", "0.5", "0.5", nullptr},
        {"r_picmip", "2", "2", nullptr},
    };
    Cvar_Set("developer", "1");
    for (const Case &c : cases) {
        Cvar_Set(c.name, c.given);
        // The capture starts after the cvar is set, so it holds only what the check itself prints.
        PrintCapture capture;
        // The limits follow from the name: r_picmip is 0 to 16 and r_displayRefresh 0 to 200, both
        // whole numbers, and r_znear is 0.001 to 200 with fractions allowed.
        R_CheckCvarRange(Cvar_FindVar(c.name), !strcmp(c.name, "r_znear") ? 0.001f : 0,
                         !strcmp(c.name, "r_picmip") ? 16 : 200, strcmp(c.name, "r_znear") != 0);
        EXPECT_STREQ(Cvar_VariableString(c.name), c.after) << c.name << " " << c.given;
        std::string text = capture.text();
        if (c.warning)
            EXPECT_NE(text.find(c.warning), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    }
}

// The command reads glConfig and the cvars when it runs, so each case can write them by hand
// without restarting the renderer. The vertex lightmap line has two independent causes, hardware
// type 4 or r_vertexLight, and a frequency of 0 is shown as N/A.
TEST_F(RendererCvars, GfxInfoReportsTheConfigurationAndCardHacks) {
    struct Case {
        int hardwareType, frequency, gamma;
        const char *vertexLight, *fullscreen;
        std::vector<const char *> present, absent;
    } cases[] = {
        {0, 0, 0, "0", "1", {"MODE: 3, 640 x 480 fullscreen hz:N/A\n", "GAMMA: software w/ 0 overbright bits\n"},
         {"HACK"}},
        {2, 75, 1, "0", "0", {"windowed hz:75\n", "GAMMA: hardware w/ 0 overbright bits\n", "HACK: riva128 approximations\n"},
         {"ragePro", "vertex lightmap"}},
        {3, 0, 0, "0", "1", {"HACK: ragePro approximations\n"}, {"riva128", "vertex lightmap"}},
        {4, 0, 0, "0", "1", {"HACK: using vertex lightmap approximation\n"}, {"ragePro"}},
        {0, 0, 0, "1", "1", {"HACK: using vertex lightmap approximation\n"}, {"ragePro", "riva128"}},
    };
    for (const Case &c : cases) {
        glConfig.hardwareType = c.hardwareType;
        glConfig.displayFrequency = c.frequency;
        glConfig.deviceSupportsGamma = c.gamma;
        Cvar_Set("r_vertexLight", c.vertexLight);
        Cvar_Set("r_fullscreen", c.fullscreen);
        PrintCapture capture;
        Cmd_ExecuteString("gfxinfo");
        std::string text = capture.text();
        for (const char *line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // The absent lines catch a hack reported for the wrong card or carried over from the case
        // before.
        for (const char *line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line;
        EXPECT_NE(text.find("PIXELFORMAT: color(24-bits) Z(0-bit) stencil(8-bits)\n"), std::string::npos);
        EXPECT_NE(text.find("rendering primitives: single glDrawElements\n"), std::string::npos);
        EXPECT_NE(text.find("multitexture: enabled\n"), std::string::npos);
    }
}

// This uses no fixture because the values must be in place before R_Register runs. The core is
// therefore started by hand, and the renderer's import table is filled before registration calls
// through it.
TEST(RendererCvarsAtStart, AFractionalPicmipIsMadeWholeByRegistration) {
    refimport_t imports;
    RH_InitCore();
    Cvar_Set("r_picmip", "1.5");
    Cvar_Set("r_znear", "0.25");
    RH_FillImports(&imports);
    ri = imports;
    R_Register();
    EXPECT_STREQ(Cvar_VariableString("r_picmip"), "1");
    // A fraction within the limits is legal for r_znear, so registration must not rewrite its
    // text.
    EXPECT_STREQ(Cvar_VariableString("r_znear"), "0.25");
}

}  // namespace
}  // namespace tw
