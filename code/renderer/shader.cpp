// The shader manager: keeps the text of every shader script in memory,
// turns a name into a finished, registered shader (from its script or
// implicitly from an image of that name), hands out handles and keeps the
// list sorted by sort value that draw-surface keys point into.
//
// Script texts are joined once at start-up and indexed by name; shaders
// live in level memory and are made again at every registration sequence.
// A name can have several shaders (one per lightmap index), chained newest
// first on its text record. Nothing here fails its caller: a shader that
// cannot be made stands for the default shader.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/parse.h"
#include "core/strutil.h"
#include "renderer/shader.h"

/* ---------------------------------------------------------------- state */

// One name seen in the scripts or asked for. The whole name is kept, so
// long names neither lose their tail nor collide on a shared prefix.
struct shaderText_t {
    std::string name;
    // Points into sh.text, so it holds only while that string keeps its buffer; R_FreeShaderText
    // drops the text and the records together for this reason.
    const char *text;       // just after the name in the joined text; null: no script
    shader_t *head;         // newest shader made under this name
    shaderText_t *next;     // same bucket
};

// There is one build area, reused for every shader, so one shader at a time can be under
// construction. Whatever a finished shader needs from it has to be copied out before the next
// build starts.
static struct {
    std::string text;                   // all scripts, joined and compressed
    // The buckets and the next links hold raw pointers to records. A deque keeps its elements in
    // place as it grows at the end, which a vector would not.
    std::deque<shaderText_t> records;   // stable addresses
    shaderText_t *hash[SHADER_HASH_SIZE];
    shaderBuild_t build;                // the shader under construction
    // Null makes FinishShader look up or create the record from the shader's own name.
    shaderText_t *buildRecord;
    shader_t *shaders[MAX_SHADERS];
    shader_t *sortedShaders[MAX_SHADERS];
    int numShaders;
    shader_t *defaultShader, *shadowShader, *flareShader;
    image_t **lightmaps;
    int numLightmaps;
    int hasSun;
    vec3_t sunLight, sunDirection;
} sh;

/* ---------------------------------------------------------------- names */

int R_ShaderNameHash(const char *name) {
    // a 32-bit sum that wraps on very long names instead of overflowing
    uint32_t sum = 0;
    // Stopping at the first dot puts a name with an extension in the same bucket as the bare name.
    // For "a.tga" the sum is 97 * 119 = 11543; folding in 11543 >> 10 = 11 gives 11548, and the
    // mask leaves bucket 3356.
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        signed char letter = (signed char)tolower((unsigned char)name[i]);
        if (letter == '\\') letter = '/';
        sum += (uint32_t)((int32_t)letter * (119 + i));
    }
    int32_t hash = (int32_t)sum;
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    // The mask needs a power-of-two table size. It also turns a negative folded value into a valid
    // bucket, which a remainder would not.
    return hash & (SHADER_HASH_SIZE - 1);
}

static void StripName(const char *name, char *out) { COM_StripExtension(name, out, RENDER_PATH); }

// Expects a name already stripped of its extension. The comparison ignores case, and the hash
// lowers case too, so names that differ only in case share a bucket and are found. The record
// entered last is met first.
static shaderText_t *FindRecord(const char *stripped) {
    for (shaderText_t *r = sh.hash[R_ShaderNameHash(stripped)]; r; r = r->next)
        if (!Q_stricmp(r->name.c_str(), stripped)) return r;
    return nullptr;
}

// Does not look for an existing record of the same name. The new one goes to the front of its
// bucket and so hides an older one from FindRecord.
static shaderText_t *NewRecord(const char *stripped, const char *text) {
    sh.records.push_back(shaderText_t{stripped, text, nullptr, nullptr});
    shaderText_t *r = &sh.records.back();
    int hash = R_ShaderNameHash(stripped);
    r->next = sh.hash[hash];
    sh.hash[hash] = r;
    return r;
}

/* -------------------------------------------------------------- scripts */

