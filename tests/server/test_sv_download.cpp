// File downloads to clients: which files may leave (referenced pk3 files
// only, never base ones, only when enabled, never by a name reaching out of
// the game's folders), the blocks on the wire and their window,
// acknowledgements, resending and a lying acknowledge, and files that
// shrink under the transfer or are too large for the size field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/files_fixture.h"
#include "server/server_fixture.h"

namespace {

// One download block as the client reads it, or a refusal.
struct Block {
    int number = -1;
    int fileSize = 0;  // block 0 only
    std::string data;
    std::string refusal;
};

class DownloadTest : public ServerTest {
protected:
    void SetUp() override {
        // The archives must be on the search path when it is built.
        std::mt19937 rng(3);
        std::string payload;
        for (int i = 0; i < 4700; i++) payload += (char)(rng() & 0xFF);
        fstest::MakeZip(base_, base_.file(std::string(BASEGAME) + "/extra.pk3"), {{"data/extra.txt", payload}},
                        false);
        fstest::MakeZip(base_, base_.file(std::string(BASEGAME) + "/pak0.pk3"), {{"data/base.txt", "base"}});
        ServerTest::SetUp();
        Cvar_Set("sv_maxclients", "8");
        Spawn("room");
        // Reading from both makes them referenced.
        void *buf = nullptr;
        ASSERT_GT(FS_ReadFile("data/extra.txt", &buf), 0);
        FS_FreeFile(buf);
        ASSERT_GT(FS_ReadFile("data/base.txt", &buf), 0);
        FS_FreeFile(buf);
        extra_ = base_.read(std::string(BASEGAME) + "/extra.pk3");
        cl_ = Occupy(0, CS_CONNECTED, NA_BOT);
        cl_->rate = 0;
        Cvar_Set("sv_allowDownload", "1");
    }
    void TearDown() override {
        SV_EndDownload(cl_);
        ServerTest::TearDown();
    }

    void Command(const char *text) {
        Cmd_TokenizeString(text);
        const std::string name = Cmd_Argv(0);
        if (name == "download") SV_BeginDownload_f(cl_);
        else if (name == "nextdl") SV_NextDownload_f(cl_);
        else if (name == "stopdl") SV_StopDownload_f(cl_);
    }

    // What one message to the client carries.
    std::vector<Block> Write() {
        static byte buf[MAX_MSGLEN + 2];
        msg_t m;
        MSG_Init(&m, buf, MAX_MSGLEN);
        SV_WriteDownloadToClient(cl_, &m);
        MSG_BeginReading(&m);
        std::vector<Block> out;
        while (m.readcount < (int)m.cursize) {
            int op = MSG_ReadByte(&m);
            if (op != 6) break;
            Block b;
            b.number = MSG_ReadShort(&m);
            if (b.number == 0) {
                b.fileSize = MSG_ReadLong(&m);
                if (b.fileSize == -1) {
                    b.refusal = MSG_ReadString(&m);
                    out.push_back(b);
                    continue;
                }
            }
            int size = MSG_ReadShort(&m);
            for (int i = 0; i < size; i++) b.data += (char)MSG_ReadByte(&m);
            out.push_back(b);
        }
        return out;
    }

    client_t *cl_ = nullptr;
    std::string extra_;
};

TEST_F(DownloadTest, RefusalsSayWhy) {
    const std::string base = BASEGAME;
    struct Case {
        const char *file;
        const char *allow;
        const char *pure;
        const char *reason;
    } cases[] = {
        {"autoexec.cfg", "1", "0", "is not referenced and cannot be downloaded."},
        {"other.pk3", "1", "0", "is not referenced"},
        {"pak0.pk3", "1", "0", "base pk3"},
        {"extra.pk3", "0", "1", "before you can connect to this pure server."},
        {"extra.pk3", "5", "0", "The server you are connecting to is not a pure server"},
    };
    for (const Case &c : cases) {
        Cvar_Set("sv_allowDownload", c.allow);
        Cvar_Set("sv_pure", c.pure);
        Command(("download " + base + "/" + c.file).c_str());
        tw::PrintCapture cap;
        std::vector<Block> blocks = Write();
        ASSERT_EQ(blocks.size(), 1u) << c.file;
        EXPECT_EQ(blocks[0].number, 0);
        EXPECT_EQ(blocks[0].fileSize, -1);
        EXPECT_NE(blocks[0].refusal.find(c.reason), std::string::npos) << c.file << ": " << blocks[0].refusal;
        EXPECT_NE(cap.text().find("clientDownload: 0 : "), std::string::npos) << cap.text();
        EXPECT_EQ(cl_->downloadName[0], 0) << "a refusal ends the download";
        EXPECT_TRUE(Write().empty());
    }
}

// One block a message at rate 0: blocks of 2048 and the rest, then an
// empty end block; only block 0 carries the size; the end's acknowledge
// completes the download.
TEST_F(DownloadTest, FileGoesOutInBlocksAndEnds) {
    Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
    std::string got;
    int expectBlock = 0;
    for (int guard = 0; guard < 20; guard++) {
        std::vector<Block> blocks = Write();
        ASSERT_EQ(blocks.size(), 1u) << "block " << expectBlock;
        const Block &b = blocks[0];
        EXPECT_EQ(b.number, expectBlock);
        if (b.number == 0) {
            EXPECT_EQ(b.fileSize, (int)extra_.size());
        }
        const size_t left = extra_.size() - got.size();
        EXPECT_EQ(b.data.size(), std::min<size_t>(left, 2048)) << "block " << b.number;
        got += b.data;
        tw::PrintCapture cap;
        Command(("nextdl " + std::to_string(b.number)).c_str());
        expectBlock++;
        if (b.data.empty()) {
            EXPECT_NE(cap.text().find("completed"), std::string::npos);
            break;
        }
    }
    EXPECT_EQ(got, extra_);
    EXPECT_EQ(cl_->downloadName[0], 0);
    EXPECT_EQ(expectBlock, (int)(extra_.size() / 2048) + 2);
}

TEST_F(DownloadTest, RateChoosesBlocksPerMessageAndLostBlocksGoAgain) {
    Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
    cl_->rate = 25000;
    cl_->snapshotMsec = 50;
    EXPECT_EQ(Write().size(), 1u);  // (1250 + 2048) / 2048
    cl_->rate = 90000;
    std::vector<Block> more = Write();  // (4500 + 2048) / 2048 = 3, but the file ends first
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[0].number, 1);
    EXPECT_EQ(more[2].number, 3);
    EXPECT_TRUE(more[2].data.empty()) << "the end block";
    EXPECT_TRUE(Write().empty()) << "everything sent: wait for acknowledgements";
    svs.time += 1001;
    std::vector<Block> again = Write();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].number, 0) << "sent again from the first unacknowledged";
}

