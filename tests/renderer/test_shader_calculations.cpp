// The shader calculations against an independent Python model of their
// formulas (tests/renderer/calculation_model.py): waves per function, the
// wave colour and alpha, every texture modification and the environment
// coordinates; and the colour, alpha and coordinate generators and the
// deforms against what their rules give by hand.
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "core/cvar.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Puts a known batch of vertices into the global `tess`, runs one calculation or a whole stage on
// it and reads the result from the same arrays. Where a Python model exists, each case pairs a
// text line for the model with a closure for the engine: all lines go to a single Python run, then
// the closures are run in the same order and compared with its output lines. The other tests
// compare with values worked out by hand. The calculations also read rb_entity, rb_view, tr and
// tess.shaderTime, so a test sets the ones it depends on before the call.
class Calculations : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        tess.shader = &cs.shader;
        FillBatch(4);
        // Most tests need no triangles; the sprite deforms, which work on quads, set their own
        // indexes.
        tess.numIndexes = 0;
        rb_entity = nullptr;
    }
    // rb_entity may point at a local of the finished test and tess.shader points into cs, which
    // dies with the fixture, so neither should be left for later code.
    void TearDown() override {
        rb_entity = nullptr;
        RB_InitTessellation();
        RecordingRenderer::TearDown();
    }
    CodeShader cs;
};

// Starts Python once for all cases, since a start per case would be slow. The script answers with
// one line per case in the order given, and callers rely on that order.
static std::string Model(const std::vector<std::string> &cases) {
    std::vector<std::string> args = {std::string(TEST_SOURCE_DIR) + "/renderer/calculation_model.py"};
    args.insert(args.end(), cases.begin(), cases.end());
    RunResult r = RunProgram(SYSTEM_PYTHON, args, "", "", 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Stops at the first thing that isn't a number, so an error text gives too few values and fails
// the size check in CheckAgainstModel.
static std::vector<double> Numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<double> v;
    double d;
    while (in >> d) v.push_back(d);
    return v;
}

static std::string Join(std::initializer_list<double> v) {
    std::string s;
    char b[32];
    for (double d : v) {
        snprintf(b, sizeof(b), "%s%g", s.empty() ? "" : ",", d);
        s += b;
    }
    return s;
}

// Each case: the model's line, and the engine's numbers for it.
struct ModelCase {
    std::string model;
    // Called only after all the cases are built and the model has answered, so it has to set the
    // time and other globals itself.
    std::function<std::vector<double>()> engine;
};

// The engine's closures run here, one at a time, against the model's lines. The sizes are compared
// first because the loop below indexes both vectors by the length of `want`.
static void CheckAgainstModel(const std::vector<ModelCase> &cases, double tolerance) {
    std::vector<std::string> lines;
    for (const ModelCase &c : cases) lines.push_back(c.model);
    std::istringstream out(Model(lines));
    for (const ModelCase &c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(out, line)) << c.model;
        std::vector<double> want = Numbers(line), got = c.engine();
        ASSERT_EQ(want.size(), got.size()) << c.model;
        for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tolerance) << c.model << " [" << i << "]";
    }
}

// The arguments stand in the same order as in the model's wave lines: function, base, amplitude,
// phase, frequency.
static waveForm_t Wave(int func, float base, float amp, float phase, float freq) {
    waveForm_t w{};
    w.func = func, w.base = base, w.amplitude = amp, w.phase = phase, w.frequency = freq;
    return w;
}

/* ---------------------------------------------------------------- waves */

TEST_F(Calculations, WavesOfEveryFunctionMatchTheModel) {
    // Five functions at four times with two settings make 40 cases. The second setting also runs
    // past one period: phase 0.125 + 0.75 * 3 = 2.375, so the position has to wrap.
    std::vector<ModelCase> cases;
    for (int func = 1; func <= 5; func++)
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f})
            for (auto [base, amp, phase, freq] : {std::tuple{0.f, 1.f, 0.f, 1.f}, std::tuple{0.25f, 2.f, 0.125f, 3.f}})
                cases.push_back({"wave:" + Join({(double)func, base, amp, phase, freq, t}), [=] {
                                     // The closure captures by value because the loop variables
                                     // are gone by the time it runs.
                                     tess.shaderTime = t;
                                     waveForm_t w = Wave(func, base, amp, phase, freq);
                                     return std::vector<double>{EvalWaveForm(&w)};
                                 }});
    CheckAgainstModel(cases, 1e-5);
}

