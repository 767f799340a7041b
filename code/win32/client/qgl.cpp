// The GL entry points and the GL call log. Every GL 1.1 function is held
// twice: the driver's address (glDriver) and the active pointer the renderer
// calls (glt). Normally they are the same; while r_logFile asks for a log,
// each active pointer goes to a wrapper that writes the call into "gl.log"
// and then calls the driver.
//
// Every name of the 1.1 list must resolve: a driver without one would crash
// the renderer at its first call, so the load fails naming it and the next
// driver is tried. The log's frame count runs on whichever thread swaps;
// the cvar that shows it is only written on the main thread.
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <thread>

#include "win32/client/glw_local.h"

// The renderer calls through this table, so switching the log on or off means rewriting its
// pointers, with no test at the call sites. An entry is null before a load, after QGL_Shutdown,
// and where the driver lacks the function.
glEntryTable_t glt;
// Logging never changes this table. The wrappers call through it, so an address of a wrapper
// stored here would make that wrapper call itself without end.
glEntryTable_t glDriver;

static struct {
    // Set as soon as the library is open, before its names are resolved, so QGL_Shutdown also
    // unloads a driver that was refused for a missing name.
    bool loaded;
    // True while glt points at the wrappers, even if the log file could not be opened.
    bool logging;
    // 0 is a real value to write, the end of a log, so "nothing pending" has to be negative.
    int logFramesPending;  // r_logFile's value to set on the main thread, or -1
} qgl = {false, false, -1};

/* ----------------------------------------------------------- value names */

static const char *Hex(GLenum value) {
    // One buffer per thread, so a result holds only until the next call on the same thread. Copy
    // or print it before asking for another.
    static thread_local char buf[32];
    snprintf(buf, sizeof(buf), "0x%x", value);
    return buf;
}

struct glName_s {
    GLenum value;
    const char *name;
};

// Searches in list order and returns the first match. With a null `unknown`, a value outside the
// list comes back as hex text in the buffer of Hex; otherwise every result is a constant string.
static const char *NameOf(GLenum value, const glName_s *names, size_t count, const char *unknown) {
    for (size_t i = 0; i < count; i++)
        if (names[i].value == value) return names[i].name;
    return unknown ? unknown : Hex(value);
}

// Forms the whole body of a name function. UNKNOWN is looked up where NAMES is used, not here, so
// it must be defined around each use; the functions below share one definition until its #undef.
#define NAMES(...)                                                        \
    static const struct glName_s names[] = {__VA_ARGS__};                 \
    return NameOf(value, names, sizeof(names) / sizeof(names[0]), UNKNOWN);
// #x takes the argument as spelled, before the GL macro expands, so N(GL_LINES) pairs the number
// with the text "GL_LINES".
#define N(x) {x, #x}

static const char *PrimName(GLenum value) {
#define UNKNOWN nullptr
    NAMES(N(GL_POINTS), N(GL_LINES), N(GL_LINE_LOOP), N(GL_LINE_STRIP), N(GL_TRIANGLES), N(GL_TRIANGLE_STRIP),
          N(GL_TRIANGLE_FAN), N(GL_QUADS), N(GL_QUAD_STRIP), N(GL_POLYGON))
}
static const char *BlendName(GLenum value) {
    // A factor left out of this list is still readable as a number: GL_SRC_ALPHA_SATURATE is
    // logged as "0x308".
    NAMES(N(GL_ZERO), N(GL_ONE), N(GL_SRC_ALPHA), N(GL_ONE_MINUS_SRC_ALPHA), N(GL_DST_ALPHA), N(GL_DST_COLOR),
          N(GL_ONE_MINUS_DST_COLOR))
}
static const char *CapName(GLenum value) {
    // Serves both glEnable and glEnableClientState with their opposites, which is why the array
    // names stand beside the capabilities.
    NAMES(N(GL_CULL_FACE), N(GL_DEPTH_TEST), N(GL_STENCIL_TEST), N(GL_ALPHA_TEST), N(GL_BLEND), N(GL_TEXTURE_2D),
          N(GL_CLIP_PLANE0), N(GL_VERTEX_ARRAY), N(GL_COLOR_ARRAY), N(GL_TEXTURE_COORD_ARRAY))
#undef UNKNOWN
}
static const char *FuncName(GLenum value) {
#define UNKNOWN "!!! UNKNOWN !!!"
    NAMES(N(GL_NEVER), N(GL_LESS), N(GL_EQUAL), N(GL_LEQUAL), N(GL_GREATER), N(GL_NOTEQUAL), N(GL_GEQUAL),
          N(GL_ALWAYS))
}
static const char *TypeName(GLenum value) {
    NAMES(N(GL_BYTE), N(GL_UNSIGNED_BYTE), N(GL_SHORT), N(GL_UNSIGNED_SHORT), N(GL_INT), N(GL_UNSIGNED_INT),
          N(GL_FLOAT), N(GL_DOUBLE))
#undef UNKNOWN
}
static const char *BooleanName(GLboolean value) {
    switch (value & 0xFF) {
        case 0: return "GL_FALSE";
        case 1: return "GL_TRUE";
        default: return "OUT OF RANGE FOR BOOLEAN";
    }
}

