// The game window, its pixel format and the display mode, on SDL. SDL fixes
// a window's framebuffer format when it creates the window, so the format is
// ranked before the window exists, among the configurations the driver
// offers, and the winner's channel sizes go to SDL's attributes; the ranking
// is run again, printing, where the driver start-up has its lines, and the
// sizes SDL really gave are what glconfig_t records.
//
// Fullscreen display modes are SDL's: a mode SDL does not list is a "bad
// mode", and the next larger listed mode is the fall-back.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "win32/client/glw_local.h"
#include "win32/client/win_local.h"

// The value matches the -2 case of PrintCDSError, so a failed FindListedMode prints "bad mode".
#define CDS_BADMODE (-2)
#define CLASS_NAME "Tarnwheel: Base"

// Shared with the render-thread hand-off, which reads the window and context from here to release
// and take the context. A null window or context makes those calls do nothing.
glwstate_t glw_state;

static struct {
    // Only keeps the "registered window class" line from printing again for a later window.
    bool classRegistered;
    // Null until a source is set or the first ranking runs, which then puts the EGL lister here.
    glwDescribeFormats_t describe;
    // Refilled by each run of GLW_ChoosePFD. Format number n lives at table[n - 1], because 0 is
    // kept to mean "no format".
    glwPixelFormat_t table[MAX_PFDS];
} win;

/* ---------------------------------------------------- the driver's formats */

// The configurations of the EGL display: the offscreen driver's, and close
// to what GLX offers the same Mesa driver under X.
static int DescribeEGLFormats(glwPixelFormat_t *table, int max) {
    // The static makes the library load once, on the first call, and keeps the result for the life
    // of the process, a failed load included. Looking the functions up by name means the program
    // starts without EGL; the list is then simply empty.
    static void *egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) return 0;
    typedef void *(*GetDisplay_t)(void *);
    typedef unsigned (*Initialize_t)(void *, int *, int *);
    typedef unsigned (*GetConfigs_t)(void *, void **, int, int *);
    typedef unsigned (*GetConfigAttrib_t)(void *, void *, int, int *);
    auto getDisplay = (GetDisplay_t)dlsym(egl, "eglGetDisplay");
    auto initialize = (Initialize_t)dlsym(egl, "eglInitialize");
    auto getConfigs = (GetConfigs_t)dlsym(egl, "eglGetConfigs");
    auto getAttrib = (GetConfigAttrib_t)dlsym(egl, "eglGetConfigAttrib");
    if (!getDisplay || !initialize || !getConfigs || !getAttrib) return 0;
    typedef void *(*GetPlatformDisplay_t)(unsigned, void *, const intptr_t *);
    // Left out of the check above because an EGL library may lack this entry point. It matters
    // only for the surfaceless fall-back, which gives up with 0 formats when it is null.
    auto getPlatformDisplay = (GetPlatformDisplay_t)dlsym(egl, "eglGetPlatformDisplay");
    int major, minor, count = 0;
    // With no X display the default platform may have nothing to offer;
    // the surfaceless platform lists the same driver's configurations.
    void *display = getDisplay(nullptr);
    if (!display || !initialize(display, &major, &minor)) {
        const unsigned PLATFORM_SURFACELESS_MESA = 0x31DD;
        display = getPlatformDisplay ? getPlatformDisplay(PLATFORM_SURFACELESS_MESA, nullptr, nullptr) : nullptr;
        if (!display || !initialize(display, &major, &minor)) return 0;
    }
    // With a null array EGL only reports how many configurations there are; the second call below
    // fills the array, with the count cut to its size.
    if (!getConfigs(display, nullptr, 0, &count)) return 0;
    static void *configs[4096];
    if (count > 4096) count = 4096;
    getConfigs(display, configs, count, &count);
    enum {
        BUFFER_SIZE = 0x3020, ALPHA = 0x3021, BLUE = 0x3022, GREEN = 0x3023, RED = 0x3024, DEPTH = 0x3025,
        STENCIL = 0x3026, SURFACE_TYPE = 0x3033, COLOR_BUFFER_TYPE = 0x303F, RENDERABLE_TYPE = 0x3040,
        RGB_BUFFER = 0x308E, OPENGL_BIT = 0x8, WINDOW_BIT = 0x4, PBUFFER_BIT = 0x1
    };
    // Writes at most max entries, yet the function returns the whole count. With more
    // configurations than the table holds, GLW_ChoosePFD sees a number above MAX_PFDS, warns and
    // cuts it down itself.
    for (int i = 0; i < count && i < max; i++) {
        auto get = [&](int attribute) {
            // Starts at 0 so that an attribute the driver refuses reads as "none" instead of an
            // undefined value.
            int v = 0;
            getAttrib(display, configs[i], attribute, &v);
            return v;
        };
        glwPixelFormat_t &f = table[i];
        memset(&f, 0, sizeof(f));
        int surfaces = get(SURFACE_TYPE);
        // EGL configurations have no double-buffer attribute, so the flag is set for each of them.
        // GLW_CreatePFD asks for it, and without it the flag test in the ranking would reject the
        // whole list.
        f.flags = PFD_DOUBLEBUFFER;
        // A pbuffer configuration counts as drawable too. The surfaceless platform has no windows,
        // and the ranking refuses a format that lacks this flag.
        if (surfaces & (WINDOW_BIT | PBUFFER_BIT)) f.flags |= PFD_DRAW_TO_WINDOW;
        if (get(RENDERABLE_TYPE) & OPENGL_BIT) f.flags |= PFD_SUPPORT_OPENGL;
        // The 1 only has to differ from PFD_TYPE_RGBA, which is enough for the ranking to reject
        // the entry.
        f.pixelType = get(COLOR_BUFFER_TYPE) == RGB_BUFFER ? PFD_TYPE_RGBA : 1;
        // EGL's buffer size includes alpha: 8 bits each of red, green, blue and alpha give 32, and
        // 8, 8, 8, 0 give 24. GLW_InitDriver adds up the real sizes in the same way.
        f.colorBits = (byte)get(BUFFER_SIZE);
        f.depthBits = (byte)get(DEPTH);
        f.stencilBits = (byte)get(STENCIL);
        f.red = (byte)get(RED), f.green = (byte)get(GREEN), f.blue = (byte)get(BLUE), f.alpha = (byte)get(ALPHA);
    }
    return count;
}

