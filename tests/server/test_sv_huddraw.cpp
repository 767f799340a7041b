// The game module's HUD draw elements: what each setter changes and keeps,
// the bounds on indices and texts from the module, and the archive's order
// and round trip through the module's archive exports.
#include <cstring>

#include "client/client.h"
#include "core/hud_elements.h"
#include "server/server_fixture.h"

namespace {

// The module's archive: records every value in order while saving, plays
// them back in the same order while loading.
struct Archive {
    // The direction switch for all three callbacks: false appends the caller's value to the lists,
    // true overwrites the caller's value from them. The kinds string grows in both directions.
    bool loading = false;
    std::string kinds;  // 'i', 'f', 's' per call
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;  // three an element: shader, font, text
    // One cursor for each list, since the values are stored by type. Each loading call moves one
    // of them, so their sum is the number of values a load has asked for.
    size_t nextInt = 0, nextFloat = 0, nextString = 0;
} archive;

void ArchiveInteger(int *i) {
    archive.kinds += 'i';
    // at() throws once a load asks for more integers than the save passed, so a mismatch ends the
    // test instead of reading past the list.
    if (archive.loading) *i = archive.ints.at(archive.nextInt++);
    else archive.ints.push_back(*i);
}
void ArchiveFloat(float *f) {
    archive.kinds += 'f';
    if (archive.loading) *f = archive.floats.at(archive.nextFloat++);
    else archive.floats.push_back(*f);
}
void ArchiveString(char *s) {
    archive.kinds += 's';
    // The whole recorded string is written whatever its length, so a test can hand over 500 or
    // 3000 characters and leave the cutting to the caller.
    if (archive.loading) strcpy(s, archive.strings.at(archive.nextString++).c_str());
    else archive.strings.push_back(s);
}

class HudDraw : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Spawn("room");
        // The recorder is shared by every test here. Without a fresh one, a test that ended with
        // loading on would turn the next save into a playback.
        archive = Archive{};
        game_double::exports.ArchiveInteger = ArchiveInteger;
        game_double::exports.ArchiveFloat = ArchiveFloat;
        game_double::exports.ArchiveString = ArchiveString;
        gi = SV_GameImports();
    }
    // A reference into the live table, so a test can also plant values that no setter takes, such
    // as a shader handle.
    hudDrawElement_t &E(int i) { return com_hudDrawElements[i]; }
    const game_import_t *gi = nullptr;
};

}  // namespace

TEST_F(HudDraw, AMapSpawnResetsEveryElementToAnInvisibleWhiteOne) {
    // The first, a middle and the last element: valid indices run from 0 to 255.
    for (int i : {0, 128, 255}) {
        EXPECT_FLOAT_EQ(E(i).fAlpha, 0) << i;
        EXPECT_FLOAT_EQ(E(i).vColor[1], 1) << i;
        EXPECT_EQ(E(i).iHorizontalAlign, 1) << i;
        EXPECT_EQ(E(i).iVerticalAlign, 1) << i;
        EXPECT_STREQ(E(i).shaderName, "") << i;
    }
}

