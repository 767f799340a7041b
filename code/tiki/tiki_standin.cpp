// The model registry's calls that the server makes while spawning a map.
// Models are not loaded yet: a name that looks like a model definition gets
// an empty instance of its own (the same one every time), so the server can
// count and clear model users; anything else gets none, as a missing file
// would. TIKI_FreeAll forgets them all.
#include <map>
#include <string>

#include "core/strutil.h"
#include "tiki/tiki.h"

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