TEST_F(Calculations, OnlyTheFiveTablesCanBeEvaluated) {
    // These lie just outside 1 to 5. The message must name both the number and the shader.
    for (int func : {0, 6, 7}) {
        waveForm_t w = Wave(func, 0, 1, 0, 1);
        ExpectDrop([&] { EvalWaveForm(&w); }, "TableForFunc called with invalid function '" + std::to_string(func) +
                                                   "' in shader 'code/shader'\n");
    }
}

TEST_F(Calculations, WaveColourAndAlphaMatchTheModel) {
    std::vector<ModelCase> cases;
    for (float light : {1.0f, 0.5f})
        for (float t : {0.0f, 0.3f, 0.6f})
            cases.push_back({"rgbwave:" + Join({1, 0.5, 0.75, 0, 1, t, light}), [=] {
                                 tess.shaderTime = t;
                                 // Set and restored inside the closure, because the cases with
                                 // full and half light run one after another much later than this
                                 // loop.
                                 float keep = tr.identityLight;
                                 tr.identityLight = light;
                                 waveForm_t w = Wave(GF_SIN, 0.5f, 0.75f, 0, 1);
                                 RB_CalcWaveColor(&w, tess.colors, nullptr);
                                 tr.identityLight = keep;
                                 // Vertex 3 is the last of the batch, so this also shows that the
                                 // colour reaches every vertex. The wave 0.5 + 0.75 * sin goes
                                 // above 1 at time 0.3, about 1.21, and must be limited to fit a
                                 // byte.
                                 byte *c = tess.colors[3];
                                 return std::vector<double>{(double)c[0], (double)c[1], (double)c[2], (double)c[3]};
                             }});
    for (float t : {0.1f, 0.4f, 0.9f})
        cases.push_back({"alphawave:" + Join({3, 0.2, 1.5, 0.1, 2, t}), [=] {
                             tess.shaderTime = t;
                             // The wave can swing from -1.3 to 1.7, past both ends of what an
                             // alpha can hold.
                             waveForm_t w = Wave(GF_TRIANGLE, 0.2f, 1.5f, 0.1f, 2);
                             RB_CalcWaveAlpha(&w, tess.colors);
                             return std::vector<double>{(double)tess.colors[0][3]};
                         }});
    // No tolerance: the results are whole bytes, so rounding where the model truncates would
    // already fail.
    CheckAgainstModel(cases, 0);
}

/* ------------------------------------------------ texture modifications */