// Replaces the lister that the next ranking calls; null goes back to the EGL one. A format already
// fixed for the present window is not ranked again.
void GLW_SetFormatSource(glwDescribeFormats_t describe) { win.describe = describe ? describe : DescribeEGLFormats; }

/* ------------------------------------------------------------ the ranking */

#define SAY(...) \
    if (!quiet) ri.Printf(__VA_ARGS__)

// Walks the list once, keeping the best format so far and replacing it when a later one is nearer
// the request. Returns the 1-based number of the winner and overwrites *pPFD with it; on 0 *pPFD
// is left as it was, so the caller still has its request. A quiet run ranks in just the same way
// and only leaves out the printing.
int GLW_ChoosePFD(glwPixelFormat_t *pPFD, bool quiet) {
    if (!win.describe) win.describe = DescribeEGLFormats;
    SAY(PRINT_ALL, "...GLW_ChoosePFD( %d, %d, %d )\n", pPFD->colorBits, pPFD->depthBits, pPFD->stencilBits);
    int maxPFD = win.describe(win.table, MAX_PFDS);
    // The lister may report more formats than it stored. Without this cut the loop would read past
    // the end of the table.
    if (maxPFD > MAX_PFDS) {
        SAY(PRINT_WARNING, "...numPFDs > MAX_PFDS (%d > %d)\n", maxPFD, MAX_PFDS);
        maxPFD = MAX_PFDS;
    }
    SAY(PRINT_ALL, "...%d PFDs found\n", maxPFD - 1);

    bool allowSoftware = ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH)->integer != 0;
    bool verbose = ri.Cvar_Get("r_verbose", "0", 0)->integer != 0;
    bool stereo = (pPFD->flags & PFD_STEREO) != 0;
    int best = 0;
    for (int i = 1; i <= maxPFD; i++) {
        const glwPixelFormat_t &f = win.table[i - 1];
        // The default EGL lister never sets this flag, so the test matters only for a source given
        // to GLW_SetFormatSource.
        if ((f.flags & PFD_GENERIC_FORMAT) && !allowSoftware) {
            if (verbose) SAY(PRINT_ALL, "...PFD %d rejected, software acceleration\n", i);
            continue;
        }
        if (f.pixelType != PFD_TYPE_RGBA) {
            if (verbose) SAY(PRINT_ALL, "...PFD %d rejected, not RGBA\n", i);
            continue;
        }
        // Each requested flag must be present; extra flags do no harm. This is a hard requirement,
        // unlike the sizes below, which are mostly a matter of preference.
        if ((f.flags & pPFD->flags) != pPFD->flags) {
            if (verbose)
                SAY(PRINT_ALL, "...PFD %d rejected, improper flags (%x instead of %x)\n", i, f.flags, pPFD->flags);
            continue;
        }
        // These two are floors and not preferences. Depth below 15 bits is refused whatever was
        // asked for, while stencil below 4 is refused only when some stencil was requested. That
        // is why the retry in GLW_ChooseAndMake, which asks for 0 stencil, can succeed where the
        // first try found nothing.
        if (f.depthBits < 15) continue;
        if (f.stencilBits < 4 && pPFD->stencilBits > 0) continue;
        // The first format to pass the tests above becomes the one to beat, however far its sizes
        // are from the request.
        if (!best) {
            best = i;
            continue;
        }
        const glwPixelFormat_t &b = win.table[best - 1];
        bool fStereo = (f.flags & PFD_STEREO) != 0, bStereo = (b.flags & PFD_STEREO) != 0;
        if (stereo && fStereo && !bStereo) {
            best = i;
            continue;
        }
        if (stereo && !fStereo && bStereo) {
            best = i;
            continue;
        }
        // An exact colour match is not displaced on colour. Otherwise an exact match or simply
        // more bits wins: asked for 32, a 16-bit best gives way to 24, and 24 gives way to 32.
        if (b.colorBits != pPFD->colorBits && (f.colorBits == pPFD->colorBits || f.colorBits > b.colorBits)) {
            best = i;
            continue;
        }
        // Reached when colour did not decide. With 24 asked for, a best of 16 yields to a 24-bit
        // depth, and also to 32, since more is taken as better until the exact size turns up.
        if (b.depthBits != pPFD->depthBits && (f.depthBits == pPFD->depthBits || f.depthBits > b.depthBits)) {
            best = i;
            continue;
        }
        // More stencil counts as better only when stencil was requested. Asked for 0, a best with
        // 8 bits yields to a format with 0 but not to one with 16.
        if (b.stencilBits != pPFD->stencilBits &&
            (f.stencilBits == pPFD->stencilBits || (f.stencilBits > b.stencilBits && pPFD->stencilBits > 0))) {
            best = i;
            continue;
        }
    }
    if (!best) return 0;
    const glwPixelFormat_t &b = win.table[best - 1];
    if (b.flags & PFD_GENERIC_FORMAT) {
        if (!allowSoftware) {
            SAY(PRINT_ALL, "...no hardware acceleration found\n");
            return 0;
        }
        SAY(PRINT_ALL, "...using software emulation\n");
    } else if (b.flags & PFD_GENERIC_ACCELERATED) {
        SAY(PRINT_ALL, "...MCD acceleration found\n");
    } else {
        SAY(PRINT_ALL, "...hardware acceleration found\n");
    }
    *pPFD = b;
    return best;
}

