// Shaders built in code for the back end's tests, so a stage iterator or a
// calculation can be driven with exactly the stages a case needs.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/tessellation.h"

namespace tw {

struct CodeShader {
    shader_t shader{};
    shaderStage_t stages[MAX_SHADER_STAGES]{};
    texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS]{};

    // One active stage per entry, each over `image` with texture coordinates
    // and identity colour.
    explicit CodeShader(int numStages = 1, image_t *image = nullptr, const char *name = "code/shader") {
        strncpy(shader.name, name, sizeof(shader.name) - 1);
        shader.sort = SS_OPAQUE;
        shader.cullType = CT_TWO_SIDED;
        shader.optimalStageIteratorFunc = RB_StageIteratorGeneric;
        for (int i = 0; i < numStages; i++) {
            shaderStage_t &st = stages[i];
            st.active = 1;
            st.bundle[0].image[0] = image ? image : tr.whiteImage;
            st.bundle[0].numImageAnimations = 1;
            st.bundle[0].tcGen = TCGEN_TEXTURE;
            st.bundle[0].texMods = texMods[i];
            st.rgbGen = CGEN_IDENTITY;
            st.stateBits = GLS_DEPTHMASK_TRUE;
            shader.unfoggedStages[i] = &st;
        }
        shader.numUnfoggedPasses = numStages;
    }
    shaderStage_t &stage(int i = 0) { return stages[i]; }
    texModInfo_t &addTexMod(int stageNum, int type) {
        textureBundle_t &b = stages[stageNum].bundle[0];
        texModInfo_t &tm = b.texMods[b.numTexMods++];
        tm.type = type;
        return tm;
    }
};

// A batch of `count` vertices on a line with texture coordinates (i, -i)
// and triangles over consecutive vertices.
inline void FillBatch(int count) {
    for (int i = 0; i < count; i++) {
        tess.xyz[i][0] = (float)i, tess.xyz[i][1] = (float)(2 * i), tess.xyz[i][2] = (float)(3 * i);
        tess.normal[i][0] = 0, tess.normal[i][1] = 0, tess.normal[i][2] = 1;
        tess.texCoords[i][0][0] = 0.1f * i, tess.texCoords[i][0][1] = -0.1f * i;
        tess.texCoords[i][1][0] = 0.5f, tess.texCoords[i][1][1] = 0.25f;
        for (int j = 0; j < 4; j++) tess.vertexColors[i][j] = (byte)(10 * i + j);
    }
    tess.numVertexes = count;
}

}  // namespace tw

namespace tw {

// An uncompressed 32-bit TGA of `rgba` rows, top row first.
inline std::string TgaBytes(int w, int h, const std::vector<unsigned char> &rgba) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = (char)(w & 255), out[13] = (char)(w >> 8);
    out[14] = (char)(h & 255), out[15] = (char)(h >> 8);
    out[16] = 32;
    out[17] = 8;  // bottom row first, 8 alpha bits
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &rgba[((size_t)y * w + x) * 4];
            out += (char)p[2], out += (char)p[1], out += (char)p[0], out += (char)p[3];
        }
    return out;
}

// 64 x 64 in four quadrants: red, green on top, blue, white below.
inline std::vector<unsigned char> QuadrantPixels() {
    std::vector<unsigned char> p(64 * 64 * 4);
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const unsigned char *c = colours[(y / 32) * 2 + x / 32];
            unsigned char *o = &p[(y * 64 + x) * 4];
            o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
        }
    return p;
}

}  // namespace tw
