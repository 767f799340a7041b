// The shader manager and script language: the name hash against a Python
// model, which definition wins, variants per lightmap, internal and static
// shaders, sorted insertion with the renumbering of queued draw surfaces,
// the finishing rules (sorts, stage collapse, iterator choice, vertex
// lighting) read back through "shaderlist", and a table of tiny scripts.
#include <cstring>
#include <random>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "renderer/shader.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// A 32-bit top-down TGA of one colour.
static std::string SolidTga(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    // The header starts as 18 zero bytes, so the fields not set below mean no id text and no
    // colour map, and the pixels follow directly. A 4 by 4 picture takes 18 + 64 = 82 bytes.
    std::string t(18, '\0');
    t[2] = 2;
    // Sizes are stored low byte first: a width of 300 would give 44 and then 1.
    t[12] = (char)(w & 255), t[13] = (char)(w >> 8);
    t[14] = (char)(h & 255), t[15] = (char)(h >> 8);
    t[16] = 32;
    t[17] = 8;  // bottom-up: one colour reads the same either way
    // TGA stores blue first. The braces build the string from a list of characters, so a zero
    // channel is kept as a byte instead of ending the text.
    for (int i = 0; i < w * h; i++) t += std::string{(char)b, (char)g, (char)r, (char)255};
    return t;
}

class Shaders : public RecordingRenderer {
protected:
    // The base class must run first, since glConfig, tr.whiteImage and the game directory are used
    // right after it. Images may be added later by a test, but scripts count only after Reload.
    void SetUp() override {
        RecordingRenderer::SetUp();
        Cvar_Set("developer", "1");
        // Lets the add pairs collapse into one stage; AddCollapseNeedsTheAddEnvironment turns it
        // off again.
        glConfig.textureEnvAddAvailable = 1;
        for (const char *name : {"pic", "pic2", "red", "green", "blue"}) Image(name);
        // Every lightmap slot shows the white image, so no lightmap has to be loaded. A lightmap
        // stage is therefore told from a plain white one by isLightmap, not by its image.
        for (image_t *&lm : lightmaps) lm = tr.whiteImage;
    }
    // The lightmap array is a member of this fixture, so the renderer is told to drop it before
    // the base class shuts down and the fixture goes away.
    void TearDown() override {
        R_SetShaderLightmaps(nullptr, 0);
        RecordingRenderer::TearDown();
    }
    // The name is given without an extension. The colour does not matter, because the tests
    // compare image names and pointers, not pixels.
    void Image(const std::string &name) { dir.write(std::string(BASEGAME) + "/" + name + ".tga", SolidTga(4, 4, 9, 9, 9)); }
    // Writing a file name again replaces its text, which ParserTable uses for its rows. Nothing
    // changes in the renderer until Reload.
    void Script(const std::string &file, const std::string &text) {
        dir.write(std::string(BASEGAME) + "/scripts/" + file, text);
    }
    // Scripts are read once at start-up: read them again.
    void Reload() { R_InitShaders(); }
    // The count may be at most 6, the size of the array. Find with an index at or past the count
    // gives a vertex-lit shader.
    void UseLightmaps(int count) { R_SetShaderLightmaps(lightmaps, count); }
    // Runs the console command and returns what it printed. The plain list follows the order in
    // which shaders were made; with an argument it follows their sorted order.
    std::string ShaderList(bool sorted = false) {
        PrintCapture capture;
        Cmd_ExecuteString(sorted ? "shaderlist x" : "shaderlist");
        return capture.text();
    }
    // A failed lookup returns R_DefaultShader() and not null, so tests check for that pointer or
    // for defaultShader. The first lookup of a name also builds the shader, so its warnings are
    // printed during this call.
    shader_t *Find(const char *name, int lightmap = LIGHTMAP_NONE) {
        return R_FindShader(name, lightmap, qtrue, qtrue, qtrue, qtrue);
    }
    image_t *lightmaps[6];
};

/* ------------------------------------------------------------ names */

TEST(ShaderHash, MatchesThePythonModel) {
    // These fixed names cover an extension, both slashes, mixed case, bytes above 127, several
    // dots and the empty string.
    std::vector<std::string> names = {"textures/Wall.tga", "a\\b", "A/B", "\xe9\xff\x80", "x.y.z", "", "<default>"};
    // A fixed seed makes the random names the same in each run, so a failure can be repeated.
    std::mt19937 gen(5);
    for (int n = 0; n < 40; n++) {
        std::string name;
        int len = 1 + (int)(gen() % 250);
        // Bytes run from 1 to 255. Zero is left out because the hash takes a C string and would
        // stop there.
        for (int i = 0; i < len; i++) name += (char)(1 + gen() % 255);
        names.push_back(name);
    }
    std::vector<std::string> args = {std::string(TEST_SOURCE_DIR) + "/renderer/shader_models.py", "hash"};
    for (const std::string &name : names) {
        std::string hex;
        char b[3];
        // Names go to the script as hex, so bytes above 127 survive the command line. The unsigned
        // loop variable keeps 0xe9 as "e9" instead of a sign-extended number, and b has room for
        // two digits and the terminator.
        for (unsigned char c : name) snprintf(b, sizeof(b), "%02x", c), hex += b;
        args.push_back(hex);
    }
    RunResult r = RunProgram(SYSTEM_PYTHON, args, "", "", 60000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const std::string &name : names) {
        // Output lines come in the order of the names. Starting again from -1 means a missing line
        // cannot pass on the hash of the name before it.
        int expected = -1;
        lines >> expected;
        EXPECT_EQ(R_ShaderNameHash(name.c_str()), expected) << name;
    }
    EXPECT_EQ(R_ShaderNameHash("a\\b"), R_ShaderNameHash("A/B"));
}

