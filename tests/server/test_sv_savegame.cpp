// The server's save file: its reader's checks, what the writer puts in it
// (read back by an independent reader), the save names and the order of
// the level's pieces on a load.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "collision/collision.h"
#include "core/cmd.h"
#include "core/filter.h"
#include "server/server_fixture.h"
#include "server/sv_savegame.h"

namespace {

// Goes through the server's own header writer, so a test varies just the version, map or level
// time and the layout stays right. The other fields get harmless filler, and the default level
// time of 100 passes the check that refuses negative ones.
std::string Header(int version, const char *map, int levelTime = 100) {
    svSaveHeader_t h = {};
    h.version = version;
    h.time = 1;
    h.levelTime = levelTime;
    Q_strncpyz(h.comment, "c", sizeof(h.comment));
    Q_strncpyz(h.mapName, map, sizeof(h.mapName));
    Q_strncpyz(h.saveName, "s", sizeof(h.saveName));
    byte bytes[SV_SAVE_HEADER_BYTES];
    SV_WriteServerSaveHeader(&h, bytes);
    // The length is given explicitly because the bytes hold zeros; a string built from the pointer
    // alone would stop at the first one.
    return std::string((const char *)bytes, sizeof(bytes));
}

// Low byte first. Shifting the unsigned value keeps negative input well defined: -1 gives four
// 0xFF bytes, and 0x10000 gives 00 00 01 00.
std::string Le32(int32_t v) {
    std::string s(4, 0);
    for (int i = 0; i < 4; i++) s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

// The area count, then n * n words that all hold the fill: Portals(2) is 4 + 16 = 20 bytes. The
// rows with an impossible count write it with Le32 alone, because the loop here would square it.
std::string Portals(int n, int32_t fill = 0) {
    std::string s = Le32(n);
    for (int i = 0; i < n * n; i++) s += Le32(fill);
    return s;
}

// Turns the outcome into one comparable string: "ok", or the reader's message. A refusal has to
// set the message, since a string cannot be built from a null pointer.
std::string Parse(const std::string &file) {
    svSaveFile_t out;
    const char *error = nullptr;
    if (SV_ParseServerSave((const byte *)file.data(), (int64_t)file.size(), &out, &error)) return "ok";
    return error;
}

class SaveGameTest : public ServerTest {
protected:
    // The real path of a save file below the base folder.
    std::string SavePath(const char *name, const char *ext) {
        // Com_SaveGameFileName gives a name relative to the game folder, so the base folder and
        // BASEGAME go in front for direct access through the standard library.
        return base_.file(std::string(BASEGAME) + "/" + Com_SaveGameFileName(name, ext));
    }
    std::string ReadAll(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteAll(const std::string &path, const std::string &data) {
        // Lets a test plant a file before any save has made the folder; folders that exist already
        // are no error.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the method returns.
        std::ofstream(path, std::ios::binary) << data;
    }
    // Saves the server file of the running map under the name.
    bool SaveServerFile(const char *name, bool autosave = false) {
        // SV_ArchiveServerFile takes the name from svs.saveName, not from an argument. The name
        // goes back to "current" even when the write fails, so later steps don't run under the
        // test's slot name.
        Q_strncpyz(svs.saveName, name, sizeof(svs.saveName));
        const bool ok = SV_ArchiveServerFile(qfalse, autosave ? qtrue : qfalse);
        Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
        return ok;
    }
};

}  // namespace

/* --------------------------------------------------------------- reader */

TEST(ServerSaveReader, RefusesWhatDoesNotAddUp) {
    std::string unterminated = Header(3, "room") + Portals(1);
    // The map name field is the 64 bytes from offset 76. Filling it whole removes its terminating
    // zero, while the portal state, which starts at byte 276, stays good.
    memset(&unterminated[76], 'a', 64);
    const std::string bad = "Server SaveGame names no valid map\n";
    const std::string portals = "Server SaveGame has a broken area portal state\n";
    // The expected message tells which check refused the file. In the short portal state row,
    // Portals(3) is 4 + 36 bytes and the cut leaves 30 of the 36. In the huge count row, 65536
    // squared is 2^32, which wraps to 0 in 32 bits, so a size worked out that way would call the
    // bare count complete.
    struct Case {
        const char *what;
        std::string file, printed;
    } cases[] = {
        {"whole", Header(3, "room") + Portals(2), "ok"},
        {"no areas", Header(3, "room") + Portals(0), "ok"},
        {"empty", "", "Invalid or Old Server SaveGame Version\n"},
        {"short header", Header(3, "room").substr(0, 275), "Invalid or Old Server SaveGame Version\n"},
        {"version 2", Header(2, "room") + Portals(1), "Invalid or Old Server SaveGame Version\n"},
        {"unterminated map", unterminated, bad},
        {"no map", Header(3, "") + Portals(1), bad},
        {"parent steps", Header(3, "../../etc/room") + Portals(1), bad},
        {"absolute", Header(3, "/tmp/room") + Portals(1), bad},
        {"backslash", Header(3, "dm\\room") + Portals(1), bad},
        {"drive", Header(3, "c:room") + Portals(1), bad},
        {"negative level time", Header(3, "room", -5) + Portals(1), "Server SaveGame has a negative level time\n"},
        {"no portal state", Header(3, "room"), portals},
        {"short portal state", (Header(3, "room") + Portals(3)).substr(0, 276 + 4 + 30), portals},
        {"trailing bytes", Header(3, "room") + Portals(1) + "x", portals},
        {"negative area count", Header(3, "room") + Le32(-1), portals},
        {"huge area count", Header(3, "room") + Le32(0x10000), portals},
        {"negative reference count", Header(3, "room") + Portals(2, -1), portals},
    };
    for (const Case &c : cases) EXPECT_EQ(Parse(c.file), c.printed) << c.what;
}

/* --------------------------------------------------------------- writer */

TEST_F(SaveGameTest, ServerFileHoldsTheHeaderAndPortalStateAnIndependentReaderSees) {
    Spawn("tworooms");
    SV_SetConfigstring(CS_LEVEL_TITLE, "Two Rooms");
    // The note is what the player's comment string holds before the save, and comment is what the
    // header should carry. An empty note also drops the " - " after the title, an autosave puts
    // "Starting" in place of the note, and the name "quick" adds a prefix.
    struct Case {
        const char *name, *note;
        bool autosave;
        const char *comment;
    } cases[] = {
        {"slot", "by the door", false, "Two Rooms - by the door"},
        {"plain", "", false, "Two Rooms"},
        {"auto", "ignored", true, "Two Rooms - Starting"},
        {"quick", "hall", false, "QuickSave - Two Rooms - hall"},
    };
    // The header stores time since the level's start, so the reader must report 4321 and not the
    // absolute server time.
    svs.time = svs.startTime + 4321;
    // Taken ahead of the first save, so that no stamp written in the loop can be earlier.
    const long before = (long)time(nullptr);
    for (const Case &c : cases) {
        // Set again for each case, because the save before it cleared the string.
        SV_SetConfigstring(CS_SAVE_COMMENT, c.note);
        ASSERT_TRUE(SaveServerFile(c.name, c.autosave)) << c.name;
        EXPECT_STREQ(SV_GetConfigstring(CS_SAVE_COMMENT), "") << "a save clears the comment";
        const std::string path = SavePath(c.name, "ssv");
        // A separate program decodes the file, so a mistake shared by the server's writer and its
        // own reader cannot cancel itself out.
        tw::RunResult r = tw::RunProgram("/usr/bin/python3",
                                         {std::string(TEST_SOURCE_DIR) + "/server/ssv_reader.py", path}, base_.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("version 3\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("levelTime 4321\n"), std::string::npos) << r.output;
        // The newline closes the match: for "plain" it proves that nothing, not even a separator,
        // follows the title.
        EXPECT_NE(r.output.find("comment " + std::string(c.comment) + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("map tworooms\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("save " + std::string(c.name) + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("areas 2\n"), std::string::npos) << r.output;
        long saved = 0;
        // The search is case-sensitive, so it passes over "levelTime" and lands on the line with
        // the save's clock time.
        ASSERT_EQ(sscanf(r.output.c_str() + r.output.find("time "), "time %ld", &saved), 1);
        EXPECT_GE(saved, before);
        // A finished save leaves no temporary file beside the real one.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

TEST_F(SaveGameTest, AFailedWriteSaysSoAndKeepsThePreviousSave) {
    Spawn("room");
    ASSERT_TRUE(SaveServerFile("keep"));
    const std::string path = SavePath("keep", "ssv");
    const std::string first = ReadAll(path);
    // A folder where the temporary file would go makes the write fail.
    std::filesystem::create_directories(path + ".tmp");
    // A later level time would change the header, so the comparison at the end could tell a
    // rewritten file from the untouched one.
    svs.time += 1000;
    tw::PrintCapture cap;
    EXPECT_FALSE(SaveServerFile("keep"));
    EXPECT_NE(cap.text().find("Couldn't write " + std::string(Com_SaveGameFileName("keep", "ssv")) + "\n"),
              std::string::npos)
        << cap.text();
    EXPECT_EQ(ReadAll(path), first);
}

/* ----------------------------------------------------------- save names */

TEST_F(SaveGameTest, FreeSaveNamesCountUpAndRunOutInsteadOfOverwriting) {
    // A free name is the prefix and a four-digit number: "m1l1" and 0000 make "m1l10000". Asking
    // reserves nothing; a number counts as taken once its server file has content.
    Spawn("room");
    char name[64];
    ASSERT_TRUE(SV_FindFreeSaveName("m1l1", name, sizeof(name)));
    EXPECT_STREQ(name, "m1l10000");
    ASSERT_TRUE(SaveServerFile(name));
    ASSERT_TRUE(SV_FindFreeSaveName("m1l1", name, sizeof(name)));
    EXPECT_STREQ(name, "m1l10001");
    WriteAll(SavePath("m1l10001", "ssv"), "");
    ASSERT_TRUE(SV_FindFreeSaveName("m1l1", name, sizeof(name)));
    EXPECT_STREQ(name, "m1l10001") << "an empty server file is free";

    const std::string taken = ReadAll(SavePath("m1l10000", "ssv"));
    // Fills all 10000 numbers that four digits allow, full0000 to full9999, so the search has
    // nothing left to offer and must return false.
    for (int n = 0; n <= 9999; n++) {
        char each[64];
        snprintf(each, sizeof(each), "full%04d", n);
        WriteAll(SavePath(each, "ssv"), taken);
    }
    EXPECT_FALSE(SV_FindFreeSaveName("full", name, sizeof(name)));
}

/* -------------------------------------------------------------- loading */

namespace {

// Lets the tests see whether the module was asked to read a level. It outlives a single load, so
// it is set to zero before each check.
int readLevelCalls;
qboolean ReadLevelOk(const char *) {
    readLevelCalls++;
    return qtrue;
}
void WriteLevelNothing(const char *, qboolean) {}

}  // namespace

TEST_F(SaveGameTest, LoadingTakesTheMapAndTimeAndRefusesALevelWithoutItsServerFile) {
    Spawn("tworooms");
    svs.time = svs.startTime + 777;
    ASSERT_TRUE(SaveServerFile("trip"));
    // A wrong name on purpose: the check below passes only if the load itself puts the saved map
    // back.
    Q_strncpyz(svs.mapName, "elsewhere", sizeof(svs.mapName));
    // A load, too, finds its file through svs.saveName.
    Q_strncpyz(svs.saveName, "trip", sizeof(svs.saveName));
    ASSERT_TRUE(SV_ArchiveServerFile(qtrue, qfalse));
    EXPECT_STREQ(svs.mapName, "tworooms");
    EXPECT_EQ(svs.levelTime, 777);

    game_double::exports.ReadLevel = ReadLevelOk;
    game_double::exports.WriteLevel = WriteLevelNothing;
    readLevelCalls = 0;
    EXPECT_TRUE(SV_ArchiveLevelFile(qtrue, qfalse));
    EXPECT_EQ(readLevelCalls, 1);

    // Here printed is only a part of the output to look for, since the text after "Couldn't read "
    // depends on the file name.
    struct Case {
        const char *what;
        std::string contents;  // empty: no server file at all
        const char *printed;
    } cases[] = {
        {"missing", "", "Couldn't read "},
        {"old version", Header(2, "tworooms") + Portals(2), "Invalid or Old Server SaveGame Version\n"},
        {"a path for a map", Header(3, "../tworooms") + Portals(2), "Server SaveGame names no valid map\n"},
    };
    for (const Case &c : cases) {
        const std::string path = SavePath("bad", "ssv");
        // Removing a file that isn't there is no error, so each row starts from the same state
        // whatever an earlier one left.
        std::filesystem::remove(path);
        if (!c.contents.empty()) WriteAll(path, c.contents);
        Q_strncpyz(svs.saveName, "bad", sizeof(svs.saveName));
        readLevelCalls = 0;
        // Covers both calls below, so the expected message may come from either.
        tw::PrintCapture cap;
        EXPECT_FALSE(SV_ArchiveLevelFile(qtrue, qfalse)) << c.what;
        EXPECT_FALSE(SV_ArchiveServerFile(qtrue, qfalse)) << c.what;
        EXPECT_EQ(readLevelCalls, 0) << c.what << ": the level is not read without its server file";
        EXPECT_NE(cap.text().find(c.printed), std::string::npos) << c.what << ": " << cap.text();
    }

    // A server file of another map's area count is the drop error.
    WriteAll(SavePath("other", "ssv"), Header(3, "tworooms") + Portals(5));
    Q_strncpyz(svs.saveName, "other", sizeof(svs.saveName));
    // The file is well formed, 5 areas with 25 words, so the parser accepts it. It fails later,
    // against the 2 areas of the running map.
    EXPECT_EQ(tw::DropError([] { SV_ArchiveLevelFile(qtrue, qfalse); }), "numareaportals differs from save game");
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
}

/* ------------------------------------------------------------- commands */

namespace {

// One slot, as in a single-player game. It is static so that the pointers given to the server stay
// good across map changes within a test.
gclient_t players[1];

// Runs the command at once and returns what it printed. Text that the command only adds to the
// command buffer is not run here; that takes Cbuf_Execute.
std::string Console(const std::string &command) {
    tw::PrintCapture cap;
    Cmd_ExecuteString(command.c_str());
    return cap.text();
}

// A single-player game in progress: a client program, a living player and
// a module that writes and reads its level file.
class SaveCommandTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        Cvar_Set2("cl_running", "1", qtrue);
        // Zeroed stats also mean a living player: the tests mark him dead by setting stats[0] to
        // 1.
        memset(players, 0, sizeof(players));
        game_double::onSpawn = [] {
            SV_LocateGameData(game_double::entities, game_double::kEntities, sizeof(gentity_t), players,
                              sizeof(gclient_t));
        };
        SV_SetGameModuleLoader(Load, game_double::Unload);
    }
    static game_export_t *Load(game_import_t *import) {
        game_export_t *ge = game_double::Load(import);
        // Writes five bytes, enough for Saved to count the level file as present.
        ge->WriteLevel = [](const char *path, qboolean) { FS_WriteFile(path, "level", 5); };
        // A load skips SpawnEntities, so the spawn hook above doesn't run and the entities and
        // players must be handed over here. The recorded call is what CountCalls counts.
        ge->ReadLevel = [](const char *) -> qboolean {
            game_double::calls.push_back("ReadLevel");
            SV_LocateGameData(game_double::entities, game_double::kEntities, sizeof(gentity_t), players,
                              sizeof(gclient_t));
            return qtrue;
        };
        ge->LevelArchiveValid = [](const char *) -> qboolean { return qtrue; };
        return ge;
    }
    // Cvars outlive the test. The tests and a successful loadgame change these, so they are set
    // back once the base class has torn down.
    void TearDown() override {
        SaveGameTest::TearDown();
        Cvar_Set2("cl_running", "0", qtrue);
        Cvar_Set2("g_gametype", "0", qtrue);
        Cvar_Set2("sv_maxclients", "8", qtrue);
    }
    // A save is a pair, server file and level file. With no buffer the read just reports the
    // length, so a missing or empty half counts as not saved.
    bool Saved(const char *name) {
        return FS_ReadFileEx(Com_SaveGameFileName(name, "ssv"), nullptr, qtrue) > 0 &&
               FS_ReadFileEx(Com_SaveGameFileName(name, "sav"), nullptr, qtrue) > 0;
    }
};

}  // namespace

TEST_F(SaveCommandTest, SavegameWaitsForTheClientToCatchUp) {
    Spawn("room");
    SV_ServerLoaded();
    Console("savegame");
    EXPECT_TRUE(SV_SaveGamePending());
    // The command only queued the save. It is written when the client's time, passed here, has
    // reached the server's; 50 ms behind is too early.
    SV_RunPendingSave(svs.time - 50);
    EXPECT_FALSE(Saved("room0000")) << "the client's clock is behind";
    SV_RunPendingSave(svs.time);
    EXPECT_TRUE(Saved("room0000"));
    EXPECT_FALSE(SV_SaveGamePending());
    EXPECT_STREQ(svs.saveName, "current");

    // Left alone, this unnamed save would have become room0001, as room0000 is taken. The next
    // command replaces it while it waits.
    Console("savegame");
    const std::string out = Console("savegame second");  // the later name wins
    SV_RunPendingSave(svs.time);
    EXPECT_TRUE(Saved("second"));
    EXPECT_FALSE(Saved("room0001"));

    Console("savegame " + std::string(64, 'n'));
    EXPECT_FALSE(SV_SaveGamePending()) << "a 64-character name does nothing";

    Console("savegame late");
    players[0].ps.stats[0] = 1;  // the player died meanwhile
    // Asking is not passive: it checks again whether saving is allowed and drops the waiting save
    // if not. That is why the second call is still false with the player alive again.
    EXPECT_FALSE(SV_SaveGamePending());
    players[0].ps.stats[0] = 0;
    EXPECT_FALSE(SV_SaveGamePending()) << "the refusal dropped the waiting save";
}

TEST_F(SaveCommandTest, UnnamedSavesCountUpAndSayDoneOnlyWhenWritten) {
    Spawn("room");
    SV_ServerLoaded();
    // Unlike savegame, this writes without waiting for the client, so the result is printed right
    // behind the name.
    EXPECT_EQ(Console("autosavegame"), "Saving to room0000Done.\n");
    EXPECT_EQ(Console("autosavegame"), "Saving to room0001Done.\n");
    // A module that writes nothing fails the save, and the old files stay.
    game_double::exports.WriteLevel = [](const char *, qboolean) {};
    const std::string before = ReadAll(SavePath("room0001", "ssv"));
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
    SV_SaveGame("room0001", qfalse);
    EXPECT_EQ(ReadAll(SavePath("room0001", "ssv")), before);
    // Numbers 0000 and 0001 are taken, so 0002 is tried. The level file never appears, and the
    // output names it instead of saying "Done."
    EXPECT_EQ(Console("autosavegame"), "Saving to room0002Couldn't write " +
                                            std::string(Com_SaveGameFileName("room0002", "sav")) +
                                            "\nSave failed.\n");
    EXPECT_FALSE(Saved("room0002"));
}

TEST_F(SaveCommandTest, SavesAreRefusedOutsideALivingSinglePlayerGame) {
    Spawn("room");
    EXPECT_FALSE(SV_AllowSaveGame()) << "still loading";
    SV_ServerLoaded();
    EXPECT_TRUE(SV_AllowSaveGame());
    players[0].ps.stats[0] = 1;
    EXPECT_FALSE(SV_AllowSaveGame());
    players[0].ps.stats[0] = 0;
    Cvar_Set2("cl_running", "0", qtrue);
    EXPECT_FALSE(SV_AllowSaveGame());
    Cvar_Set2("cl_running", "1", qtrue);
    // Names with a path separator must not leave the save folder; the first would have put its
    // file one folder up.
    SV_SaveGame("../escape", qfalse);
    SV_SaveGame("a/b", qfalse);
    EXPECT_FALSE(std::filesystem::exists(base_.file(std::string(BASEGAME) + "/save/escape.ssv")));
    SV_Shutdown("done");
    EXPECT_FALSE(SV_AllowSaveGame());
}

TEST_F(SaveCommandTest, ARefusedLoadgameLeavesAMultiplayerServerAsItWas) {
    Cvar_Set2("g_gametype", "1", qtrue);
    Cvar_Set2("sv_maxclients", "8", qtrue);
    Spawn("room");
    // With a client running, the game type is refused before the name is looked at. Clearing
    // cl_running below gets past this, so the rows reach the checks of the name itself.
    EXPECT_EQ(Console("loadgame x"), "Can't loadgame in a multiplayer game\n");
    Cvar_Set2("cl_running", "0", qtrue);  // over rcon: a dedicated server
    struct Case {
        const char *command, *printed;
    } cases[] = {
        {"loadgame", "USAGE: loadgame <name>\n"},
        {"loadgame ../x", "Loading game...../x\nBad savedir.\n"},
        {"loadgame a\\b", "Loading game...a\\b\nBad savedir.\n"},
        {"loadgame nothere", "Loading game...nothere\nSavegame not found.\n"},
    };
    // A load that succeeds sets the game type to 0 and the client limit to 1, so finding 1 and 8
    // afterwards shows that the refusal came first.
    for (const Case &c : cases) {
        EXPECT_EQ(Console(c.command), c.printed) << c.command;
        EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 1) << c.command;
        EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxclients"), 8) << c.command;
    }
}

// A save that is there but does not load (the level without its server
// file, or a level the module calls invalid) is refused before anything of
// the running game changes.
TEST_F(SaveCommandTest, ALoadgameOfABrokenSaveLeavesAMultiplayerServerAsItWas) {
    Cvar_Set2("g_gametype", "1", qtrue);
    Cvar_Set2("sv_maxclients", "8", qtrue);
    Spawn("room");
    Cvar_Set2("cl_running", "0", qtrue);
    // "halfsave" gets a level file alone; "refused" gets both files and is turned down only by the
    // module's verdict.
    WriteAll(SavePath("halfsave", "sav"), "level");
    WriteAll(SavePath("refused", "sav"), "level");
    ASSERT_TRUE(SaveServerFile("refused"));
    for (const char *name : {"halfsave", "refused"}) {
        // Installed for the second name only, so that the first fails purely for want of its
        // server file.
        if (!strcmp(name, "refused")) game_double::exports.LevelArchiveValid = [](const char *) -> qboolean {
            return qfalse;
        };
        Console(std::string("loadgame ") + name);
        EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 1) << name;
        EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxclients"), 8) << name;
        EXPECT_FALSE(svs.loadedSaveGame) << name;
        EXPECT_STREQ(svs.saveName, "current") << name;
    }
}

TEST_F(SaveCommandTest, LoadgameStartsTheSavedMapFromTheLevelFile) {
    Spawn("tworooms");
    SV_ServerLoaded();
    svs.time = svs.startTime + 2500;
    EXPECT_EQ(Console("savegame trip"), "");
    SV_RunPendingSave(svs.time);
    ASSERT_TRUE(Saved("trip"));
    // Moves to another map first, so that finding "tworooms" afterwards proves the load changed
    // it.
    Spawn("room");
    SV_ServerLoaded();
    // Both Spawn calls have been counted by now; the load must add none.
    const int spawns = game_double::CountCalls("SpawnEntities");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the line and allows more after it.
    EXPECT_EQ(Console("loadgame trip").rfind("Loading game...trip\n", 0), 0u);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
    EXPECT_EQ(game_double::CountCalls("SpawnEntities"), spawns) << "the level comes from its file";
    EXPECT_EQ(game_double::CountCalls("ReadLevel"), 1);
    // At least the saved time, since the clock may move on while the map starts.
    EXPECT_GE(svs.levelTime, 2500);
    EXPECT_TRUE(svs.loadedSaveGame);
    EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxclients"), 1);

    SV_ServerLoaded();
    Cvar_Set("g_lastsave", "trip");
    // This only puts the load in the command buffer. The capture therefore starts after it, and
    // Cbuf_Execute does the loading.
    Console("loadlastgame");
    tw::PrintCapture cap;
    Cbuf_Execute(0);
    EXPECT_NE(cap.text().find("Loading game...trip\n"), std::string::npos) << cap.text();
}
