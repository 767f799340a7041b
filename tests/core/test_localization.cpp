// The localization table: files found and read in order, entries and their
// faults, plain and pattern conversion, control characters, the loose
// comparison, word wrap, missing texts, and the client program loading the
// tables at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/files.h"
#include "core/localization.h"
#include "support/test_support.h"

namespace {

// Loads small translation files from a temporary game directory and checks both what the loader
// prints and what converted strings come back. A test calls Write for each file, then Init, then
// queries the one table that all lookups share; SetUp has to mount the directory before that, and
// TearDown drops the table while the file system still runs. The tests of loose comparison and
// word wrap call those functions directly and need no table. The last test starts the client as a
// separate process and reads the same messages from its output.
class LocalizationTest : public tw::CoreTest {
protected:
    // Tests write their files after this has run, so they count on the loader looking into the
    // directory at load time and not on a listing made at start.
    void SetUp() override {
        tw::CoreTest::SetUp();
        tw::StartFileSystemIn(dir_);
    }
    void TearDown() override {
        Localization_Shutdown();
        tw::StopFileSystem();
    }
    // LoadFaults writes the same name for each of its cases and needs the new text to replace the
    // old one.
    void Write(const std::string &name, const std::string &text) {
        dir_.write(std::string(BASEGAME) + "/global/" + name, text);
    }
    // Loads the tables and returns what loading printed.
    std::string Init() {
        // The capture has to exist before loading starts, or the messages would not reach the
        // returned string.
        tw::PrintCapture capture;
        Localization_Init();
        return capture.text();
    }
    tw::TempDir dir_;
};

// Quit stands in all three files with a different text, so its translation shows which file was
// read first. File b is written before file a, so the order of creation cannot produce the
// expected order by accident.
TEST_F(LocalizationTest, FilesAreReadInOrderAndTheFirstEntryWins) {
    Write("localization_b.txt", "{ \"Quit\" \"from b\" }\n{ \"Only b\" \"B\" }\n");
    Write("localization_a.txt", "{ \"Quit\" \"from a\" }\n");
    Write("localization.txt", "{ \"Quit\" \"from main\" }\n{ \"Main\" \"M\" }\n");
    // The name does not begin with localization, so the file is neither counted among the three
    // nor read.
    Write("other.txt", "{ \"Main\" \"other\" }\n");
    std::string out = Init();
    EXPECT_NE(out.find("-- Localization: I see 3 localization files\n"), std::string::npos) << out;
    // The three messages are matched as one string, which also pins that they follow each other
    // directly and that a single entry is in the table after the first file.
    size_t a = out.find("--- Localization: reading file global/localization_a.txt\nLoading Localization File "
                        "global/localization_a.txt\nLoaded 1 localization entries\n");
    size_t b = out.find("--- Localization: reading file global/localization_b.txt\n");
    size_t last = out.rfind("--- Localization: reading file global/localization.txt\n");
    // These checks must stop the test: npos is the largest size_t, so a missing last message would
    // still satisfy the comparison of b with last.
    ASSERT_NE(a, std::string::npos) << out;
    ASSERT_NE(b, std::string::npos) << out;
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, last);
    EXPECT_STREQ(Localization_ConvertString("Quit"), "from a");
    EXPECT_STREQ(Localization_ConvertString("Only b"), "B");
    EXPECT_STREQ(Localization_ConvertString("Main"), "M");
}

