// Seams of the TIKI code not built yet: the model registry the server calls
// while spawning a map, turning a parse context into a definition, the
// subsystem's memory helpers.
//
// Models are not loaded yet: a name that looks like a model definition gets
// an empty instance of its own (the same one every time), so the server can
// count and clear model users; anything else gets none, as a missing file
// would. TIKI_FreeAll forgets them all.
//
// The definition seam keeps only what the parser hands on (name, counts,
// setup stream, head lists, is-character) in one TAG_TIKI block that
// TIKI_Free releases; no animation is loaded and the bounds stay cleared.
#include <cstring>
#include <map>
#include <string>

#include "core/mathlib.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "tiki/skel_model.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

/* --------------------------------------------------- the model registry */

struct dtiki_s {
    std::string name;
};

static std::map<std::string, dtiki_s> *instances;

void TIKI_FreeSkeletorCache(void) {}

struct dtiki_s *TIKI_RegisterTikiFlag(const char *path, qboolean) {
    if (!path) return nullptr;
    const std::string name = path;
    if (name.size() < 4 || Q_stricmp(name.c_str() + name.size() - 4, ".tik")) return nullptr;
    if (!instances) instances = new std::map<std::string, dtiki_s>;
    auto it = instances->try_emplace(name, dtiki_s{name}).first;
    return &it->second;
}

struct dtiki_s *TIKI_RegisterModel(const char *path) { return TIKI_RegisterTikiFlag(path, qfalse); }

void TIKI_FreeAll(void) {
    delete instances;
    instances = nullptr;
}

void TIKI_FinishLoad(void) {}

/* ------------------------------ definitions, skeletal models and memory */

void *TIKI_Alloc(size_t size) { return Z_TagMalloc(size, TAG_TIKI); }

void TIKI_Free(void *ptr) { Z_Free(ptr); }

size_t TIKI_DefinitionSize(TikiLoadContext *context) {
    return sizeof(dtikianim_t) + strlen(context->path) + 1 + context->modelBuf.cursize +
           strlen(context->headmodels) + 1 + strlen(context->headskins) + 1;
}

dtikianim_t *TIKI_InitTiki(TikiLoadContext *context, size_t blockSize) {
    char *block = static_cast<char *>(TIKI_Alloc(blockSize));
    memset(block, 0, blockSize);
    dtikianim_t *tiki = reinterpret_cast<dtikianim_t *>(block);
    char *p = block + sizeof(dtikianim_t);
    auto keep = [&p](const void *data, size_t n) {
        memcpy(p, data, n);
        char *at = p;
        p += n;
        return at;
    };
    tiki->name = keep(context->path, strlen(context->path) + 1);
    tiki->modelDataSize = context->modelBuf.cursize;
    tiki->modelData = reinterpret_cast<unsigned char *>(keep(context->modelData, context->modelBuf.cursize));
    tiki->headmodels = keep(context->headmodels, strlen(context->headmodels) + 1);
    tiki->headskins = keep(context->headskins, strlen(context->headskins) + 1);
    tiki->num_anims = context->numanims;
    tiki->num_client_initcmds = context->numclientinitcmds;
    tiki->num_server_initcmds = context->numserverinitcmds;
    tiki->bIsCharacter = context->bIsCharacter;
    ClearBounds(tiki->mins, tiki->maxs);
    return tiki;
}