TEST_F(Shaders, FirstListedFileWinsAndWithinAFileTheLaterDefinition) {
    // The name dup has three definitions, each with its own picture, so the image found tells
    // which one won. Red must lose in either file order, as green follows it in the same file.
    Script("a.shader", "dup\n{\n{\nmap red.tga\n}\n}\ndup\n{\n{\nmap green.tga\n}\n}\n");
    Script("b.shader", "dup\n{\n{\nmap blue.tga\n}\n}\nonlyb\n{\n{\nmap blue.tga\n}\n}\n");
    Reload();
    int count = 0;
    char **files = FS_ListFiles("scripts", ".shader", qfalse, &count);
    ASSERT_EQ(count, 2);
    // The order of the file list is not assumed but asked for: with a.shader first the answer is
    // green, its later definition, otherwise blue. The name is compared before the list is freed.
    bool aFirst = !strcmp(files[0], "a.shader");
    FS_FreeFileList(files);
    shader_t *s = Find("dup");
    ASSERT_FALSE(s->defaultShader);
    EXPECT_STREQ(s->unfoggedStages[0]->bundle[0].image[0]->imgName, aFirst ? "green.tga" : "blue.tga");
    // Losing one name does not discard the rest of the file.
    EXPECT_STREQ(Find("onlyb")->unfoggedStages[0]->bundle[0].image[0]->imgName, "blue.tga");
}

TEST_F(Shaders, EachLightmapIndexMakesANewestVariant) {
    UseLightmaps(6);
    int before = R_NumShaders();
    // The third lookup finds index 3 as the newest variant of "pic", so it makes another shader
    // for index 5 instead of reaching back to the first one. Three lookups thus make three
    // shaders.
    shader_t *five = Find("pic", 5);
    shader_t *three = Find("pic", 3);
    shader_t *fiveAgain = Find("pic", 5);  // only the newest variant is compared
    EXPECT_NE(five, three);
    EXPECT_NE(fiveAgain, five);
    EXPECT_NE(fiveAgain, three);
    EXPECT_EQ(R_NumShaders(), before + 3);
    // Now the newest variant does have index 5, so it is reused. The next links run from newest to
    // oldest.
    EXPECT_EQ(Find("pic", 5), fiveAgain);
    EXPECT_EQ(fiveAgain->next, three);
    EXPECT_EQ(three->next, five);
    // an index past the loaded lightmaps is lit by vertex colours
    EXPECT_EQ(Find("pic2", 6)->lightmapIndex, LIGHTMAP_BY_VERTEX);
}

TEST_F(Shaders, CaseAndExtensionAreIgnoredButSlashesDiffer) {
    Image("textures/pic");
    shader_t *a = Find("textures/pic");
    EXPECT_EQ(Find("TEXTURES/Pic.jpg"), a);
    // Both spellings hash alike, so what keeps them apart below is the comparison of the names,
    // not the hash.
    EXPECT_EQ(R_ShaderNameHash("textures\\pic"), R_ShaderNameHash("textures/pic"));
    shader_t *b = Find("textures\\pic");
    EXPECT_NE(b, a);
}

TEST_F(Shaders, LongNamesAreKeptWhole) {
    // The shared part is 9 + 60 = 69 characters, so the names differ only after that. Cut at 64,
    // both would be the same name and the second lookup would return the red shader.
    std::string base = "textures/" + std::string(60, 'n');
    Image(base + "_red");
    Image(base + "_blue");
    shader_t *red = Find((base + "_red").c_str());
    shader_t *blue = Find((base + "_blue").c_str());
    ASSERT_FALSE(red->defaultShader);
    ASSERT_FALSE(blue->defaultShader);
    EXPECT_NE(red, blue);
    EXPECT_EQ(std::string(blue->name), base + "_blue");
    // Red is looked up again once blue exists, to show that the newer long name does not hide the
    // older one.
    EXPECT_EQ(Find((base + "_red").c_str()), red);
}

TEST_F(Shaders, InternalShadersAndHandles) {
    // The internal shaders take the first handles in a fixed order, so a registered picture gets a
    // handle above 2.
    EXPECT_STREQ(R_GetShaderByHandle(0)->name, "<default>");
    EXPECT_STREQ(R_GetShaderByHandle(1)->name, "<white>");
    EXPECT_STREQ(R_GetShaderByHandle(2)->name, "<stencil shadow>");
    EXPECT_EQ(R_GetShaderByHandle(2)->sort, SS_STENCIL_SHADOW);
    EXPECT_EQ(R_ShadowShader(), R_GetShaderByHandle(2));
    EXPECT_EQ(R_DefaultShader(), R_GetShaderByHandle(0));
    EXPECT_EQ(R_GetShaderByHandle(0)->unfoggedStages[0]->bundle[0].image[0], tr.defaultImage);

    // Failure returns 0, which is also the handle of the default shader, so a caller may draw with
    // the result without checking it.
    EXPECT_EQ(RE_RegisterShader("no/such/picture"), 0);
    qhandle_t pic = RE_RegisterShader("pic");
    EXPECT_GT(pic, 2);
    EXPECT_EQ(RE_RegisterShaderNoMip("pic"), pic);  // same name, same 2D lightmap index
    const shader_t *s = R_GetShaderByHandle(pic);
    EXPECT_EQ(s->lightmapIndex, LIGHTMAP_2D);
    EXPECT_EQ(s->unfoggedStages[0]->rgbGen, CGEN_2D_COLOR);
    EXPECT_EQ(s->unfoggedStages[0]->alphaGen, AGEN_GLOBAL);
    // The 0x400 in this value is the bit that noDepthTest sets in ParserTable, and 0x100, the bit
    // of depthwrite there, is absent.
    EXPECT_EQ(s->unfoggedStages[0]->stateBits, 0x465u);

    {
        PrintCapture capture;
        // Valid handles run from 0 to R_NumShaders() - 1. The two values tried lie just outside
        // each end, and both fall back to the default shader.
        EXPECT_EQ(R_GetShaderByHandle(-1), R_DefaultShader());
        EXPECT_EQ(R_GetShaderByHandle(R_NumShaders()), R_DefaultShader());
        EXPECT_NE(capture.text().find("R_GetShaderByHandle: out of range hShader '-1'\n"), std::string::npos);
    }
    PrintCapture capture;
    // A name that is too long is refused with a message; it is not shortened, which could make it
    // match another shader.
    EXPECT_EQ(RE_RegisterShader(std::string(256, 'a').c_str()), 0);
    EXPECT_NE(capture.text().find("Shader name exceeds MAX_QPATH\n"), std::string::npos);
}