// Each case is a whole localization.txt with the messages it must cause and the entries that must
// survive. Loading starts from an empty table each time: the recovery case ends with 2 entries and
// the next one with 1, not 3. The count is checked in the printed line and in the table itself.
TEST_F(LocalizationTest, LoadFaults) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<const char *> messages;
        int entries;
    } cases[] = {
        {"between blocks is skipped", "junk words { \"a b\" \"c\" } more junk", {}, 1},
        {"missing closing brace keeps the entry", "{ \"a b\" \"c\"", {}, 1},
        {"missing LocName", "{ \"a b\" \"c\" }\n{ lonely",
         {"--- Error: EOF Found without LocName. Last RefName was lonely. (Misspelling/Unused)\n"}, 1},
        {"invalid entry recovers",
         "{ \"a b\" \"c\" extra words } { \"d\" \"e\" }",
         {"--- Error: Invalid Entry... RefName: a b\t\tLocName: c  Attempting to Recover.\n",
          "--- Warning: Recovered From Error, Data May have been lost.\n"},
         2},
        {"invalid entry at the end",
         "{ \"a b\" \"c\" extra",
         {"--- Error: EOF Found. Unable to Recover from Error. \n",
          "--- Warning: Recovered From Error, Data May have been lost.\n"},
         1},
        {"comments and macros", "// a comment\n$define loc Hallo\n{ Hello $loc$ } ; more", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Write("localization.txt", c.text);
        std::string out = Init();
        for (const char *m : c.messages) EXPECT_NE(out.find(m), std::string::npos) << out;
        EXPECT_NE(out.find("Loaded " + std::to_string(c.entries) + " localization entries\n"), std::string::npos)
            << out;
        EXPECT_EQ(localizationTable->entries.NumObjects(), c.entries);
    }
    // The table of the last case is still loaded. Its entry has no quotes and takes Hallo from the
    // loc macro.
    EXPECT_STREQ(Localization_ConvertString("Hello"), "Hallo");

    // With no file left to find, the main file is still tried by its name and reported as missing.
    std::filesystem::remove(dir_.file(std::string(BASEGAME) + "/global/localization.txt"));
    std::string out = Init();
    EXPECT_NE(out.find("Loading Localization File global/localization.txt\n--- Error: File Not Found\n"),
              std::string::npos)
        << out;
}

TEST_F(LocalizationTest, OverlongFileNamesAreRefused) {
    // The parts are 12, 233 and 4 characters long. With global/ in front, the path in the message
    // has 256.
    std::string name = "localization" + std::string(233, 'x') + ".txt";  // 249 characters
    Write(name, "{ \"Quit\" \"long\" }\n");
    Write("localization_ok.txt", "{ \"Quit\" \"short\" }\n");
    std::string out = Init();
    EXPECT_NE(out.find("--- Localization: file name too long, not read: global/" + name + "\n"), std::string::npos)
        << out;
    EXPECT_STREQ(Localization_ConvertString("Quit"), "short");
}

// The marker &&& stands for a piece of the input that is carried into the translation: "You have
// 12 points" matches around the marker, the piece is 12, and the result is "Sie haben 12 Punkte".
TEST_F(LocalizationTest, Conversions) {
    Write("localization.txt",
          "{ \"Quit\" \"Beenden\" }\n"
          "{ \"You have &&& points\" \"Sie haben &&& Punkte\" }\n"
          "{ \"Hello &&&\" \"Hallo\" }\n"
          "{ \"&&& joined the game\" \"&&& ist beigetreten\" }\n"
          "{ \"Player &&& killed &&&\" \"&&& besiegte &&&\" }\n"
          "{ \"Score &&& of &&& total\" \"Punkte &&& von &&& gesamt\" }\n"
          "{ \"Got &&& from &&&\" \"Erhielt &&& von &&&\" }\n"
          "{ \"Round &&&\" \"Runde &&&\" }\n"
          "{ \"ab cd ef\" \"wxyz uvw rst\" }\n"
          "{ \"Gr\xC3\xBC\xC3\x9F" "e\" \"Greetings\" }\n"
          "{ \"\xC3\x9C" "ber uns\" \"About us\" }\n"
          "{ \"Go  on\" \"Weiter\" }\n");
    Init();
    // Newlines around a text are kept around its translation, and case matters, so quit stays
    // quit. "Hello &&&" converts as literal text, but its translation has no marker and "Hello
    // Bob" comes back unchanged. "Go \ton" matches "Go  on" because both have six characters and a
    // tab compares like a blank.
    struct Case {
        std::string text, result;
    } cases[] = {
        {"Quit", "Beenden"},
        {"Quit\n", "Beenden\n"},
        {"\nQuit\n", "\nBeenden\n"},
        {"quit", "quit"},
        {"You have 12 points", "Sie haben 12 Punkte"},
        {"You have 12 points\n", "Sie haben 12 Punkte\n"},
        {"Hello &&&", "Hallo"},
        {"Hello Bob", "Hello Bob"},
        {"Bob joined the game", "Bob ist beigetreten"},
        {"Player Bob killed Tom", "Bob besiegte Tom"},
        {"Score 3 of 10 total", "Punkte 3 von 10 gesamt"},
        // The text between the markers does not occur: the rest is the
        // first part and nothing trails it.
        {"Got 5 apples", "Erhielt 5 apples von "},
        {"Round 3", "Runde 3"},
        {"ab cd\nef", "wxyz\nuvw rst"},
        {"ab  cd ef", "ab  cd ef"},  // a plain entry needs the same length
        // Bytes 128 to 255 are letters, not control characters.
        {"Gr\xC3\xBC\xC3\x9F" "e", "Greetings"},
        {"\xC3\x9C" "ber uns", "About us"},
        {"Go \ton", "Weiter"},
        {"Nothing here", "Nothing here"},
    };
    for (const auto &c : cases) EXPECT_EQ(Localization_ConvertString(c.text.c_str()), c.result) << c.text;
}

