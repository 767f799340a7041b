// The three sources the mixer plays besides one-shot channels: looping
// sounds the client game re-adds every frame, merged per sound into at most
// 96 loop channels; the raw ring of stereo samples that cinematics and the
// background track feed; and the background track itself, a WAV file read
// from disk a piece per frame and looped through a second file.
//
// Sounds added without an entity number get one record per call of the
// frame, kept apart from the entity records: the entity records hold the
// positions of entities whose sounds follow them, and an anonymous loop must
// never move one of those.
#include <algorithm>
#include <cstring>

#include "client/sound/snd_local.h"
#include "core/common.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "core/sys.h"

#define MUSIC_READ_BYTES 30000  // at most this much of the track per read
#define MUSIC_READ_AHEAD 0x10000

loopSound_t loopSounds[MAX_LOOP_SOUNDS];
channel_t loop_channels[MAX_CHANNELS];
int numLoopChannels;
portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];
int s_rawend;

static struct {
    loopSound_t calls[MAX_LOOP_SOUNDS];  // S_AddLoopingSound, one per call since the last clear
    int numCalls;
    qboolean callsDropped;  // told once that a frame added more than fit
    int loopFrame;

    // background track
    fileHandle_t file;
    char loopName[MAX_SOUND_NAME];
    char fileName[MAX_SOUND_NAME];
    int rate, width, channels;
    int samples, remaining;
    float smoothedVolume;
} loop;

/* ------------------------------------------------------------- looping */

void S_ClearLoopRecords(void) {
    memset(loopSounds, 0, sizeof(loopSounds));
    memset(loop.calls, 0, sizeof(loop.calls));
    memset(loop_channels, 0, sizeof(loop_channels));
    loop.numCalls = 0;
    numLoopChannels = 0;
}

void S_AddLoopingSound(const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
    if (!S_Active()) return;
    if (sfxHandle < 0 || sfxHandle >= S_NumSfx()) {
        Com_Printf("^3S_AddLoopingSound: handle %i out of range\n", sfxHandle);
        return;
    }
    sfx_t *sfx = S_SfxAt(sfxHandle);
    if (!sfx->inMemory) S_memoryLoad(sfx);
    if (!sfx->soundLength) Com_Error(ERR_DROP, "%s has length 0", sfx->soundName);
    if (loop.numCalls >= MAX_LOOP_SOUNDS) {
        if (!loop.callsDropped) Com_DPrintf("S_AddLoopingSound: more than %i loops this frame\n", MAX_LOOP_SOUNDS);
        loop.callsDropped = qtrue;
        return;
    }

    loopSound_t *rec = &loop.calls[loop.numCalls++];
    // The painter steps through the sound at the previous frame's scale.
    float previous = rec->active ? rec->dopplerScale : 1.0f;
    VectorCopy(origin, rec->origin);
    VectorCopy(velocity, rec->velocity);
    rec->sfx = sfx;
    rec->active = qtrue;
    rec->kill = qtrue;
    rec->doppler = qfalse;
    rec->dopplerScale = 1.0f;
    rec->oldDopplerScale = previous;
    rec->framenum = loop.loopFrame;

    if (S_DopplerOn() && VectorLengthSquared(velocity) > 0) {
        const float *listener = S_ListenerOrigin();
        vec3_t now, next;
        VectorSubtract(origin, listener, now);
        VectorAdd(origin, velocity, next);
        VectorSubtract(next, listener, next);
        float dist = VectorLengthSquared(now);
        // A source at the listener has no direction to shift along.
        if (dist > 0) {
            float scale = VectorLengthSquared(next) / (100.0f * dist);
            if (scale > 1.0f) {
                rec->doppler = qtrue;
                rec->dopplerScale = scale;
            }
        }
    }
}

