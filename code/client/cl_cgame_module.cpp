// The client-game module as the client drives it: loading it and filling
// its import table, starting and shutting it down, and every call of the
// rest of the client into its export table.
//
// The import table is one static record: the module is handed its address
// before the table is filled and keeps it, so it must outlive the call.
// Renderer slots are copies of `re` taken at the fill, which is why a
// "vid_restart" starts the module again after the renderer. Every call into
// the module tests `cgm.exports`, so nothing reaches a module that is gone.
//
// An error raised under a call into the module (a server command that
// disconnects, the module's own Com_Error) shuts the module down before it
// unwinds, and the unwinding still has to pass the module's frames: the
// library is only closed once the outermost call into it has returned.
#include <cstring>

#include "client/cl_cgame.h"
#include "client/sound/snd_client.h"
#include "client/sound/sound.h"
#include "client/ui/ui.h"
#include "client/ui/ui_client.h"
#include "collision/collision.h"
#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/hud_elements.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tiki/tiki.h"
#include "tiki/tiki_anim_queries.h"

/* ---------------------------------------------------------------- state */

static struct {
    // Static storage starts this table zeroed, and its address stays the same for the life of the
    // program. A restart overwrites the entries in place, so a pointer to the table that the
    // module kept still leads to the current ones.
    clientGameImport_t imports;
    clientGameExport_t *exports;  // null while no module is loaded
    // What slot 74 hands out: the engine never writes it.
    struct {
        // CL_GetBlankData gives out the address of this buffer but copies the two integers below.
        // Static storage starts all three at zero.
        byte data[64];
        int first, second;
    } blank;
    // A count and not a flag, because calls nest: a shutdown raised while a frame is being drawn
    // enters the module a second time, and the library must stay mapped until the count is back at
    // 0.
    int callDepth;       // calls into the module under way
    bool unloadPending;  // shut down under a call: close when it ends
} cgm;

// Held for the length of every call into the module.
struct ModuleCall {
    // Counts before the call is made, so a CL_ShutdownCGame reached from inside it sees a nonzero
    // depth and puts off closing the library.
    ModuleCall() { cgm.callDepth++; }
    // Runs on a normal return and also when a C++ exception passes through. Take a shutdown during
    // a draw call: the depth goes from 1 to 2 for CG_Shutdown and back to 1, CL_ShutdownCGame sets
    // unloadPending, and only the end of the draw call brings the depth to 0 and closes the
    // library here.
    ~ModuleCall() {
        if (--cgm.callDepth == 0 && cgm.unloadPending) {
            // Cleared before the unload, so the request is used up once and does not close a
            // module loaded later.
            cgm.unloadPending = false;
            Sys_UnloadCGame();
        }
    }
    // A copy would run the destructor twice for one increment, and the depth would reach 0 with a
    // call still under way.
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;
};

// Calls into the module, or answers `none` when no module is loaded.
template <typename Call, typename Result>
static Result CallModule(Call call, Result none) {
    // Result is deduced from `none` alone and the module's answer is converted to it, so callers
    // must pass a fallback of the exact type they want back.
    if (!cgm.exports) return none;
    ModuleCall guard;
    // The pointer is read before the call starts. A shutdown inside the call sets cgm.exports to
    // null, but the `cge` that the lambda received keeps its value.
    return call(cgm.exports);
}

// The form for exports with nothing to answer, picked by the missing second argument. With no
// module loaded it does nothing, and the caller is not told.
template <typename Call>
static void CallModule(Call call) {
    if (!cgm.exports) return;
    ModuleCall guard;
    call(cgm.exports);
}

// The address is valid with or without a module: all zeros before the first fill, and the entries
// of the last fill after a shutdown.
const clientGameImport_t *CL_CGameImports(void) { return &cgm.imports; }
qboolean CL_CGameLoaded(void) { return cgm.exports ? qtrue : qfalse; }

/* ----------------------------------------------------- adapted services */

static void *CL_CG_Malloc(int size) { return Z_TagMalloc((size_t)(size < 0 ? 0 : size), TAG_CGAME); }

// A command the module answers itself: it reaches the module through
// CL_GameCommand, since no handler is registered.
static void CL_AddCgameCommand(const char *name) { Cmd_AddCommand(name, nullptr); }

