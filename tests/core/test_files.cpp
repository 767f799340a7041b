// The search path: order of directories and pk3s, lookups, hash tables,
// reference bits, pure lists and the start-up and restart rules.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <cstring>
#include <fstream>

#include "core/strutil.h"
#include "files_fixture.h"

using fstest::Entries;
using fstest::FilesTest;

namespace {

// Gives a path relative to the root of the base path, the form that Zip and base.write take here.
// Helpers that open a file directly, such as Slurp and Spit, are given BaseFile instead.
std::string Base(const std::string &name) { return std::string(BASEGAME) + "/" + name; }

}  // namespace

/* --------------------------------------------------------- search order */

TEST_F(FilesTest, LaterPk3WinsAndALooseFileWinsOverBoth) {
    Zip(Base("pak0.pk3"), {{"both.txt", "from pak0"}, {"only0.txt", "zero"}});
    // Both archives hold both.txt, so the result depends on pk3 order alone. loose.txt is packed
    // here as well, so that the loose file written next has a packed rival to beat.
    Zip(Base("pak1.pk3"), {{"both.txt", "from pak1"}, {"loose.txt", "pak1 loose"}}, false);
    base.write(Base("loose.txt"), "the loose one");
    Start();
    EXPECT_EQ(Read("both.txt"), "from pak1");
    EXPECT_EQ(Read("only0.txt"), "zero");
    EXPECT_EQ(Read("loose.txt"), "the loose one");
    EXPECT_EQ(Read("BOTH.TXT"), "from pak1");  // lookups ignore case
    EXPECT_EQ(Read("missing.txt"), "<missing>");
}

TEST_F(FilesTest, GameDirectoryWinsOverTheBaseGameAndPathListsTheOrder) {
    Zip(Base("pak0.pk3"), {{"a.txt", "base pak"}, {"b.txt", "base b"}});
    Zip("mymod/zz.pk3", {{"a.txt", "mod pak"}});
    // zz.pk3 is made first and still has to come ahead of aa.pk3 in the listing below: pk3s of one
    // folder are searched in reverse name order, whatever the order of their creation.
    Zip("mymod/aa.pk3", {{"c.txt", "mod aa"}});
    base.write("mymod/b.txt", "mod loose b");
    // Set before Start, because start-up builds the search path from the value it finds then.
    Cvar_Set("fs_game", "mymod");
    Start();
    EXPECT_EQ(Read("a.txt"), "mod pak");
    EXPECT_EQ(Read("b.txt"), "mod loose b");
    EXPECT_EQ(Read("c.txt"), "mod aa");
    EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");

    // Each game folder of the home path ahead of the same folder of the base.
    const std::string b = base.path(), h = home.path();
    // Within one game folder the loose directories come before the pk3s, and the whole mymod group
    // comes before the base game. That is why the loose mymod/b.txt beats b.txt in pak0, two
    // groups further down.
    EXPECT_EQ(Command("path"), "Current search path:\n" + h + "/mymod\n" + b + "/mymod\n" + b +
                                   "/mymod/zz.pk3 (1 files)\n" + b + "/mymod/aa.pk3 (1 files)\n" + h + "/" +
                                   BASEGAME + "\n" + b + "/" + BASEGAME + "\n" + b + "/" + BASEGAME +
                                   "/pak0.pk3 (2 files)\n\n");
}

TEST_F(FilesTest, StartupPrintsTheSearchPathAndTheEntryCount) {
    // The folder entry "dir/" counts as a file, so two real files give the "3 files" expected in
    // both the listing and the total.
    Zip(Base("pak0.pk3"), {{"a.txt", "1"}, {"b.txt", "2"}, {"dir/", ""}});
    tw::PrintCapture capture;
    Start();
    const std::string b = base.path(), h = home.path();
    EXPECT_EQ(capture.text(), "----- FS_Startup -----\nCurrent search path:\n" + h + "/" + BASEGAME + "\n" + b + "/" +
                                  BASEGAME + "\n" + b + "/" + BASEGAME +
                                  "/pak0.pk3 (3 files)\n\n----------------------\n3 files in pk3 files\n");
}

// A file written under the home path is read back and wins over the
// shipped one; with the home path the base path itself, the base path is
// searched once.
TEST_F(FilesTest, WhatTheHomePathHoldsWinsOverTheBasePath) {
    base.write(Base("settings.cfg"), "shipped");
    base.write(Base("only.cfg"), "base only");
    Start();
    fileHandle_t f = FS_FOpenFileWrite("settings.cfg");
    ASSERT_NE(f, 0);
    FS_Write("mine", 4, f);
    FS_FCloseFile(f);
    EXPECT_EQ(Read("settings.cfg"), "mine");
    EXPECT_EQ(Read("only.cfg"), "base only");
    EXPECT_EQ(base.read(Base("settings.cfg")), "shipped") << "the base path is never written";

    // The search path is built at start-up, so the system is shut down before the home path is
    // changed and then started again. Once it has run, these tests change its cvars through
    // Cvar_Set2 with qtrue rather than Cvar_Set.
    FS_Shutdown(qtrue);
    Cvar_Set2("fs_homepath", base.path().c_str(), qtrue);
    Start();
    const std::string b = base.path();
    EXPECT_EQ(Command("path"), "Current search path:\n" + b + "/" + BASEGAME + "\n\n");
}

