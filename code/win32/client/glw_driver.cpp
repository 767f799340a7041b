// The renderer's platform side for OpenGL: GLimp_Init loads the driver
// library through SDL, opens the game window in the requested mode with a
// GL context, reads the driver's strings into glconfig_t, applies the
// card-dependent defaults, finds the extensions and checks hardware gamma;
// GLimp_EndFrame presents each frame and GLimp_Shutdown undoes it all. Built
// with the renderer: it prints, raises errors and reads cvars only through
// the renderer's import table.
//
// Extensions are looked for in the driver's whole string: the copy in
// glconfig_t is cut to 4095 characters and today's drivers report more.
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "win32/client/glw_local.h"
#include "win32/client/win_local.h"

/* ---------------------------------------------------------------- loader */

static bool SDLLoad(const char *driverName) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        // Set only when video was not already running, so it records that this loader, and not
        // some earlier code, started the subsystem.
        glw_state.sdlVideo = true;
    }
    // "opengl32" is the system's OpenGL library: SDL's default. It stays
    // loaded for the process (one reference more than the driver's own):
    // unloading Mesa's driver at every window close drops what it still
    // holds, which the leak checker then reports against a module it can
    // no longer name.
    if (strcmp(driverName, "opengl32") == 0) {
        // A function-local static is initialised once per process, so the extra reference is taken
        // on the first call only. The load below runs on every call and is the one SDLUnload gives
        // back.
        static bool kept = SDL_GL_LoadLibrary(nullptr) == 0;
        (void)kept;
        return SDL_GL_LoadLibrary(nullptr) == 0;
    }
    return SDL_GL_LoadLibrary(driverName) == 0;
}

static void *SDLGetProcAddress(const char *name) { return SDL_GL_GetProcAddress(name); }
static void SDLUnload(void) { SDL_GL_UnloadLibrary(); }

static bool SDLHasLibrary(const char *name) {
    // The Glide test keeps what it found loaded.
    return SDL_LoadObject(name) != nullptr;
}

// Kept const and apart from the active table, so that GLW_SetLoader(nullptr) has an untouched
// original to copy back.
static const glwLoader_t sdlLoader = {SDLLoad, SDLGetProcAddress, SDLUnload, SDLHasLibrary};
glwLoader_t glwLoader = sdlLoader;

// The table is copied, so the caller's struct need not outlive the call.
void GLW_SetLoader(const glwLoader_t *loader) { glwLoader = loader ? *loader : sdlLoader; }

static struct {
    bool swapControl;  // SDL can set a swap interval
    // Points at the driver's own string and is not a copy. GLW_ReadDriver sets it and
    // GLimp_Shutdown clears it; while it is null, HasExtension finds nothing.
    const char *extensions;
} drv;

/* ------------------------------------------------------------ the driver */

