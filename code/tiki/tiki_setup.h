// Replaying a TIKI definition's setup stream into the settings of one
// model instance: scale, level of detail, offsets, radius, skeletal models
// and surface records, with case blocks chosen by a parameter map.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "objects/hash_set.h"
#include "objects/str.h"

#define TIKI_MAX_SKELMODELS 12
#define TIKI_MAX_SURFACE_SKINS 4

typedef struct TikiSetupSurface {
    char name[32];
    char shader[TIKI_MAX_SURFACE_SKINS][64];
    int32_t numskins;
    int32_t flags;
    float damage_multiplier;
} TikiSetupSurface;

typedef struct TikiSetupState {
    float load_scale;
    float lod_scale;
    float lod_bias;
    vec3_t light_offset;
    vec3_t load_origin;
    float radius;
    int16_t skelIndex_ld[TIKI_MAX_SKELMODELS];
    int32_t numskels;
    int32_t numSurfacesSetUp;  // surfaces of the registered skeletal models
} TikiSetupState;

typedef con_map<str, str> TikiParameters;

// Sets the defaults and replays a whole stream; 1 on success.
qboolean TIKI_BeginLoadSetup(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                             int32_t *numSurfaces, const byte *data, size_t length,
                             const TikiParameters *parameters);
// Replays operations up to the end of the data or a case block's end.
qboolean TIKI_LoadSetup(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                        int32_t *numSurfaces, msg_t *msg, qboolean skip, const TikiParameters *parameters);
// Replays one case block: its keys and values, then its setup block.
qboolean TIKI_LoadSetupCase(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                            int32_t *numSurfaces, msg_t *msg, qboolean skip, const TikiParameters *parameters);
