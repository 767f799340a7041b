// The sound system's calls that the client makes (start-up, frame and
// shutdown) and the sound services of the client-game module's import
// table. Client-side code only: the calls the shared engine makes are the
// face, sound.h, which the dedicated server's null sound defines.
#pragma once

#include "client/sound/sound.h"
#include "core/types.h"

// --- start-up, frame, shutdown ---
void S_Init(void);
void S_Shutdown(void);
// Per-frame update: mixes ahead of the output's play position.
void S_Update(void);
// The output's layout as the device gave it (all 0 before it opens), for
// the video capture's audio stream.
void S_OutputFormat(int *channels, int *rate, int *bits);

void S_StopAllSounds(qboolean stopMusic);

// --- registration ---
void S_BeginRegistration(void);
void S_EndRegistration(void);
// Handle of the named sound; 0 (the default sound) when it cannot be loaded.
sfxHandle_t S_RegisterSound(const char *name, int streamed, qboolean force);
qboolean S_IsSoundRegistered(const char *name);

// --- playing ---
// origin may be null: the sound then follows its entity.
void S_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_StartLocalSoundName(const char *name, qboolean flag);
void S_StopSound(int entityNum, int channel);
void S_UpdateEntity(int entityNum, const vec3_t origin, const vec3_t velocity, qboolean useListener);
void S_FadeSound(float seconds);
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3]);

// --- looping sounds, raw streams, the background track ---
void S_AddLoopingSound(const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_ClearLoopingSounds(qboolean killAll);
void S_ClearLoopingSoundsAll(void);
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);

// --- calls this engine answers only with the stub notice ---
int S_GetSoundTime(void);
void S_SetReverb(int reverbType, float reverbLevel);
void S_SetGlobalAmbientVolumeLevel(float volume);

qboolean MUSIC_NewSoundtrack(const char *name);
void MUSIC_UpdateVolume(float volume, float fadeTime);
qboolean MUSIC_LoadSoundtrackFile(const char *name);
qboolean MUSIC_SongValid(const char *name);
qboolean MUSIC_Loaded(void);
void Music_Update(void);
void MUSIC_SongEnded(void);
void MUSIC_Pause(void);
void MUSIC_Unpause(void);
void MUSIC_StopAllSongs(void);
void MUSIC_FreeAllSongs(void);
qboolean MUSIC_Playing(void);
int MUSIC_FindSong(const char *name);
int MUSIC_CurrentSongChannel(void);
void MUSIC_StopChannel(int channel, qboolean fade, float fadeTime);
qboolean MUSIC_PlaySong(const char *name, int channel, qboolean fade, float fadeTime);
void MUSIC_UpdateMusicVolumes(void);
void MUSIC_CheckForStoppedSongs(void);
void MUSIC_UpdateMusic(void);
