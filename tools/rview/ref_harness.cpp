// The import table of the renderer filled from the engine's core, and the
// start of the renderer over it. Wrappers adapt the few core calls whose
// signatures differ from the slot's.
#include "ref_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "win32/client/glimp.h"

/* ------------------------------------------------------------ wrappers */

static void RH_RefPrintf(int level, const char *fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    if (level == 0)
        Com_Printf("%s", text);
    else if (level == 1 || level == 3)
        Com_DPrintf("%s", text);
    else if (level == 2 && com_developer && com_developer->integer)
        Com_DPrintf("%s", text);
}

static int RH_ScaledMilliseconds(void) {
    float scale = com_timescale ? com_timescale->value : 1.0f;
    return (int)(Sys_Milliseconds() * scale);
}

static void RH_LevelFree(void) { Z_FreeTags(TAG_STATIC_RENDERER); }

static void *RH_LevelAlloc(int size) {
    void *p = Z_TagMalloc((size_t)size, TAG_STATIC_RENDERER);
    memset(p, 0, (size_t)size);
    return p;
}

static void *RH_TempMalloc(int size) { return Z_TempMalloc((size_t)size); }
static void *RH_Alloc(int size) { return Z_TagMalloc((size_t)size, TAG_RENDERER); }
static void RH_FreeAll(void) { Z_FreeTags(TAG_RENDERER); }
static void RH_CvarSet(const char *name, const char *value) { Cvar_Set(name, value); }

static void RH_CvarSetDefault(const char *name, const char *value) {
    if (cvar_t *var = Cvar_FindVar(name)) Cvar_SetDefault(var, value);
}

static int RH_OpenFile(const char *name, fileHandle_t *f, qboolean unique) {
    return FS_FOpenFileRead(name, f, unique, qfalse);
}

static char **RH_ListFiles(const char *name, const char *extension, int *count) {
    return FS_ListFiles(name, extension, qfalse, count);
}

static int RH_Seek(fileHandle_t f, long offset, int origin) { return FS_Seek(f, offset, origin); }

/* ---------------------------------------------------------------- table */

void RH_FillImports(refimport_t *ri) {
    memset(ri, 0, sizeof(*ri));
    ri->Printf = RH_RefPrintf;
    ri->Error = Com_Error;
    ri->Milliseconds = RH_ScaledMilliseconds;
    ri->LevelFree = RH_LevelFree;
    ri->LevelAlloc = RH_LevelAlloc;
    ri->TempMalloc = RH_TempMalloc;
    ri->TempFree = Z_TempFree;
    ri->Malloc = RH_Alloc;
    ri->Free = Z_Free;
    ri->FreeAll = RH_FreeAll;
    ri->Cvar_Get = Cvar_Get;
    ri->Cvar_Set = RH_CvarSet;
    ri->Cvar_SetDefault = RH_CvarSetDefault;
    ri->Cmd_AddCommand = Cmd_AddCommand;
    ri->Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri->Cmd_Argc = Cmd_Argc;
    ri->Cmd_Argv = Cmd_Argv;
    ri->Cmd_ExecuteText = Cbuf_ExecuteText;
    ri->CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri->FS_OpenFile = RH_OpenFile;
    ri->FS_Read = FS_Read;
    ri->FS_CloseFile = FS_FCloseFile;
    ri->FS_Seek = RH_Seek;
    ri->FS_FileIsInPAK = FS_FileIsInPAK;
    ri->FS_ReadFile = FS_ReadFile;
    ri->FS_ReadFileEx = FS_ReadFileEx;
    ri->FS_FreeFile = FS_FreeFile;
    ri->FS_ListFiles = RH_ListFiles;
    ri->FS_FreeFileList = FS_FreeFileList;
    ri->FS_WriteFile = FS_WriteFile;
    ri->FS_FileExists = FS_FileExists;
    ri->CM_BoxTrace = (void *)CM_BoxTrace;
    ri->CM_TerrainSquareType = (void *)CM_TerrainSquareType;
    ri->CM_EntityString = (void *)CM_EntityString;
    ri->CM_MapTime = (void *)CM_MapTime;
}

void RH_InitCore(void) {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    com_developer = Cvar_Get("developer", "0", 0);
    com_timescale = Cvar_Get("timescale", "1", 0);
}

refexport_t *RH_StartRenderer(glconfig_t *config) {
    refimport_t imports;
    RH_FillImports(&imports);
    refexport_t *re = GetRefAPI(REF_API_VERSION, &imports);
    if (re) re->BeginRegistration(config);
    return re;
}

/* --------------------------------------------------------------- null GL */

namespace {

template <typename F>
struct Nothing;
template <typename R, typename... A>
struct Nothing<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        if constexpr (std::is_same_v<R, const GLubyte *>)
            return (const GLubyte *)"";
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

}  // namespace

void RH_UseNullGL(void) {
#define NOTHING(ret, fn, params) glt.fn = Nothing<decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(NOTHING)
    GL_EXTENSION_LIST(NOTHING)
#undef NOTHING
}
