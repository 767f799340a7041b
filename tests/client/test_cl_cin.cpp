// The cinematic player on the real client, renderer (SDL's offscreen
// window) and sound: slots and names, the clock, looping and holding, the
// "cinematic" command's hold on the client state and the nextmap at its end.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_cin.h"
#include "client/cl_cin_roq.h"
#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "public/keycodes.h"
#include "support/test_support.h"
#include "win32/client/glimp.h"

namespace {

/* ------------------------------------------------------------- files */

struct RoqBuilder {
    // Builds a RoQ file in memory, one chunk after another. The calls return the builder, so a
    // file reads as one chain: header, Info, then Frames of the same size as given to Info.
    std::vector<uint8_t> bytes;
    explicit RoqBuilder(int fps = 30) {
        // The file header has the shape of a chunk header, with the frame rate in the last two
        // bytes, low byte first: 30 is stored as 30, 0.
        bytes = {0x84, 0x10, 0xff, 0xff, 0xff, 0xff, (uint8_t)fps, (uint8_t)(fps >> 8)};
    }
    RoqBuilder &Chunk(int id, const std::vector<uint8_t> &body, int arg = 0) {
        // The body's size goes out low byte first: a body of 735 bytes is written as 0xdf, 0x02,
        // 0, 0. The id and the argument take two bytes each, which makes eight in all.
        int size = (int)body.size();
        uint8_t h[8] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                        0, (uint8_t)arg, (uint8_t)(arg >> 8)};
        bytes.insert(bytes.end(), h, h + 8);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    RoqBuilder &Info(int w, int h) {
        return Chunk(ROQ_QUAD_INFO, {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 8, 0, 4, 0});
    }
    // frames that leave every block as it was, each with a little audio
    RoqBuilder &Frames(int n, int w = 16, int h = 16) {
        // Two zero bytes for each 16x16 block: a 16x16 picture needs 2 bytes and a 512x256 one 32
        // * 16 * 2 = 1024. The sizes are expected to be multiples of 16, as the division drops any
        // rest.
        std::vector<uint8_t> codes((size_t)(w / 16) * (h / 16) * 2, 0);
        for (int i = 0; i < n; i++) Chunk(ROQ_SOUND_MONO, std::vector<uint8_t>(735, 1)).Chunk(ROQ_QUAD_VQ, codes);
        return *this;
    }
    std::string str() const { return std::string(bytes.begin(), bytes.end()); }
};

std::string Video(int frames, int w = 16, int h = 16) { return RoqBuilder().Info(w, h).Frames(frames, w, h).str(); }

class Cinematic : public tw::ClientStarted {
protected:
    // Runs ahead of the client's start, so every test begins at normal speed even if the one
    // before it left timescale at 10.
    void BeforeInit() override { Cvar_Set("timescale", "1"); }
    void SetUp() override {
        tw::ClientStarted::SetUp();
        Cvar_Set("developer", "1");
    }
    void TearDown() override {
        // Tests may leave videos open and the client in the cinematic state. Both are put right
        // while the client still runs, before the base class takes it down.
        CIN_CloseAllVideos();
        cls.state = CA_DISCONNECTED;
        tw::ClientStarted::TearDown();
    }
    void Put(const std::string &name, const std::string &bytes) { dir.write(std::string(BASEGAME) + "/" + name, bytes); }
    // Runs the cinematic until it leaves the status or the real time is up.
    static int RunWhile(int handle, int status, int ms) {
        // Returns the first status that differs, or the same status once ms of real time have
        // passed. A result equal to the argument therefore means the video was still in that state
        // at the end of the wait. The video is run at least once, even with ms at 0.
        int end = Sys_Milliseconds() + ms, now = status;
        while ((now = CIN_RunCinematic(handle)) == status && Sys_Milliseconds() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return now;
    }
};

/* ------------------------------------------------------------- slots */

TEST_F(Cinematic, NamesLookInVideoUnlessTheyHoldAPath) {
    Put("video/a.roq", Video(2));
    Put("other/b.roq", Video(2));
    EXPECT_GE(CIN_PlayCinematic("a.roq", 0, 0, 64, 64, 0), 0);
    EXPECT_GE(CIN_PlayCinematic("other/b.roq", 0, 0, 64, 64, 0), 0);
    tw::PrintCapture capture;
    // A bare name is looked for in video/, where there is no b.roq. The file in other/ must not be
    // found instead.
    EXPECT_EQ(CIN_PlayCinematic("b.roq", 0, 0, 64, 64, 0), -1);
    EXPECT_NE(capture.text().find("play(video/b.roq), ROQSize<=0\n"), std::string::npos) << capture.text();
}

TEST_F(Cinematic, EmptyAndForeignFilesGiveNoHandleAndKeepTheState) {
    Put("video/empty.roq", "");
    Put("video/wav.roq", "RIFF....WAVEfmt ");
    // One file has no bytes at all and the other has bytes but not the RoQ id, so the two fail at
    // different checks with different messages.
    struct Case {
        const char *name, *message;
    } cases[] = {{"empty.roq", "play(video/empty.roq), ROQSize<=0\n"},
                 {"wav.roq", "trFMV::play(), invalid RoQ ID\n"}};
    for (const Case &c : cases) {
        tw::PrintCapture capture;
        // CIN_system would put the client into the cinematic state if the play succeeded, so the
        // state check below shows that a failure comes before that change.
        EXPECT_EQ(CIN_PlayCinematic(c.name, 0, 0, 640, 480, CIN_system), -1) << c.name;
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        EXPECT_EQ(cls.state, CA_DISCONNECTED) << c.name;
    }
    EXPECT_EQ(CIN_HandleForVideo(), 0);  // the failed plays left no slot taken
}

TEST_F(Cinematic, TheSameFileSharesAHandleUnlessItDrivesTheClient) {
    Put("video/a.roq", Video(2));
    int first = CIN_PlayCinematic("a.roq", 0, 0, 64, 64, 0);
    // The name alone decides: another position and another flag still give the first handle.
    EXPECT_EQ(CIN_PlayCinematic("a.roq", 10, 10, 64, 64, CIN_loop), first);
    // A system video takes a new slot although the same file is already playing in another.
    int system = CIN_PlayCinematic("a.roq", 0, 0, 640, 480, CIN_system);
    EXPECT_NE(system, first);
    EXPECT_EQ(cls.state, CA_CINEMATIC);
}

TEST_F(Cinematic, SixteenSlotsAndTheSeventeenthIsADropError) {
    Put("video/a.roq", Video(2));
    // CIN_system is needed here: without it every play of the same file would return the first
    // handle and the slots would not fill up.
    for (int i = 0; i < MAX_CINEMATICS; i++) EXPECT_EQ(CIN_PlayCinematic("a.roq", 0, 0, 64, 64, CIN_system), i);
    EXPECT_THROW(CIN_PlayCinematic("a.roq", 0, 0, 64, 64, CIN_system), EngineError);
    EXPECT_NE(std::string(Com_ErrorMessage()).find("CIN_HandleForVideo: none free"), std::string::npos);
    cls.state = CA_CINEMATIC;  // a stop of a system video needs the state back
    EXPECT_EQ(CIN_StopCinematic(3), FMV_EOF);
    // With the other fifteen slots taken, the one just stopped is the one handed out next.
    EXPECT_EQ(CIN_HandleForVideo(), 3);
}

/* ------------------------------------------------------------- the clock */

// Thirty frames are one second of the scaled clock: at timescale 10 a
// tenth of a second of real time, not much less and not much more.
TEST_F(Cinematic, ThirtyFramesAreASecondOfTheScaledClock) {
    struct Case {
        int fps;  // header value: the player keeps 30 whatever it says
    } cases[] = {{30}, {0}, {15}};
    Cvar_Set("timescale", "10");
    for (const Case &c : cases) {
        // The same file name is written anew for each rate. That works because the video before it
        // has ended and given up its slot, so the next play opens the new file.
        Put("video/t.roq", RoqBuilder(c.fps).Info(16, 16).Frames(30).str());
        int handle = CIN_PlayCinematic("t.roq", 0, 0, 64, 64, 0);
        ASSERT_GE(handle, 0);
        // The clock starts after the play call, so opening the file is not counted. Thirty frames
        // are 1000 ms of scaled time, which is 100 ms of real time here.
        int start = Sys_Milliseconds();
        EXPECT_EQ(RunWhile(handle, FMV_PLAY, 2000), FMV_EOF) << c.fps;
        int took = Sys_Milliseconds() - start;
        EXPECT_GE(took, 80) << c.fps;
        EXPECT_LE(took, 1000) << c.fps;
        EXPECT_EQ(CIN_HandleForVideo(), 0) << "the finished video frees its slot";
    }
}

TEST_F(Cinematic, ALoopingVideoRestartsInItsSlotAndAHeldOneStaysIdle) {
    Put("video/t.roq", Video(3));
    Cvar_Set("timescale", "10");
    int loop = CIN_PlayCinematic("t.roq", 0, 0, 64, 64, CIN_loop);
    // Three frames take 100 ms of scaled time, 10 ms of real time, so a video that did not loop
    // would be over long before the 150 ms are up.
    EXPECT_EQ(RunWhile(loop, FMV_PLAY, 150), FMV_PLAY);  // three passes and more
    EXPECT_EQ(CIN_PlayCinematic("t.roq", 0, 0, 64, 64, 0), loop);
    // The loop has to be stopped first, or the next play of the same name would return its handle
    // and the hold flag would not be tested.
    CIN_StopCinematic(loop);

    int held = CIN_PlayCinematic("t.roq", 0, 0, 64, 64, CIN_hold);
    EXPECT_EQ(RunWhile(held, FMV_PLAY, 1000), FMV_IDLE);
    // Running a held video again neither restarts nor ends it.
    EXPECT_EQ(CIN_RunCinematic(held), FMV_IDLE);
    EXPECT_EQ(CIN_PlayCinematic("t.roq", 0, 0, 64, 64, 0), held) << "a held video keeps its slot";
}

TEST_F(Cinematic, ASystemVideoWaitsWhileTheClientIsNotInTheCinematicState) {
    Put("video/t.roq", Video(3));
    int handle = CIN_PlayCinematic("t.roq", 0, 0, 640, 480, CIN_system);
    cls.state = CA_DISCONNECTED;
    EXPECT_EQ(CIN_StopCinematic(handle), FMV_PLAY);  // only its status
    Cvar_Set("timescale", "10");
    // At this speed the three frames would be over in about 10 ms, so still playing after 300 ms
    // means that the video did not advance.
    EXPECT_EQ(RunWhile(handle, FMV_PLAY, 300), FMV_PLAY);
    cls.state = CA_CINEMATIC;
    // With the state back, the same stop call does end the video and returns the client to
    // disconnected.
    EXPECT_EQ(CIN_StopCinematic(handle), FMV_EOF);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

/* ------------------------------------------------------------- drawing */

TEST_F(Cinematic, SmallTextureHardwareApproximatesAllButSquare256Frames) {
    // The expected answers follow from the size once each side is held to 256: 512x512 and 512x256
    // both come to 256x256 and give no message, while 512x128 and 256x128 come to 256x128 and do.
    // A limit of 2048 leaves the sizes alone.
    struct Case {
        int w, h, maxTexture;
        bool hack;
    } cases[] = {{512, 512, 256, false}, {512, 256, 256, false}, {512, 128, 256, true}, {256, 128, 256, true},
                 {512, 256, 2048, false}, {16, 16, 2048, false}};
    for (const Case &c : cases) {
        Put("video/d.roq", Video(10, c.w, c.h));
        // Has to be in place before the play and the first run, since the message is looked for
        // right after them.
        cls.glconfig.maxTextureSize = c.maxTexture;
        tw::PrintCapture capture;
        int handle = CIN_PlayCinematic("d.roq", 0, 0, 640, 480, 0);
        ASSERT_GE(handle, 0);
        CIN_RunCinematic(handle);
        EXPECT_EQ(capture.text().find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n") != std::string::npos,
                  c.hack)
            << c.w << "x" << c.h;
        // the first frame draws through the renderer at whichever size
        EXPECT_EQ(RunWhile(handle, FMV_PLAY, 100), FMV_PLAY);
        // The ten frames last 333 ms at normal speed, so after the 100 ms wait the video is still
        // playing and there is a picture to draw.
        re.BeginFrame(0);
        EXPECT_NO_THROW(CIN_DrawCinematic(handle)) << c.w << "x" << c.h;
        int front = 0, back = 0;
        re.EndFrame(&front, &back);
        // Each case reuses the file name, so the video must be stopped here or the next play would
        // share this handle and its old picture size.
        CIN_StopCinematic(handle);
    }
}

// Uploads counted on the renderer's own GL table: the real driver still
// runs underneath.
struct UploadCounter {
    // The GL table holds plain function pointers, which carry no object, so the count and the
    // saved pointers are static. Two counters alive at once would therefore mix their state.
    static inline int uploads = 0;
    static inline decltype(glt.TexImage2D) realImage = nullptr;
    static inline decltype(glt.TexSubImage2D) realSub = nullptr;
    // APIENTRY has to match the calling convention of the GL entry this function stands in for.
    static void APIENTRY Image(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,
                               const GLvoid *p) {
        uploads++;
        realImage(t, l, i, w, h, b, f, ty, p);
    }
    static void APIENTRY Sub(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                             const GLvoid *p) {
        uploads++;
        realSub(t, l, x, y, w, h, f, ty, p);
    }
    UploadCounter() {
        uploads = 0;
        // The real pointers are saved before the table is changed. The other way round, the
        // replacements would save themselves and call themselves without end.
        realImage = glt.TexImage2D;
        realSub = glt.TexSubImage2D;
        glt.TexImage2D = Image;
        glt.TexSubImage2D = Sub;
    }
    ~UploadCounter() {
        // Puts the real entries back when the scope ends, also when a failed ASSERT leaves the
        // test early.
        glt.TexImage2D = realImage;
        glt.TexSubImage2D = realSub;
    }
};

// Screen frames come far faster than video frames; each video frame is
// uploaded once, however often it is drawn. Two videos share the
// renderer's texture, so drawing them in turn uploads every time.
TEST_F(Cinematic, OnlyNewFramesAreUploaded) {
    CL_StartSubsystems();  // the renderer draws nothing before registration
    Put("video/t.roq", Video(12));
    Put("video/u.roq", Video(12));
    int handle = CIN_PlayCinematic("t.roq", 0, 0, 640, 480, 0);
    ASSERT_GE(handle, 0);
    int frames = 0, draws = 0;
    {
        UploadCounter counter;
        // A time limit, so that a video that never ends fails the checks below instead of hanging
        // the test.
        int end = Sys_Milliseconds() + 2000;
        // The run comes before the draw: it moves the video on, and the draw shows whatever frame
        // is then current. Twelve frames last 400 ms, and with a pause of 3 ms a turn most draws
        // find the same frame as before.
        while (CIN_RunCinematic(handle) == FMV_PLAY && Sys_Milliseconds() < end) {
            re.BeginFrame(0);
            CIN_DrawCinematic(handle);
            int front = 0, back = 0;
            re.EndFrame(&front, &back);
            draws++;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        frames = counter.uploads;
    }
    EXPECT_GE(frames, 8);     // about one per video frame: some may be passed over
    EXPECT_LE(frames, 12);
    EXPECT_GT(draws, 2 * frames) << "the screen outran the video";

    int a = CIN_PlayCinematic("t.roq", 0, 0, 320, 240, CIN_loop);
    // A different file from the first, because two plays of one file would share a handle.
    int b = CIN_PlayCinematic("u.roq", 320, 0, 320, 240, CIN_loop);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int end = Sys_Milliseconds() + 100; Sys_Milliseconds() < end;) {  // a few frames each
        CIN_RunCinematic(a);
        CIN_RunCinematic(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    UploadCounter counter;
    // Neither video is run in this loop, so no new frames arrive. All six uploads, three rounds of
    // two, come from each video replacing the other's picture in the texture.
    for (int i = 0; i < 3; i++) {
        re.BeginFrame(0);
        CIN_DrawCinematic(a);
        CIN_DrawCinematic(b);
        int front = 0, back = 0;
        re.EndFrame(&front, &back);
    }
    EXPECT_EQ(counter.uploads, 6);
    // A renderer that went away took the frame with it.
    CIN_UploadsLost();
    // The video b was the last one drawn, so its picture would still be in the texture and need no
    // upload. The one extra upload is due to CIN_UploadsLost alone.
    int before = counter.uploads;
    re.BeginFrame(0);
    CIN_DrawCinematic(b);
    int front = 0, back = 0;
    re.EndFrame(&front, &back);
    EXPECT_EQ(counter.uploads, before + 1);
}

/* ------------------------------------------------------------- the command */

TEST_F(Cinematic, TheCommandHoldsTheClientUntilTheEndThenRunsNextmap) {
    Put("video/t.roq", Video(3));
    // nextmap holds a console command. This one sets a cvar, which shows later whether it was run.
    Cvar_Set("nextmap", "set cin_after 1");
    Cmd_ExecuteString("cinematic t.roq");
    EXPECT_EQ(cls.state, CA_CINEMATIC);
    Cvar_Set("timescale", "10");
    int end = Sys_Milliseconds() + 2000;
    // SCR_RunCinematic moves the video on and, at its end, takes the client out of the cinematic
    // state, which ends the loop. The time limit stops it otherwise.
    while (cls.state == CA_CINEMATIC && Sys_Milliseconds() < end) {
        SCR_RunCinematic();
        SCR_UpdateScreen();
    }
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    // The cvar is emptied when its command is taken, so the command cannot run a second time.
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
    // The command was put into the command buffer and not executed on the spot, so the buffer has
    // to be run before the result can be seen.
    Cbuf_Execute(0);
    EXPECT_EQ(Cvar_VariableIntegerValue("cin_after"), 1);
}

TEST_F(Cinematic, TheCommandsHoldAndLoopFlags) {
    // The first four lines must keep the client in the cinematic state: argument 1, argument 2,
    // and two file names that do so without an argument. Argument 0 lets the video end by itself.
    struct Case {
        const char *line;
        const char *file;
        bool ends;
    } cases[] = {{"cinematic t.roq 1", "video/t.roq", false},
                 {"cinematic END.roq", "video/END.roq", false},
                 {"cinematic demoend.roq", "video/demoend.roq", false},
                 {"cinematic t.roq 2", "video/t.roq", false},
                 {"cinematic t.roq 0", "video/t.roq", true}};
    Cvar_Set("timescale", "10");
    for (const Case &c : cases) {
        Put(c.file, Video(3));
        Cmd_ExecuteString(c.line);
        ASSERT_EQ(cls.state, CA_CINEMATIC) << c.line;
        // Three frames are over in about 10 ms at this speed, so 300 ms separates a video that
        // ends from one that is held or loops.
        int end = Sys_Milliseconds() + 300;
        while (cls.state == CA_CINEMATIC && Sys_Milliseconds() < end) SCR_RunCinematic();
        EXPECT_EQ(cls.state == CA_DISCONNECTED, c.ends) << c.line;
        // Also called for the video that has already ended, and must leave the client disconnected
        // then too. For the others it clears the way for the next command.
        SCR_StopCinematic();
        EXPECT_EQ(cls.state, CA_DISCONNECTED) << c.line;
    }
}

// Escape, or any other key below 128, ends a full-screen video as its end
// would: back to disconnected, nextmap run.
TEST_F(Cinematic, AKeyStopsTheCommandsVideo) {
    // Sixty frames last two seconds at normal speed, so within this test it is the key that ends
    // the video, not its length.
    Put("video/t.roq", Video(60));
    for (int key : {(int)K_ESCAPE, (int)'a', (int)' '}) {
        // Each key leaves its own number, 97 for 'a' and 32 for the space, so a value left by the
        // key before cannot pass for this one's.
        Cvar_Set("nextmap", ("set cin_after " + std::to_string(key)).c_str());
        Cmd_ExecuteString("cinematic t.roq");
        ASSERT_EQ(cls.state, CA_CINEMATIC) << key;
        // A full press and release, so the key is not still held down when the next video starts.
        CL_KeyEvent(key, qtrue, 0);
        CL_KeyEvent(key, qfalse, 0);
        EXPECT_EQ(cls.state, CA_DISCONNECTED) << key;
        Cbuf_Execute(0);
        EXPECT_EQ(Cvar_VariableIntegerValue("cin_after"), key);
    }
}

}  // namespace