/* ------------------------------------------------------------ wrappers */

static void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char *fmt, ...) {
    // With no file open the wrappers stay usable: they write nothing and still reach the driver.
    if (!glw_state.log) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(glw_state.log, fmt, ap);
    va_end(ap);
}

// The plain wrapper: the name alone, then the driver's call.
template <auto Member, typename F>
struct LogCall;
// Splits the pointer type into result and arguments, so one template fits each signature. Member
// is part of the type, so two functions with equal signatures still get their own Call and their
// own name.
template <auto Member, typename R, typename... A>
struct LogCall<Member, R(APIENTRY *)(A...)> {
    static const char *name;
    static R APIENTRY Call(A... args) {
        Log("%s\n", name);
        // The driver's pointer is read from the table at each call, not stored in the wrapper.
        // Returning the expression also works when R is void.
        return (glDriver.*Member)(args...);
    }
};
// Storage for the name, one per wrapper type. It is null until QGL_PointAtWrappers fills it, which
// it does before installing the matching Call.
template <auto Member, typename R, typename... A>
const char *LogCall<Member, R(APIENTRY *)(A...)>::name;

// The wrappers that show their arguments.
static void APIENTRY logAlphaFunc(GLenum func, GLclampf ref) {
    Log("glAlphaFunc( 0x%x, %f )\n", func, ref);
    glDriver.AlphaFunc(func, ref);
}
static void APIENTRY logBegin(GLenum mode) {
    Log("glBegin( %s )\n", PrimName(mode));
    glDriver.Begin(mode);
}
static void APIENTRY logBindTexture(GLenum target, GLuint texture) {
    Log("glBindTexture( 0x%x, %u )\n", target, texture);
    glDriver.BindTexture(target, texture);
}
static void APIENTRY logBlendFunc(GLenum s, GLenum d) {
    Log("glBlendFunc( %s, %s )\n", BlendName(s), BlendName(d));
    glDriver.BlendFunc(s, d);
}
static void APIENTRY logCallList(GLuint list) {
    Log("glCallList( %u )\n", list);
    glDriver.CallList(list);
}
static void APIENTRY logClear(GLbitfield mask) {
    // The line is built in pieces and only the last one ends it. A mask of 0x4100 gives "glClear(
    // 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )".
    Log("glClear( 0x%x = ", mask);
    if (mask & GL_COLOR_BUFFER_BIT) Log("GL_COLOR_BUFFER_BIT ");
    if (mask & GL_DEPTH_BUFFER_BIT) Log("GL_DEPTH_BUFFER_BIT ");
    if (mask & GL_STENCIL_BUFFER_BIT) Log("GL_STENCIL_BUFFER_BIT ");
    if (mask & GL_ACCUM_BUFFER_BIT) Log("GL_ACCUM_BUFFER_BIT ");
    Log(")\n");
    glDriver.Clear(mask);
}
static void APIENTRY logClearDepth(GLclampd depth) {
    Log("glClearDepth( %f )\n", (float)depth);
    glDriver.ClearDepth(depth);
}
static void APIENTRY logClearStencil(GLint s) {
    Log("glClearStencil( %d )\n", s);
    glDriver.ClearStencil(s);
}
static void APIENTRY logColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    Log("glColor4f( %f,%f,%f,%f )\n", r, g, b, a);
    glDriver.Color4f(r, g, b, a);
}
static void APIENTRY logColor4fv(const GLfloat *v) {
    // Reads four floats before the driver does, so v must point at four valid values here too.
    Log("glColor4fv( %f,%f,%f,%f )\n", v[0], v[1], v[2], v[3]);
    glDriver.Color4fv(v);
}
static void APIENTRY logColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
    // The address is shown as MEM and never followed; the array is only read by later draw calls.
    Log("glColorPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    glDriver.ColorPointer(size, type, stride, ptr);
}
static void APIENTRY logCullFace(GLenum mode) {
    Log("glCullFace( %s )\n", mode == GL_FRONT ? "GL_FRONT" : "GL_BACK");
    glDriver.CullFace(mode);
}
static void APIENTRY logDepthFunc(GLenum func) {
    Log("glDepthFunc( %s )\n", FuncName(func));
    glDriver.DepthFunc(func);
}
static void APIENTRY logDepthMask(GLboolean flag) {
    Log("glDepthMask( %s )\n", BooleanName(flag));
    glDriver.DepthMask(flag);
}
static void APIENTRY logDepthRange(GLclampd n, GLclampd f) {
    Log("glDepthRange( %f, %f )\n", (float)n, (float)f);
    glDriver.DepthRange(n, f);
}
static void APIENTRY logDisable(GLenum cap) {
    Log("glDisable( %s )\n", CapName(cap));
    glDriver.Disable(cap);
}
static void APIENTRY logEnable(GLenum cap) {
    Log("glEnable( %s )\n", CapName(cap));
    glDriver.Enable(cap);
}
static void APIENTRY logDisableClientState(GLenum cap) {
    Log("glDisableClientState( %s )\n", CapName(cap));
    glDriver.DisableClientState(cap);
}
static void APIENTRY logEnableClientState(GLenum cap) {
    Log("glEnableClientState( %s )\n", CapName(cap));
    glDriver.EnableClientState(cap);
}
static void APIENTRY logDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
    // Only PrimName can answer from the shared hex buffer; TypeName returns constant text, so the
    // two names cannot overwrite each other.
    Log("glDrawElements( %s, %d, %s, MEM )\n", PrimName(mode), count, TypeName(type));
    glDriver.DrawElements(mode, count, type, indices);
}
static void APIENTRY logHint(GLenum target, GLenum mode) {
    Log("glHint( 0x%x, 0x%x )\n", target, mode);
    glDriver.Hint(target, mode);
}
static void APIENTRY logPolygonMode(GLenum face, GLenum mode) {
    Log("glPolygonMode( 0x%x, 0x%x )\n", face, mode);
    glDriver.PolygonMode(face, mode);
}
static void APIENTRY logScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    Log("glScissor( %d, %d, %d, %d )\n", x, y, w, h);
    glDriver.Scissor(x, y, w, h);
}
static void APIENTRY logTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
    Log("glTexCoordPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    glDriver.TexCoordPointer(size, type, stride, ptr);
}
static void APIENTRY logTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    Log("glTexEnvf( 0x%x, 0x%x, %f )\n", target, pname, param);
    glDriver.TexEnvf(target, pname, param);
}
static void APIENTRY logTexEnvi(GLenum target, GLenum pname, GLint param) {
    // The parameter is mostly an enum here, so hex suits it: GL_MODULATE shows as 0x2100, where
    // glTexEnvf would log 8448.000000.
    Log("glTexEnvi( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    glDriver.TexEnvi(target, pname, param);
}
static void APIENTRY logTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    Log("glTexParameterf( 0x%x, 0x%x, %f )\n", target, pname, param);
    glDriver.TexParameterf(target, pname, param);
}
static void APIENTRY logTexParameteri(GLenum target, GLenum pname, GLint param) {
    Log("glTexParameteri( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    glDriver.TexParameteri(target, pname, param);
}
static void APIENTRY logVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
    Log("glVertexPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    glDriver.VertexPointer(size, type, stride, ptr);
}
static void APIENTRY logViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    Log("glViewport( %d, %d, %d, %d )\n", x, y, w, h);
    glDriver.Viewport(x, y, w, h);
}