TEST_F(FilesTest, OutsideGameDirectoryIsRefused) {
    tw::TempDir elsewhere;
    Zip(Base("pak0.pk3"), {{"a.txt", "base"}});
    // A server could send this as fs_game; it must not add a folder outside
    // the base path to the search path.
    std::string rel = "../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1);
    fstest::MakeZip(scratch, elsewhere.file("evil.pk3"), {{"a.txt", "evil"}});
    Cvar_Set("fs_game", rel.c_str());
    tw::PrintCapture capture;
    Start();
    EXPECT_NE(capture.text().find("WARNING: refusing game directory \"" + rel + "\"\n"), std::string::npos);
    EXPECT_EQ(Read("a.txt"), "base");
    // The refused value is replaced by the base game, and start-up carries on instead of failing.
    EXPECT_STREQ(FS_GetCurrentGameDir(), BASEGAME);
}

/* --------------------------------------------------------------- lookup */

TEST_F(FilesTest, NamesWithDotDotOrDoubleColonAreNeverFound) {
    base.write("outside.txt", "outside the game directory");
    base.write(Base("sub/x.txt"), "x");
    Start();
    // The second name would resolve to the existing sub/x.txt, so it shows that ".." is refused as
    // text and not by where it leads. The last one shows that backslashes do not get round the
    // rule.
    for (const char *name : {"../outside.txt", "sub/../sub/x.txt", "sub::x.txt", "..\\outside.txt"}) {
        // A nonzero start value proves that the failing call itself writes the zero handle.
        fileHandle_t f = 123;
        EXPECT_EQ(FS_FOpenFileRead(name, &f, qfalse, qfalse), -1) << name;
        EXPECT_EQ(f, 0) << name;
    }
    EXPECT_EQ(Read("/sub/x.txt"), "x");  // a leading separator is skipped
    EXPECT_EQ(Read("\\sub\\x.txt"), "x");
    EXPECT_EQ(Read("SUB/X.TXT"), "x");  // loose files are found whatever their case
}

TEST_F(FilesTest, HashTableSizeFollowsTheEntryCountUpTo2048) {
    fstest::MakeBulkZip(scratch, base.file(Base("a1000.pk3")), 1000, "a/");
    fstest::MakeBulkZip(scratch, base.file(Base("b1024.pk3")), 1024, "b/");
    fstest::MakeBulkZip(scratch, base.file(Base("c5000.pk3")), 5000, "c/");
    fstest::MakeBulkZip(scratch, base.file(Base("d0003.pk3")), 3, "d/");
    Start();
    ASSERT_NE(Pack("a1000"), nullptr);
    // The size is the smallest power of two strictly above the entry count, capped at 2048: 1000
    // gives 1024, 1024 gives 2048, 3 gives 4, and 5000 stops at 2048.
    EXPECT_EQ(Pack("a1000")->hashSize, 1024);
    EXPECT_EQ(Pack("b1024")->hashSize, 2048);
    EXPECT_EQ(Pack("c5000")->hashSize, 2048);
    EXPECT_EQ(Pack("d0003")->hashSize, 4);
    EXPECT_EQ(Pack("c5000")->numfiles, 5000);
    // Bulk entries contain their own name, so a lookup that lands on the wrong entry shows up as
    // wrong text. With 5000 entries in 2048 slots some chains hold at least three, so these reads
    // depend on chains being followed.
    for (const char *name : {"a/00000.dat", "b/01023.dat", "c/04999.dat", "c/02500.dat", "d/00002.dat"})
        EXPECT_EQ(Read(name), name);
    // Numbering starts at 0, so 04999 is the last entry and this name is one past it.
    EXPECT_EQ(Read("c/05000.dat"), "<missing>");
}

TEST_F(FilesTest, EntryNamesAreStoredLowerCaseAndReadEitherCompression) {
    std::string big(70000, 0);
    // The i / 251 term shifts the pattern every 251 bytes, so it does not simply repeat every 256.
    // Zero bytes occur too, the first at i = 0, so a read that stopped at a terminator would fail
    // the comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 251);
    Zip(Base("stored.pk3"), {{"Maps/Stored.BSP", big}}, false);
    Zip(Base("deflated.pk3"), {{"Maps/Deflated.BSP", big}}, true);
    Start();
    EXPECT_STREQ(Pack("stored")->buildBuffer[0].name, "maps/stored.bsp");
    EXPECT_EQ(Read("maps/stored.bsp"), big);
    EXPECT_EQ(Read("MAPS/DEFLATED.bsp"), big);
}

/* ----------------------------------------------------- damaged archives */

