// File handles and file operations: the handle table, whole-file reads,
// seeks in pk3 entries, writes under the home path, renames and deletes,
// refused paths, the journal hooks, listings and the file commands.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/strutil.h"
#include "files_fixture.h"

using fstest::FilesTest;

namespace {

// Gives the path relative to the base or home root, with the game directory in front, as the write
// and read helpers of those roots expect it.
std::string Base(const std::string &name) { return std::string(BASEGAME) + "/" + name; }

// Goes straight to the OS and not through the engine's search path. stat follows symlinks, and a
// failure of any kind counts as absent.
bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Makes repeatable letters for checking offsets. i * 31 alone would repeat every 26 bytes; adding
// i / 7 stretches that to 182, so a read from a slightly wrong position gives different text.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 31 + i / 7) % 26);
    return s;
}

}  // namespace

/* -------------------------------------------------------------- handles */

TEST_F(FilesTest, SixtyThreeHandlesOpenAndTheNextOneDrops) {
    Zip(Base("pak0.pk3"), {{"p.txt", "in a pk3"}});
    base.write(Base("l.txt"), "loose");
    Start();
    std::vector<fileHandle_t> open;
    // Even turns open the loose file and odd ones the packed one, so both kinds of handle draw on
    // the same table.
    for (int i = 0; i < 63; i++) {
        fileHandle_t f;
        EXPECT_GT(FS_FOpenFileRead(i % 2 ? "p.txt" : "l.txt", &f, qtrue, qfalse), 0);
        ASSERT_NE(f, 0);
        open.push_back(f);
    }
    // Sorting gives the range in use, 1 to 63. Handle 0 is left out because it stands for no file.
    // It also makes open[10] handle 11 for the reuse check below.
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open.front(), 1);
    EXPECT_EQ(open.back(), 63);
    fileHandle_t f;
    EXPECT_THROW(FS_FOpenFileRead("l.txt", &f, qfalse, qfalse), EngineError);
    EXPECT_STREQ(Com_ErrorMessage(), "FS_HandleForFile: none free");
    // The error state outlives the caught exception, so it is cleared before more engine calls are
    // made.
    Com_ResetErrorState();

    std::string path = Command("path");
    EXPECT_NE(path.find("handle 1: l.txt\nhandle 2: p.txt\n"), std::string::npos);
    FS_FCloseFile(open[10]);
    EXPECT_EQ(FS_FOpenFileRead("p.txt", &f, qfalse, qfalse), 8);
    EXPECT_EQ(f, open[10]);  // the lowest free handle is reused
    // This also closes f, which holds the same number as open[10], so a separate close would hit a
    // handle that is already free.
    for (fileHandle_t h : open) FS_FCloseFile(h);
}

TEST_F(FilesTest, BadHandlesDropTheFrame) {
    Zip(Base("pak0.pk3"), {{"p.txt", "in a pk3"}});
    Start();
    fileHandle_t f;
    FS_FOpenFileRead("p.txt", &f, qfalse, qfalse);
    // The cases cover one past the last handle (64), one below the first (-1), a pk3 handle used
    // for writing, and a number in range that was never opened (5).
    struct Case {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[] { FS_Write("x", 1, 64); }, "FS_FileForHandle: out of reange"},
        {[] { FS_Read(nullptr, 1, -1); }, "FS_FileForHandle: out of reange"},
        {[f] { FS_Write("x", 1, f); }, "FS_FileForHandle: can't get FILE on zip file"},
        {[] { FS_Write("x", 1, 5); }, "FS_FileForHandle: NULL"},
    };
    // Each call runs inside EXPECT_THROW, and the state is reset afterwards so that the next
    // message is compared with its own error and not an earlier one.
    for (const Case &c : cases) {
        EXPECT_THROW(c.call(), EngineError) << c.message;
        EXPECT_STREQ(Com_ErrorMessage(), c.message);
        Com_ResetErrorState();
    }
    EXPECT_EQ(FS_Read(nullptr, 10, 0), 0);  // handle 0 reads and writes nothing
    EXPECT_EQ(FS_Write("x", 1, 0), 0);
    FS_FCloseFile(f);
}

/* ---------------------------------------------------------- whole files */

