// What the modules of the sound system share among themselves: the records
// of known sounds, channels, sample buffers and loop records, and the few
// calls and tables that cross from one module to another. The rest of the
// engine includes sound.h (the shared engine) or snd_client.h (the client).
//
//   snd_dma.cpp    registry, channels, spatialization, per-frame update, commands
//   snd_mem.cpp    WAV parsing, resampling, the pool of sample buffers
//   snd_mix.cpp    painting channels into the paint buffer and the DMA buffer
//   snd_loop.cpp   loop records, the raw sample ring, the background track
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/sound/snd_client.h"
#include "core/cvar.h"
#include "core/types.h"
#include "win32/client/snddma.h"

#define MAX_SFX 4096
#define SFX_HASH_SIZE 128
#define MAX_SOUND_NAME 256
#define MAX_CHANNELS 96
#define MAX_LOOP_SOUNDS 1024  // one loop record per entity number
#define PAINTBUFFER_SIZE 4096
#define MAX_RAW_SAMPLES 16384
#define SND_CHUNK_SIZE 1024        // 16-bit samples per sample buffer
#define SND_DECODE_SAMPLES 4096    // samples the scratch buffer holds
#define START_SAMPLE_IMMEDIATE 0x7FFFFFFF
#define LISTENER_CHANNEL_LIMIT 8   // copies of one sound on the listener's entity
#define ENTITY_CHANNEL_LIMIT 4     // copies of one sound on any other entity
#define CHAN_UNSTEALABLE 11        // entity channel the stealing passes skip
#define CHAN_LOCAL_PLAY 10         // entity channel of the "play" command

// Stereo mixing sample: 256 units per 16-bit sample step.
typedef struct {
    int32_t left;
    int32_t right;
} portable_samplepair_t;

typedef struct {
    int16_t sample;
    int8_t index;
} adpcm_state_t;

// One buffer of a sound's sample chain (2064 bytes).
typedef struct sndBuffer_s {
    int16_t sndChunk[SND_CHUNK_SIZE];
    struct sndBuffer_s *next;
    int32_t size;
    adpcm_state_t adpcm;
} sndBuffer;
static_assert(sizeof(sndBuffer) == 2064, "sample buffers are 2064 bytes");

enum { SND_METHOD_PCM16 = 0, SND_METHOD_ADPCM, SND_METHOD_DAUB4, SND_METHOD_MULAW };

// One known sound.
typedef struct sfx_s {
    sndBuffer *soundData;  // first buffer of its chain, null when not in memory
    qboolean defaultSound;  // loading failed
    qboolean inMemory;
    qboolean soundCompressed;
    int32_t soundCompressionMethod;
    int32_t soundLength;  // in output samples
    char soundName[MAX_SOUND_NAME];
    int32_t lastTimeUsed;
    struct sfx_s *next;  // hash chain
} sfx_t;

// One playing sound.
typedef struct {
    int32_t allocTime;
    int32_t startSample;  // START_SAMPLE_IMMEDIATE: at the next paint position
    int32_t entnum;
    int32_t entchannel;
    int32_t leftvol;  // 0..255 after spatialization
    int32_t rightvol;
    int32_t master_vol;
    float dopplerScale;
    float oldDopplerScale;
    vec3_t origin;
    qboolean fixed_origin;
    sfx_t *thesfx;  // null when free
    qboolean doppler;
} channel_t;

// One entity's looping sound, re-added every frame.
typedef struct {
    vec3_t origin;
    vec3_t velocity;
    sfx_t *sfx;
    int32_t mergeFrame;
    qboolean active;
    qboolean kill;
    qboolean doppler;
    float dopplerScale;
    float oldDopplerScale;
    int32_t framenum;
} loopSound_t;

/* ---------------------------------------------------------------- core */

extern cvar_t *s_volume;
extern cvar_t *s_testsound;
extern cvar_t *s_show;

// Sample times (per channel): played so far, mixed so far.
extern int s_soundtime;
extern int s_paintedtime;
extern channel_t s_channels[MAX_CHANNELS];

