// The core of the sound system: start-up and shutdown, the registry of known
// sounds, the 96 one-shot channels and the rules by which a new sound gets
// one, spatialization around the listener, and the per-frame update that
// decides how far ahead of the output's play position to mix.
//
// Everything reaches the card through the six SNDDMA calls and the `dma`
// description; the mixing itself is snd_mix.cpp, loading snd_mem.cpp.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/sound/snd_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "core/sys.h"

dma_t dma;

int s_soundtime;
int s_paintedtime;
channel_t s_channels[MAX_CHANNELS];

cvar_t *s_volume;
cvar_t *s_testsound;
cvar_t *s_show;

static struct {
    qboolean started;
    qboolean muted;
    qboolean registered;  // the first S_BeginRegistration has run

    sfx_t knownSfx[MAX_SFX];
    int numSfx;
    sfx_t *sfxHash[SFX_HASH_SIZE];

    // Free channels, linked by index: head is the last channel, each free
    // channel names the one before it, -1 ends the list.
    int freeHead;
    int freeNext[MAX_CHANNELS];
    bool channelsFresh;  // no channel taken since the last set-up

    int listenerNumber;
    vec3_t listenerOrigin;
    vec3_t listenerAxis[3];

    int oldSamplePos;   // the driver's last play position
    int buffers;        // times the play position wrapped
    int lastSoundTime;  // sound time of the last mix
    int lastMixTime;    // clock of the last mix, ms

    int (*clock)(void);

    cvar_t *s_musicvolume;
    cvar_t *s_separation;
    cvar_t *s_doppler;
    cvar_t *s_khz;
    cvar_t *s_mixahead;
    cvar_t *s_mixPreStep;
    cvar_t *s_initsound;
} snd;

static const char *const snd_commands[] = {"play", "music", "s_stop", "s_list", "s_info"};

/* --------------------------------------------------------------- clock */

void S_SetClock(int (*milliseconds)(void)) { snd.clock = milliseconds; }

int S_Milliseconds(void) { return snd.clock ? snd.clock() : Sys_Milliseconds(); }

qboolean S_Active(void) { return snd.started && !snd.muted ? qtrue : qfalse; }
const float *S_ListenerOrigin(void) { return snd.listenerOrigin; }
qboolean S_DopplerOn(void) { return snd.s_doppler && snd.s_doppler->integer ? qtrue : qfalse; }
float S_MusicVolume(void) { return snd.s_musicvolume ? snd.s_musicvolume->value : 0.0f; }

/* ------------------------------------------------------------ registry */

sfx_t *S_SfxAt(int index) { return &snd.knownSfx[index]; }
int S_NumSfx(void) { return snd.numSfx; }

// Lower-cased, '\' counted as '/', up to the first '.'; characters are
// signed, as every name hash of the engine takes them.
static int S_HashSFXName(const char *name) {
    int hash = 0;
    for (int i = 0; name[i] != '\0'; i++) {
        signed char letter = (signed char)name[i];
        if (letter >= 'A' && letter <= 'Z') letter = (signed char)(letter - 'A' + 'a');
        if (letter == '.') break;
        if (letter == '\\') letter = '/';
        hash += letter * (119 + i);
    }
    return hash & (SFX_HASH_SIZE - 1);
}

static void S_ResetRegistry(void) {
    memset(snd.knownSfx, 0, sizeof(snd.knownSfx));
    memset(snd.sfxHash, 0, sizeof(snd.sfxHash));
    snd.numSfx = 0;
}

static sfx_t *S_FindName(const char *name) {
    if (!name) Com_Error(ERR_FATAL, "S_FindName: NULL\n");
    if (!name[0]) Com_Error(ERR_FATAL, "S_FindName: empty name\n");
    if (strlen(name) >= MAX_SOUND_NAME) Com_Error(ERR_FATAL, "Sound name too long: %s", name);

    int hash = S_HashSFXName(name);
    for (sfx_t *sfx = snd.sfxHash[hash]; sfx; sfx = sfx->next)
        if (!Q_stricmp(sfx->soundName, name)) return sfx;

    int i;
    for (i = 0; i < snd.numSfx; i++)
        if (!snd.knownSfx[i].soundName[0]) break;
    if (i == snd.numSfx) {
        if (snd.numSfx == MAX_SFX) Com_Error(ERR_FATAL, "S_FindName: out of sfx_t");
        snd.numSfx++;
    }
    sfx_t *sfx = &snd.knownSfx[i];
    memset(sfx, 0, sizeof(*sfx));
    Q_strncpyz(sfx->soundName, name, sizeof(sfx->soundName));
    sfx->next = snd.sfxHash[hash];
    snd.sfxHash[hash] = sfx;
    return sfx;
}