// The slot passes just a name, while CM_LoadMap also needs a flag and somewhere to write the
// checksum. The checksum is dropped here.
static void CL_CG_LoadMap(const char *name) {
    int checksum;
    CM_LoadMap(name, qtrue, &checksum);
}

// These two adapters exist because the sound functions take one more argument than the slots pass;
// it is fixed at qfalse.
static void CL_CG_StartLocalSoundName(const char *name) { S_StartLocalSoundName(name, qfalse); }
static sfxHandle_t CL_CG_RegisterSound(const char *name, int streamed) { return S_RegisterSound(name, streamed, qfalse); }

static void CL_GetBlankData(void **data, int *first, int *second) {
    *data = cgm.blank.data;
    *first = cgm.blank.first;
    *second = cgm.blank.second;
}

// Field by field: the module's record has the same strings and integers.
static void CL_GetGlconfig(struct glconfig_s *outRecord) {
    // The import's declared type is only a struct name to the client, so the cast assumes that the
    // caller's record is laid out as glconfig_t. A field added there has to be added to this copy
    // as well.
    glconfig_t *out = (glconfig_t *)outRecord;
    const glconfig_t &in = cls.glconfig;
    // The whole array is copied, with whatever follows the terminator, so `out` needs room for the
    // full record and not just for the text.
    memcpy(out->renderer_string, in.renderer_string, sizeof(out->renderer_string));
    memcpy(out->vendor_string, in.vendor_string, sizeof(out->vendor_string));
    memcpy(out->version_string, in.version_string, sizeof(out->version_string));
    memcpy(out->extensions_string, in.extensions_string, sizeof(out->extensions_string));
    out->maxTextureSize = in.maxTextureSize;
    out->maxActiveTextures = in.maxActiveTextures;
    out->colorBits = in.colorBits;
    out->depthBits = in.depthBits;
    out->stencilBits = in.stencilBits;
    out->driverType = in.driverType;
    out->hardwareType = in.hardwareType;
    out->deviceSupportsGamma = in.deviceSupportsGamma;
    out->textureCompression = in.textureCompression;
    out->textureEnvAddAvailable = in.textureEnvAddAvailable;
    out->vidWidth = in.vidWidth;
    out->vidHeight = in.vidHeight;
    out->windowAspect = in.windowAspect;
    out->displayFrequency = in.displayFrequency;
    out->isFullscreen = in.isFullscreen;
    out->stereoEnabled = in.stereoEnabled;
    out->smpActive = in.smpActive;
}

/* --------------------------------------------------------- import table */

#define SLOT(member, fn) imp->member = (decltype(imp->member))(void *)(fn)

// Has to run after the memset in CL_FillCGameImports, which would otherwise wipe the slots from
// R_MarkFragments on. It copies the pointers as they stand, so `re` must be filled by then, and a
// later change to `re` does not show in the table until the next fill.
static void CL_FillRendererSlots(clientGameImport_t *imp) {
    // Slots declared as void * lose their function type. The compiler cannot notice two swapped
    // entries or a changed signature, so each one must be checked by hand against what the module
    // calls.
    imp->R_MarkFragments = (void *)re.MarkFragments;
    imp->R_Stubs40to44[0] = (void *)re.Stub40;
    imp->R_Stubs40to44[1] = (void *)re.Stub41;
    imp->R_Stubs40to44[2] = (void *)re.Stub42;
    imp->R_Stubs40to44[3] = (void *)re.Stub43;
    imp->R_Stubs40to44[4] = (void *)re.Stub44;
    imp->R_ClearScene = re.ClearScene;
    // This slot has a function type of its own, so SLOT casts through void * to whatever type the
    // member declares.
    SLOT(R_RenderScene, re.RenderScene);
    imp->R_LoadWorldMap = (void *)re.LoadWorld;
    imp->R_Stub13 = (void *)re.Stub13;
    imp->R_Stub14 = (void *)re.Stub14;
    imp->R_RegisterModel[0] = (void *)re.RegisterPersistentModel;
    imp->R_RegisterModel[1] = (void *)re.RegisterEffectModel;
    imp->R_RegisterModel[2] = (void *)re.RegisterTransientModel;
    imp->R_RegisterModel[3] = (void *)re.FreeTransientModel;
    imp->R_RegisterShader = (void *)re.RegisterShader;
    imp->R_RegisterShaderNoMip = (void *)re.RegisterShaderNoMip;
    imp->R_AddRefEntityToScene = re.AddRefEntityToScene;
    imp->R_Stub17 = (void *)re.Stub17;
    imp->R_AddLightToScene = (void *)re.AddLightToScene;
    imp->R_AddPolyToScene = (void *)re.AddPolyToScene;
    imp->R_Stub19 = (void *)re.Stub19;
    imp->R_Draw2D[0] = (void *)re.SetColor;
    imp->R_Draw2D[1] = (void *)re.DrawStretchPic;
    imp->R_Draw2D[2] = (void *)re.LoadFont;
    imp->R_Draw2D[3] = (void *)re.DrawString;
    imp->R_GetRenderEntity = (void *)re.GetRenderEntity;
    imp->R_ModelBounds = (void *)re.ModelBounds;
    imp->R_ModelRadius = (void *)re.ModelRadius;
    imp->R_Noise = (void *)re.Noise;
    imp->R_DebugLine = (void *)re.DebugLine;
    imp->R_Stub52 = (void *)re.Stub52;
    imp->R_Stub53 = re.slot53;  // empty in the renderer, so empty here
    imp->R_Stub54 = (void *)re.Stub54;
    imp->R_GetShaderWidth = (void *)re.GetShaderWidth;
    imp->R_GetShaderHeight = (void *)re.GetShaderHeight;
    imp->R_DrawBox = (void *)re.DrawBox;
    // An index in this array is the slot number less 134: entry 0 is slot 134, and entries 22 to
    // 24 are slots 156 to 158. CL_FillTikiSlots fills the ones between.
    imp->tiki[0] = (void *)re.GetModelTiki;
    imp->tiki[22] = (void *)re.ForceUpdatePose;
    imp->tiki[23] = (void *)re.TIKI_Orientation;
    imp->tiki[24] = (void *)re.TIKI_IsOnGround;
}

