// Start-up and shutdown of the sound system, its cvars and commands, the
// registry of known sounds, registration and the calls answered only with
// the stub notice.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"

using sndtest::SoundTest;

namespace {

// Each text must appear, in this order.
void ExpectInOrder(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const auto &p : parts) {
        size_t found = text.find(p, at);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << p << "\" in\n" << text;
        // Searching on from the end of the match means that a text listed twice must also be
        // printed twice. Other output may stand between the parts.
        at = found + p.size();
    }
}

// Expected to exist after a normal start, and to be gone after a shutdown or when s_initsound is
// 0.
const char *const kCommands[] = {"play", "music", "s_list", "s_info", "s_stop"};

/* ------------------------------------------------------------ start-up */

TEST_F(SoundTest, StartUpPrintsItsLinesAndTheOutputDescription) {
    std::string out = StartSound();
    // The closing warning appears because this test creates no hit.wav: start-up registers the
    // default sound itself, after the output description.
    ExpectInOrder(out, {"\n------- sound initialization -------\n", "------------------------------------\n",
                        "Sound memory manager started\n", "----- Sound Info -----\n", "    1 stereo\n",
                        "32768 samples\n", "   16 samplebits\n", "    1 submission_chunk\n", "22050 speed\n",
                        " dma buffer\n", "No background file.\n", "----------------------\n",
                        "^3WARNING: could not find sound/feedback/hit.wav - using default\n"});
    EXPECT_EQ(sndtest::InitCalls(), 1);
    for (const char *c : kCommands) EXPECT_TRUE(Cmd_Exists(c)) << c;
    // Start-up silences the output.
    for (uint8_t b : sndtest::OutputBytes()) ASSERT_EQ(b, 0);
}

