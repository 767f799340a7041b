// The widget property events: their declarations as the documentation
// dumps print them, and their effects over one table of property lines,
// arriving as string arguments the way menu files send them.

#include <functional>
#include <sstream>

#include "ui_harness.h"
#include "uilib/menu.h"

using namespace uitest;

namespace {

// Sends "name arg arg ..." as the event of that name with string arguments.
void Send(Listener *target, const std::string &line) {
    // Splitting is on whitespace, so an argument can't contain a blank: "showcommand set a"
    // arrives as two arguments, "set" and "a". Numbers go in as text too, which leaves the
    // conversion to the handler, as with a line read from a menu file.
    std::istringstream in(line);
    std::string word;
    in >> word;
    // The first word names the event and is not counted among the arguments; the words after it
    // become arguments 1, 2 and so on, the numbering used by the "Index 4 out of range" message
    // expected below.
    Event *ev = new Event(str(word.c_str()));
    while (in >> word) ev->AddString(word.c_str());
    // The handler runs inside this call, so its effects can be checked as soon as Send returns.
    // The event is not touched again here.
    target->ProcessEvent(ev);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own while they use the
// harness object, widget builders and frame stepping inherited from UITest.
class PropertyTest : public UITest {};

/* --------------------------------------------------------- declarations */

TEST_F(PropertyTest, EveryEventIsDeclaredWithItsFormatNamesAndDocumentation) {
    // One expected declaration. A nullptr means the declaration has no such string, which is
    // different from having an empty one.
    struct Decl {
        const char *name, *format, *args, *doc;
    };
    // The strings are compared exactly, so trailing blanks, line ends and upper or lower case
    // count. Changing the wording of a declaration means changing its row here as well.
    const Decl table[] = {
        {"hide", nullptr, nullptr, "Hides the widget."},
        {"activate", nullptr, nullptr, "Activate this widget."},
        {"size", "ffff", "x y width height", "Set the size of the widget"},
        {"rect", "ffff", "x y width height", "Set the rect of the widget"},
        {"name", "s", "name", "Set the name of the widget"},
        {"title", "s", "title", "Set the title of the widget to be displayed in the center of it"},
        {"font", "s", "title", "Set the font of the widget"},
        {"bgcolor", "ffff", "red green blue alpha", "Set the background color of the widget"},
        {"fgcolor", "ffff", "red green blue alpha", "Set the foreground color of the widget"},
        {"borderstyle", "s", "style", "Set the borderstyle of the widget(NONE, 3D_BORDER, INDENT_BORDER) "},
        {"bordercolor", "ffff", "red green blue alpha", "Set the border color of the widget"},
        {"shader", "s", "shaderName", "Set the shader to draw on the background of the widget"},
        {"tileshader", "s", "shaderName", "Set the shader to draw tiled on the background of the widget"},
        {"hovershader", "s", "shaderName",
         "Set the shader to on the background of the widget when the mouse is over the widget"},
        {"pressedshader", "s", "shaderName",
         "Set the shader to on the background of the widget when it is pressed in"},
        {"fadein", "f", "fadetime", "Set the amount of time it takes for the widget to fade in"},
        {"stopsound", "s", "soundName", "Set the sound to be played when the widget stops moving"},
        {"clicksound", "s", "soundName", "Set the sound to be played when the widget is clicked"},
        {"stretch", "s", "stretchdir", "Set the widget to be stretched horizontally or vertically across the screen"},
        {"virtualres", "i", "usevirtualres",
         "Set the widget to be modified horizontally or vertically across the screen to account for resolutions != "
         "640x480"},
        {"initdata", "s", "datastring", "Set the linkcvar to be initialized to this value"},
        {"direction", "sF", "direction time",
         "Set the direction the widget will appear from on the screen\n(from_top, from_bottom, from_left, or "
         "from_right)\nTime is specified to determine how fast the widget will scroll in\n"},
        {"align", "s", "alignment",
         "Set the side of the screen to align the widget(left right top bottom centerx centery)"},
        {"noparentclip", nullptr, nullptr, "Set the widget to not be clipped by the parent widget"},
        {"noparentadjust", nullptr, nullptr, "Set the widget to not be adjusted by the parent widget"},
        {"stuffcommand", "s", "command", "Set the command to be stuffed when the widget is clicked"},
        {"linkcvar", "s", "cvarname", "Set the cvar that will be updated when the widget is changed"},
        {"aliascache", "ssSSSSSS", "alias realPath arg1 arg2 arg3 arg4 arg5 arg6",
         "Create an alias to the specified path and cache the resource"},
        {"showcommand", "s", "command", "Set a command to be executed when the widget is shown"},
        {"hidecommand", "s", "command", "Set a command to be executed when the widget is hidden"},
        {"ordernumber", "d", "num", "Set the order the widget should be activated in"},
        {"textalign", "s", "alignment", "Sets the alignment of text for this widget"},
        {"enable", nullptr, nullptr, "enable the widget."},
        {"disable", nullptr, nullptr, "enable the widget."},
        {"enabledcvar", "s", "cvar_name", "Set the cvar to check to see if this button is enabled or not"},
    };
    // Guards the table itself: a row dropped or added by accident fails here, since the loop below
    // can only check rows that exist. Change the number together with the table.
    EXPECT_EQ(std::size(table), 35u);
    // Building a std::string from a null pointer is undefined, so null becomes "(none)" first. Two
    // nulls then compare equal, a null against an empty string differs, and a failure prints
    // readable text.
    auto str_or_null = [](const char *s) { return std::string(s ? s : "(none)"); };
    UIWidget w;
    for (const Decl &d : table) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(w.RespondsTo(d.name));
        int number = Event::FindEventNum(d.name);
        // Number 0 stands for a name that was not found. The assertions in this loop leave the
        // whole test, so the rows after a failing one are not checked; the two pointer assertions
        // below have to stop because the pointers are dereferenced next.
        ASSERT_NE(number, 0);
        // The widget's own declaration of the name: the one its table holds.
        ResponseDef<Class> *row = Listener_ResponseFor(&UIWidget::ClassDefinition, number);
        ASSERT_NE(row, nullptr);
        EventDef *def = row->def;
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str_or_null(def->formatspec), str_or_null(d.format));
        EXPECT_EQ(str_or_null(def->argument_names), str_or_null(d.args));
        EXPECT_EQ(str_or_null(def->documentation), str_or_null(d.doc));
    }
}

