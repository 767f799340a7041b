// The shader script language: turns the body of one shader (the braces
// after its name) into the shader under construction. Registration owns
// the record and decides what a failure means; this module only reads
// words and sets fields.
//
// Keywords are read across line breaks and their parameters only on the
// keyword's own line, so a parameter on the next line counts as missing.
// Every problem is a developer warning naming the shader; only a few of
// them fail the stage or the body, and only a fifth texture modification
// is an error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/parse.h"
#include "core/strutil.h"
#include "renderer/shader.h"

/* ---------------------------------------------------------------- state */

// What the keyword handlers share while one body is read.
static struct {
    // R_ParseShader sets both pointers before it reads anything, so the handlers depend on being
    // called from there, and two bodies can't be read at the same time. build is kept beside
    // shader for what lies outside the shader_t: the stages, the image flags and the sun.
    shaderBuild_t *build;
    shader_t *shader;  // build->shader
} sp;

/* ---------------------------------------------------------------- words */

static const char *Name(void) { return sp.shader->name; }

// fmt is itself the format string, so it must hold exactly one %s, which receives the shader name.
static void Warn(const char *fmt) { ri.Printf(1, fmt, Name()); }

static void WarnWord(const char *fmt, const char *word) { ri.Printf(1, fmt, word, Name()); }

static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Next word on the keyword's line; "" when there is none.
static const char *Param(const char **text) { return COM_ParseExt(text, qfalse); }

// Reads a number that must be there: false (after the warning) when not.
static bool ParamFloat(const char **text, float *out, const char *missing) {
    // A word that isn't a number still counts as present: atof makes it 0 and the result is true.
    // When the word is missing, *out keeps its old value.
    const char *token = Param(text);
    if (!token[0]) {
        Warn(missing);
        return false;
    }
    *out = (float)atof(token);
    return true;
}

// A number that may be left out: false when it is.
static bool OptionalFloat(const char **text, float *out) {
    // Neither warns nor touches *out when the word is missing, so callers store their default
    // first and may ignore the result.
    const char *token = Param(text);
    if (!token[0]) return false;
    *out = (float)atof(token);
    return true;
}

// Each bracket has to arrive as a token of its own, since the whole word is compared. Elements are
// stored as they are read, so a failure can leave the first few in v; ParseRgbGen and ParseTexGen
// go on with such a vector, while ParseFogParms gives up.
static bool ParseVector(const char **text, int count, float *v) {
    const char *token = Param(text);
    if (strcmp(token, "(")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n");
        return false;
    }
    for (int i = 0; i < count; i++) {
        token = Param(text);
        if (!token[0]) {
            Warn("WARNING: missing vector element in shader '%s'\n");
            return false;
        }
        v[i] = (float)atof(token);
    }
    token = Param(text);
    if (strcmp(token, ")")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n");
        return false;
    }
    return true;
}

// An unknown name yields a sine after its warning and not a failure, so ParseWaveForm still reads
// the four numbers behind it.
static int NameToGenFunc(const char *funcname) {
    static const struct {
        const char *name;
        int func;
    } funcs[] = {{"sin", GF_SIN},           {"square", GF_SQUARE},
                 {"triangle", GF_TRIANGLE}, {"sawtooth", GF_SAWTOOTH},
                 {"inversesawtooth", GF_INVERSE_SAWTOOTH}, {"noise", GF_NOISE}};
    for (const auto &f : funcs)
        if (!Q_stricmp(funcname, f.name)) return f.func;
    WarnWord("WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname);
    return GF_SIN;
}

// Reads a function name, then base, amplitude, phase and frequency: "sin 0.5 0.5 0 1" swings
// between 0 and 1 once per unit of shader time. A line that ends early leaves the values read so
// far in wave and the others as they were.
static bool ParseWaveForm(const char **text, waveForm_t *wave) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing waveform parm in shader '%s'\n");
        return false;
    }
    wave->func = NameToGenFunc(token);
    float *values[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
    for (float *v : values)
        if (!ParamFloat(text, v, "WARNING: missing waveform parm in shader '%s'\n")) return false;
    return true;
}

/* --------------------------------------------------------------- blends */

