// The widget classes without behaviour of their own, created by name from
// one menu file with their properties taking effect and nothing drawn
// beyond the base widget; the bind button's click; the list control owning
// its rows.

#include <cmath>
#include <sstream>

#include "ui_harness.h"
#include "uilib/layout.h"
#include "uilib/lists.h"
#include "uilib/menu.h"
#include "uilib/notepad.h"
#include "uilib/shells.h"

using namespace uitest;

namespace {

// Writes menu text into the fake file system, has it loaded and pushed as a menu, and compares the
// named widgets with what the text asked for, by field, by drawn text and by pixel. The position
// of a class in this table gives its widget name, title, cell and colour, so the loops that count
// to 20 must change with it. The later tests build the notepad and lists directly and count live
// rows to see who frees them.
const char *const shellTypes[] = {
    "BindButton",    "ZeltBindList", "ZeltBindListLabel", "CheckBox",     "Field",
    "HorizScroll",   "LanGameList",  "GlobalGameList",    "LanGameListLabel", "List",
    "ListIndex",     "MultiLineEdit", "NotepadEdit",      "Notepad",      "PopupMenu",
    "PulldownMenu",  "PulldownMenuContainer", "Slider",   "StatusBar",    "WindowSizer",
};

class ShellTest : public UITest {
protected:
    // Fixture members are destroyed after TearDown, so the layouts are dropped by hand while the
    // harness is still up.
    void TearDown() override {
        layouts.clear();
        UITest::TearDown();
    }
    // The text has to be in the fake files before createMenus() builds from the layout. The
    // layouts stay alive until TearDown.
    void readMenus(const std::string &text) {
        h->files["ui/menus.urc"] = text;
        layouts.push_back(std::make_unique<UILayout>(str("ui/menus.urc")));
        uWinMan.createMenus();
    }
    // The menu is 640x480, centred on the 800x600 screen.
    static int screenX(int i) { return 80 + 10 + (i % 5) * 120; }
    // Cells lie 120 by 110 apart in rows of five, so the 100 by 80 widgets do not overlap. Number
    // 7 is in column 2 of row 1, at (330, 180).
    static int screenY(int i) { return 60 + 10 + (i / 5) * 110; }
    std::vector<std::unique_ptr<UILayout>> layouts;
};

TEST_F(ShellTest, EveryShellClassLoadsFromAMenuFileAndDrawsOnlyTheBaseWidget) {
    std::ostringstream urc;
    urc << "menu shells 640 480 NONE 0\n";
    for (int i = 0; i < 20; i++) {
        // The file's rect is relative to the menu, hence the 80 and 60 taken off. Red rises by
        // 0.04 per widget, so a pixel tells which one was drawn there.
        urc << "resource " << shellTypes[i] << "\n{\nname w" << i << "\nrect " << screenX(i) - 80 << " "
            << screenY(i) - 60 << " 100 80\ntitle \"t" << i << "\"\nbgcolor " << (i + 1) / 25.0 << " 0.5 0 1\n}\n";
    }
    urc << "end.\n";
    readMenus(urc.str());
    for (const std::string &line : h->printed) EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
    ASSERT_TRUE(menuManager.pushMenu("shells"));
    // Both the log and the picture start empty, so what is found below comes from this one
    // drawing.
    h->clearLog();
    h->clear();
    uWinMan.drawScreen();

    Menu *menu = menuManager.findMenu("shells");
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (auto *call : h->callsTo("drawString")) titles.push_back(call->texts[1]);
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(shellTypes[i]);
        UIWidget *w = menu->findWidget(str("w") + str(i));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::string(w->getClassname()), std::string("UI") + shellTypes[i]);
        EXPECT_FLOAT_EQ(w->getFrame().size.width, 100);
        EXPECT_EQ(std::string(w->getTitle().c_str()), "t" + std::to_string(i));
        // Colour changes are ignored by the pull-down container alone.
        bool ignoresColour = std::string(shellTypes[i]) == "PulldownMenuContainer";
        if (ignoresColour) {
            UIPulldownMenuContainer fresh;
            EXPECT_EQ(w->getBackgroundColor(), fresh.getBackgroundColor());
        } else {
            auto p = h->pixel(screenX(i) + 5, screenY(i) + 5);
            EXPECT_NEAR(p[0], (int)std::lround((i + 1) / 25.0 * 255), 1);
            EXPECT_NEAR(p[1], 128, 1);
        }
        // Only the label kept as a plain label shows its title.
        bool showsTitle = std::string(shellTypes[i]) == "LanGameListLabel";
        bool drawn = std::find(titles.begin(), titles.end(), "t" + std::to_string(i)) != titles.end();
        EXPECT_EQ(drawn, showsTitle);
    }
}