TEST_F(Calculations, TextureModificationsMatchTheModel) {
    // Sets up a single vertex at index 0. Its position is there for the turbulence case, whose
    // model line carries the same 40, 96, -24.
    auto st = [](float s, float t) {
        tess.texcoords[0][0][0] = s, tess.texcoords[0][0][1] = t;
        tess.numVertexes = 1;
        tess.xyz[0][0] = 40, tess.xyz[0][1] = 96, tess.xyz[0][2] = -24;
    };
    auto out = [] { return std::vector<double>{tess.texcoords[0][0][0], tess.texcoords[0][0][1]}; };
    // Each model line repeats the numbers in its closure, so the two must be changed together.
    // Capturing by reference is fine here because the closures run before this function returns.
    std::vector<ModelCase> cases = {
        {"scroll:0.5,0,3,0,0", [&] { st(0, 0), tess.shaderTime = 3; const float v[2] = {0.5f, 0}; RB_CalcScrollTexCoords(v, tess.texcoords[0]); return out(); }},
        {"scroll:-0.3,1.7,2.5,0.2,0.4", [&] { st(0.2f, 0.4f), tess.shaderTime = 2.5f; const float v[2] = {-0.3f, 1.7f}; RB_CalcScrollTexCoords(v, tess.texcoords[0]); return out(); }},
        {"scale:2,0.5,0.3,0.8", [&] { st(0.3f, 0.8f); const float v[2] = {2, 0.5f}; RB_CalcScaleTexCoords(v, tess.texcoords[0]); return out(); }},
        {"transform:1,0.5,-0.25,2,0.1,0.2,0.3,0.4", [&] { st(0.3f, 0.4f); const float m[2][2] = {{1, 0.5f}, {-0.25f, 2}}; const float tr2[2] = {0.1f, 0.2f}; RB_CalcTransformTexCoords(m, tr2, tess.texcoords[0]); return out(); }},
        {"rotate:90,1,0.25,0.5", [&] { st(0.25f, 0.5f), tess.shaderTime = 1; RB_CalcRotateTexCoords(90, tess.texcoords[0]); return out(); }},
        {"rotate:-33,2.2,0.7,0.1", [&] { st(0.7f, 0.1f), tess.shaderTime = 2.2f; RB_CalcRotateTexCoords(-33, tess.texcoords[0]); return out(); }},
        {"stretch:1,1,0.5,0,1,0.1,0.2,0.9", [&] { st(0.2f, 0.9f), tess.shaderTime = 0.1f; waveForm_t w = Wave(GF_SIN, 1, 0.5f, 0, 1); RB_CalcStretchTexCoords(&w, tess.texcoords[0]); return out(); }},
        {"turb:0.25,0.1,2,0.7,40,96,-24,0.5,0.5", [&] { st(0.5f, 0.5f), tess.shaderTime = 0.7f; waveForm_t w = Wave(GF_SIN, 0, 0.25f, 0.1f, 2); RB_CalcTurbulentTexCoords(&w, tess.texcoords[0]); return out(); }},
        {"environment:10,20,30,0,0.6,0.8,100,-50,70", [&] {
             tess.numVertexes = 1;
             tess.xyz[0][0] = 10, tess.xyz[0][1] = 20, tess.xyz[0][2] = 30;
             tess.normal[0][0] = 0, tess.normal[0][1] = 0.6f, tess.normal[0][2] = 0.8f;
             rb_view.viewOrigin[0] = 100, rb_view.viewOrigin[1] = -50, rb_view.viewOrigin[2] = 70;
             RB_CalcEnvironmentTexCoords(tess.texcoords[0]);
             return out();
         }},
    };
    // Looser than for the waves, since several float operations follow each other here while
    // Python works in double.
    CheckAgainstModel(cases, 2e-5);
}

// 90 degrees per second at time 1 is a quarter of the 1024 entries, taken negative: -256 wraps to
// 768. The cosine is read a quarter of the table further on, at 0.
TEST_F(Calculations, RotationIndexesTheSineTableAsItsRuleSays) {
    tess.shaderTime = 1;
    tess.numVertexes = 1;
    tess.texcoords[0][0][0] = 1, tess.texcoords[0][0][1] = 0;
    RB_CalcRotateTexCoords(90, tess.texcoords[0]);
    // index -256: sn = sine[768], cs = sine[0] = 0
    float sn = r_sinTable[768];
    // The turn is about the middle of the texture, (0.5, 0.5). With sn at -1 the corner (1, 0)
    // goes to (0, 0); a turn about the origin would give (0, -1).
    EXPECT_FLOAT_EQ(tess.texcoords[0][0][0], 0.5f + 0.5f * sn);
    EXPECT_FLOAT_EQ(tess.texcoords[0][0][1], sn + 0.5f - 0.5f * sn);
}

// stretch sin 0 1 0 1 at time 0 divides by a wave of 0
TEST_F(Calculations, StretchThroughZeroStaysFinite) {
    tess.shaderTime = 0;
    tess.texcoords[0][1][0] = 0.3f, tess.texcoords[0][1][1] = 0.6f;
    waveForm_t w = Wave(GF_SIN, 0, 1, 0, 1);
    RB_CalcStretchTexCoords(&w, tess.texcoords[0]);
    EXPECT_TRUE(std::isfinite(tess.texcoords[0][1][0]));
    // A wave of 0 has no inverse to scale by, and the rule is then to leave the coordinates as
    // they were.
    EXPECT_FLOAT_EQ(tess.texcoords[0][1][0], 0.3f);
    EXPECT_FLOAT_EQ(tess.texcoords[0][1][1], 0.6f);
}

/* --------------------------------------------------- colours and alphas */

struct ColourCase {
    const char *what;
    int rgbGen, alphaGen;
    // Sets both the float and the byte form of the light. The byte is truncated, so 0.5 gives 127.
    float identityLight;
    bool withEntity;
    std::vector<int> vertex1;  // colours of vertex 1 afterwards
};

