// Downloads from the server, fed block by block as the parser would: the
// needed list and its order, acknowledgements, the temporary file and its
// rename, blocks out of turn, a transfer cut short, the server's refusal,
// the client's own refusal and the warning when downloads are off.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "net/netchan.h"
#include "support/test_support.h"

namespace {

// Plays the server's side of a file download by handing hand-built blocks to CL_ParseDownload and
// checking the commands the client queues in reply. A test names the needed files with
// ReferencePaks and starts with CL_InitDownloads; Block then delivers data, and Sent returns the
// replies since it was last called. Progress lives in clc, in the cl_download cvars and in files
// under the test folder, so blocks must follow the order in which the client asks for them, except
// where a test breaks that order on purpose.
class ClDownloadTest : public tw::ClientRunning {
protected:
    // The default stands for "use bytes.size()". It lies outside the 16-bit count field, so it
    // cannot clash with a count a test wants to send, such as -2.
    static constexpr int kBytesCount = 1 << 20;  // the count is the bytes' own
    void SetUp() override {
        tw::ClientRunning::SetUp();
        // A connection over loopback: the acknowledgement packets go nowhere.
        netadr_t server = {};
        server.type = NA_LOOPBACK;
        Netchan_Setup(NS_CLIENT, &clc.netchan, server, 7);
        cls.state = CA_CONNECTED;
        clc.checksumFeed = 0x1234;
        Cvar_Set("cl_allowDownload", "1");
    }
    // The reliable commands queued since the last call.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        // The commands sit in a ring, and the mask turns a running sequence number into a slot.
        // More commands between two calls than the ring has slots would overwrite the oldest.
        for (int i = seen_ + 1; i <= clc.reliableSequence; i++)
            out.push_back(clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)]);
        // Also acknowledges the commands, as a server would, so that unacknowledged ones do not
        // pile up over a long test.
        seen_ = clc.reliableAcknowledge = clc.reliableSequence;
        return out;
    }

    // One svc_download block (without the operation byte) through the parser's
    // download reader; a marker behind it shows the block was read whole.
    void Block(int block, int size, const std::string &bytes, int count = kBytesCount) {
        static byte buffer[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteShort(&msg, block);
        // The total size travels in block 0 alone; for later blocks the size argument is ignored.
        if (block == 0) MSG_WriteLong(&msg, size);
        MSG_WriteShort(&msg, count == kBytesCount ? (int)bytes.size() : count);
        MSG_WriteData(&msg, bytes.data(), bytes.size());
        MSG_WriteLong(&msg, 0x5eed);
        MSG_BeginReading(&msg);
        CL_ParseDownload(&msg);
        // Holds for ignored blocks too: their data must still be read, or the next operation in
        // the message would start in the wrong place. When the reader drops, this line is not
        // reached.
        EXPECT_EQ(MSG_ReadLong(&msg), 0x5eed);
    }

    // The two lists run in parallel, separated by spaces: the first checksum belongs to the first
    // name. Names come without the .pk3 extension.
    void ReferencePaks(const char *sums, const char *names) { FS_PureServerSetReferencedPaks(sums, names); }

    std::string Home(const std::string &rel) const { return dir.file(rel); }
    static bool Exists(const std::string &path) { return std::ifstream(path).good(); }
    static std::string Contents(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    int seen_ = 0;
};

// 2048 bytes and 9 bytes, so the first file is 2057 bytes long and arrives in two blocks of data.
const std::string kA1(2048, 'a'), kA2 = "tail of a", kB = "all of b";

TEST_F(ClDownloadTest, TwoNeededPaksArriveInOrderThenTheFileSystemRestartsAndDonedlGoes) {
    ReferencePaks("111 222", "Tarnwheel/extra_a Tarnwheel/extra_b");
    tw::PrintCapture capture;
    CL_InitDownloads();
    EXPECT_NE(capture.text().find("Need paks: @Tarnwheel/extra_a.pk3@Tarnwheel/extra_a.pk3"
                                  "@Tarnwheel/extra_b.pk3@Tarnwheel/extra_b.pk3\n"),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(cls.state, CA_CONNECTED);
    // One file is requested at a time; the second has to wait until the first is finished.
    EXPECT_EQ(Sent(), std::vector<std::string>{"download Tarnwheel/extra_a.pk3"});
    EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "Tarnwheel/extra_a.pk3");
    EXPECT_STREQ(clc.downloadTempName, "Tarnwheel/extra_a.pk3.tmp");

    Block(0, (int)(kA1.size() + kA2.size()), kA1);
    EXPECT_TRUE(Exists(Home("Tarnwheel/extra_a.pk3.tmp")));
    EXPECT_STREQ(Cvar_VariableString("cl_downloadSize"), "2057");
    Block(1, 0, kA2);
    EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), "2057");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"nextdl 0", "nextdl 1"}));
    // An empty block ends the transfer. It is acknowledged like the others, before the next file
    // is requested, and the final name appears at this point, so an unfinished file is not found
    // under it.
    Block(2, 0, "");
    // a.pk3 is whole and renamed; b.pk3 is asked for next
    EXPECT_EQ(Contents(Home("Tarnwheel/extra_a.pk3")), kA1 + kA2);
    EXPECT_FALSE(Exists(Home("Tarnwheel/extra_a.pk3.tmp")));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"nextdl 2", "download Tarnwheel/extra_b.pk3"}));

    Block(0, (int)kB.size(), kB);
    Block(1, 0, "");
    EXPECT_EQ(Contents(Home("Tarnwheel/extra_b.pk3")), kB);
    // With no file left, donedl takes the place of another download request.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"nextdl 0", "nextdl 1", "donedl"}));
    EXPECT_EQ(cls.state, CA_CONNECTED);  // the fresh gamestate loads the level
    EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "");
    EXPECT_FALSE(clc.downloadRestart);
}

