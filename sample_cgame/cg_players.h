// What the sample client-game module shows and plays beside the bare view:
// other players' skeletal models posed from their entity state, the
// snapshots' sounds, the entities' looping sounds, the music, the HUD and
// the scoreboard's rows. sample_cgame.cpp calls these at the moments named.
#pragma once

// Include after cgame_public.h and cg_scene.h.

// A configstring of the current gamestate.
typedef const char *(*ConfigString_t)(int index);
typedef void (*SetScoreBoardItem_t)(int index, const char *c0, const char *c1, const char *c2, const char *c3,
                                    const char *c4, const char *c5, const char *c6, const char *c7,
                                    const float *textColor, const float *backColor, int isTitle);

// At the module's start: the font, the music.
void CGP_Init(const clientGameImport_t *imports, ConfigString_t configString);
// A model entity about to be added: a skeletal one gets its pose.
void CGP_PoseEntity(const entityState *e, cgRefEntity_t *ent);
// Every snapshot taken, in order: its sounds start.
void CGP_SnapshotSounds(const cgSnapshot_t *s);
// Each drawn frame: the listener and the looping sounds in range.
// models: the registered models by model index.
void CGP_UpdateSound(const cgSnapshot_t *s, const vec3_t vieworg, vec3_t axis[3], const qhandle_t *models,
                     int numModels);
// "scores": the rows the game sent.
void CGP_ParseScores(void);
// Sets the players' rows from index `first` on; answers the next free index.
int CGP_ScoreRows(SetScoreBoardItem_t set, int first);
// "+scores" and "-scores": whether cmd was one of them.
bool CGP_ConsoleCommand(const char *cmd);
// The 2-D pass's HUD over the newest snapshot's player state.
void CGP_DrawHud(const cgSnapshot_t *s, bool haveSnapshot);