TEST_F(FilesTest, ReadFileLoadsTheBytesAndATerminator) {
    std::string data = "line one\nline two\0after a zero";
    // The length of 5 is needed to keep the leading zero byte; built from a plain pointer, the
    // string would end before it.
    data += std::string("\0tail", 5);
    Zip(Base("pak0.pk3"), {{"data.bin", data}});
    Start();

    // A non-null start value makes the null check below prove that a failed read clears the
    // caller's pointer.
    void *buf = (void *)1;
    EXPECT_EQ(FS_ReadFile("missing.bin", &buf), -1);
    EXPECT_EQ(buf, nullptr);

    size_t tempBlocks = Z_TagBlocks(TAG_TEMP);
    int loads = FS_LoadCount();
    // A null buffer pointer asks for the length alone, so there is nothing to free afterwards.
    EXPECT_EQ(FS_ReadFile("data.bin", nullptr), (int)data.size());
    EXPECT_EQ(Z_TagBlocks(TAG_TEMP), tempBlocks);  // a length query allocates nothing
    EXPECT_EQ(FS_LoadCount(), loads);

    EXPECT_EQ(FS_ReadFile("data.bin", &buf), (int)data.size());
    // The comparison goes by length because the data holds a zero byte, where a C string
    // comparison would stop. The terminator checked next lies one past the reported size and is
    // not counted in it.
    EXPECT_EQ(std::string((char *)buf, data.size()), data);
    EXPECT_EQ(((char *)buf)[data.size()], 0);
    // This counts loaded buffers that have not been freed, so it stays at 1 until FS_FreeFile,
    // although the caller holds no file handle.
    EXPECT_EQ(FS_OpenFileCount(), 1);
    FS_FreeFile(buf);
    EXPECT_EQ(FS_OpenFileCount(), 0);
    EXPECT_EQ(FS_LoadCount(), loads + 1);
    // The fatal exit happens in a child process, so this process and its file system carry on
    // unchanged.
    EXPECT_EXIT(FS_FreeFile(nullptr), ::testing::ExitedWithCode(1), "FS_FreeFile\\( NULL \\)");
    EXPECT_EXIT(FS_ReadFile("", &buf), ::testing::ExitedWithCode(1), "FS_ReadFile with empty name");
}

// A script is refused before any of it is read or inflated when it is longer
// than its reader takes: a config longer than the command buffer holds
// (16383 bytes at most), even as a small deflate bomb in a pk3.
TEST_F(FilesTest, ScriptsLongerThanTheirReaderTakesAreRefusedUnread) {
    // script() adds 64-byte comment lines while they fit and then fills up with slashes, so the
    // size is exact: 16383 for edge and 16384 for over. Each file sets its cvar on the first line,
    // so even a partial run would show.
    fstest::RunPython(scratch,
                      "import sys, zipfile\n"
                      "def script(first, size):\n"
                      "    text = first\n"
                      "    while len(text) + 64 <= size: text += '//' + 'x' * 61 + '\\n'\n"
                      "    return text + '/' * (size - len(text))\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    z.writestr('bomb.cfg', 'set bomb_ran 1\\n' + '// bomb\\n' * (1 << 19))\n"
                      "    z.writestr('edge.cfg', script('set edge_ran 1\\n', 16383))\n"
                      "    z.writestr('over.cfg', script('set over_ran 1\\n', 16384))\n",
                      "'" + BaseFile("pak0.pk3") + "'");
    Start();
    // The query gives the inflated size: 2^19 lines of 8 bytes are 4194304, plus 15 for the first
    // line, which makes 4194319. A length query passes no limit, so it is not refused.
    EXPECT_EQ(FS_ReadFile("bomb.cfg", nullptr), 1 << 22 | 15);
    // Taken after the length query and before exec, so that a single byte inflated by the refused
    // load would show as a difference.
    const int64_t read = FS_ReadCount();
    const std::string bomb = Command("exec bomb.cfg");
    EXPECT_NE(bomb.find("WARNING: bomb.cfg in " + BaseFile("pak0.pk3") +
                        " is 4194319 bytes, more than the 16383 it may hold, not loaded\n"),
              std::string::npos)
        << bomb;
    EXPECT_NE(bomb.find("couldn't exec bomb.cfg\n"), std::string::npos) << bomb;
    EXPECT_EQ(FS_ReadCount(), read) << "nothing of it was inflated";
    EXPECT_EQ(FS_OpenFileCount(), 0);

    for (const char *name : {"edge", "over"}) {
        Command(va("exec %s.cfg", name));
        // exec puts the script's text in the command buffer; it has to be run before the cvars can
        // tell whether the script was accepted.
        Cbuf_Execute(0);
    }
    EXPECT_STREQ(Cvar_VariableString("edge_ran"), "1");
    // An empty string means the cvar was never set: over.cfg is one byte too long, and not even
    // its first line ran.
    EXPECT_STREQ(Cvar_VariableString("over_ran"), "");
    EXPECT_STREQ(Cvar_VariableString("bomb_ran"), "");

    // The limit is the reader's: the same file reads whole without one.
    void *buf = nullptr;
    EXPECT_EQ(FS_ReadFileLimited("over.cfg", &buf, 16384), 16384);
    ASSERT_NE(buf, nullptr);
    FS_FreeFile(buf);
    // A limit equal to the size is accepted, as above; one byte less refuses the file and leaves
    // the pointer null, so there is nothing to free.
    EXPECT_EQ(FS_ReadFileLimited("over.cfg", &buf, 16383), -1);
    EXPECT_EQ(buf, nullptr);
}

// The count of bytes read only grows: a long game streaming music and
// sounds passes 2 GiB, and the count must go on right.
TEST_F(FilesTest, TheBytesReadCountPassesTwoGibibytes) {
    const std::string name = Base("stream.bin");
    base.write(name, "");
    std::filesystem::resize_file(base.file(name), (uintmax_t)1 << 30);  // sparse: nothing on disk
    Start();
    // Sixteen reads of 64 MiB make up the 1 GiB file, and three passes make 3 GiB. The file itself
    // stays below 2 GiB so that its length still fits the int that the open call returns.
    std::vector<char> buffer((size_t)64 << 20);
    const int64_t before = FS_ReadCount();
    for (int pass = 0; pass < 3; pass++) {
        fileHandle_t f;
        // The file is opened anew for each pass so that reading starts at offset 0 again; the
        // total must carry on across the closes.
        ASSERT_EQ(FS_FOpenFileRead("stream.bin", &f, qtrue, qtrue), 1 << 30);
        for (int i = 0; i < 16; i++) ASSERT_EQ(FS_Read(buffer.data(), (int)buffer.size(), f), (int)buffer.size());
        FS_FCloseFile(f);
    }
    // 3 << 30 is 3221225472, above the 2147483647 an int can hold, so the cast has to come before
    // the shift.
    EXPECT_EQ(FS_ReadCount() - before, (int64_t)3 << 30);
}