static void ScanAndLoadShaderFiles(void) {
    int numFiles = 0;
    char **files = ri.FS_ListFiles("scripts", ".shader", &numFiles);
    // Having no scripts is not an error: the text stays empty and names are then built from
    // images.
    if (!files || numFiles <= 0) {
        if (files) ri.FS_FreeFileList(files);
        ri.Printf(1, "WARNING: no shader files found\n");
        return;
    }
    if (numFiles > MAX_SHADER_FILES) numFiles = MAX_SHADER_FILES;

    // Each file is copied here so that its file buffer can be freed at once. The pointers handed
    // on are taken only after the last text is stored.
    std::deque<std::string> texts;
    for (int i = 0; i < numFiles; i++) {
        char path[RENDER_PATH + 16];
        snprintf(path, sizeof(path), "scripts/%s", files[i]);
        ri.Printf(0, "...loading '%s'\n", path);
        char *buffer = nullptr;
        int length = ri.FS_ReadFile(path, (void **)&buffer);
        if (length < 0 || !buffer) {
            // The list is freed before the error is raised because control is not expected to come
            // back to the free below the loop.
            ri.FS_FreeFileList(files);
            ri.Error(ERR_DROP, "Couldn't load %s", path);
        }
        texts.emplace_back(buffer, (size_t)length);
        ri.FS_FreeFile(buffer);
    }
    ri.FS_FreeFileList(files);

    std::vector<const char *> pointers;
    std::vector<int> lengths;
    for (const std::string &t : texts) {
        pointers.push_back(t.data());
        lengths.push_back((int)t.size());
    }
    R_SetShaderText(pointers.data(), lengths.data(), (int)texts.size());
}

// Walks the top level of the joined text, where a token is either a shader name or the brace that
// opens a body. Bodies are skipped unparsed; they are read only when R_FindShader needs them.
static void EnterShaderNames(void) {
    const char *p = sh.text.c_str();
    COM_BeginParseSession("shader names");
    for (;;) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        if (!strcmp(token, "{")) {
            // The opening brace has already been consumed, so the skip starts at depth 1 and ends
            // after the matching closing brace.
            SkipBracedSectionDepth(&p, 1);
            if (!p) break;
            continue;
        }
        char stripped[RENDER_PATH];
        StripName(token, stripped);
        // At this point p stands just after the name, before the body's opening brace, which is
        // where R_ParseShader is later started.
        NewRecord(stripped, p);
        if (!p) break;
    }
}

void R_SetShaderText(const char *const *texts, const int *lengths, int count) {
    // The old records point into the old text, so both must go before the text is rebuilt.
    R_FreeShaderText();
    // later texts first, so that among equal names the first listed is
    // entered last and found first
    size_t total = 0;
    for (int i = 0; i < count; i++) total += (size_t)lengths[i] + 2;
    sh.text.reserve(total);
    // Only the order of the files is reversed. Inside one file the text keeps its order, so of two
    // equal names there the later one is entered last and is the one found.
    for (int i = count - 1; i >= 0; i--) {
        // The line break keeps the last token of one file from running into the first token of the
        // next.
        sh.text += '\n';
        sh.text.append(texts[i], (size_t)lengths[i]);
    }
    // a script's own terminator would end the joined text early
    for (char &c : sh.text)
        if (!c) c = ' ';
    // Compression works in place and returns the shorter length. It has to come before the names
    // are entered, because the records keep pointers into this buffer and moving characters
    // afterwards would misplace them.
    sh.text.resize((size_t)COM_Compress(sh.text.data()));
    EnterShaderNames();
}

void R_ForEachShaderName(void (*fn)(const char *name)) {
    // The names are copied first because fn may register shaders, which can append records and
    // invalidate an iterator over the deque. Records without script text are left out, and a name
    // defined twice is reported twice.
    std::vector<std::string> names;
    for (const shaderText_t &r : sh.records)
        if (r.text) names.push_back(r.name);
    for (const std::string &name : names) fn(name.c_str());
}

void R_FreeShaderText(void) {
    sh.text.clear();
    sh.text.shrink_to_fit();
    sh.records.clear();
    // The buckets point at the records just destroyed, so they are emptied in the same call.
    memset(sh.hash, 0, sizeof(sh.hash));
}

/* -------------------------------------------------------------- sorting */

// Queued draw surfaces carry sorted indexes in their keys: a shader sorted
// in below them moves them up by one.
static void FixRenderCommandList(int newShader) {
    // Without a back-end frame nothing has been queued, so there are no keys to correct.
    if (!backEndData[tr.smpFrame]) return;
    renderCommandList_t *list = &backEndData[tr.smpFrame]->commands;
    int offset = 0;
    // Commands lie back to back, each starting with a 32-bit id. The id is the only clue to a
    // command's size, so every case must advance by exactly the size of its own structure.
    while (offset + (int)sizeof(int32_t) <= list->used) {
        const byte *cmd = list->cmds + offset;
        int32_t id;
        memcpy(&id, cmd, sizeof(id));
        switch (id) {
            case RCMD_SET_COLOR: offset += (int)sizeof(setColorCommand_t); break;
            case RCMD_STRETCH_PIC: offset += (int)sizeof(stretchPicCommand_t); break;
            case RCMD_DRAW_BUFFER: offset += (int)sizeof(drawBufferCommand_t); break;
            case RCMD_SWAP_BUFFERS: offset += (int)sizeof(swapBuffersCommand_t); break;
            case RCMD_DRAW_SURFACES: {
                const drawSurfsCommand_t *ds = (const drawSurfsCommand_t *)cmd;
                for (int i = 0; i < ds->numDrawSurfs; i++) {
                    uint64_t key = ds->drawSurfs[i].sort;
                    int sortedIndex = (int)(key >> QSORT_SHADERNUM_SHIFT);
                    // Only the bits from QSORT_SHADERNUM_SHIFT up are raised; the lower ones are
                    // kept by the mask. With a new shader at position 5, a key holding 5 becomes 6
                    // and a key holding 4 is left alone.
                    if (sortedIndex >= newShader)
                        ds->drawSurfs[i].sort = (key & ((1ull << QSORT_SHADERNUM_SHIFT) - 1)) |
                                                ((uint64_t)(sortedIndex + 1) << QSORT_SHADERNUM_SHIFT);
                }
                offset += (int)sizeof(drawSurfsCommand_t);
                break;
            }
            // An id with no known size ends the walk, since the next command could not be located.
            default: return;
        }
    }
}