namespace {

// A file that cannot be opened gives an empty string, not an error. Binary mode matters because
// the tests patch bytes at fixed offsets.
std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Spit(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// Offset of the n-th central-directory record of a zip.
size_t CentralRecord(const std::string &zip, int n) {
    size_t at = 0;
    // Each later search starts 4 bytes past the previous hit, the length of the signature, so the
    // same record is not found twice. n counts from zero and must stay below the number of
    // records.
    for (int i = 0; i <= n; i++) at = zip.find("PK\x01\x02", i ? at + 4 : 0);
    return at;
}

}  // namespace

TEST_F(FilesTest, DamagedArchivesAreSkippedOrReadSafely) {
    Zip(Base("good.pk3"), {{"good.txt", "fine"}});
    Spit(BaseFile("garbage.pk3"), std::string(3000, 'x'));
    Spit(BaseFile("empty.pk3"), "");

    // A central directory that claims a name far longer than the record.
    fstest::MakeZip(scratch, BaseFile("longname.pk3"), {{"a.txt", "1"}, {"b.txt", "2"}});
    std::string z = Slurp(BaseFile("longname.pk3"));
    size_t rec = CentralRecord(z, 1);
    ASSERT_NE(rec, std::string::npos);
    // Bytes 28 and 29 of a central record are its name length, low byte first, so this claims
    // 65535 bytes. Record 0 stays intact, which is why a.txt is still expected to read.
    z[rec + 28] = '\xff';
    z[rec + 29] = '\xff';
    Spit(BaseFile("longname.pk3"), z);

    // An archive cut in the middle of its central directory.
    fstest::MakeZip(scratch, BaseFile("cut.pk3"), {{"c1.txt", "1"}, {"c2.txt", "2"}, {"c3.txt", "3"}});
    z = Slurp(BaseFile("cut.pk3"));
    // Keeps the first record and 10 bytes of the second. The end record sits behind the directory,
    // so it is lost with the tail.
    Spit(BaseFile("cut.pk3"), z.substr(0, CentralRecord(z, 1) + 10));

    // A central directory entry that points past the local headers.
    fstest::MakeZip(scratch, BaseFile("badoffset.pk3"), {{"far.txt", "far away"}});
    z = Slurp(BaseFile("badoffset.pk3"));
    rec = CentralRecord(z, 0);
    // Bytes 42 to 45 are the offset of the local header, low byte first. The four values make
    // 0x40000000, about one gigabyte, far beyond the end of this tiny file.
    z[rec + 42] = '\x00';
    z[rec + 43] = '\x00';
    z[rec + 44] = '\x00';
    z[rec + 45] = '\x40';
    Spit(BaseFile("badoffset.pk3"), z);

    // End records that claim more, or fewer, entries than the directory has.
    auto setCount = [&](const std::string &file, unsigned char count) {
        std::string zz = Slurp(file);
        // Searched from the back, since the end record closes the archive.
        size_t eocd = zz.rfind("PK\x05\x06");
        ASSERT_NE(eocd, std::string::npos);
        // The counts at offsets 8 (this disk) and 10 (total) are 16 bits wide. Writing the low
        // byte is enough, because these archives have fewer than 256 entries and the high bytes
        // are already zero.
        zz[eocd + 8] = (char)count;
        zz[eocd + 10] = (char)count;
        Spit(file, zz);
    };
    fstest::MakeZip(scratch, BaseFile("claimsmore.pk3"), {{"m1.txt", "1"}, {"m2.txt", "2"}});
    setCount(BaseFile("claimsmore.pk3"), 5);
    fstest::MakeZip(scratch, BaseFile("claimsfewer.pk3"), {{"f1.txt", "1"}, {"f2.txt", "2"}, {"f3.txt", "3"}});
    setCount(BaseFile("claimsfewer.pk3"), 1);

    // Entry names longer than any path the engine can ask for.
    fstest::MakeZip(scratch, BaseFile("toolong.pk3"), {{std::string(300, 'n') + ".txt", "long"}, {"short.txt", "s"}});

    // The damaged archives are all present in this single start, so it also shows that one bad pk3
    // does not keep the others from loading.
    Start();
    EXPECT_EQ(Read("good.txt"), "fine");
    EXPECT_EQ(Pack("garbage"), nullptr);
    EXPECT_EQ(Pack("empty"), nullptr);
    EXPECT_EQ(Read("far.txt"), "<missing>");
    EXPECT_EQ(Read("short.txt"), "s");
    ASSERT_NE(Pack("toolong"), nullptr);
    // The name of 304 characters is dropped and not counted, while its neighbour stays.
    EXPECT_EQ(Pack("toolong")->numfiles, 1);
    ASSERT_NE(Pack("claimsmore"), nullptr);
    // The smaller number wins in both directions: a claim of 5 over 2 records gives 2, and a claim
    // of 1 over 3 records gives 1.
    EXPECT_EQ(Pack("claimsmore")->numfiles, 2);
    EXPECT_EQ(Read("m2.txt"), "2");
    ASSERT_NE(Pack("claimsfewer"), nullptr);
    EXPECT_EQ(Pack("claimsfewer")->numfiles, 1);
    EXPECT_EQ(Read("f1.txt"), "1");
    ASSERT_NE(Pack("longname"), nullptr);
    EXPECT_EQ(Pack("longname")->numfiles, 1);  // the walk stops at the broken record
    EXPECT_EQ(Read("a.txt"), "1");
    EXPECT_EQ(Pack("cut"), nullptr);  // no end record: not an archive
}

// Entries whose directory record lies about their length or their CRC are
// refused, naming archive and entry, and never read as zeros or as damaged
// text; the sound entries beside them still read.
TEST_F(FilesTest, EntriesThatLieAboutTheirContentAreRefused) {
    // Zip fields are stored low byte first: 346, or 0x15a, becomes 5a 01 00 00.
    auto put32 = [](std::string &z, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) z[at + i] = (char)(v >> (8 * i));
    };
    auto get32 = [](const std::string &z, size_t at) {
        uint32_t v = 0;
        // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended and
        // setting all the higher bits of the result.
        for (int i = 3; i >= 0; i--) v = (v << 8) | (unsigned char)z[at + i];
        return v;
    };
    std::string text(345, 'q');
    // Fields of the first entry, "victim.txt", set alike in its central
    // record and in its local header, as a consistent liar would.
    enum Field { CRC = 16, STORED = 20, CLAIMED = 24 };
    struct Case {
        const char *archive;
        bool deflate;
        Field field;
        // Receives the stored size and the field's present value, so a lie can be relative to what
        // the archive really holds. For short.pk3, 345 becomes 445.
        std::function<uint32_t(uint32_t stored, uint32_t old)> value;
        // Matched as a substring. The text for huge.pk3 ends at "from " because the number after
        // it is the deflated size, which depends on the compressor.
        std::string message;
    } cases[] = {
        {"huge.pk3", true, CLAIMED, [](uint32_t, uint32_t) { return 0x7fff0000u; },
         "victim.txt in " + BaseFile("huge.pk3") + " claims 2147418112 bytes from "},
        {"storedlong.pk3", false, CLAIMED, [](uint32_t stored, uint32_t) { return stored + 1; },
         "victim.txt in " + BaseFile("storedlong.pk3") + " claims 346 bytes from 345 stored, not loaded"},
        {"short.pk3", true, CLAIMED, [](uint32_t, uint32_t old) { return old + 100; },
         "victim.txt in " + BaseFile("short.pk3") + ": read 345 of 445 bytes, not loaded"},
        {"crc.pk3", true, CRC, [](uint32_t, uint32_t old) { return old ^ 1; },
         "victim.txt in " + BaseFile("crc.pk3") + " fails its CRC check, not loaded"},
        {"crcstored.pk3", false, CRC, [](uint32_t, uint32_t old) { return old ^ 0x80000000u; },
         "victim.txt in " + BaseFile("crcstored.pk3") + " fails its CRC check, not loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        // Stopped before the folder is emptied, so that the previous case's archive is no longer
        // in use when it is deleted.
        tw::StopFileSystem();
        std::filesystem::remove_all(BaseFile(""));
        // remove_all took default.cfg along with the archives, and start-up is fatal without it.
        base.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
        Zip(Base(c.archive), {{"victim.txt", text}, {"beside.txt", "fine"}}, c.deflate);
        std::string z = Slurp(BaseFile(c.archive));
        size_t rec = CentralRecord(z, 0);
        ASSERT_NE(rec, std::string::npos);
        uint32_t value = c.value(get32(z, rec + STORED), get32(z, rec + c.field));
        put32(z, rec + c.field, value);
        put32(z, c.field - 2, value);  // the local header of the first entry starts the file
        Spit(BaseFile(c.archive), z);

        tw::PrintCapture capture;
        Start();
        int before = FS_OpenFileCount();
        EXPECT_EQ(Read("victim.txt"), "<missing>");
        // A refused entry must give its handle back; a leak would leave the count one higher.
        EXPECT_EQ(FS_OpenFileCount(), before);
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        EXPECT_EQ(Read("beside.txt"), "fine");
    }
}

// Names of archives and scripts that are FIFOs, folders or devices never
// block start-up and never read; the check happens before any open can wait.
TEST_F(FilesTest, OnlyRegularFilesAreOpened) {
    Zip(Base("real.pk3"), {{"inreal.txt", "real"}});
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(BaseFile("fifo.pk3").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(BaseFile("fifo.cfg").c_str(), 0600), 0);
    std::filesystem::create_directories(BaseFile("folder.cfg"));
    // The link has a harmless name but leads to a device that never ends, so the type that counts
    // is that of the target.
    ASSERT_EQ(symlink("/dev/zero", BaseFile("zero.cfg").c_str()), 0);
    base.write(std::string(BASEGAME) + "/plain.cfg", "plain");
    // mkfifo does not create parent folders, so the game folder of the home path has to exist
    // first.
    std::filesystem::create_directories(HomeFile(""));
    ASSERT_EQ(mkfifo(HomeFile("homefifo.cfg").c_str(), 0600), 0);

    // A watchdog: a blocked open would hang the test instead of failing it.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // 200 waits of 50 ms allow about ten seconds. Polling the flag lets a passing test finish
        // within one wait instead of the full time.
        for (int i = 0; i < 200 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            fprintf(stderr, "an open blocked\n");
            // Ends the process at once, without unwinding: the main thread would be stuck in the
            // open and could not be joined.
            _exit(3);
        }
    });
    Start();
    const char *names[] = {"fifo.cfg", "folder.cfg", "zero.cfg", "fifo.pk3"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Read(name), "<missing>");
        fileHandle_t f;
        EXPECT_EQ(FS_FOpenFileRead(name, &f, qfalse, qtrue), -1);
    }
    EXPECT_FALSE(FS_FileExists("homefifo.cfg"));
    EXPECT_EQ(Read("plain.cfg"), "plain");
    EXPECT_EQ(Read("inreal.txt"), "real");
    EXPECT_EQ(Pack("fifo"), nullptr);
    fileHandle_t f;
    // This call takes the game folder as part of the name and reports failure as 0, where
    // FS_FOpenFileRead gives -1.
    EXPECT_EQ(FS_SV_FOpenFileRead((std::string(BASEGAME) + "/fifo.cfg").c_str(), &f), 0);
    EXPECT_FALSE(FS_Copyfiles(BaseFile("fifo.cfg").c_str(), home.file("copy.cfg").c_str()));
    // Must be set before join, or join would wait for the timeout and the process would exit. For
    // the same reason the checks since the thread began are EXPECT, not ASSERT: an early return
    // would destroy a thread that is still joinable and terminate the program.
    done = true;
    watchdog.join();
}

