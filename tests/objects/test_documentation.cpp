// Class and event documentation: argument definitions from format letters
// and range groups, one event's text and HTML forms, the listings, the
// dumps written through the file system, and the names a dump refuses.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/cmd.h"
#include "core/files.h"
#include "core/strutil.h"
#include "objects/documentation.h"
#include "objects/event_fixture.h"

// Declared with flags, unlike the engine's own events.
Event EV_Doc_Console("doc_console", CMDFLAG_CONSOLE, nullptr, nullptr, nullptr);
// Two flags, a bounded argument and two lines of text, so a single event covers the flag column,
// the range form and the line-break expansion.
Event EV_Doc_Cheat("doc_cheat", CMDFLAG_CHEAT | CMDFLAG_CACHE, "i[1,5]", "level", "Line one.\nLine two.");
// The one event the listings report as suppressed, which is why the tests below expect one less
// than the total.
Event EV_Doc_Hidden("doc_hidden", CMDFLAG_HIDDEN, nullptr, nullptr, "Never listed.");
Event EV_Doc_Internal("_doc_internal", EV_DEFAULT, nullptr, nullptr, "Left out of class documentation.");

// Answers the flagged events, so the class dumps meet them.
class TestDocumented : public Listener {
    OBJECT_CLASS(TestDocumented)

public:
    // The dumps look at the response rows without sending the events, so an empty handler is
    // enough to make a row count as answered.
    void Any(Event *) {}
};

// Three answered rows, of which only doc_cheat shows up in the class's HTML section. The row with
// a null event ends the table.
DEFINE_OBJECT_CLASS(Listener, TestDocumented, "documented") {
    {&EV_Doc_Hidden, &TestDocumented::Any},
    {&EV_Doc_Internal, &TestDocumented::Any},
    {&EV_Doc_Cheat, &TestDocumented::Any},
    {nullptr, nullptr}
};

namespace {

class DocTest : public EventTest {
protected:
    // A member is destroyed after TearDown has run, so the file system is stopped before its
    // folder object goes away.
    tw::TempDir base;
    // The event fixture comes up first and the file system second. TearDown undoes them in the
    // reverse order.
    void SetUp() override {
        EventTest::SetUp();
        tw::StartFileSystemIn(base);
    }
    void TearDown() override {
        tw::StopFileSystem();
        EventTest::TearDown();
    }
    std::string GameFile(const std::string &name) const { return base.file(std::string(BASEGAME) + "/" + name); }
    static bool Exists(const std::string &path) { return std::filesystem::exists(path); }

    // Takes a plain function pointer, so the lambdas passed in cannot capture anything; their
    // filters are written as literals.
    static std::string Printed(void (*fn)()) {
        tw::PrintCapture capture;
        fn();
        return capture.text();
    }
    // Goes through the command interpreter, so the command must have been registered and quoting
    // in the string counts. Tests using it call RegisterCommands first.
    static std::string Run(const std::string &command) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(command.c_str());
        return capture.text();
    }
    // The first argument 0 means no file: the text goes to the console print, where the capture
    // picks it up.
    static std::string Doc(EventDef *def, bool html) {
        tw::PrintCapture capture;
        def->PrintEventDocumentation(0, html);
        return capture.text();
    }
    // The client registers these commands when it starts. The fixture runs without the client and
    // has to do it itself, under the same names that the expected syntax messages contain.
    static void RegisterCommands() {
        Cmd_AddCommand("cl_eventlist", Events_ListCommands_f);
        Cmd_AddCommand("cl_eventhelp", Events_Help_f);
        Cmd_AddCommand("cl_dumpevents", Events_Dump_f);
        Cmd_AddCommand("cl_classevents", ClassEvents_f);
        Cmd_AddCommand("cl_dumpclassevents", DumpClassEvents_f);
        Cmd_AddCommand("cl_dumpallclasses", DumpAllClasses_f);
    }
};

// Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

/* ------------------------------------------------------------ arguments */

