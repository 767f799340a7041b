// Definitions and model instances built from generated files: aliases
// sorted with random families standing together, failed animations left
// out, bounds from "idle", frame numbers fixed, reference counts; instances
// with surfaces matched by "all", prefix and exact names, skins, flags and
// the radius; and a whole model served from a pk3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "tiki/skel_model.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"
#include "tiki_hooks.h"

namespace {

using namespace tikitest;

// SetUp runs this script with the game directory as its one argument, before any test body; the
// .skd and .skb models that the tests name without writing come from that run.
const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

// Fixture that loads definitions through Load and builds instances through Build, which record
// what they made so that TearDown can free it. The caches, the list of loaded resources and the
// cvar outlive a single test, so SetUp and TearDown put them back by hand.
class DefinitionTest : public AnimTest {
protected:
    // The base runs first because Game() is built from dir_. Fake models and recorded resources
    // are then cleared, so that models come from the generated files and the resource list starts
    // empty. A generator that exits with anything but 0 fails the test here, before a missing
    // model can show up as a puzzling failure later.
    void SetUp() override {
        AnimTest::SetUp();
        ClearFakeSkelModels();
        LoadedResources().clear();
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " " + Game();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Instances go before definitions, since an instance points back at its definition through a.
    // The skeletal cache is emptied after both, low_anim_memory goes back to 0 because one test
    // turns it on, and the base comes last.
    void TearDown() override {
        for (dtiki_s *i : instances_) TIKI_FreeInstance(i);
        for (dtikianim_t *d : defs_) TIKI_FreeDefinition(d);
        SkelCache_FreeAll();
        Cvar_Set("low_anim_memory", "0");
        AnimTest::TearDown();
    }
    std::string Game() const { return dir_.path() + "/" + BASEGAME; }

    // An animation of the given frames: its bounds are -frames..2*frames.
    void Anim(const std::string &path, int frames) {
        // The frame count doubles as a fingerprint: 5 frames give bounds of -5..10 and 9 frames
        // give -9..18, so a test can tell from bounds or numFrames which file an entry was filled
        // from.
        Write(path, animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, frames, true)));
    }
    // Writes the text, then loads it through the normal entry point. A null result goes back to
    // the caller unrecorded. A test that frees a definition itself must also take it out of defs_,
    // or TearDown frees it again.
    dtikianim_t *Load(const std::string &path, const std::string &text) {
        Write(path, text);
        dtikianim_t *d = TIKI_LoadTIKIfile(path.c_str());
        if (d) defs_.push_back(d);
        return d;
    }
    // The parameters in p select the setup's case blocks; null leaves them unselected. fullName
    // becomes the instance's name, and one definition may be built several times under different
    // names.
    dtiki_s *Build(dtikianim_t *d, const std::string &fullName, const TikiParameters *p = nullptr) {
        dtiki_s *i = TIKI_BuildInstance(d, fullName.c_str(), p);
        if (i) instances_.push_back(i);
        return i;
    }
    // Definitions this fixture owns, in load order, so the latest one is at the back.
    std::vector<dtikianim_t *> defs_;
    std::vector<dtiki_s *> instances_;
};

// Lists aliases in the order the definition stores them, which is the sorted order and not that of
// the file. The same index leads to the cache row in m_aliases.
std::vector<std::string> Aliases(const dtikianim_t *d) {
    std::vector<std::string> out;
    for (int i = 0; i < d->num_anims; i++) out.push_back(d->animdefs[i]->alias);
    return out;
}

// Copies the first numskins shader names; a surface that no setup line gave a shader yields an
// empty list.
std::vector<std::string> Skins(const TikiSurface &s) {
    return std::vector<std::string>(s.shader, s.shader + s.numskins);
}

/* ------------------------------------------------------------ definitions */