TEST_F(LocalizationTest, ResultsThatDoNotFitComeBackUnchanged) {
    Write("localization.txt", "{ \"Quit\" \"Beenden\" }\n{ \"Big &&&\" \"Gross &&&\" }\n{ \"Big &&&\" \"B &&&\" }\n");
    Init();
    // The input has 1024 characters and would grow to 1027, so it comes back as it was. With 1000
    // newlines the result is 1007 long and is delivered.
    std::string padded = std::string(1020, '\n') + "Quit";
    EXPECT_EQ(Localization_ConvertString(padded.c_str()), padded);
    std::string fits = std::string(1000, '\n') + "Quit";
    EXPECT_EQ(Localization_ConvertString(fits.c_str()), std::string(1000, '\n') + "Beenden");
    // A pattern result over 1023 characters skips to the next entry.
    std::string big = "Big " + std::string(1018, 'x');
    // "Gross " and the piece make 6 + 1018 = 1024 characters, one too many; "B " and the piece
    // make 1020. With the short piece below, the first entry fits and wins.
    EXPECT_EQ(Localization_ConvertString(big.c_str()), "B " + std::string(1018, 'x'));
    std::string small = "Big " + std::string(10, 'x');
    EXPECT_EQ(Localization_ConvertString(small.c_str()), "Gross " + std::string(10, 'x'));
}

// The returned pointer goes straight back in as the input, so a conversion must cope with a source
// that is its own previous result.
TEST_F(LocalizationTest, ConvertingTheLastResultAgain) {
    Write("localization.txt",
          "{ \"Quit\" \"Beenden\" }\n{ \"Beenden\" \"Ende\" }\n"
          "{ \"You have &&& points\" \"Sie haben &&& Punkte\" }\n"
          "{ \"Sie haben &&& Punkte\" \"Du hast &&& Punkte\" }\n");
    Init();
    const char *once = Localization_ConvertString("\nQuit\n");
    EXPECT_STREQ(Localization_ConvertString(once), "\nEnde\n");
    once = Localization_ConvertString("You have 12 points");
    EXPECT_STREQ(Localization_ConvertString(once), "Du hast 12 Punkte");
    once = Localization_ConvertString("Quit");
    const char *twice = Localization_ConvertString(once);  // Beenden -> Ende
    const char *thrice = Localization_ConvertString(twice);  // no entry
    EXPECT_STREQ(thrice, "Ende");
}

TEST_F(LocalizationTest, MissingTextsAreReportedOnceInDeveloperMode) {
    Write("localization.txt", "{ \"Quit\" \"Beenden\" }\n");
    Init();
    const std::string report = "LOCALIZATION ERROR: 'Hello World' does not have a localization entry\n";
    {
        // This capture ends with the block, so the one made below starts empty.
        tw::PrintCapture capture;
        Localization_ConvertString("Hello World");
        EXPECT_EQ(capture.text(), "");  // developer is off
    }
    Cvar_Set("developer", "1");
    tw::PrintCapture capture;
    Localization_ConvertString("Hello World");
    Localization_ConvertString("Hello World");
    Localization_ConvertString("NoSpaces");
    Localization_ConvertString("x");
    // Two lookups of Hello World give one report, and the two texts without a blank give none. The
    // lookup made while developer was off did not use up the report.
    EXPECT_EQ(capture.text(), report);
}