/* ------------------------------------------------------- reference bits */

TEST_F(FilesTest, ScriptsDataAndLevelshotsDoNotMarkAPk3AsReferenced) {
    Zip(Base("pak0.pk3"), {{"autoexec.cfg", "x"},
                           {"levelshots/m.tga", "x"},
                           {"save.ssv", "x"},
                           {"save.sav", "x"},
                           {"x.dat", "x"},
                           {"a.tga", "x"},
                           {"maps/m.bsp", "x"}});
    Start();
    pack_t *p = Pack("pak0");
    for (const char *name : {"autoexec.cfg", "levelshots/m.tga", "save.ssv", "save.sav", "x.dat", "a.tga"}) {
        Read(name);
        EXPECT_EQ(p->referenced, 0) << name;
    }
    Read("maps/m.bsp");
    EXPECT_EQ(p->referenced, FS_GENERAL_REF);
    FS_ClearPakReferences(0);
    EXPECT_EQ(p->referenced, 0);

    // Endings match in any case; "levelshots" and the module names only as
    // written.
    Read("AUTOEXEC.CFG");
    EXPECT_EQ(p->referenced, 0);
    Read("LevelShots/M.TGA");
    EXPECT_EQ(p->referenced, 0) << "the .tga ending keeps it untracked";
    // A .jpg is used because the .tga ending already suppresses the mark and would hide whether
    // the folder rule matched.
    Zip(Base("pak1.pk3"), {{"levelshots/m.jpg", "x"}, {"bin/cgame.zvm", "c"}});
    FS_Restart(0);
    // Fetched after the restart, which rebuilds the pack list; the earlier p is not used again.
    pack_t *q = Pack("pak1");
    Read("LEVELSHOTS/m.jpg");
    EXPECT_EQ(q->referenced, FS_GENERAL_REF);
    // Cleared by hand: the bit from the read above would otherwise still be set and hide the
    // result of the next one.
    q->referenced = 0;
    Read("levelshots/m.jpg");
    EXPECT_EQ(q->referenced, 0);
    Read("BIN/CGAME.ZVM");
    EXPECT_EQ(q->referenced, FS_GENERAL_REF) << "a module name in another case is an ordinary file";
    Read("bin/cgame.zvm");
    EXPECT_EQ(q->referenced, FS_GENERAL_REF | FS_CGAME_REF);
}