/* -------------------------------------------------------------- effects */

struct Case {
    // One row of the effects table. The lines are sent in order to a fresh widget, then check
    // receives the widget, the harness with its recorded calls, and whatever was printed while the
    // lines ran. The members with defaults come last so that most rows can leave them out.
    const char *what;
    std::vector<std::string> lines;
    std::function<void(UIWidget *, Harness &, const std::string &printed)> check;
    // True runs the lines on a container instead of a probe widget; the align row uses it to show
    // that the two treat flags differently.
    bool container = false;
    // The screen size is set before the widget is made. Alignment and virtual resolution results
    // depend on it: the expected (700, 550) holds for 800x600 only.
    int screenW = 800, screenH = 600;
};

TEST_F(PropertyTest, PropertyLinesChangeTheWidgetAsTheyShould) {
    // Where the order of lines matters, it is part of the case: fadein and direction, or initdata
    // and linkcvar, give other results when swapped.
    const std::vector<Case> cases = {
        {"rect with four numbers sets frame and rest position",
         {"rect 10 20 30 40"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_EQ(w->getFrame(), UIRect2D(10, 20, 30, 40));
             EXPECT_EQ(w->getRestPosition().x, 10);
             EXPECT_EQ(w->getRestPosition().y, 20);
         }},
        {"rect with three numbers changes nothing",
         {"rect 10 20 30 40", "rect 1 2 3"},
         [](UIWidget *w, Harness &, const std::string &) { EXPECT_EQ(w->getFrame(), UIRect2D(10, 20, 30, 40)); }},
        {"size is rect",
         {"size 5 6 7 8"},
         [](UIWidget *w, Harness &, const std::string &) { EXPECT_EQ(w->getFrame(), UIRect2D(5, 6, 7, 8)); }},
        {"bgcolor with three numbers changes nothing and is an event error",
         {"bgcolor 1 0 0"},
         [](UIWidget *w, Harness &, const std::string &printed) {
             // The three valid numbers must not be applied in part: the background is still the
             // default, not red with some leftover alpha. The message names index 4 because alpha
             // is the fourth argument.
             EXPECT_EQ(w->getBackgroundColor(), UIColorWidgetBackground);
             EXPECT_NE(printed.find("(Event: 'bgcolor', Object: 'ProbeWidget') : Index 4 out of range."),
                       std::string::npos)
                 << printed;
         }},
        {"bgcolor recolours the border; a later bordercolor replaces only the border",
         {"bgcolor 1 0 0 0.5"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_EQ(w->getBackgroundColor(), UIRgbaColor(1, 0, 0, 0.5f));
             // The expected border shades come from building a colour set out of the same colour,
             // so the test doesn't depend on how the set works out its light and dark sides.
             EXPECT_EQ(w->getBorderColors().base, UIBorderColorSet(UIRgbaColor(1, 0, 0, 0.5f)).base);
             EXPECT_EQ(w->getBorderColors().dark, UIBorderColorSet(UIRgbaColor(1, 0, 0, 0.5f)).dark);
             Send(w, "bordercolor 0 1 0 1");
             EXPECT_EQ(w->getBorderColors().light, UIBorderColorSet(UIRgbaColor(0, 1, 0, 1)).light);
             // The dependence runs one way: bgcolor writes the border colours too, but bordercolor
             // leaves the background alone. A menu that wants both must therefore send bordercolor
             // last.
             EXPECT_EQ(w->getBackgroundColor(), UIRgbaColor(1, 0, 0, 0.5f));
         }},
        {"fgcolor",
         {"fgcolor 0.25 0.5 0.75 1"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_EQ(w->getForegroundColor(), UIRgbaColor(0.25f, 0.5f, 0.75f, 1));
         }},
        {"borderstyle words without case; solid is ignored",
         {"borderstyle none"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_EQ(w->getBorderStyle(), UI_BORDER_NONE);
             Send(w, "borderstyle 3d_border");
             EXPECT_EQ(w->getBorderStyle(), UI_BORDER_RAISED);
             // The style is RAISED before this line and must still be RAISED after it, which tells
             // an ignored word apart from one that resets the style to NONE.
             Send(w, "borderstyle solid");
             EXPECT_EQ(w->getBorderStyle(), UI_BORDER_RAISED);
             Send(w, "borderstyle INDENT_BORDER");
             EXPECT_EQ(w->getBorderStyle(), UI_BORDER_INDENT);
         }},
        {"align right bottom: flags 0x44 at once, (700, 550) at the next realign",
         {"rect 0 0 100 50", "align right bottom"},
         [](UIWidget *w, Harness &, const std::string &) {
             // 0x44 is two bits, 0x40 and 0x04, the same pair the noparentclip and noparentadjust
             // row expects. Masking first keeps other flags from disturbing the comparison.
             EXPECT_EQ(w->getFlags() & 0x44, 0x44);
             EXPECT_EQ(w->getAlignFlags(), UI_ALIGN_RIGHT | UI_ALIGN_BOTTOM);
             // The align line only records the sides; the frame stays at 0 until realign. Then the
             // right edge gives x = 800 - 100 = 700 and the bottom edge y = 600 - 50 = 550, with
             // the size unchanged.
             EXPECT_EQ(w->getFrame().pos.x, 0);
             w->realign();
             EXPECT_EQ(w->getFrame(), UIRect2D(700, 550, 100, 50));
         }},
        {"align on a container sets no widget flags",
         {"align left top"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_EQ(w->getAlignFlags(), UI_ALIGN_LEFT | UI_ALIGN_TOP);
             // The sides are stored just as for a plain widget, but neither of the two bits is
             // set.
             EXPECT_EQ(w->getFlags() & 0x44, 0);
         },
         true},
        {"virtualres 1 scales the frame at 1024x768; virtualres 0 leaves it on",
         {"virtualres 1", "rect 320 240 64 32", "virtualres 0"},
         [](UIWidget *w, Harness &, const std::string &) {
             // The last line sent was "virtualres 0", so this shows that the event can switch the
             // mode on but a 0 does not switch it off again.
             EXPECT_TRUE(w->getVirtualResolution());
             w->realign();
             // The scale is 1024 / 640 = 1.6 across and 768 / 480 = 1.6 down. So 320 becomes 512,
             // 240 becomes 384, 64 becomes 102.4 and 32 becomes 51.2. The last two have no exact
             // float value, hence the tolerant comparison.
             EXPECT_FLOAT_EQ(w->getFrame().pos.x, 512);
             EXPECT_FLOAT_EQ(w->getFrame().pos.y, 384);
             EXPECT_FLOAT_EQ(w->getFrame().size.width, 102.4f);
             EXPECT_FLOAT_EQ(w->getFrame().size.height, 51.2f);
         },
         false, 1024, 768},
        {"showcommand joins its arguments without separator",
         {"showcommand set a"},
         [](UIWidget *w, Harness &h, const std::string &) {
             // Both arguments end up in a single command, not one command each. The check must
             // stop on a wrong count because the entry is read next, and showCommandAt counts from
             // 1.
             ASSERT_EQ(w->numShowCommands(), 1);
             EXPECT_STREQ(w->showCommandAt(1).c_str(), "seta");
             w->runShowCommands();
             ASSERT_EQ(h.commands.size(), 1u);
             EXPECT_EQ(h.commands[0], "seta");  // no line end added
         }},
        {"fadein after direction sets the motion time",
         {"direction from_left 1", "fadein 0.5"},
         [](UIWidget *w, Harness &, const std::string &) {
             // direction first sets the motion time to 1, then fadein overwrites it with 0.5 along
             // with the fade time. The direction itself survives.
             EXPECT_FLOAT_EQ(w->getMotionTime(), 0.5f);
             EXPECT_FLOAT_EQ(w->getFadeTime(), 0.5f);
             EXPECT_EQ(w->getDirection(), UI_DIR_FROM_LEFT);
             // No noparentclip line was sent, yet the flag is on after these two lines.
             EXPECT_EQ(w->getFlags() & WF_NOPARENTCLIP, WF_NOPARENTCLIP);
         }},
        {"fadein before direction leaves the direction time",
         {"fadein 0.5", "direction FROM_BOTTOM 1"},
         [](UIWidget *w, Harness &, const std::string &) {
             // With the order reversed, the time given to direction is the one that stays: 0.5 is
             // replaced by 1. The upper-case word also shows that directions are matched without
             // case.
             EXPECT_FLOAT_EQ(w->getMotionTime(), 1.0f);
             EXPECT_EQ(w->getDirection(), UI_DIR_FROM_BOTTOM);
         }},
        {"direction without a time keeps it; an unknown word is no direction",
         {"direction from_top 2", "direction sideways"},
         [](UIWidget *w, Harness &, const std::string &) {
             // The second line carries no time, so the 2 seconds from the first remain. Its
             // unknown word does not keep from_top, though; it resets the direction to none.
             EXPECT_FLOAT_EQ(w->getMotionTime(), 2.0f);
             EXPECT_EQ(w->getDirection(), UI_DIR_NONE);
         }},
        {"textalign walks its words; later words win on their axis",
         {"textalign left top"},
         [](UIWidget *w, Harness &, const std::string &) {
             // Horizontal values seen here are 0 for centerx, 1 for left and 2 for right; vertical
             // values are 0 for top and 1 for centery.
             EXPECT_EQ(w->getTextAlignHorizontal(), 1);
             EXPECT_EQ(w->getTextAlignVertical(), 0);
             Send(w, "textalign right");
             EXPECT_EQ(w->getTextAlignHorizontal(), 2);
             // "right" names only the horizontal axis, so the vertical value from the earlier line
             // must be untouched.
             EXPECT_EQ(w->getTextAlignVertical(), 0);
             Send(w, "textalign bottom centerx CENTERY bogus");
             // Words are applied from left to right: bottom sets the vertical axis, centerx sets
             // horizontal to 0, CENTERY replaces bottom with 1, and bogus is skipped without
             // undoing the rest.
             EXPECT_EQ(w->getTextAlignHorizontal(), 0);
             EXPECT_EQ(w->getTextAlignVertical(), 1);
         }},
        {"stretch both sets 0x03 and 0x44",
         {"stretch both"},
         [](UIWidget *w, Harness &, const std::string &) { EXPECT_EQ(w->getFlags() & 0x47, 0x47); }},
        {"stretch with an unknown word still sets 0x44",
         {"stretch diagonal"},
         [](UIWidget *w, Harness &, const std::string &) { EXPECT_EQ(w->getFlags() & 0x47, 0x44); }},
        {"shader, tileshader, hover and pressed shaders share the manager's references",
         {"tileshader pic/a", "hovershader pic/b", "pressedshader pic/a"},
         [](UIWidget *w, Harness &h, const std::string &) {
             ASSERT_NE(w->getShader(), nullptr);
             EXPECT_STREQ(w->getShader()->getName().c_str(), "pic/a");
             // The same pointer, not just the same name: two properties naming pic/a get one
             // shared shader.
             EXPECT_EQ(w->getShader(), w->getPressedShader());
             EXPECT_STREQ(w->getHoverShader()->getName().c_str(), "pic/b");
             EXPECT_EQ(w->getFlags() & WF_TILESHADER, WF_TILESHADER);
             // A plain shader line replaces the tiled one and must also clear the tile flag, or
             // pic/c would be drawn tiled.
             Send(w, "shader pic/c");
             EXPECT_EQ(w->getFlags() & WF_TILESHADER, 0);
             EXPECT_EQ(h.count("registerShaderNoMip"), 0);  // registered on first draw
         }},
        {"sounds are stored and registered unstreamed",
         {"clicksound sound/click.wav", "stopsound sound/stop.wav"},
         [](UIWidget *w, Harness &h, const std::string &) {
             EXPECT_STREQ(w->getClickSound().c_str(), "sound/click.wav");
             EXPECT_STREQ(w->getStopSound().c_str(), "sound/stop.wav");
             auto reg = h.callsTo("registerSound");
             // Each sound line registers its file at once, unlike the shaders above. The first
             // number recorded with the call is the streaming flag, 0 here.
             ASSERT_EQ(reg.size(), 2u);
             EXPECT_EQ(reg[0]->texts[0], "sound/click.wav");
             EXPECT_EQ(reg[0]->nums[0], 0);
         }},
        {"initdata before linkcvar does nothing; after it writes through slot 23",
         {"initdata early", "linkcvar ui_x", "initdata late"},
         [](UIWidget *w, Harness &h, const std::string &) {
             EXPECT_STREQ(w->getLinkCvar().c_str(), "ui_x");
             auto sets = h.callsTo("setCvar");
             // Three lines lead to a single write. "early" arrives while no cvar is linked and is
             // dropped, not saved up: linking ui_x afterwards does not write it.
             ASSERT_EQ(sets.size(), 1u);
             EXPECT_EQ(sets[0]->texts, (std::vector<std::string>{"ui_x", "late"}));
         }},
        {"aliascache needs two arguments; each parameter is followed by a blank; sounds are cached",
         {"aliascache only", "aliascache snd sound/a.wav sub 0.5", "aliascache pic textures/b.tga"},
         [](UIWidget *, Harness &h, const std::string &) {
             auto aliases = h.callsTo("addAlias");
             // "aliascache only" lacks the path and adds no alias, so the first recorded call
             // belongs to the second line.
             ASSERT_EQ(aliases.size(), 2u);
             // Parameters are joined with a blank after each one, the last included: "sub" and
             // "0.5" give "sub 0.5 ". With no parameters the string is empty, not a single blank.
             EXPECT_EQ(aliases[0]->texts, (std::vector<std::string>{"snd", "sound/a.wav", "sub 0.5 "}));
             EXPECT_EQ(aliases[1]->texts, (std::vector<std::string>{"pic", "textures/b.tga", ""}));
             auto reg = h.callsTo("registerSound");
             // Of the two valid aliases only the .wav path reaches registerSound; the .tga does
             // not.
             ASSERT_EQ(reg.size(), 1u);
             EXPECT_EQ(reg[0]->texts[0], "sound/a.wav");
         }},
        {"name, title, font, stuffcommand, ordernumber, enabledcvar",
         {"name ok", "title OK", "font verdana-14", "stuffcommand quit", "ordernumber 3", "enabledcvar ui_on"},
         [](UIWidget *w, Harness &, const std::string &) {
             EXPECT_STREQ(w->getName().c_str(), "ok");
             EXPECT_STREQ(w->getTitle().c_str(), "OK");
             // The font is checked through its record, which shows that the name was resolved to a
             // loaded font and not merely stored.
             EXPECT_STREQ(w->getFont()->record()->name, "verdana-14");
             EXPECT_STREQ(w->getStuffCommand().c_str(), "quit");
             EXPECT_EQ(w->getOrderNumber(), 3);
             EXPECT_STREQ(w->getEnabledCvar().c_str(), "ui_on");
         }},
        {"noparentclip and noparentadjust",
         {"noparentclip", "noparentadjust"},
         [](UIWidget *w, Harness &, const std::string &) { EXPECT_EQ(w->getFlags() & 0x44, 0x44); }},
        {"a missing argument stops the handler: title alone leaves the title",
         {"title kept", "title"},
         [](UIWidget *w, Harness &, const std::string &printed) {
             // "title" without an argument must fail before the stored value is written; otherwise
             // "kept" would have turned into an empty title.
             EXPECT_STREQ(w->getTitle().c_str(), "kept");
             EXPECT_NE(printed.find("Index 1 out of range."), std::string::npos);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Resizing comes before the widget is created, so it is laid out on the right screen from
        // the start. The log and the command list are shared by all rows and must be emptied, or
        // the exact call counts would include earlier rows.
        h->resize(c.screenW, c.screenH);
        h->clearLog();
        h->commands.clear();
        // The cast gives both branches of the conditional one type. Either way the widget starts
        // as 100 by 50 at the origin, the size the rows without a rect line work with.
        UIWidget *w = c.container ? (UIWidget *)container("c", 0, 0, 100, 50) : probe("p", nullptr, 0, 0, 100, 50);
        std::string printed;
        {
            // Capturing ends with this block, so the text has to be copied out inside it. Lines
            // that a check sends itself are therefore not in printed.
            tw::PrintCapture capture;
            for (const std::string &line : c.lines) Send(w, line);
            printed = capture.text();
        }
        // An ASSERT inside a check returns from the lambda only, so the widget is still deleted
        // and the remaining rows still run.
        c.check(w, *h, printed);
        delete w;
    }
}

TEST_F(PropertyTest, ActivateEnableAndDisable) {
    UIWidget *w = probe("p", nullptr, 0, 0, 10, 10);
    // Activation is allowed first, so that the activate line has a widget that may become the
    // active control.
    w->allowActivate(true);
    Send(w, "activate");
    EXPECT_EQ(uWinMan.getActiveControl(), w);
    Send(w, "disable");
    EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(w->isVisible());  // hidden by the posted hide
    // Disabling takes effect in two steps: the enabled state changes at once, but the hide waits
    // in the event queue until a frame runs it. Enabling and a direct hide, below, need no frame.
    frame(10, 0, 0, 0);
    EXPECT_FALSE(w->isVisible());
    Send(w, "enable");
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->isVisible());
    Send(w, "hide");
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
