// The renderer's table of models: brush models of the map, TIKI models and
// sprites, addressed by integer handles. Entry 0 is the bad model every
// out-of-range handle resolves to, so a stale handle draws nothing instead
// of reading past the table.
#pragma once

#include "renderer/render_local.h"

#define MAX_MODELS 1024
#define MAX_MODEL_NAME 128

typedef enum { MOD_BAD, MOD_BRUSH, MOD_TIKI, MOD_SPRITE } modtype_t;

typedef struct model_s {
    char name[RENDER_PATH];  // empty: a free slot
    int type;                // modtype_t
    int index;               // the entry's own handle
    qboolean freeable;       // a transient model the client may free
    void *data;              // brush model, TIKI record or sprite
} model_t;

typedef struct {
    model_t models[MAX_MODELS];
    int numModels;  // entries in use, entry 0 included
} modelTable_t;

extern modelTable_t rmt;

// A free entry (its index set), or null when the table is full.
model_t *R_AllocModel(void);
model_t *R_GetModelByHandle(qhandle_t handle);