// The registry: sounds 0 .. count-1.
sfx_t *S_SfxAt(int index);
int S_NumSfx(void);
// Whether a one-shot channel or a loop channel plays the sound.
qboolean S_SoundInUse(const sfx_t *sfx);
void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol);
// The clock the sound system reads (milliseconds); tests and benchmarks
// replace it to make mixes repeatable. Null restores the system clock.
void S_SetClock(int (*milliseconds)(void));
int S_Milliseconds(void);
// Started and not muted: what every source of sound asks before it adds.
qboolean S_Active(void);
// Where the last S_Respatialize put the listener.
const float *S_ListenerOrigin(void);
qboolean S_DopplerOn(void);
float S_MusicVolume(void);

/* -------------------------------------------------------------- memory */

void SND_setup(void);
sndBuffer *SND_malloc(void);
void SND_free(sndBuffer *v);
// Loads the sound's file; sets the in-memory flag, and the default flag on failure.
void S_memoryLoad(sfx_t *sfx);
qboolean S_FreeOldestSound(void);
void S_DisplayFreeMemory(void);
// Free bytes of the pool, and bytes handed out since set-up.
int SND_FreeBytes(void);
int64_t SND_TotalUsedBytes(void);

// What the WAV header says, once checked against the file.
typedef struct {
    int32_t format;
    int32_t rate;
    int32_t width;  // bytes per sample
    int32_t channels;
    int32_t samples;
    int32_t dataofs;
} wavinfo_t;
// A refused or incomplete file gives samples 0 after printing why.
wavinfo_t GetWavinfo(const char *name, const byte *wav, int wavlength);

// The decode cache the compressed painters share: scratch room for
// SND_DECODE_SAMPLES samples and which chunk of which sound it holds.
int16_t *SND_Scratch(void);
qboolean SND_ScratchHolds(const sfx_t *sfx, int chunk);
void SND_ScratchSet(const sfx_t *sfx, int chunk);

/* -------------------------------------------------------------- codecs */

#define ADPCM_CHUNK_SAMPLES 4096  // per buffer: 2048 bytes of 4-bit codes
#define MULAW_CHUNK_BYTES 2048    // mu-law and wavelet bytes per buffer at most

int16_t S_MuLawDecode(byte u);
byte S_MuLawEncode(int16_t x);
const int16_t *S_MuLawTable(void);
// With the quantisation error carried into the next sample.
void S_MuLawEncodeSound(const int16_t *in, int n, byte *out);
// n samples from or into packed codes (first in the high nibble), moving
// the state along.
void S_AdpcmEncode(const int16_t *in, int n, byte *out, adpcm_state_t *state);
void S_AdpcmDecode(const byte *in, int n, int16_t *out, adpcm_state_t *state);
// The three-level pyramid over n values (at most SND_DECODE_SAMPLES),
// wrapping periodically at the ends.
void S_Daub4Forward(float *data, int n);
void S_Daub4Inverse(float *data, int n);
// A chunk of n samples as n mu-law coefficient bytes, and back (clamped
// to 16 bits).
void S_WaveletEncode(const int16_t *in, int n, byte *out);
void S_WaveletDecode(const byte *in, int n, int16_t *out);

/* --------------------------------------------------------------- mixer */

// Paints from s_paintedtime up to endtime into the locked DMA buffer.
void S_PaintChannels(int endtime);

/* ------------------------------------ loops, raw ring, background track */

extern loopSound_t loopSounds[MAX_LOOP_SOUNDS];
extern channel_t loop_channels[MAX_CHANNELS];
extern int numLoopChannels;
extern portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];
extern int s_rawend;

// Forgets every loop record and loop channel.
void S_ClearLoopRecords(void);
// Rebuilds the loop channels after the listener moved.
void S_AddLoopSounds(void);
// The background track without a loop: it plays once, then stops.
void S_StartBackgroundTrackOnce(const char *name);
// Tops up the raw ring from the background track as far as this update
// paints (paintEnd, a sample time).
void S_UpdateBackgroundTrack(int paintEnd);
// Loop file name of the open background track, null when none is open.
const char *S_BackgroundTrackName(void);