sfxHandle_t S_RegisterSound(const char *name, int, qboolean) {
    if (!snd.started) return 0;
    if (name && strlen(name) >= MAX_SOUND_NAME) {
        Com_Printf("Sound name exceeds MAX_QPATH\n");
        return 0;
    }
    sfx_t *sfx = S_FindName(name);
    if (!sfx->soundData) {
        sfx->soundCompressed = qfalse;
        sfx->soundCompressionMethod = SND_METHOD_PCM16;
        S_memoryLoad(sfx);
    }
    if (sfx->defaultSound) {
        Com_Printf("^3WARNING: could not find %s - using default\n", sfx->soundName);
        return 0;
    }
    return (sfxHandle_t)(sfx - snd.knownSfx);
}

qboolean S_IsSoundRegistered(const char *) { return qfalse; }

// Handle 0 is the default sound from the start: without it the first sound
// anyone registers would take handle 0, which callers read as "no sound".
static void S_RegisterDefaultSound(void) { S_RegisterSound("sound/feedback/hit.wav", qfalse, qfalse); }

void S_BeginRegistration(void) {
    snd.muted = qfalse;
    if (snd.registered) return;
    snd.registered = qtrue;
    // A fresh pool: nothing may go on playing from the old one.
    S_StopAllSounds(qtrue);
    SND_setup();
    S_ResetRegistry();
    S_RegisterDefaultSound();
}

void S_EndRegistration(void) {}

/* ------------------------------------------------------------ channels */

static void S_ChannelFree(channel_t *ch) {
    int i = (int)(ch - s_channels);
    ch->thesfx = nullptr;
    snd.freeNext[i] = snd.freeHead;
    snd.freeHead = i;
}

static channel_t *S_ChannelMalloc(void) {
    if (snd.freeHead < 0) return nullptr;
    channel_t *ch = &s_channels[snd.freeHead];
    snd.freeHead = snd.freeNext[snd.freeHead];
    snd.channelsFresh = false;
    ch->allocTime = S_Milliseconds();
    return ch;
}

static void S_ChannelSetup(void) {
    memset(s_channels, 0, sizeof(s_channels));
    snd.freeHead = -1;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        snd.freeNext[i] = snd.freeHead;
        snd.freeHead = i;
    }
    // The disconnected client clears the channels every frame: the line
    // is said when channels had been in use since the last time.
    if (!snd.channelsFresh) Com_DPrintf("Channel memory manager started\n");
    snd.channelsFresh = true;
}

qboolean S_SoundInUse(const sfx_t *sfx) {
    for (const channel_t &ch : s_channels)
        if (ch.thesfx == sfx) return qtrue;
    for (int i = 0; i < numLoopChannels; i++)
        if (loop_channels[i].thesfx == sfx) return qtrue;
    return qfalse;
}

/* ------------------------------------------------------ spatialization */

void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol) {
    vec3_t source;
    VectorSubtract(origin, snd.listenerOrigin, source);
    // A source at the listener's own position has no direction: it keeps a
    // zero vector and so half scale on each side.
    float dist = VectorNormalize(source);
    dist -= 80.0f;
    if (dist < 0.0f) dist = 0.0f;
    dist *= 0.0008f;

    vec3_t vec;
    VectorRotate(source, snd.listenerAxis, vec);

    float lscale, rscale;
    if (dma.channels == 1) {
        lscale = rscale = 1.0f;
    } else {
        float s = -vec[1];
        rscale = std::max(0.0f, 0.5f * (1.0f + s));
        lscale = std::max(0.0f, 0.5f * (1.0f - s));
    }
    float attenuation = 1.0f - dist;
    *right_vol = std::max(0, (int)(rscale * attenuation * (float)master_vol));
    *left_vol = std::max(0, (int)(lscale * attenuation * (float)master_vol));
}