TEST_F(FilesTest, ModuleBitsAndTheClientsPureAnswer) {
    Zip(Base("pak0.pk3"), {{"gen0.txt", "a"}});
    Zip(Base("pak1.pk3"), {{"gen1.txt", "b"}});
    Zip(Base("pak2.pk3"), {{"bin/cgame.zvm", "c"}});
    Zip(Base("pak3.pk3"), {{"bin/zagame.zvm", "d"}, {"bin/ui.zvm", "u"}});
    Start();
    FS_Restart(0x1234);  // the feed goes into every pure checksum

    fileHandle_t f;
    FS_FOpenFileRead("bin/cgame.zvm", &f, qfalse, qtrue);
    FS_FCloseFile(f);
    Read("gen0.txt");
    Read("gen1.txt");
    EXPECT_EQ(Pack("pak2")->referenced, FS_CGAME_REF | FS_GENERAL_REF);
    Read("bin/zagame.zvm");
    EXPECT_EQ(Pack("pak3")->referenced, FS_GAME_REF | FS_GENERAL_REF);
    // A nonzero argument clears just the bits it names, so the general marks of pak3 and pak0
    // survive.
    FS_ClearPakReferences(FS_GAME_REF);
    EXPECT_EQ(Pack("pak3")->referenced, FS_GENERAL_REF);
    EXPECT_EQ(Pack("pak0")->referenced, FS_GENERAL_REF);
    Pack("pak3")->referenced = 0;
    Pack("pak2")->referenced = FS_CGAME_REF;  // the client-game pk3 counts only for its module

    int32_t p0 = Pack("pak0")->pure_checksum, p1 = Pack("pak1")->pure_checksum;
    int32_t cg = Pack("pak2")->pure_checksum;
    // pak1 comes before pak0 in the search path.
    int32_t check = 0x1234 ^ p1 ^ p0 ^ 2;
    char expected[256];
    Com_sprintf(expected, sizeof(expected), "%i @ %i %i %i ", cg, p1, p0, check);
    EXPECT_STREQ(FS_ReferencedPakPureChecksums(), expected);

    FS_FOpenFileRead("bin/ui.zvm", &f, qfalse, qtrue);
    FS_FCloseFile(f);
    EXPECT_EQ(Pack("pak3")->referenced, FS_UI_REF | FS_GENERAL_REF);
    // The general bit is dropped so that pak3 appears only ahead of the "@". The general list is
    // then unchanged, so the same check value is expected again.
    Pack("pak3")->referenced = FS_UI_REF;
    int32_t ui = Pack("pak3")->pure_checksum;
    Com_sprintf(expected, sizeof(expected), "%i %i @ %i %i %i ", cg, ui, p1, p0, check);
    EXPECT_STREQ(FS_ReferencedPakPureChecksums(), expected);
}

