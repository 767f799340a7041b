// The import table the server hands the game module: its shape, the engine
// calls that exist only for the module, and the checks on what a module
// hands in (a bad entity, number, index or string must end in a drop error
// naming the import, never reach the engine's records).
#include <cstdio>

#include "core/alias.h"
#include "core/cmd.h"
#include "server/server_fixture.h"

namespace {

using tw::DropError;

class GameImports : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Spawn("tworooms");
        gi = SV_GameImports();
    }
    const game_import_t *gi = nullptr;
};

// The table read as its 168 slots.
void *const *Slots(const game_import_t *gi) { return reinterpret_cast<void *const *>(gi); }

}  // namespace

TEST_F(GameImports, EverySlotButTheThreeEmptyOnesIsFilled) {
    static_assert(sizeof(game_import_t) == 168 * sizeof(void *));
    for (int slot = 0; slot < 168; slot++) {
        const bool empty = slot == 3 || slot == 133 || slot == 134;
        EXPECT_EQ(Slots(gi)[slot] == nullptr, empty) << "slot " << slot;
    }
    EXPECT_EQ(gi->fsDebug, Cvar_Get("fs_debug", "0", 0)) << "slot 167 is the cvar itself";
    EXPECT_EQ(gi->DPrintf, gi->DPrintf2);
}

TEST_F(GameImports, BadModuleInputIsADropErrorNamingTheImport) {
    gentity_t *ents = game_double::entities;
    gentity_t stray{};
    vec3_t zero = {0, 0, 0};
    int list[4];
    trace_t tr;
    char buffer[16];
    struct Case {
        const char *what;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"null entity", [&] { gi->LinkEntity(nullptr); }, "SV_LinkEntity: entity outside the game's entities"},
        {"entity of no array", [&] { gi->UnlinkEntity(&stray); },
         "SV_UnlinkEntity: entity outside the game's entities"},
        {"pointer inside an entity",
         [&] { gi->LinkEntity((gentity_t *)((byte *)&ents[2] + 4)); },
         "SV_LinkEntity: entity outside the game's entities"},
        {"entity past the declared count", [&] { gi->LinkEntity(&ents[game_double::kEntities]); },
         "SV_LinkEntity: entity outside the game's entities"},
        {"entity carrying another number",
         [&] {
             ents[5].s.number = 7;
             gi->LinkEntity(&ents[5]);
         },
         "SV_LinkEntity: entity 5 carries number 7"},
        {"brush model without a name", [&] { gi->SetBrushModel(&ents[1], nullptr); }, "SV_SetBrushModel: NULL"},
        {"brush model of a plain name", [&] { gi->SetBrushModel(&ents[1], "box"); },
         "SV_SetBrushModel: box isn't a brush model"},
        {"brush model past the map's", [&] { gi->SetBrushModel(&ents[1], "*2"); },
         "SV_SetBrushModel: no inline model *2"},
        {"the world as a brush model", [&] { gi->SetBrushModel(&ents[1], "*0"); },
         "SV_SetBrushModel: no inline model *0"},
        {"command to a slot past the last", [&] { gi->SendServerCommand(svs.numClients, "x"); },
         "SV_GameSendServerCommand: bad clientNum 8"},
        {"command to slot -2", [&] { gi->SendServerCommand(-2, "x"); }, "SV_GameSendServerCommand: bad clientNum -2"},
        {"menu to a bad slot", [&] { gi->Popmenu(64, 1); }, "SV_GameSendServerCommand: bad clientNum 64"},
        {"drop of a bad slot", [&] { gi->DropClient(99, "bye"); }, "SV_GameDropClient: bad clientNum 99"},
        {"negative allocation", [&] { gi->Malloc(-1); }, "SV_Malloc: negative size -1"},
        {"area list without room", [&] { gi->AreaEntities(zero, zero, nullptr, 4); },
         "SV_AreaEntities: bad arguments (maxcount 4)"},
        {"negative area count", [&] { gi->AreaEntities(zero, zero, list, -1); },
         "SV_AreaEntities: bad arguments (maxcount -1)"},
        {"trace ignoring entity 1024",
         [&] { gi->Trace(&tr, zero, zero, zero, zero, 1024, 1, qfalse, qfalse); },
         "SV_Trace: bad entity number 1024"},
        {"trace without a result", [&] { gi->Trace(nullptr, zero, zero, zero, zero, 0, 1, qfalse, qfalse); },
         "SV_Trace: NULL argument"},
        {"clip to an undeclared entity", [&] { gi->ClipToEntity(&tr, zero, zero, zero, zero, 64, 1); },
         "SV_ClipToEntity: bad entity number 64"},
        {"sight past the entities", [&] { gi->SightTrace(zero, zero, zero, zero, 0, -1, 1, qfalse); },
         "SV_SightTrace: bad entity number -1"},
        {"point contents of entity 2000", [&] { gi->PointContents(zero, 2000); },
         "SV_PointContents: bad entity number 2000"},
        {"point brush of a bad model", [&] { gi->PointBrushnum(zero, 9); }, "CM_PointBrushNum: bad model 9"},
        {"too many entities", [&] { gi->LocateGameData(ents, 1025, sizeof(gentity_t), nullptr, 0); },
         "SV_LocateGameData: bad entity count 1025"},
        {"entities smaller than the engine's part",
         [&] { gi->LocateGameData(ents, 4, (int)sizeof(gentity_t) - 8, nullptr, 0); },
         "SV_LocateGameData: bad entity size 752"},
        {"clients smaller than a player state",
         [&] { gi->LocateGameData(ents, 4, sizeof(gentity_t), (gclient_t *)buffer, 16); },
         "SV_LocateGameData: bad client size 16"},
        {"entity count without entities", [&] { gi->LocateGameData(nullptr, 4, sizeof(gentity_t), nullptr, 0); },
         "SV_LocateGameData: NULL entities"},
        {"user info into no buffer", [&] { gi->GetUserinfo(0, nullptr, 10); }, "SV_GetUserinfo: NULL buffer"},
        {"configstring of no text", [&] { gi->SetConfigstring(20, nullptr); }, "SV_SetConfigstring: NULL string"},
        {"checksum of a missing buffer", [&] { gi->CalcCRC(nullptr, 5); }, "CRC_Block: bad buffer of 5 bytes"},
        {"model of no name", [&] { gi->SetModel(&ents[1], nullptr); }, "SV_SetModel: NULL string"},
        {"portal of a stray entity", [&] { gi->AdjustAreaPortalState(&stray, qtrue); },
         "SV_AdjustAreaPortalState: entity outside the game's entities"},
        {"time fixup of nothing", [&] { gi->AddSvsTimeFixup(nullptr); }, "SV_AddSvsTimeFixup: NULL value"},
    };
    // A drop error ends the map, so each case runs on a fresh one.
    for (const Case &c : cases) {
        Spawn("tworooms");
        ASSERT_EQ(sv.num_entities, game_double::kEntities);
        EXPECT_EQ(DropError(c.call), c.message) << c.what;
        EXPECT_EQ(ge, nullptr) << c.what << ": the server went down with the map";
        Com_ResetErrorState();
    }
}

