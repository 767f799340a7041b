// Stand-in for the platform's OpenGL window until the platform layer builds
// its own: an SDL2 window with a compatibility-profile context, the entry
// table filled from SDL_GL_GetProcAddress, and the render-thread hand-off
// over std::thread and condition variables. It fills the same glConfig
// fields the real window code does, so the renderer above it is the real
// one; what it leaves out is the driver choice, card defaults, gamma ramps
// and the GL call log.
#include <cstdio>
#include <SDL2/SDL.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/cvar.h"
#include "win32/client/glimp.h"

glEntryTable_t glt;

static struct {
    SDL_Window *window;
    SDL_GLContext context;
    // the hand-off: three manual-reset events
    std::mutex lock;
    std::condition_variable changed;
    bool commands, completed;
    // lists taken so far: the waker waits for this to move, since the render
    // thread may take a list and start waiting for the next before the waker
    // looks (an "active" flag would already be reset by then)
    unsigned long taken;
    void *data;
    std::thread thread;
    void (*function)(void);
} gw;

/* ---------------------------------------------------------------- window */

static void CopyString(char *out, size_t size, const GLubyte *in) {
    snprintf(out, size, "%s", in ? (const char *)in : "");
}

void GLimp_Init(void) {
    cvar_t *mode = ri.Cvar_Get("r_mode", "3", CVAR_ARCHIVE | CVAR_LATCH);
    int width, height;
    float aspect;
    if (!R_GetModeInfo(&width, &height, &aspect, mode->integer)) {
        ri.Printf(0, "...invalid mode %d, using mode 3\n", mode->integer);
        R_GetModeInfo(&width, &height, &aspect, 3);
    }

    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        ri.Error(ERR_FATAL, "GLimp_Init() - could not start video: %s", SDL_GetError());
    // The GL library stays loaded for the whole process: unloading Mesa's
    // driver at every window close drops what it still holds, which the
    // leak checker then reports against a module it can no longer name.
    static bool libraryKept = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)libraryKept;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, ri.Cvar_Get("r_stencilbits", "8", 0)->integer);
    SDL_GL_SetAttribute(SDL_GL_STEREO, 0);
    gw.window = SDL_CreateWindow("Tarnwheel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                 height, SDL_WINDOW_OPENGL);
    if (!gw.window) ri.Error(ERR_FATAL, "GLimp_Init() - could not open a window: %s", SDL_GetError());
    gw.context = SDL_GL_CreateContext(gw.window);
    if (!gw.context) ri.Error(ERR_FATAL, "GLimp_Init() - could not create a GL context: %s", SDL_GetError());

    memset(&glt, 0, sizeof(glt));
#define GL_RESOLVE(ret, name, params) glt.name = (ret(APIENTRY *) params)SDL_GL_GetProcAddress("gl" #name);
    GL_ENTRY_LIST(GL_RESOLVE)
#undef GL_RESOLVE

    CopyString(glConfig.vendor_string, sizeof(glConfig.vendor_string), glt.GetString(GL_VENDOR));
    CopyString(glConfig.renderer_string, sizeof(glConfig.renderer_string), glt.GetString(GL_RENDERER));
    CopyString(glConfig.version_string, sizeof(glConfig.version_string), glt.GetString(GL_VERSION));
    // the record holds 4096 characters; modern drivers report more
    CopyString(glConfig.extensions_string, sizeof(glConfig.extensions_string), glt.GetString(GL_EXTENSIONS));

    int bits;
    int colour = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &bits), colour += bits;
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &bits), colour += bits;
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &bits), colour += bits;
    glConfig.colorBits = colour;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits), glConfig.depthBits = bits;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &bits), glConfig.stencilBits = bits;
    glConfig.driverType = 0;
    glConfig.hardwareType = 0;
    glConfig.deviceSupportsGamma = 0;
    glConfig.isFullscreen = 0;
    glConfig.stereoEnabled = 0;
    glConfig.displayFrequency = 0;
    glConfig.vidWidth = width;
    glConfig.vidHeight = height;
    glConfig.windowAspect = aspect;

    // Extensions, each only when its cvar allows it.
    const char *ext = (const char *)glt.GetString(GL_EXTENSIONS);
    bool allow = ri.Cvar_Get("r_allowExtensions", "1", 0)->integer != 0;
    glConfig.textureEnvAddAvailable =
        allow && strstr(ext, "GL_EXT_texture_env_add") && ri.Cvar_Get("r_ext_texture_env_add", "1", 0)->integer;
    glConfig.maxActiveTextures = 1;
    if (allow && strstr(ext, "GL_ARB_multitexture") && ri.Cvar_Get("r_ext_multitexture", "1", 0)->integer) {
        glt.ActiveTextureARB = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glActiveTextureARB");
        glt.ClientActiveTextureARB = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glClientActiveTextureARB");
        glt.MultiTexCoord2fARB =
            (void(APIENTRY *)(GLenum, GLfloat, GLfloat))SDL_GL_GetProcAddress("glMultiTexCoord2fARB");
        GLint units = 1;
        glt.GetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        glConfig.maxActiveTextures = units;
    }
    if (allow && strstr(ext, "GL_EXT_compiled_vertex_array") &&
        ri.Cvar_Get("r_ext_compiled_vertex_array", "1", 0)->integer) {
        glt.LockArraysEXT = (void(APIENTRY *)(GLint, GLsizei))SDL_GL_GetProcAddress("glLockArraysEXT");
        glt.UnlockArraysEXT = (void(APIENTRY *)(void))SDL_GL_GetProcAddress("glUnlockArraysEXT");
    }
    SDL_GL_SetSwapInterval(ri.Cvar_Get("r_swapInterval", "0", 0)->integer);
}

