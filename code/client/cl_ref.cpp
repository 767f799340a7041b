// The renderer as the client reaches it: the import table of engine
// services handed to `GetRefAPI`, the copy of its export table in `re`, and
// shutting it down again.
//
// Every renderer call of the client goes through `re`, so clearing it is
// what makes "no renderer" visible to callers that test a slot first. The
// wrappers below adapt the engine calls whose signatures differ from their
// slot's.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tiki/tiki.h"

// Connects the client to the renderer in both directions. CL_InitRef fills a table of engine
// calls, passes it to `GetRefAPI` and keeps a copy of the returned calls in `re`; CL_ShutdownRef
// ends the renderer and zeroes that copy. Renderer memory comes under two zone tags, one for level
// data and one for the rest, so either group can be freed as a whole without the other. Temporary
// blocks come from a separate allocator and have their own free call.
refexport_t re;

/* ------------------------------------------------------------- wrappers */

void CL_RefPrintf(int level, const char *fmt, ...) {
    // Formatted text beyond 4095 characters is cut off.
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    // The finished text goes on as an argument of "%s", so a percent sign in it is not read as a
    // format again. Levels outside 0 to 3 are dropped.
    switch (level) {
        case 0: Com_Printf("%s", text); break;
        case 1:
        case 3: Com_DPrintf("%s", text); break;
        case 2:
            if (com_developer && com_developer->integer) Com_DPrintf("%s", text);
            break;
        default: break;
    }
}

int CL_ScaledMilliseconds(void) {
    // The scale applies to the whole clock reading, not to the time since the last call: 10000 ms
    // at timescale 0.5 reads 5000. Before the cvar exists the clock runs unscaled.
    float scale = com_timescale ? com_timescale->value : 1.0f;
    return (int)(Sys_Milliseconds() * scale);
}

// Frees every block CL_RefLevelAlloc gave out in one call, so no pointer to level data may be used
// afterwards. Blocks from CL_RefAlloc carry the other tag and stay.
static void CL_RefLevelFree(void) { Z_FreeTags(TAG_STATIC_RENDERER); }

static void *CL_RefLevelAlloc(int size) {
    void *p = Z_TagMalloc((size_t)size, TAG_STATIC_RENDERER);
    // Level blocks are handed out zeroed; the wrappers for the other allocators add no such
    // clearing.
    memset(p, 0, (size_t)size);
    return p;
}

static void *CL_RefTempMalloc(int size) { return Z_TempMalloc((size_t)size); }
static void *CL_RefAlloc(int size) { return Z_TagMalloc((size_t)size, TAG_RENDERER); }
static void *CL_RefTikiAlloc(int size) { return TIKI_Alloc((size_t)size); }
static void CL_RefFreeAll(void) { Z_FreeTags(TAG_RENDERER); }
static void CL_RefCvarSet(const char *name, const char *value) { Cvar_Set(name, value); }

static void CL_RefCvarSetDefault(const char *name, const char *value) {
    // The slot passes a name while the engine call wants the cvar itself. An unknown name is
    // ignored and creates no cvar.
    if (cvar_t *var = Cvar_FindVar(name)) Cvar_SetDefault(var, value);
}

static int CL_RefOpenFile(const char *name, fileHandle_t *f, qboolean unique) {
    // The slot has no fourth parameter, so the renderer cannot choose it.
    return FS_FOpenFileRead(name, f, unique, qfalse);
}

static char **CL_RefListFiles(const char *name, const char *extension, int *count) {
    return FS_ListFiles(name, extension, qfalse, count);
}

static int CL_RefSeek(fileHandle_t f, long offset, int origin) { return FS_Seek(f, offset, origin); }

static void CL_SetRendererInfo(int a, int b, int c, int d, int e, int f) {
    // The array takes its size from the same constant as cls.rendererInfo, so the copy fills that
    // field exactly. The six parameters must follow if the constant changes: a smaller one fails
    // to compile, a larger one leaves zeros at the end.
    const int values[CL_RENDERER_INFO_COUNT] = {a, b, c, d, e, f};
    memcpy(cls.rendererInfo, values, sizeof(values));
}

/* ---------------------------------------------------------------- table */

