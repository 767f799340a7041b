// The TIKI parser: reads one .tik file into a parse context (animations,
// frame commands, init commands, head lists) and compiles its setup
// sections into a byte stream that instances replay (tiki_setup.h).
//
// Everything the context points to comes from the parser's temporary
// arena and lives only while TIKI_LoadTIKIfile runs; TIKI_InitTiki copies
// what the definition keeps.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_script.h"

#define TIKI_MAX_ANIMS 4095
#define TIKI_MAX_INITCMDS 160
#define TIKI_MAX_CLIENT_FRAMECMDS 128
#define TIKI_MAX_SERVER_FRAMECMDS 32
#define TIKI_MAX_FRAMECMD_ARGS 256
#define TIKI_MAX_INITCMD_ARGS 255
#define TIKI_MAX_ALIAS 48          // an alias holds fewer characters
#define TIKI_MAX_LIST 4096         // head model and head skin lists
#define TIKI_SETUP_STREAM 8192
#define TIKI_MAX_SETUP_SURFACES 24

// Frame numbers of the frame-command keywords.
#define TIKI_FRAME_EVERY -1
#define TIKI_FRAME_EXIT -2
#define TIKI_FRAME_ENTRY -3
#define TIKI_FRAME_END -4
#define TIKI_FRAME_LAST -5
#define TIKI_FRAME_FIRST 0

// Animation flags.
#define TAF_RANDOM 0x01
#define TAF_NOREPEAT 0x02
#define TAF_AUTOSTEPS_DOG 0x04
#define TAF_DEFAULT_ANGLES 0x08
#define TAF_NOTIMECHECK 0x10
#define TAF_DELTADRIVEN 0x20

// Surface flags.
#define TIKI_SURF_SKIN1 1
#define TIKI_SURF_SKIN2 2
#define TIKI_SURF_SKIN3 3
#define TIKI_SURF_NODRAW 4
#define TIKI_SURF_CROSSFADE 64
#define TIKI_SURF_NODAMAGE 128
#define TIKI_SURF_NOMIPMAPS 256
#define TIKI_SURF_NOPICMIP 512

// Setup stream opcodes.
enum {
    TIKI_SETUP_SCALE = 0,
    TIKI_SETUP_LOD_SCALE = 1,
    TIKI_SETUP_LOD_BIAS = 2,
    TIKI_SETUP_SKELMODEL = 3,
    TIKI_SETUP_ORIGIN = 4,
    TIKI_SETUP_LIGHTOFFSET = 5,
    TIKI_SETUP_RADIUS = 6,
    TIKI_SETUP_SURFACE = 7,
    TIKI_SETUP_SURFACE_FLAGS = 8,
    TIKI_SETUP_SURFACE_DAMAGE = 9,
    TIKI_SETUP_SURFACE_SHADER = 10,
    TIKI_SETUP_CASE_KEY = 11,
    TIKI_SETUP_CASE_VALUE = 12,
    TIKI_SETUP_CASE_BEGIN = 13,
    TIKI_SETUP_CASE_BLOCK = 14,
    TIKI_SETUP_CASE_END = 15
};

typedef struct dloadframecmd_s {
    int32_t frame_num;
    int32_t num_args;
    char **args;
    char location[256];
} dloadframecmd_t;

typedef struct dloadinitcmd_s {
    int32_t num_args;
    char **args;
} dloadinitcmd_t;

struct TikiLoadAnim {
    char *alias;
    char name[128];
    char location[256];
    float weight;
    float blendtime;
    int32_t flags;
    int32_t num_client_cmds;
    int32_t num_server_cmds;
    dloadframecmd_t *loadclientcmds[TIKI_MAX_CLIENT_FRAMECMDS];
    dloadframecmd_t *loadservercmds[TIKI_MAX_SERVER_FRAMECMDS];
};

struct TikiLoadContext {
    char path[TIKI_MAXTOKEN];  // the file name given to TIKI_LoadTIKIfile
    TikiScript tikiFile;
    TikiLoadAnim *loadanims[TIKI_MAX_ANIMS];
    int32_t numanims;
    dloadinitcmd_t *loadserverinitcmds[TIKI_MAX_INITCMDS];
    dloadinitcmd_t *loadclientinitcmds[TIKI_MAX_INITCMDS];
    int32_t numserverinitcmds;
    int32_t numclientinitcmds;
    char headmodels[TIKI_MAX_LIST];
    char headskins[TIKI_MAX_LIST];
    int32_t bIsCharacter;
    msg_t modelBuf;
    byte modelData[TIKI_SETUP_STREAM];
    // Distinct surface names the setup sections name: an instance holds
    // only TIKI_MAX_SETUP_SURFACES records, so a file naming more fails.
    int32_t numSetupSurfaces;
    char setupSurfaces[TIKI_MAX_SETUP_SURFACES][32];

    TikiLoadContext();
};

// --- parsing one file ---
// Steps 1 to 4 of a load: the header and every section into the context.
// 1 when the file holds at least one animation and every setup section
// compiled.
qboolean TIKI_ParseFile(TikiLoadContext *context, const char *path);
qboolean TIKI_ParseSetup(TikiLoadContext *context);
qboolean TIKI_ParseCase(TikiLoadContext *context);
void TIKI_ParseInit(TikiLoadContext *context);
void TIKI_ParseInitCommands(TikiLoadContext *context, dloadinitcmd_t **cmdlist, int maxcmds, int32_t *numcmds);
void TIKI_ParseAnimations(TikiLoadContext *context);
void TIKI_ParseAnimFlags(TikiLoadContext *context, TikiLoadAnim *anim);
void TIKI_ParseAnimationCommands(TikiLoadContext *context, TikiLoadAnim *anim);
void TIKI_ParseFrameCommands(TikiLoadContext *context, dloadframecmd_t **cmdlist, int maxcmds, int32_t *numcmds);
void TIKI_SkipAnimEntry(TikiLoadContext *context);
qboolean TIKI_ParseIncludes(TikiLoadContext *context);

int TIKI_SurfaceFlagForName(const char *name);
qboolean TIKI_ListHasLine(const char *list, const char *text);