// One step of an insertion sort. The caller has already counted the shader in, so the search
// starts at the entry before the last. Equal sort values keep registration order: with sorts 3, 4,
// 9 and a new 4, the 9 moves from position 2 to 3 and the new shader takes 2.
static void SortNewShader(shader_t *newShader) {
    int i;
    for (i = sh.numShaders - 2; i >= 0; i--) {
        if (sh.sortedShaders[i]->sort <= newShader->sort) break;
        sh.sortedShaders[i + 1] = sh.sortedShaders[i];
        sh.sortedShaders[i + 1]->sortedIndex++;
    }
    // Queued keys must follow the same shift as the array, or surfaces already queued would be
    // drawn with the neighbouring shader.
    FixRenderCommandList(i + 1);
    newShader->sortedIndex = i + 1;
    sh.sortedShaders[i + 1] = newShader;
}

static shader_t *GeneratePermanentShader(void) {
    shaderBuild_t *b = &sh.build;
    // With the table full the record is left as it was, so the name is not marked as failed.
    if (sh.numShaders == MAX_SHADERS) {
        ri.Printf(1, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return sh.defaultShader;
    }
    shader_t *s = (shader_t *)ri.LevelAlloc((int)sizeof(shader_t));
    *s = b->shader;
    // Links the new shader in front of the name's earlier variants.
    s->next = sh.buildRecord->head;
    sh.buildRecord->head = s;

    if (s->sort <= SS_OPAQUE)
        s->fogPass = FP_EQUAL;
    else if (s->contentFlags & CONTENTS_FOG)
        s->fogPass = FP_LE;

    // The index is the public handle and stays fixed. The sorted index is provisional:
    // SortNewShader sets it below and later insertions may raise it.
    s->index = s->sortedIndex = sh.numShaders;
    sh.shaders[sh.numShaders] = s;
    sh.sortedShaders[sh.numShaders] = s;
    sh.numShaders++;

    for (int i = 0; i < MAX_SHADER_STAGES; i++) s->unfoggedStages[i] = nullptr;
    // Stops at the first inactive stage, so it relies on FinishShader having packed the active
    // stages to the front.
    for (int i = 0; i < s->numUnfoggedPasses && b->stages[i].active; i++) {
        shaderStage_t *stage = (shaderStage_t *)ri.LevelAlloc((int)sizeof(shaderStage_t));
        *stage = b->stages[i];
        for (int k = 0; k < NUM_TEXTURE_BUNDLES; k++) {
            textureBundle_t *bundle = &stage->bundle[k];
            int count = bundle->numTexMods;
            // The build's modifications sit in scratch memory that the next shader overwrites, so
            // each bundle gets its own level-memory copy. A bundle with none gets a null pointer
            // instead of a stale one.
            texModInfo_t *mods = nullptr;
            if (count > 0) {
                mods = (texModInfo_t *)ri.LevelAlloc((int)(count * sizeof(texModInfo_t)));
                memcpy(mods, bundle->texMods, count * sizeof(texModInfo_t));
            }
            bundle->texMods = mods;
        }
        s->unfoggedStages[i] = stage;
    }
    SortNewShader(s);
    return s;
}

/* --------------------------------------------------------- finishing */

struct collapse_t {
    // The blend bits of the first and second stage that a row matches, then the texture
    // environment that joins them and the blend bits the merged stage is left with.
    uint32_t blendA, blendB;
    int mode;
    uint32_t result;
};

// 0x13 and 0x31 both multiply the source by what is already in the frame, so any pairing of them
// modulates. An opaque stage (0) followed by 0x13 becomes one modulating stage that is still
// opaque; 0x22 adds in the same way.
static const collapse_t collapseTable[] = {
    {0, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GL_MODULATE_MODE, 0},
    {0, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GL_MODULATE_MODE, 0},
    {0x13, 0x13, GL_MODULATE_MODE, 0x13},
    {0x31, 0x13, GL_MODULATE_MODE, 0x13},
    {0x13, 0x31, GL_MODULATE_MODE, 0x13},
    {0x31, 0x31, GL_MODULATE_MODE, 0x13},
    {0, 0x22, GL_ADD_MODE, 0},
    {0x22, 0x22, GL_ADD_MODE, 0x22},
};

#define BLEND_BITS (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)

static const collapse_t *FindCollapse(uint32_t a, uint32_t b) {
    for (const collapse_t &row : collapseTable) {
        if (row.blendA != (a & BLEND_BITS) || row.blendB != (b & BLEND_BITS)) continue;
        // Without the add environment an additive pair has to stay as two passes.
        if (row.mode == GL_ADD_MODE && !glConfig.textureEnvAddAvailable) return nullptr;
        return &row;
    }
    return nullptr;
}

static bool CanCollapse(const shaderStage_t *a, const shaderStage_t *b, const collapse_t **row) {
    // A first stage that already uses both bundles has no room for a third texture.
    if (!a->active || !b->active || a->multitextureEnv) return false;
    // With this driver type each image carries its own texture unit, and two images on the same
    // unit cannot be drawn in one stage.
    if (glConfig.driverType == 2 && a->bundle[0].image[0] && b->bundle[0].image[0] &&
        a->bundle[0].image[0]->TMU == b->bundle[0].image[0]->TMU)
        return false;
    // Bits 0 to 8 are the blend factors and the depth write, which may differ. All other state,
    // such as alpha test and depth function, must match because the merged stage has only one
    // state word.
    if ((a->stateBits ^ b->stateBits) & ~0x1FFu) return false;
    *row = FindCollapse(a->stateBits, b->stateBits);
    if (!*row) return false;
    // The merged stage keeps the first stage's colour and alpha generators, so the second stage's
    // must be identical; for waveforms that includes the parameters compared below.
    if (a->rgbGen != b->rgbGen || a->alphaGen != b->alphaGen) return false;
    if ((*row)->mode == GL_ADD_MODE && (a->rgbGen != CGEN_IDENTITY || b->rgbGen != CGEN_IDENTITY)) return false;
    if (a->rgbGen == CGEN_WAVEFORM && memcmp(&a->rgbWave, &b->rgbWave, sizeof(waveForm_t))) return false;
    if (a->alphaGen == AGEN_WAVEFORM && memcmp(&a->alphaWave, &b->alphaWave, sizeof(waveForm_t))) return false;
    return true;
}

// Neighbouring stages that one multitextured stage can draw become one.
static void CollapseMultitexture(void) {
    shaderStage_t *stages = sh.build.stages;
    for (int k = 0; k + 1 < MAX_SHADER_STAGES; k++) {
        shaderStage_t *a = &stages[k], *b = &stages[k + 1];
        const collapse_t *row;
        if (!CanCollapse(a, b, &row)) continue;
        // The lightmap always ends up in the second bundle, the place where
        // ComputeStageIteratorFunc expects lightmap coordinates.
        if (a->bundle[0].isLightmap) {
            textureBundle_t lightmap = a->bundle[0];
            a->bundle[0] = b->bundle[0];
            a->bundle[1] = lightmap;
        } else {
            a->bundle[1] = b->bundle[0];
        }
        // The first stage's depth write survives. For 0x100 followed by 0x13 the result is 0x100
        // with the modulate environment.
        a->stateBits = (a->stateBits & ~BLEND_BITS) | row->result;
        a->multitextureEnv = row->mode;
        // The later stages move down one place, and the loop then goes on to the next pair. Four
        // stages that merge in pairs therefore end as two.
        for (int j = k + 1; j + 1 < MAX_SHADER_STAGES; j++) stages[j] = stages[j + 1];
        memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(shaderStage_t));
    }
}