TEST_F(Shaders, StaticListIsMadeAtEveryRegistration) {
    {
        PrintCapture capture;
        Reload();
        EXPECT_NE(capture.text().find("static shader list scripts/static_shaders.txt is missing"), std::string::npos);
    }
    // The list holds one name per line, and the second line shows that leading blanks are skipped.
    dir.write(std::string(BASEGAME) + "/scripts/static_shaders.txt", "pic\n  pic2\n");
    // Nothing here looks the two names up, so their presence in the list below comes from this
    // call alone.
    re->BeginRegistration(&config);
    std::string list = ShaderList();
    EXPECT_NE(list.find(": pic\n"), std::string::npos) << list;
    EXPECT_NE(list.find(": pic2\n"), std::string::npos) << list;
    EXPECT_EQ(R_FlareShader(), R_DefaultShader());  // no script and no image here
    // Handle 3 is the first one after the three internal shaders.
    EXPECT_EQ(R_GetShaderByHandle(3)->lightmapIndex, LIGHTMAP_NONE);
}

TEST_F(Shaders, ImplicitShadersByLightmapIndex) {
    UseLightmaps(2);
    // One row per kind of lightmap index. The fields ending in 0 describe the first stage; state1
    // is read only for rows with two passes, so it is 0 in the others.
    struct Case {
        int lightmap;
        int passes;
        int rgbGen0, alphaGen0;
        uint32_t state0, state1;
        bool lightmapStage;
    } cases[] = {
        {LIGHTMAP_NONE, 1, CGEN_LIGHTING_GRID, AGEN_IDENTITY, 0x100, 0, false},
        {LIGHTMAP_BY_VERTEX, 1, CGEN_EXACT_VERTEX, AGEN_SKIP, 0x100, 0, false},
        {LIGHTMAP_WHITEIMAGE, 2, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, 0x100, 0x13, false},
        {1, 2, CGEN_IDENTITY, AGEN_IDENTITY, 0x100, 0x13, true},
    };
    // one stage per pass: no collapse without a second texture unit
    auto activeTexture = glt.ActiveTextureARB;
    glt.ActiveTextureARB = nullptr;
    int n = 0;
    for (const Case &c : cases) {
        // Each row gets a new name with an image but no script, so the shader must be built from
        // the image and the lightmap index alone.
        std::string name = "implicit" + std::to_string(n++);
        Image(name);
        shader_t *s = Find(name.c_str(), c.lightmap);
        ASSERT_FALSE(s->defaultShader) << name;
        ASSERT_EQ(s->numUnfoggedPasses, c.passes) << name;
        const shaderStage_t *st = s->unfoggedStages[0];
        EXPECT_EQ(st->rgbGen, c.rgbGen0) << name;
        EXPECT_EQ(st->alphaGen, c.alphaGen0) << name;
        EXPECT_EQ(st->stateBits, c.state0) << name;
        EXPECT_EQ(st->bundle[0].isLightmap, c.lightmapStage) << name;
        EXPECT_FALSE(s->explicitlyDefined);
        if (c.passes == 2) {
            EXPECT_EQ(s->unfoggedStages[1]->stateBits, c.state1) << name;
            EXPECT_EQ(s->unfoggedStages[1]->rgbGen, CGEN_IDENTITY) << name;
            // The first stage is the light and the picture is multiplied over it. Both two-pass
            // rows show the white image here, since the lightmap slots hold it too.
            EXPECT_EQ(st->bundle[0].image[0], tr.whiteImage) << name;
        }
    }
    glt.ActiveTextureARB = activeTexture;
    PrintCapture capture;
    EXPECT_EQ(Find("missing/picture"), R_DefaultShader());
    EXPECT_NE(capture.text().find("Couldn't find image for shader missing/picture\n"), std::string::npos);
    EXPECT_EQ(RE_RegisterShader(nullptr), 0);
}

/* ---------------------------------------------------------- sorting */