static bool GLW_LoadOpenGL(const char *drivername) {
    // The lower-cased copy serves the name tests and QGL_Init; GLW_StartDriverAndSetMode still
    // gets the name as it was given. The unsigned char cast matters because tolower is undefined
    // for negative values.
    char buffer[1024];
    snprintf(buffer, sizeof(buffer), "%s", drivername);
    for (char *c = buffer; *c; c++) *c = (char)tolower((unsigned char)*c);

    // The name is matched as a substring, so a path that contains "opengl32" also gives type 0.
    // With r_maskMinidriver set, any name does. Otherwise "3dfxvgl" gives 2 and all other names
    // give 1, the type for which WG_CheckHardwareGamma reports no gamma support.
    if (strstr(buffer, "opengl32") || ri.Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH)->integer) {
        glConfig.driverType = 0;
    } else {
        ri.Printf(PRINT_ALL, "...assuming '%s' is a standalone driver\n", drivername);
        glConfig.driverType = strstr(buffer, "3dfxvgl") ? 2 : 1;
    }
    setenv("FX_GLIDE_NO_SPLASH", "0", 1);

    if (!QGL_Init(buffer)) {
        QGL_Shutdown();
        return false;
    }
    // Raised before the mode is set and lowered again if that fails, because GLimp_Shutdown does
    // nothing unless this flag is set.
    glw_state.loaded = true;
    cvar_t *mode = ri.Cvar_Get("r_mode", "3", CVAR_ARCHIVE | CVAR_LATCH);
    cvar_t *colorbits = ri.Cvar_Get("r_colorbits", "0", CVAR_ARCHIVE | CVAR_LATCH);
    cvar_t *fullscreen = ri.Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    if (!GLW_StartDriverAndSetMode(drivername, mode->integer, colorbits->integer, fullscreen->integer ? qtrue : qfalse)) {
        // The operands run in order, and the last one is itself the retry in mode 3, 16 bits,
        // fullscreen. A type 0 driver that fails in mode 6 windowed gets that second attempt. A
        // standalone driver does not, nor does a request that already was mode 3, 16 bits,
        // fullscreen, since it would only repeat the failure.
        if (glConfig.driverType != 0 || (mode->integer == 3 && colorbits->integer == 16 && fullscreen->integer) ||
            !GLW_StartDriverAndSetMode(drivername, 3, 16, qtrue)) {
            QGL_Shutdown();
            glw_state.loaded = false;
            return false;
        }
    }
    // Overrides whatever the mode setting recorded: a type 2 driver counts as fullscreen even if
    // r_fullscreen is 0.
    if (glConfig.driverType == 2) glConfig.isFullscreen = qtrue;
    return true;
}

static void SetDriver(cvar_t *driver, const char *name) {
    ri.Cvar_Set("r_glDriver", name);
    // Cleared after the set, so that code testing the flag does not take the fallback for a
    // pending change of driver.
    driver->modified = qfalse;
}

