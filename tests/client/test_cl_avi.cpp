// AVI capture on the real client and sound output: the commands' refusals
// and names, the frame-rate and audio checks, the header and index read by
// an independent RIFF walker, frames written through the frame writers
// checked by ffmpeg and ffprobe, the closes, and the faults of files that
// cannot be opened or written.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "client/cl_avi.h"
#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "support/test_support.h"
#include "win32/client/snddma.h"

namespace {

using tw::Shell;

// A file that cannot be opened gives an empty vector, the same as an empty file. Callers compare
// the size or the content with what they expect, so a missing file still fails the test.
std::vector<uint8_t> ReadAll(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

/* ------------------------------------------------------------- libjpeg */

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t> &rgb, int w, int h, int quality) {
    // The standard error manager ends the process on a fatal libjpeg error, so there is no failure
    // return to handle here.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The memory then belongs to this function, which frees it below.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Full-size chroma: the comparison then measures the two decoders'
    // colour conversions, not their different chroma upsampling.
    for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg takes rows through a non-const pointer but only reads them when compressing, so
        // casting the const away is harmless. The write advances next_scanline, which ends the
        // loop.
        JSAMPROW row = const_cast<uint8_t *>(&rgb[(size_t)c.next_scanline * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The pointer and size are final only after jpeg_finish_compress, and the bytes must be copied
    // out before the buffer is freed.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t> &jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    // The output colour space has to be set between reading the header and starting the
    // decompression. Three bytes per pixel below depend on it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // The output width and height are settled by jpeg_start_decompress, so the buffer cannot be
    // sized any earlier.
    std::vector<uint8_t> out((size_t)d.output_width * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[(size_t)d.output_scanline * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Peak signal-to-noise ratio in decibels over n bytes; higher means closer. If every byte is off
// by one, the mean square is 1 and the result is 10 * log10(65025), about 48.1. Equal inputs would
// divide by zero, so they return 99 instead.
double Psnr(const uint8_t *a, const uint8_t *b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; i++) sum += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * log10(255.0 * 255.0 / (sum / (double)n));
}

// A picture that changes from frame to frame: gradients and a moving bar.
std::vector<uint8_t> Picture(int w, int h, int frame) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgb[((size_t)y * w + x) * 3];
            // The bar is 40 pixels wide, repeats every 160 and moves 37 pixels to the left with
            // each frame. In frame 0 it covers x 0 to 39; in frame 1 the next one covers 123 to
            // 162. Frames that are swapped or repeated therefore do not match.
            bool bar = ((x + frame * 37) / 40) % 4 == 0;
            p[0] = (uint8_t)(x * 255 / w);
            p[1] = (uint8_t)(y * 255 / h);
            // Blue outside the bar also tells the frames apart: 0, 40, 80 and so on. It stays
            // within a byte up to frame 6 (240), and the tests here use at most five frames.
            p[2] = bar ? 230 : (uint8_t)(frame * 40);
        }
    return rgb;
}

/* ------------------------------------------------------------- fixture */

class Capture : public tw::ClientStarted {
protected:
    // The "video" command is refused unless a demo is playing, so the flag is raised once the base
    // fixture has started the client.
    void SetUp() override {
        tw::ClientStarted::SetUp();
        clc.demoplaying = qtrue;
    }
    // The capture is closed first, while the client and the scratch folder still exist. The
    // client's state is global, so the flag and the connection state are put back before the base
    // fixture shuts down.
    void TearDown() override {
        CL_CloseAVI();
        clc.demoplaying = qfalse;
        cls.state = CA_DISCONNECTED;
        tw::ClientStarted::TearDown();
    }
    std::string OnDisk(const std::string &game) const { return dir.file(std::string(BASEGAME) + "/" + game); }
    bool Exists(const std::string &game) const { return access(OnDisk(game).c_str(), F_OK) == 0; }
    // The RIFF walker's verdict on a capture, with the fields it must hold.
    std::string Walk(const std::string &game, const std::string &expect, int *status) const {
        // The path is quoted but the expectations are not, so the shell splits "video=5 audio=5"
        // into separate arguments for the script. A status other than 0 means the walk failed, and
        // the returned text says why.
        return Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/client/avi_check.py '" + OnDisk(game) +
                         "' " + expect,
                     status);
    }
    std::string Ffmpeg(const std::string &args, int *status) const {
        // Standard input is closed to ffmpeg so that it cannot wait for keys, and -y lets it
        // overwrite an existing output without asking. At this log level its output is errors
        // only.
        return Shell("/usr/bin/ffmpeg -nostdin -v error -y " + args, status);
    }
};

/* ------------------------------------------------------------- commands */

TEST_F(Capture, VideoOnlyWhileADemoPlays) {
    // SetUp has pretended that a demo plays, so this test has to take that back.
    clc.demoplaying = qfalse;
    tw::PrintCapture capture;
    Cmd_ExecuteString("video live");
    EXPECT_NE(capture.text().find("The video command can only be used when playing back demos\n"), std::string::npos)
        << capture.text();
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_FALSE(Exists("videos/live.avi"));
}

TEST_F(Capture, NamesRunFromVideo0000UntilNoneIsFree) {
    for (const char *expect : {"videos/video0000.avi", "videos/video0001.avi"}) {
        // Without a name the command takes the first free number. The file left by the first round
        // is what moves the second round on to 0001.
        Cmd_ExecuteString("video");
        ASSERT_TRUE(CL_VideoRecording()) << expect;
        tw::PrintCapture capture;
        Cmd_ExecuteString("stopvideo");
        EXPECT_NE(capture.text().find(std::string("Wrote 0:0 frames to ") + expect + "\n"), std::string::npos)
            << capture.text();
        EXPECT_TRUE(Exists(expect));
    }
    Cmd_ExecuteString("video cap");
    EXPECT_TRUE(CL_VideoRecording());
    CL_CloseAVI();
    EXPECT_TRUE(Exists("videos/cap.avi"));

    // Numbers 0 and 1 were taken by the captures above, so empty files from 2 to 9999 use up the
    // rest. The videos folder already exists by now, which a plain fopen needs.
    for (int i = 2; i <= 9999; i++) {
        char name[64];
        snprintf(name, sizeof name, "videos/video%04d.avi", i);
        FILE *f = fopen(OnDisk(name).c_str(), "wb");
        ASSERT_TRUE(f) << name;
        fclose(f);
    }
    tw::PrintCapture capture;
    Cmd_ExecuteString("video");
    EXPECT_NE(capture.text().find("^1ERROR: no free file names to create video\n"), std::string::npos)
        << capture.text();
    EXPECT_FALSE(CL_VideoRecording());
}

// A name from command text stays a file under "videos/".
TEST_F(Capture, ANameLeavingTheVideoFolderIsRefused) {
    // The names climb out directly, start at the root, climb out from inside a subfolder, and
    // contain a double colon.
    for (const char *name : {"../../escape", "/abs", "a/../../b", "c::d"}) {
        Cmd_ExecuteString(va("video %s", name));
        EXPECT_FALSE(CL_VideoRecording()) << name;
    }
}

TEST_F(Capture, FrameRatesBelowOneAreRefusedAndNonDivisorsWarned) {
    // The table's suggestions hold only for this output rate. 22050 / 24 is 918.75, and the next
    // lower rate that divides evenly is 21 (1050 samples a frame). For 40 it is 35 (630 samples),
    // while 25 and 30 give 882 and 735 and need no warning.
    ASSERT_EQ(dma.speed, 22050);
    struct Case {
        const char *rate;
        bool opens;
        const char *message;  // null: no warning at all
    } cases[] = {
        {"0", false, "^1cl_aviFrameRate must be >= 1\n"},
        {"-3", false, "^1cl_aviFrameRate must be >= 1\n"},
        {"24", true, "^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 21\n"},
        {"25", true, nullptr},
        {"30", true, nullptr},
        {"40", true, "^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 35\n"},
    };
    for (const Case &c : cases) {
        Cvar_Set("cl_aviFrameRate", c.rate);
        tw::PrintCapture capture;
        Cmd_ExecuteString("video rate");
        EXPECT_EQ(CL_VideoRecording(), c.opens) << c.rate;
        if (c.message) {
            EXPECT_NE(capture.text().find(c.message), std::string::npos) << c.rate << ": " << capture.text();
        } else {
            EXPECT_EQ(capture.text().find("WARNING"), std::string::npos) << c.rate << ": " << capture.text();
        }
        // Every row uses the same file name, so a capture that did open must be closed before the
        // next row. After a refused rate there is nothing to close, and the call has to put up
        // with that.
        CL_CloseAVI();
    }
}

TEST_F(Capture, AudioOnlyFor16BitStereoAndNotWithOpenAL) {
    struct Case {
        const char *backend;
        int channels;
        const char *initsound;
        int streams;
        const char *message;
    } cases[] = {
        {"", 2, "1", 2, nullptr},
        {"openal", 2, "1", 1,
         "^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n"},
        {"", 1, "1", 1, "^3WARNING: Audio format of 16 bit/1 channels not supported"},
        {"", 2, "0", 1, nullptr},
    };
    for (const Case &c : cases) {
        Cvar_Get("s_backend", "", 0);
        Cvar_Set("s_backend", c.backend);
        Cvar_Set("s_initsound", c.initsound);
        int channels = dma.channels;
        // The channel count is faked only while the command runs, as the format is judged when the
        // capture opens. It is restored before the ASSERT, which returns from the test on failure
        // and would otherwise leave the real sound output with a wrong count.
        dma.channels = c.channels;
        tw::PrintCapture capture;
        Cmd_ExecuteString("video sound");
        dma.channels = channels;
        ASSERT_TRUE(CL_VideoRecording());
        CL_CloseAVI();
        if (c.message) {
            EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        }
        int status = 0;
        std::string out = Walk("videos/sound.avi", "streams=" + std::to_string(c.streams), &status);
        EXPECT_EQ(status, 0) << c.backend << " " << c.channels << ": " << out;
    }
}

/* --------------------------------------------------------------- header */

TEST_F(Capture, AClosedCaptureIsAWellFormedEmptyFile) {
    Cvar_Set("cl_aviFrameRate", "30");
    Cmd_ExecuteString("video empty");
    ASSERT_TRUE(CL_VideoRecording());
    // While a capture is open its index is collected in a side file next to it, and the close
    // moves the entries into the AVI and deletes that file.
    EXPECT_TRUE(Exists("videos/empty.avi.index.dat"));
    CL_CloseAVI();
    EXPECT_FALSE(Exists("videos/empty.avi.index.dat")) << "the side file is deleted";
    int status = 0;
    // The period is the frame time in whole microseconds: 1000000 / 30 is 33333 after truncation.
    // Width and height come from the client's own window settings.
    std::string expect = "video=0 audio=0 audiobytes=0 mjpeg=1 fps=30 streams=2 rate=22050 channels=2 width=" +
                         std::to_string(cls.glconfig.vidWidth) + " height=" + std::to_string(cls.glconfig.vidHeight) +
                         " period=33333 flags=272";
    std::string out = Walk("videos/empty.avi", expect, &status);
    EXPECT_EQ(status, 0) << out;
    // ffprobe is a second reader, independent of the walker. Both streams must be recognised from
    // the headers alone, since the file holds no frames.
    out = Shell(
        "/usr/bin/ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of "
        "compact '" +
            OnDisk("videos/empty.avi") + "'",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("codec_name=mjpeg"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=pcm_s16le"), std::string::npos) << out;
}

TEST_F(Capture, TheChunkStackHasBothEdges) {
    CL_AVIResetHeader();
    // Exactly AVI_MAX_CHUNKS nested chunks must fit, so only the one opened after this loop may
    // drop.
    for (int i = 0; i < AVI_MAX_CHUNKS; i++) CL_AVIOpenChunk("LIST", "test");
    tw::ExpectDrop([] { CL_AVIOpenChunk("LIST", "test"); }, "ERROR: Top of chunkstack breached\n");
    // The first half leaves the stack full, so it is emptied here. One open and one close bring it
    // back to empty, and the extra close then has to drop.
    CL_AVIResetHeader();
    CL_AVIOpenChunk("JUNK", nullptr);
    CL_AVICloseChunk();
    tw::ExpectDrop([] { CL_AVICloseChunk(); }, "ERROR: Bottom of chunkstack breached\n");
}

/* --------------------------------------------------------------- frames */

TEST_F(Capture, MotionJpegFramesAndSoundDecodeAsWritten) {
    const int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
    Cvar_Set("cl_aviFrameRate", "25");
    Cmd_ExecuteString("video mjpeg");
    ASSERT_TRUE(CL_VideoRecording());
    // The encoded frames and the sound are kept as written, for comparison with what ffmpeg
    // decodes after the close.
    std::vector<std::vector<uint8_t>> jpegs;
    std::vector<uint8_t> pcm;
    for (int f = 0; f < 5; f++) {
        jpegs.push_back(EncodeJpeg(Picture(w, h, f), w, h, 90));
        CL_WriteAVIVideoFrame(jpegs.back().data(), (int)jpegs.back().size());
        // a video frame's worth of a stereo ramp: 882 pairs at 25 a second
        std::vector<int16_t> s(2 * 882);
        // The ramp runs on across frames, as 1764 is 2 * 882 values, so a lost or swapped block of
        // sound shows up. Late in the last frame it passes the 16-bit range and wraps: the final
        // value, 8819 * 7 - 20000 = 41733, is stored as -23803.
        for (size_t i = 0; i < s.size(); i++) s[i] = (int16_t)((f * 1764 + (int)i) * 7 - 20000);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(s.data());
        pcm.insert(pcm.end(), b, b + s.size() * 2);
        // Each call hands over 882 pairs of 4 bytes, 3528 in all, which is exactly one frame's
        // worth of sound. That is why five audio chunks are expected beside the five video chunks.
        CL_WriteAVIAudioFrame(b, (int)(s.size() * 2));
    }
    tw::PrintCapture capture;
    CL_CloseAVI();
    EXPECT_NE(capture.text().find("Wrote 5:5 frames to videos/mjpeg.avi\n"), std::string::npos) << capture.text();

    int status = 0;
    std::string file = OnDisk("videos/mjpeg.avi");
    std::string out = Walk("videos/mjpeg.avi", "video=5 audio=5 audiobytes=" + std::to_string(pcm.size()), &status);
    ASSERT_EQ(status, 0) << out;
    // This run discards the output; -xerror makes ffmpeg stop with a failure status at an error it
    // might otherwise only report.
    out = Ffmpeg("-xerror -i '" + file + "' -f null -", &status);
    EXPECT_EQ(status, 0) << out;
    out = Shell(
        "/usr/bin/ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,width,height,sample_rate,channels,nb_read_frames -of compact '" +
            file + "'",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("codec_name=mjpeg|width=" + std::to_string(w) + "|height=" + std::to_string(h)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("nb_read_frames=5"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=pcm_s16le|sample_rate=22050|channels=2"), std::string::npos) << out;

    std::string rgb = dir.file("mjpeg.rgb"), s16 = dir.file("mjpeg.pcm");
    // The scaler flags ask for accurate rounding and full chroma, which keeps ffmpeg's colour
    // conversion near libjpeg's. Sound is written out as plain 16-bit samples and needs no
    // tolerance.
    out = Ffmpeg("-i '" + file + "' -map 0:v -sws_flags accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 '" +
                     rgb + "' -map 0:a -f s16le '" + s16 + "'",
                 &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> frames = ReadAll(rgb);
    size_t frameBytes = (size_t)w * h * 3;
    // The loop below indexes into this buffer by frame number, so a wrong size must end the test
    // here.
    ASSERT_EQ(frames.size(), 5 * frameBytes);
    for (int f = 0; f < 5; f++) {
        // Both sides decode the same JPEG data, so the loss from encoding cancels out and only
        // decoder rounding remains. The limit of 40 dB allows a mean square error of about 6.5 per
        // byte.
        std::vector<uint8_t> ours = DecodeJpeg(jpegs[f]);
        EXPECT_GE(Psnr(ours.data(), &frames[f * frameBytes], frameBytes), 40.0) << "frame " << f;
    }
    EXPECT_EQ(ReadAll(s16), pcm);
}

TEST_F(Capture, RawFramesDecodeByteForByte) {
    const int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
    // Rows of an uncompressed AVI frame are padded to 4 bytes. A width divisible by 4 needs no
    // padding, for example 640 * 3 = 1920, so the frame can be built as one tight block.
    ASSERT_EQ(w % 4, 0) << "rows of 24-bit frames are whole words";
    Cvar_Set("cl_aviMotionJpeg", "0");
    // With sound off no audio stream is made, which the walker confirms below with streams=1.
    Cvar_Set("s_initsound", "0");
    Cmd_ExecuteString("video raw");
    ASSERT_TRUE(CL_VideoRecording());
    std::vector<std::vector<uint8_t>> pictures;
    for (int f = 0; f < 3; f++) {
        pictures.push_back(Picture(w, h, f));
        // bottom-up rows of blue, green, red
        std::vector<uint8_t> dib((size_t)w * h * 3);
        // Picture row 0 goes to the last stored row, h - 1, and index 2 - c swaps red and blue
        // while green stays in place.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < 3; c++)
                    dib[((size_t)(h - 1 - y) * w + x) * 3 + c] = pictures.back()[((size_t)y * w + x) * 3 + 2 - c];
        CL_WriteAVIVideoFrame(dib.data(), (int)dib.size());
    }
    CL_CloseAVI();
    int status = 0;
    std::string file = OnDisk("videos/raw.avi");
    std::string out = Walk("videos/raw.avi", "video=3 audio=0 mjpeg=0 streams=1", &status);
    ASSERT_EQ(status, 0) << out;
    out = Ffmpeg("-xerror -i '" + file + "' -f null -", &status);
    EXPECT_EQ(status, 0) << out;
    out = Shell("/usr/bin/ffprobe -v error -show_entries stream=codec_name -of compact '" + file + "'", &status);
    EXPECT_NE(out.find("codec_name=rawvideo"), std::string::npos) << out;
    std::string rgb = dir.file("raw.rgb");
    out = Ffmpeg("-i '" + file + "' -f rawvideo -pix_fmt rgb24 '" + rgb + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> frames = ReadAll(rgb);
    std::vector<uint8_t> expect;
    for (const auto &p : pictures) expect.insert(expect.end(), p.begin(), p.end());
    // Nothing is lossy on this path, so the bytes must be equal. Comparing inside EXPECT_TRUE
    // makes a failure print the two sizes and not millions of byte values.
    EXPECT_TRUE(frames == expect) << "decoded " << frames.size() << " bytes of " << expect.size();
}

// Sound comes in odd amounts; more than the buffer holds is cut, with a
// warning, and never written past it.
TEST_F(Capture, AudioBeyondTheBufferIsTruncated) {
    Cvar_Set("cl_aviFrameRate", "1");  // a frame's worth is 88200 bytes: never reached
    Cmd_ExecuteString("video over");
    ASSERT_TRUE(CL_VideoRecording());
    // Two writes of 30000 bytes make 60000, more than the buffer holds. The warning is looked for
    // only after the second.
    std::vector<uint8_t> pcm(30000, 0x11);
    CL_WriteAVIAudioFrame(pcm.data(), (int)pcm.size());
    tw::PrintCapture capture;
    CL_WriteAVIAudioFrame(pcm.data(), (int)pcm.size());
    EXPECT_NE(capture.text().find("^3WARNING: Audio capture buffer overflow -- truncating\n"), std::string::npos)
        << capture.text();
    CL_CloseAVI();
    int status = 0;
    // Because a frame's worth is never reached, the sound waits in the buffer until the close
    // writes it as a single chunk. Its size is the full buffer: the second write was cut, not
    // dropped as a whole.
    std::string out = Walk("videos/over.avi", "audio=1 audiobytes=" + std::to_string(AVI_AUDIO_BUFFER), &status);
    EXPECT_EQ(status, 0) << out;
}

/* ------------------------------------------------------------ the close */

TEST_F(Capture, DisconnectAndVidRestartCloseTheCapture) {
    // Each way of ending must finish the file properly, as the "Wrote" line shows. The name is
    // reused, so a capture left open would also disturb the next round.
    for (const char *how : {"disconnect", "vid_restart", "stopvideo"}) {
        Cmd_ExecuteString("video close");
        ASSERT_TRUE(CL_VideoRecording()) << how;
        tw::PrintCapture capture;
        if (!strcmp(how, "disconnect"))
            CL_Disconnect(qtrue);
        else
            Cmd_ExecuteString(how);
        EXPECT_FALSE(CL_VideoRecording()) << how;
        EXPECT_NE(capture.text().find("Wrote 0:0 frames to videos/close.avi\n"), std::string::npos)
            << how << ": " << capture.text();
        clc.demoplaying = qtrue;  // the disconnect cleared it
    }
}

// The index leaves the side file in whole blocks and a short last one: a
// few hundred entries cross several 2048-byte blocks.
TEST_F(Capture, AnIndexOfManyBlocksArrivesWhole) {
    Cvar_Set("s_initsound", "0");
    Cmd_ExecuteString("video many");
    ASSERT_TRUE(CL_VideoRecording());
    uint8_t frame[7] = {1, 2, 3, 4, 5, 6, 7};
    // The sizes run from 1 to 7 bytes, so odd chunks with their pad byte are mixed with even ones.
    // At 16 bytes an entry, 300 entries make 4800 bytes: two full blocks of 2048 and a last one of
    // 704. The contents are not real JPEGs, so only the walker reads this file.
    for (int i = 0; i < 300; i++) CL_WriteAVIVideoFrame(frame, 1 + i % 7);
    CL_CloseAVI();
    int status = 0;
    std::string out = Walk("videos/many.avi", "video=300", &status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(Capture, TheFrameTimeIsFixedWhileCapturing) {
    Cvar_Set("timescale", "2");
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set("cl_forceavidemo", "1");
    Cmd_ExecuteString("video timed");
    ASSERT_TRUE(CL_VideoRecording());
    // At 25 frames a second a frame lasts 40 ms, and a timescale of 2 makes that 80. The real time
    // passed in must make no difference, whether it is shorter or longer.
    for (int msec : {1, 16, 250}) {
        CL_Frame(msec);
        EXPECT_EQ(cls.frametime, 80) << msec;
    }
    CL_CloseAVI();
    // After the close the time passed in counts again. The 16 arrives unchanged although timescale
    // is still 2, so a leftover fixed step would show at once.
    CL_Frame(16);
    EXPECT_EQ(cls.frametime, 16);
}

/* --------------------------------------------------------------- faults */

// A capture whose files cannot be made says which one, and "video" does
// not look as if it worked.
TEST_F(Capture, FilesThatCannotBeOpenedAreNamed) {
    // A folder standing where a file should go makes opening for writing fail whatever the user's
    // permissions. The first blocks the AVI itself, the second only its index side file, so both
    // opens are covered.
    ASSERT_EQ(
        system(("mkdir -p '" + OnDisk("videos/dir.avi") + "' '" + OnDisk("videos/side.avi.index.dat") + "'").c_str()),
        0);
    struct Case {
        const char *name, *file;
    } cases[] = {{"dir", "videos/dir.avi"}, {"side", "videos/side.avi.index.dat"}};
    for (const Case &c : cases) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(va("video %s", c.name));
        EXPECT_FALSE(CL_VideoRecording()) << c.name;
        EXPECT_NE(capture.text().find(std::string("couldn't open ") + c.file + " for writing"), std::string::npos)
            << capture.text();
    }
}

TEST_F(Capture, AShortWriteEndsTheCaptureWithTheDropError) {
    // The device /dev/full can be opened, but writes to it fail for lack of space. The link
    // therefore lets the capture start and puts the fault in the writing.
    ASSERT_EQ(
        system(("mkdir -p '" + OnDisk("videos") + "' && ln -s /dev/full '" + OnDisk("videos/full.avi") + "'").c_str()),
        0);
    Cmd_ExecuteString("video full");
    ASSERT_TRUE(CL_VideoRecording());
    // A frame of 64 KiB is too large to wait in an ordinary file buffer, so the failure has to
    // come up during this call and not at the close.
    std::vector<uint8_t> big(1 << 16, 0x55);
    tw::ExpectDrop([&] { CL_WriteAVIVideoFrame(big.data(), (int)big.size()); }, "Failed to write avi file\n");
    // The drop must leave no half-open capture behind: recording has ended and the side file is
    // gone, even though the close could not complete the AVI.
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_FALSE(Exists("videos/full.avi.index.dat"));
}

}  // namespace