/* ------------------------------------------------------------- the driver */

static glwPixelFormat_t GLW_CreatePFD(int colorbits, int depthbits, int stencilbits, bool stereo, bool quiet) {
    // Cleared first so that the fields not set below, the channel sizes among them, are 0.
    // GLW_CreateWindow passes those zeros to SDL when no listed format fitted.
    glwPixelFormat_t pfd;
    memset(&pfd, 0, sizeof(pfd));
    pfd.flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    if (stereo) {
        SAY(PRINT_ALL, "...attempting to use stereo\n");
        pfd.flags |= PFD_STEREO;
        // Only the request is known at this point. GLW_InitDriver clears the flag again if SDL
        // reports a framebuffer without stereo.
        glConfig.stereoEnabled = qtrue;
    } else {
        glConfig.stereoEnabled = qfalse;
    }
    pfd.pixelType = PFD_TYPE_RGBA;
    pfd.colorBits = (byte)colorbits;
    pfd.depthBits = (byte)depthbits;
    pfd.stencilBits = (byte)stencilbits;
    return pfd;
}

// 0 success, 1 soft failure, 2 hard failure.
static int GLW_MakeContext(glwPixelFormat_t *pPFD, bool quiet, int *chosen) {
    // The format is ranked once for a window: the flag stays set until DestroyWindow clears it.
    // When it is set, *pPFD and *chosen are neither read nor written.
    if (!glw_state.pixelFormatSet) {
        int pixelformat = GLW_ChoosePFD(pPFD, quiet);
        if (!pixelformat) {
            SAY(PRINT_ALL, "...GLW_ChoosePFD failed\n");
            return 1;
        }
        SAY(PRINT_ALL, "...PIXELFORMAT %d selected\n", pixelformat);
        *chosen = pixelformat;
        if (quiet) return 0;  // the window is not made yet
        glw_state.pixelFormatSet = true;
    }
    // A context that already exists is kept, so calling this again for a running driver just
    // returns success.
    if (!glw_state.context) {
        ri.Printf(PRINT_ALL, "...creating GL context: ");
        // SDL reads the profile when it creates the context. It is set again here because
        // GLW_CreateWindow sets no attributes when the window was already present.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        glw_state.context = SDL_GL_CreateContext(glw_state.window);
        if (!glw_state.context) {
            ri.Printf(PRINT_ALL, "failed\n");
            return 2;
        }
        ri.Printf(PRINT_ALL, "succeeded\n");
        ri.Printf(PRINT_ALL, "...making context current: ");
        if (SDL_GL_MakeCurrent(glw_state.window, glw_state.context) != 0) {
            // A context that could not be made current is deleted and its pointer cleared.
            // Otherwise the next call would take it for a working one and skip the creation, and
            // the render-thread hand-off would try to use it.
            SDL_GL_DeleteContext(glw_state.context);
            glw_state.context = nullptr;
            ri.Printf(PRINT_ALL, "failed\n");
            return 2;
        }
        ri.Printf(PRINT_ALL, "succeeded\n");
    }
    return 0;
}

