// The menu files the sample game ships (sample_data/Tarnwheel/ui): they load
// without a message, build every menu the UI layer looks up by name, and
// every property line in them is an event the widget it is written for
// answers (the layout skips other lines without a word, so a misspelt
// property would otherwise go unnoticed).
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/ui_client.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "objects/event_queue.h"
#include "uilib/menu.h"
#include "uilib/widget.h"
#include "uilib/window_manager.h"

namespace tw {
namespace {

const std::string kShipped = std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/ui";

std::map<std::string, std::string> ShippedMenus() {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(kShipped)) {
        if (entry.path().extension() != ".urc") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

// The words of a line, with "quoted words" kept whole and // comments
// dropped: enough for the plain files we ship.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (isspace((unsigned char)line[i])) {
            i++;
        } else if (line.compare(i, 2, "//") == 0) {
            break;
        } else if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !isspace((unsigned char)line[end])) end++;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// One property line: the menu it is in, the widget's name ("" for the
// menu's own lines), its event name, and where it stands.
struct PropertyLine {
    std::string menu, widget, event, where;
};

// Reads a file's structure on its own (one menu, resource blocks of one
// property a line, each block named), independently of the layout code.
std::vector<PropertyLine> PropertyLines(const std::string &file, const std::string &text, std::string *problem) {
    std::vector<PropertyLine> lines, block;
    std::istringstream in(text);
    std::string line, menu, name;
    bool inResource = false, sawBrace = false;
    for (int number = 1; std::getline(in, line); number++) {
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        std::string where = file + ":" + std::to_string(number);
        if (!inResource) {
            if (w[0] == "end.") break;
            if (w[0] == "menu") {
                if (w.size() < 5) *problem += where + ": short menu line\n";
                menu = w.size() > 1 ? w[1] : "";
            } else if (w[0] == "resource") {
                if (w.size() != 2) *problem += where + ": resource wants one type\n";
                inResource = true;
                sawBrace = false;
                name.clear();
                block.clear();
            } else {
                lines.push_back({menu, "", w[0], where});
            }
        } else if (!sawBrace) {
            if (w[0] != "{") *problem += where + ": '{' expected\n";
            sawBrace = true;
        } else if (w[0] == "}") {
            if (name.empty()) *problem += where + ": a resource without a name\n";
            for (auto &b : block) b.widget = name;
            lines.insert(lines.end(), block.begin(), block.end());
            inResource = false;
        } else {
            if (w[0] == "name" && w.size() > 1) name = w[1];
            block.push_back({menu, "", w[0], where});
        }
    }
    if (inResource) *problem += file + ": a resource block is not closed\n";
    return lines;
}

class SampleMenus : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Printable ASCII has glyphs, so laying out the titles measures
        // real widths rather than reporting missing characters.
        for (int c = 32; c < 127; c++) {
            font.indirection[c] = c;
            font.locations[c].w = 7.0f / 256;
            font.locations[c].h = 12.0f / 256;
        }
    }
};

TEST_F(SampleMenus, LoadWithoutAMessageAndBuildTheNamedMenus) {
    auto files = ShippedMenus();
    ASSERT_FALSE(files.empty()) << kShipped;
    std::string printed;
    writeMenus(files);
    StartFileSystemIn(dir);
    {
        PrintCapture capture;
        CL_InitializeUI();
        frame();
        printed = capture.text();
    }
    EXPECT_EQ(printed, "");
    for (const char *name : {"main", "settings", "dm_main", "connecting", "loading_default", "servertimeout",
                             "crosshair", "hud_health", "scoreboard"})
        EXPECT_NE(menuManager.findMenu(name), nullptr) << name;
    // Idle and disconnected, the client's frame brings up the main menu.
    Cmd_ExecuteString("pushmenu main");
    Events_ProcessPending();
    ASSERT_NE(menuManager.currentMenu(), nullptr);
    EXPECT_EQ(menuManager.currentMenu()->getName(), "main");
}