void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
    if (!S_Active()) return;
    if (entityNum < 0 || entityNum >= MAX_LOOP_SOUNDS) return;
    if (sfxHandle < 0 || sfxHandle >= S_NumSfx()) {
        Com_Printf("^3S_AddRealLoopingSound: handle %i out of range\n", sfxHandle);
        return;
    }
    sfx_t *sfx = S_SfxAt(sfxHandle);
    if (!sfx->inMemory) S_memoryLoad(sfx);
    if (!sfx->soundLength) Com_Error(ERR_DROP, "%s has length 0", sfx->soundName);
    loopSound_t *rec = &loopSounds[entityNum];
    VectorCopy(origin, rec->origin);
    VectorCopy(velocity, rec->velocity);
    rec->sfx = sfx;
    rec->active = qtrue;
    rec->kill = qfalse;
    rec->doppler = qfalse;
    rec->dopplerScale = rec->oldDopplerScale = 1.0f;
}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (entityNum < 0 || entityNum >= MAX_LOOP_SOUNDS)
        Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    VectorCopy(origin, loopSounds[entityNum].origin);
}

static void S_ClearRecords(loopSound_t *recs, qboolean killAll) {
    for (int i = 0; i < MAX_LOOP_SOUNDS; i++) {
        loopSound_t *rec = &recs[i];
        // A record never used has no sound to look at.
        if (!rec->active || !rec->sfx) continue;
        if (killAll || rec->kill || rec->sfx->soundLength == 0) {
            rec->active = qfalse;
            rec->kill = qfalse;
        }
    }
}

void S_ClearLoopingSounds(qboolean killAll) {
    S_ClearRecords(loop.calls, killAll);
    S_ClearRecords(loopSounds, killAll);
    loop.numCalls = 0;
    loop.callsDropped = qfalse;
    numLoopChannels = 0;
}

void S_ClearLoopingSoundsAll(void) { S_ClearLoopingSounds(qtrue); }

// Both kinds of record, anonymous ones first, as one list.
static loopSound_t *S_LoopRecord(int i) { return i < MAX_LOOP_SOUNDS ? &loop.calls[i] : &loopSounds[i - MAX_LOOP_SOUNDS]; }

void S_AddLoopSounds(void) {
    loop.loopFrame++;
    numLoopChannels = 0;
    int now = S_Milliseconds();
    const int total = 2 * MAX_LOOP_SOUNDS;
    for (int i = 0; i < total; i++) {
        loopSound_t *rec = S_LoopRecord(i);
        if (!rec->active || !rec->sfx || rec->mergeFrame == loop.loopFrame) continue;
        int left, right;
        S_SpatializeOrigin(rec->origin, rec->kill ? 127 : 90, &left, &right);
        rec->sfx->lastTimeUsed = now;
        for (int j = i + 1; j < total; j++) {
            loopSound_t *other = S_LoopRecord(j);
            if (!other->active || other->doppler || other->sfx != rec->sfx) continue;
            other->mergeFrame = loop.loopFrame;
            int l, r;
            S_SpatializeOrigin(other->origin, other->kill ? 127 : 90, &l, &r);
            left += l;
            right += r;
            other->sfx->lastTimeUsed = now;
        }
        if (!left && !right) continue;

        channel_t *ch = &loop_channels[numLoopChannels];
        memset(ch, 0, sizeof(*ch));
        ch->leftvol = std::min(left, 255);
        ch->rightvol = std::min(right, 255);
        ch->master_vol = 127;
        ch->thesfx = rec->sfx;
        ch->doppler = rec->doppler;
        ch->dopplerScale = rec->dopplerScale;
        ch->oldDopplerScale = rec->oldDopplerScale;
        if (++numLoopChannels == MAX_CHANNELS) return;
    }
}