// Tries the configured driver, then the fallbacks, and either returns with one running or raises a
// fatal error. "opengl32" falls back to "3dfxvgl", "3dfxvgl" falls back to "opengl32", and any
// other name tries "3dfxvgl" and then "opengl32". The cvar is rewritten only when a fallback wins,
// so the next start begins with the driver that worked.
static void GLW_StartOpenGL(void) {
    cvar_t *driver = ri.Cvar_Get("r_glDriver", "opengl32", CVAR_ARCHIVE | CVAR_LATCH);
    char name[1024];
    snprintf(name, sizeof(name), "%s", driver->string);
    if (GLW_LoadOpenGL(name)) return;
    bool wasOpengl32 = !strcasecmp(name, "opengl32");
    bool was3dfx = !strcasecmp(name, "3dfxvgl");
    if (was3dfx) {
        if (!GLW_LoadOpenGL("opengl32")) ri.Error(ERR_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
        SetDriver(driver, "opengl32");
        return;
    }
    if (GLW_LoadOpenGL("3dfxvgl")) {
        SetDriver(driver, "3dfxvgl");
        return;
    }
    // If "opengl32" was the configured name it has already failed above, so the short circuit goes
    // straight to the error without loading it again.
    if (wasOpengl32 || !GLW_LoadOpenGL("opengl32"))
        ri.Error(ERR_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
    SetDriver(driver, "opengl32");
}

/* ------------------------------------------------------------ extensions */

static bool HasExtension(const char *name) { return drv.extensions && strstr(drv.extensions, name); }

// Needs drv.extensions and glConfig.hardwareType, so GLW_ReadDriver calls it last. With
// r_allowExtensions at 0 it returns before touching any entry point or glConfig field.
void GLW_InitExtensions(void) {
    if (!ri.Cvar_Get("r_allowExtensions", "1", CVAR_ARCHIVE | CVAR_LATCH)->integer) {
        ri.Printf(PRINT_ALL, "*** IGNORING OPENGL EXTENSIONS ***\n");
        return;
    }
    ri.Printf(PRINT_ALL, "Initializing OpenGL extensions\n");

    glConfig.textureCompression = 0;
    if (HasExtension("GL_S3_s3tc")) {
        if (ri.Cvar_Get("r_ext_compressed_textures", "1", CVAR_ARCHIVE | CVAR_LATCH)->integer) {
            glConfig.textureCompression = 1;
            ri.Printf(PRINT_ALL, "...using GL_S3_s3tc\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_S3_s3tc\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_S3_s3tc not found\n");
    }

    glConfig.textureEnvAddAvailable = qfalse;
    // HasExtension is a plain substring search, which is why this name matches without its GL_
    // prefix.
    if (HasExtension("EXT_texture_env_add")) {
        if (ri.Cvar_Get("r_ext_texture_env_add", "1", CVAR_ARCHIVE | CVAR_LATCH)->integer) {
            glConfig.textureEnvAddAvailable = qtrue;
            ri.Printf(PRINT_ALL, "...using GL_EXT_texture_env_add\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_env_add\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_env_add not found\n");
    }

    // Support is probed by actually setting an interval of 0, which works only with a current
    // context.
    drv.swapControl = glw_state.context && SDL_GL_SetSwapInterval(0) == 0;
    if (drv.swapControl) {
        ri.Printf(PRINT_ALL, "...using WGL_EXT_swap_control\n");
        // The probe left the interval at 0. Marking the cvar modified makes the next
        // GLimp_EndFrame apply the configured value.
        ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE)->modified = qtrue;
    } else {
        ri.Printf(PRINT_ALL, "...WGL_EXT_swap_control not found\n");
    }

    // Cleared first, so that an extension that is absent or switched off leaves no pointer from an
    // earlier driver in the table.
    glt.MultiTexCoord2fARB = nullptr;
    glt.ActiveTextureARB = nullptr;
    glt.ClientActiveTextureARB = nullptr;
    if (HasExtension("GL_ARB_multitexture")) {
        if (ri.Cvar_Get("r_ext_multitexture", "1", CVAR_ARCHIVE | CVAR_LATCH)->integer) {
            glt.MultiTexCoord2fARB = (decltype(glt.MultiTexCoord2fARB))glwLoader.GetProcAddress("glMultiTexCoord2fARB");
            glt.ActiveTextureARB = (decltype(glt.ActiveTextureARB))glwLoader.GetProcAddress("glActiveTextureARB");
            glt.ClientActiveTextureARB =
                (decltype(glt.ClientActiveTextureARB))glwLoader.GetProcAddress("glClientActiveTextureARB");
            if (glt.ActiveTextureARB) {
                // Starts at 0 so that a query that writes nothing lands in the "< 2" branch. A
                // driver reporting 1 unit also loses all three pointers, though maxActiveTextures
                // still records the 1.
                GLint units = 0;
                glt.GetIntegerv(0x84E2, &units);  // GL_MAX_ACTIVE_TEXTURES_ARB
                glConfig.maxActiveTextures = units;
                if (units < 2) {
                    glt.MultiTexCoord2fARB = nullptr;
                    glt.ActiveTextureARB = nullptr;
                    glt.ClientActiveTextureARB = nullptr;
                    ri.Printf(PRINT_ALL, "...not using GL_ARB_multitexture, < 2 texture units\n");
                } else {
                    ri.Printf(PRINT_ALL, "...using GL_ARB_multitexture\n");
                }
            }
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_ARB_multitexture\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_ARB_multitexture not found\n");
    }

    glt.LockArraysEXT = nullptr;
    glt.UnlockArraysEXT = nullptr;
    // Hardware type 2 is what GLW_CardDefaults gives a "riva 128". Such a card is refused here
    // even if it lists the extension, and the log then says "not found".
    if (HasExtension("GL_EXT_compiled_vertex_array") && glConfig.hardwareType != 2) {
        if (ri.Cvar_Get("r_ext_compiled_vertex_array", "1", CVAR_ARCHIVE | CVAR_LATCH)->integer) {
            ri.Printf(PRINT_ALL, "...using GL_EXT_compiled_vertex_array\n");
            glt.LockArraysEXT = (decltype(glt.LockArraysEXT))glwLoader.GetProcAddress("glLockArraysEXT");
            glt.UnlockArraysEXT = (decltype(glt.UnlockArraysEXT))glwLoader.GetProcAddress("glUnlockArraysEXT");
            // Locking and unlocking are used as a pair, so a driver that lists the extension but
            // lacks either function stops the start-up.
            if (!glt.LockArraysEXT || !glt.UnlockArraysEXT) ri.Error(ERR_FATAL, "bad getprocaddress");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_compiled_vertex_array\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_compiled_vertex_array not found\n");
    }

    // The 3Dfx gamma extension exists on no driver SDL loads.
    if (!HasExtension("WGL_3DFX_gamma_control")) ri.Printf(PRINT_ALL, "...WGL_3DFX_gamma_control not found\n");
    else ri.Printf(PRINT_ALL, "...ignoring WGL_3DFX_gamma_control\n");
}

/* -------------------------------------------------------- card defaults */

static void CopyGLString(char *out, size_t size, GLenum name) {
    // Both a missing entry point and a null result end up as an empty string, and snprintf cuts a
    // long one to fit with its terminator.
    const GLubyte *s = glt.GetString ? glt.GetString(name) : nullptr;
    snprintf(out, size, "%s", s ? (const char *)s : "");
}

// Works in two steps. The cvar defaults are written only when the renderer string differs from the
// one stored last time, so a player's own settings survive restarts on the same card. The hardware
// type is worked out on every call.
void GLW_CardDefaults(void) {
    char renderer[1024];
    Q_strncpyz(renderer, glConfig.renderer_string, sizeof(renderer));
    for (char *c = renderer; *c; c++) *c = (char)tolower((unsigned char)*c);

    cvar_t *lastValid = ri.Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVAR_ARCHIVE);
    if (strcasecmp(glConfig.renderer_string, lastValid->string) != 0) {
        glConfig.hardwareType = 0;
        ri.Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
        if (strstr(renderer, "voodoo graphics/1 tmu/2 mb")) {
            ri.Cvar_Set("r_picmip", "2");
            ri.Cvar_Get("r_picmip", "1", CVAR_ARCHIVE | CVAR_LATCH);
        } else {
            ri.Cvar_Set("r_picmip", "1");
            if (strstr(renderer, "rage 128") || strstr(renderer, "rage128"))
                ri.Cvar_Set("r_finish", "0");
            else if (strstr(renderer, "savage3d") || strstr(renderer, "s3 savage4"))
                ri.Cvar_Set("r_texturemode", "GL_LINEAR_MIPMAP_LINEAR");
        }
    }
    // The first match wins. The branches with empty bodies leave hardwareType as it stands but
    // still end the chain, so later names are not tried for those cards.
    if (strstr(renderer, "banshee") || strstr(renderer, "voodoo3")) {
        glConfig.hardwareType = 1;
    } else if (strstr(renderer, "voodoo graphics/1 tmu/2 mb") || strstr(renderer, "glzicd")) {
    } else if (strstr(renderer, "rage pro") || strstr(renderer, "ragepro")) {
        glConfig.hardwareType = 3;
    } else if (strstr(renderer, "rage 128")) {
    } else if (strstr(renderer, "permedia2")) {
        glConfig.hardwareType = 4;
    } else if (strstr(renderer, "riva 128")) {
        glConfig.hardwareType = 2;
    }
    // Stored after the comparison above; the next start with the same renderer then skips the cvar
    // defaults.
    ri.Cvar_Set("r_lastValidRenderer", glConfig.renderer_string);
}

void GLW_ReadDriver(void) {
    CopyGLString(glConfig.vendor_string, sizeof(glConfig.vendor_string), GL_VENDOR);
    CopyGLString(glConfig.renderer_string, sizeof(glConfig.renderer_string), GL_RENDERER);
    CopyGLString(glConfig.version_string, sizeof(glConfig.version_string), GL_VERSION);
    CopyGLString(glConfig.extensions_string, sizeof(glConfig.extensions_string), GL_EXTENSIONS);
    drv.extensions = glt.GetString ? (const char *)glt.GetString(GL_EXTENSIONS) : nullptr;
    // Must follow the string copies, since it matches on renderer_string, and precede the
    // extension search, which tests the hardware type chosen here.
    GLW_CardDefaults();
    GLW_InitExtensions();
}

/* ------------------------------------------------------------ interface */

void GLimp_Init(void) {
    ri.Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVAR_ARCHIVE);
    ri.Printf(PRINT_ALL, "Initializing OpenGL subsystem\n");
    if (!GLW_CheckOSVersion()) ri.Error(ERR_FATAL, "GLimp_Init() - incorrect operating system\n");
    // win_hinstance and win_wndproc name nothing here: SDL's window reports
    // to the window procedure of its own accord.
    ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH);
    ri.Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH);

    // Returns only with a driver started, as failure is fatal, so the steps below can query it.
    GLW_StartOpenGL();

    GLW_ReadDriver();
    WG_CheckHardwareGamma();
}

void GLimp_EndFrame(void) {
    cvar_t *swapInterval = ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE);
    if (swapInterval->modified) {
        // The flag is consumed even when stereo or missing swap control keeps the interval from
        // being applied, so the attempt is not repeated each frame.
        swapInterval->modified = qfalse;
        if (!glConfig.stereoEnabled && drv.swapControl) SDL_GL_SetSwapInterval(swapInterval->integer);
    }
    // With GL_FRONT the drawing goes straight to the visible buffer, so there is nothing to swap.
    if (strcasecmp(ri.Cvar_Get("r_drawBuffer", "GL_BACK", 0)->string, "GL_FRONT") != 0 && glw_state.window)
        SDL_GL_SwapWindow(glw_state.window);
    // Read after the swap on every frame, so a change of r_logFile takes effect between frames.
    QGL_EnableLogging(ri.Cvar_Get("r_logFile", "0", CVAR_CHEAT)->integer);
}

