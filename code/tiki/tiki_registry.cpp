// The model registry and the skeleton slots: names turn into loaded
// definitions and model instances once each, all freed between levels, and
// every entity number keeps the skeleton of the model it shows. Entity
// numbers and names come from the game module, so both are checked before
// they index or fill anything.
#include <cstring>
#include <map>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "tiki/anim_cache.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_setup.h"

// Ordered maps, so the listings come out sorted.
static struct {
    // Null until the first registration, hence the checks before each use. Keys are canonical
    // paths, and TIKI_FreeAll empties the map but keeps it for the next level.
    std::map<std::string, dtikianim_t *> *definitions;
    // Keyed by the full name, parameters included, so one path with two sets of parameters makes
    // two instances over one definition.
    std::map<std::string, dtiki_s *> *instances;
    int skeletorsEnd;  // slots at or above this were never filled: not walked
    Skeletor *skeletors[TIKI_MAX_SKELETORS];
    // Raised by TIKI_FreeAll and lowered by TIKI_FinishLoad.
    qboolean levelLoading;
} tikiRegistry;

// Counts the terminating zero, so the longest name accepted has 1023 characters.
enum { TIKI_NAME_LENGTH = 1024 };

/* ---------------------------------------------------------- definitions */

dtikianim_t *TIKI_FindTikiAnim(const char *path) {
    // Length is tested before the copy because a name cut to fit could match a different entry.
    if (!path || !tikiRegistry.definitions || strlen(path) >= TIKI_NAME_LENGTH) return nullptr;
    char name[TIKI_NAME_LENGTH];
    Q_strncpyz(name, path, sizeof(name));
    // Registration makes its key the same way; without this step another spelling of a loaded path
    // would be missed.
    FS_CanonicalFilename(name);
    auto it = tikiRegistry.definitions->find(name);
    return it == tikiRegistry.definitions->end() ? nullptr : it->second;
}

dtikianim_t *TIKI_RegisterTikiAnimFlag(const char *path, qboolean hint) {
    if (!path) return nullptr;
    if (strlen(path) >= TIKI_NAME_LENGTH) {
        Com_Printf("TIKI_RegisterTikiAnim: name too long: %.64s...\n", path);
        return nullptr;
    }
    char name[TIKI_NAME_LENGTH];
    Q_strncpyz(name, path, sizeof(name));
    FS_CanonicalFilename(name);
    if (!tikiRegistry.definitions) tikiRegistry.definitions = new std::map<std::string, dtikianim_t *>;
    auto it = tikiRegistry.definitions->find(name);
    // A known definition returns here, so the hint below is printed only when this call loaded the
    // file.
    if (it != tikiRegistry.definitions->end()) return it->second;

    dtikianim_t *tiki = TIKI_LoadTIKIfile(name);
    // A failure is not recorded, so the next request for the name tries the file again.
    if (!tiki) return nullptr;
    if (hint) {
        Com_Printf("^~^~^ Add the following line to the *_precache.scr map script:\n");
        Com_Printf("cache %s\n", name);
    }
    (*tikiRegistry.definitions)[name] = tiki;
    return tiki;
}

dtikianim_t *TIKI_RegisterTikiAnim(const char *path) { return TIKI_RegisterTikiAnimFlag(path, qfalse); }

qboolean TIKI_LevelLoading(void) { return tikiRegistry.levelLoading; }

/* ------------------------------------------------------------ instances */

// "key|value|key|value|path": pairs into the parameters and the full name,
// the path made canonical at its end. A key with no value is dropped.
static bool TIKI_SplitFullName(const char *request, TikiParameters *parameters, std::string *fullName,
                               std::string *path) {
    const char *p = request;
    for (;;) {
        // Each round takes two bars. "a|1|m.tik" yields key "a" and value "1", adds "a|1|" to the
        // full name and leaves p at "m.tik", where no bar is found and the loop ends.
        const char *bar = strchr(p, '|');
        if (!bar) break;
        const char *next = strchr(bar + 1, '|');
        if (!next) {
            // For "a|m.tik" the single bar ends key "a"; the path becomes "m.tik" and the key
            // enters neither the parameters nor the full name.
            p = bar + 1;  // a key without a value
            break;
        }
        // Pairs keep the order of the request in the full name, so the same pairs in another order
        // register as another instance.
        const std::string key(p, bar), value(bar + 1, next);
        (*parameters)[str(key.c_str())] = str(value.c_str());
        *fullName += key + "|" + value + "|";
        p = next + 1;
    }
    if (strlen(p) >= TIKI_NAME_LENGTH) return false;
    char canonical[TIKI_NAME_LENGTH];
    Q_strncpyz(canonical, p, sizeof(canonical));
    FS_CanonicalFilename(canonical);
    *path = canonical;
    *fullName += canonical;
    // Measures the rebuilt name. On false the outputs may be partly filled, and the caller drops
    // them.
    return fullName->size() < TIKI_NAME_LENGTH;
}

// Looks up the string exactly as given. It must already have the form TIKI_SplitFullName builds,
// with its path canonical.
dtiki_s *TIKI_FindTiki(const char *fullName) {
    if (!fullName || !tikiRegistry.instances) return nullptr;
    auto it = tikiRegistry.instances->find(fullName);
    return it == tikiRegistry.instances->end() ? nullptr : it->second;
}