// Products are truncated, not rounded. At half light the vertex colour 11 becomes 5.5 and then 5;
// one minus vertex gives (255 - 10) * 0.5 = 122.5, stored as 122. Light scales the colour only:
// that row's alpha is 255 - 13 = 242 in full. The row for full light also shows that plain vertex
// colours bring their own alpha along, 13, even with the identity alpha generator.
TEST_F(Calculations, EveryColourAndAlphaGenerator) {
    // vertex 1's own colour is (10, 11, 12, 13); 77 marks "unchanged"
    const ColourCase cases[] = {
        {"identityLighting", CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, 1, false, {255, 255, 255, 255}},
        {"identityLighting at half light", CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, 0.5f, false, {127, 127, 127, 255}},
        {"identity keeps its alpha", CGEN_IDENTITY, AGEN_IDENTITY, 0.5f, false, {255, 255, 255, 255}},
        {"entity", CGEN_ENTITY, AGEN_ENTITY, 1, true, {200, 100, 50, 25}},
        {"entity without one", CGEN_ENTITY, AGEN_ENTITY, 1, false, {77, 77, 77, 77}},
        {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY, AGEN_ONE_MINUS_ENTITY, 1, true, {55, 155, 205, 230}},
        {"exactVertex", CGEN_EXACT_VERTEX, AGEN_VERTEX, 0.5f, false, {10, 11, 12, 13}},
        {"vertex at full light keeps alpha", CGEN_VERTEX, AGEN_IDENTITY, 1, false, {10, 11, 12, 13}},
        {"vertex at half light", CGEN_VERTEX, AGEN_IDENTITY, 0.5f, false, {5, 5, 6, 255}},
        {"oneMinusVertex at half light", CGEN_ONE_MINUS_VERTEX, AGEN_ONE_MINUS_VERTEX, 0.5f, false, {122, 122, 121, 242}},
        {"lightingGrid", CGEN_LIGHTING_GRID, AGEN_IDENTITY, 1, false, {77, 77, 77, 77}},
        {"lightingSpherical", CGEN_LIGHTING_SPHERICAL, AGEN_SKIP, 1, false, {77, 77, 77, 77}},
        {"const", CGEN_CONST, AGEN_CONST, 1, false, {9, 8, 7, 6}},
        {"2D colour", CGEN_2D_COLOR, AGEN_GLOBAL, 1, false, {1, 2, 3, 4}},
        {"code 13 lights as identity", CGEN_13, AGEN_IDENTITY, 1, false, {255, 255, 255, 255}},
        {"code 15 leaves colours", CGEN_15, AGEN_SKYALPHA, 1, false, {77, 77, 77, 0}},
        {"oneMinusSkyAlpha", CGEN_LIGHTING_GRID, AGEN_ONE_MINUS_SKYALPHA, 1, false, {77, 77, 77, 255}},
        {"dot leaves alpha", CGEN_CONST, AGEN_DOT, 1, false, {9, 8, 7, 6}},
        {"no alpha given after const", CGEN_CONST, AGEN_IDENTITY, 1, false, {9, 8, 7, 255}},
    };
    tessEntity_t ent{};
    ent.shaderRGBA[0] = 200, ent.shaderRGBA[1] = 100, ent.shaderRGBA[2] = 50, ent.shaderRGBA[3] = 25;
    backEnd.color2D[0] = 1, backEnd.color2D[1] = 2, backEnd.color2D[2] = 3, backEnd.color2D[3] = 4;
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.what);
        // tr is global and outlives the fixture, so both forms of the light are kept and put back
        // after each case.
        float keepLight = tr.identityLight;
        int keepByte = tr.identityLightByte;
        tr.identityLight = c.identityLight;
        tr.identityLightByte = (int)(255 * c.identityLight);
        rb_entity = c.withEntity ? &ent : nullptr;
        // The vertex rows expect the batch's own colours, so these are marked as present.
        tess.vertexColorsValid = 1;
        // Has to come before ComputeColors in every pass: it wipes the last case's result, and a
        // channel that still reads 77 was not written.
        memset(tess.colors, 77, sizeof(tess.colors));
        shaderStage_t &st = cs.stage();
        st.rgbGen = c.rgbGen, st.alphaGen = c.alphaGen;
        st.constantColor[0] = 9, st.constantColor[1] = 8, st.constantColor[2] = 7, st.constantColor[3] = 6;
        ComputeColors(&st);
        tr.identityLight = keepLight;
        tr.identityLightByte = keepByte;
        EXPECT_EQ(std::vector<int>(tess.colors[1], tess.colors[1] + 4), c.vertex1);
    }
}