// Slots 135-155 (146 stays empty); 134 and 156-158 come from the renderer.
static void CL_FillTikiSlots(clientGameImport_t *imp) {
    void **t = imp->tiki;
    t[1] = (void *)TIKI_NumAnims;
    t[2] = (void *)TIKI_CalculateBounds;
    t[3] = (void *)TIKI_Name;
    t[4] = (void *)TIKI_GetSkeletor;
    t[5] = (void *)TIKI_SetEyeTargetPos;
    t[6] = (void *)TIKI_Anim_NameForNum;
    t[7] = (void *)TIKI_Anim_NumForName;
    t[8] = (void *)TIKI_Anim_Random;
    t[9] = (void *)TIKI_Anim_NumFrames;
    t[10] = (void *)TIKI_Anim_Time;
    t[11] = (void *)TIKI_Anim_Frametime;
    // Slot 134 + 12 = 146, the one kept empty. It holds its place so that the entries after it
    // keep their numbers.
    t[12] = nullptr;
    t[13] = (void *)TIKI_Anim_Flags;
    t[14] = (void *)TIKI_Anim_FlagsSkel;
    t[15] = (void *)TIKI_Anim_CrossblendTime;
    t[16] = (void *)TIKI_Anim_HasClientCommands;
    t[17] = (void *)TIKI_Frame_Commands_Client;
    t[18] = (void *)TIKI_Frame_Commands_ClientTime;
    t[19] = (void *)TIKI_Surface_NameToNum;
    t[20] = (void *)TIKI_Tag_NameToNum;
    t[21] = (void *)TIKI_Tag_NumToName;
    imp->TIKI_FindTiki = (void *)TIKI_FindTiki;
}

