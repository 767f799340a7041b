// Opening files whatever the case of their names: which part of the path is
// matched caselessly, what is refused, and that the kept folder listings
// follow changes to the folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/sys.h"
#include "support/test_support.h"

using tw::TempDir;

namespace {

// What the open found: the file's contents, or "<none>".
std::string OpenAndRead(const std::string &path, size_t caselessFrom) {
    FILE *fp = Sys_FOpenCaseless(path.c_str(), caselessFrom);
    if (!fp) return "<none>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) out.append(buf, n);
    fclose(fp);
    return out;
}

class SysCaseless : public ::testing::Test {
protected:
    void SetUp() override {
        Sys_ForgetFolderNames();
        dir.write("Base/Maps/Room.BSP", "room");
        dir.write("Base/sound/a.wav", "wave");
        mkdir(dir.file("Base/Folder.pk3").c_str(), 0755);
    }
    void TearDown() override { Sys_ForgetFolderNames(); }
    // The root is matched exactly; what follows it may differ in case.
    size_t Root() const { return dir.path().size() + 1; }
    TempDir dir;
};

}  // namespace

TEST_F(SysCaseless, ComponentsAfterTheRootMatchWhateverTheirCase) {
    struct Case {
        const char *rel;
        const char *expected;
    } cases[] = {
        {"Base/Maps/Room.BSP", "room"},   // exact
        {"base/maps/room.bsp", "room"},   // every component differs
        {"BASE/MAPS/ROOM.BSP", "room"},
        {"Base/SOUND/A.WAV", "wave"},     // only folders and file differ
        {"Base//Maps/Room.bsp", "room"},  // a doubled separator is skipped
        {"base/maps/missing.bsp", "<none>"},
        {"base/nofolder/room.bsp", "<none>"},
        {"base/maps", "<none>"},          // a folder is not a file
        {"base/folder.pk3", "<none>"},
    };
    for (const Case &c : cases) EXPECT_EQ(OpenAndRead(dir.file(c.rel), Root()), c.expected) << c.rel;
}

TEST_F(SysCaseless, TheRootAndAWholeExactPathAreMatchedExactly) {
    std::string upperRoot = dir.path();
    for (char &ch : upperRoot)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
    ASSERT_NE(upperRoot, dir.path());
    struct Case {
        std::string path;
        size_t caselessFrom;
        const char *expected;
    } cases[] = {
        {upperRoot + "/Base/Maps/Room.BSP", dir.path().size() + 1, "<none>"},
        {dir.file("base/maps/room.bsp"), dir.file("base/maps/room.bsp").size(), "<none>"},
        {dir.file("Base/Maps/Room.BSP"), dir.file("Base/Maps/Room.BSP").size(), "room"},
        {dir.file("Base/maps/room.bsp"), dir.file("Base/").size(), "room"},
        {dir.file("base/Maps/Room.BSP"), dir.file("Base/").size(), "<none>"},
    };
    for (const Case &c : cases) EXPECT_EQ(OpenAndRead(c.path, c.caselessFrom), c.expected) << c.path;
}

TEST_F(SysCaseless, KeptListingsFollowFilesAddedAndRemoved) {
    EXPECT_EQ(OpenAndRead(dir.file("base/maps/new.bsp"), Root()), "<none>");
    // A folder's time stamp may not move within the same tick; wait it out
    // so the change is seen, as a real change between frames would be.
    usleep(20 * 1000);
    dir.write("Base/Maps/NEW.bsp", "new");
    EXPECT_EQ(OpenAndRead(dir.file("base/maps/new.bsp"), Root()), "new");

    usleep(20 * 1000);
    std::filesystem::remove(dir.file("Base/Maps/NEW.bsp"));
    dir.write("Base/Maps/New.BSP", "renamed");
    EXPECT_EQ(OpenAndRead(dir.file("base/maps/new.bsp"), Root()), "renamed");
}