static int NameToSrcBlend(const char *name) {
    // Source and destination need tables of their own: GL_ONE maps to different bits in each, and
    // the accepted names differ. GL_DST_COLOR is known here, GL_SRC_COLOR in NameToDstBlend.
    static const struct {
        const char *name;
        int bits;
    } modes[] = {{"GL_ONE", GLS_SRCBLEND_ONE},
                 {"GL_ZERO", GLS_SRCBLEND_ZERO},
                 {"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
                 {"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
                 {"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
                 {"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
                 {"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
                 {"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
                 {"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE}};
    for (const auto &m : modes)
        if (!Q_stricmp(name, m.name)) return m.bits;
    WarnWord("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name);
    return GLS_SRCBLEND_ONE;
}

static int NameToDstBlend(const char *name) {
    static const struct {
        const char *name;
        int bits;
    } modes[] = {{"GL_ONE", GLS_DSTBLEND_ONE},
                 {"GL_ZERO", GLS_DSTBLEND_ZERO},
                 {"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
                 {"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
                 {"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
                 {"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
                 {"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
                 {"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR}};
    for (const auto &m : modes)
        if (!Q_stricmp(name, m.name)) return m.bits;
    WarnWord("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name);
    return GLS_DSTBLEND_ONE;
}

/* ------------------------------------------------------ texture mods */

static void ParseTexMod(const char *line, texModInfo_t *tmi) {
    const char **text = &line;
    const char *token = COM_ParseExt(text, qfalse);
    if (!Q_stricmp(token, "turb")) {
        // Values are gathered in locals and copied once they are complete, and type is set last,
        // so a tcMod with missing parameters keeps the cleared entry ParseStage made for it. Turb
        // takes four bare numbers; stretch wants a function name before them.
        waveForm_t w{};
        token = Param(text);
        if (!token[0]) {
            Warn("WARNING: missing tcMod turb parms in shader '%s'\n");
            return;
        }
        w.base = (float)atof(token);
        if (!ParamFloat(text, &w.amplitude, "WARNING: missing tcMod turb in shader '%s'\n") ||
            !ParamFloat(text, &w.phase, "WARNING: missing tcMod turb in shader '%s'\n") ||
            !ParamFloat(text, &w.frequency, "WARNING: missing tcMod turb in shader '%s'\n"))
            return;
        tmi->wave = w;
        tmi->type = TMOD_TURBULENT;
    } else if (!Q_stricmp(token, "scale")) {
        float s, t;
        if (!ParamFloat(text, &s, "WARNING: missing scale parms in shader '%s'\n") ||
            !ParamFloat(text, &t, "WARNING: missing scale parms in shader '%s'\n"))
            return;
        tmi->scale[0] = s;
        tmi->scale[1] = t;
        tmi->type = TMOD_SCALE;
    } else if (!Q_stricmp(token, "scroll")) {
        float s, t;
        if (!ParamFloat(text, &s, "WARNING: missing scale scroll parms in shader '%s'\n") ||
            !ParamFloat(text, &t, "WARNING: missing scale scroll parms in shader '%s'\n"))
            return;
        tmi->scroll[0] = s;
        tmi->scroll[1] = t;
        tmi->type = TMOD_SCROLL;
    } else if (!Q_stricmp(token, "stretch")) {
        waveForm_t w{};
        // a stretch without its wave warns once, as its own line
        const char *peek = *text;
        if (!COM_ParseExt(&peek, qfalse)[0]) {
            Warn("WARNING: missing stretch parms in shader '%s'\n");
            return;
        }
        if (!ParseWaveForm(text, &w)) return;
        tmi->wave = w;
        tmi->type = TMOD_STRETCH;
    } else if (!Q_stricmp(token, "transform")) {
        // The matrix comes row by row, then the translation: "1 0 0 1 0.5 0" keeps the coordinates
        // and moves s by 0.5 in RB_CalcTransformTexCoords.
        float m[6];
        for (float &v : m)
            if (!ParamFloat(text, &v, "WARNING: missing transform parms in shader '%s'\n")) return;
        tmi->matrix[0][0] = m[0];
        tmi->matrix[0][1] = m[1];
        tmi->matrix[1][0] = m[2];
        tmi->matrix[1][1] = m[3];
        tmi->translate[0] = m[4];
        tmi->translate[1] = m[5];
        tmi->type = TMOD_TRANSFORM;
    } else if (!Q_stricmp(token, "rotate")) {
        float speed;
        if (!ParamFloat(text, &speed, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
        tmi->rotateSpeed = speed;
        tmi->type = TMOD_ROTATE;
    } else if (!Q_stricmp(token, "entityTranslate")) {
        tmi->type = TMOD_ENTITY_TRANSLATE;
    } else {
        WarnWord("WARNING: unknown tcMod '%s' in shader '%s'\n", token);
    }
}

// The rest of the line joined with a blank after each word. Words that
// would not fit the line buffer are dropped whole.
static void JoinRestOfLine(const char **text, char *buffer, size_t size) {
    size_t used = 0;
    buffer[0] = 0;
    bool cut = false;
    for (;;) {
        const char *token = Param(text);
        if (!token[0]) break;
        size_t len = strlen(token);
        // The 2 covers the blank and the closing zero: with 1000 of 1024 bytes used, a word of 22
        // characters fits and one of 23 doesn't. Reading goes on after a dropped word, because
        // words left on the line would be taken for stage keywords.
        if (used + len + 2 > size) {
            cut = true;
            continue;
        }
        memcpy(buffer + used, token, len);
        used += len;
        buffer[used++] = ' ';
        buffer[used] = 0;
    }
    if (cut) Warn("WARNING: tcMod line too long in shader '%s'\n");
}

/* ----------------------------------------------------------- generators */

static void ParseRgbGen(const char **text, shaderStage_t *stage) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing parameters for rgbGen in shader '%s'\n");
        return;
    }
    if (!Q_stricmp(token, "wave")) {
        // The result is ignored on purpose of the flow here: a short wave has already warned, and
        // the generator is set with the fields it has.
        ParseWaveForm(text, &stage->rgbWave);
        stage->rgbGen = CGEN_WAVEFORM;
    } else if (!Q_stricmp(token, "const")) {
        // Starting from black makes missing elements count as 0. A component of 0.5 is stored as
        // 127, because the cast cuts off the fraction.
        float color[3] = {0, 0, 0};
        ParseVector(text, 3, color);
        // a component above 1 would wrap round in the byte
        for (int i = 0; i < 3; i++) stage->constantColor[i] = (byte)(255 * Clamp01(color[i]));
        stage->rgbGen = CGEN_CONST;
    } else if (!Q_stricmp(token, "identity")) {
        stage->rgbGen = CGEN_IDENTITY;
    } else if (!Q_stricmp(token, "identityLighting")) {
        stage->rgbGen = CGEN_IDENTITY_LIGHTING;
    } else if (!Q_stricmp(token, "entity")) {
        stage->rgbGen = CGEN_ENTITY;
    } else if (!Q_stricmp(token, "oneMinusEntity")) {
        stage->rgbGen = CGEN_ONE_MINUS_ENTITY;
    } else if (!Q_stricmp(token, "vertex")) {
        stage->rgbGen = CGEN_VERTEX;
        // Vertex colour brings vertex alpha along unless the stage chose another alphaGen above.
        // An alphaGen line further down replaces it anyway, so the order of the two lines doesn't
        // matter.
        if (stage->alphaGen == AGEN_IDENTITY) stage->alphaGen = AGEN_VERTEX;
    } else if (!Q_stricmp(token, "exactVertex")) {
        stage->rgbGen = CGEN_EXACT_VERTEX;
    } else if (!Q_stricmp(token, "lightingGrid")) {
        stage->rgbGen = CGEN_LIGHTING_GRID;
    } else if (!Q_stricmp(token, "lightingSpherical")) {
        stage->rgbGen = CGEN_LIGHTING_SPHERICAL;
    } else if (!Q_stricmp(token, "oneMinusVertex")) {
        stage->rgbGen = CGEN_ONE_MINUS_VERTEX;
    } else {
        WarnWord("WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token);
    }
}

static void ParseAlphaGen(const char **text, shaderStage_t *stage) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing parameters for alphaGen in shader '%s'\n");
        return;
    }
    static const struct {
        const char *name;
        int gen;
    } plain[] = {{"global", AGEN_GLOBAL},
                 {"entity", AGEN_ENTITY},
                 {"fromentity", AGEN_ENTITY},
                 {"oneMinusEntity", AGEN_ONE_MINUS_ENTITY},
                 {"vertex", AGEN_VERTEX},
                 {"fromclient", AGEN_VERTEX},
                 {"oneMinusVertex", AGEN_ONE_MINUS_VERTEX},
                 {"oneMinusFromClient", AGEN_ONE_MINUS_VERTEX},
                 {"lightingSpecular", AGEN_LIGHTING_SPECULAR},
                 {"skyAlpha", AGEN_SKYALPHA},
                 {"oneMinusSkyAlpha", AGEN_ONE_MINUS_SKYALPHA}};
    for (const auto &p : plain) {
        if (!Q_stricmp(token, p.name)) {
            stage->alphaGen = p.gen;
            return;
        }
    }
    if (!Q_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->alphaWave);
        stage->alphaGen = AGEN_WAVEFORM;
    } else if (!Q_stricmp(token, "distFade") || !Q_stricmp(token, "oneMinusDistFade")) {
        stage->alphaGen = Q_stricmp(token, "distFade") ? AGEN_ONE_MINUS_DIST_FADE : AGEN_DIST_FADE;
        // The fade range belongs to the shader, so a distFade in a later stage replaces it. Both
        // ends are reset to 256 first: "distFade 100" gives 100 and 256.
        sp.shader->fadeStart = sp.shader->fadeEnd = 256;
        if (OptionalFloat(text, &sp.shader->fadeStart)) OptionalFloat(text, &sp.shader->fadeEnd);
    } else if (!Q_stricmp(token, "dot") || !Q_stricmp(token, "oneMinusDot") || !Q_stricmp(token, "dotView") ||
               !Q_stricmp(token, "oneMinusDotView")) {
        stage->alphaGen = !Q_stricmp(token, "dot")           ? AGEN_DOT
                          : !Q_stricmp(token, "oneMinusDot") ? AGEN_ONE_MINUS_DOT
                          : !Q_stricmp(token, "dotView")     ? AGEN_DOT_VIEW
                                                             : AGEN_ONE_MINUS_DOT_VIEW;
        // The maximum is looked for when a minimum was given, so "dot 0.2" ranges from 0.2 to 1
        // and a bare "dot" from 0 to 1.
        stage->alphaMin = 0;
        stage->alphaMax = 1;
        if (OptionalFloat(text, &stage->alphaMin)) OptionalFloat(text, &stage->alphaMax);
        // These generators depend on normals, and R_ClearShaderBuild leaves them switched off, so
        // the shader has to ask for them.
        sp.shader->needsNormal = 1;
    } else if (!Q_stricmp(token, "const") || !Q_stricmp(token, "constant")) {
        float v = (float)atof(Param(text));
        stage->constantColor[3] = (byte)(255 * Clamp01(v));
        stage->alphaGen = AGEN_CONST;
    } else if (!Q_stricmp(token, "sCoord") || !Q_stricmp(token, "tCoord")) {
        stage->alphaGen = Q_stricmp(token, "sCoord") ? AGEN_TCOORD : AGEN_SCOORD;
        stage->alphaMin = 0;
        stage->alphaMax = 1;
        stage->alphaConstMin = 0;
        stage->alphaConstMax = 255;
        float v;
        // The coordinate range comes first and the alpha range second, and the chain stops at the
        // first missing number. "sCoord 0.2 0.8" keeps alpha at 0 to 255; a third number of 0.5
        // raises the minimum to 127, and without a fourth the maximum stays 255 and a warning
        // follows.
        if (OptionalFloat(text, &stage->alphaMin) && OptionalFloat(text, &stage->alphaMax) &&
            OptionalFloat(text, &v)) {
            stage->alphaConstMin = (byte)(255 * Clamp01(v));
            if (OptionalFloat(text, &v))
                stage->alphaConstMax = (byte)(255 * Clamp01(v));
            else
                Warn("WARNING: missing alphaGen s or tCoord parm 'max' in shader '%s'\n");
        }
    } else if (!Q_stricmp(token, "portal")) {
        stage->alphaGen = AGEN_PORTAL;
        if (!OptionalFloat(text, &sp.shader->portalRange)) {
            // The default has to be stored here, as OptionalFloat leaves portalRange at whatever
            // it was.
            sp.shader->portalRange = 256;
            Warn("WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n");
        }
    } else {
        WarnWord("WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token);
    }
}

static void ParseTexGen(const char **text, textureBundle_t *bundle) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing texgen parm in shader '%s'\n");
    } else if (!Q_stricmp(token, "environment")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
        sp.shader->needsNormal = 1;
    } else if (!Q_stricmp(token, "environmentmodel")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MODEL;
        sp.shader->needsNormal = 1;
    } else if (!Q_stricmp(token, "sunreflection")) {
        bundle->tcGen = TCGEN_SUN_REFLECTION;
        sp.shader->needsNormal = 1;
    } else if (!Q_stricmp(token, "lightmap")) {
        bundle->tcGen = TCGEN_LIGHTMAP;
    } else if (!Q_stricmp(token, "texture") || !Q_stricmp(token, "base")) {
        bundle->tcGen = TCGEN_TEXTURE;
    } else if (!Q_stricmp(token, "vector")) {
        ParseVector(text, 3, bundle->tcGenVectors[0]);
        ParseVector(text, 3, bundle->tcGenVectors[1]);
        bundle->tcGen = TCGEN_VECTOR;
    } else {
        Warn("WARNING: unknown texgen parm in shader '%s'\n");
    }
}

/* ---------------------------------------------------------------- stage */

static image_t *FindStageImage(const char *name, const shaderStage_t *stage, int wrap) {
    image_t *image = R_FindImageFile(name, !stage->noMipMaps, !stage->noPicMip, stage->force32bit, wrap, wrap);
    if (!image) WarnWord("WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name);
    return image;
}

// Collects state in local bit sets up to the closing brace and settles what depends on several
// keywords after the loop. The stage must come cleared from R_ClearShaderBuild, since fields
// without a keyword keep their value. A false result makes R_ParseShader reject the whole body.
static bool ParseStage(shaderStage_t *stage, const char **text) {
    // The image flags are copied as the stage begins, so nomipmaps, nopicmip and force32bit affect
    // the stages below them in the body and not those above.
    stage->noMipMaps = sp.build->noMipMaps;
    stage->noPicMip = sp.build->noPicMip;
    stage->force32bit = sp.build->force32bit;
    stage->active = 1;
    int depthMaskBits = GLS_DEPTHMASK_TRUE, blendSrcBits = 0, blendDstBits = 0, atestBits = 0, depthFuncBits = 0;
    bool depthMaskExplicit = false, sawNextBundle = false;
    // Images, tcGen and tcMod are written through this pointer, which nextBundle moves to the
    // second bundle. Blending, rgbGen and alphaGen belong to the stage as a whole.
    textureBundle_t *bundle = &stage->bundle[0];

    for (;;) {
        const char *token = COM_ParseExt(text, qtrue);
        if (!token[0]) {
            ri.Printf(1, "WARNING: no matching '}' found\n");
            return false;
        }
        if (token[0] == '}') break;

        if (!Q_stricmp(token, "map")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'map' keyword in shader '%s'\n");
                return false;
            }
            if (!Q_stricmp(token, "$whiteimage")) {
                bundle->image[0] = tr.whiteImage;
            } else if (!Q_stricmp(token, "$lightmap")) {
                // The flag is set along with the image because it takes part in choosing the
                // default rgbGen after the loop.
                bundle->isLightmap = 1;
                bundle->image[0] = R_ShaderLightmapImage(sp.shader->lightmapIndex);
            } else if (!(bundle->image[0] = FindStageImage(token, stage, GL_REPEAT))) {
                return false;
            }
        } else if (!Q_stricmp(token, "clampmap")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n");
                return false;
            }
            if (!(bundle->image[0] = FindStageImage(token, stage, GL_ClampMode()))) return false;
        } else if (!Q_stricmp(token, "animMap")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'animMmap' keyword in shader '%s'\n");
                return false;
            }
            bundle->imageAnimationSpeed = (float)atof(token);
            for (;;) {
                token = Param(text);
                if (!token[0]) break;
                // Frames beyond the limit are read and dropped, so that the rest of the line isn't
                // taken for keywords.
                if (bundle->numImageAnimations >= MAX_IMAGE_ANIMATIONS) continue;
                image_t *image = FindStageImage(token, stage, GL_REPEAT);
                if (!image) return false;
                bundle->image[bundle->numImageAnimations++] = image;
            }
        } else if (!Q_stricmp(token, "alphaFunc")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n");
                return false;
            }
            if (!Q_stricmp(token, "GT0"))
                atestBits = GLS_ATEST_GT_0;
            else if (!Q_stricmp(token, "LT128"))
                atestBits = GLS_ATEST_LT_80;
            else if (!Q_stricmp(token, "GE128"))
                atestBits = GLS_ATEST_GE_80;
            else {
                WarnWord("WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token);
                atestBits = 0;
            }
        } else if (!Q_stricmp(token, "depthfunc")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n");
                return false;
            }
            if (!Q_stricmp(token, "lequal"))
                depthFuncBits = 0;
            else if (!Q_stricmp(token, "equal"))
                depthFuncBits = GLS_DEPTHFUNC_EQUAL;
            else
                WarnWord("WARNING: unknown depthfunc '%s' in shader '%s'\n", token);
        } else if (!Q_stricmp(token, "blendfunc")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing parm for blendFunc in shader '%s'\n");
                continue;
            }
            if (!Q_stricmp(token, "add")) {
                blendSrcBits = GLS_SRCBLEND_ONE;
                blendDstBits = GLS_DSTBLEND_ONE;
            } else if (!Q_stricmp(token, "filter")) {
                // GL_DST_COLOR with GL_ZERO multiplies what is already in the frame by the stage's
                // colour.
                blendSrcBits = GLS_SRCBLEND_DST_COLOR;
                blendDstBits = GLS_DSTBLEND_ZERO;
            } else if (!Q_stricmp(token, "blend")) {
                blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
                blendDstBits = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else if (!Q_stricmp(token, "alphaadd")) {
                blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
                blendDstBits = GLS_DSTBLEND_ONE;
            } else {
                blendSrcBits = NameToSrcBlend(token);
                token = Param(text);
                if (!token[0]) {
                    Warn("WARNING: missing parm for blendFunc in shader '%s'\n");
                    continue;
                }
                blendDstBits = NameToDstBlend(token);
            }
            // A blended stage stops writing depth unless depthwrite was given. The flag remembers
            // a depthwrite that stands above the blendfunc; one that stands below sets the bits
            // again itself.
            if (!depthMaskExplicit) depthMaskBits = 0;
        } else if (!Q_stricmp(token, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (!Q_stricmp(token, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (!Q_stricmp(token, "texgen") || !Q_stricmp(token, "tcGen")) {
            ParseTexGen(text, bundle);
        } else if (!Q_stricmp(token, "tcMod")) {
            char buffer[1024];
            // The line is taken off the script before its words are judged, so a tcMod that turns
            // out bad still leaves the script at the end of its own line.
            JoinRestOfLine(text, buffer, sizeof(buffer));
            if (bundle->numTexMods >= TR_MAX_TEXMODS)
                ri.Error(ERR_DROP, "ERROR: too many tcMod unfoggedStages in shader '%s'\n", Name());
            // The entry is counted before it is parsed, so a tcMod that fails keeps its place. It
            // is cleared first because ParseTexMod fills in just the fields of its own type.
            texModInfo_t *tmi = &bundle->texMods[bundle->numTexMods++];
            memset(tmi, 0, sizeof(*tmi));
            ParseTexMod(buffer, tmi);
        } else if (!Q_stricmp(token, "depthwrite") || !Q_stricmp(token, "depthmask")) {
            depthMaskBits = GLS_DEPTHMASK_TRUE;
            depthMaskExplicit = true;
        } else if (!Q_stricmp(token, "noDepthTest")) {
            // Added with an OR so that a depth function chosen above survives. The bit is tested
            // again after the loop, where it switches depth writes off.
            depthFuncBits |= GLS_DEPTHTEST_DISABLE;
        } else if (!Q_stricmp(token, "nextBundle")) {
            if (!glt.ActiveTextureARB) {
                ri.Printf(0, "WARNING: Tarnwheel requires a video card with multitexturing capability\n");
                return false;
            }
            if (sawNextBundle) {
                Warn("WARNING: too many nextBundle commands in shader '%s'\n");
                return false;
            }
            sawNextBundle = true;
            token = Param(text);
            // A word other than "add", or none, selects modulation.
            stage->multitextureEnv = !Q_stricmp(token, "add") ? GL_ADD_MODE : GL_MODULATE_MODE;
            bundle = &stage->bundle[1];
        } else {
            WarnWord("WARNING: unknown parameter '%s' in shader '%s'\n", token);
            return false;
        }
    }

    // CGEN_IDENTITY needs two things together: a second bundle or a lightmap, and a source factor
    // that isn't plain. A $lightmap stage with blendfunc filter gets it; an ordinary single
    // texture with the same blend gets CGEN_IDENTITY_LIGHTING.
    if (stage->rgbGen == CGEN_BAD) {
        bool plainSource =
            blendSrcBits == 0 || blendSrcBits == GLS_SRCBLEND_ONE || blendSrcBits == GLS_SRCBLEND_SRC_ALPHA;
        stage->rgbGen = ((!sawNextBundle && !stage->bundle[0].isLightmap) || plainSource) ? CGEN_IDENTITY_LIGHTING
                                                                                          : CGEN_IDENTITY;
    }
    // One times source plus zero times destination equals no blending, so the bits are dropped and
    // depth writes come back on. This has to precede the next test, which must have the last word
    // when the depth test is off.
    if (blendSrcBits == GLS_SRCBLEND_ONE && blendDstBits == GLS_DSTBLEND_ZERO) {
        blendSrcBits = blendDstBits = 0;
        depthMaskBits = GLS_DEPTHMASK_TRUE;
    }
    if (depthFuncBits & GLS_DEPTHTEST_DISABLE) depthMaskBits = 0;
    // Has to follow the choice of the default rgbGen, since that may have just become
    // CGEN_IDENTITY.
    if (stage->alphaGen == AGEN_ENTITY &&
        (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_GRID ||
         stage->rgbGen == CGEN_LIGHTING_SPHERICAL))
        stage->alphaGen = AGEN_SKIP;
    stage->stateBits = (uint32_t)(depthMaskBits | blendSrcBits | blendDstBits | atestBits | depthFuncBits);
    return true;
}

/* -------------------------------------------------------------- deforms */

static void ParseDeform(const char **text) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing deform parm in shader '%s'\n");
        return;
    }
    // Tested before a slot is taken, so deforms isn't written past its end. The parameters of a
    // surplus deform must be skipped, or they would be read as shader keywords, and an unknown
    // keyword fails the body.
    if (sp.shader->numDeforms == MAX_SHADER_DEFORMS) {
        Warn("WARNING: MAX_SHADER_DEFORMS in '%s'\n");
        SkipRestOfLine(text);
        return;
    }
    // The slot is counted before its parameters are read, so a deform that fails stays in the list
    // with the fields set up to then and zeros in the others.
    deformStage_t *ds = &sp.shader->deforms[sp.shader->numDeforms++];
    memset(ds, 0, sizeof(*ds));

    if (!Q_stricmp(token, "autosprite")) {
        ds->deformation = DEFORM_AUTOSPRITE;
    } else if (!Q_stricmp(token, "autosprite2")) {
        ds->deformation = DEFORM_AUTOSPRITE2;
    } else if (!Q_stricmp(token, "lightglow")) {
        ds->deformation = DEFORM_LIGHTGLOW;
    } else if (!Q_stricmp(token, "bulge")) {
        const char *missing = "WARNING: missing deformVertexes bulge parm in shader '%s'\n";
        if (!ParamFloat(text, &ds->bulgeWidth, missing) || !ParamFloat(text, &ds->bulgeHeight, missing) ||
            !ParamFloat(text, &ds->bulgeSpeed, missing))
            return;
        ds->deformation = DEFORM_BULGE;
    } else if (!Q_stricmp(token, "wave") || !Q_stricmp(token, "flap")) {
        bool flap = !Q_stricmp(token, "flap");
        if (flap) {
            token = Param(text);
            if (!Q_stricmp(token, "s"))
                ds->deformation = DEFORM_FLAP_S;
            else if (!Q_stricmp(token, "t"))
                ds->deformation = DEFORM_FLAP_T;
            else {
                Warn("WARNING: deformVertexes flap requires 's' or 't' in shader '%s'\n");
                return;
            }
        }
        float spread;
        if (!ParamFloat(text, &spread,
                        flap ? "WARNING: missing deformVertexes flap parm in shader '%s'\n"
                             : "WARNING: missing deformVertexes parm in shader '%s'\n"))
            return;
        // The script gives a distance and the deform wants its reciprocal: 100 is stored as 0.01,
        // and RB_CalcDeformVertexes then completes a cycle over 100 units. Zero has no reciprocal
        // and gets a fixed factor.
        if (spread != 0) {
            ds->deformationSpread = 1.0f / spread;
        } else {
            ds->deformationSpread = 100.0f;
            Warn("WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n");
        }
        if (!ParseWaveForm(text, &ds->deformationWave)) return;
        if (!flap) {
            ds->deformation = DEFORM_WAVE;
            return;
        }
        sp.shader->needsNormal = 1;
        // Flap borrows the two bulge fields for its optional range, 0 to 1 by default. When the
        // first number is given without the second, the upper end stays 1 and a warning follows.
        ds->bulgeWidth = 0;
        ds->bulgeHeight = 1;
        if (OptionalFloat(text, &ds->bulgeWidth) && !OptionalFloat(text, &ds->bulgeHeight)) {
            ds->bulgeHeight = 1;
            Warn("WARNING: missing deformVertexes parm 'max' in shader '%s'\n\n");
        }
    } else if (!Q_stricmp(token, "normal")) {
        const char *missing = "WARNING: missing deformVertexes parm in shader '%s'\n";
        // No function name is read, because RB_CalcDeformNormals takes its values from R_Noise and
        // uses just these two fields.
        if (!ParamFloat(text, &ds->deformationWave.amplitude, missing) ||
            !ParamFloat(text, &ds->deformationWave.frequency, missing))
            return;
        ds->deformation = DEFORM_NORMALS;
    } else if (!Q_stricmp(token, "move")) {
        const char *missing = "WARNING: missing deformVertexes parm in shader '%s'\n";
        // Three numbers without brackets, then the wave that scales them: "0 0 8 sin 0 1 0 0.5"
        // moves the surface up to 8 units either way along z.
        for (int i = 0; i < 3; i++)
            if (!ParamFloat(text, &ds->moveVector[i], missing)) return;
        if (!ParseWaveForm(text, &ds->deformationWave)) return;
        ds->deformation = DEFORM_MOVE;
    } else {
        WarnWord("WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token);
    }
}

/* ------------------------------------------------------- shader-wide */

static const struct {
    const char *name;
    // Both columns are OR masks, and a zero leaves that set of flags alone. The entry 0x80000000u
    // needs its cast, because the value doesn't fit an int and narrowing inside braces is an error
    // in C++.
    int surfaceFlags, contentFlags;
} surfaceParms[] = {
    {"water", 0, 0x20},         {"slime", 0, 0x10},           {"lava", 0, 0x8},
    {"playerclip", 0, 0x10000}, {"monsterclip", 0, 0x20000},  {"nodrop", 0, (int)0x80000000u},
    {"nonsolid", 0x800, 0},     {"origin", 0, 0x1000000},     {"trans", 0, 0x20000000},
    {"detail", 0, 0x8000000},   {"structural", 0, 0x10000000}, {"areaportal", 0, 0x8000},
    {"clusterportal", 0, 0x8000}, {"donotenter", 0, 0x200000}, {"fog", 0, CONTENTS_FOG},
    {"sky", 0x4, 0},            {"lightfilter", 0x8000, 0},   {"alphashadow", 0x200, 0},
    {"hint", SURF_HINT, 0},     {"slick", 0x2, 0},            {"noimpact", 0x10, 0},
    {"nomarks", 0x20, 0},       {"ladder", 0x8, 0},           {"nodamage", 0x1, 0},
    {"metalsteps", 0x1000, 0},  {"flesh", 0x40, 0},           {"nosteps", 0x400, 0},
    {"nodraw", 0x80, 0},        {"pointlight", 0x800, 0},     {"nolightmap", 0x40000000, 0},
    {"nodlight", 0x20000000, 0}, {"dust", 0x40000, 0},
};

// Flags add up over several surfaceParm lines, and nothing takes one away again. A name that isn't
// in the table is passed over without a warning. The fog entry also matters at the end of
// R_ParseShader, where it excuses a body without stages.
static void ParseSurfaceParm(const char **text) {
    const char *token = Param(text);
    for (const auto &p : surfaceParms) {
        if (!Q_stricmp(token, p.name)) {
            sp.shader->surfaceFlags |= p.surfaceFlags;
            sp.shader->contentFlags |= p.contentFlags;
            return;
        }
    }
}

static void LoadSkyBox(const char *name, image_t **box, int wrap, bool mip) {
    static const char *const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    // A lone "-" stands for no box, and the six pointers keep the value they had.
    if (!strcmp(name, "-")) return;
    for (int i = 0; i < 6; i++) {
        // The suffix, as in "_rt.tga", takes 7 characters and the closing zero one more, so the 8
        // extra bytes hold a name of the full RENDER_PATH size.
        char path[RENDER_PATH + 8];
        snprintf(path, sizeof(path), "%s_%s.tga", name, suffixes[i]);
        box[i] = R_FindImageFile(path, mip, mip, 0, wrap, wrap);
        // A missing side is replaced by the default image, so a box that was named ends up without
        // null pointers if tr.defaultImage is loaded by then.
        if (!box[i]) box[i] = tr.defaultImage;
    }
}

static void ParseSkyParms(const char **text) {
    const char *missing = "WARNING: 'skyParms' missing parameter in shader '%s'\n";
    char name[RENDER_PATH];
    const char *token = Param(text);
    if (!token[0]) {
        Warn(missing);
        return;
    }
    Q_strncpyz(name, token, sizeof(name));
    LoadSkyBox(name, sp.shader->farBox, GL_ClampMode(), true);

    token = Param(text);
    if (!token[0]) {
        Warn(missing);
        return;
    }
    sp.shader->cloudHeight = (float)atof(token);
    // A word such as "-" reads as 0 through atof and so also selects 512. The default must be in
    // place before the next line computes sky coordinates from it.
    if (!sp.shader->cloudHeight) sp.shader->cloudHeight = 512;
    R_InitSkyTexCoords(sp.shader->cloudHeight);

    token = Param(text);
    if (!token[0]) {
        Warn(missing);
        return;
    }
    Q_strncpyz(name, token, sizeof(name));
    LoadSkyBox(name, sp.shader->nearBox, GL_REPEAT, true);
    // Set last, so a skyparms line that lacks a parameter doesn't make the shader a sky, even if
    // its far box was loaded. R_ParseShader then asks for a stage as in an ordinary shader.
    sp.shader->isSky = 1;
}

// "fogparms ( r g b ) depth": what a fog volume of this shader copies.
static void ParseFogParms(const char **text) {
    // Filled locally and copied when colour and depth are both there, so a broken line leaves the
    // shader's fogParms as they were.
    fogParms_t parms;
    if (!ParseVector(text, 3, parms.color)) return;
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing fogparms depth in shader '%s'\n");
        return;
    }
    parms.depthForOpaque = (float)atof(token);
    sp.shader->fogParms = parms;
}

static void ParseSort(const char **text) {
    const char *token = Param(text);
    if (!token[0]) {
        Warn("WARNING: missing sort parameter in shader '%s'\n");
        return;
    }
    static const struct {
        const char *name;
        float sort;
    } sorts[] = {{"portal", SS_PORTAL},         {"sky", SS_ENVIRONMENT},  {"opaque", SS_OPAQUE},
                 {"decal", SS_DECAL},           {"seeThrough", SS_SEE_THROUGH}, {"banner", SS_BANNER},
                 {"additive", SS_BLEND1},       {"nearest", SS_NEAREST}, {"underwater", SS_UNDERWATER}};
    for (const auto &s : sorts) {
        if (!Q_stricmp(token, s.name)) {
            sp.shader->sort = s.sort;
            return;
        }
    }
    // A word outside the table is read as a number, which lets a script sort between the named
    // values: "9.5" gives 9.5. A word that is no number gives 0.
    sp.shader->sort = (float)atof(token);
}

// Takes a colour, an intensity and two angles in degrees; missing numbers read as 0. The colour is
// scaled to the length of the intensity: "3 4 0 100 90 0" has length 5 and scale 20, giving light
// (60, 80, 0) and a direction along +y. A black colour gives no light instead of a division by
// zero.
static void ParseSun(const char **text) {
    float v[6];
    for (float &x : v) x = (float)atof(Param(text));
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float scale = len > 0 ? v[3] / len : 0;
    const float toRad = 3.1415927f / 180.0f;
    float a = v[4] * toRad, e = v[5] * toRad;
    shaderBuild_t *b = sp.build;
    b->hasSun = 1;
    for (int i = 0; i < 3; i++) b->sunLight[i] = v[i] * scale;
    b->sunDirection[0] = cosf(a) * cosf(e);
    b->sunDirection[1] = sinf(a) * cosf(e);
    b->sunDirection[2] = sinf(e);
}

/* -------------------------------------------------------------- public */

void R_ClearShaderBuild(shaderBuild_t *build, const char *name, int lightmapIndex) {
    // Clears the record before name is copied, so name must not point into build itself. The later
    // parsing counts on these zeros for the stage, deform and tcMod counters.
    memset(build, 0, sizeof(*build));
    shader_t *s = &build->shader;
    Q_strncpyz(s->name, name, sizeof(s->name));
    s->lightmapIndex = lightmapIndex;
    s->spriteScale = 1;
    s->fadeStart = s->fadeEnd = 256;
    s->needsNormal = 0;
    // Texture coordinates and colours are requested by default, while normals wait for a keyword
    // that needs them, such as tcGen environment or deformVertexes flap.
    s->needsST1 = s->needsST2 = s->needsColor = 1;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        shaderStage_t *stage = &build->stages[i];
        stage->alphaConstMax = 255;
        // texMods is a pointer that the memset has just cleared, so it has to be set before
        // ParseStage can store a tcMod. It points into this build, and a copied stage would still
        // refer to the build's array.
        for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) stage->bundle[b].texMods = build->texMods[i];
    }
}

// Expects a build prepared by R_ClearShaderBuild and reads from the opening brace to its closing
// one. On failure the fields set so far remain in build and *text stands wherever reading stopped,
// so the caller has to judge the record by the result.
qboolean R_ParseShader(const char **text, shaderBuild_t *build) {
    sp.build = build;
    sp.shader = &build->shader;
    shader_t *s = sp.shader;
    int numStages = 0;

    const char *token = COM_ParseExt(text, qtrue);
    if (token[0] != '{') {
        ri.Printf(1, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, Name());
        return qfalse;
    }
    for (;;) {
        token = COM_ParseExt(text, qtrue);
        if (!token[0]) {
            Warn("WARNING: no concluding '}' in shader %s\n");
            return qfalse;
        }
        if (token[0] == '}') break;

        if (token[0] == '{') {
            // the record holds eight stages; a ninth would be written past them
            if (numStages == MAX_SHADER_STAGES) {
                Warn("WARNING: too many stages in shader '%s'\n");
                return qfalse;
            }
            // A failed stage ends the body at once, and numStages isn't raised for it.
            if (!ParseStage(&build->stages[numStages], text)) return qfalse;
            build->stages[numStages].active = 1;
            numStages++;
        } else if (!Q_stricmpn(token, "qer", 3)) {
            SkipRestOfLine(text);
        } else if (!Q_stricmp(token, "z7map_sun")) {
            // This test has to stand above the one for the z7map prefix, which would match the
            // word as well and skip the sun's numbers.
            ParseSun(text);
        } else if (!Q_stricmp(token, "deformVertexes")) {
            ParseDeform(text);
        } else if (!Q_stricmp(token, "tesssize")) {
            SkipRestOfLine(text);
        } else if (!Q_stricmp(token, "clampTime")) {
            const char *value = Param(text);
            // A clampTime without a value leaves the field alone and gives no warning.
            if (value[0]) s->clampTime = (float)atof(value);
        } else if (!Q_stricmpn(token, "z7map", 5)) {
            SkipRestOfLine(text);
        } else if (!Q_stricmp(token, "surfaceParm")) {
            ParseSurfaceParm(text);
        } else if (!Q_stricmp(token, "nomipmaps")) {
            build->noMipMaps = 1;
        } else if (!Q_stricmp(token, "nopicmip")) {
            build->noPicMip = 1;
        } else if (!Q_stricmp(token, "force32bit")) {
            build->force32bit = 1;
        } else if (!Q_stricmp(token, "polygonOffset")) {
            s->polygonOffset = 1;
        } else if (!Q_stricmp(token, "entityMergable")) {
            s->entityMergable = 1;
        } else if (!Q_stricmp(token, "noMerge")) {
            s->flags |= SHADER_NOMERGE;
        } else if (!Q_stricmp(token, "portal")) {
            // Shares one field with the sort and portalsky keywords, so the last of them in the
            // body decides.
            s->sort = SS_PORTAL;
        } else if (!Q_stricmp(token, "skyparms")) {
            ParseSkyParms(text);
        } else if (!Q_stricmp(token, "fogparms")) {
            ParseFogParms(text);
        } else if (!Q_stricmp(token, "portalsky")) {
            s->sort = SS_PORTALSKY;
            s->isPortalSky = 1;
        } else if (!Q_stricmp(token, "light")) {
            // The value is read and thrown away, as it would otherwise be taken for the next
            // keyword and fail the body.
            Param(text);
        } else if (!Q_stricmp(token, "spritegen")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing spritegen parm in shader '%s'\n");
                continue;
            }
            if (!Q_stricmp(token, "parallel"))
                s->spriteOrientation = SPRITE_PARALLEL;
            else if (!Q_stricmp(token, "parallel_oriented"))
                s->spriteOrientation = SPRITE_PARALLEL_ORIENTED;
            else if (!Q_stricmp(token, "parallel_upright"))
                s->spriteOrientation = SPRITE_PARALLEL_UPRIGHT;
            else if (!Q_stricmp(token, "oriented"))
                s->spriteOrientation = SPRITE_ORIENTED;
            // The scale is reset here, so a spritescale takes effect when it stands below
            // spritegen. An unknown orientation word changes nothing but this scale.
            s->spriteScale = 1;
        } else if (!Q_stricmp(token, "spritescale")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing spritescale parm in shader '%s'\n");
                continue;
            }
            s->spriteScale = (float)atof(token);
        } else if (!Q_stricmp(token, "cull")) {
            token = Param(text);
            if (!token[0]) {
                Warn("WARNING: missing cull parms in shader '%s'\n");
            } else if (!Q_stricmp(token, "none") || !Q_stricmp(token, "twosided") || !Q_stricmp(token, "disable")) {
                s->cullType = CT_TWO_SIDED;
            } else if (!Q_stricmp(token, "back") || !Q_stricmp(token, "backside") ||
                       !Q_stricmp(token, "backsided")) {
                s->cullType = CT_BACK_SIDED;
            } else {
                WarnWord("WARNING: invalid cull parm '%s' in shader '%s'\n", token);
            }
        } else if (!Q_stricmp(token, "sort")) {
            ParseSort(text);
        } else {
            WarnWord("WARNING: unknown general shader parameter '%s' in '%s'\n", token);
            // An unknown keyword rejects the whole body, whereas a bad cull or sort parameter
            // leaves the rest of the body in use.
            return qfalse;
        }
    }

    // A body without stages is accepted for a sky or a fog volume. Both marks may come from a
    // keyword anywhere in the body, so the test has to wait until the closing brace.
    // explicitlyDefined is set past this point, on success alone.
    if (numStages == 0 && !s->isSky && !(s->contentFlags & CONTENTS_FOG)) return qfalse;
    s->explicitlyDefined = 1;
    return qtrue;
}