static void VertexLightingCollapse(void) {
    shader_t *s = &sh.build.shader;
    shaderStage_t *stages = sh.build.stages;
    // Shaders sorting after opaque return from this branch without the reduction to a single stage
    // that the rest of the function performs.
    if (s->sort > SS_OPAQUE) {
        if (stages[0].bundle[0].isLightmap) stages[0] = stages[1];
        int r0 = stages[0].rgbGen, r1 = stages[1].rgbGen;
        // A stage that fades in or out against its partner would pulse if it kept its generator,
        // so the first one is given a constant brightness.
        bool crossFade = r0 == CGEN_ONE_MINUS_ENTITY || r1 == CGEN_ONE_MINUS_ENTITY;
        bool sawPair = r0 == CGEN_WAVEFORM && r1 == CGEN_WAVEFORM &&
                       ((stages[0].rgbWave.func == GF_SAWTOOTH && stages[1].rgbWave.func == GF_INVERSE_SAWTOOTH) ||
                        (stages[0].rgbWave.func == GF_INVERSE_SAWTOOTH && stages[1].rgbWave.func == GF_SAWTOOTH));
        if (crossFade || sawPair) stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
        return;
    }
    // Chooses the stage that looks most like the plain surface texture. A lightmap stage with
    // lightmap coordinates scores -105 and a plain texture stage 0, so the texture wins. The
    // lowest possible score is -113, so some active stage is always taken, and ties go to the
    // earlier one.
    int best = -1, bestScore = -999999;
    for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active; i++) {
        const shaderStage_t *st = &stages[i];
        int score = 0;
        if (st->bundle[0].isLightmap) score -= 100;
        if (st->bundle[0].tcGen != TCGEN_TEXTURE) score -= 5;
        if (st->bundle[0].numTexMods) score -= 5;
        if (st->rgbGen != CGEN_IDENTITY && st->rgbGen != CGEN_IDENTITY_LIGHTING) score -= 3;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0) return;
    stages[0].bundle[0] = stages[best].bundle[0];
    // Only the texture comes from the chosen stage. The surviving stage must be opaque and write
    // depth, as nothing is drawn beneath it any more.
    stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | GLS_DEPTHMASK_TRUE;
    stages[0].rgbGen = s->lightmapIndex == LIGHTMAP_NONE ? CGEN_LIGHTING_GRID : CGEN_EXACT_VERTEX;
    stages[0].alphaGen = AGEN_SKIP;
    for (int i = 1; i < MAX_SHADER_STAGES; i++) memset(&stages[i], 0, sizeof(shaderStage_t));
}

