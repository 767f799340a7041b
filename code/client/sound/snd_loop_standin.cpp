// Stand-in for the looping sounds, the raw sample ring and the background
// track until they are built. It holds their state, which the core and the
// mixer already read: no loop record is ever active, so the loop channels
// stay empty, and nothing feeds the raw ring. The calls keep their real
// names and do the least their callers need; none of them plays anything.
#include <cstring>

#include "client/sound/snd_local.h"
#include "core/common.h"
#include "core/mathlib.h"

loopSound_t loopSounds[MAX_LOOP_SOUNDS];
channel_t loop_channels[MAX_CHANNELS];
int numLoopChannels;
portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];
int s_rawend;

void S_ClearLoopRecords(void) {
    memset(loopSounds, 0, sizeof(loopSounds));
    memset(loop_channels, 0, sizeof(loop_channels));
    numLoopChannels = 0;
}

void S_AddLoopSounds(void) { numLoopChannels = 0; }

void S_AddLoopingSound(const vec3_t, const vec3_t, sfxHandle_t) {}
void S_AddRealLoopingSound(int, const vec3_t, const vec3_t, sfxHandle_t) {}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (entityNum < 0 || entityNum >= MAX_LOOP_SOUNDS)
        Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    VectorCopy(origin, loopSounds[entityNum].origin);
}

void S_ClearLoopingSounds(qboolean) { numLoopChannels = 0; }
void S_ClearLoopingSoundsAll(void) { S_ClearLoopingSounds(qtrue); }

void S_RawSamples(int, int, int, int, const byte *, float) {}

void S_StartBackgroundTrack(const char *, const char *) {}
void S_StopBackgroundTrack(void) { s_rawend = 0; }
void S_UpdateBackgroundTrack(void) {}
const char *S_BackgroundTrackName(void) { return nullptr; }