TEST_F(Shaders, SortedInsertionRenumbersQueuedDrawSurfaces) {
    // s4a and s4b share the opaque sort value and s10 is additive, so s4b belongs between the
    // other two.
    Script("s.shader",
           "s4a\n{\n{\nmap pic.tga\n}\n}\n"
           "s10\n{\nsort additive\n{\nmap pic.tga\n}\n}\n"
           "s4b\n{\n{\nmap pic2.tga\n}\n}\n");
    Reload();
    // s4b is deliberately not looked up yet: making it later, with surfaces already queued, is
    // what sets off the renumbering.
    shader_t *a = Find("s4a");
    shader_t *ten = Find("s10");
    shader_t *shadow = R_ShadowShader();
    ASSERT_EQ(ten->sort, SS_BLEND1);
    // The indices are copied now because the fields themselves change when s4b is inserted.
    const int aIndex = a->sortedIndex, tenIndex = ten->sortedIndex, shadowIndex = shadow->sortedIndex;
    ASSERT_LT(aIndex, tenIndex);
    ASSERT_LT(tenIndex, shadowIndex);

    // The queued command keeps a pointer to this array, so it is static and stays valid after the
    // test body ends.
    static drawSurf_t surfs[3];
    // The shader's sorted index sits in the high bits of the key. The low bits differ for each
    // surface and must come through unchanged. The cast to 64 bits comes before the shift, so no
    // index bits are lost.
    surfs[0].sort = ((uint64_t)aIndex << QSORT_SHADERNUM_SHIFT) | 0x105;
    surfs[1].sort = ((uint64_t)tenIndex << QSORT_SHADERNUM_SHIFT) | (1021u << 8) | 7;
    surfs[2].sort = ((uint64_t)shadowIndex << QSORT_SHADERNUM_SHIFT) | QSORT_STATICMODEL_FLAG;
    // A command of another kind goes first, so the renumbering has to step over it to reach the
    // surfaces.
    R_QueueSetColor(nullptr);
    auto *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(drawSurfsCommand_t));
    ASSERT_NE(cmd, nullptr);
    cmd->commandId = RCMD_DRAW_SURFACES;
    cmd->drawSurfs = surfs;
    cmd->numDrawSurfs = 3;

    // The new shader goes behind those of equal sort value, directly after s4a. Everything above
    // it moves up by one, in the shaders and in the queued keys alike.
    shader_t *b = Find("s4b");
    EXPECT_EQ(b->sortedIndex, aIndex + 1);
    EXPECT_EQ(ten->sortedIndex, tenIndex + 1);
    EXPECT_EQ(shadow->sortedIndex, shadowIndex + 1);
    // The first surface lies below the insertion point, so its key keeps the old index; the other
    // two are raised by one.
    EXPECT_EQ(surfs[0].sort, ((uint64_t)aIndex << QSORT_SHADERNUM_SHIFT) | 0x105);
    EXPECT_EQ(surfs[1].sort, ((uint64_t)(tenIndex + 1) << QSORT_SHADERNUM_SHIFT) | (1021u << 8) | 7);
    EXPECT_EQ(surfs[2].sort, ((uint64_t)(shadowIndex + 1) << QSORT_SHADERNUM_SHIFT) | QSORT_STATICMODEL_FLAG);
    // Two rules hold over the whole table: a shader's sortedIndex is its position, and sort values
    // never fall from one position to the next.
    for (int i = 0; i < R_NumShaders(); i++) {
        EXPECT_EQ(R_SortedShader(i)->sortedIndex, i);
        if (i) {
            EXPECT_LE(R_SortedShader(i - 1)->sort, R_SortedShader(i)->sort);
        }
    }
    std::string sorted = ShaderList(true);
    EXPECT_LT(sorted.find(": s4b\n"), sorted.find(": s10\n"));
    EXPECT_LT(sorted.find(": s4a\n"), sorted.find(": s4b\n"));
}

/* -------------------------------------------------------- finishing */

struct FinishCase {
    // The text between the outer braces; the test adds the name and the braces.
    const char *body;
    float sort;
    // Passes left after collapsing: a merged pair counts as one, and a sky without stages as 0.
    int passes;
    const char *listed;  // the shaderlist line
};

TEST_F(Shaders, SortRulesAndStageCollapse) {
    // Row i becomes the shader named c followed by i. The listed texts and the checks after the
    // loops use these numbers, so a row put in the middle would shift them; add new rows at the
    // end.
    const FinishCase cases[] = {
        {"skyparms - 512 -", SS_ENVIRONMENT, 0, "0   E sky : c0\n"},
        {"polygonOffset\n{\nmap pic.tga\n}", SS_DECAL, 1, "1         E gen : c1\n"},
        {"{\nmap pic.tga\nblendfunc blend\n}", SS_BLEND0, 1, "1         E "},
        {"{\nmap pic.tga\nblendfunc blend\ndepthwrite\n}", SS_SEE_THROUGH, 1, "1         E "},
        {"sort 12\n{\nmap pic.tga\n}", 12, 1, "1         E "},
        {"sort nearest\n{\nmap pic.tga\n}", SS_NEAREST, 1, "1         E "},
        // the eight rows of the collapse table
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}", SS_OPAQUE, 1, "1   MT(m) E gen : c6\n"},
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc filter\n}", SS_OPAQUE, 1, "1   MT(m) E gen : c7\n"},
        {"{\nmap pic.tga\nblendfunc filter\n}\n{\nmap pic2.tga\nblendfunc filter\n}", SS_BLEND0, 1, "MT(m)"},
        {"{\nmap pic.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}\n{\nmap pic2.tga\nblendfunc filter\n}", SS_BLEND0, 1, "MT(m)"},
        {"{\nmap pic.tga\nblendfunc filter\n}\n{\nmap pic2.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}", SS_BLEND0, 1, "MT(m)"},
        {"{\nmap pic.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}\n{\nmap pic2.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}",
         SS_BLEND0, 1, "MT(m)"},
        {"{\nmap pic.tga\nrgbGen identity\n}\n{\nmap pic2.tga\nblendfunc add\nrgbGen identity\n}", SS_OPAQUE, 1,
         "1   MT(a) E gen : c12\n"},
        {"{\nmap pic.tga\nblendfunc add\nrgbGen identity\n}\n{\nmap pic2.tga\nblendfunc add\nrgbGen identity\n}",
         SS_BLEND0, 1, "MT(a)"},
        // near misses: higher state bits differ, unequal rgbGen, add
        // without identity colours, a pair outside the table
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc filter\nalphaFunc GE128\n}", SS_OPAQUE, 2,
         "2               E gen : c14\n"},
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc filter\nrgbGen vertex\n}", SS_OPAQUE, 2, "2     "},
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc add\n}", SS_OPAQUE, 2, "2     "},
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc blend\n}", SS_OPAQUE, 2, "2     "},
        // three stages: the merged stage is not examined again
        {"{\nmap pic.tga\n}\n{\nmap pic2.tga\nblendfunc filter\n}\n{\nmap red.tga\nblendfunc filter\n}", SS_OPAQUE, 2,
         "2   MT(m)       E gen : c18\n"},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); i++) text += "c" + std::to_string(i) + "\n{\n" + cases[i].body + "\n}\n";
    Script("f.shader", text);
    Reload();
    // Counted before the first lookup. The loop then makes the shaders in table order, so they
    // stand together at the end of the plain list.
    int first = R_NumShaders();
    for (size_t i = 0; i < std::size(cases); i++) {
        shader_t *s = Find(("c" + std::to_string(i)).c_str());
        ASSERT_FALSE(s->defaultShader) << i;
        EXPECT_EQ(s->sort, cases[i].sort) << i;
        EXPECT_EQ(s->numUnfoggedPasses, cases[i].passes) << i;
    }
    std::istringstream lines(ShaderList());
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(lines, line)) listed.push_back(line + "\n");
    for (size_t i = 0; i < std::size(cases); i++) {
        // The list opens with one line that is not a shader, hence the 1. With three shaders made
        // earlier, c0 would be entry 4. If the list is too short, at() throws instead of reading
        // past the end.
        const std::string &l = listed.at(1 + first + i);
        EXPECT_NE(l.find(cases[i].listed), std::string::npos) << i << ": " << l;
    }
    // the collapsed blends
    EXPECT_EQ(Find("c6")->unfoggedStages[0]->stateBits, 0x100u);
    // A merged pair still blends with what lies behind it: two multiplying stages keep a multiply
    // (0x13) and two adding stages keep an add (0x22). In c6 the lower stage is opaque, so no
    // blend bits remain.
    EXPECT_EQ(Find("c8")->unfoggedStages[0]->stateBits & 0xFFu, 0x13u);
    EXPECT_EQ(Find("c11")->unfoggedStages[0]->stateBits & 0xFFu, 0x13u);
    EXPECT_EQ(Find("c13")->unfoggedStages[0]->stateBits & 0xFFu, 0x22u);
    // The picture of the second stage ends up in the second bundle of the first.
    EXPECT_STREQ(Find("c7")->unfoggedStages[0]->bundle[1].image[0]->imgName, "pic2.tga");
}