// Needs the final pass count, so FinishShader calls it after the collapses. Anything the two fast
// iterators do not cover stays with the generic one; the sky is decided before r_ignoreFastPath is
// looked at, so that setting does not affect it.
static void ComputeStageIteratorFunc(void) {
    shader_t *s = &sh.build.shader;
    const shaderStage_t *st = &sh.build.stages[0];
    s->optimalStageIteratorFunc = RB_StageIteratorGeneric;
    if (s->isSky) {
        s->optimalStageIteratorFunc = RB_StageIteratorSky;
        return;
    }
    if (r_ignoreFastPath->integer) return;
    if (s->numUnfoggedPasses != 1 || s->numDeforms || s->polygonOffset) return;
    if (st->alphaGen != AGEN_IDENTITY && st->alphaGen != AGEN_SKIP) return;
    if (st->bundle[0].tcGen != TCGEN_TEXTURE || st->bundle[1].tcGen != TCGEN_LIGHTMAP) return;
    if ((st->rgbGen == CGEN_LIGHTING_GRID || st->rgbGen == CGEN_LIGHTING_SPHERICAL) && !st->multitextureEnv)
        s->optimalStageIteratorFunc = RB_StageIteratorVertexLitTexturedUnfogged;
    else if (st->rgbGen == CGEN_IDENTITY && st->multitextureEnv)
        s->optimalStageIteratorFunc = RB_StageIteratorLightmappedMultitexture;
}