TEST_F(SampleMenus, EveryPropertyLineIsAnEventOfItsWidget) {
    auto files = ShippedMenus();
    startUI(files);
    int checked = 0;
    for (auto &[file, text] : files) {
        std::string problem;
        std::vector<PropertyLine> lines = PropertyLines(file, text, &problem);
        EXPECT_EQ(problem, "");
        for (const PropertyLine &p : lines) {
            Menu *menu = menuManager.findMenu(p.menu.c_str());
            ASSERT_NE(menu, nullptr) << p.where << ": no menu " << p.menu;
            UIWidget *widget = p.widget.empty() ? menu->getFirstWidget() : menu->findWidget(p.widget.c_str());
            ASSERT_NE(widget, nullptr) << p.where << ": no widget " << p.widget;
            EXPECT_TRUE(widget->RespondsTo(p.event.c_str()))
                << p.where << ": " << widget->getClassname() << " has no property " << p.event;
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
}

// The checker itself: a property the widget lacks, a misspelt one and a
// block without a name are caught.
TEST_F(SampleMenus, TheLineCheckCatchesWhatTheLayoutSkips) {
    const std::string bad =
        "menu probe 640 480 NONE 0\nfullscreen 1\nresource Button\n{\nname b\nrect 0 0 10 10\n"
        "stuffcomand \"quit\"\nlinkstring 1 \"x\"\n}\nend.\n";
    startUI({{"probe.urc", bad}});
    std::string problem;
    std::vector<PropertyLine> lines = PropertyLines("probe.urc", bad, &problem);
    EXPECT_EQ(problem, "");
    std::vector<std::string> refused;
    for (const PropertyLine &p : lines) {
        Menu *menu = menuManager.findMenu(p.menu.c_str());
        ASSERT_NE(menu, nullptr);
        UIWidget *widget = p.widget.empty() ? menu->getFirstWidget() : menu->findWidget(p.widget.c_str());
        ASSERT_NE(widget, nullptr);
        if (!widget->RespondsTo(p.event.c_str())) refused.push_back(p.event);
    }
    // a button has no link strings (a label does)
    EXPECT_EQ(refused, (std::vector<std::string>{"stuffcomand", "linkstring"}));
    PropertyLines("x.urc", "menu x 1 1 NONE 0\nresource Label\n{\nrect 0 0 1 1\n}\n", &problem);
    EXPECT_NE(problem.find("without a name"), std::string::npos);
}

// A local game's load over the main menu: the loading menu comes and goes
// and leaves no menu up over the game.
TEST_F(SampleMenus, ALocalGameLoadLeavesNoMenuUp) {
    startUI(ShippedMenus());
    Cvar_Get("sv_maxclients", "8", 0);
    Cvar_Set("sv_maxclients", "8");
    Cvar_Set("sv_running", "1");
    Cmd_ExecuteString("pushmenu main");
    frame();
    cls.state = CA_CONNECTED;
    UI_BeginLoad("sample");
    frame();
    ASSERT_NE(menuManager.currentMenu(), nullptr);
    EXPECT_EQ(menuManager.currentMenu()->getName(), "loading_default");
    UI_BeginLoad("sample");  // the gamestate starts it over
    frame();
    cls.state = CA_ACTIVE;
    UI_EndLoad();
    frame();
    EXPECT_EQ(menuManager.currentMenu(), nullptr);
    Menu *loading = menuManager.findMenu("loading_default");
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());
    EXPECT_FALSE(loading->findWidget("loadingflasher")->isVisible());
}

// In a game the console key opens the console over the view and closes it
// again, and the keys go back to the game.
TEST_F(SampleMenus, TheConsoleInAGameGivesTheKeysBack) {
    Cvar_Get("ui_console", "1", 0);
    Cvar_Set("ui_console", "1");
    startUI(ShippedMenus());
    cls.state = CA_ACTIVE;
    UI_ForceMenuOff(qtrue);
    frame();
    EXPECT_EQ(cls.keyCatchers & KEYCATCH_UI, 0);
    UI_ToggleConsole();
    frame();
    EXPECT_TRUE(UI_ConsoleShown());
    EXPECT_EQ(cls.keyCatchers & KEYCATCH_UI, KEYCATCH_UI);
    UI_ToggleConsole();
    frame();
    EXPECT_FALSE(UI_ConsoleShown());
    EXPECT_EQ(cls.keyCatchers & KEYCATCH_UI, 0);
    ASSERT_NE(uWinMan.getActiveControl(), nullptr);
    EXPECT_STREQ(uWinMan.getActiveControl()->getClassname(), "View3D");
}

}  // namespace
}  // namespace tw