// Vertex 0 is 50 away with a range of 100, which gives 0.5 * 255 = 127.5, cut to 127. Vertex 1 is
// at three times the range and stops at 255.
TEST_F(Calculations, PortalAlphaIsDistanceOverRange) {
    cs.shader.portalRange = 100;
    cs.stage().rgbGen = CGEN_IDENTITY, cs.stage().alphaGen = AGEN_PORTAL;
    tess.numVertexes = 2;
    tess.xyz[0][0] = 50, tess.xyz[0][1] = 0, tess.xyz[0][2] = 0;
    tess.xyz[1][0] = 0, tess.xyz[1][1] = 300, tess.xyz[1][2] = 0;
    memset(rb_view.viewOrigin, 0, sizeof(rb_view.viewOrigin));
    ComputeColors(&cs.stage());
    EXPECT_EQ(tess.colors[0][3], 127);
    EXPECT_EQ(tess.colors[1][3], 255);
}

TEST_F(Calculations, DiffuseLightAndSpecularAlpha) {
    tessEntity_t ent{};
    ent.lightDir[2] = 1;
    ent.ambientLight[0] = ent.ambientLight[1] = ent.ambientLight[2] = 40;
    // Vertex 0 faces the light and gets ambient plus directed light: 40 + 100 = 140, 40 + 300
    // limited to 255, and 40 + 0. Vertex 1 is turned away and keeps the ambient 40, as negative
    // light is not subtracted.
    ent.directedLight[0] = 100, ent.directedLight[1] = 300, ent.directedLight[2] = 0;
    byte ambient[4] = {40, 40, 40, 255};
    // The same ambient light as packed bytes. It has to agree with the floats above, so that a
    // vertex without directed light gets the same colour from either form.
    memcpy(&ent.ambientLightInt, ambient, 4);
    rb_entity = &ent;
    tess.numVertexes = 2;
    tess.normal[1][2] = -1;  // faces away
    RB_CalcDiffuseColor(tess.colors);
    EXPECT_EQ(std::vector<int>(tess.colors[0], tess.colors[0] + 4), (std::vector<int>{140, 255, 40, 255}));
    EXPECT_EQ(std::vector<int>(tess.colors[1], tess.colors[1] + 4), (std::vector<int>{40, 40, 40, 255}));

    // light and viewer straight above a vertex at the origin: full mirror
    tess.numVertexes = 1;
    memset(tess.xyz[0], 0, sizeof(tess.xyz[0]));
    tess.normal[0][0] = 0, tess.normal[0][1] = 0, tess.normal[0][2] = 1;
    rb_view.viewOrigin[0] = 0, rb_view.viewOrigin[1] = 0, rb_view.viewOrigin[2] = 10;
    const float light[3] = {0, 0, 5};
    RB_CalcSpecularAlpha(light, tess.colors);
    EXPECT_EQ(tess.colors[0][3], 255);
    // The light is now behind the surface, so the reflection points away from the viewer and the
    // alpha falls to 0.
    const float below[3] = {0, 0, -5};
    RB_CalcSpecularAlpha(below, tess.colors);
    EXPECT_EQ(tess.colors[0][3], 0);
}

/* ------------------------------------------------ coordinate generators */

