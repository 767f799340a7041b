// Reading menu files: the structure words, widget creation with its
// defaults, includes, the failure rules and the bounds on hostile files.
// Each fixture under urc/ is read into the harness's files and its tree is
// compared with the expected dump (class, name, frame, flags).

#include <cstdio>
#include <fstream>
#include <sstream>

#include "objects/script.h"
#include "ui_harness.h"
#include "uilib/button.h"
#include "uilib/label.h"
#include "uilib/layout.h"

using namespace uitest;

namespace {

// A fixture that can't be opened comes back as an empty string rather than an error, so a wrong
// path shows up later as an empty tree or a missing menu. Binary mode keeps the file's line ends
// as they are on disk.
std::string ReadFixture(const std::string &name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/uilib/urc/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the widget before its children, in child order, two spaces deeper per level; childAt
// counts from 1. A line that outgrows the 255 characters of the buffer is cut and loses its line
// break, so fixture names have to stay short. %g prints whole numbers bare, which is why the
// expected trees say 100 and not 100.000000.
void Dump(UIWidget *w, int depth, std::string &out) {
    char line[256];
    const UIRect2D &f = w->getFrame();
    std::snprintf(line, sizeof(line), "%*s%s %s (%g %g %g %g) 0x%02x\n", depth * 2, "", w->getClassname(),
                  w->getName().c_str(), f.pos.x, f.pos.y, f.size.width, f.size.height, w->getFlags());
    out += line;
    for (int i = 1; i <= w->numChildren(); i++) Dump(w->childAt(i), depth + 1, out);
}

// A widget class that counts its live objects.
class UICountedWidget : public UIWidget {
    OBJECT_CLASS(UICountedWidget)

public:
    // The count is static and so carries over from test to test; a test sets it to 0 before it
    // reads its file.
    static int live;
    UICountedWidget() { live++; }
    ~UICountedWidget() override { live--; }
};
int UICountedWidget::live;

// The table holds only its end mark, so the class adds no events and answers those of UIWidget.
// The definition gives it a class name, which lets menu text create it as "CountedWidget", without
// the UI prefix, just as "Button" makes a UIButton.
DEFINE_OBJECT_CLASS(UIWidget, UICountedWidget, nullptr) {
    {nullptr, nullptr}
};

class LayoutTest : public UITest {
protected:
    // The base class has to run first because h is filled afterwards. Files are stored under their
    // bare names, the names the tests load them by; a test may add more files or overwrite these.
    void SetUp() override {
        UITest::SetUp();
        for (const char *f : {"basic.urc", "include.urc", "part.urc", "first.urc", "last.urc", "badtype.urc",
                              "self.urc", "nomenu.urc", "vres.urc", "toolong.urc", "test.urc"})
            h->files[f] = ReadFixture(f);
    }
    // Refusals are kept outside the layout objects, so destroying the layouts does not drop them.
    // Without forgetRefusals a name refused in one test could stay refused in the next. The error
    // state is reset for the same reason: the faults provoked here must not count towards a later
    // test.
    void TearDown() override {
        layouts.clear();
        UILayout::forgetRefusals();
        Com_ResetErrorState();
        UITest::TearDown();
    }
    // Constructing the layout already loads the file, so the widgets exist when this returns. The
    // returned pointer stays good while more files are read, since a growing vector moves the
    // unique_ptrs and not the layouts they hold.
    UILayout *read(const char *name) {
        layouts.push_back(std::make_unique<UILayout>(str(name)));
        return layouts.back().get();
    }
    // Starts at the window manager's children, so the manager itself is not in the dump and
    // top-level widgets stand at depth 0.
    std::string tree() const {
        std::string out;
        for (int i = 1; i <= uWinMan.numChildren(); i++) Dump(uWinMan.childAt(i), 0, out);
        return out;
    }
    std::string printed() const {
        std::string all;
        for (auto &p : h->printed) all += p;
        return all;
    }
    // A menu keeps a pointer to the layout that made it (getLayout), so the layouts are held here
    // until TearDown instead of being dropped after each read.
    std::vector<std::unique_ptr<UILayout>> layouts;
};

/* ------------------------------------------------ trees of the fixtures */

TEST_F(LayoutTest, EachFixtureBuildsItsTree) {
    struct Case {
        const char *file;
        const char *tree;
        std::vector<std::string> messages;  // printed through slot 26, in order
    };
    // Widgets without a rect show the default size, 128 by 64. In vres.urc the button still reads
    // 320 240 64 32 as written, because scaling waits for a realign. In toolong.urc the last
    // button has an empty name: the fault ended the file inside its block, and the widget made so
    // far stays.
    const Case cases[] = {
        {"basic.urc",
         "UIWidgetContainer main (0 0 640 480) 0x10\n"
         "  UIButton ok (100 100 200 50) 0x00\n"
         "  UILabel caption (0 0 128 64) 0x00\n",
         {}},
        {"include.urc",
         "UIWidgetContainer outer (0 0 320 200) 0x10\n"
         "  UIButton from_part (1 2 3 4) 0x00\n"
         "  UIButton after_include (0 0 128 64) 0x00\n"
         "  UIButton from_last (0 0 128 64) 0x00\n",
         {}},
        {"badtype.urc",
         "UIWidgetContainer broken (0 0 100 100) 0x10\n"
         "  UIButton before (0 0 128 64) 0x00\n"
         "  UIButton from_last (0 0 128 64) 0x00\n",
         {"Failed to find resource type 'Foo'\n"}},
        {"nomenu.urc",
         "UIButton orphan (5 5 20 20) 0x00\n"
         "UILabel after (0 0 128 64) 0x00\n",
         {}},
        {"vres.urc",
         "UIWidgetContainer scaled (0 0 640 480) 0x10\n"
         "  UIButton first (320 240 64 32) 0x00\n"
         "  UILabel second (0 0 128 64) 0x00\n",
         {}},
        {"toolong.urc",
         "UIWidgetContainer long (0 0 10 10) 0x10\n"
         "  UIButton fine (0 0 128 64) 0x00\n"
         "  UIButton  (0 0 128 64) 0x00\n",
         {"UI EXCEPTION : Token too large on line 8 in file toolong.urc\n",
          "Menu file toolong.urc is refused; it is read again once its files change\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case compares the whole list of messages, so what the previous file printed has to
        // go first.
        h->printed.clear();
        read(c.file);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(h->printed, c.messages);
        EXPECT_EQ(h->openFiles, 0);
        // Both badtype.urc and toolong.urc raise messages on purpose; the reset keeps them from
        // adding up over the loop. The shutdown and init then drop the widgets of this file, or
        // the next tree would begin with them.
        Com_ResetErrorState();
        uWinMan.shutdown();
        uWinMan.init(UIRect2D(0, 0, 800, 600), "verdana-12");
    }
}

/* ---------------------------------------------------- what the lines do */

TEST_F(LayoutTest, PropertiesDefaultsAndTypeAliases) {
    // The alias is looked up before the class: "Text" becomes "Label", which makes a UILabel.
    // "button" has no alias and is taken as it stands.
    h->typeAliases["Text"] = "Label";
    h->files["alias.urc"] =
        "menu m 200 100 from_right 2\n"
        "resource Text\n{\nname t\nfgcolor 1 1 1 1\n}\n"
        "resource button\n{\nname b\nstuffcommand \"echo hi\"\njunk title scanned\n}\n";
    read("alias.urc");
    ASSERT_EQ(uWinMan.numChildren(), 1);
    auto *menu = static_cast<UIWidgetContainer *>(uWinMan.childAt(1));
    EXPECT_TRUE(menu->isAlwaysOnBottom());
    EXPECT_EQ(menu->getDirection(), UI_DIR_FROM_RIGHT);
    EXPECT_FLOAT_EQ(menu->getMotionTime(), 2);
    EXPECT_EQ(menu->getLayout(), layouts.back().get());
    // Neither the menu nor its widgets name a font in the file, so the font seen here and on the
    // label is the default.
    EXPECT_STREQ(menu->getFont()->record()->name, "verdana-12");
    ASSERT_EQ(menu->numChildren(), 2);
    UIWidget *label = menu->childAt(1);
    EXPECT_TRUE(label->InheritsFrom(&UILabel::ClassDefinition));
    EXPECT_EQ(label->getForegroundColor(), UIRgbaColor(1, 1, 1, 1));
    EXPECT_STREQ(label->getFont()->record()->name, "verdana-12");
    UIWidget *button = menu->childAt(2);
    EXPECT_TRUE(button->InheritsFrom(&UIButton::ClassDefinition));  // class names ignore case
    EXPECT_STREQ(button->getStuffCommand().c_str(), "echo hi");
    // Past an unknown word each token may start a line.
    EXPECT_STREQ(button->getTitle().c_str(), "scanned");
    // The lookup is asked once per resource line, with the word exactly as the file spells it,
    // whether or not an alias exists.
    auto aliases = h->callsTo("resourceTypeAlias");
    ASSERT_EQ(aliases.size(), 2u);
    EXPECT_EQ(aliases[0]->texts[0], "Text");
    EXPECT_EQ(aliases[1]->texts[0], "button");
}

TEST_F(LayoutTest, AVirtualMenuSendsVirtualresFirstSoTheRectIsScaledAtRealign) {
    read("vres.urc");
    auto *menu = static_cast<UIWidgetContainer *>(uWinMan.childAt(1));
    EXPECT_TRUE(menu->getVirtualResolution());
    UIWidget *first = menu->childAt(1);
    EXPECT_TRUE(first->getVirtualResolution());
    // Until this call the frame holds the numbers from the file. Realigning scales each axis by
    // itself from 640x480 to the 800x600 screen: x gives 320 * 800 / 640 = 400 and the height
    // gives 32 * 600 / 480 = 40.
    first->realign();
    EXPECT_FLOAT_EQ(first->getFrame().pos.x, 400);  // 320 * 800 / 640
    EXPECT_FLOAT_EQ(first->getFrame().size.height, 40);
    // The empty-named menu made nothing: the label joined the scaled menu.
    EXPECT_TRUE(menu->childAt(2)->getVirtualResolution());
}

TEST_F(LayoutTest, WithoutAMenuResourcesGetNoVirtualresAndTheWindowManager) {
    read("nomenu.urc");
    ASSERT_EQ(uWinMan.numChildren(), 2);
    EXPECT_EQ(uWinMan.childAt(1)->getParent(), &uWinMan);
    EXPECT_FALSE(uWinMan.childAt(1)->getVirtualResolution());
    // A resource outside a menu is accepted silently; it becomes a child of the window manager and
    // keeps real screen coordinates.
    EXPECT_EQ(h->count("printf"), 0);
}

TEST_F(LayoutTest, AResourceWithoutItsBraceIsDeleted) {
    // Three resources, one good. The first is followed by "name lost" instead of a brace, the last
    // by the end of the file. Both widgets have been created by then and must be deleted again, so
    // one live object is left, and reading has to find its way to the second resource after the
    // first failure.
    h->files["brace.urc"] =
        "menu m 10 10 NONE\nresource CountedWidget\nname lost\nresource CountedWidget\n{\nname kept\n}\n"
        "resource CountedWidget\n";
    UICountedWidget::live = 0;
    read("brace.urc");
    EXPECT_EQ(UICountedWidget::live, 1);
    ASSERT_EQ(uWinMan.childAt(1)->numChildren(), 1);
    EXPECT_STREQ(uWinMan.childAt(1)->childAt(1)->getName().c_str(), "kept");
}

TEST_F(LayoutTest, AFileThatIncludesItselfStopsAtSixteenLevels) {
    read("self.urc");
    // The first file and sixteen includes each make their menu and button.
    int menus = uWinMan.numChildren();
    // The include that would go deeper is refused before its file is opened, so reads and menus
    // agree: 1 + 16 = 17. As the chain does not branch, the message appears once.
    EXPECT_EQ(menus, 17);
    EXPECT_EQ(h->count("readFile"), 17);
    EXPECT_EQ(h->openFiles, 0);
    ASSERT_EQ(h->printed.size(), 1u);
    EXPECT_EQ(h->printed[0], "Menu file self.urc includes deeper than 16 files; the file ends here\n");
}

// A fault in an included file ends the including files too, and the file
// the load began with is refused: at its next load nothing is parsed, until
// one of the files that load read reads differently.
TEST_F(LayoutTest, ARefusedFileIsNotReadAgainUntilItsFilesChange) {
    const std::string bad = "menu inner 1 1 NONE\n" + std::string(600, 'x') + "\n";
    h->files["outer.urc"] = "include inner.urc\nmenu after 1 1 NONE\n";
    h->files["inner.urc"] = bad;
    read("outer.urc");
    EXPECT_EQ(h->printed, (std::vector<std::string>{
                              "UI EXCEPTION : Token too large on line 2 in file inner.urc\n",
                              "Menu file outer.urc is refused; it is read again once its files change\n"}));
    EXPECT_EQ(uWinMan.numChildren(), 1) << "the including file stops as well";

    // Each round makes a new layout, so the refusal has to be remembered by file name and not in
    // the object. Were inner.urc parsed again, every round would add another "inner" menu.
    for (int i = 0; i < 3; i++) read("outer.urc");
    EXPECT_EQ(uWinMan.numChildren(), 1);
    EXPECT_EQ(h->printed.size(), 2u) << "refused once";
    EXPECT_EQ(h->openFiles, 0);

    // The changed file is the included one, not the refused one, so the check must cover all files
    // the load read. The new load adds "inner" and "after" to the menu left from the first: 1 + 2
    // = 3.
    h->files["inner.urc"] = "menu inner 1 1 NONE\n";
    read("outer.urc");
    EXPECT_EQ(uWinMan.numChildren(), 3) << "read again once a file changed";
    EXPECT_EQ(h->printed.size(), 2u);

    // Refusals are per file: many broken files at once are no error storm.
    for (int i = 0; i < 8; i++) {
        const std::string name = "broken" + std::to_string(i) + ".urc";
        h->files[name] = bad;
        read(name.c_str());
    }
    // Each of the eight names prints its exception and its refusal, 8 * 2 = 16, on top of the two
    // lines from outer.urc.
    EXPECT_EQ(h->printed.size(), 2u + 16u);
}

TEST_F(LayoutTest, AFileIncludingItselfTwicePerLevelStopsAtTheFileBound) {
    // Depth alone does not stop this file soon enough: with two includes per file, 17 levels would
    // come to 2^17 - 1 = 131071 reads. The bound on the number of files ends it at 256 includes
    // plus the first file.
    h->files["twice.urc"] = "include twice.urc\ninclude twice.urc\nmenu m 1 1 NONE\n";
    read("twice.urc");
    EXPECT_EQ(h->count("readFile"), UI_MAX_INCLUDED_FILES + 1);
    EXPECT_EQ(h->openFiles, 0);
    int bound = 0;
    // The comparison adds 1 for a match and 0 otherwise. Only this message is counted, as the
    // depth bound may print its own, and the number of times it appears is left open.
    for (auto &p : h->printed) bound += p == "Menu file twice.urc includes more than 256 files; the file ends here\n";
    EXPECT_GT(bound, 0);
}

TEST_F(LayoutTest, OnlyTheLastPostincludeIsReadOnceAfterTheFileEnds) {
    // Both first.urc and last.urc are present in the harness, so a count of 0 for the first means
    // it was passed over, not that it was missing.
    read("include.urc");
    int firstReads = 0, lastReads = 0;
    for (auto *c : h->callsTo("readFile")) {
        firstReads += c->texts[0] == "first.urc";
        lastReads += c->texts[0] == "last.urc";
    }
    EXPECT_EQ(firstReads, 0);
    EXPECT_EQ(lastReads, 1);
}

TEST_F(LayoutTest, HostileLinesAreBounded) {
    // The block mixes an overlong argument list with words that are events but must not work as
    // properties: the two removes would delete the button and the delayed hide would act on it
    // later. "name survived" comes after them, so it also proves that reading goes on. The last
    // resource asks for a second window manager, which is refused like an unknown type.
    std::string many = "menu m 10 10 NONE\nresource Button\n{\nshowcommand";
    for (int i = 0; i < 500; i++) many += " x";
    many += "\nimmediateremove\nremove\ncommanddelay 0 hide\nname survived\n}\nresource WindowManager\n{\n}\n";
    h->files["hostile.urc"] = many;
    read("hostile.urc");
    auto *menu = uWinMan.childAt(1);
    ASSERT_EQ(menu->numChildren(), 1);
    UIWidget *b = menu->childAt(1);
    EXPECT_STREQ(b->getName().c_str(), "survived");  // the object system's own events are not taken
    ASSERT_EQ(b->numShowCommands(), 1);
    EXPECT_EQ(b->showCommandAt(1).length(), UI_MAX_LINE_ARGS);
    // Running a frame gives any queued event its chance; a remove that had been posted instead of
    // ignored would have taken the button by now.
    frame(100, 0, 0, 0);
    EXPECT_EQ(menu->numChildren(), 1);
    ASSERT_EQ(h->printed.size(), 1u);
    EXPECT_EQ(h->printed[0], "Failed to find resource type 'WindowManager'\n");
}

TEST_F(LayoutTest, AMissingFileIsReportedAndEnsureLoadedReadsOnlyOnce) {
    UILayout *l = read("absent.urc");
    // Loaded means that the load was attempted, not that it worked. That keeps ensureLoaded from
    // trying a missing file again: it returns 0. A layout without a name has attempted nothing and
    // reports false.
    EXPECT_TRUE(l->isLoaded());
    EXPECT_EQ(h->printed, (std::vector<std::string>{"Couldn't load menu file absent.urc\n"}));
    EXPECT_EQ(l->ensureLoaded(), 0);
    UILayout empty;
    EXPECT_FALSE(empty.isLoaded());
    EXPECT_EQ(uWinMan.numChildren(), 0);
}

TEST_F(LayoutTest, ShortMenuLinesBuildNothing) {
    // Arguments count from 1, so "menu m 10" has the name at 1 and the width at 2, and asking for
    // the height at 3 raises the index error. The error gives up the menu line only; the resource
    // after it is still read.
    h->files["short.urc"] = "menu m 10\nresource Button\n{\nname b\n}\n";
    {
        tw::PrintCapture capture;
        read("short.urc");
        EXPECT_NE(capture.text().find("Index 3 out of range."), std::string::npos);
    }
    // No container: the button went to the window manager.
    ASSERT_EQ(uWinMan.numChildren(), 1);
    EXPECT_STREQ(uWinMan.childAt(1)->getClassname(), "UIButton");
}

}  // namespace
