// What the game, client game and renderer ask a model instance about its
// animations: numbers by name (with a weighted random choice among
// variants), names, flags, timing, movement and the commands attached to
// frames. Animation numbers come from the modules, so every query checks
// its number and answers 0 (or nothing) for one the model does not have.
#pragma once

#include <cstdint>

#include "core/types.h"

struct dtiki_s;

#define TIKI_MAX_COMMANDS 128

typedef struct TikiCmdEntry {
    int32_t num_args;
    char **args;  // the definition's
} TikiCmdEntry;

typedef struct TikiCmdList {
    int32_t num_cmds;
    TikiCmdEntry cmds[TIKI_MAX_COMMANDS];
} TikiCmdList;

// Random choices consider at most this many variants of a name.
#define TIKI_MAX_RANDOM_CANDIDATES 16

int TIKI_NumAnims(const dtiki_s *tiki);
// None for a number the model does not have.
const char *TIKI_Anim_NameForNum(const dtiki_s *tiki, int num);
int TIKI_Anim_NumForName(dtiki_s *tiki, const char *name);
int TIKI_Anim_Random(dtiki_s *tiki, const char *prefix);
int TIKI_Anim_Flags(const dtiki_s *tiki, int num);
int TIKI_Anim_FlagsSkel(const dtiki_s *tiki, int num);
qboolean TIKI_Anim_HasDelta(const dtiki_s *tiki, int num);
float TIKI_Anim_CrossblendTime(const dtiki_s *tiki, int num);
float TIKI_Anim_Frametime(const dtiki_s *tiki, int num);
int TIKI_Anim_NumFrames(const dtiki_s *tiki, int num);
float TIKI_Anim_Time(const dtiki_s *tiki, int num);
void TIKI_Anim_AbsoluteDelta(const dtiki_s *tiki, int num, vec3_t out);
void TIKI_Anim_DeltaOverTime(const dtiki_s *tiki, int num, float t1, float t2, vec3_t out);
qboolean TIKI_Anim_HasClientCommands(const dtiki_s *tiki, int num);
qboolean TIKI_Anim_HasServerCommands(const dtiki_s *tiki, int num);
qboolean TIKI_Frame_Commands_Client(const dtiki_s *tiki, int num, int frame, TikiCmdList *list);
qboolean TIKI_Frame_Commands_Server(const dtiki_s *tiki, int num, int frame, TikiCmdList *list);
qboolean TIKI_Frame_Commands_ClientTime(const dtiki_s *tiki, int num, float start, float end, TikiCmdList *list);
