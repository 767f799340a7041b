// Game imports of parts not built yet: each says once, by name, that it is
// not there, and answers nothing. The real sounds and client-game message
// imports among them are only put in the table here.
#include "core/common.h"
#include "public/game_public.h"
#include "server/sv_local.h"

/* -------------------------------------------------- imports not built */

// Each says once that it is missing, by its name.
#define UNBUILT(name)                                                  \
    do {                                                               \
        static bool said;                                              \
        if (!said) Com_StubNotice("game import " name, __FILE__, __LINE__); \
        said = true;                                                   \
    } while (0)

// Model aliases: a model keeps no alias list yet.
static qboolean ModelAliasAdd(struct dtiki_s *, const char *, const char *, const char *) {
    UNBUILT("SV_Alias_Add");
    return qfalse;
}
static const char *ModelAliasFindRandom(struct dtiki_s *, const char *, void **) {
    UNBUILT("SV_Alias_FindRandom");
    return nullptr;
}
static void ModelAliasDump(struct dtiki_s *) { UNBUILT("SV_Alias_Dump"); }
static void ModelAliasLookup(struct dtiki_s *, const char *) { UNBUILT("SV_Alias_Lookup"); }

void SV_FillUnbuiltGameImports(game_import_t *gi) {
    SV_FillClientGameMessageImports(gi);
    gi->Sound = SV_StartSound;
    gi->StopSound = SV_StopSound;
    gi->Alias_Add = ModelAliasAdd;
    gi->Alias_FindRandom = ModelAliasFindRandom;
    gi->Alias_Dump = ModelAliasDump;
    gi->Alias_Dump2 = ModelAliasDump;
    gi->Alias_Lookup = ModelAliasLookup;
}