TEST_F(DocTest, ArgumentRangesPrintInTheirTypesForms) {
    // A group is [min,max]. For numbers a missing side prints as the type's limit, so "[5]" gives
    // 5...max_integer and "[,2]" gives min_float...2.00. Integer bounds lose their fraction, 7.9
    // becoming 7. A string shows just its first bound, and nothing when that is missing. Capital
    // letters mark optional arguments, printed in square brackets. A vector takes one group for
    // each of its three components and ignores a fourth.
    struct Case {
        const char *letter, *range, *printed;
    } cases[] = {
        {"f", "[0,1]", "Float x<0.00...1.00>"},
        {"i", "[5]", "Integer x<5...max_integer>"},
        {"f", "[,2]", "Float x<min_float...2.00>"},
        {"v", "[0][0][0]", "Vector x<0.00...max_float><0.00...max_float><0.00...max_float>"},
        {"v", "[1,2][,3]", "Vector x<1.00...2.00><min_float...3.00>"},
        {"i", "[-2,7.9]", "Integer x<-2...7>"},
        {"b", "[1,]", "Boolean x<1...max_integer>"},
        {"s", "[3]", "String x<3>"},
        {"s", "[,3]", "String x"},
        {"E", "", "[ Entity x ]"},
        {"L", "[2,4]", "[ Listener x<2...4> ]"},
        {"F", "[0.5][9]", "[ Float x<0.50...max_float> ]"},  // one component only
        {"v", "[1][2][3][4]", "Vector x<1.00...max_float><2.00...max_float><3.00...max_float>"},
    };
    for (const Case &c : cases) {
        EventArgDef arg;
        arg.Setup("doc_event", "x", c.letter, c.range);
        // The capture starts after Setup, so the comparison covers PrintArgument's text alone and
        // not what Setup may print.
        tw::PrintCapture capture;
        arg.PrintArgument(0);
        EXPECT_EQ(capture.text(), c.printed) << c.letter << c.range;
    }

    EventArgDef open;
    // Here the capture must start before Setup, because the message about the unclosed group comes
    // from Setup itself.
    tw::PrintCapture capture;
    open.Setup("doc_event", "x", "f", "[0,1");
    EXPECT_EQ(capture.text(), "Argument defintion x, no matching ']' found for range spec in event doc_event.\n");
    // The type letter still takes effect when its range is broken. The lower bound stays marked as
    // default instead of taking the 0 that was readable.
    EXPECT_EQ(open.type, IS_FLOAT);
    EXPECT_TRUE(open.minRangeDefault[0]);
}

TEST_F(DocTest, FormatsAndNamesBuildTheArgumentList) {
    // Each letter takes the next name, and a range group belongs to the letter before it. The two
    // mismatches warn differently: "fsv" with one name warns once for s and once for v, while "f"
    // with three names gives a single warning for both spare names.
    struct Case {
        const char *format, *names, *printed, *warnings;
    } cases[] = {
        {"f[0,1]i[5]", "a b", "    doc_test( Float a<0.00...1.00>, Integer b<5...max_integer> )\n", ""},
        // An unknown letter keeps the previous argument's type, Integer first.
        {"xfy", "a b c", "    doc_test( Integer a, Float b, Float c )\n", ""},
        {"fsv", "a",
         "    doc_test( Float a )\n",
         "^~^~^ Game: 'doc_test' : More format specifiers than argument names for event doc_test\n\n"
         "^~^~^ Game: 'doc_test' : More format specifiers than argument names for event doc_test\n\n"},
        {"f", "a b c", "    doc_test( Float a )\n",
         "^~^~^ Game: 'doc_test' : More argument names than format specifiers for event doc_test\n\n"},
        {"", "", "    doc_test(  )\n", ""},
    };
    for (const Case &c : cases) {
        // A definition filled in by hand, so the test controls format and names without declaring
        // a real event.
        EventDef def;
        def.command = "doc_test";
        def.formatspec = c.format;
        def.argument_names = c.names;
        // Warnings come while the arguments are set up, after the name.
        std::string out = Doc(&def, false);
        std::string printed = c.printed;
        // The first 12 characters are the four-column flag field and the eight letters of
        // "doc_test". They are printed before the arguments are set up, so the warnings land
        // exactly there.
        EXPECT_EQ(out, printed.substr(0, 12) + c.warnings + printed.substr(12)) << c.format;
        EXPECT_EQ(def.definition, nullptr);  // set up and deleted again
    }
}