void CL_FillCGameImports(clientGameImport_t *imp) {
    // The memset below reaches only from R_MarkFragments to the end of the table. A slot declared
    // ahead of it keeps its old value unless it is assigned here, so an empty one needs its own
    // null.
    imp->unused0 = nullptr;
    imp->unused3 = nullptr;
    // Slots 49 on hold copies of other tables or are empty on purpose.
    memset(&imp->R_MarkFragments, 0, sizeof(*imp) - offsetof(clientGameImport_t, R_MarkFragments));

    imp->Printf = Com_Printf;
    imp->DPrintf = Com_DPrintf;
    // Memory from this slot carries TAG_CGAME, so whatever the module does not give back through
    // Free is released by Z_FreeTags in CL_ShutdownCGame.
    imp->Malloc = CL_CG_Malloc;
    imp->Free = Z_Free;
    SLOT(Error, Com_Error);
    imp->Milliseconds = Sys_Milliseconds;
    imp->LV_ConvertString = Localization_ConvertString;
    imp->Cvar_Get = Cvar_Get;
    imp->Cvar_Set = Cvar_Set;
    imp->Argc = Cmd_Argc;
    imp->Argv = Cmd_Argv;
    imp->Args = Cmd_Args;
    imp->AddCommand = CL_AddCgameCommand;
    imp->Cmd_Stuff = Cbuf_AddText;
    imp->Cmd_Execute = Cbuf_ExecuteText;
    imp->Cmd_TokenizeString = Cmd_TokenizeString;
    imp->FS_ReadFile = (void *)FS_ReadFileEx;
    imp->FS_FreeFile = FS_FreeFile;
    imp->FS_WriteFile = (void *)FS_WriteFile;
    imp->FS_WriteTextFile = (void *)FS_WriteTextFile;
    // The same function as in Cmd_Stuff above: both slots append to the command buffer, while
    // Cmd_Execute goes to Cbuf_ExecuteText.
    imp->SendConsoleCommand = Cbuf_AddText;

    // The position in this array is the contract with the module, as it is for the collision,
    // sound and alias arrays below. Inserting an entry would shift every later one to the wrong
    // function.
    void **msg = imp->MSG_Read;
    msg[0] = (void *)CL_MSG_ReadBits;
    msg[1] = (void *)CL_MSG_ReadChar;
    msg[2] = (void *)CL_MSG_ReadByte;
    msg[3] = (void *)CL_MSG_ReadSVC;
    msg[4] = (void *)CL_MSG_ReadShort;
    msg[5] = (void *)CL_MSG_ReadLong;
    msg[6] = (void *)CL_MSG_ReadFloat;
    msg[7] = (void *)CL_MSG_ReadString;
    msg[8] = (void *)CL_MSG_ReadStringLine;
    msg[9] = (void *)CL_MSG_ReadAngle8;
    msg[10] = (void *)CL_MSG_ReadAngle16;
    msg[11] = (void *)CL_MSG_ReadData;
    msg[12] = (void *)CL_MSG_ReadCoord;
    msg[13] = (void *)CL_MSG_ReadDir;
    imp->SendClientCommand = CL_AddReliableCommand;

    void **cm = imp->collision;
    cm[0] = (void *)CL_CG_LoadMap;
    cm[1] = (void *)CM_InlineModel;
    cm[2] = (void *)CM_NumInlineModels;
    cm[3] = (void *)CM_PointContents;
    cm[4] = (void *)CM_TransformedPointContents;
    cm[5] = (void *)CM_BoxTrace;
    cm[6] = (void *)CM_TransformedBoxTrace;
    cm[7] = (void *)CM_TempBoxModel;
    cm[8] = (void *)CM_PrintBSPFileSizes;
    cm[9] = (void *)CM_LeafInPVS;
    cm[10] = (void *)CM_PointLeafnum;

    void **snd = imp->sound;
    snd[0] = (void *)S_StartSound;
    snd[1] = (void *)CL_CG_StartLocalSoundName;
    snd[2] = (void *)S_StopSound;
    snd[3] = (void *)S_ClearLoopingSoundsAll;
    snd[4] = (void *)S_AddLoopingSound;
    snd[5] = (void *)S_Respatialize;
    snd[6] = (void *)S_BeginRegistration;
    snd[7] = (void *)CL_CG_RegisterSound;
    snd[8] = (void *)S_EndRegistration;
    snd[9] = (void *)S_UpdateEntity;
    snd[10] = (void *)S_SetReverb;
    snd[11] = (void *)S_SetGlobalAmbientVolumeLevel;
    snd[12] = (void *)S_GetSoundTime;
    snd[13] = (void *)S_ChannelNameToNum;
    snd[14] = (void *)S_ChannelNumToName;
    snd[15] = (void *)S_IsSoundPlaying;
    snd[16] = (void *)MUSIC_NewSoundtrack;
    snd[17] = (void *)MUSIC_UpdateMusic;
    snd[18] = (void *)MUSIC_UpdateVolume;
    imp->GetBlankData = (void *)CL_GetBlankData;

    // Placed after the memset for the reason given at the function, and repeated at every module
    // start, which renews the copies of `re`.
    CL_FillRendererSlots(imp);
    imp->CM_ShaderPointer = (void *)CM_ShaderPointer;

    imp->GetGameState = CL_GetGameState;
    imp->GetSnapshot = CL_GetSnapshot;
    imp->GetServerStartTime = CL_GetServerStartTime;
    imp->SetServerTime = CL_SetServerTime;
    imp->GetCurrentSnapshotNumber = CL_GetCurrentSnapshotNumber;
    imp->GetGlconfig = CL_GetGlconfig;
    imp->GetParseEntityState = CL_GetParseEntityState;
    imp->GetCurrentCmdNumber = CL_GetCurrentCmdNumber;
    imp->GetUserCmd = CL_GetUserCmd;
    imp->GetServerCommand = CL_GetServerCommand;

    void **alias = imp->alias;
    alias[0] = (void *)Alias_Add;
    alias[1] = (void *)Alias_ListAdd;
    alias[2] = (void *)Alias_FindRandom;
    alias[3] = (void *)Alias_ListFindRandom;
    alias[4] = (void *)Alias_Dump;
    alias[5] = (void *)Alias_Clear;
    alias[6] = (void *)AliasList_New;
    alias[7] = (void *)Alias_ListFindRandomRange;
    alias[8] = (void *)Alias_GetGlobalList;

    imp->keys[0] = (void *)Key_StringToKeynum;
    imp->keys[1] = (void *)Key_KeynumToString;
    imp->keys[2] = (void *)Key_GetKeysForCommand;
    CL_FillTikiSlots(imp);
    // The client UI layer's slots: menus, fonts, scoreboard and loading.
    CL_FillCGameUIImports(imp);
    // CL_FillCGameUIImports sets entries 0 to 3 of this array; the last one is set here.
    imp->UI_Scoreboard[4] = (void *)UI_ToggleDMConsole;
    imp->UI_LoadResource = (void *)UI_LoadResource;
    imp->FS_CanonicalFilename = (void *)FS_CanonicalFilename;

    imp->fs_debug = Cvar_Get("fs_debug", "0", 0);
    imp->hudDrawElements = com_hudDrawElements;
    // The module gets the addresses of the client's own storage, so a reset by
    // CL_ClearHudDrawState is visible to it without another fill.
    imp->stateBlock = CL_CGameStateBlock();
    imp->hudPointer = CL_CGameHudPointer();
}