TEST_F(ClDownloadTest, BlocksOutOfTurnAreIgnoredWithoutAnAcknowledgement) {
    ReferencePaks("111", "Tarnwheel/extra_a");
    CL_InitDownloads();
    Sent();
    Block(0, 4000, kA1);
    Block(0, 4000, kA1);  // sent again by the server
    // After block 0 the client expects block 1, so both the repeated 0 and the early 3 are passed
    // over. The count stays at 2048 and the single acknowledgement is the one for the first copy.
    Block(3, 0, "ahead");
    EXPECT_EQ(Sent(), std::vector<std::string>{"nextdl 0"});
    EXPECT_EQ(clc.downloadBlock, 1);
    EXPECT_EQ(clc.downloadCount, 2048);
}

TEST_F(ClDownloadTest, ATransferCutShortIsDeletedAndTheNextFileFollows) {
    ReferencePaks("111 222", "Tarnwheel/extra_a Tarnwheel/extra_b");
    CL_InitDownloads();
    Sent();
    Block(0, 10000, kA1);
    tw::PrintCapture capture;
    // The end block comes after 2048 of 10000 bytes. It is still acknowledged, but the temporary
    // file is deleted instead of renamed, and the queue moves on.
    Block(1, 0, "");
    EXPECT_NE(capture.text().find("Download of Tarnwheel/extra_a.pk3 ended after 2048 of 10000 bytes; the file is "
                                  "deleted\n"),
              std::string::npos)
        << capture.text();
    EXPECT_FALSE(Exists(Home("Tarnwheel/extra_a.pk3")));
    EXPECT_FALSE(Exists(Home("Tarnwheel/extra_a.pk3.tmp")));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"nextdl 0", "nextdl 1", "download Tarnwheel/extra_b.pk3"}));
}

TEST_F(ClDownloadTest, TheServersRefusalIsTheDropErrorWithItsReason) {
    ReferencePaks("111", "Tarnwheel/extra_a");
    CL_InitDownloads();
    static byte buffer[256];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteShort(&msg, 0);
    // A size of -1 in block 0 means refusal, and a string with the reason follows in place of the
    // count and data. Block cannot build this form, so the message is written by hand.
    MSG_WriteLong(&msg, -1);
    MSG_WriteString(&msg, "File \"Tarnwheel/extra_a.pk3\" not found on server for autodownloading.\n");
    MSG_BeginReading(&msg);
    tw::ExpectDrop([&] { CL_ParseDownload(&msg); },
                   "File \"Tarnwheel/extra_a.pk3\" not found on server for autodownloading.\n");
}