// The format choice of the driver start-up, the retry included; a quiet run
// only finds the format (into *pfd) for the window's attributes.
static bool GLW_ChooseAndMake(int colorbits, bool quiet, glwPixelFormat_t *pfd) {
    // A request of 0 means the desktop's depth. The other sizes follow from it: 32 colour bits
    // give 24 of depth and the r_stencilbits value, while 16 give 16 of depth and no stencil, as
    // stencil goes only with a depth of 24 or more.
    if (!colorbits) colorbits = glw_state.desktopBitsPixel;
    int depthbits = ri.Cvar_Get("r_depthbits", "0", CVAR_LATCH)->integer;
    if (!depthbits) depthbits = colorbits > 16 ? 24 : 16;
    int stencilbits = depthbits >= 24 ? ri.Cvar_Get("r_stencilbits", "8", CVAR_LATCH)->integer : 0;
    bool stereo = ri.Cvar_Get("r_stereo", "0", CVAR_LATCH)->integer != 0;

    // The format is already fixed, so only the context may still be needed. *pfd stays unwritten
    // on this path, and GLW_MakeContext does not read it; colorbits merely fills the place of the
    // unused result.
    if (glw_state.pixelFormatSet && !quiet) return GLW_MakeContext(pfd, quiet, &colorbits) == 0;
    *pfd = GLW_CreatePFD(colorbits, depthbits, stencilbits, stereo, quiet);
    int chosen = 0;
    int tried = GLW_MakeContext(pfd, quiet, &chosen);
    // A hard failure comes from creating the context or making it current. Another format request
    // would not change that, so there is no retry.
    if (tried == 2) {
        SAY(PRINT_WARNING, "...failed hard\n");
        return false;
    }
    if (tried == 1) {
        // With the colour depth already the desktop's and no stencil requested, the second request
        // would equal the first, so it is not made.
        if (ri.Cvar_Get("r_colorbits", "0", CVAR_LATCH)->integer == glw_state.desktopBitsPixel && stencilbits == 0) {
            SAY(PRINT_ALL, "...failed to find an appropriate PIXELFORMAT\n");
            return false;
        }
        // The retry asks for less: colour no deeper than the desktop's, and no stencil. On a
        // 32-bit desktop a failed 32/24/8 becomes 32/24/0, which lifts the ranking's stencil
        // floor.
        if (colorbits > glw_state.desktopBitsPixel) colorbits = glw_state.desktopBitsPixel;
        *pfd = GLW_CreatePFD(colorbits, depthbits, 0, stereo, quiet);
        if (GLW_MakeContext(pfd, quiet, &chosen) != 0) {
            SAY(PRINT_ALL, "...failed to find an appropriate PIXELFORMAT\n");
            return false;
        }
    }
    if (!(pfd->flags & PFD_STEREO) && stereo) {
        SAY(PRINT_ALL, "...failed to select stereo pixel format\n");
        glConfig.stereoEnabled = qfalse;
    }
    return true;
}

