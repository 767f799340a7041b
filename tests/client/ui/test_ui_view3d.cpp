// The 3-D view's frame with the real sample client-game module loaded, over
// a renderer table that records the boxes drawn and their colour: the
// module's 2-D pass runs in every connection state, gives way to the debug
// graphs and to a save game's picture, and a click gives the keys back to
// the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/cl_cgame.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "support/test_support.h"
#include "uilib/window_manager.h"

namespace {

/* --------------------------------------------- the recording renderer */

struct Box {
    float x, y, w, h;
    float rgba[4];
    bool operator==(const Box &o) const {
        return x == o.x && y == o.y && w == o.w && h == o.h && rgba[0] == o.rgba[0] && rgba[1] == o.rgba[1] &&
               rgba[2] == o.rgba[2] && rgba[3] == o.rgba[3];
    }
};

struct Recorder {
    std::vector<Box> boxes;
    float color[4] = {1, 1, 1, 1};
    int graphPics = 0;  // the debug graph draws with pictures
};
Recorder *g_rec;

void SetColor(const float *c) {
    for (int i = 0; i < 4; i++) g_rec->color[i] = c ? c[i] : 1.0f;
}
void DrawBox(float x, float y, float w, float h) {
    g_rec->boxes.push_back({x, y, w, h, {g_rec->color[0], g_rec->color[1], g_rec->color[2], g_rec->color[3]}});
}
void StretchPic(float, float, float, float, float, float, float, float, qhandle_t) { g_rec->graphPics++; }
qhandle_t RegisterShader(const char *) { return 3; }

refexport_t RecordingTable() {
    refexport_t t = tw::QuietUIRenderer();
    t.RegisterShader = RegisterShader;
    t.SetColor = SetColor;
    t.DrawStretchPic = StretchPic;
    t.DrawBox = DrawBox;
    return t;
}

// What the sample module's 2-D pass draws while "cg_mark2d" is set.
const Box kMark = {8, 8, 32, 32, {1, 0, 1, 1}};

class View3DFrame : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        g_rec = &rec;
        re = RecordingTable();
        cls.realtime = 1000;
        tw::StartFileSystemIn(dir);
        CL_InitializeUI();
        Cvar_Get("debuggraph", "0", 0);
        Cvar_Get("timegraph", "0", 0);
    }
    void TearDown() override {
        CL_ShutdownCGame();
        tw::UITest::TearDown();
        g_rec = nullptr;
    }
    // The sample module from the build, started on a level with no map.
    void LoadSampleModule() {
        tw::CopyBuiltGame(dir, {"cgamex86_64.dll"});
        Cmd_TokenizeString("cs 0 \"\\g_gametype\\0\"");
        CL_ConfigstringModified();
        cls.state = CA_CONNECTED;
        CL_InitCGame();
        ASSERT_TRUE(CL_CGameLoaded());
        Cvar_Set("cg_mark2d", "1");
    }
    bool MarkDrawn() {
        for (const Box &b : rec.boxes)
            if (b == kMark) return true;
        return false;
    }
    void Draw() {
        rec.boxes.clear();
        rec.graphPics = 0;
        uiLayer.view3d->draw();
    }

    Recorder rec;
};

/* ---------------------------------------------------- the 2-D pass */

TEST_F(View3DFrame, ModulesTwoDPassByStateGraphAndSaveShot) {
    LoadSampleModule();
    struct Case {
        int state;
        const char *graph;  // cvar set to 1, or ""
        int saveshot;
        bool mark;
        bool graphDrawn;
        bool field;  // the game screen, seen by its black side bars
    } cases[] = {
        {CA_DISCONNECTED, "", 0, true, false, false},  // no game screen, but the module's pass
        {CA_PRIMED, "", 0, true, false, true},
        {CA_ACTIVE, "", 0, true, false, false},  // the module draws the active field itself
        {CA_ACTIVE, "debuggraph", 0, false, true, false},  // the graph in its place
        {CA_ACTIVE, "timegraph", 0, false, true, false},
        {CA_ACTIVE, "", 1, false, false, false},  // a save game's picture shows neither
        {CA_ACTIVE, "debuggraph", 1, false, false, false},
    };
    // Wider than 4:3, the screen field of a state short of active starts
    // with black bars over the whole screen.
    cls.glconfig.vidWidth = 1000;
    const Box bars = {0, 0, 1000, 600, {0, 0, 0, 1}};
    for (const Case &c : cases) {
        cls.state = c.state;
        cls.saveshot = c.saveshot;
        if (*c.graph) Cvar_Set(c.graph, "1");
        Draw();
        EXPECT_EQ(MarkDrawn(), c.mark) << "state " << c.state << " " << c.graph << " saveshot " << c.saveshot;
        EXPECT_EQ(std::find(rec.boxes.begin(), rec.boxes.end(), bars) != rec.boxes.end(), c.field)
            << "state " << c.state;
        EXPECT_EQ(rec.graphPics > 0, c.graphDrawn) << "state " << c.state << " " << c.graph;
        if (*c.graph) Cvar_Set(c.graph, "0");
        cls.saveshot = 0;
    }
}

TEST_F(View3DFrame, WithoutAModuleNothingIsDrawnForIt) {
    LoadSampleModule();
    CL_ShutdownCGame();
    cls.state = CA_DISCONNECTED;
    Draw();
    EXPECT_FALSE(MarkDrawn());
    EXPECT_TRUE(rec.boxes.empty());
}

/* ------------------------------------------------------------ focus */

TEST_F(View3DFrame, ALeftClickGivesTheKeysBackEvenWhenAlreadyActive) {
    UI_ForceMenuOff(qtrue);
    ASSERT_EQ(uWinMan.getActiveControl(), uiLayer.view3d.get());
    cls.keyCatchers |= KEYCATCH_UI;
    IN_MouseOn();
    uiLayer.view3d->onClick();
    EXPECT_EQ(cls.keyCatchers & KEYCATCH_UI, 0);
    EXPECT_FALSE(IN_UIMouseMode());
}

}  // namespace
