// The bitmap fonts of the export table: loading a font file and its shader,
// drawing a string at once and measuring it.
#pragma once

#include "renderer/font_record.h"
#include "renderer/renderer.h"

#define MAX_FONTS 255

void *LoadFont(const char *name);
void R_DrawString(const void *font, const char *text, float x, float y, int maxLen, qboolean virtualScreen);
float R_GetFontHeight(const void *font);
float R_GetFontStringWidth(const void *font, const char *text);

// At renderer start: loaded fonts find their shaders again before drawing.
void R_InitFonts(void);
// Parses a font file's text into `font` (name and shader untouched); false
// when the text is not a whole, valid font. The fuzz target drives this.
bool R_ParseFontText(fontheader_t *font, const char *text);
// Forgets every loaded font (tests only: the renderer keeps them for life).
void R_ClearFontsForTest(void);