TEST_F(ClDownloadTest, ANegativeOrOversizedChunkIsTheDropErrorDuringADownloadToo) {
    ReferencePaks("111", "Tarnwheel/extra_a");
    CL_InitDownloads();
    // The count is sent as given while no bytes follow, so the drop must come from the negative
    // number itself.
    tw::ExpectDrop([&] { Block(0, 10, "", -2); }, "CL_ParseDownload: Invalid size -2 for download chunk.");
}

TEST_F(ClDownloadTest, BitFourRefusesTransfersOverTheGameConnection) {
    // 5 is 4 + 1: bit one turns downloads on and bit four rules out the game connection, so the
    // start of the download already drops.
    Cvar_Set("cl_allowDownload", "5");
    ReferencePaks("111", "Tarnwheel/extra_a");
    tw::ExpectDrop([] { CL_InitDownloads(); }, "UDP Downloads are disabled on your client. (cl_allowDownload is 5)");
}

TEST_F(ClDownloadTest, AFileThatCannotBeCreatedSkipsToTheNext) {
    ReferencePaks("111 222", "Tarnwheel/extra_a Tarnwheel/extra_b");
    CL_InitDownloads();
    Sent();
    // a folder where the temporary file would go
    dir.write("Tarnwheel/extra_a.pk3.tmp/x", "");
    tw::PrintCapture capture;
    // The temporary file is opened when the first block arrives, not at the request. A folder of
    // that name makes this fail, and the client answers with stopdl instead of an acknowledgement.
    Block(0, 5, "12345");
    EXPECT_NE(capture.text().find("Could not create Tarnwheel/extra_a.pk3.tmp\n"), std::string::npos)
        << capture.text();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"stopdl", "download Tarnwheel/extra_b.pk3"}));
}

TEST_F(ClDownloadTest, WithoutBitOneTheMissingFilesAreNamedAndTheLevelLoads) {
    Cvar_Set("cl_allowDownload", "0");
    InstallSampleModule();
    ReferencePaks("111", "Tarnwheel/extra_a");
    const char *info = "\\mapname\\sample";
    // Configstring 0 must name a map, as the level load starts at once when nothing is downloaded.
    cl.gameState.stringOffsets[0] = 1;
    strcpy(cl.gameState.stringData + 1, info);
    tw::PrintCapture capture;
    // The level load runs on into the client-game module's start, which
    // may end in a drop error (and its disconnect); the warning comes first.
    const std::string error = tw::DropError([&] { CL_InitDownloads(); });
    EXPECT_NE(capture.text().find("\nWARNING: You are missing some files referenced by the server:\n"
                                  "Tarnwheel/extra_a.pk3\nYou might not be able to join the game\n"
                                  "Go to the setting menu to turn on autodownload, or get the file elsewhere\n\n"),
              std::string::npos)
        << capture.text();
    // Either outcome shows that loading went ahead without waiting for the missing file.
    EXPECT_TRUE(error == "CL_InitCGameImport failed" || cls.state >= CA_LOADING) << error;
    EXPECT_TRUE(Sent().empty());
}

}  // namespace

namespace {

// The count promises more than the message holds: nothing of it is kept.
TEST_F(ClDownloadTest, ABlockCutOffByTheMessageEndIsTheDropErrorAndWritesNothing) {
    ReferencePaks("111", "Tarnwheel/extra_a");
    CL_InitDownloads();
    Sent();
    static byte buffer[256];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteShort(&msg, 0);
    MSG_WriteLong(&msg, 100);
    MSG_WriteShort(&msg, 100);
    MSG_WriteData(&msg, "ten bytes!", 10);
    MSG_BeginReading(&msg);
    tw::ExpectDrop([&] { CL_ParseDownload(&msg); }, "CL_ParseServerMessage: read past end of server message");
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Exists(Home("Tarnwheel/extra_a.pk3.tmp")));
}

}  // namespace