// A function the driver lacks stays null instead of getting a wrapper, which would call a null
// pointer and hide the absence from a test of glt.
static void QGL_PointAtWrappers(void) {
#define WRAP(ret, fn, params)                                   \
    {                                                           \
        using W = LogCall<&glEntryTable_t::fn, decltype(glt.fn)>; \
        W::name = "gl" #fn;                                     \
        glt.fn = glDriver.fn ? W::Call : nullptr;               \
    }
    // Every entry gets the plain wrapper first, then the SPECIAL lines replace some with those
    // that show arguments. In the other order the plain ones would win. A new argument wrapper
    // needs its own SPECIAL line and the name log plus the entry's name.
    GL_ENTRY_LIST(WRAP)
#undef WRAP
#define SPECIAL(fn) glt.fn = glDriver.fn ? log##fn : nullptr;
    SPECIAL(AlphaFunc) SPECIAL(Begin) SPECIAL(BindTexture) SPECIAL(BlendFunc) SPECIAL(CallList) SPECIAL(Clear)
    SPECIAL(ClearDepth) SPECIAL(ClearStencil) SPECIAL(Color4f) SPECIAL(Color4fv) SPECIAL(ColorPointer)
    SPECIAL(CullFace) SPECIAL(DepthFunc) SPECIAL(DepthMask) SPECIAL(DepthRange) SPECIAL(Disable) SPECIAL(Enable)
    SPECIAL(DisableClientState) SPECIAL(EnableClientState) SPECIAL(DrawElements) SPECIAL(Hint)
    SPECIAL(PolygonMode) SPECIAL(Scissor) SPECIAL(TexCoordPointer) SPECIAL(TexEnvf) SPECIAL(TexEnvi)
    SPECIAL(TexParameterf) SPECIAL(TexParameteri) SPECIAL(VertexPointer) SPECIAL(Viewport)
#undef SPECIAL
}