TEST_F(ShellTest, ABindButtonClickRunsItsCommandWithoutATitle) {
    readMenus("menu m 640 480 NONE 0\nresource BindButton\n{\nname b\nrect 100 100 200 50\ntitle \"Bind\"\n"
              "stuffcommand \"echo bound\"\n}\nend.\n");
    ASSERT_TRUE(menuManager.pushMenu("m"));
    UIWidget *b = menuManager.findMenu("m")->findWidget("b");
    ASSERT_NE(b, nullptr);
    ProbeWidget *listener = probe("l", nullptr, 790, 590, 1, 1);
    b->connect(listener, UIButton_Pressed, EV_Probe_Signal);
    ProbeWidget::log.clear();
    h->commands.clear();
    frame(100, 250, 180, 0);
    frame(110, 250, 180, 1);
    // Cleared after the press, so the title check at the end covers both the pressed and the
    // released drawing.
    h->clearLog();
    uWinMan.drawScreen();  // pressed look
    frame(120, 250, 180, 0);
    uWinMan.drawScreen();
    EXPECT_EQ(h->commands, std::vector<std::string>{"echo bound\n"});
    EXPECT_EQ(ProbeWidget::log, std::vector<std::string>{"l:signal"});
    for (auto *call : h->callsTo("drawString")) EXPECT_NE(call->texts[1], "Bind");
    EXPECT_EQ(b->keyEvent(13, 0), 0) << "Enter is ignored";
}

TEST_F(ShellTest, TheNotepadKeepsItsButtonsAndOpensNothing) {
    UINotepad *n = new UINotepad;
    n->create(nullptr, UIRect2D(10, 10, 200, 100), "Notes", UIColorWhite, UIColorBlack);
    EXPECT_NE(n->getChildSpace()->getParent(), nullptr);
    EXPECT_EQ(n->numChildren(), 3);
    EXPECT_FALSE(n->openFile("notes.txt", 1));
}

/* ---------------------------------------------------------------- lists */

int liveRows = 0;
// liveRows rises on construction and falls in the virtual destructor, so it also counts rows
// deleted through a UIListCtrlItem pointer.
struct Row : UIListCtrlItem {
    Row() { liveRows++; }
    ~Row() override { liveRows--; }
};

TEST_F(ShellTest, TheListControlOwnsItsRows) {
    liveRows = 0;
    UIListCtrl *list = new UIListCtrl;
    list->initFrame(nullptr, 0, 0, 100, 100, 0, "verdana-12");
    list->addColumn("Name", 1, 100, false, false);
    Row *rows[3] = {new Row, new Row, new Row};
    for (Row *r : rows) list->addItem(r);
    EXPECT_EQ(list->getNumItems(), 3);
    struct Case {
        int index;
        UIListCtrlItem *item;
    };
    // Rows are numbered from 1; 0, a negative index and one past the end give null.
    for (const Case &c : {Case{0, nullptr}, Case{1, rows[0]}, Case{3, rows[2]}, Case{4, nullptr}, Case{-1, nullptr}})
        EXPECT_EQ(list->getItem(c.index), c.item) << c.index;
    // Row 2 is freed and the third row moves down to 2, so rows[1] must not be used from here on.
    list->deleteItem(2);
    EXPECT_EQ(liveRows, 2);
    EXPECT_EQ(list->getItem(2), rows[2]);
    list->deleteItem(7);
    EXPECT_EQ(list->getNumItems(), 2);
    delete list;
    EXPECT_EQ(liveRows, 0) << "the rows go with the list";
}

TEST_F(ShellTest, ListClassesAreCreatedByName) {
    for (const char *name : {"UIListBase", "UIListBox", "UIListCtrl"}) {
        ClassDef *cls = FindClass(name);
        ASSERT_NE(cls, nullptr) << name;
        // The casts are unchecked, so a name added to this list must belong to a class derived
        // from UIListBase.
        UIWidget *w = static_cast<UIWidget *>(cls->newInstance());
        EXPECT_EQ(static_cast<UIListBase *>(w)->getNumItems(), 0);
        EXPECT_EQ(w->keyEvent(13, 0), 0);
        delete w;
    }
}

}  // namespace
