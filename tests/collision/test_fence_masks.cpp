// Fence masks: point traces through the fence of FenceRoom() (brush x in
// [0, 8], s = y / 64, t = z / 64) pass where the mask is clear; the mask
// comes from its ".fcm" cache, the raw ".ftx" pixels or the TGA image, and
// every reader is checked against truncated and oversized files.
#include <cstring>
#include <filesystem>
#include <vector>

#include "collision/fence_masks.h"
#include "collision_fixture.h"
#include "mapgen/features.h"

namespace {

constexpr int SOLID = mapgen::kContentsSolid;
constexpr int FENCE_SHADER = 3;
const char *const kImage = "textures/fence/grate.tga";

// 2 x 2 checker: texels (0, 0) and (1, 1) block.
bool Checker(int s, int t) { return ((s + t) & 1) == 0; }

std::vector<uint8_t> CheckerRGBA(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int t = 0; t < h; t++)
        for (int s = 0; s < w; s++)
            rgba.insert(rgba.end(), {90, 80, 70, (uint8_t)(Checker(s, t) ? 255 : 0)});
    return rgba;
}

trace_t PointAcross(float y, float z) {
    const vec3_t a = {-100, y, z}, b = {100, y, z}, none = {0, 0, 0};
    trace_t tr;
    CM_BoxTrace(&tr, a, b, none, none, 0, SOLID | mapgen::kContentsFence, 0);
    return tr;
}

// Whether point traces are stopped at the four texels, sampled at y, z of
// 16 and 48 (texel s = 0 and 1, t = 0 and 1).
std::vector<bool> Blocked() {
    std::vector<bool> out;
    for (float z : {16.0f, 48.0f})
        for (float y : {16.0f, 48.0f}) out.push_back(PointAcross(y, z).fraction < 1);
    return out;
}

const std::vector<bool> kChecker = {true, false, false, true};
const std::vector<bool> kSolid = {true, true, true, true};
const std::vector<bool> kOpen = {false, false, false, false};

class FenceTest : public CollisionTest {
protected:
    void Write(const std::string &qpath, const std::string &bytes) { WriteMap(qpath, bytes); }
    void LoadFence(const std::string &image = kImage) {
        StartFileSystem();
        Load(mapgen::FenceRoom(image));
    }
    const fenceMask_t *Mask() { return cm.shaders[FENCE_SHADER].fenceMask; }
};

}  // namespace

TEST_F(FenceTest, PointsPassWhereTheCachedMaskIsClear) {
    Write("textures/fence/grate.fcm", mapgen::FcmBytes(2, 2, mapgen::MaskBits(2, 2, Checker)));
    LoadFence();
    ASSERT_NE(Mask(), nullptr);
    EXPECT_EQ(Mask()->width, 2);
    EXPECT_EQ(Blocked(), kChecker);

    // A blocked texel stops the point at the fence's face.
    trace_t tr = PointAcross(16, 16);
    EXPECT_NEAR(tr.endpos[0], -0.125f, 1e-3);
    EXPECT_EQ(tr.contents, SOLID | mapgen::kContentsFence);
    EXPECT_EQ(tr.shaderNum, FENCE_SHADER);
    // The texture repeats: s = -0.25 reads the texel at 0.75 (clear, s = 1)
    // and s = -0.75 the one at 0.25 (blocking).
    EXPECT_EQ(PointAcross(-16, 16).fraction, 1);
    EXPECT_LT(PointAcross(-48, 16).fraction, 1);
    // The texel edge at s = 1.0 exactly wraps to texel 0.
    EXPECT_LT(PointAcross(64, 16).fraction, 1);

    // Boxes are stopped by the fence wherever they cross it.
    const vec3_t a = {-100, 48, 16}, b = {100, 48, 16}, mins = {-4, -4, -4}, maxs = {4, 4, 4};
    CM_BoxTrace(&tr, a, b, mins, maxs, 0, SOLID, 0);
    EXPECT_NEAR(tr.endpos[0], -4.125f, 1e-3);
}

TEST_F(FenceTest, CacheFilesOfTheWrongVersionOrSizeAreSkipped) {
    struct {
        const char *what;
        std::string fcm;
        const char *message;
    } cases[] = {
        {"one byte too many", mapgen::FcmBytes(2, 2, {0x09, 0}),
         "CM_LoadFCM: size mismatch in textures/fence/grate.fcm, skipping\n"},
        {"version 3", mapgen::FcmBytes(2, 2, {0x09}, 3),
         "CM_LoadFCM: textures/fence/grate.fcm is not correct version, skipping\n"},
        {"no texels", mapgen::FcmBytes(0, 0, {}),
         "CM_LoadFCM: size mismatch in textures/fence/grate.fcm, skipping\n"},
        {"a huge mask claimed by a short file", mapgen::FcmBytes(1 << 30, 1 << 30, {1, 2, 3}),
         "CM_LoadFCM: size mismatch in textures/fence/grate.fcm, skipping\n"},
        {"header cut short", std::string("\x02\0\0\0\x02\0", 6),
         "CM_LoadFCM: size mismatch in textures/fence/grate.fcm, skipping\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::filesystem::remove_all(base_.file(std::string(BASEGAME) + "/textures"));
        base_.write(std::string(BASEGAME) + "/textures/fence/grate.fcm", c.fcm);
        // The raw pixels are the fallback: the fence still works.
        base_.write(std::string(BASEGAME) + "/textures/fence/grate.ftx",
                    mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2)));
        tw::PrintCapture capture;
        LoadFence();
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        EXPECT_EQ(Blocked(), kChecker);
    }
}