static shader_t *FinishShader(void) {
    shader_t *s = &sh.build.shader;
    shaderStage_t *stages = sh.build.stages;
    if (!sh.buildRecord) {
        sh.buildRecord = FindRecord(s->name);
        if (!sh.buildRecord) sh.buildRecord = NewRecord(s->name, nullptr);
    }
    if (s->defaultShader) {
        // The shared default becomes the name's head, so later requests for the name return at
        // once, whatever their lightmap index, without another parse or image search.
        sh.buildRecord->head = sh.defaultShader;
        return sh.defaultShader;
    }

    // A sky overrides any sort value from the script, while a polygon offset supplies one only
    // when none was set.
    if (s->isSky) s->sort = SS_ENVIRONMENT;
    if (s->polygonOffset && !s->sort) s->sort = SS_DECAL;

    bool hasLightmapStage = false;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        shaderStage_t *st = &stages[i];
        if (!st->active) continue;
        if (!st->bundle[0].image[0]) {
            ri.Printf(1, "Shader %s has a stage with no image\n", s->name);
            st->active = 0;
            continue;
        }
        if (st->rgbGen == CGEN_LIGHTING_GRID) s->needsLGrid = 1;
        if (st->rgbGen == CGEN_LIGHTING_SPHERICAL || st->rgbGen == CGEN_15) s->needsLSpherical = 1;
        for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
            textureBundle_t *bundle = &st->bundle[b];
            // Bundles with no coordinate generator get one here, before the fast-path choice tests
            // them.
            if (!bundle->tcGen) bundle->tcGen = bundle->isLightmap ? TCGEN_LIGHTMAP : TCGEN_TEXTURE;
            if (bundle->isLightmap) hasLightmapStage = true;
        }
        if (st->multitextureEnv && st->bundle[0].isLightmap) {
            textureBundle_t tmp = st->bundle[0];
            st->bundle[0] = st->bundle[1];
            st->bundle[1] = tmp;
        }
        // Blending decides the sort only if the first stage blends too; an opaque first stage with
        // a blended second one stays opaque. With first-stage bits 0x65 the shader gets SS_BLEND0,
        // and with 0x165, which also writes depth, SS_SEE_THROUGH.
        if ((st->stateBits & BLEND_BITS) && (stages[0].stateBits & BLEND_BITS) && !s->sort)
            s->sort = (st->stateBits & GLS_DEPTHMASK_TRUE) ? SS_SEE_THROUGH : SS_BLEND0;
    }
    if (!s->sort) s->sort = SS_OPAQUE;

    // A stage dropped for its missing image leaves a gap; the collapses and
    // the stage list read the active stages as the first ones, so close it.
    int kept = 0;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        if (!stages[i].active) continue;
        if (i != kept) {
            stages[kept] = stages[i];
            memset(&stages[i], 0, sizeof(shaderStage_t));
        }
        kept++;
    }

    if (r_vertexLight->integer) {
        VertexLightingCollapse();
        // Vertex lighting leaves no lightmap in use, so the check below resets the lightmap index.
        // That must wait until after the collapse, which reads the index to choose its colour
        // generator.
        hasLightmapStage = false;
    } else if (glt.ActiveTextureARB) {
        CollapseMultitexture();
    }

    if (s->lightmapIndex >= 0 && !hasLightmapStage) {
        ri.Printf(1, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", s->name);
        s->lightmapIndex = LIGHTMAP_NONE;
    }

    // Counted again because merging and dropping stages change the number.
    s->numUnfoggedPasses = 0;
    for (int i = 0; i < MAX_SHADER_STAGES; i++)
        if (stages[i].active) s->numUnfoggedPasses++;
    ComputeStageIteratorFunc();
    return GeneratePermanentShader();
}

/* --------------------------------------------------------------- finding */

image_t *R_ShaderLightmapImage(int lightmapIndex) {
    // Indexes below 0, or beyond what the world has handed over, get the white image, which leaves
    // a texture multiplied by it unchanged.
    if (lightmapIndex < 0 || lightmapIndex >= sh.numLightmaps || !sh.lightmaps) return tr.whiteImage;
    return sh.lightmaps[lightmapIndex];
}

void R_SetShaderLightmaps(image_t **lightmaps, int count) {
    // The array is kept by pointer, not copied, so it must outlive the shaders that are built from
    // it.
    sh.lightmaps = lightmaps;
    sh.numLightmaps = lightmaps ? count : 0;
}

static void BuildImplicitShader(const char *name, const char *stripped, int lightmapIndex, qboolean mip,
                                qboolean picmip, qboolean wrapx, qboolean wrapy) {
    shader_t *s = &sh.build.shader;
    shaderStage_t *stages = sh.build.stages;
    char fileName[RENDER_PATH + 8];
    Q_strncpyz(fileName, name, RENDER_PATH);
    // Equal names mean that no extension was given: "textures/a" is looked up as "textures/a.tga",
    // while "textures/a.jpg" goes through as written. The buffer's 8 spare bytes leave room for
    // the suffix.
    if (!strcmp(fileName, stripped)) Q_strcat(fileName, sizeof(fileName), ".tga");
    int wrapX = wrapx ? GL_REPEAT : GL_ClampMode();
    int wrapY = wrapy ? GL_REPEAT : GL_ClampMode();
    image_t *image = R_FindImageFile(fileName, mip, picmip, 0, wrapX, wrapY);
    if (!image) {
        ri.Printf(1, "Couldn't find image for shader %s\n", stripped);
        // Only marks the build as failed; FinishShader then substitutes the shared default.
        s->defaultShader = 1;
        return;
    }
    switch (lightmapIndex) {
        case LIGHTMAP_NONE:
            stages[0].bundle[0].image[0] = image;
            stages[0].rgbGen = CGEN_LIGHTING_GRID;
            break;
        case LIGHTMAP_BY_VERTEX:
            stages[0].bundle[0].image[0] = image;
            stages[0].rgbGen = CGEN_EXACT_VERTEX;
            stages[0].alphaGen = AGEN_SKIP;
            break;
        case LIGHTMAP_2D:
            stages[0].bundle[0].image[0] = image;
            stages[0].rgbGen = CGEN_2D_COLOR;
            stages[0].alphaGen = AGEN_GLOBAL;
            stages[0].force32bit = 1;
            stages[0].stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            stages[0].active = 1;
            // Returns early so that the depth-writing state set after the switch does not replace
            // the blended, untested 2D state.
            return;
        // Light first, then the texture multiplied over it. With a real lightmap the blend bits 0
        // and 0x13 match a collapse row, so the two stages can merge into one. With the white
        // image the colour generators differ and they stay separate.
        default:
            stages[1].bundle[0].image[0] = image;
            stages[1].stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
            stages[1].rgbGen = CGEN_IDENTITY;
            stages[1].active = 1;
            if (lightmapIndex == LIGHTMAP_WHITEIMAGE) {
                stages[0].bundle[0].image[0] = tr.whiteImage;
                stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
            } else {
                stages[0].bundle[0].image[0] = R_ShaderLightmapImage(lightmapIndex);
                stages[0].bundle[0].isLightmap = 1;
                stages[0].rgbGen = CGEN_IDENTITY;
            }
            break;
    }
    stages[0].stateBits = GLS_DEPTHMASK_TRUE;
    stages[0].active = 1;
}

