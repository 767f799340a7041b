// The editing commands with the UI up over a quiet renderer table and files
// in a scratch base folder: "notepad", "editshader" and "editscript" open
// the notepad on a file of the search path, and say so when they cannot.
#include <gtest/gtest.h>

#include <string>

#include "client/cl_cgame.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_client.h"
#include "client/ui/ui_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "objects/event_queue.h"
#include "support/test_support.h"
#include "uilib/notepad.h"
#include "uilib/window_manager.h"

namespace {

// Two files are all the commands have to find: one shader and one map script. The failure cases
// count on every other name they ask for being absent.
class EditorCommands : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        // The folder is filled and the file system started on it before CL_InitializeUI, so the UI
        // comes up with its search path already in place.
        dir.write(std::string(BASEGAME) + "/scripts/walls.shader", "walls\n{\n}\n");
        dir.write(std::string(BASEGAME) + "/maps/sample.scr", "main:\nend\n");
        tw::StartFileSystemIn(dir);
        CL_InitializeUI();
    }
    // What the command printed; the notepads it left on the screen.
    std::string run(const char *text) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(text);
        // Posted events are handled while the capture still lives, so text they print is counted
        // too and windows they open exist before Notepads() looks.
        Events_ProcessPending();
        return capture.text();
    }
    // Children are numbered from 1, hence the loop bounds. The pads come back in child order, and
    // the last test relies on the first one opened being pads[0].
    static std::vector<UINotepad *> Notepads() {
        std::vector<UINotepad *> pads;
        for (int i = 1; i <= uWinMan.numChildren(); i++) {
            UIWidget *w = uWinMan.childAt(i);
            if (w->InheritsFrom(&UINotepad::ClassDefinition)) pads.push_back(static_cast<UINotepad *>(w));
        }
        return pads;
    }
    // Sets configstring 0 through the same route as a server's "cs" command. The quotes keep the
    // info string one token, so info must hold no quote itself.
    static void ServerInfo(const char *info) {
        Cmd_TokenizeString(va("cs 0 \"%s\"", info));
        CL_ConfigstringModified();
    }
};

TEST_F(EditorCommands, EditShaderOpensTheShaderFile) {
    EXPECT_EQ(run("editshader walls"), "");
    auto pads = Notepads();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_STREQ(pads[0]->getFileName().c_str(), "scripts/walls.shader");
    EXPECT_EQ(pads[0]->getEdit()->getText(), "walls\n{\n}\n");

    EXPECT_EQ(run("editshader nothere"), "Couldn't open shader named nothere\n");
    EXPECT_EQ(run("editshader"), "Usage: Editshader <file>\n");
    EXPECT_EQ(run("editshader a b"), "Usage: Editshader <file>\n");
    // Still one pad: neither the missing shader nor the two wrong argument counts left a window
    // behind.
    EXPECT_EQ(Notepads().size(), 1u);
}

TEST_F(EditorCommands, EditScriptOpensTheMapsScriptCutAtTheDollar) {
    struct Case {
        int state;
        const char *info;
        const char *printed;
        // The cases share one UI, so this is the running total of pads, not what the case adds.
        // The case that opens one has to come last.
        size_t pads;
    } cases[] = {
        {CA_CONNECTED, "\\mapname\\sample", "You need to load a map to edit its script\n", 0},
        {CA_ACTIVE, "\\mapname\\", "No map loaded?\n", 0},
        {CA_ACTIVE, "\\mapname\\$start", "No map loaded?\n", 0},
        {CA_ACTIVE, "\\mapname\\other", "Couldn't load/find script file for other\n", 0},
        {CA_ACTIVE, "\\mapname\\sample$spawn2", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info);
        ServerInfo(c.info);
        cls.state = c.state;
        EXPECT_EQ(run("editscript"), c.printed);
        EXPECT_EQ(Notepads().size(), c.pads);
    }
    // "sample$spawn2" is cut at the dollar to "sample", which gives maps/sample.scr. "$start" cut
    // the same way leaves no name, so it is reported like an empty one.
    EXPECT_STREQ(Notepads()[0]->getFileName().c_str(), "maps/sample.scr");
    // cls is global, so the state is put back before teardown runs.
    cls.state = CA_DISCONNECTED;
}

TEST_F(EditorCommands, NotepadOpensAFileOrAnEmptyPage) {
    EXPECT_EQ(run("notepad maps/sample.scr"), "");
    EXPECT_EQ(run("notepad"), "");
    auto pads = Notepads();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0]->getEdit()->getText(), "main:\nend\n");
    EXPECT_EQ(pads[1]->getEdit()->getText(), "");
    run("notepad no/such.file");
    // A path that is not found opens no pad, not even an empty one.
    EXPECT_EQ(Notepads().size(), 2u);
}

}  // namespace