// Runs the choice again with its printing, makes the context, then records what the framebuffer
// really has. On false glConfig's sizes are untouched, and the caller removes the window.
static bool GLW_InitDriver(int colorbits) {
    ri.Printf(PRINT_ALL, "Initializing OpenGL driver\n");
    // SDL's window is its own drawing surface.
    ri.Printf(PRINT_ALL, "...getting DC: succeeded\n");
    glwPixelFormat_t pfd;
    if (!GLW_ChooseAndMake(colorbits, false, &pfd)) return false;
    // The zeros stand if a query fails, so glConfig then records "none" for that size.
    int r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0, stereo = 0;
    // These queries describe the framebuffer of the current context, so they have to come after
    // GLW_ChooseAndMake. Asked earlier, they could not give the sizes the driver granted.
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    SDL_GL_GetAttribute(SDL_GL_STEREO, &stereo);
    glConfig.colorBits = r + g + b + a;
    glConfig.depthBits = depth;
    glConfig.stencilBits = stencil;
    // Stereo is only ever taken back here. A framebuffer that has it without being asked does not
    // turn the flag on.
    if (!stereo) glConfig.stereoEnabled = qfalse;
    return true;
}

/* ------------------------------------------------------------- the window */

static void DestroyWindow(void) {
    // Does nothing without a window. Clearing pixelFormatSet makes the next window rank its format
    // afresh; left set, the start-up would skip the choice for a window that never had one.
    if (!glw_state.window) return;
    SDL_DestroyWindow(glw_state.window);
    glw_state.window = nullptr;
    glw_state.pixelFormatSet = false;
    WIN_WindowDestroyed();
}