void CL_FillRefImports(refimport_t *ri) {
    // A slot not assigned below reads as null instead of stack garbage.
    memset(ri, 0, sizeof(*ri));
    ri->Printf = CL_RefPrintf;
    ri->Error = Com_Error;
    ri->Milliseconds = CL_ScaledMilliseconds;
    ri->LevelFree = CL_RefLevelFree;
    ri->LevelAlloc = CL_RefLevelAlloc;
    ri->TempMalloc = CL_RefTempMalloc;
    ri->TempFree = Z_TempFree;
    ri->Malloc = CL_RefAlloc;
    ri->Free = Z_Free;
    ri->FreeAll = CL_RefFreeAll;
    ri->Cvar_Get = Cvar_Get;
    ri->Cvar_Set = CL_RefCvarSet;
    ri->Cvar_SetDefault = CL_RefCvarSetDefault;
    ri->Cmd_AddCommand = Cmd_AddCommand;
    ri->Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri->Cmd_Argc = Cmd_Argc;
    ri->Cmd_Argv = Cmd_Argv;
    ri->Cmd_ExecuteText = Cbuf_ExecuteText;
    ri->CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri->FS_OpenFile = CL_RefOpenFile;
    ri->FS_Read = FS_Read;
    ri->FS_CloseFile = FS_FCloseFile;
    ri->FS_Seek = CL_RefSeek;
    ri->FS_FileIsInPAK = FS_FileIsInPAK;
    ri->FS_ReadFile = FS_ReadFile;
    ri->FS_ReadFileEx = FS_ReadFileEx;
    ri->FS_FreeFile = FS_FreeFile;
    ri->FS_ListFiles = CL_RefListFiles;
    ri->FS_FreeFileList = FS_FreeFileList;
    ri->FS_WriteFile = FS_WriteFile;
    ri->FS_FileExists = FS_FileExists;
    // The slots cast to void * lose their type, so the compiler cannot catch a signature that
    // differs between the two sides. Change such a function only together with the renderer's use
    // of it.
    ri->CM_BoxTrace = (void *)CM_BoxTrace;
    ri->CM_TerrainSquareType = (void *)CM_TerrainSquareType;
    ri->CM_EntityString = (void *)CM_EntityString;
    ri->CM_MapTime = (void *)CM_MapTime;
    ri->CG_Export16 = (void *)CL_CG_Export16;
    ri->CG_Export17 = (void *)CL_CG_Export17;
    ri->CG_Export18 = (void *)CL_CG_Export18;
    ri->CG_ModelRegistered = CL_CG_ModelRegistered;
    ri->CG_ModelFreed = CL_CG_ModelFreed;
    ri->SetRendererInfo = (void *)CL_SetRendererInfo;
    // The address of each global is given, not its present value, so the renderer sees later
    // changes to the debug lines and strings.
    ri->DebugLines = &com_debugLines;
    ri->numDebugLines = &com_numDebugLines;
    ri->DebugStrings = &com_debugStrings;
    ri->numDebugStrings = &com_numDebugStrings;
    ri->TIKI_TagOrientation = TIKI_TagOrientation;
    ri->TIKI_IsOnGround = TIKI_IsOnGround;
    ri->SetPose = TIKI_SetSkeletorPose;
    ri->TIKI_Alloc = CL_RefTikiAlloc;
    ri->TIKI_GetRadius = TIKI_GetRadius;
    ri->TIKI_GetCentroidRadius = TIKI_GetCentroidRadius;
    ri->TIKI_GetFrame = TIKI_GetFrame;
}

/* ---------------------------------------------------------- start, end */

void CL_InitRef(void) {
    Com_Printf("----- Initializing Renderer ----\n");
    // This table is a local and ends with this function; only a copy of it can be used by the
    // renderer later.
    refimport_t ri;
    CL_FillRefImports(&ri);
    refexport_t *ret = GetRefAPI(REF_API_VERSION, &ri);
    Com_Printf("-------------------------------\n");
    // The copy below dereferences ret, so it depends on this error not returning.
    if (!ret) Com_Error(ERR_FATAL, "Couldn't initialize refresh");
    re = *ret;
    Cvar_Set("cl_paused", "0");
}

void CL_ShutdownRef(void) {
    // Comes before the test for a renderer, so it runs on every call, even when none was started.
    CIN_UploadsLost();
    if (!re.Shutdown) return;
    // The call must come before the clearing, which wipes the pointer it goes through. Once
    // cleared, a second CL_ShutdownRef stops at the test above.
    re.Shutdown(qtrue);
    memset(&re, 0, sizeof(re));
}