/* ------------------------------------------------------------- raw ring */

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
    if (!S_Active()) return;
    // A rate of 0 would read the first sample for ever; other layouts
    // have no reading here.
    if (rate <= 0 || (width != 1 && width != 2) || (channels != 1 && channels != 2) || samples < 0 ||
        (samples && !data)) {
        Com_DPrintf("S_RawSamples: refused %i samples at %i Hz, width %i, %i channels\n", samples, rate, width,
                    channels);
        return;
    }
    // A stream that ran dry starts again where the mixer paints next: the
    // samples between the play and paint positions are already mixed, so
    // anything queued there would never be heard.
    if (s_rawend < s_paintedtime) {
        Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", s_rawend, s_paintedtime);
        // The next update paints again from its lead ahead of play, below
        // this start: the slots it reads there hold no sample of this
        // stream (a stopped one's tail, or what the ring held a lap ago),
        // and must play as the silence they stood for.
        for (int t = std::max(s_rawend, s_paintedtime - MAX_RAW_SAMPLES); t < s_paintedtime; t++)
            s_rawsamples[t & (MAX_RAW_SAMPLES - 1)] = {0, 0};
        s_rawend = s_paintedtime;
    }

    double step = (double)rate / (double)dma.speed;
    // Any float may come in (an archived cvar, a cinematic's header): held
    // to the int32 range before it becomes an integer, NaN as silence.
    double scaled = (double)volume * 256.0;
    int64_t v = scaled == scaled ? (int64_t)std::clamp(scaled, (double)INT32_MIN, (double)INT32_MAX) : 0;
    int64_t v8 = v * 256;
    for (int64_t k = 0;; k++) {
        int64_t src = (int64_t)((double)k * step);
        if (src >= samples) break;
        int64_t left, right;
        if (width == 2) {
            const int16_t *in = (const int16_t *)data;
            int16_t a, b;
            if (channels == 2) {
                memcpy(&a, in + 2 * src, 2);
                memcpy(&b, in + 2 * src + 1, 2);
            } else {
                memcpy(&a, in + src, 2);
                b = a;
            }
            left = a * v;
            right = b * v;
        } else {
            // WAV's 8-bit samples are unsigned, mono or stereo alike.
            if (channels == 2) {
                left = ((int)data[2 * src] - 128) * v8;
                right = ((int)data[2 * src + 1] - 128) * v8;
            } else {
                left = right = ((int)data[src] - 128) * v8;
            }
        }
        portable_samplepair_t *out = &s_rawsamples[s_rawend & (MAX_RAW_SAMPLES - 1)];
        out->left = (int32_t)std::clamp<int64_t>(left, INT32_MIN, INT32_MAX);
        out->right = (int32_t)std::clamp<int64_t>(right, INT32_MIN, INT32_MAX);
        s_rawend++;
    }
    if (s_rawend > s_soundtime + MAX_RAW_SAMPLES)
        Com_DPrintf("S_RawSamples: overflowed %i > %i\n", s_rawend, s_soundtime);
}

/* ----------------------------------------------------- background track */

static void S_CloseBackgroundTrack(void) {
    if (!loop.file) return;
    Sys_EndStreamedFile(loop.file);
    FS_FCloseFile(loop.file);
    loop.file = 0;
}

static int S_ReadLE(const byte *p, int n) {
    int v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// The next chunk header; false when it is not `id` or its length is absurd.
static bool S_MusicChunk(const char *id, int *length) {
    byte head[8];
    if (FS_Read(head, 8, loop.file) != 8) return false;
    unsigned len = (unsigned)S_ReadLE(head + 4, 4);
    if (memcmp(head, id, 4) != 0 || len > 0x0FFFFFFF) return false;
    *length = (int)len;
    return true;
}

static void S_OpenBackgroundTrack(const char *intro, const char *loopName) {
    Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loopName);
    if (!intro[0]) return;

    char name[MAX_SOUND_NAME];
    Q_strncpyz(name, intro, 252);
    if (!strchr(COM_SkipPath(name), '.')) Q_strcat(name, sizeof(name), ".wav");

    Q_strncpyz(loop.loopName, loopName, sizeof(loop.loopName));
    S_CloseBackgroundTrack();
    if (FS_FOpenFileRead(name, &loop.file, qtrue, qtrue) < 0 || !loop.file) {
        loop.file = 0;
        Com_Printf("^3WARNING: couldn't open music file %s\n", name);
        return;
    }
    Q_strncpyz(loop.fileName, name, sizeof(loop.fileName));

    byte riff[12];
    int len;
    if (FS_Read(riff, 12, loop.file) != 12 || !S_MusicChunk("fmt ", &len) || len < 16) {
        Com_Printf("No fmt chunk in %s\n", name);
        S_CloseBackgroundTrack();
        return;
    }
    byte fmt[16];
    if (FS_Read(fmt, 16, loop.file) != 16) {
        Com_Printf("No fmt chunk in %s\n", name);
        S_CloseBackgroundTrack();
        return;
    }
    int tag = S_ReadLE(fmt, 2);
    loop.channels = S_ReadLE(fmt + 2, 2);
    loop.rate = S_ReadLE(fmt + 4, 4);
    int bits = S_ReadLE(fmt + 14, 2);
    loop.width = bits / 8;
    int rest = ((len + 1) & ~1) - 16;
    for (byte skip[64]; rest > 0; rest -= 64) {
        int n = std::min(rest, 64);
        if (FS_Read(skip, n, loop.file) != n) break;
    }
    if (tag != 1) {
        Com_Printf("Not a microsoft PCM format wav: %s\n", name);
        S_CloseBackgroundTrack();
        return;
    }
    // These would divide by zero or be read as something they are not.
    if ((loop.channels != 1 && loop.channels != 2) || (bits != 8 && bits != 16) || loop.rate <= 0) {
        Com_Printf("^3WARNING: music file %s has %i channels of %i bits at %i Hz, not playable\n", name,
                   loop.channels, bits, loop.rate);
        S_CloseBackgroundTrack();
        return;
    }
    if (loop.channels != 2 || loop.rate != 22050) Com_Printf("^3WARNING: music file %s is not 22k stereo\n", name);

    if (!S_MusicChunk("data", &len)) {
        Com_Printf("No data chunk in %s\n", name);
        S_CloseBackgroundTrack();
        return;
    }
    loop.samples = len / (loop.width * loop.channels);
    loop.remaining = loop.samples;
    Sys_BeginStreamedFile(loop.file, MUSIC_READ_AHEAD);
}