void GLimp_LogComment(const char *comment) {
    if (glw_state.log) fprintf(glw_state.log, "%s", comment);
}

static const char *Success(bool ok) { return ok ? "success" : "failed"; }

void GLimp_Shutdown(void) {
    if (!glw_state.loaded) return;
    ri.Printf(PRINT_ALL, "Shutting down OpenGL subsystem\n");
    // Has to come first: it writes the saved ramp to the window and checks deviceSupportsGamma,
    // and both are gone by the end of this function.
    WG_RestoreGamma();

    // The context is detached before it is deleted, and deleted before its window is destroyed.
    // Having no window counts as released.
    bool released = !glw_state.window || SDL_GL_MakeCurrent(glw_state.window, nullptr) == 0;
    ri.Printf(PRINT_ALL, "...wglMakeCurrent( NULL, NULL ): %s\n", Success(released));
    if (glw_state.context) {
        SDL_GL_DeleteContext(glw_state.context);
        ri.Printf(PRINT_ALL, "...deleting GL context: %s\n", Success(true));
        glw_state.context = nullptr;
    }
    if (glw_state.window) {
        ri.Printf(PRINT_ALL, "...releasing DC: %s\n", Success(true));
        ri.Printf(PRINT_ALL, "...destroying window\n");
        SDL_HideWindow(glw_state.window);
        SDL_DestroyWindow(glw_state.window);
        glw_state.window = nullptr;
        glw_state.pixelFormatSet = false;
        WIN_WindowDestroyed();
    }
    if (glw_state.log) {
        fclose(glw_state.log);
        glw_state.log = nullptr;
    }
    if (glw_state.cdsFullscreen) {
        ri.Printf(PRINT_ALL, "...resetting display\n");
        glw_state.cdsFullscreen = false;
    }
    QGL_Shutdown();
    glw_state.loaded = false;
    // The string belongs to the driver, so the pointer must not outlive the context.
    drv.extensions = nullptr;
    // Besides dropping the old driver's data, this puts hardwareType back to 0, which
    // GLW_CardDefaults relies on when the renderer is unchanged and no name in its chain sets a
    // type.
    memset(&glConfig, 0, sizeof(glConfig));
}