/* ------------------------------------------------------------ one event */

TEST_F(DocTest, TextAndHtmlFormsOfDeclaredEvents) {
    // Builds the tail of six optional strings, arg1 to arg6, each with its leading comma. The text
    // and HTML forms share it.
    std::string optional;
    for (int i = 1; i <= 6; i++) optional += ", [ String arg" + std::to_string(i) + " ]";
    EventDef *delay = Event::getInfo(&EV_Listener_CommandDelay);
    EXPECT_EQ(Doc(delay, false), "    commanddelay( Float delay, String command" + optional +
                                     " )\n\t\t- executes a command after the given delay.\n");
    EXPECT_EQ(Doc(delay, true), "\n<P><tt><B>commanddelay</B>( <i>Float delay, String command" + optional +
                                    " </i>)</tt><BR>\n<ul>executes a command after the given delay.</ul>\n");

    EventDef *getter = Event::getInfo(&EV_Listener_Classname);
    // Without an argument list the name stands alone, with no parentheses, in the text form and in
    // the HTML form.
    EXPECT_EQ(Doc(getter, false), "    classname\n\t\t- classname variable\n");
    EXPECT_EQ(Doc(getter, true), "\n<P><tt><B>classname</B></tt><BR>\n<ul>classname variable</ul>\n");

    // Flags in their column; line breaks of the documentation expanded.
    EventDef *cheat = Event::getInfo(&EV_Doc_Cheat);
    // The flags fill a field four characters wide, "C%" plus two spaces, which is blank for events
    // without flags. The second line of documentation is indented by two tabs in text and preceded
    // by <BR> in HTML; the HTML form shows no flags.
    EXPECT_EQ(Doc(cheat, false), "C%  doc_cheat( Integer level<1...5> )\n\t\t- Line one.\n\t\tLine two.\n");
    EXPECT_EQ(Doc(cheat, true),
              "\n<P><tt><B>doc_cheat</B>( <i>Integer level<1...5> </i>)</tt><BR>\n<ul>Line one.<BR>\nLine two.</ul>\n");
    // Null format, names and documentation leave just the flag field and the name. An empty format
    // string, by contrast, printed "(  )" in the test above.
    EXPECT_EQ(Doc(Event::getInfo(&EV_Doc_Console), false), "*   doc_console\n");

    // Hidden and internal events document nothing.
    for (Event *ev : {&EV_Doc_Hidden, &EV_Doc_Internal}) {
        // Calls PrintDocumentation and not the Doc helper, which goes straight to
        // PrintEventDocumentation.
        tw::PrintCapture capture;
        Event::getInfo(ev)->PrintDocumentation(0, false);
        EXPECT_EQ(capture.text(), "");
    }
}

TEST_F(DocTest, LongDocumentationIsCutToItsBuffer) {
    std::string text(2000, 'a');
    EventDef def;
    def.command = "doc_long";
    def.documentation = text.c_str();
    std::string out = Doc(&def, false);
    // The two tabs, dash and space share one print with the text. Of 1023 characters 4 are taken
    // by them, so 1019 letters remain, and the closing newline is cut off as well.
    EXPECT_EQ(out, "    doc_long\n\t\t- " + std::string(1023 - 4, 'a'));  // the print buffer's 1023
    std::string lines;
    // The 800 characters would fit, but each "x\n" grows to four characters with its two tabs,
    // making 1600. The limit must therefore hold for the expanded text, not the input.
    for (int i = 0; i < 400; i++) lines += "x\n";
    def.documentation = lines.c_str();
    out = Doc(&def, false);
    // 1023 characters of expanded text at most: whole "x\n\t\t" pieces.
    size_t body = out.find("- ") + 2;
    EXPECT_LE(out.size() - body, 1023u);
    EXPECT_EQ(out.compare(body, 8, "x\n\t\tx\n\t\t"), 0);
}

/* ------------------------------------------------------------- listings */