/* ----------------------------------------------------------- pure lists */

TEST_F(FilesTest, PureListLimitsReadsToListedPk3sAndAllowedLooseFiles) {
    Zip(Base("pak0.pk3"), {{"in0.txt", "0"}});
    Zip(Base("pak1.pk3"), {{"in1.txt", "1"}});
    base.write(Base("autoexec.cfg"), "loose cfg");
    base.write(Base("maps/loose.bsp"), "loose map");
    base.write(Base("demos/d.dm_8"), "demo");
    Start();
    EXPECT_EQ(Read("maps/loose.bsp"), "loose map");

    // Pk3s are matched by their plain checksum, written in decimal, while FS_FileIsInPAK below
    // hands back the pure checksum.
    FS_PureServerSetLoadedPaks(va("%i", Pack("pak1")->checksum), "pak1");
    EXPECT_EQ(Read("in1.txt"), "1");
    EXPECT_EQ(Read("in0.txt"), "<missing>");
    EXPECT_EQ(Read("autoexec.cfg"), "loose cfg");
    EXPECT_EQ(Read("demos/d.dm_8"), "demo");
    EXPECT_EQ(Read("maps/loose.bsp"), "<missing>");
    int sum = 0;
    // A file in a pk3 that is not listed counts as absent, although the pk3 is still loaded.
    EXPECT_EQ(FS_FileIsInPAK("in0.txt", &sum), -1);
    EXPECT_EQ(FS_FileIsInPAK("in1.txt", &sum), 1);
    EXPECT_EQ(sum, Pack("pak1")->pure_checksum);

    std::string path = Command("path");
    EXPECT_NE(path.find("pak1.pk3 (1 files)\n    on the pure list\n"), std::string::npos);
    EXPECT_NE(path.find("pak0.pk3 (1 files)\n    not on the pure list\n"), std::string::npos);

    // An empty list lifts the limit, and the path command then drops its pure list remarks.
    FS_PureServerSetLoadedPaks("", "");
    EXPECT_EQ(Read("in0.txt"), "0");
    EXPECT_EQ(Command("path").find("pure list"), std::string::npos);
}

TEST_F(FilesTest, PureListKeepsTheFirst4096Checksums) {
    Zip(Base("pak0.pk3"), {{"in0.txt", "0"}});
    Start();
    int32_t sum = Pack("pak0")->checksum;
    auto listWithSumAt = [&](int at) {
        std::string text;
        // Builds 5000 numbers, with the real checksum at index at and i + 1 elsewhere. Index 4095
        // is the 4096th and last one kept; index 4096 is the first one dropped, and the list still
        // applies without it.
        for (int i = 0; i < 5000; i++) text += (i == at ? std::to_string(sum) : std::to_string(i + 1)) + " ";
        return text;
    };
    FS_PureServerSetLoadedPaks(listWithSumAt(4095).c_str(), "");
    EXPECT_EQ(Read("in0.txt"), "0");
    FS_PureServerSetLoadedPaks(listWithSumAt(4096).c_str(), "");
    EXPECT_EQ(Read("in0.txt"), "<missing>");
}

