// What the platform's OpenGL files share: the GL window state, the driver's
// own entry points beside the active ones in glimp.h, the loader the tests
// replace, the pixel-format records the chooser ranks, and the calls between
// the driver start-up, the window, the call log and gamma.
#pragma once

#include <SDL.h>

#include <cstdio>

#include "public/cvar_types.h"
#include "win32/client/glimp.h"

// Print levels of the renderer's import table.
#define PRINT_ALL 0
#define PRINT_DEVELOPER 1
#define PRINT_WARNING 2

/* ---------------------------------------------------------------- loader */

// How the driver library is reached. The default is SDL's: "opengl32" is
// the system's OpenGL library, any other name a library by that name; the
// tests put recorders in its place.
typedef struct {
    bool (*Load)(const char *driverName);
    void *(*GetProcAddress)(const char *name);
    void (*Unload)(void);
    // Whether the named helper library (the Glide test) can be loaded.
    bool (*HasLibrary)(const char *name);
} glwLoader_t;

// Null puts SDL's loader back.
void GLW_SetLoader(const glwLoader_t *loader);
extern glwLoader_t glwLoader;

/* ------------------------------------------------------------ formats */

#define PFD_DRAW_TO_WINDOW 0x4
#define PFD_SUPPORT_OPENGL 0x20
#define PFD_DOUBLEBUFFER 0x1
#define PFD_STEREO 0x2
#define PFD_GENERIC_FORMAT 0x40
#define PFD_GENERIC_ACCELERATED 0x1000
#define PFD_TYPE_RGBA 0
#define MAX_PFDS 256

// One framebuffer configuration as the chooser sees it.
typedef struct {
    int flags;
    int pixelType;
    byte colorBits, depthBits, stencilBits;
    // The channel sizes the window is asked for when this format wins.
    byte red, green, blue, alpha;
} glwPixelFormat_t;

// Describes the driver's configurations into table (at most max); returns
// how many the driver has (which may be more than max).
typedef int (*glwDescribeFormats_t)(glwPixelFormat_t *table, int max);
void GLW_SetFormatSource(glwDescribeFormats_t describe);

// Ranks the formats of the source against the request; the chosen format's
// number (1-based), or 0. The request is overwritten by the choice. Quiet
// runs print nothing (the window's attributes are chosen before it exists,
// the lines are printed where the driver start-up has them).
int GLW_ChoosePFD(glwPixelFormat_t *request, bool quiet = false);

/* ------------------------------------------------------------- window */

typedef struct {
    SDL_Window *window;
    SDL_GLContext context;
    bool pixelFormatSet;
    bool cdsFullscreen;  // the display mode was changed for fullscreen
    int desktopBitsPixel, desktopWidth, desktopHeight;
    bool allowdisplaydepthchange;
    bool loaded;  // the entry points were loaded
    FILE *log;    // the GL call log
    bool sdlVideo;
} glwstate_t;

extern glwstate_t glw_state;
// The driver's own entry points, whatever the active table points at.
extern glEntryTable_t glDriver;

bool GLW_CheckOSVersion(void);
// Reads the driver's strings into glconfig_t, applies the card defaults and
// finds the extensions, over whatever the entry table points at.
void GLW_ReadDriver(void);
void GLW_CardDefaults(void);
void GLW_InitExtensions(void);
bool GLW_StartDriverAndSetMode(const char *drivername, int mode, int colorbits, qboolean cdsFullscreen);

/* --------------------------------------------------------- entry points */

bool QGL_Init(const char *driverName);
void QGL_Shutdown(void);
void QGL_EnableLogging(int frames);
// Applies, on the main thread, the r_logFile value the render thread's
// count left behind.
void QGL_SyncLogCvar(void);

/* ----------------------------------------------------------------- gamma */

void WG_CheckHardwareGamma(void);
void WG_RestoreGamma(void);
// The version the Windows 2000 clamp tests; the tests inject one.
typedef struct {
    int platformNT;
    int major;
} glwVersion_t;
extern glwVersion_t glwVersion;

/* --------------------------------------------------------- render thread */

// True on the render thread while it runs.
bool GLimp_OnRenderThread(void);
