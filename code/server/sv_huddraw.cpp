// The game module's HUD draw elements: pictures and texts it places on the
// local player's screen. The client-game module reads the table; the server
// only writes it for the game module and
// hands it to the module's archive when a level is saved or loaded.
//
// The setters take the module's index and strings unchecked by contract, so
// a bad index is ignored with a developer warning and every name and text is
// cut to its field, never let past the table.
#include <cstring>

#include "core/common.h"
#include "core/hud_elements.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "public/hud_draw.h"
#include "server/sv_local.h"

/* -------------------------------------------------------------- helpers */

static hudDrawElement_t *Element(int index, const char *setter) {
    if (index < 0 || index >= MAX_HUDDRAW_ELEMENTS) {
        Com_DPrintf("%s: bad element %i\n", setter, index);
        return nullptr;
    }
    return &com_hudDrawElements[index];
}

static void CopyField(char *field, size_t size, const char *text) { Q_strncpyz(field, text ? text : "", (int)size); }

/* -------------------------------------------------------------- setters */

void SV_HudDrawShader(int index, const char *name) {
    hudDrawElement_t *e = Element(index, "SV_HudDrawShader");
    if (!e) return;
    CopyField(e->shaderName, sizeof(e->shaderName), name);
    e->string[0] = 0;
    e->fontName[0] = 0;
    e->pFont = nullptr;
    com_client.HudDrawShaderChanged(index);
}

void SV_HudDrawAlign(int index, int horizontal, int vertical) {
    if (hudDrawElement_t *e = Element(index, "SV_HudDrawAlign")) {
        e->iHorizontalAlign = horizontal;
        e->iVerticalAlign = vertical;
    }
}

void SV_HudDrawRect(int index, int x, int y, int width, int height) {
    if (hudDrawElement_t *e = Element(index, "SV_HudDrawRect")) {
        e->iX = x;
        e->iY = y;
        e->iWidth = width;
        e->iHeight = height;
    }
}

void SV_HudDrawVirtualScreen(int index, qboolean virtualScreen) {
    if (hudDrawElement_t *e = Element(index, "SV_HudDrawVirtualScreen")) e->bVirtualScreen = virtualScreen;
}

void SV_HudDrawColor(int index, const float *rgb) {
    hudDrawElement_t *e = Element(index, "SV_HudDrawColor");
    if (!e || !rgb) return;
    memcpy(e->vColor, rgb, sizeof(e->vColor));
}

void SV_HudDrawAlpha(int index, float alpha) {
    if (hudDrawElement_t *e = Element(index, "SV_HudDrawAlpha")) e->fAlpha = alpha;
}

void SV_HudDrawString(int index, const char *text) {
    hudDrawElement_t *e = Element(index, "SV_HudDrawString");
    if (!e) return;
    e->hShader = 0;
    CopyField(e->string, sizeof(e->string), text);
}

void SV_HudDrawFont(int index, const char *name) {
    hudDrawElement_t *e = Element(index, "SV_HudDrawFont");
    if (!e) return;
    CopyField(e->fontName, sizeof(e->fontName), name);
    e->hShader = 0;
    e->shaderName[0] = 0;
    com_client.HudDrawFontChanged(index);
}

/* -------------------------------------------------------------- archive */

// The module's ArchiveString knows no buffer size, so strings pass through
// a scratch buffer far larger than any field and are cut to the field after.
static void ArchiveField(char *field, size_t size) {
    char scratch[MAX_HUDDRAW_STRING * 4];
    Q_strncpyz(scratch, field, sizeof(scratch));
    ge->ArchiveString(scratch);
    scratch[sizeof(scratch) - 1] = 0;
    Q_strncpyz(field, scratch, (int)size);
}

void SV_ArchiveHudDrawElements(qboolean restored) {
    if (!ge) return;
    for (hudDrawElement_t &e : com_hudDrawElements) {
        ArchiveField(e.shaderName, sizeof(e.shaderName));
        ge->ArchiveInteger(&e.iX);
        ge->ArchiveInteger(&e.iY);
        ge->ArchiveInteger(&e.iWidth);
        ge->ArchiveInteger(&e.iHeight);
        ge->ArchiveFloat(&e.vColor[0]);
        ge->ArchiveFloat(&e.vColor[1]);
        ge->ArchiveFloat(&e.vColor[2]);
        ge->ArchiveFloat(&e.fAlpha);
        ge->ArchiveInteger(&e.iHorizontalAlign);
        ge->ArchiveInteger(&e.iVerticalAlign);
        ge->ArchiveInteger(&e.bVirtualScreen);
        ArchiveField(e.fontName, sizeof(e.fontName));
        ArchiveField(e.string, sizeof(e.string));
    }
    if (restored) com_client.HudDrawRestored();
}