void S_Respatialize(int entityNum, const vec3_t head, vec3_t axis[3]) {
    if (!snd.started || snd.muted) return;
    snd.listenerNumber = entityNum;
    VectorCopy(head, snd.listenerOrigin);
    for (int i = 0; i < 3; i++) VectorCopy(axis[i], snd.listenerAxis[i]);

    for (channel_t &ch : s_channels) {
        if (!ch.thesfx) continue;
        if (ch.entnum == snd.listenerNumber) {
            ch.leftvol = ch.rightvol = ch.master_vol;
            continue;
        }
        const float *origin = ch.fixed_origin ? ch.origin : loopSounds[ch.entnum].origin;
        S_SpatializeOrigin(origin, ch.master_vol, &ch.leftvol, &ch.rightvol);
    }
    S_AddLoopSounds();
}

/* ------------------------------------------------------------- playing */

void S_StartSound(const vec3_t origin, int entityNum, int entchannel, sfxHandle_t sfxHandle) {
    if (!snd.started || snd.muted) return;
    // Without an origin the number names the entity whose loop record the
    // sound follows, so it must be one.
    if (!origin && (entityNum < 0 || entityNum >= MAX_LOOP_SOUNDS))
        Com_Error(ERR_DROP, "S_StartSound: bad entNum %i", entityNum);
    if (sfxHandle < 0 || sfxHandle >= snd.numSfx) {
        Com_Printf("^3S_StartSound: handle %i out of range\n", sfxHandle);
        return;
    }
    sfx_t *sfx = &snd.knownSfx[sfxHandle];
    if (!sfx->inMemory) S_memoryLoad(sfx);
    if (s_show->integer == 1) Com_Printf("%i : %s\n", s_paintedtime, sfx->soundName);

    int now = S_Milliseconds();
    int inplay = 0;
    for (const channel_t &ch : s_channels) {
        if (ch.entnum != entityNum || ch.thesfx != sfx) continue;
        if (now - ch.allocTime < 50) return;  // a repeat within 50 ms plays once
        inplay++;
    }
    int allowed = entityNum == snd.listenerNumber ? LISTENER_CHANNEL_LIMIT : ENTITY_CHANNEL_LIMIT;
    if (inplay > allowed) return;

    sfx->lastTimeUsed = now;
    channel_t *ch = S_ChannelMalloc();
    if (!ch) {
        // Steal the oldest channel of this entity, else of anyone; the
        // listener's own sounds and entity channel 11 are never taken.
        int chosen = -1;
        int oldest = now;
        for (int pass = 0; pass < 2 && chosen < 0; pass++) {
            for (int i = 0; i < MAX_CHANNELS; i++) {
                const channel_t &c = s_channels[i];
                if (pass == 0 && c.entnum != entityNum) continue;
                if (c.entnum == snd.listenerNumber || c.entchannel == CHAN_UNSTEALABLE) continue;
                if (c.allocTime < oldest) {
                    oldest = c.allocTime;
                    chosen = i;
                }
            }
        }
        if (chosen < 0) {
            Com_Printf("dropping sound\n");
            return;
        }
        ch = &s_channels[chosen];
        ch->allocTime = now;
    }

    if (origin) {
        VectorCopy(origin, ch->origin);
        ch->fixed_origin = qtrue;
    } else {
        ch->fixed_origin = qfalse;
    }
    ch->master_vol = 127;
    ch->entnum = entityNum;
    ch->thesfx = sfx;
    ch->startSample = START_SAMPLE_IMMEDIATE;
    ch->entchannel = entchannel;
    ch->leftvol = ch->rightvol = 127;
    ch->doppler = qfalse;
}

void S_StartLocalSound(sfxHandle_t sfxHandle, int channelNum) {
    if (!snd.started || snd.muted) return;
    if (sfxHandle < 0 || sfxHandle >= snd.numSfx) {
        Com_Printf("^3S_StartLocalSound: handle %i out of range\n", sfxHandle);
        return;
    }
    S_StartSound(nullptr, snd.listenerNumber, channelNum, sfxHandle);
}

void S_StartLocalSoundName(const char *, qboolean) {}
void S_StopSound(int, int) {}
void S_UpdateEntity(int, const vec3_t, const vec3_t, qboolean) {}
void S_FadeSound(float) {}