// A stage without an image is dropped and the ones after it move up, so
// the active stages are always the first ones.
TEST_F(Shaders, AStageWithoutAnImageLeavesNoGap) {
    // The first stage has a colour wave but no map, so only the second one has an image.
    Script("f.shader", "gap\n{\n{\nrgbGen wave sin 0 1 0 1\n}\n{\nmap pic.tga\nblendfunc add\n}\n}\n");
    Reload();
    shader_t *s = Find("gap");
    ASSERT_EQ(s->numUnfoggedPasses, 1);
    ASSERT_TRUE(s->unfoggedStages[0] && s->unfoggedStages[0]->active);
    EXPECT_STREQ(s->unfoggedStages[0]->bundle[0].image[0]->imgName, "pic.tga");
}

TEST_F(Shaders, AddCollapseNeedsTheAddEnvironment) {
    // Set before the lookup, because stages are merged when the shader is made. The same pair
    // collapses as row c12 of SortRulesAndStageCollapse, where the setting is on.
    glConfig.textureEnvAddAvailable = 0;
    Script("f.shader", "addpair\n{\n{\nmap pic.tga\nrgbGen identity\n}\n{\nmap pic2.tga\nblendfunc add\nrgbGen identity\n}\n}\n");
    Reload();
    EXPECT_EQ(Find("addpair")->numUnfoggedPasses, 2);
}

TEST_F(Shaders, IteratorChoiceFollowsTheFastPathSetting) {
    UseLightmaps(1);
    Cvar_Set("r_ignoreFastPath", "0");
    Script("f.shader", "lmmt\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap pic.tga\nblendfunc filter\nrgbGen identity\n}\n}\n");
    Reload();
    // Index 0 is valid because one lightmap is in use, so the $lightmap stage counts as a lightmap
    // and the two stages can merge.
    shader_t *fast = Find("lmmt", 0);
    ASSERT_EQ(fast->numUnfoggedPasses, 1);
    EXPECT_EQ(fast->optimalStageIteratorFunc, RB_StageIteratorLightmappedMultitexture);
    // the lightmap bundle is moved to the second unit
    EXPECT_STREQ(fast->unfoggedStages[0]->bundle[0].image[0]->imgName, "pic.tga");
    EXPECT_TRUE(fast->unfoggedStages[0]->bundle[1].isLightmap);
    // In the list line, 1 is the number of passes, L marks a lightmapped shader and MT(m) a
    // multiplied pair.
    EXPECT_NE(ShaderList().find("1 L MT(m) E lmmt: lmmt\n"), std::string::npos) << ShaderList();

    Cvar_Set("r_ignoreFastPath", "1");
    // The iterator is picked when a shader is made. Without this, Find would return the existing
    // shader with its old choice. The pointer in fast is not used after it.
    Reload();
    EXPECT_EQ(Find("lmmt", 0)->optimalStageIteratorFunc, RB_StageIteratorGeneric);
}