#undef SLOT

/* --------------------------------------------------- start and shutdown */

static void CL_InitCGameImport(void) {
    // The loader hands the module the table's address; it is filled after.
    cgm.exports = Sys_GetCGameAPI(&cgm.imports);
    // ERR_DROP does not return. The table is not filled, cgameStarted stays 0, and with exports
    // null every CallModule answers its fallback.
    if (!cgm.exports) Com_Error(ERR_DROP, "CL_InitCGameImport failed");
    // Must be complete before CG_Init, which is handed this table. While Sys_GetCGameAPI runs, the
    // table still holds the last fill, or zeros on the first start.
    CL_FillCGameImports(&cgm.imports);
    cls.cgameStarted = 1;
}

// Starts the module for the current gamestate. The order matters: the old module goes first, then
// the new one is loaded and its table filled, stale model and HUD state is cleared, and only then
// does CG_Init run. An error raised on the way leaves before CA_PRIMED is set.
void CL_InitCGame(void) {
    const int start = Sys_Milliseconds();
    // Configstrings lie in one character block and are found by offset, so the serverinfo string
    // must already be in cl.gameState when this runs.
    const char *mapname = Info_ValueForKey(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO_INDEX],
                                           "mapname");
    // A mapname of "test" gives "maps/test.bsp". The copy is bounded by the size of cl.mapname.
    Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", mapname);

    S_BeginRegistration();
    // Ends a module that is still loaded, so its tagged memory and models are gone before the next
    // one allocates its own.
    CL_ShutdownCGame();
    CL_InitCGameImport();
    cls.state = CA_LOADING;

    // A local server has loaded the level's models and HUD already.
    if (!(com_sv_running && com_sv_running->integer)) {
        // This has to come before CG_Init: run later, it would throw away the models and HUD state
        // the new module had just set up.
        TIKI_FreeSkeletorCache();
        TIKI_InitSkeletorCache();
        TIKI_FreeAll();
        CL_ClearHudDrawState();
    }

    CallModule([](clientGameExport_t *cge) {
        // Tells the module where the connection stands: the last server message and the last
        // server command already executed, so that it can go on from there.
        cge->CG_Init(&cgm.imports, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);
    });
    Sys_BeginProfiling();
    TIKI_FinishLoad();
    // Placed after CG_Init so that cheat-protected cvars registered by the module are reset too. A
    // demo, or a server that allows cheats, leaves them as they are.
    if (!clc.demoplaying && !CL_ServerCheats()) Cvar_SetCheatState();

    cls.state = CA_PRIMED;
    CL_EndRegistration();
    // Dividing by 1000.0 makes the value a double, as %5.2f requires: 2350 ms prints as 2.35.
    Com_Printf("CL_InitCGame: %5.2f seconds\n", (Sys_Milliseconds() - start) / 1000.0);
}