// Makes the window unless one is present, then starts the driver in it. False means the driver
// failed and the window, even one that was there before, is gone; failing to create the window at
// all is a fatal error instead. The mode may be null and is used only for fullscreen.
static bool GLW_CreateWindow(const char *drivername, int width, int height, int colorbits,
                             qboolean fullscreen, const SDL_DisplayMode *mode) {
    if (!win.classRegistered) {
        win.classRegistered = true;
        ri.Printf(PRINT_ALL, "...registered window class\n");
    }
    if (glw_state.window) {
        ri.Printf(PRINT_ALL, "...window already present, CreateWindowEx skipped\n");
    } else {
        // The framebuffer format is fixed with the window: choose it now.
        glwPixelFormat_t pfd;
        // This quiet run makes no context and leaves pixelFormatSet alone, so GLW_InitDriver ranks
        // again once the window exists. If nothing fits, the window is still tried with 24 bits of
        // depth, 8 of stencil and channel sizes of 0, which ask SDL for no minimum.
        if (!GLW_ChooseAndMake(colorbits, true, &pfd)) pfd = GLW_CreatePFD(colorbits, 24, 8, false, true);
        // SDL keeps attributes between windows. Starting from its defaults stops a setting made
        // for an earlier window from leaking into this one.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, pfd.red);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, pfd.green);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, pfd.blue);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, pfd.alpha);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, pfd.depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, pfd.stencilBits);
        SDL_GL_SetAttribute(SDL_GL_STEREO, (pfd.flags & PFD_STEREO) ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

        int x = 0, y = 0;
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
        // Both cases put the window at 0,0, but only a true fullscreen request gets SDL's
        // fullscreen flag. The driver name is not looked at when fullscreen is set.
        if (fullscreen || !strcasecmp(drivername, "3dfxvgl")) {
            flags |= fullscreen ? SDL_WINDOW_FULLSCREEN : 0;
        } else {
            x = ri.Cvar_Get("vid_xpos", "3", CVAR_ARCHIVE)->integer;
            y = ri.Cvar_Get("vid_ypos", "22", CVAR_ARCHIVE)->integer;
            if (x < 0) x = 0;
            if (y < 0) y = 0;
            // Pulls a window that would hang over the right or bottom edge back inside. On a
            // 1920-wide desktop a 1280-wide window at x 900 would end at 2180, so x becomes 640. A
            // window as large as the desktop in either direction is left where it is, because the
            // subtraction could give a negative position.
            if (width < glw_state.desktopWidth && height < glw_state.desktopHeight) {
                if (x + width > glw_state.desktopWidth) x = glw_state.desktopWidth - width;
                if (y + height > glw_state.desktopHeight) y = glw_state.desktopHeight - height;
            }
        }
        glw_state.window = SDL_CreateWindow(CLASS_NAME, x, y, width, height, flags);
        if (!glw_state.window) ri.Error(ERR_FATAL, "GLW_CreateWindow() - Couldn't create window");
        // The mode belongs to a window, so it can be set only after the window has been created.
        if (fullscreen && mode) SDL_SetWindowDisplayMode(glw_state.window, mode);
        ri.Printf(PRINT_ALL, "...created window@%d,%d (%dx%d)\n", x, y, width, height);
        // The window layer learns of the window before the driver starts, so a failed start can go
        // through DestroyWindow, which sends the matching WIN_WindowDestroyed.
        WIN_WindowCreated(glw_state.window);
    }
    if (!GLW_InitDriver(colorbits)) {
        SDL_HideWindow(glw_state.window);
        DestroyWindow();
        return false;
    }
    SDL_RaiseWindow(glw_state.window);
    return true;
}

/* -------------------------------------------------------------- the mode */

static void PrintCDSError(int value) {
    // Takes Win32's display-change codes. The callers here pass on FindListedMode's result, so the
    // case reached in practice is -2.
    switch (value) {
        case 1: ri.Printf(PRINT_ALL, "restart required\n"); break;
        case -1: ri.Printf(PRINT_ALL, "DISP_CHANGE_FAILED\n"); break;
        case -2: ri.Printf(PRINT_ALL, "bad mode\n"); break;
        case -3: ri.Printf(PRINT_ALL, "not updated\n"); break;
        case -4: ri.Printf(PRINT_ALL, "bad flags\n"); break;
        case -5: ri.Printf(PRINT_ALL, "bad param\n"); break;
        default: ri.Printf(PRINT_ALL, "unknown error %d\n", value); break;
    }
}

// SDL's display modes, largest first; a driver that lists none (the
// offscreen one lists a single empty mode) has the desktop's alone.
static std::vector<SDL_DisplayMode> ListedModes(void) {
    // Can come back empty if the desktop mode cannot be read either; FindListedMode then reports a
    // bad mode, and the search for a larger one finds nothing.
    std::vector<SDL_DisplayMode> modes;
    SDL_DisplayMode m;
    for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n; i++)
        if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(m);
    if (modes.empty() && SDL_GetDesktopDisplayMode(0, &m) == 0) modes.push_back(m);
    return modes;
}

// The display mode SDL lists with exactly this size (and depth and rate
// when asked for); 0 when listed, else a display-change error.
static int FindListedMode(int width, int height, int bits, int refresh, SDL_DisplayMode *out) {
    // Takes the first match. SDL sorts equal sizes by more colours and then by higher refresh
    // rate, so leaving bits and refresh at 0 yields the deepest and fastest mode of that size.
    // *out is written only on success.
    for (const SDL_DisplayMode &m : ListedModes()) {
        if (m.w != width || m.h != height) continue;
        // A depth matches by storage or by colour bits. A format with 24 colour bits in 4 bytes
        // answers to both 32 and 24, and a 15-bit one in 2 bytes to both 16 and 15.
        if (bits && (int)SDL_BYTESPERPIXEL(m.format) * 8 != bits && SDL_BITSPERPIXEL(m.format) != (Uint32)bits)
            continue;
        if (refresh && m.refresh_rate != refresh) continue;
        *out = m;
        return 0;
    }
    return CDS_BADMODE;
}