TEST_F(Shaders, VertexLightCollapse) {
    UseLightmaps(1);
    Script("f.shader",
           "lit\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap pic.tga\nblendfunc filter\nrgbGen identity\n}\n}\n"
           "grid\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap pic.tga\nblendfunc filter\nrgbGen identity\n}\n}\n"
           "glow\n{\nsort additive\n{\nmap $lightmap\n}\n{\nmap pic.tga\nblendfunc add\nrgbGen oneMinusEntity\n}\n}\n");
    Reload();
    // The flag is set directly and only around the three lookups, since the collapse happens while
    // a shader is made.
    int saved = r_vertexLight->integer;
    r_vertexLight->integer = 1;
    shader_t *lit = Find("lit", 0);
    shader_t *grid = Find("grid", LIGHTMAP_NONE);
    shader_t *glow = Find("glow", 0);
    r_vertexLight->integer = saved;

    ASSERT_EQ(lit->numUnfoggedPasses, 1);
    // The lightmap stage is gone and the picture stage takes its place. It has lost its filter
    // blend, because nothing lies below it any more, and gets its light from the vertex colours.
    const shaderStage_t *st = lit->unfoggedStages[0];
    EXPECT_STREQ(st->bundle[0].image[0]->imgName, "pic.tga");
    EXPECT_EQ(st->stateBits, 0x100u);
    EXPECT_EQ(st->rgbGen, CGEN_EXACT_VERTEX);
    EXPECT_EQ(st->alphaGen, AGEN_SKIP);
    EXPECT_EQ(lit->lightmapIndex, LIGHTMAP_NONE);  // no lightmap stage is left
    // The same script without a lightmap index is lit by the light grid instead.
    EXPECT_EQ(grid->unfoggedStages[0]->rgbGen, CGEN_LIGHTING_GRID);

    // This shader is additive, not opaque, and is not cut down to one stage. The picture replaces
    // the lightmap in the first stage, and the oneMinusEntity colour gives way to identity
    // lighting.
    ASSERT_EQ(glow->numUnfoggedPasses, 2);
    EXPECT_STREQ(glow->unfoggedStages[0]->bundle[0].image[0]->imgName, "pic.tga");
    EXPECT_EQ(glow->unfoggedStages[0]->rgbGen, CGEN_IDENTITY_LIGHTING);
}

/* ----------------------------------------------------------- parser */

struct ParseCase {
    const char *script;                           // "t" and its body
    // Only has to occur somewhere in the output, so other messages may be printed too. Null skips
    // the check; it does not demand silence.
    const char *warning;                          // printed, or null
    // True if the lookup must end in the default shader. A warning alone does not decide this: an
    // invalid cull word is reported and the shader is kept.
    bool defaulted;
    std::function<void(const shader_t *)> check;  // on a shader that parsed
};