TEST_F(FilesTest, ComparePaksListsWhatIsMissing) {
    Zip(Base("pak0.pk3"), {{"a.txt", "a"}});
    Zip("mymod/have.pk3", {{"h.txt", "h"}});
    Cvar_Set("fs_game", "mymod");
    Start();
    ASSERT_NE(Pack("have"), nullptr);
    int32_t have = Pack("have")->checksum;
    char needed[1024];
    EXPECT_FALSE(FS_ComparePaks(needed, sizeof(needed), qfalse));  // no referenced list

    // Written after Start, so it is not loaded. It only has to exist under the wanted name to be
    // reported as a mismatch.
    home.write("mymod/stale.pk3", "an older copy");
    // Three checksums and two names: only two referenced pk3s count.
    FS_PureServerSetReferencedPaks(va("111 %i 333", have), "mymod/stale mymod/have");
    EXPECT_TRUE(FS_ComparePaks(needed, sizeof(needed), qfalse));
    EXPECT_STREQ(needed, "mymod/stale.pk3 (local file exists with wrong checksum)\n");

    FS_PureServerSetReferencedPaks("111 222 333 444", va("mymod/stale mymod/new %s/pak0 ../../etc/evil", BASEGAME));
    tw::PrintCapture capture;
    EXPECT_TRUE(FS_ComparePaks(needed, sizeof(needed), qtrue));
    // Each wanted pk3 gives a pair, the remote name and then the local one. stale.pk3 already
    // exists, so its local name gains the checksum as eight hex digits, 111 being 0x6f. The base
    // pk3 is left out without a message.
    EXPECT_STREQ(needed, "@mymod/stale.pk3@mymod/stale.0000006f.pk3@mymod/new.pk3@mymod/new.pk3");
    EXPECT_EQ(capture.text(), "WARNING: Invalid download name ../../etc/evil\n");

    // A buffer that fills up loses the entry that did not fit.
    char small[60];
    // The stale pair takes 41 characters and the new pair 28, making 69, which is too much for 60.
    // Half of the second pair would fit (55), but a pair is added whole or not at all.
    EXPECT_TRUE(FS_ComparePaks(small, sizeof(small), qtrue));
    EXPECT_STREQ(small, "@mymod/stale.pk3@mymod/stale.0000006f.pk3");
}

TEST_F(FilesTest, LoadedAndReferencedPakStrings) {
    Zip(Base("pak0.pk3"), {{"a.txt", "a"}});
    Zip(Base("pak1.pk3"), {{"b.txt", "b"}});
    Zip("mymod/m.pk3", {{"m.txt", "m"}});
    Cvar_Set("fs_game", "mymod");
    Start();
    // Named in search order, game folder first and then later pk3s before earlier ones, which is
    // the order the strings below follow.
    pack_t *m = Pack("m"), *p1 = Pack("pak1"), *p0 = Pack("pak0");
    // Expected texts are made first: the calls under test reuse va's buffers.
    auto text = [](const char *fmt, auto... args) {
        char buf[256];
        Com_sprintf(buf, sizeof(buf), fmt, args...);
        return std::string(buf);
    };
    std::string pureSums = text("%i %i %i ", m->pure_checksum, p1->pure_checksum, p0->pure_checksum);
    std::string sums = text("%i %i %i ", m->checksum, p1->checksum, p0->checksum);
    EXPECT_STREQ(FS_LoadedPakNames(), "m pak1 pak0");
    EXPECT_EQ(FS_LoadedPakPureChecksums(), pureSums);
    EXPECT_EQ(FS_LoadedPakChecksums(), sums);
    // Unreferenced base pk3s are left out, pk3s of other game directories not.
    EXPECT_EQ(FS_ReferencedPakChecksums(), text("%i ", m->checksum));
    // A separator is written before every pk3 but the first, even when its name is left out: two
    // skipped base pk3s leave two spaces. The checksum string has no such gaps.
    EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/m  ");
    Read("a.txt");
    EXPECT_EQ(FS_ReferencedPakChecksums(), text("%i %i ", m->checksum, p0->checksum));
    EXPECT_EQ(std::string(FS_ReferencedPakNames()), std::string("mymod/m  ") + BASEGAME + "/pak0");
    EXPECT_TRUE(FS_IsBasePak(va("%s/pak3", BASEGAME), BASEGAME));
    EXPECT_FALSE(FS_IsBasePak(va("%s/pak9", BASEGAME), BASEGAME));
    EXPECT_FALSE(FS_IsBasePak("mymod/pak0", BASEGAME));
}

/* ------------------------------------------------- start-up and restart */

TEST_F(FilesTest, MissingOrEmptyDefaultCfgIsFatal) {
    std::remove(BaseFile("default.cfg").c_str());
    // EXPECT_EXIT runs the statement in a child process, so the fatal start leaves this process
    // untouched and Start can be tried again with an empty file.
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(1), "ERROR: Couldn't load default.cfg");
    base.write(Base("default.cfg"), "");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(1), "ERROR: Couldn't load default.cfg");
}

