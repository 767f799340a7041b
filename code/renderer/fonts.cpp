// Bitmap fonts: a text file mapping character codes to glyph rectangles in
// one 256 x 256 texture, plus the shader "gfx/fonts/<name>" that holds the
// texture. Fonts load on request into a fixed table and stay for the life
// of the renderer; strings draw at once as one batch of glyph quads.
//
// The file is outside input: every glyph index it gives is checked against
// the 256 rectangles before it is kept, and a name that does not fit the
// record is refused rather than cut.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/parse.h"
#include "renderer/fonts.h"
#include "renderer/shader.h"
#include "renderer/tessellation.h"

// Keeps loaded fonts in a fixed table of which only the first numFonts entries count, and draws or
// measures text through pointers into it. LoadFont searches the table, parses a new file into the
// entry just past the counted ones, and counts it only once the parse has succeeded. Drawing
// compares the sequence stored in a font with the renderer's and looks the shader up again when
// they differ, before any vertex is written. Drawing and measuring share the glyph rectangles and
// the scales kept here.
static struct {
    fontheader_t fonts[MAX_FONTS];
    int numFonts;
    // all text shares these; their setters have no caller
    float hscale, vscale, depth;
} fs = {{}, 0, 1, 1, 0};

/* -------------------------------------------------------------- parsing */

static bool ParseIndirections(fontheader_t *font, const char **p) {
    if (strcmp(COM_Parse(p), "{") != 0) return false;
    for (int i = 0; i < 256; i++) {
        const char *token = COM_Parse(p);
        // The text may end early, which gives an empty token; atoi would read that, or a brace, as
        // 0 and quietly map the remaining characters to glyph 0.
        if (!token[0] || !strcmp(token, "}")) return false;
        int glyph = atoi(token);
        if (glyph < -1 || glyph > 255) return false;  // would index past the rectangles
        font->indirection[i] = glyph;
    }
    // Exactly 256 entries are accepted: a 257th value stands where the closing brace must be and
    // fails the section.
    return strcmp(COM_Parse(p), "}") == 0;
}

static bool ParseLocations(fontheader_t *font, const char **p) {
    if (strcmp(COM_Parse(p), "{") != 0) return false;
    for (int i = 0; i < 256; i++) {
        // Rectangles are scaled by the aspect as they are read, so it must be known by now. The
        // section's opening brace is already consumed, hence the skip from depth 1, which lets the
        // caller carry on with the next keyword.
        if (font->aspect == 0) {
            ri.Printf(1, "WARNING: aspect decl must be before locations in font '%s'", font->name);
            SkipBracedSectionDepth(p, 1);
            return false;
        }
        if (strcmp(COM_Parse(p), "{") != 0) return false;
        float v[4];
        for (int j = 0; j < 4; j++) {
            const char *token = COM_Parse(p);
            if (!token[0] || !strcmp(token, "}")) return false;
            v[j] = (float)atof(token);
        }
        if (strcmp(COM_Parse(p), "}") != 0) return false;
        font->locations[i].x = v[0] / 256;
        // Only the vertical values take the aspect. With an aspect of 2, a y of 64 becomes 64 * 2
        // / 256 = 0.5, while an x of 64 becomes 0.25.
        font->locations[i].y = v[1] * font->aspect / 256;
        font->locations[i].w = v[2] / 256;
        font->locations[i].h = v[3] * font->aspect / 256;
    }
    return strcmp(COM_Parse(p), "}") == 0;
}

bool R_ParseFontText(fontheader_t *font, const char *text) {
    font->height = 0;
    font->aspect = 0;
    // A bad section or keyword clears this but parsing goes on, so one load can report several
    // problems.
    bool good = true;
    const char *p = text;
    for (;;) {
        const char *token = COM_Parse(&p);
        if (!token[0]) break;
        if (!strcmp(token, "CvxFont")) continue;
        if (!strcmp(token, "height")) {
            font->height = (float)atof(COM_Parse(&p));
        } else if (!strcmp(token, "aspect")) {
            font->aspect = (float)atof(COM_Parse(&p));
        } else if (!strcmp(token, "indirections")) {
            if (!ParseIndirections(font, &p)) good = false;
        } else if (!strcmp(token, "locations")) {
            if (!ParseLocations(font, &p)) good = false;
        } else {
            ri.Printf(1, "WARNING: Unknown token '%s' parsing font '%s'\n", token, font->name);
            good = false;
        }
        if (!p) break;
    }
    // Both values start at 0, so a file that never gives its height or aspect fails here just like
    // one that gives 0.
    return good && font->height != 0 && font->aspect != 0;
}

