// The model table: entries, handles and the "modellist" listing. Freed
// entries are zeroed and reused before the count grows, so handles stay
// small across map changes.
#include <cstring>

#include "renderer/model_table.h"
#include "renderer/models.h"

modelTable_t rmt;

/* ------------------------------------------------------------- entries */

void R_ModelInit(void) {
    memset(&rmt, 0, sizeof(rmt));
    model_t *bad = &rmt.models[0];
    strcpy(bad->name, "** BAD MODEL **");
    bad->type = MOD_BAD;
    // the bad model is an entry in use: the first real model must not
    // take handle 0
    rmt.numModels = 1;
    R_PoseCacheInit();
}

model_t *R_AllocModel(void) {
    for (int i = 0; i < rmt.numModels; i++) {
        if (!rmt.models[i].name[0]) {
            rmt.models[i].index = i;
            return &rmt.models[i];
        }
    }
    if (rmt.numModels == MAX_MODELS) return nullptr;
    model_t *mod = &rmt.models[rmt.numModels];
    mod->index = rmt.numModels++;
    return mod;
}

model_t *R_GetModelByHandle(qhandle_t handle) {
    if (handle < 1 || handle >= rmt.numModels) return &rmt.models[0];
    return &rmt.models[handle];
}

/* ------------------------------------------------------------ listing */

void R_ModelList_f(void) {
    for (int i = 1; i < rmt.numModels; i++) ri.Printf(0, "%s\n", rmt.models[i].name);
}
