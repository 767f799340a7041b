// The HUD draw elements' table. It is built already holding the map-spawn
// values, and a reset writes only the elements that differ from them: the
// pages of elements no game module ever set are read (shared with the
// program file) but never copied.
#include "core/hud_elements.h"

#include <cstring>

static constexpr hudDrawElement_t ResetElementValues() {
    hudDrawElement_t e{};
    HudDraw_ResetElement(&e);
    return e;
}

static constexpr hudDrawElement_t kResetElement = ResetElementValues();

static_assert(MAX_HUDDRAW_ELEMENTS == 256, "the table's initialiser lists 256 elements");
#define HUD_RESET4 kResetElement, kResetElement, kResetElement, kResetElement
#define HUD_RESET16 HUD_RESET4, HUD_RESET4, HUD_RESET4, HUD_RESET4
#define HUD_RESET64 HUD_RESET16, HUD_RESET16, HUD_RESET16, HUD_RESET16

hudDrawElement_t com_hudDrawElements[MAX_HUDDRAW_ELEMENTS] = {HUD_RESET64, HUD_RESET64, HUD_RESET64, HUD_RESET64};

void Com_ResetHudDrawElements(void) {
    for (hudDrawElement_t &e : com_hudDrawElements) {
        if (memcmp(&e, &kResetElement, sizeof(e)) != 0) e = kResetElement;
    }
}