void S_StartBackgroundTrack(const char *intro, const char *loopName) {
    if (!intro) intro = "";
    if (!loopName || !loopName[0]) loopName = intro;
    S_OpenBackgroundTrack(intro, loopName);
}

void S_StartBackgroundTrackOnce(const char *name) { S_OpenBackgroundTrack(name ? name : "", ""); }

void S_StopBackgroundTrack(void) {
    S_CloseBackgroundTrack();
    s_rawend = 0;
}

// Runs after the update has read the play position and before it paints.
// The track is queued only as far as this update paints: whatever lay
// further ahead in the ring was lost when a long frame carried the play
// position past it, so a slow frame skipped music. Queued this way, a slow
// frame only delays the track. A ring that ran dry resumes where painting
// starts; the samples before it are already mixed and would never be heard.
void S_UpdateBackgroundTrack(int paintEnd) {
    if (!loop.file) return;
    loop.smoothedVolume = (2.0f * S_MusicVolume() + loop.smoothedVolume) / 4.0f;
    if (loop.smoothedVolume <= 0) return;
    if (s_rawend < s_paintedtime) s_rawend = s_paintedtime;
    int fill = std::min(paintEnd, s_paintedtime + MAX_RAW_SAMPLES);

    byte raw[MUSIC_READ_BYTES];
    while (s_rawend < fill) {
        if (loop.remaining <= 0) {
            // Used up: once through, or again from the loop file.
            S_CloseBackgroundTrack();
            if (!loop.loopName[0]) return;
            char again[MAX_SOUND_NAME];
            Q_strncpyz(again, loop.loopName, sizeof(again));
            S_OpenBackgroundTrack(again, again);
            if (!loop.file || loop.remaining <= 0) return;
        }
        int frameBytes = loop.width * loop.channels;
        int64_t room = (int64_t)(fill - s_rawend) * loop.rate / dma.speed;
        int fileSamples = (int)std::min<int64_t>(loop.remaining, room);
        if (fileSamples * frameBytes > MUSIC_READ_BYTES) fileSamples = MUSIC_READ_BYTES / frameBytes;
        // Less room than one sample of a slow track: the next frame reads it.
        if (fileSamples <= 0) return;
        int bytes = fileSamples * frameBytes;
        if (Sys_StreamedRead(raw, 1, bytes, loop.file) != bytes) {
            Com_Printf("StreamedRead failure on music track\n");
            S_CloseBackgroundTrack();
            return;
        }
        int before = s_rawend;
        S_RawSamples(fileSamples, loop.rate, loop.width, loop.channels, raw, loop.smoothedVolume);
        loop.remaining -= fileSamples;
        if (s_rawend == before) return;  // nothing taken: never spin on it
    }
}

const char *S_BackgroundTrackName(void) { return loop.file ? loop.loopName : nullptr; }