TEST_F(SoundTest, CvarsAreCreatedWithTheirDefaultsAndFlags) {
    StartSound();
    struct Case {
        const char *name, *value;
        int flags;
    } cases[] = {
        {"s_volume", "0.8", CVAR_ARCHIVE},      {"s_musicvolume", "0.25", CVAR_ARCHIVE},
        {"s_separation", "0.5", CVAR_ARCHIVE},  {"s_doppler", "1", CVAR_ARCHIVE},
        {"s_khz", "22", CVAR_ARCHIVE},          {"s_mixahead", "0.2", CVAR_ARCHIVE},
        {"s_mixPreStep", "0.05", CVAR_ARCHIVE}, {"s_show", "0", CVAR_CHEAT},
        {"s_testsound", "0", CVAR_CHEAT},       {"s_initsound", "1", 0},
        {"com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH},
    };
    for (const auto &c : cases) {
        cvar_t *cv = Cvar_FindVar(c.name);
        ASSERT_NE(cv, nullptr) << c.name;
        // resetString holds the default even where the current value has been changed.
        EXPECT_STREQ(cv->resetString, c.value) << c.name;
        // Only these three flags are compared; others may be set without failing the test.
        EXPECT_EQ(cv->flags & (CVAR_ARCHIVE | CVAR_CHEAT | CVAR_LATCH), c.flags) << c.name;
    }
}

TEST_F(SoundTest, InitSoundZeroLeavesTheSystemOff) {
    // Must come before StartSound, since start-up is what reads it.
    Cvar_Set("s_initsound", "0");
    std::string out = StartSound();
    ExpectInOrder(out, {"\n------- sound initialization -------\n", "not initializing.\n",
                        "------------------------------------\n"});
    EXPECT_EQ(out.find("Sound Info"), std::string::npos);
    EXPECT_EQ(sndtest::InitCalls(), 0);
    for (const char *c : kCommands) EXPECT_FALSE(Cmd_Exists(c)) << c;
    // With the system off, registration answers 0 instead of failing.
    EXPECT_EQ(S_RegisterSound("anything.wav", 0, 0), 0);
}

TEST_F(SoundTest, FailedDriverLeavesTheSystemStopped) {
    sndtest::SetInitFails(true);
    std::string out = StartSound();
    EXPECT_EQ(out.find("Sound memory manager started"), std::string::npos) << out;
    EXPECT_EQ(S_RegisterSound("anything.wav", 0, 0), 0);
    // Created after StartSound, so it holds only what the command prints. That s_info answers at
    // all shows that the commands are added even when the driver fails, unlike with s_initsound 0.
    tw::PrintCapture capture;
    Cmd_ExecuteString("s_info");
    EXPECT_EQ(capture.text(), "----- Sound Info -----\nsound system not started\n----------------------\n");
}

TEST_F(SoundTest, ShutdownStopsTheDriverAndRemovesTheCommands) {
    StartSound();
    S_Shutdown();
    EXPECT_EQ(sndtest::ShutdownCalls(), 1);
    for (const char *c : kCommands) EXPECT_FALSE(Cmd_Exists(c)) << c;
    S_Shutdown();  // a second one finds nothing started
    EXPECT_EQ(sndtest::ShutdownCalls(), 1);
    EXPECT_EQ(S_RegisterSound("sound/a.wav", 0, 0), 0);
    // And it starts again, with a fresh registry.
    StartSound();
    // The one record is the default sound, which start-up registers again.
    EXPECT_EQ(S_NumSfx(), 1);
    EXPECT_STREQ(S_SfxAt(0)->soundName, "sound/feedback/hit.wav");
}

/* ------------------------------------------------------------ registry */

TEST_F(SoundTest, DefaultSoundIsHandleZeroFromStartUp) {
    SoxTone("sound/a.wav", 22050, 16, 500);
    StartSound();
    EXPECT_STREQ(S_SfxAt(0)->soundName, "sound/feedback/hit.wav");
    // Set because no file exists for it in this test; the record keeps handle 0 all the same.
    EXPECT_TRUE(S_SfxAt(0)->defaultSound);
    // The first sound anyone registers is a real handle that "play" plays.
    EXPECT_EQ(S_RegisterSound("sound/a.wav", 0, 0), 1);
    // The name has no extension, yet it must lead to the record registered as sound/a.wav.
    Cmd_ExecuteString("play sound/a");
    int playing = 0;
    for (const channel_t &ch : s_channels) playing += ch.thesfx == S_SfxAt(1);
    EXPECT_EQ(playing, 1);
}

TEST_F(SoundTest, NamesMatchWithoutCaseAndDifferAfterTheDot) {
    SoxTone("sound/Door.wav", 22050, 16, 300);
    SoxTone("sound/door.alt", 22050, 16, 300);
    StartSound();
    int a = S_RegisterSound("sound/Door.wav", 0, 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(S_RegisterSound("SOUND/DOOR.WAV", 0, 0), a);
    int b = S_RegisterSound("sound/door.alt", 0, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    // The default sound, Door.wav and door.alt; the upper-case spelling added no record.
    EXPECT_EQ(S_NumSfx(), 3);
    // The hash stops at the first '.', so both went into one chain, the
    // newer at its head.
    EXPECT_EQ(S_SfxAt(b)->next, S_SfxAt(a));
}

// Chains follow the name hash: sum of lower-cased characters times
// (119 + position), '\\' as '/', up to the first '.', modulo 128.
TEST_F(SoundTest, RecordsAreChainedByTheNameHash) {
    // Worked out apart from the engine as a check on it. For "a/b.wav" the sum is 97 * 119 + 47 *
    // 120 + 98 * 121 = 29041, and 29041 & 127 = 113; "a\B.ogg" folds to the same characters and
    // also gives 113.
    auto hash = [](const std::string &name) {
        int sum = 0;
        for (size_t i = 0; i < name.size() && name[i] != '.'; i++) {
            // Bytes above 127 count as negative whether or not plain char is signed: \xe9 in
            // "m\xe9t.wav" adds -23 * 120.
            int c = (signed char)name[i];
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            if (c == '\\') c = '/';
            sum += c * (119 + (int)i);
        }
        // The mask keeps the result in 0 to 127 even for a negative sum, where % could give a
        // negative index.
        return sum & 127;
    };
    StartSound();
    // Names in one chain and names in others, each found by the hash.
    std::vector<std::string> names = {"a/b.wav", "a\\B.ogg", "zz.wav", "q.wav", "qq.wav", "m\xe9t.wav"};
    std::vector<int> handles;
    for (const auto &n : names) {
        S_RegisterSound(n.c_str(), 0, 0);  // missing files: records are made all the same
        // Registration returns 0 for a missing file, so the handle is taken from the count: the
        // newest record is the last one. This holds only while each name in the list is new.
        handles.push_back(S_NumSfx() - 1);
    }
    EXPECT_EQ(handles[1], handles[0] + 1) << "a\\B.ogg is its own record";
    for (size_t i = 0; i < names.size(); i++) {
        // The next record in the chain is the latest earlier name of the same hash.
        const sfx_t *expected = nullptr;
        // The default sound was registered before all of these names, so it is expected only if no
        // earlier name shares the hash.
        if (hash(names[i]) == hash("sound/feedback/hit.wav")) expected = S_SfxAt(0);
        // Runs upwards and overwrites, so the latest match wins, as new records go in at the head
        // of a chain.
        for (size_t j = 0; j < i; j++)
            if (hash(names[j]) == hash(names[i])) expected = S_SfxAt(handles[j]);
        EXPECT_EQ(S_SfxAt(handles[i])->next, expected) << names[i];
    }
    // Makes sure that the list really covers both situations: one shared chain (113) and two
    // separate ones (102 for "zz", 7 for "q").
    EXPECT_EQ(hash(names[0]), hash(names[1]));
    EXPECT_NE(hash(names[2]), hash(names[3]));
}

TEST_F(SoundTest, UnloadableSoundsGiveHandleZeroWithAWarning) {
    StartSound();
    // Must outlive the table, which keeps only a pointer to its characters.
    std::string longName(300, 'x');
    struct Case {
        const char *name, *printed;
    } cases[] = {
        {"sound/missing.wav", "^3WARNING: could not find sound/missing.wav - using default\n"},
        {"*player/pain.wav", "^3WARNING: could not find *player/pain.wav - using default\n"},
        {longName.c_str(), "Sound name exceeds MAX_QPATH\n"},
    };
    for (const auto &c : cases) {
        tw::PrintCapture capture;
        EXPECT_EQ(S_RegisterSound(c.name, 0, 0), 0) << c.name;
        EXPECT_EQ(capture.text(), c.printed);
    }
}

TEST_F(SoundTest, FirstBeginRegistrationStartsAFreshRegistry) {
    SoxTone("sound/a.wav", 22050, 16, 500);
    StartSound();
    ASSERT_EQ(S_RegisterSound("sound/a.wav", 0, 0), 1);
    S_StartLocalSound(1, 0);
    // Drops the record of a.wav, taking the count from 2 back to 1, so handles from before this
    // call must be registered again.
    S_BeginRegistration();
    EXPECT_EQ(S_NumSfx(), 1);
    EXPECT_STREQ(S_SfxAt(0)->soundName, "sound/feedback/hit.wav");
    // Nothing plays on from the pool that was replaced.
    for (const channel_t &ch : s_channels) EXPECT_EQ(ch.thesfx, nullptr);
    EXPECT_EQ(S_RegisterSound("sound/a.wav", 0, 0), 1);
    S_BeginRegistration();  // later ones keep the registry
    EXPECT_EQ(S_NumSfx(), 2);
}

TEST_F(SoundTest, RegistryOverflowIsFatal) {
    StartSound();
    // The statement runs in a child process, so the fatal exit ends neither the test run nor this
    // process's sound system. Each name is new and takes a record, and the default sound already
    // holds one, so the loop must run past the limit.
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_SFX + 1; i++) S_RegisterSound(("s/" + std::to_string(i) + ".wav").c_str(), 0, 0);
        },
        testing::ExitedWithCode(1), "S_FindName: out of sfx_t");
}