TEST_F(Calculations, EveryCoordinateGenerator) {
    shaderStage_t &st = cs.stage();
    // Fills both bundles with 7 before each run, so a coordinate that still reads 7 was not
    // computed. Without this, the results of the run before would be taken for new ones.
    auto run = [&](int gen0, int gen1) {
        for (int b = 0; b < 2; b++)
            for (int i = 0; i < 4; i++) tess.texcoords[b][i][0] = tess.texcoords[b][i][1] = 7;
        st.bundle[0].tcGen = gen0;
        st.bundle[1].tcGen = gen1;
        ComputeTexCoords(&st);
    };
    run(TCGEN_IDENTITY, TCGEN_LIGHTMAP);
    EXPECT_EQ(tess.texcoords[0][2][0], 0);
    EXPECT_EQ(tess.texcoords[1][2][0], 0.5f);
    EXPECT_EQ(tess.texcoords[1][2][1], 0.25f);
    run(TCGEN_TEXTURE, TCGEN_ENVIRONMENT_MODEL);
    EXPECT_FLOAT_EQ(tess.texcoords[0][2][0], 0.2f);
    EXPECT_FLOAT_EQ(tess.texcoords[0][2][1], -0.2f);
    EXPECT_EQ(tess.texcoords[1][2][0], 7);  // not computed
    run(TCGEN_BAD, TCGEN_TEXTURE);  // none: neither bundle is computed
    EXPECT_EQ(tess.texcoords[0][2][0], 7);
    EXPECT_EQ(tess.texcoords[1][2][0], 7);
    // Each coordinate is the vertex position projected on one of the two vectors. Vertex 3 lies at
    // (3, 6, 9), so the vectors (1, 0, 0) and (0, 0, 0.5) give 3 and 4.5.
    st.bundle[0].tcGenVectors[0][0] = 1, st.bundle[0].tcGenVectors[1][2] = 0.5f;
    run(TCGEN_VECTOR, TCGEN_SUN_REFLECTION);
    EXPECT_EQ(tess.texcoords[0][3][0], 3);    // x of vertex 3
    EXPECT_EQ(tess.texcoords[0][3][1], 4.5f); // half its z
    EXPECT_EQ(tess.texcoords[1][3][0], 7);
}

TEST_F(Calculations, ModificationsRunInOrderAndUnknownOnesFail) {
    shaderStage_t &st = cs.stage();
    st.bundle[0].tcGen = TCGEN_TEXTURE;
    cs.addTexMod(0, TMOD_SCALE).scale[0] = 2, st.bundle[0].texMods[0].scale[1] = 2;
    texModInfo_t &scroll = cs.addTexMod(0, TMOD_SCROLL);
    scroll.scroll[0] = 0.25f;
    tess.shaderTime = 1;
    ComputeTexCoords(&st);
    // The other order would give (0.1 + 0.25) * 2 = 0.7 instead of 0.45.
    EXPECT_FLOAT_EQ(tess.texcoords[0][1][0], 0.1f * 2 + 0.25f);  // scaled first, then scrolled

    tessEntity_t ent{};
    ent.shaderTexCoord[1] = 0.5f;
    rb_entity = &ent;
    // Empties the list so that the next modification takes the first slot; otherwise the scale and
    // scroll would run again before it.
    st.bundle[0].numTexMods = 0;
    cs.addTexMod(0, TMOD_ENTITY_TRANSLATE);
    ComputeTexCoords(&st);
    EXPECT_FLOAT_EQ(tess.texcoords[0][1][1], -0.1f + 0.5f);

    st.bundle[0].numTexMods = 0;
    cs.addTexMod(0, 9);
    ExpectDrop([&] { ComputeTexCoords(&st); }, "ERROR: unknown texmod '9' in shader 'code/shader'\n");
}

/* -------------------------------------------------------------- deforms */

// The two triangles of a quad stamp.
static const int stampOrder[6] = {0, 1, 3, 3, 1, 2};

TEST_F(Calculations, WaveDeformWithoutFrequencyMovesEveryVertexAlike) {
    cs.shader.numDeforms = 1;
    deformStage_t &ds = cs.shader.deforms[0];
    ds.deformation = DEFORM_WAVE;
    // With amplitude 0 only the base counts, so the spread and the vertex position have no say and
    // each vertex moves 3 along its normal, which is +z.
    ds.deformationWave = Wave(GF_SIN, 3, 0, 0, 0);
    ds.deformationSpread = 0.5f;
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(tess.xyz[i][2], 3.0f * i + 3) << i;

    // Deforms change the positions in place, so the batch is filled again before the second one.
    FillBatch(4);
    ds.deformationWave = Wave(GF_SQUARE, 0, 1, 0, 1);
    ds.deformationSpread = 0.6f / 6;  // x + y + z = 6i: vertex 1 is at 0.6 of the square wave
    tess.shaderTime = 0;
    RB_DeformTessGeometry();
    // Vertex 0 has the sum 0 and sits in the first half of the square wave, at +1. Vertex 1, at
    // 0.6, is in the second half, so its z goes from 3 to 2.
    EXPECT_FLOAT_EQ(tess.xyz[0][2], 1);
    EXPECT_FLOAT_EQ(tess.xyz[1][2], 3 - 1);
}

