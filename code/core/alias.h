// Alias lists: short alias names of sounds and animations mapped to target
// names, each entry with a weight for random choice and sound parameters.
//
// One global list ("Global") lives here; the server keeps one list per
// model. Entries and lists are handed to the game and client-game modules,
// so both records keep a fixed layout (checked below) that those modules
// read directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types.h"

#define MAX_ALIAS_NAME_LEN 40
#define MAX_ALIAS_TARGET_LEN 128
#define MAX_ALIAS_CANDIDATES 64

typedef struct AliasListNode_s {
    char aliasName[MAX_ALIAS_NAME_LEN];  // lower-cased
    char realName[MAX_ALIAS_TARGET_LEN];
    float weight;
    byte flag;
    struct AliasListNode_s *next;
    float pitch;
    float volume;
    float pitchMod;
    float volumeMod;
    float dist;
    float maxDist;
    int32_t channel;
    int32_t streamed;
    char *subtitle;  // zone copy or null
} AliasListNode;

typedef struct AliasList_s {
    char name[MAX_ALIAS_NAME_LEN];
    int32_t dirty;                 // entries added since the last sort
    int32_t count;
    AliasListNode **sorted;        // by alias name; valid when not dirty
    AliasListNode *head;           // every entry; newest first until sorted
} AliasList;

static_assert(sizeof(AliasListNode) == 224 && offsetof(AliasListNode, weight) == 168 &&
                  offsetof(AliasListNode, next) == 176 && offsetof(AliasListNode, pitch) == 184 &&
                  offsetof(AliasListNode, channel) == 208 && offsetof(AliasListNode, subtitle) == 216,
              "modules read alias entries by offset");
static_assert(sizeof(AliasList) == 64 && offsetof(AliasList, dirty) == 40 &&
                  offsetof(AliasList, sorted) == 48 && offsetof(AliasList, head) == 56,
              "modules read alias lists by offset");

/* ------------------------------------------------------------- one list */
AliasList *AliasList_New(const char *name);
AliasListNode *AliasListNode_New(void);
qboolean Alias_ListAdd(AliasList *list, const char *alias, const char *name, const char *parameters);
void Alias_ListAddParms(AliasListNode *node, const char *parameters);
AliasListNode *Alias_ListFindNode(AliasList *list, const char *alias);
const char *Alias_ListFind(AliasList *list, const char *alias);
// Candidates of a random choice by prefix: both indexes -1 when none.
void Alias_ListFindRandomRange(AliasList *list, const char *alias, int *minIndex, int *maxIndex,
                               float *totalWeight);
const char *Alias_ListFindRandom(AliasList *list, const char *alias, AliasListNode **ret);
void Alias_ListPrepareName(AliasList *list, const char *alias);
void Alias_ListSort(AliasList *list);
void Alias_ListDump(AliasList *list);
// Frees every entry, including those a sort replaced: pointers that modules
// got from lookups stay valid until the list is cleared or deleted.
void Alias_ListClear(AliasList *list);
void Alias_ListDelete(AliasList *list);

/* ------------------------------- the global list (created on first use) */
qboolean Alias_Add(const char *alias, const char *name, const char *parameters);
void Alias_Clear(void);
void Alias_Dump(void);
const char *Alias_Find(const char *alias);
const char *Alias_FindRandom(const char *alias, AliasListNode **ret);
AliasList *Alias_GetGlobalList(void);  // null before its first use
void Alias_Dump_f(void);              // "aliasdump"

/* -------------------------------------------------------------- helpers */
int S_ChannelNameToNum(const char *name);  // -1 when unknown
const char *S_ChannelNumToName(int num);   // null when unknown
float getTokenFloat(const char **parameters, const char *name, AliasListNode *node);
float randomFloat(void);  // [0, 1) from the engine's 15-bit generator