TEST_F(Shaders, ParserTable) {
    // The checks capture this helper by reference, which is fine because they run before the test
    // returns.
    auto stage = [](const shader_t *s, int i) { return s->unfoggedStages[i]; };
    const ParseCase cases[] = {
        {"t\n{\n}\n", nullptr, true, nullptr},
        {"t\n{\nsurfaceParm fog\n}\n", nullptr, false,
         [](const shader_t *s) {
             // An empty body is defaulted, but this one is kept although it has no stages: the fog
             // parameter makes it a shader of its own.
             EXPECT_EQ(s->numUnfoggedPasses, 0);
             EXPECT_EQ(s->contentFlags, CONTENTS_FOG);
             EXPECT_TRUE(s->explicitlyDefined);
         }},
        {"t\n{\n{\nmap pic.tga\nblendfunc GL_ONE GL_ZERO\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits, 0x100u); }},
        {"t\n{\n{\nmap pic.tga\ndepthwrite\nblendfunc add\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits, 0x122u); }},
        {"t\n{\n{\nmap pic.tga\nblendfunc add\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits, 0x22u); }},
        {"t\n{\ncull front\n{\nmap pic.tga\n}\n}\n", "WARNING: invalid cull parm 'front' in shader 't'\n", false,
         [](const shader_t *s) { EXPECT_EQ(s->cullType, CT_FRONT_SIDED); }},
        {"t\n{\ncull twosided\n{\nmap pic.tga\n}\n}\n", nullptr, false,
         [](const shader_t *s) { EXPECT_EQ(s->cullType, CT_TWO_SIDED); }},
        {"t\n{\n{\nanimMap 5 red.tga green.tga blue.tga\n}\n}\n", nullptr, false,
         [&](const shader_t *s) {
             // The number after animMap is the speed and the names after it are the frames, so
             // three names fill images 0 to 2.
             const textureBundle_t &b = stage(s, 0)->bundle[0];
             EXPECT_EQ(b.numImageAnimations, 3);
             EXPECT_EQ(b.imageAnimationSpeed, 5);
             EXPECT_STREQ(b.image[2]->imgName, "blue.tga");
         }},
        {"t\n{\n{\nanimMap 5 red.tga nope.tga\n}\n}\n", "WARNING: R_FindImageFile could not find 'nope.tga' in shader 't'\n",
         true, nullptr},
        {"t\n{\n{\nmap pic.tga\n}\nnomipmaps\n{\nmap pic2.tga\nblendfunc add\n}\n}\n", nullptr, false,
         [&](const shader_t *s) {
             // The keyword affects the stages that follow it, not the one already parsed, so its
             // place in the script matters.
             EXPECT_EQ(stage(s, 0)->noMipMaps, 0);
             EXPECT_EQ(stage(s, 1)->noMipMaps, 1);
         }},
        {"t\n{\n{\nmap pic.tga\ntcMod scale 2\ntcMod scroll 1 2\n}\n}\n", "WARNING: missing scale parms in shader 't'\n",
         false,
         [&](const shader_t *s) {
             // The broken scale still uses up a slot, so the count is 2 and the scroll lands in
             // the second one.
             const textureBundle_t &b = stage(s, 0)->bundle[0];
             ASSERT_EQ(b.numTexMods, 2);
             EXPECT_EQ(b.texMods[0].type, TMOD_NONE);  // ends the list
             EXPECT_EQ(b.texMods[1].type, TMOD_SCROLL);
         }},
        {"t\n{\n{\nmap\npic.tga\n}\n}\n", "WARNING: missing parameter for 'map' keyword in shader 't'\n", true, nullptr},
        {"t\nfoo\n", "WARNING: expecting '{', found 'foo' instead in shader 't'\n", true, nullptr},
        {"t\n{\n{\nmap pic.tga\n}\n", "WARNING: no concluding '}' in shader t\n", true, nullptr},
        {"t\n{\n{\nmap pic.tga\n", "WARNING: no matching '}' found\n", true, nullptr},
        {"t\n{\nbogus\n}\n", "WARNING: unknown general shader parameter 'bogus' in 't'\n", true, nullptr},
        {"t\n{\n{\nbogus\n}\n}\n", "WARNING: unknown parameter 'bogus' in shader 't'\n", true, nullptr},
        {"t\n{\n{\nmap pic.tga\nnextBundle\nmap pic2.tga\nnextBundle\n}\n}\n",
         "WARNING: too many nextBundle commands in shader 't'\n", true, nullptr},
        {"t\n{\n{\nmap pic.tga\nrgbGen const ( 2 0.5 -1 )\nalphaGen const 3\n}\n}\n", nullptr, false,
         [&](const shader_t *s) {
             // Values are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and is stored as
             // 127. The alpha of 3 is clamped to 255 in the same way as the red of 2.
             const byte *c = stage(s, 0)->constantColor;
             EXPECT_EQ(c[0], 255);  // clamped, not wrapped
             EXPECT_EQ(c[1], 127);
             EXPECT_EQ(c[2], 0);
             EXPECT_EQ(c[3], 255);
         }},
        {"t\n{\n{\nmap pic.tga\nrgbGen wave bogus 0 1 0 1\n}\n}\n", "WARNING: invalid genfunc name 'bogus' in shader 't'\n",
         false, [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->rgbWave.func, GF_SIN); }},
        {"t\n{\n{\nmap pic.tga\nrgbGen wave sin 0 1\n}\n}\n", "WARNING: missing waveform parm in shader 't'\n", false,
         nullptr},
        {"t\n{\n{\nmap pic.tga\nalphaFunc GE129\n}\n}\n", "WARNING: invalid alphaFunc name 'GE129' in shader 't'\n", false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits & GLS_ATEST_BITS, 0u); }},
        {"t\n{\n{\nmap pic.tga\nalphaFunc GE128\nnoDepthTest\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits, (uint32_t)(GLS_ATEST_GE_80 | 0x400)); }},
        {"t\n{\n{\nmap pic.tga\nblendfunc GL_FOO GL_ONE\n}\n}\n",
         "WARNING: unknown blend mode 'GL_FOO' in shader 't', substituting GL_ONE\n", false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->stateBits & 0xFFu, 0x22u); }},
        {"t\n{\ndeformVertexes wave 0 sin 0 1 0 1\n{\nmap pic.tga\n}\n}\n",
         "WARNING: illegal div value of 0 in deformVertexes command for shader 't'\n", false,
         [](const shader_t *s) { EXPECT_EQ(s->deforms[0].deformationSpread, 100.0f); }},
        {"t\n{\ndeformVertexes autosprite\ndeformVertexes bulge 1 2 3\ndeformVertexes move 0 0 1 sin 0 1 0 1\n"
         "deformVertexes autosprite2\n{\nmap pic.tga\n}\n}\n",
         "WARNING: MAX_SHADER_DEFORMS in 't'\n", false,
         [](const shader_t *s) {
             // Four deforms are given and three fit. The fourth is dropped with a warning while
             // the first three stay as written.
             EXPECT_EQ(s->numDeforms, 3);
             EXPECT_EQ(s->deforms[1].deformation, DEFORM_BULGE);
             EXPECT_EQ(s->deforms[2].moveVector[2], 1.0f);
         }},
        {"t\n{\ndeformVertexes flap s 4 sin 0 1 0 1 0.25\n{\nmap pic.tga\n}\n}\n",
         "WARNING: missing deformVertexes parm 'max' in shader 't'\n\n", false,
         [](const shader_t *s) {
             EXPECT_EQ(s->deforms[0].deformation, DEFORM_FLAP_S);
             // The spread is one divided by the number after the direction, so 4 gives 0.25. The
             // last number in the script is the minimum, whose missing partner causes the warning.
             EXPECT_EQ(s->deforms[0].deformationSpread, 0.25f);
             EXPECT_TRUE(s->needsNormal);
         }},
        {"t\n{\nskyparms -\n}\n", "WARNING: 'skyParms' missing parameter in shader 't'\n", true, nullptr},
        {"t\n{\nsort\n{\nmap pic.tga\n}\n}\n", "WARNING: missing sort parameter in shader 't'\n", false, nullptr},
        {"t\n{\nspritegen oriented\nspritescale 2\n{\nmap pic.tga\nalphaGen portal\n}\n}\n",
         "WARNING: missing range parameter for alphaGen portal in shader 't', defaulting to 256\n", false,
         [](const shader_t *s) {
             EXPECT_EQ(s->spriteOrientation, SPRITE_ORIENTED);
             EXPECT_EQ(s->spriteScale, 2.0f);
             // The range is read in a stage but kept on the shader as a whole. Without a number it
             // takes the default that the warning names.
             EXPECT_EQ(s->portalRange, 256.0f);
         }},
        {"t\n{\nqer_editorimage x.tga\nz7map_whatever 1 2\ntesssize 8\nsurfaceParm nolightmap\nsurfaceparm water\n"
         "{\nmap pic.tga\ntcGen vector ( 1 0 0 ) ( 0 1 0 )\nalphaGen sCoord 0 1 0.5\n}\n}\n",
         "WARNING: missing alphaGen s or tCoord parm 'max' in shader 't'\n", false,
         [&](const shader_t *s) {
             // The editor and map tool lines must be accepted, as an unknown general keyword would
             // default the shader. The two surface parameters set one flag each, in different
             // fields, and the spelling of the keyword may vary in case.
             EXPECT_EQ(s->surfaceFlags, 0x40000000);
             EXPECT_EQ(s->contentFlags, 0x20);
             EXPECT_EQ(stage(s, 0)->bundle[0].tcGen, TCGEN_VECTOR);
             EXPECT_EQ(stage(s, 0)->bundle[0].tcGenVectors[1][1], 1.0f);
             // The minimum of 0.5 is read before the missing maximum is noticed, so it is stored,
             // cut down from 127.5.
             EXPECT_EQ(stage(s, 0)->alphaConstMin, 127);
         }},
        {"t\n{\n{\nmap pic.tga\ntcGen vector ( 1 0 0 ) ( 0 1\n}\n}\n", "WARNING: missing vector element in shader 't'\n",
         false, nullptr},
        {"t\n{\n{\nmap pic.tga\nrgbGen vertex\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->alphaGen, AGEN_VERTEX); }},
        {"t\n{\n{\nmap pic.tga\nalphaGen entity\nrgbGen identity\n}\n}\n", nullptr, false,
         [&](const shader_t *s) { EXPECT_EQ(stage(s, 0)->alphaGen, AGEN_SKIP); }},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const ParseCase &c = cases[i];
        // Each row overwrites the same file, so one definition of "t" exists at a time.
        Script("t.shader", c.script);
        // Drops the shader of the row before, so that Find has to parse the new text. The capture
        // starts after this and holds only what the lookup prints.
        Reload();
        PrintCapture capture;
        shader_t *s = Find("t");
        std::string printed = capture.text();
        if (c.warning) {
            EXPECT_NE(printed.find(c.warning), std::string::npos) << i << ": " << printed;
        }
        // Checked for each row, with or without a warning, so a shader that fails silently is also
        // caught.
        EXPECT_EQ(s == R_DefaultShader(), c.defaulted) << i << ": " << printed;
        if (!c.defaulted && c.check) c.check(s);
    }
}