// The scoped owner gives the buffer back on every way out of its holder.
TEST_F(FilesTest, FileBufferFreesOnScopeEndResetReceiveAndErrorUnwinding) {
    Zip(Base("pak0.pk3"), {{"a.txt", "alpha"}, {"b.txt", "beta!"}});
    Start();
    {
        FileBuffer file;
        // receive() hands out the address that FS_ReadFile fills, so the buffer belongs to the
        // owner as soon as the read returns.
        EXPECT_EQ(FS_ReadFile("a.txt", file.receive()), 5);
        EXPECT_EQ(std::string((const char *)file.bytes(), 5), "alpha");
        EXPECT_EQ(FS_OpenFileCount(), 1);
        EXPECT_EQ(FS_ReadFile("b.txt", file.receive()), 5);  // the first goes back first
        EXPECT_EQ(std::string((const char *)file.bytes(), 5), "beta!");
        EXPECT_EQ(FS_OpenFileCount(), 1);
        file.reset();
        EXPECT_EQ(file.get(), nullptr);
        EXPECT_EQ(FS_OpenFileCount(), 0);
        file.reset();  // nothing held: no second free
        EXPECT_EQ(FS_ReadFile("missing.txt", file.receive()), -1);
        EXPECT_EQ(file.get(), nullptr);
        // Left loaded on purpose: the end of the block has to free it, which the count after the
        // brace checks.
        EXPECT_EQ(FS_ReadFile("a.txt", file.receive()), 5);
    }
    EXPECT_EQ(FS_OpenFileCount(), 0);
    // Com_Error leaves the lambda by an exception, so the buffer is freed by the owner's
    // destructor during unwinding and not by a statement in the lambda.
    tw::ExpectDrop(
        [] {
            FileBuffer file;
            FS_ReadFile("a.txt", file.receive());
            Com_Error(ERR_DROP, "refused %s", "a.txt");
        },
        "refused a.txt");
    EXPECT_EQ(FS_OpenFileCount(), 0);
}

TEST_F(FilesTest, WriteFileGoesUnderTheHomePathAndReadsBack) {
    Start();
    // The folders configs/sub do not exist yet, so the write has to create them. The result is the
    // number of bytes written, 9 for this line.
    EXPECT_EQ(FS_WriteFile("configs/sub/out.cfg", "seta a 1\n", 9), 9);
    EXPECT_EQ(home.read(Base("configs/sub/out.cfg")), "seta a 1\n");
    EXPECT_FALSE(Exists(BaseFile("configs/sub/out.cfg")));
    EXPECT_TRUE(FS_FileExists("configs/sub/out.cfg"));
    EXPECT_FALSE(FS_FileExists("configs/sub/none.cfg"));

    FS_WriteTextFile("log.txt", "text\n", 5);
    EXPECT_EQ(home.read(Base("log.txt")), "text\n");

    // Opening for append keeps the five bytes already there, and FS_Printf adds its formatted text
    // after them.
    fileHandle_t f = FS_FOpenFileAppend("log.txt");
    ASSERT_NE(f, 0);
    FS_Printf(f, "%s %d\n", "more", 42);
    FS_FCloseFile(f);
    EXPECT_EQ(home.read(Base("log.txt")), "text\nmore 42\n");

    // The SV calls take names relative to the root itself, so the file lands beside the game
    // directory and not in it.
    f = FS_SV_FOpenFileWrite("servercache.dat");
    ASSERT_NE(f, 0);
    FS_Write("abc", 3, f);
    FS_FCloseFile(f);
    EXPECT_EQ(home.read("servercache.dat"), "abc");  // no game directory
    int len = FS_SV_FOpenFileRead("servercache.dat", &f);
    EXPECT_EQ(len, 3);
    FS_FCloseFile(f);

    base.write("basefile.dat", "from the base path");
    EXPECT_EQ(FS_SV_FOpenFileRead("basefile.dat", &f), 18);  // the base path is tried second
    FS_FCloseFile(f);
    // A missing file gives length 0 here, not the -1 of FS_ReadFile, so the handle, set to 0, is
    // what tells it from an empty file.
    EXPECT_EQ(FS_SV_FOpenFileRead("nofile.dat", &f), 0);
    EXPECT_EQ(f, 0);
}