/* -------------------------------------------------------------- shaders */

static void FindFontShader(fontheader_t *font) {
    char name[RENDER_PATH];
    snprintf(name, sizeof(name), "gfx/fonts/%s", font->name);
    int sequence = tr.registrationSequence;
    // The sequence is -1 only during the lookup. It must be restored before the font is stamped
    // below, or the stamp would not match at the next draw.
    tr.registrationSequence = -1;
    shader_t *shader = R_FindShader(name, -1, qfalse, qfalse, qfalse, qfalse);
    tr.registrationSequence = sequence;
    if (!shader) ri.Error(ERR_DROP, "Could not load font shader for %s\n", font->name);
    // Only the first stage is changed, and in the shader itself rather than in the font. A shader
    // without unfogged passes is left as it is.
    if (shader->numUnfoggedPasses > 0 && shader->unfoggedStages[0] && shader->unfoggedStages[0]->active) {
        // drawn in the 2D colour and alpha of the caller
        shader->unfoggedStages[0]->rgbGen = CGEN_2D_COLOR;
        shader->unfoggedStages[0]->alphaGen = AGEN_GLOBAL;
    }
    font->shader = shader;
    font->registrationSequence = tr.registrationSequence;
}

/* -------------------------------------------------------------- loading */

void *LoadFont(const char *name) {
    // Names match without regard to case, and a repeated request returns the same pointer.
    // Searching before the limit check keeps loaded fonts available when the table is full.
    for (int i = 0; i < fs.numFonts; i++)
        if (!strcasecmp(fs.fonts[i].name, name)) return &fs.fonts[i];
    if (fs.numFonts >= MAX_FONTS) {
        ri.Printf(1, "LoadFont: Too many fonts loaded!  Couldn't load %s\n", name);
        return nullptr;
    }
    // The limit is 63 characters plus the ending zero. A shortened name would never match the
    // search above, so the font would load again on each request.
    if (strlen(name) >= sizeof(fs.fonts[0].name)) {
        ri.Printf(1, "LoadFont: Couldn't load font %s\n", name);
        return nullptr;
    }
    char path[RENDER_PATH];
    snprintf(path, sizeof(path), "fonts/%s.CorvexFont", name);
    void *buffer = nullptr;
    int length = ri.FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer) {
        ri.Printf(1, "LoadFont: Couldn't load font %s\n", name);
        return nullptr;
    }
    fontheader_t *font = &fs.fonts[fs.numFonts];
    // Clears whatever a failed load left in this slot. The name is set before parsing because the
    // parser's warnings and the shader lookup both use it.
    memset(font, 0, sizeof(*font));
    snprintf(font->name, sizeof(font->name), "%s", name);
    // the file's text need not end in a zero
    char *text = (char *)ri.TempMalloc(length + 1);
    memcpy(text, buffer, (size_t)length);
    text[length] = 0;
    ri.FS_FreeFile(buffer);
    bool good = R_ParseFontText(font, text);
    // Freed before the shader lookup, which can raise a drop error and not come back here.
    ri.TempFree(text);
    FindFontShader(font);
    if (!good) {
        ri.Printf(1, "WARNING: Error parsing font %s.\n", name);
        return nullptr;  // the slot goes to the next load
    }
    fs.numFonts++;
    return font;
}

// A restarted renderer counts registrations from 0 again, so a font's
// stored sequence could match while its shader is gone: every font looks
// its shader up again at its next draw.
void R_InitFonts(void) {
    for (int i = 0; i < fs.numFonts; i++) fs.fonts[i].registrationSequence = -1;
}

// The records stay in place until later loads overwrite them, so a pointer obtained earlier may
// then show another font.
void R_ClearFontsForTest(void) { fs.numFonts = 0; }

/* -------------------------------------------------------------- drawing */