TEST_F(SoundTest, MissingNamesAreFatal) {
    StartSound();
    struct Case {
        const char *name, *message;
    } cases[] = {{nullptr, "S_FindName: NULL"}, {"", "S_FindName: empty name"}};
    // The message is matched as a pattern against the child's standard error.
    for (const auto &c : cases)
        EXPECT_EXIT(S_RegisterSound(c.name, 0, 0), testing::ExitedWithCode(1), c.message) << (c.name ? "empty" : "null");
}

TEST_F(SoundTest, ListShowsEverySoundAndTheMemoryLine) {
    SoxTone("sound/a.wav", 22050, 16, 1500);
    StartSound();
    S_RegisterSound("sound/a.wav", 0, 0);
    tw::PrintCapture capture;
    Cmd_ExecuteString("s_list");
    // The pool is 8 * 1536 buffers of 2064 bytes. A buffer holds 1024 samples, so the 1500 of
    // a.wav take two (1024 + 476), while the default sound has no samples and takes none: 25362432
    // - 4128 = 25358304 bytes free.
    int freeBytes = 8 * 1536 * 2064 - 2 * 2064;
    EXPECT_EQ(capture.text(), "     0[16bit] : sound/feedback/hit.wav[resident ]\n"
                              "  1500[16bit] : sound/a.wav[resident ]\n"
                              "Total resident: 1500\n" +
                                  std::to_string(freeBytes) + " bytes free sound buffer memory, 4128 total used\n");
}

/* ----------------------------------------------------- stub notices */

TEST_F(SoundTest, UnbuiltCallsPrintTheStubNoticeOnStandardOutput) {
    StartSound();
    struct Case {
        const char *name;
        // A plain function pointer, which lambdas without captures convert to. Calls that return
        // nothing are wrapped to return 0, so one check serves the whole table.
        int (*call)();
    } cases[] = {
        {"S_IsSoundPlaying", [] { return S_IsSoundPlaying(0, "x"); }},
        {"S_GetSoundTime", [] { return S_GetSoundTime(); }},
        {"S_SetReverb", [] { S_SetReverb(1, 0.5f); return 0; }},
        {"S_SetGlobalAmbientVolumeLevel", [] { S_SetGlobalAmbientVolumeLevel(1); return 0; }},
        {"MUSIC_NewSoundtrack", [] { return (int)MUSIC_NewSoundtrack("x"); }},
        {"MUSIC_PlaySong", [] { return (int)MUSIC_PlaySong("x", 0, 0, 0); }},
        {"MUSIC_CurrentSongChannel", [] { return MUSIC_CurrentSongChannel(); }},
    };
    for (const auto &c : cases) {
        // Two captures tell the routes apart: the notice must reach the process's standard output,
        // and the engine's own console print must stay empty.
        tw::PrintCapture console;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 0) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        std::string head = std::string("STUB: function ") + c.name + " in ";
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        // The line number itself is left open, so edits to that source do not break the test.
        EXPECT_NE(out.find("snd_notices.cpp line "), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(console.text(), "") << c.name;
    }
}

}  // namespace