void S_ClearSoundBuffer(void) {
    if (!snd.started) return;
    S_ClearLoopRecords();
    S_ChannelSetup();
    s_rawend = 0;
    int clear = dma.samplebits == 8 ? 0x80 : 0;
    SNDDMA_BeginPainting();
    if (dma.buffer) memset(dma.buffer, clear, (size_t)dma.samples * (size_t)(dma.samplebits / 8));
    SNDDMA_Submit();
}

void S_StopAllSounds(qboolean) {
    if (!snd.started) return;
    S_StopBackgroundTrack();
    S_ClearSoundBuffer();
}

/* ------------------------------------------------------------- update */

static void S_GetSoundtime(void) {
    int fullsamples = dma.samples / dma.channels;
    int samplepos = SNDDMA_GetDMAPos();
    if (samplepos < snd.oldSamplePos) {
        snd.buffers++;
        // Keep the sample times far from overflowing: start over.
        if (s_paintedtime > 0x40000000) {
            snd.buffers = 0;
            s_paintedtime = fullsamples;
            S_StopAllSounds(qtrue);
        }
    }
    snd.oldSamplePos = samplepos;
    s_soundtime = snd.buffers * fullsamples + samplepos / dma.channels;

    // Painting always restarts a fixed lead ahead of the play position;
    // what lies between was painted by an earlier update with the same
    // samples, so playing sounds stay continuous.
    if (dma.submission_chunk >= 256) {
        s_paintedtime = s_soundtime + dma.submission_chunk;
    } else {
        // A lead beyond the whole buffer paints the same (nothing), and
        // keeps an absurd setting from overflowing.
        float lead = snd.s_mixPreStep->value * (float)dma.speed;
        float most = (float)(dma.samples >> (dma.channels - 1));
        s_paintedtime = s_soundtime + (int)std::clamp(lead, -most, most);
    }
}

static void S_Update_(void) {
    if (!snd.started || snd.muted) return;
    int now = S_Milliseconds();
    S_GetSoundtime();
    if (s_soundtime == snd.lastSoundTime) return;
    snd.lastSoundTime = s_soundtime;

    for (channel_t &ch : s_channels) {
        if (!ch.thesfx) continue;
        if (ch.startSample == START_SAMPLE_IMMEDIATE) ch.startSample = s_paintedtime;
        if ((int64_t)ch.startSample + ch.thesfx->soundLength <= s_paintedtime) S_ChannelFree(&ch);
    }

    double mixahead = (double)snd.s_mixPreStep->value +
                      (double)std::max(11, now - snd.lastMixTime) * dma.speed * 0.01;
    double cap = (double)snd.s_mixahead->value * dma.speed;
    if (mixahead > cap) mixahead = cap;
    int samps = dma.samples >> (dma.channels - 1);
    mixahead = std::clamp(mixahead, -(double)samps, (double)samps);  // the end is capped below anyway
    int endtime = (int)(s_soundtime + mixahead);
    int chunk = std::max(1, (int)dma.submission_chunk);
    endtime = (endtime + chunk - 1) / chunk * chunk;
    if (endtime - s_soundtime > samps) endtime = s_soundtime + samps;

    S_UpdateBackgroundTrack(endtime);
    SNDDMA_BeginPainting();
    S_PaintChannels(endtime);
    SNDDMA_Submit();
    snd.lastMixTime = now;
}

void S_Update(void) {
    if (!snd.started || snd.muted) {
        Com_DPrintf("not started or muted\n");
        return;
    }
    if (s_show->integer == 2) {
        int total = 0;
        for (const channel_t &ch : s_channels) {
            if (!ch.thesfx || (!ch.leftvol && !ch.rightvol)) continue;
            Com_Printf("%3i %3i %s\n", ch.leftvol, ch.rightvol, ch.thesfx->soundName);
            total++;
        }
        Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
    }
    S_Update_();
}

/* ------------------------------------------------------------ commands */