TEST_F(FilesTest, OpenByModeRecordsTheHandleAndShutdownClosesIt) {
    Zip(Base("pak0.pk3"), {{"p.txt", "0123456789"}});
    Start();
    fileHandle_t r, w, shared;
    // Two handles on the same packed file, opened by different routes, so that the restart below
    // is checked against both.
    EXPECT_EQ(FS_FOpenFileRead("p.txt", &shared, qfalse, qfalse), 10);
    EXPECT_EQ(FS_FOpenFileByMode("p.txt", &r, FS_READ), 10);
    EXPECT_EQ(FS_FOpenFileByMode("out.txt", &w, FS_APPEND_SYNC), 0);
    FS_Write("synced", 6, w);
    // Read while w is still open; text held back in a stdio buffer would not be on disk yet.
    EXPECT_EQ(home.read(Base("out.txt")), "synced");  // flushed on every write
    // The array starts as zeros, so the three bytes read below leave a terminator in buf[3] for
    // the string comparison.
    char buf[4] = {};
    EXPECT_EQ(FS_Read(buf, 3, r), 3);
    EXPECT_STREQ(buf, "012");
    EXPECT_EXIT(FS_FOpenFileByMode("x", &r, (fsMode_t)9), ::testing::ExitedWithCode(1), "FSH_FOpenFile: bad mode");
    FS_Restart(0);
    // The pk3 handles went with their archives; reading them now drops
    // instead of touching a closed archive.
    EXPECT_THROW(FS_Read(buf, 1, r), EngineError);
    Com_ResetErrorState();
    EXPECT_THROW(FS_Read(buf, 1, shared), EngineError);
    Com_ResetErrorState();
    FS_FCloseFile(w);
}

TEST_F(FilesTest, DebugPrintsNameEveryOperation) {
    Zip(Base("pak0.pk3"), {{"p.txt", "packed"}});
    base.write(Base("l.txt"), "loose");
    Cvar_Set("fs_debug", "1");
    Start();
    home.write(Base("r1.txt"), "r");
    home.write("s1.dat", "s");
    // Capturing begins after Start and the two setup writes, so the expected text holds the lines
    // of the calls below and nothing from startup.
    tw::PrintCapture capture;
    Read("p.txt");
    Read("l.txt");
    // The handle is closed at once because just the open prints. It leaves an empty w.txt for the
    // append and the delete that follow.
    FS_FCloseFile(FS_FOpenFileWrite("w.txt"));
    FS_FCloseFile(FS_FOpenFileAppend("w.txt"));
    FS_Rename("r1.txt", "r2.txt");
    FS_SV_Rename("s1.dat", "s2.dat");
    FS_DeleteFile("w.txt");
    fileHandle_t f;
    FS_SV_FOpenFileRead("s2.dat", &f);
    FS_FCloseFile(f);
    FS_FCloseFile(FS_SV_FOpenFileWrite("s3.dat"));
    // g carries its own leading slash so that it can be joined to either root. The SV lines leave
    // it out, since their paths have no game directory.
    const std::string b = base.path(), h = home.path(), g = std::string("/") + BASEGAME;
    // The whole text is compared, so an extra line, a missing one or a changed order fails the
    // test.
    EXPECT_EQ(capture.text(),
              "FS_FOpenFileRead: p.txt (found in '" + b + g + "/pak0.pk3')\n"
              "FS_FOpenFileRead: l.txt (found in '" + b + g + "')\n"
              "FS_FOpenFileWrite: " + h + g + "/w.txt\n"
              "FS_FOpenFileAppend: " + h + g + "/w.txt\n"
              "FS_Rename: " + h + g + "/r1.txt --> " + h + g + "/r2.txt\n"
              "FS_SV_Rename: " + h + "/s1.dat --> " + h + "/s2.dat\n"
              "FS_DeleteFile: " + h + g + "/w.txt\n"
              "FS_SV_FOpenFileRead (fs_homepath): " + h + "/s2.dat\n"
              "FS_SV_FOpenFileWrite: " + h + "/s3.dat\n");
    EXPECT_EQ(home.read(Base("r2.txt")), "r");
    EXPECT_EQ(home.read("s2.dat"), "s");
}

/* ---------------------------------------------------------------- seeks */

TEST_F(FilesTest, SeekingAPk3EntryRereadsFromItsStart) {
    // 200000 bytes is more than three 64 KB blocks, so a long seek has to loop over several reads
    // to get there.
    std::string data = Pattern(200000);
    Zip(Base("pak0.pk3"), {{"big.bin", data}});
    Start();
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("big.bin", &f, qtrue, qfalse), 200000);
    char buf[100];
    FS_Read(buf, 100, f);
    EXPECT_EQ(FS_FTell(f), 100);

    // Deflated data cannot be read backwards. The count of bytes read shows how a seek was done,
    // which the position alone would not.
    int64_t before = FS_ReadCount();
    EXPECT_EQ(FS_Seek(f, -10, FS_SEEK_CUR), 0);
    EXPECT_EQ(FS_FTell(f), 90);
    EXPECT_EQ(FS_ReadCount() - before, 90);  // reopened and read forward from 0
    // These ten bytes bring the position from 90 back to 100, which the next seek relies on to be
    // a seek to the current place.
    FS_Read(buf, 10, f);
    EXPECT_EQ(std::string(buf, 10), data.substr(90, 10));

    before = FS_ReadCount();
    EXPECT_EQ(FS_Seek(f, 100, FS_SEEK_SET), 0);  // already there
    EXPECT_EQ(FS_ReadCount(), before);

    EXPECT_EQ(FS_Seek(f, 150000, FS_SEEK_CUR), 0);  // more than one 64 KB block
    EXPECT_EQ(FS_FTell(f), 150100);
    // 200000 - 50 is 199950, which lies ahead of 150100, so this seek can go forward without a
    // reopen.
    EXPECT_EQ(FS_Seek(f, -50, FS_SEEK_END), 0);
    EXPECT_EQ(FS_FTell(f), 199950);
    FS_Read(buf, 50, f);
    EXPECT_EQ(std::string(buf, 50), data.substr(199950));
    EXPECT_EQ(FS_Seek(f, 5, FS_SEEK_SET), 0);
    FS_Read(buf, 5, f);
    EXPECT_EQ(std::string(buf, 5), data.substr(5, 5));
    // The position is 10 here, so the target would be -990; it is held at 0 and the call still
    // reports success.
    EXPECT_EQ(FS_Seek(f, -1000, FS_SEEK_CUR), 0);  // before the start: to the start
    EXPECT_EQ(FS_FTell(f), 0);
    EXPECT_EXIT(FS_Seek(f, 1, 7), ::testing::ExitedWithCode(1), "Bad origin in FS_Seek");
    FS_FCloseFile(f);
}