TEST_F(FenceTest, MasksFromImages) {
    struct {
        const char *what;
        const char *file;
        std::string bytes;
        std::vector<bool> blocked;
        bool noMask;
    } cases[] = {
        {"raw pixels", "grate.ftx", mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2)), kChecker, false},
        {"32-bit TGA", "grate.tga", mapgen::TgaBytes(2, 2, 32, false, CheckerRGBA(2, 2)), kChecker,
         false},
        {"run-length TGA", "grate.tga", mapgen::TgaBytes(2, 2, 32, true, CheckerRGBA(2, 2)),
         kChecker, false},
        {"24-bit TGA: opaque everywhere", "grate.tga",
         mapgen::TgaBytes(2, 2, 24, false, CheckerRGBA(2, 2)), kSolid, false},
        {"raw pixels marked unusable (the TGA is not tried)", "grate.ftx",
         mapgen::FtxBytes(2, 2, 0, CheckerRGBA(2, 2)), kSolid, true},
        {"raw pixels cut short", "grate.ftx", mapgen::FtxBytes(4, 4, 1, CheckerRGBA(2, 2)), kSolid,
         true},
        {"no image at all", "other.tga", mapgen::TgaBytes(2, 2, 32, false, CheckerRGBA(2, 2)),
         kSolid, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::filesystem::remove_all(base_.file(std::string(BASEGAME) + "/textures"));
        base_.write(std::string(BASEGAME) + "/textures/fence/" + c.file, c.bytes);
        if (c.noMask && std::string(c.file) == "grate.ftx")
            base_.write(std::string(BASEGAME) + "/textures/fence/grate.tga",
                        mapgen::TgaBytes(2, 2, 32, false, CheckerRGBA(2, 2)));
        LoadFence();
        EXPECT_EQ(Blocked(), c.blocked);
        if (c.noMask) {
            EXPECT_EQ(Mask(), nullptr);
            // Listed without bits, so the map does not look for it again.
            ASSERT_NE(cm.fenceMasks, nullptr);
            EXPECT_STREQ(cm.fenceMasks->name, kImage);
            EXPECT_EQ(cm.fenceMasks->bits, nullptr);
        }
    }
}

TEST_F(FenceTest, IgnoreAndNomaskAndSharedMasks) {
    LoadFence("ignore");
    EXPECT_EQ(Mask(), CM_IgnoreFenceMask());
    EXPECT_EQ(Blocked(), kOpen);
    Load(mapgen::FenceRoom("nomask"), "maps/nomask.bsp");
    EXPECT_EQ(Mask(), nullptr);
    EXPECT_EQ(cm.fenceMasks, nullptr);
    EXPECT_EQ(Blocked(), kSolid);

    base_.write(std::string(BASEGAME) + "/textures/fence/grate.ftx",
                mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2)));
    mapgen::Bsp bsp = mapgen::FenceRoom();
    mapgen::Shader twin = bsp.shaders[FENCE_SHADER];
    twin.name = "textures/fence/grate2";
    bsp.shaders.push_back(twin);
    Load(bsp, "maps/twins.bsp");
    ASSERT_NE(Mask(), nullptr);
    EXPECT_EQ(cm.shaders[FENCE_SHADER + 1].fenceMask, Mask());
    EXPECT_EQ(cm.fenceMasks->next, nullptr);
}

TEST_F(FenceTest, DevelopersRebuildTheCache) {
    base_.write(std::string(BASEGAME) + "/textures/fence/grate.ftx",
                mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2)));
    // A stale cache that a rebuild must replace.
    base_.write(std::string(BASEGAME) + "/textures/fence/grate.fcm",
                mapgen::FcmBytes(2, 2, {0x0F}));
    Cvar_Set("developer", "1");
    Cvar_Set("cm_FCMcacheall", "1");
    Cvar_Set("cm_FCMdebug", "1");
    LoadFence();
    EXPECT_EQ(Blocked(), kChecker);
    EXPECT_EQ(ReadBaseFile("textures/fence/grate.fcm"),
              mapgen::FcmBytes(2, 2, mapgen::MaskBits(2, 2, Checker)));
    EXPECT_EQ(ReadBaseFile("textures/fence/grate_fcm.txt"), "X.\n.X\n");
}