TEST_F(Shaders, ANinthStageFailsTheShader) {
    std::string text = "t\n{\n";
    // The whole shader is refused and replaced by the default; it does not carry on with the first
    // eight stages.
    for (int i = 0; i < 9; i++) text += "{\nmap pic.tga\nblendfunc add\n}\n";
    Script("t.shader", text + "}\n");
    Reload();
    PrintCapture capture;
    EXPECT_EQ(Find("t"), R_DefaultShader());
    EXPECT_NE(capture.text().find("WARNING: too many stages in shader 't'\n"), std::string::npos);
}

TEST_F(Shaders, ALongTcModLineStaysInItsBuffer) {
    std::string text = "t\n{\n{\nmap pic.tga\ntcMod scroll 1 2";
    // Adds 400 * 7 = 2800 characters to a single line, far more than the two numbers a scroll
    // needs.
    for (int i = 0; i < 400; i++) text += " 123456";
    Script("t.shader", text + "\n}\n}\n");
    Reload();
    PrintCapture capture;
    shader_t *s = Find("t");
    ASSERT_NE(s, R_DefaultShader());
    // The words that matter come first on the line, so the scroll is still read in full. The
    // surplus costs a warning, not the shader.
    EXPECT_EQ(s->unfoggedStages[0]->bundle[0].texMods[0].type, TMOD_SCROLL);
    EXPECT_EQ(s->unfoggedStages[0]->bundle[0].texMods[0].scroll[1], 2.0f);
    EXPECT_NE(capture.text().find("WARNING: tcMod line too long in shader 't'\n"), std::string::npos);
}

TEST_F(Shaders, AFifthTexModIsADropError) {
    std::string text = "t\n{\n{\nmap pic.tga\n";
    // Unlike a surplus stage or deform, a surplus texture change is not just a warning: the error
    // leaves Find as an exception, so no shader is returned.
    for (int i = 0; i < 5; i++) text += "tcMod rotate 10\n";
    Script("t.shader", text + "}\n}\n");
    Reload();
    EXPECT_ANY_THROW(Find("t"));
}

TEST_F(Shaders, VertexLitShadersTakeExactVertexUnlessHinted) {
    // Neither stage names an rgbGen, so the value checked below is the one chosen for a vertex-lit
    // shader. The hint parameter is the only difference between the two.
    Script("t.shader",
           "plain\n{\n{\nmap pic.tga\n}\n}\n"
           "hinted\n{\nsurfaceparm hint\n{\nmap pic.tga\n}\n}\n");
    Reload();
    EXPECT_EQ(Find("plain", LIGHTMAP_BY_VERTEX)->unfoggedStages[0]->rgbGen, CGEN_EXACT_VERTEX);
    EXPECT_EQ(Find("hinted", LIGHTMAP_BY_VERTEX)->unfoggedStages[0]->rgbGen, CGEN_IDENTITY_LIGHTING);
}

TEST_F(Shaders, ScriptFilesAreListedAndJoined) {
    // Both comment styles appear, one before the shader's name and one after a parameter. Neither
    // may be read as a name or an image.
    Script("one.shader", "// a comment\nfirst\n{\n{\nmap pic.tga /* inline */\n}\n}\n");
    Script("two.shader", "second\n{\n{\nmap pic2.tga\n}\n}\n");
    // The capture starts before Reload because the file names are printed while the scripts load.
    PrintCapture capture;
    Reload();
    std::string printed = capture.text();
    EXPECT_NE(printed.find("...loading 'scripts/one.shader'\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("...loading 'scripts/two.shader'\n"), std::string::npos);
    // Finding both shows that joining the files loses neither the first definition nor the last.
    // The flag also rules out shaders made from an image alone.
    EXPECT_TRUE(Find("first")->explicitlyDefined);
    EXPECT_TRUE(Find("second")->explicitlyDefined);
}

}  // namespace
}  // namespace tw
