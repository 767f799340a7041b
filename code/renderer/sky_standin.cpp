// The sky's stage iterator. Not built yet: the real name, drawing nothing,
// so sky shaders can name it.
#include "renderer/shader.h"

void RB_StageIteratorSky(void) {}
void R_InitSkyTexCoords(float) {}