TEST_F(FenceTest, ReadersRefuseWhatTheyDoNotHave) {
    byte *pixels = nullptr;
    int w = 0, h = 0;
    const auto ftx = [&](const std::string &bytes) {
        const bool ok = CM_ParseFTX("t.ftx", (const byte *)bytes.data(), (int)bytes.size(),
                                    &pixels, &w, &h);
        if (pixels) Z_TempFree(pixels);
        pixels = nullptr;
        return ok;
    };
    EXPECT_TRUE(ftx(mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2))));
    EXPECT_FALSE(ftx(mapgen::FtxBytes(2, 2, 1, CheckerRGBA(2, 2)).substr(0, 20)));
    EXPECT_FALSE(ftx(mapgen::FtxBytes(-2, 2, 1, {})));
    EXPECT_FALSE(ftx(mapgen::FtxBytes(1 << 30, 1 << 30, 1, CheckerRGBA(2, 2))));
    EXPECT_FALSE(ftx("\x02\0\0"));

    const auto tga = [&](const std::string &bytes) {
        const bool ok = CM_ParseTGA("t.tga", (const byte *)bytes.data(), (int)bytes.size(),
                                    &pixels, &w, &h);
        return ok;
    };
    // A run of 128 pixels claimed by a 2 x 2 image stops at its last pixel.
    std::string rle = mapgen::TgaBytes(2, 2, 32, false, CheckerRGBA(2, 2)).substr(0, 18);
    rle[2] = 10;
    rle += std::string("\xFF\x01\x02\x03\xFF", 5);
    ASSERT_TRUE(tga(rle));
    EXPECT_EQ(w, 2);
    for (int n = 0; n < 4; n++) {
        EXPECT_EQ(pixels[n * 4 + 0], 3);
        EXPECT_EQ(pixels[n * 4 + 2], 1);
        EXPECT_EQ(pixels[n * 4 + 3], 255);
    }
    Z_TempFree(pixels);
    pixels = nullptr;
    // Raw packets that promise more pixels than the file holds.
    std::string shortRaw = rle.substr(0, 18) + std::string("\x03\x01\x02\x03\xFF", 5);
    EXPECT_FALSE(tga(shortRaw));
    EXPECT_FALSE(tga(mapgen::TgaBytes(2, 2, 24, false, CheckerRGBA(2, 2)).substr(0, 25)));
    // A huge run-length image in a few bytes is refused before any memory is taken.
    std::string huge = rle;
    huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';
    EXPECT_FALSE(tga(huge));

    struct {
        int offset;
        char value;
        const char *error;
    } bad[] = {
        {2, 1, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {1, 1, "LoadTGA: colormaps not supported\n"},
        {16, 16, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
    };
    for (const auto &b : bad) {
        std::string bytes = mapgen::TgaBytes(2, 2, 32, false, CheckerRGBA(2, 2));
        bytes[b.offset] = b.value;
        EXPECT_EQ(DropError([&] { tga(bytes); }), b.error);
    }
}

// Our TGA reader and PIL's agree on the pixels of the files mapgen writes,
// in all three forms, runs across row ends included.
TEST_F(FenceTest, TgaPixelsMatchPil) {
    const int w = 5, h = 3;
    std::vector<uint8_t> rgba;
    for (int k = 0; k < w * h; k++) {
        const int c = k < 7 ? 0 : k;  // a run of seven that wraps a row
        rgba.insert(rgba.end(), {(uint8_t)(c * 17), (uint8_t)(200 - c), (uint8_t)(c & 1 ? 9 : 250),
                                 (uint8_t)(c < 7 ? 255 : 40)});
    }
    const char *script =
        "import sys\n"
        "from PIL import Image\n"
        "print(Image.open(sys.argv[1]).convert('RGBA').tobytes().hex())\n";
    struct {
        int bits;
        bool rle;
    } forms[] = {{24, false}, {32, false}, {32, true}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.bits);
        const std::string bytes = mapgen::TgaBytes(w, h, f.bits, f.rle, rgba);
        base_.write("image.tga", bytes);
        const tw::RunResult run = tw::RunProgram(SYSTEM_PYTHON, {"-c", script, base_.file("image.tga")},
                                                 base_.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        byte *pixels = nullptr;
        int pw = 0, ph = 0;
        ASSERT_TRUE(CM_ParseTGA("image.tga", (const byte *)bytes.data(), (int)bytes.size(), &pixels,
                                &pw, &ph));
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
        static const char *digits = "0123456789abcdef";
        std::string ours;
        for (int k = 0; k < w * h * 4; k++) {
            ours.push_back(digits[pixels[k] >> 4]);
            ours.push_back(digits[pixels[k] & 15]);
        }
        Z_TempFree(pixels);
        EXPECT_EQ(run.output.substr(0, ours.size()), ours);
    }
}