dtiki_s *TIKI_RegisterTikiFlag(const char *request, qboolean hint) {
    if (!request) return nullptr;
    TikiParameters parameters;
    std::string fullName, path;
    if (strlen(request) >= TIKI_NAME_LENGTH || !TIKI_SplitFullName(request, &parameters, &fullName, &path)) {
        Com_Printf("TIKI_RegisterModel: name too long: %.64s...\n", request);
        return nullptr;
    }
    if (!tikiRegistry.instances) tikiRegistry.instances = new std::map<std::string, dtiki_s *>;
    auto it = tikiRegistry.instances->find(fullName);
    if (it != tikiRegistry.instances->end()) return it->second;

    // The definition is registered in its own right and stays so even if building the instance
    // fails.
    dtikianim_t *def = TIKI_RegisterTikiAnimFlag(path.c_str(), hint);
    if (!def) return nullptr;
    dtiki_s *tiki = TIKI_BuildInstance(def, fullName.c_str(), &parameters);
    // Only a built instance is stored, so a failed one is attempted again on the next request.
    if (tiki) (*tikiRegistry.instances)[fullName] = tiki;
    return tiki;
}

dtiki_s *TIKI_RegisterModel(const char *path) { return TIKI_RegisterTikiFlag(path, qfalse); }

// Resets the handles but keeps the instances; they read as 0 until TIKI_SetSurfaceShaderHandle
// fills them again.
void TIKI_ClearShaderHandles(void) {
    if (!tikiRegistry.instances) return;
    for (auto &entry : *tikiRegistry.instances) {
        dtiki_s *tiki = entry.second;
        for (int i = 0; i < tiki->num_surfaces; i++)
            for (int s = 0; s < TIKI_SURFACE_SKINS; s++) tiki->surfaces[i].hShader[s] = 0;
    }
}

/* ------------------------------------------------------------- a level */

void TIKI_FreeAll(void) {
    // Instances go before definitions because each one points at its definition. Skeletons in the
    // entity slots are not deleted here; TIKI_FreeSkeletorCache does that.
    if (tikiRegistry.instances) {
        for (auto &entry : *tikiRegistry.instances) {
            dtiki_s *tiki = entry.second;
            // This is the scratch skeleton TIKI_GetSkeletor made for the instance. The cast gives
            // delete the type whose destructor has to run.
            delete static_cast<Skeletor *>(tiki->skeletor);
            tiki->skeletor = nullptr;
            TIKI_FreeInstance(tiki);
        }
        tikiRegistry.instances->clear();
    }
    if (tikiRegistry.definitions) {
        for (auto &entry : *tikiRegistry.definitions) TIKI_FreeDefinition(entry.second);
        tikiRegistry.definitions->clear();
    }
    tikiRegistry.levelLoading = qtrue;
    SkelCache_FreeAll();
}

void TIKI_FinishLoad(void) {
    // Acts once per TIKI_FreeAll; a repeated call returns here.
    if (!tikiRegistry.levelLoading) return;
    tikiRegistry.levelLoading = qfalse;
    SkeletorCache_ClearUnused();
    if (Cvar_VariableIntegerValue("low_anim_memory") && tikiRegistry.definitions)
        for (auto &entry : *tikiRegistry.definitions) TIKI_FixAllFrameNums(entry.second);
}

/* ------------------------------------------------------- skeleton slots */

Skeletor *TIKI_GetSkeletor(dtiki_s *tiki, int entnum) {
    if (!tiki || entnum < 0 || entnum >= TIKI_MAX_SKELETORS) return nullptr;
    // The scratch skeleton hangs on the instance instead of a slot, so using this number for one
    // model does not discard another model's skeleton.
    if (entnum == TIKI_SCRATCH_SKELETOR) {
        if (!tiki->skeletor) tiki->skeletor = new Skeletor(tiki);
        return static_cast<Skeletor *>(tiki->skeletor);
    }
    // A reference to the table entry, so the assignment below updates the table itself.
    Skeletor *&slot = tikiRegistry.skeletors[entnum];
    // The same model keeps its skeleton and the state in it; a change of model falls through and
    // replaces it.
    if (slot && slot->Tiki() == tiki) return slot;
    // Filling slot 5 of an empty table sets the end to 6, so the walks below cover slots 0 to 5.
    if (entnum >= tikiRegistry.skeletorsEnd) tikiRegistry.skeletorsEnd = entnum + 1;
    delete slot;
    slot = new Skeletor(tiki);
    return slot;
}

void TIKI_InitSkeletorCache(void) {
    // Forgets the pointers without deleting the skeletons; TIKI_FreeSkeletorCache is the call that
    // deletes them.
    for (int i = 0; i < tikiRegistry.skeletorsEnd; i++) tikiRegistry.skeletors[i] = nullptr;
    if (tikiRegistry.skeletorsEnd) tikiRegistry.skeletorsEnd = 0;
}

void TIKI_FreeSkeletor(int entnum) {
    // The scratch number is refused because those skeletons belong to their instances.
    if (entnum < 0 || entnum >= TIKI_SCRATCH_SKELETOR) return;
    delete tikiRegistry.skeletors[entnum];
    // Without this a second free would delete the same skeleton twice, and TIKI_GetSkeletor would
    // read a dead one.
    tikiRegistry.skeletors[entnum] = nullptr;
}

void TIKI_FreeSkeletorCache(void) {
    for (int i = 0; i < tikiRegistry.skeletorsEnd; i++) TIKI_FreeSkeletor(i);
    // Reset after the walk, since TIKI_FreeSkeletor does not lower the end itself.
    tikiRegistry.skeletorsEnd = 0;
}

/* ------------------------------------------------------------- listings */

void TIKI_TikiAnimList_f(void) {
    Com_Printf("\ntikianimlist:\n");
    if (!tikiRegistry.definitions) return;
    for (auto &entry : *tikiRegistry.definitions) Com_Printf("%s\n", entry.second->name);
}

void TIKI_TikiList_f(void) {
    Com_Printf("\ntikilist:\n");
    if (!tikiRegistry.instances) return;
    for (auto &entry : *tikiRegistry.instances) Com_Printf("%s\n", entry.second->name);
}
