// What the TIKI code shares among its own files: the loaded definition a
// .tik file yields, the steps of loading one, the skeletal-model cache as
// the setup replay sees it, and the subsystem's memory helpers.
#pragma once

#include <cstddef>

#include "core/types.h"

struct TikiLoadContext;
struct skelModelHeader_s;

// A loaded TIKI definition: what one .tik file yields. Later loaders add
// the animation entries and commands; this holds what the parser hands on.
typedef struct dtikianim_s {
    char *name;                   // the path it was loaded from
    int32_t num_client_initcmds;
    int32_t num_server_initcmds;
    int32_t num_anims;
    unsigned char *modelData;     // the setup stream
    size_t modelDataSize;
    vec3_t mins;
    vec3_t maxs;
    char *headmodels;             // newline-separated texts
    char *headskins;
    int32_t bIsCharacter;
} dtikianim_t;

// --- definitions ---
dtikianim_t *TIKI_LoadTIKIfile(const char *path);
dtikianim_t *TIKI_InitTiki(TikiLoadContext *context, size_t blockSize);
size_t TIKI_DefinitionSize(TikiLoadContext *context);

// --- skeletal models ---
int TIKI_RegisterSkel(const char *path, struct dtiki_s *tiki);
skelModelHeader_s *TIKI_GetSkel(int slot);

// --- memory of the subsystem ---
void *TIKI_Alloc(size_t size);
void TIKI_Free(void *ptr);
// The parser's temporary arena, released when a file's load ends.
void *TIKI_TempAlloc(size_t size);
void TIKI_FreeTempStorage(void);