shader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage, qboolean picmip,
                       qboolean wrapx, qboolean wrapy) {
    if (!name || !name[0]) return sh.defaultShader;
    // Done before the lookup so that the index compared and stored is the one actually used. Until
    // a world supplies lightmaps, every index from 0 up becomes vertex lighting.
    if (lightmapIndex >= 0 && lightmapIndex >= sh.numLightmaps) lightmapIndex = LIGHTMAP_BY_VERTEX;

    char stripped[RENDER_PATH];
    StripName(name, stripped);
    shaderText_t *record = FindRecord(stripped);
    if (record && record->head &&
        (record->head->lightmapIndex == lightmapIndex || record->head->defaultShader ||
         record->head == sh.defaultShader))
        return record->head;
    if (!record) record = NewRecord(stripped, nullptr);

    // queued draw surfaces are about to be renumbered
    if (r_smp->integer) R_SyncRenderThread();

    R_ClearShaderBuild(&sh.build, stripped, lightmapIndex);
    sh.buildRecord = record;
    shader_t *s = &sh.build.shader;

    if (record->text) {
        if (r_printShaders->integer) ri.Printf(0, "*SHADER* %s\n", stripped);
        // The parser advances its pointer, so it is given a copy; the record must still point at
        // the body for the next registration sequence.
        const char *text = record->text;
        COM_BeginParseSession(stripped);
        if (!R_ParseShader(&text, &sh.build)) {
            s->defaultShader = 1;
        } else if (sh.build.hasSun) {
            // The sun outlives the build area. It is taken only from a script that parsed, and a
            // later one with a sun replaces it.
            sh.hasSun = 1;
            memcpy(sh.sunLight, sh.build.sunLight, sizeof(vec3_t));
            memcpy(sh.sunDirection, sh.build.sunDirection, sizeof(vec3_t));
        }
        // Geometry lit by vertex takes its first stage's colour from the vertices whatever the
        // script said, except on hint surfaces.
        if (lightmapIndex == LIGHTMAP_BY_VERTEX && !(s->surfaceFlags & SURF_HINT))
            sh.build.stages[0].rgbGen = CGEN_EXACT_VERTEX;
    } else {
        BuildImplicitShader(name, stripped, lightmapIndex, mipRawImage, picmip, wrapx, wrapy);
    }
    return FinishShader();
}

shader_t *R_GetShaderByHandle(qhandle_t hShader) {
    if (hShader < 0 || hShader >= sh.numShaders) {
        ri.Printf(1, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
        return sh.defaultShader;
    }
    return sh.shaders[hShader];
}

// Handle 0 is the default shader, so it also serves as the failure answer for a null, overlong or
// unusable name.
qhandle_t RE_RegisterShader(const char *name) {
    if (!name) return 0;
    if (strlen(name) >= RENDER_PATH) {
        ri.Printf(0, "Shader name exceeds MAX_QPATH\n");
        return 0;
    }
    shader_t *s = R_FindShader(name, LIGHTMAP_2D, qtrue, qtrue, qtrue, qtrue);
    return s->defaultShader ? 0 : s->index;
}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
    if (!name) return 0;
    if (strlen(name) >= RENDER_PATH) {
        ri.Printf(0, "Shader name exceeds MAX_QPATH\n");
        return 0;
    }
    // The four flags reach only shaders built from an image. A scripted shader ignores them, and a
    // 2D shader already made under this name is returned as it is, even if it was registered with
    // mipmaps.
    shader_t *s = R_FindShader(name, LIGHTMAP_2D, qfalse, qfalse, qfalse, qfalse);
    return s->defaultShader ? 0 : s->index;
}