TEST_F(DefinitionTest, AliasesSortedFamiliesTogetherFailuresLeftOut) {
    // Nine files are written for ten entries; a/nothere.skc is the one left out, so nine entries
    // must survive.
    for (const char *f : {"w1", "w2", "w10", "wf", "r1", "r3", "c", "idle", "j"}) Anim(std::string("a/") + f + ".skc", 4);
    dtikianim_t *d = Load("models/d.tik",
                          "TIKI\nanimations\n{\nidle a/idle.skc\nwalk2 a/w2.skc random\nwalk1 a/w1.skc random\n"
                          "walk10 a/w10.skc random\nwalk1_fast a/wf.skc\nrun3 a/r3.skc random\nrun1 a/r1.skc random\n"
                          "aaa a/nothere.skc\ncrouch a/c.skc\njumpx a/j.skc random\n}\n");
    ASSERT_NE(d, nullptr) << Printed();
    // Random entries lose their trailing number, so walk1, walk2 and walk10 all become "walk". A
    // plain sort of the full names would give walk1, walk10, walk1_fast, walk2 and split the
    // family. jumpx has no number to lose and keeps its name, with a warning.
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"crouch", "idle", "jumpx", "run", "run", "walk", "walk", "walk",
                                                    "walk1_fast"}));
    EXPECT_TRUE(PrintedHas("TIKI_InitTiki: Failed to load animation 'a/nothere.skc' at "));
    EXPECT_TRUE(PrintedHas("TIKI_InitTiki: Random animation name 'jumpx' should end with a number\n"));
    // Every entry answers to its own row's file.
    for (int i = 0; i < d->num_anims; i++) {
        // m_aliases runs parallel to animdefs and holds cache rows. The nine files are all
        // different, so one reference per row shows that the failed entry and the sort neither
        // leaked nor doubled a reference.
        ASSERT_GE(d->m_aliases[i], 0);
        EXPECT_NE(SkeletorCache_GetData(d->m_aliases[i]), nullptr);
        EXPECT_EQ(SkeletorCache_RefCount(d->m_aliases[i]), 1);
    }
    // The file lists run3 before run1, yet run1's file comes first: variants are ordered by their
    // names before the number is cut off, and the row moves along with its entry.
    EXPECT_STREQ(SkeletorCache_RowName(d->m_aliases[3]), "a/r1.skc");
    // Random variants keep their own files.
    EXPECT_STREQ(SkeletorCache_RowName(d->m_aliases[4]), "a/r3.skc");
}

