// The HUD draw elements' table: it starts at the map-spawn values, and a
// reset brings back every element that anything changed, whatever field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/hud_elements.h"

namespace {

hudDrawElement_t ResetValues() {
    hudDrawElement_t e;
    memset(&e, 0x5a, sizeof(e));
    HudDraw_ResetElement(&e);
    return e;
}

int fontStandIn;

bool Same(const hudDrawElement_t &a, const hudDrawElement_t &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// First in this program: nothing has reset the table yet.
TEST(HudElements, TheTableStartsAtTheMapSpawnValues) {
    const hudDrawElement_t want = ResetValues();
    for (int i = 0; i < MAX_HUDDRAW_ELEMENTS; i++) ASSERT_TRUE(Same(com_hudDrawElements[i], want)) << i;
    EXPECT_FLOAT_EQ(com_hudDrawElements[9].vColor[2], 1.0f);
    EXPECT_EQ(com_hudDrawElements[9].iVerticalAlign, 1);
}

TEST(HudElements, AResetBringsBackEveryChangedFieldOfEveryElement) {
    const std::vector<std::function<void(hudDrawElement_t &)>> changes = {
        [](hudDrawElement_t &e) { e.hShader = 3; },
        [](hudDrawElement_t &e) { e.shaderName[MAX_HUDDRAW_NAME - 1] = 'x'; },
        [](hudDrawElement_t &e) { e.iHeight = -1; },
        [](hudDrawElement_t &e) { e.vColor[1] = 0.25f; },
        [](hudDrawElement_t &e) { e.fAlpha = -0.0f; },  // equal to 0, but not the same bits
        [](hudDrawElement_t &e) { e.iHorizontalAlign = 0; },
        [](hudDrawElement_t &e) { e.bVirtualScreen = qtrue; },
        [](hudDrawElement_t &e) { e.string[MAX_HUDDRAW_STRING - 1] = 'y'; },
        [](hudDrawElement_t &e) { e.fontName[0] = 'f'; },
        [](hudDrawElement_t &e) { e.pFont = reinterpret_cast<fontheader_s *>(&fontStandIn); },
    };
    const hudDrawElement_t want = ResetValues();
    for (int pass = 0; pass < 2; pass++) {
        // The first and last elements, and ones in the middle of the table.
        for (size_t c = 0; c < changes.size(); c++) {
            changes[c](com_hudDrawElements[c == 0 ? 0 : (c * 29 + pass) % MAX_HUDDRAW_ELEMENTS]);
        }
        changes.back()(com_hudDrawElements[MAX_HUDDRAW_ELEMENTS - 1]);
        Com_ResetHudDrawElements();
        for (int i = 0; i < MAX_HUDDRAW_ELEMENTS; i++)
            ASSERT_TRUE(Same(com_hudDrawElements[i], want)) << "pass " << pass << " element " << i;
    }
}

}  // namespace
