// The HUD draw elements of this process: the server's game module writes
// them and the client's client-game module reads them, so they live below
// both.
#pragma once

#include "public/hud_draw.h"

extern hudDrawElement_t com_hudDrawElements[MAX_HUDDRAW_ELEMENTS];

// Every element back to its map-spawn values.
void Com_ResetHudDrawElements(void);