static bool HaveDisplay(void) {
    // The driver name is null while SDL's video is not running, and that counts as no display.
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// The warning a low-colour desktop gets; true to go on.
static bool LowDepthWarning(void) {
    static const char *text =
        "It is highly unlikely that a correct\nwindowed display can be initialized with\nthe current desktop "
        "display depth.  Select\n'OK' to try anyway.  Press 'Cancel' if you\nhave a 3Dfx Voodoo, Voodoo-2, or "
        "Voodoo Rush\n3D accelerator installed, or if you otherwise\nwish to quit.";
    // Without a display nobody could answer the box, so the text is printed and the start goes on.
    if (!HaveDisplay()) {
        ri.Printf(PRINT_ALL, "Low Desktop Color Depth: %s\n", text);
        return true;
    }
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, nullptr, "Low Desktop Color Depth", text, 2, buttons, nullptr};
    int pressed = 0;
    // Only a box that was shown and answered with OK lets the start continue. Cancel, a box closed
    // without a choice and a failed call all count as no.
    return SDL_ShowMessageBox(&box, &pressed) == 0 && pressed == 1;
}

// Returns 0 when the mode is set as asked, 1 when fullscreen was asked for but a plain window was
// made instead, and 2 when nothing usable came up. After 1 the window and its driver are running.
static int GLW_SetMode(const char *drivername, int mode, int colorbits, qboolean cdsFullscreen) {
    ri.Printf(PRINT_ALL, "...setting mode %d:", mode);
    int width, height;
    float aspect;
    if (!R_GetModeInfo(&width, &height, &aspect, mode)) {
        ri.Printf(PRINT_ALL, " invalid mode\n");
        return 2;
    }
    // Written before the outcome is known, so after a failure glConfig still holds the size of the
    // mode that was tried.
    glConfig.vidWidth = width;
    glConfig.vidHeight = height;
    glConfig.windowAspect = aspect;
    ri.Printf(PRINT_ALL, " %d %d %s\n", width, height, cdsFullscreen ? "FS" : "W");

    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // SDL calls X11's usual 4-byte pixels 24 bits: the bytes are the depth.
        glw_state.desktopBitsPixel = (int)SDL_BYTESPERPIXEL(desktop.format) * 8;
        glw_state.desktopWidth = desktop.w;
        glw_state.desktopHeight = desktop.h;
    }
    if (glConfig.driverType != 2) {
        int bits = glw_state.desktopBitsPixel;
        // Fullscreen with a colour depth of its own skips the warning, since it does not depend on
        // the desktop's. An 8-bit desktop warns for a window with colorbits 0 but not for
        // fullscreen with 16. Declining returns before any window is made.
        if ((bits < 15 || bits == 24) && (colorbits == 0 || (!cdsFullscreen && colorbits >= 15)))
            if (!LowDepthWarning()) return 2;
    }

    int refresh = 0;
    if (cdsFullscreen) {
        refresh = ri.Cvar_Get("r_displayRefresh", "0", CVAR_LATCH)->integer;
        // Zero lets FindListedMode accept any depth. It changes only when a depth was asked for
        // and GLW_CheckOSVersion has already allowed depth changes.
        int wantBits = 0;
        if (colorbits) {
            if (glw_state.allowdisplaydepthchange) {
                wantBits = colorbits;
                ri.Printf(PRINT_ALL, "...using colorsbits of %d\n", colorbits);
            } else {
                ri.Printf(PRINT_ALL, "WARNING:...changing depth not supported on Win95 < pre-OSR 2.x\n");
            }
        } else {
            ri.Printf(PRINT_ALL, "...using desktop display depth of %d\n", glw_state.desktopBitsPixel);
        }

        SDL_DisplayMode dm;
        if (glw_state.cdsFullscreen) {
            ri.Printf(PRINT_ALL, "...already fullscreen, avoiding redundant CDS\n");
            // Matches by size alone, without the requested depth or refresh rate, and takes the
            // desktop's mode if the size is not listed.
            if (FindListedMode(width, height, 0, 0, &dm) != 0) dm = desktop;
            if (!GLW_CreateWindow(drivername, width, height, colorbits, qtrue, &dm)) {
                ri.Printf(PRINT_ALL, "...restoring display settings\n");
                glw_state.cdsFullscreen = false;
                return 2;
            }
        } else {
            ri.Printf(PRINT_ALL, "...calling CDS: ");
            int result = FindListedMode(width, height, wantBits, refresh, &dm);
            if (result == 0) {
                ri.Printf(PRINT_ALL, "ok\n");
                if (!GLW_CreateWindow(drivername, width, height, colorbits, qtrue, &dm)) {
                    ri.Printf(PRINT_ALL, "...restoring display settings\n");
                    return 2;
                }
                // Set only once the window and its driver are up, so a failed attempt does not
                // make the next one believe it is already fullscreen.
                glw_state.cdsFullscreen = true;
            } else {
                ri.Printf(PRINT_ALL, "failed, ");
                PrintCDSError(result);
                ri.Printf(PRINT_ALL, "...trying next higher resolution:");
                // SDL lists its modes largest first: the next larger is the
                // last that fits.
                bool found = false;
                std::vector<SDL_DisplayMode> modes = ListedModes();
                // Goes from the smallest mode upward and stops at the first that covers both
                // dimensions. For 1152x864 with 1920x1080, 1280x1024, 1280x720 and 1024x768
                // listed, 1024x768 is too narrow, 1280x720 too low, and 1280x1024 is taken. Modes
                // with less than 15 bits are passed over.
                for (auto m = modes.rbegin(); m != modes.rend() && !found; ++m) {
                    found = m->w >= width && m->h >= height && SDL_BYTESPERPIXEL(m->format) * 8 >= 15;
                    if (found) dm = *m;
                }
                if (found) {
                    ri.Printf(PRINT_ALL, " ok\n");
                    if (!GLW_CreateWindow(drivername, width, height, colorbits, qtrue, &dm)) {
                        ri.Printf(PRINT_ALL, "...restoring display settings\n");
                        return 2;
                    }
                    glw_state.cdsFullscreen = true;
                } else {
                    ri.Printf(PRINT_ALL, " failed, ");
                    PrintCDSError(result);
                    ri.Printf(PRINT_ALL, "...restoring display settings\n");
                    glw_state.cdsFullscreen = false;
                    // Set here because this path returns early and never reaches the assignment at
                    // the end of the function.
                    glConfig.isFullscreen = qfalse;
                    if (!GLW_CreateWindow(drivername, width, height, colorbits, qfalse, nullptr)) return 2;
                    return 1;
                }
            }
        }
    } else {
        // Forgets an earlier fullscreen, so that the next fullscreen request searches for its mode
        // again.
        glw_state.cdsFullscreen = false;
        if (!GLW_CreateWindow(drivername, width, height, colorbits, qfalse, nullptr)) return 2;
    }

    SDL_DisplayMode current;
    if (SDL_GetWindowDisplayMode(glw_state.window, &current) == 0) glConfig.displayFrequency = current.refresh_rate;
    glConfig.isFullscreen = cdsFullscreen;
    return 0;
}

// Reduces the three results to one bool. False does not prove there is no window: after result 1
// it is still up, and a later call will reuse it instead of creating another.
bool GLW_StartDriverAndSetMode(const char *drivername, int mode, int colorbits, qboolean cdsFullscreen) {
    switch (GLW_SetMode(drivername, mode, colorbits, cdsFullscreen)) {
        case 0: return true;
        case 1: ri.Printf(PRINT_ALL, "...WARNING: fullscreen unavailable in this mode\n"); return false;
        default: ri.Printf(PRINT_ALL, "...WARNING: could not set the given mode (%d)\n", mode); return false;
    }
}

bool GLW_CheckOSVersion(void) {
    // Colour depth changes are always allowed with SDL's modes.
    glw_state.allowdisplaydepthchange = true;
    return true;
}
