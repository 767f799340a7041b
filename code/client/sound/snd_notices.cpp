// The calls of the sound interface that this engine does not carry out:
// each prints the stub notice on the process's standard output (not the
// console) and answers 0, as the client-game module expects of them.
#include <cstdio>

#include "client/sound/snd_client.h"

#define STUB_NOTICE()                                                               \
    do {                                                                            \
        printf("STUB: function %s in %s line %d.\n", __func__, __FILE__, __LINE__); \
        fflush(stdout);                                                             \
    } while (0)

int S_GetSoundTime(void) {
    STUB_NOTICE();
    return 0;
}

int S_IsSoundPlaying(int, const char *) {
    STUB_NOTICE();
    return 0;
}

void S_SetReverb(int, float) { STUB_NOTICE(); }
void S_SetGlobalAmbientVolumeLevel(float) { STUB_NOTICE(); }

qboolean MUSIC_NewSoundtrack(const char *) {
    STUB_NOTICE();
    return qfalse;
}
void MUSIC_UpdateVolume(float, float) { STUB_NOTICE(); }
qboolean MUSIC_LoadSoundtrackFile(const char *) {
    STUB_NOTICE();
    return qfalse;
}
qboolean MUSIC_SongValid(const char *) {
    STUB_NOTICE();
    return qfalse;
}
qboolean MUSIC_Loaded(void) {
    STUB_NOTICE();
    return qfalse;
}
void Music_Update(void) { STUB_NOTICE(); }
void MUSIC_SongEnded(void) { STUB_NOTICE(); }
void MUSIC_Pause(void) { STUB_NOTICE(); }
void MUSIC_Unpause(void) { STUB_NOTICE(); }
void MUSIC_StopAllSongs(void) { STUB_NOTICE(); }
void MUSIC_FreeAllSongs(void) { STUB_NOTICE(); }
qboolean MUSIC_Playing(void) {
    STUB_NOTICE();
    return qfalse;
}
int MUSIC_FindSong(const char *) {
    STUB_NOTICE();
    return 0;
}
int MUSIC_CurrentSongChannel(void) {
    STUB_NOTICE();
    return 0;
}
void MUSIC_StopChannel(int, qboolean, float) { STUB_NOTICE(); }
qboolean MUSIC_PlaySong(const char *, int, qboolean, float) {
    STUB_NOTICE();
    return qfalse;
}
void MUSIC_UpdateMusicVolumes(void) { STUB_NOTICE(); }
void MUSIC_CheckForStoppedSongs(void) { STUB_NOTICE(); }

// Called every frame by the client-game module: silent.
void MUSIC_UpdateMusic(void) {}
