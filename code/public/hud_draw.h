// One HUD draw element: a picture or a text the game module places on the
// local player's screen and the client-game module draws. The client-game
// module reads the table directly, so the layout below is binding.
#pragma once

#include "shared_types.h"

#define MAX_HUDDRAW_ELEMENTS 256
#define MAX_HUDDRAW_NAME 64
#define MAX_HUDDRAW_STRING 2048

struct fontheader_s;

typedef struct hudDrawElement_s {
    qhandle_t hShader;               // registered by the client-game module
    char shaderName[MAX_HUDDRAW_NAME];
    int32_t iX, iY, iWidth, iHeight;
    float vColor[3];
    float fAlpha;                    // 0 after a reset: a fresh element is invisible
    int32_t iHorizontalAlign, iVerticalAlign;
    qboolean bVirtualScreen;
    char string[MAX_HUDDRAW_STRING];
    char fontName[MAX_HUDDRAW_NAME];
    struct fontheader_s *pFont;      // loaded by the client-game module
} hudDrawElement_t;

static_assert(offsetof(hudDrawElement_t, shaderName) == 4 && offsetof(hudDrawElement_t, iX) == 68 &&
                  offsetof(hudDrawElement_t, iHeight) == 80 && offsetof(hudDrawElement_t, vColor) == 84 &&
                  offsetof(hudDrawElement_t, fAlpha) == 96 && offsetof(hudDrawElement_t, iHorizontalAlign) == 100 &&
                  offsetof(hudDrawElement_t, bVirtualScreen) == 108 && offsetof(hudDrawElement_t, string) == 112 &&
                  offsetof(hudDrawElement_t, fontName) == 2160 && offsetof(hudDrawElement_t, pFont) == 2224 &&
                  sizeof(hudDrawElement_t) == 2232,
              "a HUD draw element keeps the layout the client-game module reads");

// The values every element takes at a map spawn.
constexpr void HudDraw_ResetElement(hudDrawElement_t *e) {
    *e = hudDrawElement_t{};
    e->vColor[0] = e->vColor[1] = e->vColor[2] = 1.0f;
    e->iHorizontalAlign = e->iVerticalAlign = 1;
}