// Copies entry by entry, not the whole struct, so a field of glt outside the list keeps its value
// when logging ends.
static void QGL_PointAtDriver(void) {
#define DIRECT(ret, fn, params) glt.fn = glDriver.fn;
    GL_ENTRY_LIST(DIRECT)
#undef DIRECT
}

/* -------------------------------------------------------------- loading */

void QGL_Shutdown(void) {
    ri.Printf(PRINT_ALL, "...shutting down QGL\n");
    if (qgl.loaded) {
        ri.Printf(PRINT_ALL, "...unloading OpenGL DLL\n");
        glwLoader.Unload();
    }
    qgl.loaded = false;
    qgl.logging = false;
    // Both tables are cleared because their addresses pointed into the library just unloaded.
    memset(&glt, 0, sizeof(glt));
    memset(&glDriver, 0, sizeof(glDriver));
}

bool QGL_Init(const char *driverName) {
    ri.Printf(PRINT_ALL, "...initializing QGL\n");
    // Only a driver name containing "3dfxvgl" depends on Glide; other names go straight to the
    // loader.
    if (strstr(driverName, "3dfxvgl") && !glwLoader.HasLibrary("Glide3X")) {
        ri.Printf(PRINT_ALL, "...WARNING: missing Glide installation, assuming no 3Dfx available\n");
        return false;
    }
    // The system's library folder has no meaning here: the name is shown as
    // the loader is given it.
    ri.Printf(PRINT_ALL, "...calling LoadLibrary( '%s.dll' ): ", driverName);
    // The result completes the line printed above, which has no newline yet.
    if (!glwLoader.Load(driverName)) {
        ri.Printf(PRINT_ALL, "failed\n");
        return false;
    }
    ri.Printf(PRINT_ALL, "succeeded\n");
    qgl.loaded = true;

    memset(&glDriver, 0, sizeof(glDriver));
    // Holds the first required name not found. The loop still goes through the rest, but later
    // misses do not replace it.
    const char *missing = nullptr;
#define RESOLVE(ret, fn, params)                                                          \
    glDriver.fn = (decltype(glDriver.fn))glwLoader.GetProcAddress("gl" #fn);              \
    if (!glDriver.fn && strcmp(#fn, "GetTexLevelParameterfv") && strcmp(#fn, "GetTexLevelParameteriv") && \
        !missing)                                                                         \
        missing = "gl" #fn;
    // The two glGetTexLevelParameter queries may be absent: they stay null and do not fail the
    // load.
    GL_ENTRY_LIST(RESOLVE)
#undef RESOLVE
    if (missing) {
        // glt has not been given any of this driver's addresses yet, so a refused driver is never
        // reachable through it.
        ri.Printf(PRINT_WARNING, "...WARNING: the driver has no %s\n", missing);
        return false;
    }
    // Must come before the logging call below, which may replace these pointers with wrappers.
    glt = glDriver;
    // The extensions are the start-up's to find.
#define CLEAR(ret, fn, params) glt.fn = nullptr;
    GL_EXTENSION_LIST(CLEAR)
#undef CLEAR
    QGL_EnableLogging(ri.Cvar_Get("r_logFile", "0", CVAR_CHEAT)->integer);
    return true;
}

/* ------------------------------------------------------------------- log */

static bool OnMainThread(void) { return !GLimp_OnRenderThread(); }

static void SetLogCvarNow(int frames) {
    char text[16];
    snprintf(text, sizeof(text), "%d", frames);
    ri.Cvar_Set("r_logFile", text);
}

// Called while frames are counted down. Off the main thread the value is only parked, and a later
// one overwrites it, so the cvar may skip steps but ends on the newest count.
static void SetLogCvar(int frames) {
    if (OnMainThread()) {
        SetLogCvarNow(frames);
        // A value parked earlier is now out of date; left in place, the next QGL_SyncLogCvar would
        // put it back over this one.
        qgl.logFramesPending = -1;
    } else {
        qgl.logFramesPending = frames;
    }
}

void QGL_SyncLogCvar(void) {
    // Does nothing unless the render thread left a value, so it can be called repeatedly at no
    // cost.
    if (qgl.logFramesPending < 0) return;
    SetLogCvarNow(qgl.logFramesPending);
    qgl.logFramesPending = -1;
}

// Takes the number of frames still to log and acts on changes. With 2, the first call opens the
// log, a call with 2 lowers the cvar to 1 and keeps logging, and a call with 1 lowers it to 0 and
// closes the log. A call with 0 while logging closes it at once.
void QGL_EnableLogging(int frames) {
    if (qgl.logging && frames) {
        frames--;
        SetLogCvar(frames);
        // Frames remain, so the file and the wrappers stay as they are. At 0 it falls through to
        // the closing branch.
        if (frames) return;
    }
    // The usual case, no log wanted and none running, leaves the pointers untouched.
    if (!frames && !qgl.logging) return;
    qgl.logging = frames != 0;

    if (qgl.logging) {
        // A file that is still open is carried on with, without a second date line.
        if (!glw_state.log) {
            char path[1024];
            snprintf(path, sizeof(path), "%s/gl.log", ri.Cvar_Get("fs_basepath", "", 0)->string);
            // Mode "w" empties an existing file, so each newly opened log replaces the one before.
            glw_state.log = fopen(path, "wt");
            if (glw_state.log) {
                time_t now = time(nullptr);
                // asctime ends its text with a newline of its own, so a blank line follows the
                // date.
                fprintf(glw_state.log, "%s\n", asctime(localtime(&now)));
            }
        }
        // Done even when the file could not be opened: calls then pass through silently and the
        // frame count still runs down.
        QGL_PointAtWrappers();
    } else {
        if (glw_state.log) {
            fprintf(glw_state.log, "*** CLOSING LOG ***\n");
            fclose(glw_state.log);
            // Log and the next start both test this pointer, so it must not keep the closed file.
            glw_state.log = nullptr;
        }
        QGL_PointAtDriver();
    }
}
