// The shader manager, until the real one is merged in: the least the batch,
// the 2D calls and the fonts need. A name becomes a one-stage shader over
// the image of that name (2D shaders blend by alpha and take the vertex
// colour), an unknown image gives the default shader, and handles are
// registration order. No script is read.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/common.h"
#include "renderer/shader.h"

// A fixed pool in which shaders[i] owns stages[i], and count is both the next free slot and the
// upper bound for valid handles. Entries never move, so pointers into the arrays stay usable.
// R_InitShaders has to run before any lookup, because each failure path falls back on
// defaultShader.
static struct {
    shader_t shaders[256];
    shaderStage_t stages[256];
    int count;
    shader_t *defaultShader;
    shader_t *shadowShader;
} ss;

static shader_t *MakeShader(const char *name, int lightmapIndex, image_t *image) {
    if (ss.count >= 256) return ss.defaultShader;
    shader_t *sh = &ss.shaders[ss.count];
    shaderStage_t *st = &ss.stages[ss.count];
    memset(sh, 0, sizeof(*sh));
    memset(st, 0, sizeof(*st));
    strncpy(sh->name, name, sizeof(sh->name) - 1);
    sh->lightmapIndex = lightmapIndex;
    // The slot number doubles as the handle, which lets R_GetShaderByHandle index the array
    // directly.
    sh->index = ss.count++;
    sh->sort = lightmapIndex == LIGHTMAP_2D ? SS_SEE_THROUGH : SS_OPAQUE;
    sh->cullType = lightmapIndex == LIGHTMAP_2D ? CT_TWO_SIDED : CT_FRONT_SIDED;
    st->active = 1;
    st->bundle[0].image[0] = image;
    st->bundle[0].numImageAnimations = 1;
    st->bundle[0].tcGen = TCGEN_TEXTURE;
    if (lightmapIndex == LIGHTMAP_2D) {
        st->rgbGen = CGEN_VERTEX;
        st->alphaGen = AGEN_VERTEX;
        st->stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    } else {
        st->rgbGen = CGEN_IDENTITY_LIGHTING;
        st->stateBits = GLS_DEPTHMASK_TRUE;
    }
    sh->unfoggedStages[0] = st;
    sh->numUnfoggedPasses = 1;
    sh->optimalStageIteratorFunc = RB_StageIteratorGeneric;
    return sh;
}

void R_InitShaders(void) {
    COM_STUB_FUNCTION_NOTICE();
    // Restarting the count reuses the slots from the bottom, so older handles then name new
    // shaders. The default shader gets handle 0 and the shadow shader 1.
    ss.count = 0;
    ss.defaultShader = MakeShader("<default>", LIGHTMAP_NONE, tr.defaultImage);
    ss.defaultShader->defaultShader = 1;
    ss.shadowShader = MakeShader("<stencil shadow>", LIGHTMAP_NONE, tr.whiteImage);
    // Replaces the SS_OPAQUE that MakeShader chose for a non-2D shader.
    ss.shadowShader->sort = SS_STENCIL_SHADOW;
}

shader_t *R_DefaultShader(void) {
    return ss.defaultShader;
}

shader_t *R_ShadowShader(void) {
    return ss.shadowShader;
}

shader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage, qboolean picmip, qboolean wrapx,
                       qboolean wrapy) {
    // The match ignores case but needs the same lightmapIndex, so one name can have both a 2D and
    // a world entry. Mip and wrap flags aren't compared: the first registration decides them.
    for (int i = 0; i < ss.count; i++)
        if (!strcasecmp(ss.shaders[i].name, name) && ss.shaders[i].lightmapIndex == lightmapIndex)
            return &ss.shaders[i];
    int wx = wrapx ? GL_REPEAT : GL_ClampMode(), wy = wrapy ? GL_REPEAT : GL_ClampMode();
    image_t *image = R_FindImageFile(name, mipRawImage, picmip, 0, wx, wy);
    // A name without a dot gets a second try, "gfx/box" as "gfx/box.tga". The shader keeps the
    // name as asked for, so the next lookup finds it.
    if (!image && !strchr(name, '.')) {
        char tga[RENDER_PATH];
        snprintf(tga, sizeof(tga), "%s.tga", name);
        image = R_FindImageFile(tga, mipRawImage, picmip, 0, wx, wy);
    }
    // A miss takes no slot, so asking again repeats the image search.
    if (!image) return ss.defaultShader;
    return MakeShader(name, lightmapIndex, image);
}

shader_t *R_GetShaderByHandle(qhandle_t hShader) {
    if (hShader < 0 || hShader >= ss.count) return ss.defaultShader;
    return &ss.shaders[hShader];
}

// A missing image yields the default shader's index, 0, not an error value.
qhandle_t RE_RegisterShader(const char *name) { return R_FindShader(name, LIGHTMAP_2D, qtrue, qtrue, qtrue, qtrue)->index; }

qhandle_t RE_RegisterShaderNoMip(const char *name) {
    return R_FindShader(name, LIGHTMAP_2D, qfalse, qfalse, qfalse, qfalse)->index;
}