TEST_F(HudDraw, EachSetterChangesItsFieldsAndKeepsTheOthers) {
    gi->HudDrawShader(3, "textures/hud/compass");
    // Must be nonzero, or the check that a string zeroes the handle could pass without the setter
    // doing it.
    E(3).hShader = 9;  // as the client-game module registers it
    gi->HudDrawString(3, "north");
    EXPECT_EQ(E(3).hShader, 0) << "a string zeroes the handle";
    EXPECT_STREQ(E(3).shaderName, "textures/hud/compass") << "and keeps the shader name";
    EXPECT_STREQ(E(3).string, "north");

    // Called while the element has both a shader name and a text, so the checks show which one the
    // font drops and which it keeps.
    gi->HudDrawFont(3, "courier-16");
    EXPECT_STREQ(E(3).fontName, "courier-16");
    EXPECT_STREQ(E(3).shaderName, "") << "a font empties the shader name";
    EXPECT_STREQ(E(3).string, "north") << "and keeps the text";

    // Any non-null address serves: the test never follows it and only checks that the next setter
    // makes it null.
    E(3).pFont = reinterpret_cast<fontheader_s *>(&E(4));  // as the client-game module loads it
    gi->HudDrawShader(3, "textures/hud/star");
    EXPECT_STREQ(E(3).string, "") << "a shader empties the text";
    EXPECT_STREQ(E(3).fontName, "") << "and the font name";
    EXPECT_EQ(E(3).pFont, nullptr) << "and forgets the font";

    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    gi->HudDrawColor(3, rgb);
    gi->HudDrawAlpha(3, 0.5f);
    gi->HudDrawAlign(3, 2, 0);
    gi->HudDrawRect(3, 10, 20, 30, 40);
    gi->HudDrawVirtualSize(3, qtrue);
    EXPECT_FLOAT_EQ(E(3).vColor[2], 0.75f);
    EXPECT_FLOAT_EQ(E(3).fAlpha, 0.5f);
    EXPECT_EQ(E(3).iHorizontalAlign, 2);
    EXPECT_EQ(E(3).iVerticalAlign, 0);
    EXPECT_EQ(E(3).iX, 10);
    EXPECT_EQ(E(3).iHeight, 40);
    EXPECT_TRUE(E(3).bVirtualScreen);
    EXPECT_STREQ(E(3).shaderName, "textures/hud/star");
}

TEST_F(HudDraw, BadIndicesAreIgnoredAndLongTextsCutToTheirFields) {
    // A byte copy of the whole table. A text field holds 2047 characters and a terminator, so the
    // 256 elements take over 512 KB of stack.
    hudDrawElement_t before[MAX_HUDDRAW_ELEMENTS];
    memcpy(before, com_hudDrawElements, sizeof(before));
    const float rgb[3] = {0, 0, 0};
    // -1 and 256 lie just outside the range, the other two far outside it.
    for (int bad : {-1, 256, 100000, -100000}) {
        gi->HudDrawShader(bad, "x");
        gi->HudDrawString(bad, "x");
        gi->HudDrawFont(bad, "x");
        gi->HudDrawRect(bad, 1, 1, 1, 1);
        gi->HudDrawAlign(bad, 0, 0);
        gi->HudDrawColor(bad, rgb);
        gi->HudDrawAlpha(bad, 1);
        gi->HudDrawVirtualSize(bad, qtrue);
    }
    // Comparing every byte also catches an index wrapped into range, such as 256 landing on
    // element 0.
    EXPECT_EQ(memcmp(before, com_hudDrawElements, sizeof(before)), 0) << "no element changed";

    const std::string longName(200, 'n'), longText(5000, 't');
    gi->HudDrawShader(7, longName.c_str());
    // 63 characters and the terminator fill a 64-byte name.
    EXPECT_EQ(std::string(E(7).shaderName), longName.substr(0, 63));
    gi->HudDrawFont(8, longName.c_str());
    EXPECT_EQ(std::string(E(8).fontName), longName.substr(0, 63));
    gi->HudDrawString(9, longText.c_str());
    EXPECT_EQ(std::string(E(9).string), longText.substr(0, 2047));
    // Element 10 follows element 9 in the table, in the direction an uncut text would run.
    EXPECT_EQ(memcmp(&before[10], &E(10), sizeof(hudDrawElement_t)), 0) << "the neighbour is untouched";
}