TEST_F(DocTest, EventListShowsEveryCommandOnceSortedWithItsFlags) {
    // The "Suppressed" line at the end of the listing is printed with developer on; the second
    // half of the test turns it off.
    Cvar_Set("developer", "1");
    std::string first = Printed([] { Events_ListCommands(nullptr); });
    // A second listing must match the first, so printing and sorting leave nothing behind that
    // changes the next call.
    std::string second = Printed([] { Events_ListCommands(nullptr); });
    EXPECT_EQ(first, second);

    int total = Events_NumCommands();
    char line[512];
    // A row is the number in four columns, " : ", a three-column flag field and the name. "C% "
    // and "*  " fill the same field that is blank here.
    snprintf(line, sizeof(line), "%4d :    commanddelay\n", EV_Listener_CommandDelay.number);
    EXPECT_EQ(Count(first, line), 1);
    snprintf(line, sizeof(line), "%4d : C%% doc_cheat\n", EV_Doc_Cheat.number);
    EXPECT_EQ(Count(first, line), 1);
    snprintf(line, sizeof(line), "%4d : *  doc_console\n", EV_Doc_Console.number);
    EXPECT_EQ(Count(first, line), 1);
    EXPECT_EQ(Count(first, "doc_hidden"), 0);
    // The " : " separator appears once per row, so counting it counts the rows: the whole total
    // except doc_hidden.
    EXPECT_EQ(Count(first, " : "), total - 1);
    // The doubled percent signs become single ones in the expected text. The suppressed event is
    // taken out of both numbers, so they are equal when no filter is given.
    snprintf(line, sizeof(line),
             "\n* = console command.\nC = cheat command.\n%% = cache command.\n\nPrinted %d of %d total commands.\n"
             "Suppressed 1 commands.\n",
             total - 1, total - 1);
    EXPECT_TRUE(first.ends_with(line)) << first.substr(first.size() - 200);

    // Sorted by name ignoring case.
    std::istringstream in(first);
    std::vector<std::string> names;
    // Columns 4 to 6 hold " : " in a row, which tells rows from the legend. The name starts at
    // column 10, after 4 + 3 + 3 characters.
    for (std::string l; std::getline(in, l);)
        if (l.size() > 10 && l.compare(4, 3, " : ") == 0) names.push_back(l.substr(10));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return Q_stricmp(a.c_str(), b.c_str()) < 0;
    }));

    Cvar_Set("developer", "0");
    // The filter matches the start of a name and ignores case. That finds doc_cheat and
    // doc_console; doc_hidden is suppressed, and _doc_internal has the text one character too
    // late.
    std::string some = Printed([] { Events_ListCommands("DOC_"); });
    snprintf(line, sizeof(line), "Printed 2 of %d total commands.\n", total - 1);
    EXPECT_TRUE(some.ends_with(line)) << some;
    EXPECT_EQ(Count(some, " : "), 2);
}

