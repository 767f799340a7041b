// Shared set-up of the file-system tests: a base folder with a base game
// directory, pk3 archives written by Python's zipfile (stored or deflated),
// and the file system started on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/fs_local.h"
#include "core/zone.h"
#include "support/test_support.h"

namespace fstest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string Hex(const std::string &s) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs a Python program under Debian's interpreter; returns its output.
inline std::string RunPython(const tw::TempDir &scratch, const std::string &program,
                             const std::string &args = "") {
    static int counter = 0;
    std::string rel = "py" + std::to_string(counter++) + ".py";
    scratch.write(rel, program);
    std::string script = scratch.file(rel);
    std::string cmd = std::string(SYSTEM_PYTHON) + " " + script + " " + args;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    return out;
}

// Writes a zip archive at path with the given entries; deflate picks the
// compression of every entry.
inline void MakeZip(const tw::TempDir &scratch, const std::string &path, const Entries &entries,
                    bool deflate = true) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string listing;
    for (const auto &e : entries) listing += Hex(e.first) + " " + Hex(e.second) + "\n";
    static int counter = 0;
    std::string listingName = "ziplist" + std::to_string(counter++) + ".txt";
    scratch.write(listingName, listing);
    RunPython(scratch,
              "import sys, zipfile\n"
              "out, listing, method = sys.argv[1], sys.argv[2], sys.argv[3]\n"
              "c = zipfile.ZIP_DEFLATED if method == 'deflate' else zipfile.ZIP_STORED\n"
              "with zipfile.ZipFile(out, 'w', c) as z:\n"
              "    for line in open(listing):\n"
              "        parts = line.split()\n"
              "        name = bytes.fromhex(parts[0]).decode('latin-1')\n"
              "        data = bytes.fromhex(parts[1]) if len(parts) > 1 else b''\n"
              "        z.writestr(zipfile.ZipInfo(name), data, compress_type=c)\n",
              "'" + path + "' '" + scratch.file(listingName) + "' " + (deflate ? "deflate" : "store"));
}

// An archive of count entries named prefix%05d.dat holding their own names.
inline void MakeBulkZip(const tw::TempDir &scratch, const std::string &path, int count,
                        const std::string &prefix) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RunPython(scratch,
              "import sys, zipfile\n"
              "out, n, prefix = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
              "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    for i in range(n):\n"
              "        name = '%s%05d.dat' % (prefix, i)\n"
              "        z.writestr(name, name)\n",
              "'" + path + "' " + std::to_string(count) + " '" + prefix + "'");
}

class FilesTest : public ::testing::Test {
protected:
    tw::TempDir base;     // fs_basepath
    tw::TempDir home;     // fs_homepath
    tw::TempDir scratch;  // zip listings and scripts

    void SetUp() override {
        tw::InitCoreServices();
        // What a shutdown keeps for the next start (the checksum feed, the
        // last folders that worked) is what a fresh program has.
        if (!FS_IsUp()) {
            fs.checksumFeed = 0;
            fs.lastValidBase[0] = fs.lastValidGame[0] = 0;
        }
        Cvar_Set("fs_basepath", base.path().c_str());
        Cvar_Set("fs_homepath", home.path().c_str());
        base.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    }

    void TearDown() override {
        tw::StopFileSystem();
    }

    std::string BaseFile(const std::string &rel) const { return base.file(std::string(BASEGAME) + "/" + rel); }
    std::string HomeFile(const std::string &rel) const { return home.file(std::string(BASEGAME) + "/" + rel); }

    void Zip(const std::string &relToBase, const Entries &entries, bool deflate = true) {
        MakeZip(scratch, base.file(relToBase), entries, deflate);
    }

    void Start() { FS_InitFilesystem(); }

    // The whole text of a file read through the search path, or "<missing>".
    static std::string Read(const char *name) {
        void *buf = nullptr;
        int len = FS_ReadFile(name, &buf);
        if (len < 0) return "<missing>";
        std::string s((const char *)buf, (size_t)len);
        FS_FreeFile(buf);
        return s;
    }

    static pack_t *Pack(const char *basename) {
        for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next)
            if (sp->pack && !strcmp(sp->pack->pakBasename, basename)) return sp->pack;
        return nullptr;
    }

    static std::string Command(const char *text) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(text);
        return capture.text();
    }
};

}  // namespace fstest