// With no module loaded only the CG_Shutdown call is skipped; the unload, the model release and
// the freeing of tagged memory still take place.
void CL_ShutdownCGame(void) {
    cls.cgameStarted = 0;
    if (cgm.exports) {
        // Forgotten first: a module that fails in its shutdown is not called again.
        clientGameExport_t *exports = cgm.exports;
        cgm.exports = nullptr;
        // Should CG_Shutdown raise an error that leads back into this function, the nested call
        // sees a nonzero depth and does not close the library under the running code.
        ModuleCall guard;
        // Called through the saved pointer, because CallModule would refuse now that cgm.exports
        // is null.
        exports->CG_Shutdown();
    }
    // The guard above has already ended, so a nonzero depth here means an outer call is still on
    // the stack, and its ModuleCall will do the unload.
    if (cgm.callDepth)
        cgm.unloadPending = true;
    else
        Sys_UnloadCGame();
    // A shutdown can come while the renderer is not running, and the entry itself may be empty, so
    // both are tested.
    if (cls.rendererStarted && re.FreeModels) re.FreeModels();
    // Comes after CG_Shutdown, which may still use this memory.
    Z_FreeTags(TAG_CGAME);
}

/* ------------------------------------------------ calls into the module */

qboolean CL_GameCommand(void) {
    // The export takes no arguments; the module can read the command's tokens through the Argc and
    // Argv slots. With no module the answer is qfalse, meaning not handled.
    return CallModule([](clientGameExport_t *cge) { return cge->CG_ConsoleCommand(); }, qboolean(qfalse));
}

void CL_CGameRendering(int stereoFrame) {
    // CallModule tests this as well, but without a module the clock fields below must stay
    // untouched too.
    if (!cgm.exports) return;
    // Keeps the first frame from getting a huge time step. With serverStartTime 5000,
    // oldServerTime 0 and serverTime 5030, the frame is drawn at 5000 with a step of 0; if
    // serverTime is 5050 at the next one, the step is 50.
    if (cl.oldServerTime < cl.serverStartTime) {
        cl.serverTime = cl.serverStartTime;
        cl.oldServerTime = cl.serverStartTime;
    }
    CallModule([stereoFrame](clientGameExport_t *cge) {
        cge->CG_DrawActiveFrame(cl.serverTime, cl.serverTime - cl.oldServerTime, stereoFrame, clc.demoplaying);
    });
    // Stored after the draw, since the step passed above is measured from the old value. A second
    // call at an unchanged serverTime, as for another stereo frame, gets a step of 0.
    cl.oldServerTime = cl.serverTime;
}

void CL_CGameDraw2D(void) {
    CallModule([](clientGameExport_t *cge) { cge->CG_Draw2D(); });
}

// The last two parameters are ignored, so the module is not told whether the key went down or up,
// nor when. Any nonzero answer becomes qtrue.
qboolean CL_CGameKeyEvent(int key, qboolean, unsigned) {
    return CallModule([key](clientGameExport_t *cge) { return cge->CG_CheckCaptureKey(key) ? qtrue : qfalse; },
                      qboolean(qfalse));
}

void CL_CGameParseServerMessage(void) {
    CallModule([](clientGameExport_t *cge) { cge->CG_ParseCGMessage(); });
}

// On qfalse neither `ofs` nor `angles` is written, so the caller must test the result before using
// them.
qboolean CL_GetEyeInfo(vec3_t ofs, float angles[2]) {
    return CallModule(
        [&](clientGameExport_t *cge) {
            cge->CG_EyePosition(ofs);
            cge->CG_EyeAngles(angles);
            return qboolean(qtrue);
        },
        qboolean(qfalse));
}

