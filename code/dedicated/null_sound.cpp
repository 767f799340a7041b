// The dedicated server has no sound: the sound calls the engine makes do
// nothing and answer 0.
#include "client/sound/sound.h"

void S_ClearSoundBuffer(void) {}

int S_IsSoundPlaying(int, const char *) { return 0; }

void SNDDMA_Activate(void) {}