// A run of blanks, tabs and newlines counts as one blank and vanishes at either end and beside a
// comma. It still differs from no blank at all, so "ab cd" sorts before "abcd".
TEST(LocalizationHelpers, LooseComparison) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"ab cd", "ab cd", 0},    {"ab cd", "ab  cd", 0},  {"ab\ncd", "ab cd", 0}, {"ab\tcd", "ab\n cd", 0},
        {"  ab", "ab", 0},        {"ab ", "ab", 0},        {"ab, cd", "ab,cd", 0}, {"ab ,cd", "ab,cd", 0},
        {"ab cd", "abcd", -1},     {"abc", "abd", -1},      {"abd", "abc", 1},      {"ab", "abc", -1},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        int r = Localization_CompareLoose(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so only the order is pinned and not the size of the
        // number.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

// For a newline in the source, the wrap looks at the same position in the translation and turns a
// nearby blank into the break. In the first case the newline is at 5 and the blanks are at 4 and
// 8, so the one at 4 changes. In the last case the newlines are at 1 and 3: the first turns the
// blank at 2, and the second finds that break again.
TEST(LocalizationHelpers, WordWrap) {
    struct Case {
        const char *source, *translation;
        int64_t limit;
        const char *result;
    } cases[] = {
        {"ab cd\nef", "wxyz uvw rst", 1024, "wxyz\nuvw rst"},
        // The blank behind is 8 away, the one ahead 2: ahead wins by more than 4.
        {"abcdefghi\nj", "a bcdefghij klm", 1024, "a bcdefghij\nklm"},
        // Behind 6, ahead 3: not more than 4 closer, so behind.
        {"abcdefg\nh", "a bcdefghi jk", 1024, "a\nbcdefghi jk"},
        {"abcdef\ngh", "abc defghij", 1024, "abc\ndefghij"},
        {"ab\ncd", "abcdefg", 1024, "abcdefg"},  // no blank at all
        {"ab\ncd", "xy zw", 2, "xy zw"},         // the break lies at the limit
        {"abcdefghijkl\nm", "ab cd", 1024, "ab cd"},  // beyond the translation
        {"a\nb\nc", "xx yy zz", 1024, "xx\nyy zz"},  // the second break finds the first
    };
    for (const auto &c : cases) {
        // The wrap edits its argument in place, so the literal is copied to writable memory first.
        char buf[64];
        snprintf(buf, sizeof(buf), "%s", c.translation);
        Localization_WordWrap(c.source, buf, c.limit);
        EXPECT_STREQ(buf, c.result) << c.source;
    }
}

// The client program reads the tables at start-up.
TEST(LocalizationProgram, ClientLoadsTheTablesAtStartup) {
    tw::TempDir dir;
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    dir.write(std::string(BASEGAME) + "/global/localization.txt", "{ \"Quit\" \"Beenden\" }\n{ \"a\" \"b\" }\n");
    dir.write(std::string(BASEGAME) + "/global/localization_x.txt", "{ \"c\" \"d\" }\n");
    // The quit command lets the client leave by itself once it has started; the time limit catches
    // a start that hangs.
    auto r = tw::RunProgram(TARNWHEEL_PATH, {"+set", "fs_basepath", dir.path(), "+quit"}, dir.path(), "", 20000);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("-- Localization: I see 2 localization files\n"), std::string::npos) << r.output;
    // The count runs on over the files: localization_x.txt is read first and gives 1, then
    // localization.txt adds two and gives 3.
    EXPECT_NE(r.output.find("Loaded 1 localization entries\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Loaded 3 localization entries\n"), std::string::npos) << r.output;
}

}  // namespace
