// The sound system's face: every call the rest of the engine makes of it.
// The client program links the sound system, the dedicated server a null
// version defining exactly these names.
#pragma once

#include "core/types.h"

// Silences the output (looping sounds, channels, the output buffer); does
// nothing while the sound system is not started. The file system calls it
// before blocking file operations.
void S_ClearSoundBuffer(void);

// Not built in this engine: prints the stub notice and answers 0 (game
// import slot 135).
int S_IsSoundPlaying(int channelNumber, const char *name);

// Takes the output device again after the program window is activated
// (called by the window layer).
void SNDDMA_Activate(void);