TEST_F(DefinitionTest, IdleGivesTheBounds) {
    Anim("a/idle.skc", 5);
    Anim("a/walk.skc", 9);
    // The upper-case IDLE must still be found. Walk is listed first and has 9 frames, so bounds
    // taken from it, or merged with it, would reach -9 and 18 instead of -5 and 10.
    dtikianim_t *d = Load("models/d.tik", "TIKI\nanimations\n{\nwalk a/walk.skc\nIDLE a/idle.skc\n}\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mins[0], -5.0f);
    EXPECT_EQ(d->maxs[2], 10.0f);
    // Without an idle entry walk's bounds are not borrowed; the definition falls back to a box of
    // -4..4 on each axis checked here and still loads.
    dtikianim_t *none = Load("models/n.tik", "TIKI\nanimations\n{\nwalk a/walk.skc\n}\n");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(PrintedHas("TIKI_InitTiki: no 'idle' animation found, model bounds not set for models/n.tik\n"));
    EXPECT_EQ(none->mins[0], -4.0f);
    EXPECT_EQ(none->maxs[0], 4.0f);
    // Both use walk: one row, two references; freeing one leaves one.
    EXPECT_EQ(SkeletorCache_RefCount(none->m_aliases[0]), 2);
    // Freed by hand to watch the count drop from 2 to 1. It was the last one pushed, so pop_back
    // removes exactly this pointer from the list TearDown frees.
    TIKI_FreeDefinition(none);
    defs_.pop_back();
    EXPECT_EQ(SkeletorCache_RefCount(d->m_aliases[1]), 1);
}

// One entry with eight frame commands: plain numbers inside and outside a 30-frame animation, and
// the words that stand for a frame or an event. The last one, entry, is in the server block.
const char *kFrames =
    "TIKI\nanimations\n{\nfire a/fire.skc\n{\nclient\n{\n0 a\nend b\n40 c\nevery d\nlast e\n29 f\nexit g\n}\n"
    "server\n{\nentry h\n}\n}\n}\n";

// Frame numbers of the first entry, client commands before server commands, so index 1 is "end b"
// and index 7 is "entry h" for kFrames.
std::vector<int> Frames(const dtikianim_t *d) {
    std::vector<int> out;
    const TikiAnimEntry *e = d->animdefs[0];
    for (int i = 0; i < e->num_client_cmds; i++) out.push_back(e->client_cmds[i].frame_num);
    for (int i = 0; i < e->num_server_cmds; i++) out.push_back(e->server_cmds[i].frame_num);
    return out;
}

TEST_F(DefinitionTest, FrameNumbersAreFixed) {
    Anim("a/fire.skc", 30);
    dtikianim_t *d = Load("models/f.tik", kFrames);
    ASSERT_NE(d, nullptr) << Printed();
    // With 30 frames "end" and "last" become 29, the last index. 40 is out of range and falls back
    // to 0 with a message, while 29 is just inside and stays. every, exit and entry are events
    // rather than frames and keep -1, -2 and -3.
    EXPECT_EQ(Frames(d), (std::vector<int>{0, 29, 0, -1, 29, 29, -2, -3}));
    EXPECT_TRUE(PrintedHas("TIKI_FixFrameNum: illegal frame number 40 (total: 30) in anim 'fire' in 'models/f.tik'\n"));
    // The frame word is taken off the front, so "end b" leaves the single argument b.
    EXPECT_EQ(d->animdefs[0]->client_cmds[1].num_args, 1);
    EXPECT_STREQ(d->animdefs[0]->client_cmds[1].args[0], "b");
}

TEST_F(DefinitionTest, LowAnimMemoryLoadsLateAndFixesAfterTheLevel) {
    Anim("a/fire.skc", 30);
    // The cvar has to be set before the definition is loaded, since that is when the animation
    // data would otherwise be read. TearDown sets it back to 0.
    Cvar_Set("low_anim_memory", "1");
    TIKI_FreeAll();  // a level load begins
    dtikianim_t *d = Load("models/f.tik", kFrames);
    ASSERT_NE(d, nullptr);
    // "end" can't be turned into a frame while the frame count is unknown, so the placeholder must
    // survive the load.
    EXPECT_EQ(Frames(d)[1], TIKI_FRAME_END);  // not fixed yet
    SkeletorCache_AnimList_f();
    EXPECT_TRUE(PrintedHas("*** NOT CACHED: a/fire.skc\n"));
    // TIKI_FinishLoad has to come first: it brings in the animation data, and only then does
    // TIKI_FixAllFrameNums know that "end" is 30 - 1 = 29.
    TIKI_FinishLoad();
    TIKI_FixAllFrameNums(d);  // what the end of the level load runs
    EXPECT_EQ(Frames(d)[1], 29);
    EXPECT_NE(SkeletorCache_GetData(d->m_aliases[0]), nullptr);
}

TEST_F(DefinitionTest, InitCommandsAndHeadListsAreCopied) {
    Anim("a/idle.skc", 2);
    dtikianim_t *d = Load("models/i.tik",
                          "TIKI\nsetup\n{\ncase headmodel h1 h2\n{\n}\n}\ninit\n{\nserver\n{\nclassname Soldier\n"
                          "health 100\n}\nclient\n{\nsomething else here\n}\n}\nanimations\n{\nidle a/idle.skc\n}\n");
    ASSERT_NE(d, nullptr);
    // Init commands keep their keyword as args[0], so "health 100" has its value in args[1] and
    // "something else here" counts three arguments.
    ASSERT_EQ(d->num_server_initcmds, 2);
    EXPECT_STREQ(d->server_initcmds[1].args[1], "100");
    ASSERT_EQ(d->num_client_initcmds, 1);
    EXPECT_EQ(d->client_initcmds[0].num_args, 3);
    EXPECT_STREQ(d->headmodels, "h1\nh2\n");
    // Entries are compared in order. The g entry carries the animation's own file name and stands
    // between e and h; it appears because that animation did load.
    EXPECT_EQ(LoadedResources(), (std::vector<std::string>{"amodels/i.tik", "emodels/i.tik", "ga/idle.skc",
                                                           "hmodels/i.tik", "bmodels/i.tik", "cmodels/i.tik",
                                                           "dmodels/i.tik"}));
}

// Sizing and filling walk the same parts, and the fill is bounded: a block
// sized one byte short refuses the definition.
TEST_F(DefinitionTest, FillNeverPassesTheSizedBlock) {
    Anim("a/idle.skc", 2);
    Write("models/s.tik", "TIKI\ninit\n{\nserver\n{\nclassname x\n}\n}\nanimations\n{\nidle a/idle.skc\n{\nclient\n{\n"
                          "0 sound x\n}\n}\n}\n");
    // The steps of a load are taken one by one here, so that the test can hand TIKI_InitTiki a
    // size of its own choosing.
    TikiLoadContext *c = new TikiLoadContext;
    ASSERT_TRUE(TIKI_ParseFile(c, "models/s.tik"));
    const size_t size = TIKI_DefinitionSize(c);
    // Eight bytes less than the computed size must give null and a message, not a write past the
    // block. The count of 0 on row 0 then shows that the refused attempt returned its animation
    // reference.
    EXPECT_EQ(TIKI_InitTiki(c, size - 8), nullptr);
    EXPECT_TRUE(PrintedHas("does not fit the block it was sized for"));
    EXPECT_EQ(SkeletorCache_RefCount(SkeletorCache_RowAt(0)), 0);
    // The same context is used again: a refused fill leaves the parsed data intact, and the exact
    // size is enough.
    dtikianim_t *d = TIKI_InitTiki(c, size);
    ASSERT_NE(d, nullptr);
    defs_.push_back(d);
    // The definition stays in defs_ and is freed after the parse data has gone, so it can't lean
    // on the arena or the context. Close is called on a member of the context and so precedes the
    // delete.
    c->tikiFile.Close();
    TIKI_FreeTempStorage();
    delete c;
}

/* -------------------------------------------------------------- instances */

const char *kInstance =
    "TIKI\nsetup\n{\npath models\nskelmodel full.skd\nskelmodel head.skd\nsurface surf1 flags nodraw\n"
    "surface SURF2 shader b.tga shader c.tga\nsurface head* shader h.tga damage 0.5\nsurface *x shader z.tga\n"
    "surface nosuch flags nodraw\ncase headskin blue\n{\nsurface helmet shader blue.tga\n}\n}\n"
    "animations\n{\nidle a/idle.skc\n}\n";

TEST_F(DefinitionTest, InstanceSurfacesSkinsAndRadius) {
    Anim("models/a/idle.skc", 5);  // the setup's path applies
    dtikianim_t *d = Load("models/inst.tik", kInstance);
    ASSERT_NE(d, nullptr) << Printed();
    dtiki_s *i = Build(d, "models/inst.tik");
    ASSERT_NE(i, nullptr) << Printed();
    EXPECT_STREQ(i->name, "models/inst.tik");
    EXPECT_EQ(i->a, d);
    EXPECT_EQ(i->numMeshes, 2);
    // full.skd brings three surfaces and head.skd four, numbered on from the first model's. The
    // last has an empty name and still takes a place.
    ASSERT_EQ(i->num_surfaces, 7);
    const char *names[] = {"surf0", "surf1", "surf2", "head_01", "HEAD2", "helmet", ""};
    for (int s = 0; s < 7; s++) EXPECT_STREQ(i->surfaces[s].name, names[s]);
    EXPECT_EQ(i->surfaces[1].flags, TIKI_SURF_NODRAW);  // and it kept its name
    // SURF2 in the setup finds surf2, and head* finds HEAD2, so case is ignored. Shader lines add
    // up in file order, and the setup's path is put before the names.
    EXPECT_EQ(Skins(i->surfaces[2]), (std::vector<std::string>{"models/b.tga", "models/c.tga"}));
    EXPECT_EQ(Skins(i->surfaces[3]), (std::vector<std::string>{"models/h.tga"}));
    EXPECT_EQ(Skins(i->surfaces[4]), (std::vector<std::string>{"models/h.tga"}));
    EXPECT_FLOAT_EQ(i->surfaces[4].damage_multiplier, 0.5f);
    EXPECT_TRUE(Skins(i->surfaces[5]).empty());  // helmet is not head*
    EXPECT_TRUE(Skins(i->surfaces[0]).empty());
    // A star counts only at the end of a name. If *x were read as an empty prefix it would match
    // every surface and hand out z.tga; instead it is reported as not found.
    EXPECT_TRUE(PrintedHas("TIKI_InitTiki: could not find surface '*x' in 'models/inst.tik' (check referenced "
                           "skb/skd files).\n"));
    EXPECT_TRUE(PrintedHas("could not find surface 'nosuch' in 'models/inst.tik'"));
    // Radius: 0.7 x the longer bound vector (10, 10, 10) x lod scale 1.
    EXPECT_NEAR(i->radius, 0.7f * std::sqrt(300.0f), 1e-4);
    // Both models carry the same twelve bones: one local index each.
    EXPECT_EQ(i->m_boneList.NumChannels(), 12);
    EXPECT_GE(i->m_boneList.LocalChannel(skelBoneNames.NumberOf("wrist")), 0);

    // The second instance comes from the same definition with headskin set to blue, which opens
    // the case block and gives helmet its skin. The prefixed string passed to Build merely names
    // the instance; the choice comes from p.
    TikiParameters p;
    p[str("headskin")] = str("blue");
    dtiki_s *blue = Build(d, "headskin|blue|models/inst.tik", &p);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(Skins(blue->surfaces[5]), (std::vector<std::string>{"models/blue.tga"}));
    EXPECT_STREQ(blue->name, "headskin|blue|models/inst.tik");
}

TEST_F(DefinitionTest, AllSurfacesAGivenRadiusAndNoModel) {
    // Two copies are needed: all.tik has a setup path of models that also applies to its
    // animations, while the later two files have no path and look for a/idle.skc.
    Anim("a/idle.skc", 5);
    Anim("models/a/idle.skc", 5);
    dtikianim_t *d = Load("models/all.tik",
                          "TIKI\nsetup\n{\npath models\nskelmodel head.skd\nradius 20\nlod_scale 3\n"
                          "surface all flags nodamage\n}\nanimations\n{\nidle a/idle.skc\n}\n");
    ASSERT_NE(d, nullptr);
    dtiki_s *i = Build(d, "models/all.tik");
    ASSERT_NE(i, nullptr);
    // "all" reaches every surface of head.skd, including helmet and the one with an empty name.
    for (int s = 0; s < i->num_surfaces; s++) EXPECT_EQ(i->surfaces[s].flags, TIKI_SURF_NODAMAGE) << s;
    // A radius given in the setup is used as it stands, with neither the 0.7 factor nor the lod
    // scale of 0.6 applied.
    EXPECT_EQ(i->radius, 20.0f);
    EXPECT_FLOAT_EQ(i->lod_scale, 0.6f);  // the parser takes a fifth

    // A definition without a model is valid and loads; it is the building of an instance that
    // refuses with null. A skelmodel line whose file does not exist ends in the same way.
    dtikianim_t *none = Load("models/none.tik", "TIKI\nsetup\n{\nscale 2\n}\nanimations\n{\nidle a/idle.skc\n}\n");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Build(none, "models/none.tik"), nullptr);
    EXPECT_TRUE(PrintedHas("^~^~^ Model 'models/none.tik' has no skelmodel\n"));
    dtikianim_t *missing = Load("models/m.tik", "TIKI\nsetup\n{\nskelmodel gone.skd\n}\nanimations\n{\nidle a/idle.skc\n}\n");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(Build(missing, "models/m.tik"), nullptr);
    EXPECT_TRUE(PrintedHas("^~^~^ Model 'models/m.tik' has no skelmodel\n"));
}

