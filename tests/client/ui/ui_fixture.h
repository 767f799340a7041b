// What the UI layer's tests share: a renderer table that draws nothing, for
// a test to set its recording entries over, and a fixture that saves and
// restores the renderer and the client, brings up the event queue and a
// font of fixed cells, and starts the layer on menu files in a scratch base
// folder.
#pragma once

#include <map>
#include <string>

#include "client/cl_local.h"
#include "renderer/font_record.h"
#include "support/test_support.h"

namespace tw {

/* --------------------------------------------------- the quiet renderer */

// Every 2-D entry the layer calls, drawing nothing: shaders are handle 3
// and 16 pixels square, and LoadFont hands out the running fixture's font.
refexport_t QuietUIRenderer();

// The running fixture's font, which the quiet LoadFont hands out.
fontheader_t *TestFont();

/* ------------------------------------------------------- the UI fixture */

// Set up: the quiet table, an 800 x 600 screen, disconnected with the UI
// down, no server running, a font 12 pixels a line with no glyphs. The
// clock is each test's own. Torn down: the layer shut down, the events
// dropped, the file system stopped, the renderer and the client restored.
class UITest : public CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void writeMenus(const std::map<std::string, std::string> &files);
    // The menu files written, the file system started on the scratch
    // folder and the layer brought up.
    void startUI(const std::map<std::string, std::string> &files);
    // One UI frame and the timed events it posted.
    void frame(int ms = 16);
    void run(const char *text);

    TempDir dir;
    fontheader_t font{};
    refexport_t savedRe{};
    clientStatic_t savedCls{};
};

}  // namespace tw