TEST_F(HudDraw, TheArchivePassesFourteenValuesAnElementAndRestoresThemAll) {
    const float rgb[3] = {0.1f, 0.2f, 0.3f};
    for (int i : {0, 17, 255}) {
        // A shader setter would empty the font name and text, so these elements get none. Element
        // 40 below covers the shader name instead.
        gi->HudDrawFont(i, ("font" + std::to_string(i)).c_str());
        gi->HudDrawString(i, ("text " + std::to_string(i)).c_str());
        gi->HudDrawRect(i, i, i + 1, i + 2, i + 3);
        gi->HudDrawColor(i, rgb);
        gi->HudDrawAlpha(i, 0.5f);
        gi->HudDrawAlign(i, 0, 2);
        gi->HudDrawVirtualSize(i, qtrue);
        // Planted so that the last check can tell a handle that was not archived from one that was
        // never set.
        E(i).hShader = 5;
    }
    gi->HudDrawShader(40, "textures/hud/ammo");
    hudDrawElement_t saved[MAX_HUDDRAW_ELEMENTS];
    memcpy(saved, com_hudDrawElements, sizeof(saved));

    gi->ArchiveLevel(qfalse);
    // 256 elements of 14 values make 3584. An assertion, because the substrings and list indices
    // below rely on that layout.
    ASSERT_EQ(archive.kinds.size(), 3584u);
    // Shader name, four integers of the rectangle, four floats for colour and alpha, three
    // integers for the alignments and the virtual-size flag, then font name and text: 1 + 4 + 4 +
    // 3 + 2 = 14.
    EXPECT_EQ(archive.kinds.substr(0, 14), "siiiiffffiiiss");
    // 14 * 255 = 3570 is where the last element's values start.
    EXPECT_EQ(archive.kinds.substr(14 * 255, 14), "siiiiffffiiiss");
    EXPECT_EQ(archive.strings[1], "font0") << "the font name before the text";
    EXPECT_EQ(archive.strings[2], "text 0");
    EXPECT_EQ(archive.ints[3], 3) << "x, y, width, height of element 0: 0 1 2 3";

    // Wipes the table first, so that the values compared below can only have come from the archive
    // and not from what the setters left behind.
    CL_ClearHudDrawState();
    archive.loading = true;
    gi->ArchiveLevel(qtrue);
    EXPECT_EQ(archive.nextInt + archive.nextFloat + archive.nextString, 3584u);
    // Goes over untouched elements too: a load that slipped by one value would put a neighbour's
    // data in them.
    for (int i = 0; i < MAX_HUDDRAW_ELEMENTS; i++) {
        const hudDrawElement_t &a = saved[i], &b = E(i);
        EXPECT_STREQ(a.shaderName, b.shaderName) << i;
        EXPECT_STREQ(a.string, b.string) << i;
        EXPECT_STREQ(a.fontName, b.fontName) << i;
        EXPECT_EQ(a.iX, b.iX) << i;
        EXPECT_EQ(a.iHeight, b.iHeight) << i;
        EXPECT_FLOAT_EQ(a.vColor[1], b.vColor[1]) << i;
        EXPECT_FLOAT_EQ(a.fAlpha, b.fAlpha) << i;
        EXPECT_EQ(a.iVerticalAlign, b.iVerticalAlign) << i;
        EXPECT_EQ(a.bVirtualScreen, b.bVirtualScreen) << i;
    }
    EXPECT_EQ(E(17).hShader, 0) << "the handle is never archived";
}

TEST_F(HudDraw, AnOverlongStringFromTheArchiveIsCutToItsField) {
    // The save fills the lists with three strings an element, which the test then replaces in
    // place. Index 3, element 1's shader name, stays empty for the last check.
    gi->ArchiveLevel(qfalse);
    archive.strings[0] = std::string(500, 's');   // element 0's shader name
    archive.strings[2] = std::string(3000, 't');  // element 0's text
    archive.loading = true;
    gi->ArchiveLevel(qtrue);
    EXPECT_EQ(std::string(E(0).shaderName), std::string(63, 's'));
    EXPECT_EQ(std::string(E(0).string), std::string(2047, 't'));
    EXPECT_STREQ(E(1).shaderName, "") << "the next element is its own";
}