TEST_F(Calculations, MoveAndNormalDeforms) {
    cs.shader.numDeforms = 2;
    cs.shader.deforms[0].deformation = DEFORM_MOVE;
    cs.shader.deforms[0].deformationWave = Wave(GF_SAWTOOTH, 0, 4, 0, 1);
    cs.shader.deforms[0].moveVector[0] = 2;
    cs.shader.deforms[1].deformation = DEFORM_NORMALS;
    cs.shader.deforms[1].deformationWave = Wave(GF_SIN, 0, 0.5f, 0, 2);
    tess.shaderTime = 0.25f;
    RB_DeformTessGeometry();
    // The sawtooth at 0.25 gives 0.25 * 4 = 1, times the move vector's 2: vertex 2 goes from x = 2
    // to 4. The normals deform runs second and must leave unit normals although it has bent them.
    EXPECT_FLOAT_EQ(tess.xyz[2][0], 2 + 2 * 4 * 0.25f);
    for (int i = 0; i < 4; i++) {
        const float *n = tess.normal[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << i;
    }
}

// Two quads facing anywhere become two quads facing the viewer, about the
// same centres.
TEST_F(Calculations, AutospriteTurnsQuadsToTheViewer) {
    cs.shader.numDeforms = 1;
    cs.shader.deforms[0].deformation = DEFORM_AUTOSPRITE;
    const float centres[2][3] = {{10, 0, 0}, {0, 40, 8}};
    tess.numVertexes = 8;
    for (int q = 0; q < 2; q++)
        for (int k = 0; k < 4; k++) {
            // a quad in the x-y plane, corners at distance sqrt(2)*4
            float dx = (k == 0 || k == 3) ? 4.f : -4.f, dy = k < 2 ? 4.f : -4.f;
            tess.xyz[q * 4 + k][0] = centres[q][0] + dx;
            tess.xyz[q * 4 + k][1] = centres[q][1] + dy;
            tess.xyz[q * 4 + k][2] = centres[q][2];
            // Marks each quad with its own number, to show later that the colours stay with their
            // quad when the vertices are rebuilt.
            tess.vertexColors[q * 4 + k][0] = (byte)(q + 1);
        }
    // Each quad has six indexes starting at its own first vertex: i = 7 is the second index of
    // quad 1 and gives 4 + 1 = 5.
    for (int i = 0; i < 12; i++) tess.indexes[i] = (uint32_t)((i / 6) * 4 + stampOrder[i % 6]);
    tess.numIndexes = 12;
    // viewer looks along +y: left is -x, up is +z
    memset(rb_view.axis, 0, sizeof(rb_view.axis));
    rb_view.axis[0][1] = 1, rb_view.axis[1][0] = -1, rb_view.axis[2][2] = 1;
    RB_DeformTessGeometry();
    ASSERT_EQ(tess.numVertexes, 8);
    ASSERT_EQ(tess.numIndexes, 12);
    for (int q = 0; q < 2; q++) {
        // The mean of the four corners must be the old centre, so the quad has turned in place and
        // not moved.
        float mid[3] = {0, 0, 0};
        for (int k = 0; k < 4; k++) {
            const float *v = tess.xyz[q * 4 + k];
            EXPECT_NEAR(v[1], centres[q][1], 1e-4) << q << k;  // in the plane facing the viewer
            for (int j = 0; j < 3; j++) mid[j] += v[j] / 4;
        }
        for (int j = 0; j < 3; j++) EXPECT_NEAR(mid[j], centres[q][j], 1e-4);
        // The corner distance is scaled by 0.707, not by the exact root of one half, so the result
        // is slightly under 4. The same factor is used here to keep the tolerance narrow.
        float half = 4 * sqrtf(2) * 0.707f;
        EXPECT_NEAR(fabsf(tess.xyz[q * 4][0] - centres[q][0]), half, 1e-3);
        EXPECT_NEAR(fabsf(tess.xyz[q * 4][2] - centres[q][2]), half, 1e-3);
        EXPECT_EQ(tess.vertexColors[q * 4 + 2][0], q + 1);
    }
}

TEST_F(Calculations, SpriteDeformsStopAtTheLastWholeQuad) {
    // The warnings looked for below are developer prints.
    Cvar_Set("developer", "1");
    for (int deform : {DEFORM_AUTOSPRITE, DEFORM_AUTOSPRITE2}) {
        SCOPED_TRACE(deform);
        cs.shader.numDeforms = 1;
        cs.shader.deforms[0].deformation = deform;
        // Seven vertices are one whole quad and three over, and the nine indexes set below are one
        // set of six and three over. Both leftovers must be reported.
        FillBatch(7);
        for (int i = 0; i < 6; i++) tess.indexes[i] = (uint32_t)stampOrder[i];
        tess.numIndexes = 9;
        PrintCapture capture;
        RB_DeformTessGeometry();
        std::string kind = deform == DEFORM_AUTOSPRITE ? "Autosprite" : "Autosprite2";
        EXPECT_NE(capture.text().find(kind + " shader code/shader had odd vertex count"), std::string::npos);
        EXPECT_NE(capture.text().find(kind + " shader code/shader had odd index count"), std::string::npos);
        // Autosprite builds its quads anew, so the leftover vertices drop out of the count. For
        // Autosprite2 no count is expected here.
        if (deform == DEFORM_AUTOSPRITE) {
            EXPECT_EQ(tess.numVertexes, 4);
        }
        // vertices past the last whole quad are untouched
        EXPECT_EQ(tess.xyz[4][0], 4);
        EXPECT_EQ(tess.xyz[6][0], 6);
    }
}

TEST_F(Calculations, Autosprite2KeepsTheLongAxisAndFacesTheViewer) {
    cs.shader.numDeforms = 1;
    cs.shader.deforms[0].deformation = DEFORM_AUTOSPRITE2;
    // a long quad along z, 2 wide in x, 20 long
    const float quad[4][3] = {{-1, 0, 0}, {1, 0, 0}, {1, 0, 20}, {-1, 0, 20}};
    tess.numVertexes = 4;
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 3; j++) tess.xyz[k][j] = quad[k][j];
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    memcpy(tess.indexes, idx, sizeof(idx));
    tess.numIndexes = 6;
    // the viewer looks along +x: the quad must turn to span y
    memset(rb_view.axis, 0, sizeof(rb_view.axis));
    // Forward is +x, so a quad that faces the viewer has no extent in x. The long axis stays along
    // z, and the short side, 2 wide, must now run from y = -1 to 1.
    rb_view.axis[0][0] = 1, rb_view.axis[1][1] = 1, rb_view.axis[2][2] = 1;
    RB_DeformTessGeometry();
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(tess.xyz[k][0], 0, 1e-5) << k;
        EXPECT_NEAR(fabsf(tess.xyz[k][1]), 1, 1e-5) << k;
        EXPECT_NEAR(tess.xyz[k][2], quad[k][2], 1e-5) << k;
    }
    // The checks above use absolute values and would accept a quad folded onto one side; the two
    // ends of a short edge must differ.
    EXPECT_NE(tess.xyz[0][1], tess.xyz[1][1]);
}

TEST_F(Calculations, BulgeFollowsTheSineOfItsTextureCoordinate) {
    cs.shader.numDeforms = 1;
    deformStage_t &ds = cs.shader.deforms[0];
    ds.deformation = DEFORM_BULGE;
    // With speed 0 the time has no part in it, and the offset depends on the texture coordinate
    // alone.
    ds.bulgeWidth = 1, ds.bulgeHeight = 2, ds.bulgeSpeed = 0;
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) {
        // 162.97466 is 1024 / (2 * pi), which turns radians into table entries, and the mask wraps
        // the index. Vertex 1 has s = 0.1, giving 16.3 and so entry 16; the sine there times the
        // height 2 is added to z.
        int off = (int)((0.1f * i) * 162.97466f) & 1023;
        EXPECT_FLOAT_EQ(tess.xyz[i][2], 3.0f * i + r_sinTable[off] * 2) << i;
    }
}

}  // namespace
}  // namespace tw