/* ----------------------------------------------------- a model from a pk3 */

// Two skeletal models, ten animations in two random families and a setup
// section, every file inside one pk3 read through the file system.
TEST_F(DefinitionTest, WholeModelFromAPk3) {
    // Frame counts match files by position and no two are equal, so numFrames alone tells which
    // file an entry got after sorting.
    const int frames[] = {5, 8, 12, 7, 9, 11, 6, 10, 4, 3};
    const char *files[] = {"idle", "walk1", "walk2", "walk3", "run1", "run2", "walk_fast", "death", "fire", "aim"};
    std::string anims;
    for (int a = 0; a < 10; a++) {
        Anim(std::string("models/anims/") + files[a] + ".skc", frames[a]);
        // Positions 1 to 5 are the three walks and two runs. walk_fast is kept out of the walk
        // family, since it sorts right behind it and must stay an entry of its own.
        const bool random = (a >= 1 && a <= 5);
        const std::string alias = files[a];
        anims += alias + " " + files[a] + ".skc" + (random ? " random" : "") + "\n";
    }
    anims += "{\nserver\n{\nend done\n}\n}\n";  // on aim, the last entry
    // Both surf* and surf1 match surf1, and the later line replaces the skin instead of adding
    // one, so surf1 ends with arm.tga alone. The setup's path serves models and skins; $path
    // serves the animation files.
    Write("models/soldier.tik", "TIKI\nsetup\n{\npath models\nskelmodel full.skd\nskelmodel old3.skb\n"
                                "surface surf* shader skin.tga\nsurface surf1 shader arm.tga flags nodraw\n}\n"
                                "animations\n{\n$path models/anims\n" + anims + "}\n");
    // Everything under models is moved into pak0.pk3: each file is deleted once it has been added,
    // so a later successful read can't have come from a loose file.
    const std::string zip = std::string(SYSTEM_PYTHON) + " -c \"import os, sys, zipfile\n"
                            "root = sys.argv[1]\n"
                            "with zipfile.ZipFile(os.path.join(root, 'pak0.pk3'), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    for d, _, fs in os.walk(root):\n"
                            "        for f in fs:\n"
                            "            p = os.path.join(d, f)\n"
                            "            r = os.path.relpath(p, root)\n"
                            "            if r.startswith('models'):\n"
                            "                z.write(p, r)\n"
                            "                os.remove(p)\n\" " + Game();
    ASSERT_EQ(std::system(zip.c_str()), 0);
    // The file system is restarted after the pk3 has been written so that it picks the archive up.
    tw::StopFileSystem();
    tw::StartFileSystemIn(dir_);

    // Load can't be used here, because it would write a loose models/soldier.tik again.
    dtikianim_t *d = TIKI_LoadTIKIfile("models/soldier.tik");
    ASSERT_NE(d, nullptr) << Printed();
    defs_.push_back(d);
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"aim", "death", "fire", "idle", "run", "run", "walk", "walk",
                                                    "walk", "walk_fast"}));
    // Frame counts in alias order: aim 3, death 10, fire 4, idle 5, run1 and run2 9 and 11, walk1
    // to walk3 8, 12 and 7, walk_fast 6.
    const int framesOf[] = {3, 10, 4, 5, 9, 11, 8, 12, 7, 6};
    for (int a = 0; a < 10; a++) EXPECT_EQ(SkeletorCache_GetData(d->m_aliases[a])->numFrames, framesOf[a]) << a;
    EXPECT_EQ(d->animdefs[0]->server_cmds[0].frame_num, 2);  // aim's "end"
    EXPECT_EQ(d->mins[1], -5.0f);  // idle's bounds
    EXPECT_EQ(d->maxs[1], 10.0f);

    dtiki_s *i = Build(d, "models/soldier.tik");
    ASSERT_NE(i, nullptr) << Printed();
    ASSERT_EQ(i->num_surfaces, 5);  // three of full.skd, two of old3.skb
    // Both models have a surf0 and a surf1. A setup name is matched against the surfaces of all
    // models, so surf1 is found at 1 and again at 4, and surf* covers the rest.
    for (int s : {0, 2, 3}) EXPECT_EQ(Skins(i->surfaces[s]), (std::vector<std::string>{"models/skin.tga"})) << s;
    for (int s : {1, 4}) {
        EXPECT_EQ(Skins(i->surfaces[s]), (std::vector<std::string>{"models/arm.tga"})) << s;
        EXPECT_EQ(i->surfaces[s].flags, TIKI_SURF_NODRAW);
    }
    EXPECT_STREQ(i->surfaces[3].name, "surf0");
    EXPECT_NEAR(i->radius, 0.7f * std::sqrt(300.0f), 1e-4);
}

}  // namespace
