// What the TIKI code shares among its own files: the loaded definition a
// .tik file yields and the model instances made from it, the steps of
// loading and building them, the skeletal-model cache as the setup replay
// sees it, and the subsystem's memory helpers.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "tiki/skel_bones.h"
#include "tiki/tiki_setup.h"
#include "tiki/tiki.h"

struct TikiLoadContext;
struct skelModelHeader_s;

// A command of an init section or of an animation: frame commands carry
// the frame they run on, init commands leave it 0.
typedef struct TikiCommand {
    int32_t frame_num;
    int32_t num_args;
    char **args;
} TikiCommand;

#define TIKI_ALIAS_LENGTH 48

typedef struct TikiAnimEntry {
    char alias[TIKI_ALIAS_LENGTH];
    float weight;
    float blendtime;
    int32_t flags;
    int32_t num_client_cmds;
    TikiCommand *client_cmds;
    int32_t num_server_cmds;
    TikiCommand *server_cmds;
    // Set when a dontrepeate variant was just chosen; kept apart from the
    // flags, whose bit 0x04 is autosteps.
    int32_t justPlayed;
} TikiAnimEntry;

// A loaded TIKI definition: what one .tik file yields, in one TAG_TIKI
// block holding the record and everything it points to.
typedef struct dtikianim_s {
    char *name;                   // the path it was loaded from
    int32_t num_anims;            // the animations that loaded
    TikiAnimEntry **animdefs;     // sorted by alias
    int16_t *m_aliases;           // the animation cache row of each entry
    int32_t num_client_initcmds;
    TikiCommand *client_initcmds;
    int32_t num_server_initcmds;
    TikiCommand *server_initcmds;
    unsigned char *modelData;     // the setup stream
    size_t modelDataSize;
    vec3_t mins;
    vec3_t maxs;
    char *headmodels;             // newline-separated texts
    char *headskins;
    int32_t bIsCharacter;
    struct AliasList_s *alias_list;  // the game's aliases, made on the first one
} dtikianim_t;

#define TIKI_SURFACE_NAME 256
#define TIKI_SURFACE_SKINS 4

typedef struct TikiSurface {
    char name[TIKI_SURFACE_NAME];
    char shader[TIKI_SURFACE_SKINS][TIKI_SURFACE_NAME];
    int32_t hShader[TIKI_SURFACE_SKINS];  // the renderer's
    int32_t numskins;
    int32_t flags;
    float damage_multiplier;
} TikiSurface;

// A model instance: a definition configured by replaying its setup with a
// set of parameters; one TAG_TIKI block, its channel list's map aside.
struct dtiki_s {
    char *name;  // the full name
    dtikianim_t *a;
    void *skeletor;  // the scratch skeleton, made on demand
    int32_t num_surfaces;
    TikiSurface *surfaces;
    float load_scale;
    float lod_scale;
    float lod_bias;
    vec3_t light_offset;
    vec3_t load_origin;
    float radius;
    skelChannelList m_boneList;
    int32_t numMeshes;
    int16_t *mesh;  // skeletal model slots
};

// --- definitions ---
dtikianim_t *TIKI_LoadTIKIfile(const char *path);
dtikianim_t *TIKI_InitTiki(TikiLoadContext *context, size_t blockSize);
size_t TIKI_DefinitionSize(TikiLoadContext *context);
void TIKI_FixAllFrameNums(dtikianim_t *tiki);
void TIKI_FixFrameNum(dtikianim_t *tiki, const struct skelAnimData_s *anim, TikiCommand *cmd, const char *alias);
void TIKI_ReleaseAnims(dtikianim_t *tiki);
// Releases the animations and frees the block.
void TIKI_FreeDefinition(dtikianim_t *tiki);
// While a level loads with low_anim_memory set, frames are fixed after it.
qboolean TIKI_LevelLoading(void);

// --- instances ---
struct dtiki_s *TIKI_BuildInstance(dtikianim_t *tiki, const char *fullName, const TikiParameters *parameters);
void TIKI_SetupIndividualSurface(const char *name, TikiSurface *surface, const char *surfaceName,
                                 const TikiSetupSurface *setup);
void TIKI_CalcRadius(struct dtiki_s *tiki);
void TIKI_FreeInstance(struct dtiki_s *tiki);

// --- skeletal models ---
int TIKI_RegisterSkel(const char *path, struct dtiki_s *tiki);
skelModelHeader_s *TIKI_GetSkel(int slot);

// --- memory of the subsystem ---
void TIKI_Free(void *ptr);
// The parser's temporary arena, released when a file's load ends.
void *TIKI_TempAlloc(size_t size);
void TIKI_FreeTempStorage(void);