void GLimp_Shutdown(void) {
    if (gw.context) SDL_GL_DeleteContext(gw.context);
    if (gw.window) SDL_DestroyWindow(gw.window);
    gw.context = nullptr;
    gw.window = nullptr;
    memset(&glt, 0, sizeof(glt));
    memset(&glConfig, 0, sizeof(glConfig));
}

void GLimp_EndFrame(void) {
    const char *buffer = ri.Cvar_Get("r_drawBuffer", "GL_BACK", 0)->string;
    if (strcasecmp(buffer, "GL_FRONT") != 0 && gw.window) SDL_GL_SwapWindow(gw.window);
}

void GLimp_LogComment(const char *) {}

void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]) {
    Uint16 r[256], g[256], b[256];
    for (int i = 0; i < 256; i++) {
        r[i] = (Uint16)(red[i] << 8 | red[i]);
        g[i] = (Uint16)(green[i] << 8 | green[i]);
        b[i] = (Uint16)(blue[i] << 8 | blue[i]);
    }
    if (gw.window) SDL_SetWindowGammaRamp(gw.window, r, g, b);
}

/* --------------------------------------------------------- render thread */

qboolean GLimp_SpawnRenderThread(void (*function)(void)) {
    if (!gw.window) return qfalse;
    gw.commands = gw.completed = false;
    gw.taken = 0;
    gw.function = function;
    gw.thread = std::thread([] {
        gw.function();
        SDL_GL_MakeCurrent(gw.window, nullptr);
    });
    return qtrue;
}

void *GLimp_RendererSleep(void) {
    SDL_GL_MakeCurrent(gw.window, nullptr);
    std::unique_lock<std::mutex> hold(gw.lock);
    gw.completed = true;
    gw.changed.notify_all();
    gw.changed.wait(hold, [] { return gw.commands; });
    SDL_GL_MakeCurrent(gw.window, gw.context);
    gw.completed = false;
    gw.commands = false;
    void *data = gw.data;
    gw.taken++;
    gw.changed.notify_all();
    return data;
}

void GLimp_WakeRenderer(void *data) {
    std::unique_lock<std::mutex> hold(gw.lock);
    gw.data = data;
    SDL_GL_MakeCurrent(gw.window, nullptr);
    gw.commands = true;
    unsigned long before = gw.taken;
    gw.changed.notify_all();
    gw.changed.wait(hold, [before] { return gw.taken != before; });
    if (!data) {
        hold.unlock();
        if (gw.thread.joinable()) gw.thread.join();
        SDL_GL_MakeCurrent(gw.window, gw.context);
    }
}

void GLimp_FrontEndSleep(void) {
    {
        std::unique_lock<std::mutex> hold(gw.lock);
        gw.changed.wait(hold, [] { return gw.completed; });
    }
    SDL_GL_MakeCurrent(gw.window, gw.context);
}