TEST_F(GameImports, ABrushModelTakesItsInlineModelsBoundsAndLinks) {
    gentity_t *door = &game_double::entities[3];
    gi->SetBrushModel(door, "*1");
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_TRUE(door->r.bmodel);
    EXPECT_EQ(door->r.contents, -1) << "no contents become all contents";
    EXPECT_TRUE(door->r.linked);
    // The doorway brush x 256..288, y 112..144, z 0..128, spread by a unit.
    EXPECT_FLOAT_EQ(door->r.mins[0], 255);
    EXPECT_FLOAT_EQ(door->r.maxs[2], 129);

    // It stands between area 0 (room A) and area 1 (room B): its portal
    // joins them while open.
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    gi->AdjustAreaPortalState(door, qtrue);
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    gi->AdjustAreaPortalState(door, qfalse);
    EXPECT_FALSE(CM_AreasConnected(0, 1));

    // An entity inside one area has no portal to move.
    vec3_t origin = {64, 64, 64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    gentity_t *box = LinkBox(4, origin, mins, maxs);
    gi->AdjustAreaPortalState(box, qtrue);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(GameImports, SquaredRangeAndGameFlag) {
    struct {
        int range, stored;
    } cases[] = {{0, 0}, {100, 17424}, {1, 33 * 33}, {-32, 0}};
    for (auto c : cases) {
        gi->SetFarPlane(c.range);
        EXPECT_EQ(sv.squaredRange, c.stored) << c.range;
    }
    gi->SetSkyPortal(qtrue);
    EXPECT_EQ(sv.gameFlag, 1);
}

TEST_F(GameImports, MenuAndMouseCommandsAreStufftextsToTheirClient) {
    client_t *cl = Occupy(2, CS_ACTIVE);
    Occupy(3, CS_ACTIVE);
    gi->Popmenu(2, 3);
    gi->Showmenu(2, "main", qtrue);
    gi->Hidemenu(2, "main", qfalse);
    gi->Pushmenu(2, "options");
    gi->HideMouseCursor(2);
    gi->ShowMouseCursor(2);
    EXPECT_EQ(Commands(cl), (std::vector<std::string>{
                                "stufftext \"popmenu 3\"\n", "stufftext \"showmenu main 1\"\n",
                                "stufftext \"hidemenu main 0\"\n", "stufftext \"pushmenu options\"\n",
                                "stufftext \"ui_hidemouse\"\n", "stufftext \"ui_showmouse\"\n"}));
    EXPECT_TRUE(Commands(&svs.clients[3]).empty()) << "only the named client";
}

TEST_F(GameImports, ServerCommandsReachPrimedClientsAndLongOnesAreCut) {
    client_t *active = Occupy(0, CS_ACTIVE);
    client_t *primed = Occupy(1, CS_PRIMED);
    client_t *connected = Occupy(2, CS_CONNECTED);
    gi->SendServerCommand(-1, "print \"%s\"", "hi");
    EXPECT_EQ(Commands(active), std::vector<std::string>{"print \"hi\""});
    EXPECT_EQ(Commands(primed), std::vector<std::string>{"print \"hi\""});
    EXPECT_TRUE(Commands(connected).empty()) << "no gamestate yet, nothing to run a command against";

    std::string longText(900, 'x');
    gi->SendServerCommand(0, "%s", longText.c_str());
    std::vector<std::string> got = Commands(active, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], longText.substr(0, 511));
}

TEST_F(GameImports, CentreAndLocationPrintsGoToTheEntitysClient) {
    gentity_t *ents = game_double::entities;
    gi->Centerprintf(&ents[1], "score %d", 7);
    EXPECT_STREQ(svs.clients[1].centerPrintText, "score 7");
    EXPECT_EQ(svs.clients[1].locationPrint, 0);

    gi->Locationprintf(&ents[2], 100, 200, "%s", "here");
    EXPECT_STREQ(svs.clients[2].centerPrintText, "here");
    EXPECT_EQ(svs.clients[2].locationPrint, 1);
    EXPECT_EQ(svs.clients[2].locationX, 100);
    EXPECT_EQ(svs.clients[2].locationY, 200);

    // Entity numbers past the client slots are no clients: ignored.
    gi->Locationprintf(&ents[svs.numClients], 1, 1, "nobody");
    for (int i = 0; i < svs.numClients; i++) EXPECT_STRNE(svs.clients[i].centerPrintText, "nobody");

    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    gi->Centerprintf(&ents[0], "%s", std::string(300, 'a').c_str());
    EXPECT_EQ(std::string(svs.clients[0].centerPrintText), std::string(255, 'a'));
    EXPECT_NE(cap.text().find("Centerprint text exceeds buffer size\n"), std::string::npos) << cap.text();
    Cvar_Set("developer", "0");
}

// Without a model there is no alias list to add to or pick from: each
// model-alias import answers nothing, silently; a missing name is the
// module's fault.
TEST_F(GameImports, ModelAliasImportsWithoutAModelAnswerNothing) {
    tw::PrintCapture cap;
    EXPECT_FALSE(gi->Alias_Add(nullptr, "idle", "idle_a", "weight 2"));
    EXPECT_EQ(gi->Alias_FindRandom(nullptr, "idle", nullptr), nullptr);
    gi->Alias_Dump(nullptr);
    gi->Alias_Dump2(nullptr);
    gi->Alias_Lookup(nullptr, "idle");
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(Alias_Find("idle"), nullptr) << "nothing went to the global list";
    EXPECT_EQ(tw::DropError([&] { gi->Alias_Add(nullptr, nullptr, "x", ""); }), "SV_Alias_Add: NULL argument");
    // The model queries are real: no instance answers nothing, silently.
    EXPECT_EQ(gi->Anim_NumFrames(nullptr, 0), 0);
    EXPECT_EQ(gi->TIKI_NumSurfaces(nullptr), 0);
    EXPECT_EQ(gi->Tag_NumForName(nullptr, "tag_head"), -1);
    EXPECT_EQ(gi->TIKI_GetSkeletor(nullptr, 5), nullptr);
}

TEST_F(GameImports, TracesMeetTheWorldAndLinkedSolidEntities) {
    vec3_t start = {64, 128, 64}, end = {500, 128, 64}, zero = {0, 0, 0};
    trace_t tr;
    // The wall between the rooms at x 256, through the closed doorway? The
    // line at z 64 crosses the door's brush, which is no world brush: only
    // the door entity stops it.
    gi->Trace(&tr, start, zero, zero, end, ENTITYNUM_NONE, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE) << "an unlinked door stops nothing";
    gentity_t *door = &game_double::entities[3];
    door->r.solidType = SOLID_BSP;
    gi->SetBrushModel(door, "*1");
    gi->Trace(&tr, start, zero, zero, end, ENTITYNUM_NONE, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, 3);
    EXPECT_NEAR(tr.endpos[0], 256, 0.2f);
    gi->Trace(&tr, start, zero, zero, end, 3, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE) << "the pass entity is ignored";
    door->r.solidType = SOLID_TRIGGER;
    gi->Trace(&tr, start, zero, zero, end, ENTITYNUM_NONE, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE) << "a trigger stops nothing";

    vec3_t wall = {64, 300, 64};
    gi->Trace(&tr, start, zero, zero, wall, ENTITYNUM_NONE, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(tr.endpos[1], 256, 0.2f);
    EXPECT_FALSE(gi->SightTrace(start, zero, zero, wall, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, qfalse));
}

TEST_F(GameImports, AModuleOfAnotherEntityLayoutIsRefusedUnstarted) {
    SV_ShutdownGameProgs();
    game_double::calls.clear();
    SV_SetGameModuleLoader(
        [](game_import_t *import) {
            game_export_t *e = game_double::Load(import);
            e->layoutVersion = GAME_LAYOUT_VERSION + 1;
            return e;
        },
        game_double::Unload);
    EXPECT_EQ(DropError(SV_InitGameProgs), "game entity layout is version 2, not 1");
    EXPECT_EQ(ge, nullptr);
    EXPECT_EQ(game_double::calls, std::vector<std::string>{"(unloaded)"}) << "neither started nor shut down";
    Com_ResetErrorState();
}

TEST_F(GameImports, FrameNumbersAndUnknownConsoleCommandsReachTheRunningGame) {
    sv.state = SERVER_GAME;
    game_double::calls.clear();
    SV_SetFrameNumber(41);
    Cmd_TokenizeString("gamecmd 1");
    EXPECT_TRUE(SV_GameCommand()) << "the module took it";
    Cmd_TokenizeString("othercmd");
    EXPECT_FALSE(SV_GameCommand());
    EXPECT_EQ(game_double::calls,
              (std::vector<std::string>{"SetFrameNumber 41", "ConsoleCommand gamecmd", "ConsoleCommand othercmd"}));

    // Before the game state, and without a module, nothing is offered.
    sv.state = SERVER_LOADED;
    game_double::calls.clear();
    Cmd_TokenizeString("gamecmd");
    EXPECT_FALSE(SV_GameCommand());
    sv.state = SERVER_GAME;
    SV_ShutdownGameProgs();
    game_double::calls.clear();
    SV_SetFrameNumber(42);
    EXPECT_FALSE(SV_GameCommand());
    EXPECT_TRUE(game_double::calls.empty());
}

TEST_F(GameImports, AnUnloadedModuleLeavesNoEntityArrayBehind) {
    ASSERT_EQ(sv.gentities, game_double::entities);
    SV_ShutdownGameProgs();
    EXPECT_EQ(sv.gentities, nullptr) << "the array lived in the module's memory";
    EXPECT_EQ(sv.num_entities, 0);
    EXPECT_EQ(sv.gameClients, nullptr);
}