static void S_Play_f(void) {
    for (int i = 1; i < Cmd_Argc(); i++) {
        char name[MAX_TOKEN_CHARS + 8];
        const char *arg = Cmd_Argv(i);
        if (strchr(arg, '.'))
            Q_strncpyz(name, arg, sizeof(name));
        else
            snprintf(name, sizeof(name), "%s.wav", arg);
        sfxHandle_t h = S_RegisterSound(name, qfalse, qfalse);
        if (h) S_StartLocalSound(h, CHAN_LOCAL_PLAY);
    }
}

static void S_Music_f(void) {
    int c = Cmd_Argc();
    if (c == 2)
        S_StartBackgroundTrackOnce(Cmd_Argv(1));
    else if (c == 3)
        S_StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
    else
        Com_Printf("music <musicfile> [loopfile]\n");
}

static void S_SoundList_f(void) {
    static const char *const methods[] = {"16bit", "adpcm", "daub4", "mulaw"};
    int total = 0;
    for (int i = 0; i < snd.numSfx; i++) {
        const sfx_t *sfx = &snd.knownSfx[i];
        int method = sfx->soundCompressionMethod;
        if (method < 0 || method > 3) method = 0;
        total += sfx->soundLength;
        Com_Printf("%6i[%s] : %s[%s]\n", sfx->soundLength, methods[method], sfx->soundName,
                   sfx->inMemory ? "resident " : "paged out");
    }
    Com_Printf("Total resident: %i\n", total);
    S_DisplayFreeMemory();
}

static void S_SoundInfo_f(void) {
    Com_Printf("----- Sound Info -----\n");
    if (!snd.started) {
        Com_Printf("sound system not started\n");
    } else {
        if (snd.muted) Com_Printf("sound system is muted\n");
        Com_Printf("%5d stereo\n", dma.channels - 1);
        Com_Printf("%5d samples\n", dma.samples);
        Com_Printf("%5d samplebits\n", dma.samplebits);
        Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
        Com_Printf("%5d speed\n", dma.speed);
        Com_Printf("0x%x dma buffer\n", (unsigned)(uintptr_t)dma.buffer);
        const char *track = S_BackgroundTrackName();
        if (track)
            Com_Printf("Background file: %s\n", track);
        else
            Com_Printf("No background file.\n");
    }
    Com_Printf("----------------------\n");
}

static void S_StopAllSounds_f(void) { S_StopAllSounds(qtrue); }

/* -------------------------------------------------- start-up, shutdown */

void S_OutputFormat(int *channels, int *rate, int *bits) {
    bool open = snd.started;
    *channels = open ? dma.channels : 0;
    *rate = open ? dma.speed : 0;
    *bits = open ? dma.samplebits : 0;
}

void S_Init(void) {
    Com_Printf("\n------- sound initialization -------\n");
    s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
    snd.s_musicvolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
    snd.s_separation = Cvar_Get("s_separation", "0.5", CVAR_ARCHIVE);
    snd.s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
    snd.s_khz = Cvar_Get("s_khz", "22", CVAR_ARCHIVE);
    snd.s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
    snd.s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
    s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);
    snd.s_initsound = Cvar_Get("s_initsound", "1", 0);

    if (!snd.s_initsound->integer) {
        Com_Printf("not initializing.\n");
        Com_Printf("------------------------------------\n");
        return;
    }

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("music", S_Music_f);
    Cmd_AddCommand("s_list", S_SoundList_f);
    Cmd_AddCommand("s_info", S_SoundInfo_f);
    Cmd_AddCommand("s_stop", S_StopAllSounds_f);

    qboolean ok = SNDDMA_Init();
    Com_Printf("------------------------------------\n");
    if (!ok) return;

    snd.started = qtrue;
    snd.muted = qfalse;
    snd.listenerNumber = 0;
    SND_setup();
    // The pool is new, so no record may keep buffers of an older one.
    S_ResetRegistry();
    s_soundtime = 0;
    s_paintedtime = 0;
    snd.oldSamplePos = 0;
    snd.buffers = 0;
    snd.lastSoundTime = 0;
    snd.lastMixTime = 0;
    S_StopAllSounds(qfalse);
    S_SoundInfo_f();
    S_RegisterDefaultSound();
}

void S_Shutdown(void) {
    if (!snd.started) return;
    SNDDMA_Shutdown();
    snd.started = qfalse;
    for (const char *name : snd_commands) Cmd_RemoveCommand(name);
}