float CL_MouseSensitivityScale(void) {
    // The -1 stands for no module loaded. A caller has to test for it before multiplying, or the
    // mouse movement would be reversed.
    return CallModule([](clientGameExport_t *cge) { return cge->CG_SensitivityScale(); }, -1.0f);
}

void CL_CG_VideoModeChanged(void) {
    CallModule([](clientGameExport_t *cge) { cge->CG_GetRendererConfig(); });
}

float CL_CG_HudBoxAlpha(float fallback) {
    // The module's value is turned round: 0.25 gives 0.75. The fallback is returned as it is,
    // without that subtraction.
    return CallModule([](clientGameExport_t *cge) { return 1.0f - (float)cge->CG_GetHudBoxOffset(); }, fallback);
}
int CL_CG_Export16(void) {
    // A 0 can come from the module or mean that none is loaded; the caller cannot tell which. The
    // same holds for CL_CG_Export17 and CL_CG_ModelRegistered.
    return CallModule([](clientGameExport_t *cge) { return cge->CG_Renderer36(); }, 0);
}
int CL_CG_Export17(void) {
    return CallModule([](clientGameExport_t *cge) { return cge->CG_Renderer37(); }, 0);
}
void CL_CG_Export18(void) {
    CallModule([](clientGameExport_t *cge) { cge->CG_Renderer38(); });
}
int CL_CG_ModelRegistered(struct dtiki_s *tiki, struct refEntity_s *ent) {
    return CallModule([=](clientGameExport_t *cge) { return cge->CG_ModelRegistered(tiki, ent); }, 0);
}
void CL_CG_ModelFreed(struct dtiki_s *tiki) {
    // CL_ShutdownCGame clears cgm.exports before it calls re.FreeModels, so a model released there
    // brings no call into the module that is going away.
    CallModule([=](clientGameExport_t *cge) { cge->CG_ModelFreed(tiki); });
}

const char *CL_CG_ScoreboardColumn(int column, float *width) {
    *width = 0;
    // The width is zeroed first, so it is defined both with no module and with a module that lacks
    // this export. The cast on the fallback is needed because a bare nullptr would make Result
    // std::nullptr_t.
    return CallModule(
        [=](clientGameExport_t *cge) {
            return cge->CG_GetScoreboardColumn ? cge->CG_GetScoreboardColumn(column, width) : nullptr;
        },
        (const char *)nullptr);
}
void CL_CG_ScoreboardFontColor(float rgba[4]) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    // The capture by value copies the pointer and not the four floats, so the module writes
    // straight into the caller's array. The zeros set above remain if there is no module or no
    // such export.
    CallModule([=](clientGameExport_t *cge) {
        if (cge->CG_GetScoreboardFontColor) cge->CG_GetScoreboardFontColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    });
}
void CL_CG_ScoreboardBackColor(float rgba[4]) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    CallModule([=](clientGameExport_t *cge) {
        if (cge->CG_GetScoreboardBackColor) cge->CG_GetScoreboardBackColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    });
}
int CL_CG_ScoreboardLayout(void) {
    // Gives 0 in three cases: no module, no such export, or the module's own answer of 0.
    return CallModule(
        [](clientGameExport_t *cge) { return cge->CG_GetScoreboardLayout ? cge->CG_GetScoreboardLayout() : 0; }, 0);
}
void CL_CG_ScoreboardPosition(float rect[4]) {
    // Cleared first so that the caller gets an empty rectangle, not stale numbers, when nothing
    // fills it in.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    CallModule([=](clientGameExport_t *cge) {
        if (cge->CG_GetScoreboardPosition) cge->CG_GetScoreboardPosition(&rect[0], &rect[1], &rect[2], &rect[3]);
    });
}

void CL_HudDrawShaderChanged(int index) {
    // Only the index is passed; the elements themselves are within the module's reach through the
    // hudDrawElements slot.
    CallModule([=](clientGameExport_t *cge) { cge->CG_HudDrawShader(index); });
}
void CL_HudDrawFontChanged(int index) {
    CallModule([=](clientGameExport_t *cge) { cge->CG_HudDrawFont(index); });
}
void CL_HudDrawRestored(void) {
    // Carries no index, unlike the two calls above, so the module is not told of a single element
    // to look at.
    CallModule([](clientGameExport_t *cge) { cge->CG_RefreshHudDrawElements(); });
}
