// Seams of the TIKI code not built yet: the model registry the server calls
// while spawning a map, and the level-load flag it keeps.
//
// The registry does not load models yet: a name that looks like a model
// definition gets an empty instance of its own (the same one every time),
// so the server can count and clear model users; anything else gets none,
// as a missing file would. TIKI_FreeAll forgets them all.
#include <map>
#include <string>

#include "core/strutil.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

/* --------------------------------------------------- the model registry */

struct StandinInstance {
    std::string name;
    dtiki_s instance{};
};

static std::map<std::string, StandinInstance> *instances;
static qboolean levelLoading;

void TIKI_FreeSkeletorCache(void) {}

struct dtiki_s *TIKI_RegisterTikiFlag(const char *path, qboolean) {
    if (!path) return nullptr;
    const std::string name = path;
    if (name.size() < 4 || Q_stricmp(name.c_str() + name.size() - 4, ".tik")) return nullptr;
    if (!instances) instances = new std::map<std::string, StandinInstance>;
    auto [it, added] = instances->try_emplace(name);
    if (added) {
        it->second.name = name;
        it->second.instance.name = it->second.name.data();
    }
    return &it->second.instance;
}

struct dtiki_s *TIKI_RegisterModel(const char *path) { return TIKI_RegisterTikiFlag(path, qfalse); }

void TIKI_FreeAll(void) {
    delete instances;
    instances = nullptr;
    levelLoading = qtrue;
}

void TIKI_FinishLoad(void) { levelLoading = qfalse; }

qboolean TIKI_LevelLoading(void) { return levelLoading; }