TEST_F(DocTest, NoEventsAfterTheSystemStops) {
    // The body runs in a child process, so shutting the event system down there leaves it running
    // for the other tests. The checks are folded into the exit code, 0 for success, as that is
    // what the parent compares.
    EXPECT_EXIT(
        {
            Events_Shutdown();
            tw::PrintCapture capture;
            Events_ListCommands(nullptr);
            bool ok = capture.text() == "No events.\n" && !Events_Started() && Events_NumCommands() == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(DocTest, EventHelpDocumentsEveryDefinition) {
    Cvar_Set("developer", "1");
    std::string out = Printed([] { Events_PrintDocumentation(nullptr, false); });
    EXPECT_TRUE(out.starts_with("\nCommand Documentation\n=====================\n"));
    EXPECT_EQ(Count(out, "    commanddelay( Float delay"), 1);
    // The command listing shows a name once, but this one goes by definition, so an event declared
    // twice is documented twice.
    EXPECT_EQ(Count(out, "    thread( String label )\n"), 2);  // two declarations, two definitions
    EXPECT_EQ(Count(out, "doc_hidden"), 0);
    int total = Event::NumEventCommands();
    char legend[256];
    snprintf(legend, sizeof(legend), "Printed %d of %d total commands.\nSuppressed 1 commands.\n", total - 1,
             total - 1);
    EXPECT_TRUE(out.ends_with(legend)) << out.substr(out.size() - 100);

    // Case is ignored in matching but kept in printing: "WaitT" finds waitTill, the waittill_
    // events and waitthread, and waitTill keeps its capital T.
    std::string some = Printed([] { Events_PrintDocumentation("WaitT", false); });
    EXPECT_EQ(Count(some, "    waitTill( String name )"), 1);  // as declared
    EXPECT_EQ(Count(some, "    waittill_"), 3);
    EXPECT_EQ(Count(some, "    waitthread"), 2);
    EXPECT_EQ(Count(some, "    commanddelay"), 0);
}

/* ---------------------------------------------------------------- dumps */

TEST_F(DocTest, DumpEventsWritesThroughTheFileSystem) {
    RegisterCommands();
    // Without an argument the dump takes in all events and uses the default file name.
    std::string out = Run("cl_dumpevents");
    EXPECT_EQ(out, "Printed event info to file cl_events.txt\n");
    std::string all = base.read(std::string(BASEGAME) + "/cl_events.txt");
    EXPECT_TRUE(all.starts_with("\nCommand Documentation\n=====================\n"));
    // The file must hold the very text that the console form prints, so both outputs are compared
    // whole.
    EXPECT_EQ(all, Printed([] { Events_PrintDocumentation(nullptr, false); }));

    // The one argument serves twice: as the name filter and, with ".txt" added, as the file name.
    out = Run("cl_dumpevents doc_");
    EXPECT_EQ(out, "Printed event info to file doc_.txt\n");
    std::string some = base.read(std::string(BASEGAME) + "/doc_.txt");
    EXPECT_EQ(Count(some, "doc_cheat("), 1);
    EXPECT_EQ(Count(some, "doc_console"), 1);
    EXPECT_EQ(Count(some, "commanddelay"), 0);

    // Into a folder of the game directory.
    Run("cl_dumpevents docs/commanddelay");
    EXPECT_TRUE(Exists(GameFile("docs/commanddelay.txt")));
}

TEST_F(DocTest, DumpNamesThatLeaveTheGameDirectoryAreRefused) {
    RegisterCommands();
    // The ways out that must be refused: climbing at the start or after a subfolder, absolute
    // paths, a leading backslash, a drive prefix, a colon elsewhere, a bare "..", and climbing
    // with backslashes.
    const char *names[] = {"../escape", "sub/../../escape", "/tmp/tw_doc_escape", "\\escape", "C:escape",
                           "a:b", "..", "docs\\..\\..\\escape"};
    for (const char *name : names) {
        // The quotes make the name reach the command as one argument. The message shows it with
        // ".txt" already added.
        std::string out = Run(std::string("cl_dumpevents \"") + name + "\"");
        EXPECT_EQ(out, std::string("Refusing to write \"") + name +
                           ".txt\": documentation files stay inside the game directory.\n")
            << name;
    }
    // "../escape" is relative to the game directory, so a file that got out would appear here, one
    // level up in the base folder.
    EXPECT_FALSE(Exists(base.file("escape.txt")));
    EXPECT_FALSE(Exists("/tmp/tw_doc_escape.txt"));
    // An empty name opens nothing and yields 0, the same value that stands for "no file" in the
    // print calls.
    EXPECT_EQ(Doc_OpenFile(""), 0);
    // Nothing was written anywhere under the base folder but default.cfg.
    int files = 0;
    // Walks the whole tree and counts regular files, so the game folder itself does not add to the
    // number.
    for (auto &e : std::filesystem::recursive_directory_iterator(base.path()))
        if (e.is_regular_file()) files++;
    EXPECT_EQ(files, 1);
}

TEST_F(DocTest, ClassEventsListsEachEventAtTheLevelThatAnswersIt) {
    RegisterCommands();
    Cvar_Set("developer", "1");
    std::string out = Run("cl_classevents TestPlainListener");
    const std::string stars = "********************************************************\n";
    // The expected text is built by hand as one string, so headings, blank lines and order must
    // all match. Classes run from the root down, and those without documented events of their own,
    // Class and TestPlainListener, still get a heading.
    std::string expected = stars + stars + "* All Events For Class: TestPlainListener\n" + stars + stars + "\n";
    expected += "\n" + stars + "* Class: Class\n" + stars + "\n";
    expected += "\n" + stars + "* Class: Listener\n" + stars + "\n";
    // The order of this list is the order of the output. Doc supplies each event's text, which
    // other tests check, so what counts here is the place under Listener.
    for (Event *ev : {&EV_Listener_Classname, &EV_Listener_CommandDelay, &EV_Delete, &EV_Listener_ImmediateRemove,
                      &EV_Listener_InheritsFrom, &EV_Listener_IsInheritedBy, &EV_Remove})
        expected += Doc(Event::getInfo(ev), false);
    expected += "\n" + stars + "* Class: TestPlainListener\n" + stars + "\n";
    EXPECT_EQ(out, expected);

    // Hidden by a null row: listed nowhere; overridden: at the deriving level.
    out = Run("cl_classevents testloudreceiver");
    EXPECT_EQ(Count(out, "test_shout"), 0);
    size_t loud = out.find("* Class: TestLoudReceiver\n");
    size_t plain = out.find("* Class: TestReceiver\n");
    ASSERT_NE(loud, std::string::npos);
    ASSERT_NE(plain, std::string::npos);
    // find gives the first occurrence. If test_ping were also listed under TestReceiver, whose
    // section comes earlier, it would be found before the TestLoudReceiver heading.
    EXPECT_GT(out.find("test_ping"), loud);
    // Not overridden, so it stays with the base class, between the two headings.
    EXPECT_LT(out.find("test_fail"), loud);
    EXPECT_GT(out.find("test_fail"), plain);

    EXPECT_EQ(Run("cl_classevents NoSuchClass"), "Unknown class: NoSuchClass\n");
    EXPECT_EQ(Run("cl_classevents"), "Syntax: cl_classevents [classname].\n");
    EXPECT_EQ(Run("cl_dumpclassevents"), "Syntax: cl_dumpclassevents [classname].\n");
}

TEST_F(DocTest, DumpClassEventsWritesTheSameTextToAFile) {
    RegisterCommands();
    Cvar_Set("developer", "1");
    std::string console = Run("cl_classevents TestReceiver");
    // Same class and same developer setting as the console run, because the two texts are compared
    // in full.
    std::string out = Run("cl_dumpclassevents TestReceiver");
    EXPECT_TRUE(out.ends_with("Printed class info to file TestReceiver.txt\n")) << out;
    EXPECT_EQ(base.read(std::string(BASEGAME) + "/TestReceiver.txt"), console);
}

TEST_F(DocTest, DumpAllClassesWritesLinkedHtml) {
    RegisterCommands();
    Cvar_Set("developer", "1");
    EXPECT_TRUE(Run("cl_dumpallclasses").ends_with("Dumped all classes to file cl_allclasses.html\n"));
    std::string html = base.read(std::string(BASEGAME) + "/cl_allclasses.html");
    EXPECT_TRUE(html.starts_with("<HTML>\n<HEAD>\n<Title>Client Module Classes</Title>\n</HEAD>\n<BODY>\n<H1>\n"
                                 "<center>Client Module Classes</center>\n</H1>\n"));

    // Own rows with a handler count, hidden ones included.
    int classes = 0, events = 0;
    // The class list is a ring whose head is not a class to count, so the walk starts behind it
    // and ends on reaching it again.
    ClassDef *head = ClassDef::GetClassList();
    for (ClassDef *c = head->next; c != head; c = c->next) {
        classes++;
        // A set, so two rows of one class with the same event number count once. The same event
        // answered in another class counts again, since the set is new for each class.
        std::set<int> numbers;
        // The row with a null event ends the table. A row that has an event but a null handler
        // hides that event, so it does not count.
        for (ResponseDef<Class> *row = c->responses; row && row->event; row++)
            if (row->response) numbers.insert(row->event->number);
        events += (int)numbers.size();
    }
    char tail[256];
    snprintf(tail, sizeof(tail),
             "<H2>\n%d Client Module Classes.<BR>%d Client Module Events.\n</H2>\n</BODY>\n</HTML>\n", classes, events);
    EXPECT_TRUE(html.ends_with(tail)) << html.substr(html.size() - 200);
    // The counters must still hold this dump's numbers after the command has returned.
    EXPECT_EQ(Doc_DumpedClassCount(), classes);
    EXPECT_EQ(Doc_DumpedEventCount(), events);

    // The heading carries the class's anchor and links up through Listener to Class. Just
    // doc_cheat follows, although the hidden and internal events are part of the event count
    // above.
    std::string documented =
        "\n<h2> <a name=\"TestDocumented\">TestDocumented (<i>documented</i>)</a> -> <a href=\"#Listener\">Listener</a>"
        " -> <a href=\"#Class\">Class</a></h2>\n<BLOCKQUOTE>\n" +
        Doc(Event::getInfo(&EV_Doc_Cheat), true) + "</BLOCKQUOTE>\n";
    EXPECT_EQ(Count(html, documented), 1);
    // A class with nothing to document keeps its heading and gets an empty block, so links to it
    // still find an anchor.
    EXPECT_EQ(Count(html, "\n<h2> <a name=\"Event\">Event</a> -> <a href=\"#Class\">Class</a></h2>\n"
                          "<BLOCKQUOTE>\n</BLOCKQUOTE>\n"),
              1);
    // Sections follow the alphabet: Class, Event, Listener.
    EXPECT_LT(html.find("name=\"Class\""), html.find("name=\"Event\""));
    EXPECT_LT(html.find("name=\"Event\""), html.find("name=\"Listener\""));

    // Every link names a class of the same file, each class once.
    tw::TempDir scratch;
    // The script collects anchor names and link targets, dropping the leading "#" from each
    // target. It fails on a repeated anchor or on a link without one, and otherwise prints the two
    // counts.
    scratch.write("check.py",
                  "import sys, html.parser\n"
                  "names, hrefs = [], []\n"
                  "class P(html.parser.HTMLParser):\n"
                  "    def handle_starttag(self, tag, attrs):\n"
                  "        a = dict(attrs)\n"
                  "        if tag == 'a' and 'name' in a: names.append(a['name'])\n"
                  "        if tag == 'a' and 'href' in a: hrefs.append(a['href'][1:])\n"
                  "P().feed(open(sys.argv[1]).read())\n"
                  "assert len(names) == len(set(names)), 'duplicate anchors'\n"
                  "missing = set(hrefs) - set(names)\n"
                  "assert not missing, missing\n"
                  "print(len(names), len(hrefs))\n");
    // Python's error text is sent to the same pipe as its output, so a failed assertion ends up in
    // buf and in the test's message.
    std::string cmd = std::string(SYSTEM_PYTHON) + " " + scratch.file("check.py") + " " +
                      GameFile("cl_allclasses.html") + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[256] = {0};
    // Reads at most 255 bytes, which leaves room for the terminating zero written next.
    size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    buf[n] = 0;
    EXPECT_EQ(pclose(p), 0) << buf;
    // atoi stops at the space after the first number, so this compares the count of anchors with
    // the count of classes.
    EXPECT_EQ(std::atoi(buf), classes) << buf;
}

/* --------------------------------------------------- the client program */

// The client starts the event system and registers its commands; the
// dumps land in the game directory of the home path.
TEST(EventSystemProgram, ClientRegistersTheEventCommands) {
    tw::TempDir dir;
    // The program gets a fresh game folder with a minimal default.cfg, and fs_basepath below
    // points at its parent.
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    // Each "+" argument runs as a console command. cl_classtree and cl_classevents are given no
    // class on purpose, so their syntax lines show that the commands exist without relying on a
    // class name.
    auto r = tw::RunProgram(TARNWHEEL_PATH,
                            {"+set", "fs_basepath", dir.path(), "+set", "developer", "1", "+cl_eventlist", "+cl_pendingevents",
                             "+cl_classtree", "+cl_classevents", "+cl_dumpallclasses", "+cl_dumpevents", "../out", "+quit"},
                            dir.path(), "", 20000);
    // Stops the test here on a timeout, since the checks below would then judge cut-off output.
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Event system initialized: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" :    commanddelay\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0 pending events as of "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Syntax: cl_classtree [classname].\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Syntax: cl_classevents [classname].\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Dumped all classes to file cl_allclasses.html\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Refusing to write \"../out.txt\""), std::string::npos) << r.output;
    // A command the client had failed to register would be reported with this text.
    EXPECT_EQ(r.output.find("Unknown command"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file(std::string(BASEGAME) + "/cl_allclasses.html")));
    // The place where "../out" would land, one level above the game folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}