TEST_F(FilesTest, SeekingAnOSFileUsesTheEngineOrigins) {
    // Each digit equals its own offset, so the character read names the position the seek reached.
    base.write(Base("l.bin"), "0123456789");
    Start();
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("l.bin", &f, qfalse, qfalse), 10);
    char c;
    EXPECT_EQ(FS_Seek(f, -3, FS_SEEK_END), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(FS_Seek(f, 2, FS_SEEK_SET), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '2');
    // Reading '2' moved the position on to 3, so 4 more is 7. The read after it leaves the
    // position at 8, which FS_FTell confirms below.
    EXPECT_EQ(FS_Seek(f, 4, FS_SEEK_CUR), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(FS_FileLength(f), 10);
    EXPECT_EQ(FS_FTell(f), 8);
    FS_FCloseFile(f);
}

/* ---------------------------------------------------------------- paths */

TEST_F(FilesTest, PathHelpers) {
    // One pass turns a pair of slashes into one and moves on, so three slashes become two and not
    // one.
    struct {
        const char *in, *out;
    } canonical[] = {{"a//b", "a/b"}, {"a///b", "a//b"}, {"//x//", "/x/"}, {"plain", "plain"}};
    for (auto &c : canonical) {
        char buf[64];
        // The function edits the name in place, so the literal is copied into a writable buffer
        // first.
        Q_strncpyz(buf, c.in, sizeof(buf));
        FS_CanonicalFilename(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // Two dots count when they form a whole path component, with either slash as the separator.
    // Dots inside a name, as in "a..b", are allowed.
    EXPECT_TRUE(FS_CheckDirTraversal("a/../b"));
    EXPECT_TRUE(FS_CheckDirTraversal("..\\b"));
    EXPECT_FALSE(FS_CheckDirTraversal("a..b"));
    char p[] = "a\\b:c/d";
    FS_ForwardSlashes(p);
    EXPECT_STREQ(p, "a/b/c/d");
    // The colon became a slash in the call before, so it turns into a backslash with the rest; the
    // original separators cannot be recovered.
    FS_BackslashPath(p);
    EXPECT_STREQ(p, "a\\b\\c\\d");

    tw::PrintCapture capture;
    // True means refused. This check is stricter than FS_CheckDirTraversal: it turns down ".."
    // even inside a name, as in "x..y", and also "::".
    for (const char *bad : {"/tmp/x/../y/z", "/tmp/x..y/z", "/tmp/a::b/c"}) EXPECT_TRUE(FS_MakeDirectories(bad)) << bad;
    EXPECT_NE(capture.text().find("WARNING: refusing to create relative path \"/tmp/x/../y/z\"\n"), std::string::npos);
    // False means success. Folders are made up to the last separator, and the final part is taken
    // as a file name and not created.
    EXPECT_FALSE(FS_MakeDirectories(home.file("d1/d2/file.txt").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(home.file("d1/d2")));
    EXPECT_FALSE(Exists(home.file("d1/d2/file.txt")));
}

TEST_F(FilesTest, OSPathsUseTheCurrentGameDirectoryAndTwoBuffers) {
    Start();
    // Both results are held at the same time, which works because the function alternates between
    // two buffers. A third call would overwrite the text behind a.
    const char *a = FS_BuildOSPath("/base", "game", "maps\\m.bsp");
    // An empty game argument stands for the current game directory, so the path gets BASEGAME in
    // the middle.
    const char *b = FS_BuildOSPath("/home", "", "x.cfg");
    EXPECT_STREQ(a, "/base/game/maps/m.bsp");
    EXPECT_EQ(std::string(b), std::string("/home/") + BASEGAME + "/x.cfg");
    // The game module's paths are relative to the working folder.
    std::string cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process, so the old one is saved above and put back
    // below for the tests that follow. FS_PrepareGamePath also creates the folders its path needs.
    std::filesystem::current_path(scratch.path());
    EXPECT_EQ(std::string(FS_PrepareGamePath("save/s1/q.sav")), std::string(BASEGAME) + "/save/s1/q.sav");
    EXPECT_TRUE(std::filesystem::is_directory(scratch.file(Base("save/s1"))));
    std::filesystem::current_path(cwd);
}

/* -------------------------------------------------- deletes and renames */

TEST_F(FilesTest, RenameAndDeleteUnderTheHomePath) {
    Start();
    home.write(Base("a.txt"), "A");
    FS_Rename("a.txt", "b.txt");
    EXPECT_FALSE(Exists(HomeFile("a.txt")));
    EXPECT_EQ(home.read(Base("b.txt")), "A");
    FS_DeleteFile("b.txt");
    EXPECT_FALSE(Exists(HomeFile("b.txt")));

    home.write("sv1.dat", "S");
    FS_SV_Rename("sv1.dat", "sv2.dat");
    EXPECT_EQ(home.read("sv2.dat"), "S");
    EXPECT_FALSE(Exists(home.file("sv1.dat")));
}

TEST_F(FilesTest, RenameAcrossDevicesCopiesAndRemovesTheSource) {
    // The OS refuses a rename between file systems; /dev/shm is another one.
    std::string shm = "/dev/shm/twfs_" + std::to_string(getpid());
    std::filesystem::create_directories(shm);
    Start();
    // The game directory must exist under the home path before the link can be placed in it.
    std::filesystem::create_directories(HomeFile(""));
    // Through the link, a name inside the home path leads to another file system, so the plain
    // rename fails and the copy has to take over.
    std::filesystem::create_directory_symlink(shm, HomeFile("shm"));
    home.write(Base("shm/a.txt"), "across");
    tw::PrintCapture capture;
    FS_Rename("shm/a.txt", "b.txt");
    // The printed line proves that the copy was used; the file contents alone would look the same
    // after a plain rename.
    EXPECT_EQ(capture.text(), "copy " + HomeFile("shm/a.txt") + " to " + HomeFile("b.txt") + "\n");
    EXPECT_EQ(home.read(Base("b.txt")), "across");
    EXPECT_FALSE(Exists(shm + "/a.txt"));
    // This folder lies outside the fixture's own directories, so the test removes it itself.
    std::filesystem::remove_all(shm);
}

TEST_F(FilesTest, FailedRenameCopyKeepsTheSource) {
    Start();
    home.write(Base("keep.txt"), "precious");
    std::filesystem::create_directories(HomeFile("adir/inner"));  // a non-empty directory refuses both
    // The source may be deleted only after a complete copy. Here the target cannot be replaced or
    // opened for writing, so the source must survive.
    FS_Rename("keep.txt", "adir");
    EXPECT_EQ(home.read(Base("keep.txt")), "precious");

    home.write(Base("journal.dat"), "events");  // journal files are never copied
    FS_Rename("journal.dat", "adir");
    EXPECT_EQ(home.read(Base("journal.dat")), "events");

    std::string shm = "/dev/shm/twfs2_" + std::to_string(getpid());
    std::filesystem::create_directories(shm);
    std::filesystem::create_directory_symlink(shm, HomeFile("shm"));
    home.write(Base("shm/s.txt"), "on another device");
    // The rename fails across devices, and the copy then has no folder to write its target in, so
    // the file on the far side must stay.
    FS_Rename("shm/s.txt", "nodir/t.txt");  // the target folder does not exist
    EXPECT_TRUE(Exists(shm + "/s.txt"));
    std::filesystem::remove_all(shm);
}

TEST_F(FilesTest, PathsThatLeaveTheirRootAreRefused) {
    Start();
    // A file beside the game directory that outside input must not reach.
    home.write("victim.txt", "keep me");
    home.write(Base("inside.txt"), "inside");
    tw::PrintCapture capture;
    FS_DeleteFile("../victim.txt");
    FS_Rename("../victim.txt", "stolen.txt");
    // Both names of a rename are checked: the line above leaves the root by its source, this one
    // by its target.
    FS_Rename("inside.txt", "../../escaped.txt");
    // For the SV calls the root is the home path itself, so victim.txt is a proper source and it
    // is the target that gets refused.
    FS_SV_Rename("victim.txt", "../escaped.txt");
    EXPECT_EQ(FS_FOpenFileWrite("../victim.txt"), 0);
    EXPECT_EQ(FS_FOpenFileAppend("../victim.txt"), 0);
    EXPECT_EQ(FS_SV_FOpenFileWrite("../victim.txt"), 0);
    // Starts at a nonzero number so that the later check for 0 shows a refused open clears the
    // handle.
    fileHandle_t f = 5;
    EXPECT_EQ(FS_SV_FOpenFileRead("../", &f), 0);
    EXPECT_EQ(FS_SV_FOpenFileRead("x/../victim.txt", &f), 0);
    EXPECT_EQ(f, 0);
    EXPECT_FALSE(FS_FileExists("../victim.txt"));
    EXPECT_FALSE(FS_HomeFileExists("x/../victim.txt"));
    // Checked after all the attempts, so a single one that got through, whether delete, rename,
    // write or append, would show here.
    EXPECT_EQ(home.read("victim.txt"), "keep me");
    EXPECT_EQ(home.read(Base("inside.txt")), "inside");
    EXPECT_FALSE(Exists(home.file("escaped.txt")));
    EXPECT_FALSE(Exists(HomeFile("stolen.txt")));
    std::string out = capture.text();
    EXPECT_NE(out.find("WARNING: FS_DeleteFile: refusing relative path \"../victim.txt\"\n"), std::string::npos);
    EXPECT_NE(out.find("WARNING: FS_Rename: refusing relative path"), std::string::npos);
    EXPECT_NE(out.find("WARNING: FS_SV_Rename: refusing relative path"), std::string::npos);
}

/* ---------------------------------------------------------- the journal */

TEST_F(FilesTest, RecordingWritesEveryScriptReadToTheJournal) {
    base.write(Base("one.cfg"), "echo one\n");
    Start();
    fileHandle_t data = FS_FOpenFileWrite("journaldata.dat");
    // Mode 1 records and mode 2, used further down, replays. The journal file is opened first
    // because its handle is passed in here.
    FS_SetJournal(1, data);
    void *buf;
    EXPECT_EQ(FS_ReadFile("one.cfg", &buf), 9);
    FS_FreeFile(buf);
    // A length query is journaled too, as a length with no text after it, so that a replay meets
    // the same sequence of calls.
    EXPECT_EQ(FS_ReadFile("one.cfg", nullptr), 9);
    EXPECT_EQ(FS_ReadFile("none.cfg", &buf), -1);
    EXPECT_EQ(Read("default.cfg"), "// defaults\n");
    base.write(Base("x.txt"), "not a script");
    EXPECT_EQ(Read("x.txt"), "not a script");  // only scripts are journaled
    // Journaling is switched off before the close, so that no later read can write to a handle
    // that is gone.
    FS_SetJournal(0, 0);
    FS_FCloseFile(data);

    std::string j = home.read(Base("journaldata.dat"));
    // Four records, each led by a 4-byte length with the low byte first: 9 with its text, 9 alone
    // for the query, 0 for the missing file, and 12 with the default.cfg text. The explicit sizes
    // keep the zero bytes in the strings.
    std::string expected = std::string("\x09\0\0\0", 4) + "echo one\n" + std::string("\x09\0\0\0", 4) +
                           std::string(4, '\0') + std::string("\x0c\0\0\0", 4) + "// defaults\n";
    EXPECT_EQ(j, expected);
}

TEST_F(FilesTest, ReplayReadsScriptsFromTheJournalAndAMissingOneStaysMissing) {
    Start();
    // The records are 5 with "hello", 0, 0, and 7 without text. A length of 0 is how the journal
    // marks a script that was missing.
    std::string j = std::string("\x05\0\0\0", 4) + "hello" + std::string(4, '\0') + std::string(4, '\0') +
                    std::string("\x07\0\0\0", 4);
    base.write(Base("journaldata.dat"), j);
    fileHandle_t data;
    ASSERT_GT(FS_FOpenFileRead("journaldata.dat", &data, qtrue, qtrue), 0);
    FS_SetJournal(2, data);
    base.write(Base("disk.cfg"), "on disk");
    void *buf;
    // Records are taken in order and carry no names, so disk.cfg receives the first one, "hello",
    // whatever the file on disk says.
    EXPECT_EQ(FS_ReadFile("disk.cfg", &buf), 5);  // the disk is not consulted
    EXPECT_STREQ((char *)buf, "hello");
    FS_FreeFile(buf);
    EXPECT_EQ(FS_ReadFile("missing.cfg", &buf), -1);
    EXPECT_EQ(buf, nullptr);
    // A length query of a script that did not exist is not "found".
    EXPECT_EQ(FS_ReadFile("missing.cfg", nullptr), -1);
    // Seven bytes are reported but none follow in the journal; a query must take the length alone,
    // or the reading would lose its place.
    EXPECT_EQ(FS_ReadFile("queried.cfg", nullptr), 7);
    EXPECT_EQ(FS_ReadFile("past_the_end.cfg", &buf), -1);  // the journal has ended
    FS_SetJournal(0, 0);
    FS_FCloseFile(data);
}

TEST_F(FilesTest, ReplayOfADamagedJournalIsFatalBeforeAllocating) {
    Start();
    // The first journal promises 16 bytes and holds 5; the second promises 2147483647, the largest
    // int. Both lengths have to be checked against what is left in the file before memory is asked
    // for.
    for (const std::string &j : {std::string("\x10\0\0\0", 4) + "short",
                                 std::string("\xff\xff\xff\x7f", 4) + "huge"}) {
        base.write(Base("journaldata.dat"), j);
        fileHandle_t data;
        ASSERT_GT(FS_FOpenFileRead("journaldata.dat", &data, qtrue, qtrue), 0);
        FS_SetJournal(2, data);
        void *buf;
        EXPECT_EXIT(FS_ReadFile("a.cfg", &buf), ::testing::ExitedWithCode(1), "Read from journalDataFile failed");
        // The journal is detached and closed on each turn, because the next turn rewrites the same
        // file and opens it again.
        FS_SetJournal(0, 0);
        FS_FCloseFile(data);
    }
}

/* ------------------------------------------------------------- listings */

TEST_F(FilesTest, ListingsMergeArchivesAndDirectories) {
    Zip(Base("pak0.pk3"), {{"maps/a.bsp", "a"},
                           {"maps/B.bsp", "b"},
                           {"maps/sub/c.bsp", "c"},
                           {"maps/sub/deep/d.bsp", "d"},
                           {"maps/readme.txt", "r"},
                           {"mapsx/wrong.bsp", "w"},
                           {"other/e.bsp", "e"}});
    // loose.bsp exists only on disk, while a.bsp is both there and in the archive and must be
    // listed once.
    base.write(Base("maps/loose.bsp"), "l");
    base.write(Base("maps/a.bsp"), "duplicate");
    Start();
    int n;
    // The names come back relative to maps. mapsx/wrong.bsp must not appear, so the folder has to
    // match as a whole component and not as a prefix.
    char **list = FS_ListFiles("maps", ".bsp", qfalse, &n);
    ASSERT_NE(list, nullptr);
    // The names are copied out before FS_FreeFileList, since the list's strings are not to be used
    // after it. list[n] is a null that ends the array.
    std::vector<std::string> got(list, list + n);
    EXPECT_EQ(list[n], nullptr);
    FS_FreeFileList(list);
    std::sort(got.begin(), got.end());
    // Entries are kept lower case; a listing goes at most two levels down.
    EXPECT_EQ(got, (std::vector<std::string>{"a.bsp", "b.bsp", "loose.bsp", "sub/c.bsp"}));

    // When nothing matches, the list is null and the count is 0, so there is nothing to free.
    list = FS_ListFiles("nothing", ".bsp", qfalse, &n);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(FS_ListFiles("../..", "", qfalse, &n), nullptr);

    // With a filter, the names keep their full path and the depth limit no longer applies:
    // maps/sub/deep/d.bsp is listed here but not above.
    list = FS_ListFilteredFiles("", "", "*.bsp", qfalse, &n);
    got.assign(list, list + n);
    FS_FreeFileList(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"maps/a.bsp", "maps/b.bsp", "maps/loose.bsp", "maps/sub/c.bsp",
                                             "maps/sub/deep/d.bsp", "mapsx/wrong.bsp", "other/e.bsp"}));
}

TEST_F(FilesTest, DirFdirAndTouchFileCommands) {
    Zip(Base("pak0.pk3"), {{"maps/z7dm_one.bsp", "1"}, {"maps/two.bsp", "2"}, {"maps/notes.txt", "n"}});
    base.write(Base("maps/z7dm_loose.bsp"), "l");
    Start();
    EXPECT_EQ(Command("dir"), "usage: dir <directory> [extension]\n");
    EXPECT_EQ(Command("dir a b c"), "usage: dir <directory> [extension]\n");
    EXPECT_EQ(Command("dir maps .txt"), "Directory of maps .txt\n---------------\nnotes.txt\n");
    std::string all = Command("dir maps");
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the heading. The names after it are looked for one by one, which leaves their order open.
    EXPECT_EQ(all.rfind("Directory of maps \n---------------\n", 0), 0u);
    for (const char *name : {"\nz7dm_one.bsp\n", "\ntwo.bsp\n", "\nnotes.txt\n", "\nz7dm_loose.bsp\n"})
        EXPECT_NE(all.find(name), std::string::npos) << name;

    EXPECT_EQ(Command("fdir"), "usage: fdir <filter>\nexample: fdir *z7dm*.bsp\n");
    // The filter is applied to the whole path, so the leading '*' has to cover "maps/" as well.
    // The output is sorted, which puts loose before one.
    EXPECT_EQ(Command("fdir *z7dm*.bsp"),
              "---------------\nmaps/z7dm_loose.bsp\nmaps/z7dm_one.bsp\n2 files listed\n");
    EXPECT_EQ(Command("fdir maps/t*"), "---------------\nmaps/two.bsp\n1 files listed\n");

    EXPECT_EQ(Command("touchFile"), "Usage: touchFile <file>\n");
    // The listings above have not marked the pack as referenced. Touching a file inside it does,
    // and naming a missing file prints nothing.
    pack_t *p = Pack("pak0");
    EXPECT_EQ(p->referenced, 0);
    EXPECT_EQ(Command("touchFile maps/two.bsp"), "");
    EXPECT_EQ(p->referenced, FS_GENERAL_REF);
    EXPECT_EQ(Command("touchFile maps/none.bsp"), "");

    // Shutdown must take its console commands with it, or they would go on pointing at a file
    // system that is closed.
    FS_Shutdown(qtrue);
    EXPECT_FALSE(Cmd_Exists("path"));
    EXPECT_FALSE(Cmd_Exists("fdir"));
}

TEST_F(FilesTest, SortNamesUsesThePathOrder) {
    const char *names[] = {"b.pk3", "A.pk3", "a/z.pk3", "a\\b.pk3", "_x.pk3", "pak10.pk3", "pak1.pk3"};
    std::vector<char *> list;
    // The sort takes plain char pointers, so const is cast away. It may swap the pointers, but the
    // literals behind them must not be written to.
    for (const char *n : names) list.push_back(const_cast<char *>(n));
    // Comparison goes character by character: '.' comes before '/', so A.pk3 precedes the names in
    // folder a, and '.' also comes before '0', so pak1 precedes pak10.
    FS_SortNames(list.data(), (int)list.size());
    std::vector<std::string> got(list.begin(), list.end());
    // Letters compare upper-cased, so '_' sorts after them; '\\' counts as '/'.
    EXPECT_EQ(got, (std::vector<std::string>{"A.pk3", "a\\b.pk3", "a/z.pk3", "b.pk3", "pak1.pk3", "pak10.pk3", "_x.pk3"}));
}