TEST_F(FilesTest, CallsBeforeStartupAreFatal) {
    fileHandle_t f;
    EXPECT_EXIT(FS_FOpenFileRead("x", &f, qfalse, qfalse), ::testing::ExitedWithCode(1),
                "Filesystem call made without initialization");
    EXPECT_EXIT(FS_ReadFile("x", nullptr), ::testing::ExitedWithCode(1), "Filesystem call made without initialization");
    EXPECT_FALSE(FS_IsUp());
}

TEST_F(FilesTest, RestartWarnsOfBaseArchivesWhoseChecksumIsNotTheReleasedOne) {
    Zip(Base("pak0.pk3"), {{"a.txt", "zero"}});
    Zip(Base("pak3.pk3"), {{"b.txt", "three"}});
    Zip(Base("pak9.pk3"), {{"c.txt", "nine"}});
    Zip(Base("pakx.pk3"), {{"d.txt", "x"}});
    Zip("mod/pak1.pk3", {{"e.txt", "mod"}});
    Cvar_Set("fs_game", "mod");
    std::string startup;
    {
        // The block ends this capture before the next one begins, so the restart's output is
        // checked apart from that of start-up.
        tw::PrintCapture cap;
        Start();
        startup = cap.text();
    }
    EXPECT_EQ(startup.find("WARNING: pak"), std::string::npos) << "only a restart checks them:\n" << startup;

    tw::PrintCapture cap;
    FS_Restart(0);
    std::string out = cap.text();
    char pak0[512], pak3[512];
    // The checksum field is signed but the message prints it with %u, so the cast is needed to
    // match values with the top bit set. The wording for pak0 differs from that for pak3.
    Com_sprintf(pak0, sizeof(pak0),
                "\n\n**************************************************\n"
                "WARNING: pak0.pk3 is present but its checksum (%u)\n"
                "is not correct. Please re-copy pak0.pk3 from your\n"
                "legitimate Z7 CDROM.\n"
                "**************************************************\n\n\n",
                (unsigned)Pack("pak0")->checksum);
    Com_sprintf(pak3, sizeof(pak3),
                "\n\n**************************************************\n"
                "WARNING: pak3.pk3 is present but its checksum (%u)\n"
                "is not correct. Please re-install the point release\n"
                "**************************************************\n\n\n",
                (unsigned)Pack("pak3")->checksum);
    EXPECT_NE(out.find(pak0), std::string::npos) << out;
    EXPECT_NE(out.find(pak3), std::string::npos) << out;
    // pak9 and pakx are not base archives; pak1 lives in the game directory.
    EXPECT_EQ(out.find("WARNING: pak9"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: pakx"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: pak1"), std::string::npos) << out;
}

TEST_F(FilesTest, RestartIntoABrokenGameFolderRestoresTheLastOneAndDrops) {
    Zip(Base("pak0.pk3"), {{"a.txt", "base"}});
    Start();
    tw::TempDir empty;  // a base path without default.cfg
    Cvar_Set2("fs_basepath", empty.path().c_str(), qtrue);
    // The earlier Start left a working folder to go back to, so this failure is an error that can
    // be caught. Without one, as in the next test, the process exits.
    EXPECT_THROW(FS_Restart(7), EngineError);
    EXPECT_STREQ(Com_ErrorMessage(), "Invalid game folder\n");
    // Clears the error left by the throw before the checks that the old path and its files are
    // back.
    Com_ResetErrorState();
    EXPECT_STREQ(Cvar_VariableString("fs_basepath"), base.path().c_str());
    EXPECT_EQ(Read("a.txt"), "base");
}

TEST_F(FilesTest, RestartWithoutAnyWorkingFolderIsFatal) {
    tw::TempDir empty;
    Cvar_Set("fs_basepath", empty.path().c_str());
    EXPECT_EXIT(FS_Restart(0), ::testing::ExitedWithCode(1), "Couldn't load default.cfg");
}

TEST_F(FilesTest, ConditionalRestartFollowsTheFeedAndTheGameCvar) {
    Zip(Base("pak0.pk3"), {{"a.txt", "base"}});
    Zip("mymod/m.pk3", {{"a.txt", "mod"}});
    Start();
    EXPECT_FALSE(FS_ConditionalRestart(0));
    // The number is copied rather than the pack pointer, because the restart below replaces the
    // packs.
    int32_t pure0 = Pack("pak0")->pure_checksum;
    EXPECT_TRUE(FS_ConditionalRestart(99));
    EXPECT_NE(Pack("pak0")->pure_checksum, pure0);  // the feed goes in front of the CRCs
    EXPECT_FALSE(FS_ConditionalRestart(99));
    Cvar_Set2("fs_game", "mymod", qtrue);
    // The feed is still 99, so the changed fs_game alone causes this restart.
    EXPECT_TRUE(FS_ConditionalRestart(99));
    EXPECT_EQ(Read("a.txt"), "mod");
}