void R_DrawString(const void *fontp, const char *text, float x, float y, int maxLen, qboolean virtualScreen) {
    fontheader_t *font = (fontheader_t *)fontp;
    if (!font || !text) return;
    // The vertices below go straight into the shared tess arrays, so the render thread must be
    // finished with them first.
    R_SyncRenderThread();
    if (font->registrationSequence != tr.registrationSequence) FindFontShader(font);

    RB_BeginSurface(font->shader);
    float lineHeight = font->height * fs.hscale * fs.vscale;
    float penX = x, penY = y;
    // Virtual coordinates are on a 640 x 480 screen: at 1280 x 960 both factors are 2 and x = 100
    // lands on pixel 200. The pen stays in the caller's units, and only the finished corners are
    // scaled.
    float sx = virtualScreen ? glConfig.vidWidth / 640.0f : 1, sy = virtualScreen ? glConfig.vidHeight / 480.0f : 1;
    // maxLen counts bytes of text, tabs and line breaks included; -1 means no limit and 0 draws
    // nothing.
    for (int i = 0; text[i] && (maxLen == -1 || i < maxLen); i++) {
        // Unsigned, because a code above 127 could otherwise become a negative index.
        unsigned char c = (unsigned char)text[i];
        if (c == '\t') {
            int space = font->indirection[(int)' '];
            if (space == -1)
                ri.Printf(1, "R_DrawString: no space-character in font!\n");
            else
                penX += 3 * font->locations[space].w * 256 * fs.hscale;
            continue;
        }
        if (c == '\n') {
            penX = x;
            penY += lineHeight;
            continue;
        }
        if (c == '\r') {
            penX = x;
            continue;
        }
        int glyph = font->indirection[c];
        if (glyph == -1) {
            ri.Printf(1, "R_DrawString: no 0x%02x-character in font!\n", c);
            glyph = font->indirection[(int)'?'];
            if (glyph == -1) {
                ri.Printf(1, "R_DrawString: no '?' character in font!\n");
                continue;
            }
            // Remembers the substitute, so the warning comes once per character and later
            // measuring counts it at the width of '?'.
            font->indirection[c] = glyph;
        }
        // Must come before numVertexes is read, since making room can flush the batch and reset
        // the counts.
        RB_CheckOverflow(4, 6);
        const fontGlyphRect_t *loc = &font->locations[glyph];
        float gw = loc->w * 256 * fs.hscale;
        // Each quad is a full line high; the glyph's own h only selects the part of the texture
        // stretched over it.
        const float corners[4][2] = {{penX, penY}, {penX + gw, penY}, {penX, penY + lineHeight},
                                     {penX + gw, penY + lineHeight}};
        const float st[4][2] = {{loc->x, loc->y}, {loc->x + loc->w, loc->y}, {loc->x, loc->y + loc->h},
                                {loc->x + loc->w, loc->y + loc->h}};
        int v = tess.numVertexes;
        for (int k = 0; k < 4; k++) {
            tess.xyz[v + k][0] = corners[k][0] * sx;
            tess.xyz[v + k][1] = corners[k][1] * sy;
            tess.xyz[v + k][2] = fs.depth;
            tess.xyz[v + k][3] = 1;
            tess.texCoords[v + k][0][0] = st[k][0];
            tess.texCoords[v + k][0][1] = st[k][1];
        }
        // Corners run top left, top right, bottom left, bottom right. With v = 4 the two triangles
        // are 4, 5, 6 and 5, 7, 6, wound the same way.
        static const int order[6] = {0, 1, 2, 1, 3, 2};
        for (int k = 0; k < 6; k++) tess.indexes[tess.numIndexes + k] = (uint32_t)(v + order[k]);
        tess.numVertexes += 4;
        tess.numIndexes += 6;
        penX += gw;
    }
    RB_EndSurface();
}

/* ------------------------------------------------------------ measuring */

float R_GetFontHeight(const void *fontp) {
    const fontheader_t *font = (const fontheader_t *)fontp;
    return font ? font->height * fs.hscale * fs.vscale : 0;
}

float R_GetFontStringWidth(const void *fontp, const char *text) {
    const fontheader_t *font = (const fontheader_t *)fontp;
    if (!font || !text) return 0;
    float width = 0;
    for (const char *s = text; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\t') {
            int space = font->indirection[(int)' '];
            if (space == -1)
                ri.Printf(1, "R_GetFontStringWidth: no space-character in font!\n");
            else
                width += 3 * font->locations[space].w;
            continue;
        }
        int glyph = font->indirection[c];
        if (glyph == -1) {
            ri.Printf(1, "R_GetFontStringWidth: no 0x%02x-character in font!\n", c);
            // Unlike drawing, measuring leaves the font unchanged and puts no '?' in place of a
            // missing glyph, which adds no width.
            continue;
        }
        width += font->locations[glyph].w;
    }
    // The sum is in texture units until here: two glyphs of 8 / 256 give 0.0625, or 16 pixels at
    // scale 1. Virtual screen scaling is not included.
    return width * 256 * fs.hscale;
}
