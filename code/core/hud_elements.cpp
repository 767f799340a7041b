// The HUD draw elements' table.
#include "core/hud_elements.h"

hudDrawElement_t com_hudDrawElements[MAX_HUDDRAW_ELEMENTS];

void Com_ResetHudDrawElements(void) {
    for (hudDrawElement_t &e : com_hudDrawElements) HudDraw_ResetElement(&e);
}