shader_t *R_DefaultShader(void) { return sh.defaultShader; }
shader_t *R_ShadowShader(void) { return sh.shadowShader; }
shader_t *R_FlareShader(void) { return sh.flareShader; }
int R_NumShaders(void) { return sh.numShaders; }
shader_t *R_SortedShader(int sortedIndex) {
    return sortedIndex >= 0 && sortedIndex < sh.numShaders ? sh.sortedShaders[sortedIndex] : nullptr;
}

/* --------------------------------------------------------------- set-up */

static shader_t *MakeInternalShader(const char *name, image_t *image, float sort) {
    R_ClearShaderBuild(&sh.build, name, LIGHTMAP_NONE);
    // Cleared so that FinishShader finds the record by this name rather than using the one left
    // from the previous build.
    sh.buildRecord = nullptr;
    sh.build.shader.sort = sort;
    sh.build.stages[0].bundle[0].image[0] = image;
    sh.build.stages[0].active = 1;
    sh.build.stages[0].stateBits = GLS_DEPTHMASK_TRUE;
    return FinishShader();
}

static void InitStaticShaders(void) {
    char *buffer = nullptr;
    int length = ri.FS_ReadFile("scripts/static_shaders.txt", (void **)&buffer);
    if (length < 0 || !buffer) {
        // A missing list costs only a warning; shaders named in it are then made when first asked
        // for.
        ri.Printf(1, "WARNING: the static shader list scripts/static_shaders.txt is missing\n");
        return;
    }
    std::string text(buffer, (size_t)length);
    ri.FS_FreeFile(buffer);
    const char *p = text.c_str();
    for (;;) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        char name[64];
        Q_strncpyz(name, token, sizeof(name));
        R_FindShader(name, LIGHTMAP_NONE, qtrue, qtrue, qtrue, qtrue);
    }
}

void R_SetupShaders(void) {
    ri.Printf(0, "Setting up Shaders\n");
    // The chains point at shaders from the previous registration sequence, whose level memory is
    // no longer theirs. The records and script text stay, so no file is read again.
    for (shaderText_t &r : sh.records) r.head = nullptr;
    sh.numShaders = 0;
    sh.defaultShader = nullptr;
    // Must come first: it takes index 0, the handle that registration returns on failure, and
    // every later build that fails falls back on it.
    sh.defaultShader = MakeInternalShader("<default>", tr.defaultImage, 0);
    MakeInternalShader("<white>", tr.whiteImage, 0);
    sh.shadowShader = MakeInternalShader("<stencil shadow>", tr.whiteImage, SS_STENCIL_SHADOW);
    InitStaticShaders();
    sh.flareShader = R_FindShader("flareShader", LIGHTMAP_NONE, qtrue, qtrue, qtrue, qtrue);
}

void R_InitShaders(void) {
    ri.Printf(0, "Initializing Shaders\n");
    R_FreeShaderText();
    sh.hasSun = 0;
    // The script names must be entered before the set-up, which already looks up the static and
    // flare shaders among them.
    ScanAndLoadShaderFiles();
    R_SetupShaders();
}

/* ------------------------------------------------------------- listing */

void R_ShaderList_f(void) {
    // Any argument switches the listing from handle order to sorted order.
    bool sorted = ri.Cmd_Argc() > 1;
    ri.Printf(0, "-----------------------\n");
    for (int i = 0; i < sh.numShaders; i++) {
        const shader_t *s = sorted ? sh.sortedShaders[i] : sh.shaders[i];
        ri.Printf(0, "%i ", s->numUnfoggedPasses);
        ri.Printf(0, s->lightmapIndex >= 0 ? "L " : "  ");
        for (int k = 0; k < s->numUnfoggedPasses && s->unfoggedStages[k]; k++) {
            int env = s->unfoggedStages[k]->multitextureEnv;
            ri.Printf(0, env == GL_ADD_MODE        ? "MT(a) "
                         : env == GL_MODULATE_MODE ? "MT(m) "
                         : env == GL_DECAL_MODE    ? "MT(d) "
                                                   : "      ");
        }
        ri.Printf(0, s->explicitlyDefined ? "E " : "  ");
        stageIterator_t it = s->optimalStageIteratorFunc;
        ri.Printf(0, it == RB_StageIteratorGeneric                     ? "gen "
                     : it == RB_StageIteratorSky                       ? "sky "
                     : it == RB_StageIteratorLightmappedMultitexture   ? "lmmt"
                     : it == RB_StageIteratorVertexLitTexturedUnfogged ? "vlt "
                                                                       : "    ");
        ri.Printf(0, s->defaultShader ? ": %s (DEFAULTED)\n" : ": %s\n", s->name);
    }
    ri.Printf(0, "%i total shaders\n", sh.numShaders);
    ri.Printf(0, "------------------\n");
}