TEST_F(DownloadTest, WrongAcknowledgeDropsAndStopEnds) {
    Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
    Write();
    Command("stopdl");
    EXPECT_EQ(cl_->downloadName[0], 0);
    EXPECT_EQ(cl_->download, 0);
    Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
    Write();
    Command("nextdl 0");
    Write();
    Command("nextdl 3");  // block 1 is the one expected
    EXPECT_EQ(cl_->state, CS_ZOMBIE);
}

// A name that could climb out of the game's folders is refused before the
// referenced list or any file is looked at.
TEST_F(DownloadTest, NamesReachingOutsideTheGameFoldersAreRefused) {
    const std::string base = BASEGAME;
    for (const std::string &name : {"../" + base + "/extra.pk3", base + "/../" + base + "/extra.pk3",
                                   "/" + base + "/extra.pk3", "\\" + base + "\\extra.pk3",
                                   "c:" + base + "/extra.pk3", "C:/" + base + "/extra.pk3",
                                   base + "/extra.pk3:stream"}) {
        Command(("download " + name).c_str());
        tw::PrintCapture cap;
        std::vector<Block> blocks = Write();
        ASSERT_EQ(blocks.size(), 1u) << name;
        EXPECT_EQ(blocks[0].fileSize, -1) << name;
        EXPECT_NE(blocks[0].refusal.find("the name reaches outside the game's folders"), std::string::npos)
            << name << ": " << blocks[0].refusal;
        EXPECT_NE(cap.text().find("is not a name a download may have"), std::string::npos) << cap.text();
        EXPECT_EQ(cl_->download, 0) << name << ": nothing was opened";
        EXPECT_EQ(cl_->downloadName[0], 0);
    }
    // The plain name of the same file still goes out.
    Command(("download " + base + "/extra.pk3").c_str());
    std::vector<Block> blocks = Write();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].fileSize, (int)extra_.size());
}

// A file that shrinks under the transfer must not reach the client as a
// whole file ended early: the download fails with a reason.
TEST_F(DownloadTest, AFileThatCannotBeReadToItsEndIsRefusedNotEnded) {
    const std::string path = base_.file(std::string(BASEGAME) + "/extra.pk3");
    std::filesystem::resize_file(path, 40000);  // more than the window of eight blocks
    Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
    std::vector<Block> first = Write();  // reads blocks 0 to 7 ahead
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].fileSize, 40000);
    Command("nextdl 0");
    std::filesystem::resize_file(path, 17000);  // block 8 can only be read in part
    tw::PrintCapture cap;
    std::vector<Block> next = Write();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, 0);
    EXPECT_EQ(next[0].fileSize, -1);
    EXPECT_NE(next[0].refusal.find("could not be read on the server"), std::string::npos) << next[0].refusal;
    EXPECT_NE(cap.text().find("could not be read to its end"), std::string::npos) << cap.text();
    EXPECT_EQ(cl_->downloadName[0], 0);
    EXPECT_EQ(cl_->download, 0) << "the file is closed";
    EXPECT_TRUE(Write().empty()) << "no end block follows";
}

// The size goes out in a 32-bit field: 2 GiB and more is refused, one
// byte less still begins.
TEST_F(DownloadTest, FilesOfTwoGibibytesOrMoreAreRefused) {
    const std::string path = base_.file(std::string(BASEGAME) + "/extra.pk3");
    struct Case {
        int64_t size;
        bool sent;
    } cases[] = {{(int64_t)1 << 31, false}, {((int64_t)1 << 32) + 100, false}, {((int64_t)1 << 31) - 1, true}};
    for (const Case &c : cases) {
        std::filesystem::resize_file(path, (uintmax_t)c.size);  // sparse: nothing is written
        Command(("download " + std::string(BASEGAME) + "/extra.pk3").c_str());
        std::vector<Block> blocks = Write();
        ASSERT_EQ(blocks.size(), 1u) << c.size;
        if (c.sent) {
            EXPECT_EQ(blocks[0].fileSize, INT32_MAX);
            EXPECT_EQ(blocks[0].data.size(), 2048u);
        } else {
            EXPECT_EQ(blocks[0].fileSize, -1) << c.size;
            EXPECT_NE(blocks[0].refusal.find("too large to download (2 GiB or more)"), std::string::npos)
                << blocks[0].refusal;
            EXPECT_EQ(cl_->download, 0);
        }
        Command("stopdl");
    }
    std::filesystem::resize_file(path, extra_.size());
}

}  // namespace
