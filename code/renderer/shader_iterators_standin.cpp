// Stage iterators of the back end's batch. Not built yet: each has its
// real name and draws nothing, so finished shaders can name the iterator
// they will use.
#include "renderer/shader.h"

void RB_StageIteratorGeneric(void) {}
void RB_StageIteratorLightmappedMultitexture(void) {}
void RB_StageIteratorVertexLitTexturedUnfogged(void) {}
