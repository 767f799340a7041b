// Checksums against independent implementations: binascii's CRC-CCITT,
// openssl's MD4 (legacy provider) and hashlib's MD5, and the pk3 checksums
// recomputed from Python's own reading of the archive.
#include <cstring>
#include <fstream>

#include "core/checksum.h"
#include "core/strutil.h"
#include "files_fixture.h"

using fstest::FilesTest;

namespace {

// Bytes that change with seed and position, so each length is distinct.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, 0);
    // Unsigned arithmetic wraps by definition, so the bytes are the same on each run. The added 1
    // gives seed 0 a start value of 1.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, since the low bits of a power-of-two generator repeat
        // after very short periods.
        s[i] = (char)(x >> 16);
    }
    return s;
}

// Most lengths sit around the 64-byte block of MD4. 55 bytes plus the 0x80 mark and the 8-byte
// length fill one block exactly, while 56 need a second; 119 and 120 are the same edge one block
// later. 70001 goes past a 16-bit length.
const size_t kLengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4096, 70001};

}  // namespace

TEST(Checksum, CrcMatchesBinascii) {
    EXPECT_EQ(CRC_Block((const byte *)"123456789", 9), 0x29B1);
    // No bytes leave the start value 0xFFFF untouched, and the null pointer is acceptable because
    // the length is 0.
    EXPECT_EQ(CRC_Block(nullptr, 0), 0xFFFF);
    unsigned short acc;
    CRC_Start(&acc);
    // Feeding the bytes one by one must end in the value the block call gave, so the two ways stay
    // interchangeable.
    for (const char *p = "123456789"; *p; p++) CRC_Step(&acc, (byte)*p);
    EXPECT_EQ(CRC_Result(acc), 0x29B1);

    tw::TempDir dir;
    std::string script = "import binascii, sys\nfor p in sys.argv[1:]:\n"
                         "    print(binascii.crc_hqx(open(p, 'rb').read(), 0xffff))\n";
    std::string args;
    std::vector<unsigned short> ours;
    // Python runs once after this loop, so each length needs a file of its own. Names and results
    // are added in the same order, which pairs output line i with ours[i].
    for (size_t n : kLengths) {
        std::string data = Bytes(n, (unsigned)n);
        dir.write("crc" + std::to_string(n), data);
        args += dir.file("crc" + std::to_string(n)) + " ";
        ours.push_back(CRC_Block((const byte *)data.data(), (int)n));
    }
    std::string out = fstest::RunPython(dir, script, args);
    size_t pos = 0;
    for (unsigned short v : ours) {
        size_t nl = out.find('\n', pos);
        // Stops the test on short output; otherwise npos + 1 would wrap to 0 and the parse would
        // start over at the first line.
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(std::stoul(out.substr(pos, nl - pos)), v);
        pos = nl + 1;
    }
}

TEST(Checksum, BlockChecksumFoldsOpensslMd4) {
    tw::TempDir dir;
    for (size_t n : kLengths) {
        std::string data = Bytes(n, 77 + (unsigned)n);
        dir.write("in.bin", data);
        // OpenSSL 3 keeps MD4 in the legacy provider, and naming one provider stops the automatic
        // loading of the default one, so both are named. With -binary the output is the 16 raw
        // bytes, not hex text.
        std::string cmd = "openssl dgst -md4 -provider legacy -provider default -binary " + dir.file("in.bin") +
                          " > " + dir.file("out.bin");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string digest = dir.read("out.bin");
        ASSERT_EQ(digest.size(), 16u);
        uint32_t words[4];
        memcpy(words, digest.data(), 16);  // little-endian words on this platform
        // The checksum is the XOR of the digest's four words: words 1, 2, 4 and 8 would give 15.
        int32_t expected = (int32_t)(words[0] ^ words[1] ^ words[2] ^ words[3]);
        EXPECT_EQ(Com_BlockChecksum(data.data(), (int)n), expected) << n << " bytes";
    }
}

TEST_F(FilesTest, Md5FileMatchesHashlib) {
    std::string data = Bytes(5000, 9);
    home.write("id.key", data);
    base.write("base.key", "only under the base path");
    home.write("empty.key", "");
    Start();
    std::string script =
        "import hashlib, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "print(hashlib.md5(d).hexdigest().upper())\n"
        "print(hashlib.md5(d[:2048]).hexdigest().upper())\n"
        "print(hashlib.md5(b'pre' + d[:100]).hexdigest().upper())\n"
        "print(hashlib.md5(open(sys.argv[2], 'rb').read()).hexdigest().upper())\n";
    std::string out = fstest::RunPython(scratch, script, home.file("id.key") + " " + base.file("base.key"));
    // Length 0 hashes the whole 5000 bytes, 2048 just the beginning, and 100 with "prefix" and 3
    // hashes "pre" followed by 100 bytes. A length beyond the end, 99999, hashes what the file
    // has. Each result goes into a string before the next call, so a shared result buffer would do
    // no harm.
    std::string expected = std::string(Com_MD5File("id.key", 0, nullptr, 0)) + "\n";
    expected += std::string(Com_MD5File("id.key", 2048, nullptr, 0)) + "\n";
    expected += std::string(Com_MD5File("id.key", 100, "prefix", 3)) + "\n";
    expected += std::string(Com_MD5File("base.key", 99999, "", 5)) + "\n";  // an empty prefix is skipped
    EXPECT_EQ(out, expected);
    // A missing file and an empty one give the same empty string, so a caller cannot tell them
    // apart by the result.
    EXPECT_STREQ(Com_MD5File("missing.key", 0, nullptr, 0), "");
    EXPECT_STREQ(Com_MD5File("empty.key", 0, nullptr, 0), "");
}

TEST_F(FilesTest, Pk3ChecksumsMatchAnIndependentReading) {
    // Stored and deflated entries, an empty one (left out of the sums) and a
    // directory entry.
    fstest::MakeZip(scratch, BaseFile("pak0.pk3"),
                    {{"a.txt", "alpha"}, {"empty.txt", ""}, {"maps/", ""}, {"b.bin", Bytes(3000, 1)}}, true);
    fstest::MakeZip(scratch, BaseFile("pak1.pk3"), {{"c.txt", "gamma"}, {"d.bin", Bytes(70000, 2)}}, false);
    Start();
    FS_Restart(0x5eed);

    // Python reads the CRCs; openssl folds them as the engine does.
    std::string script =
        "import struct, subprocess, sys, zipfile\n"
        "def fold(data):\n"
        "    d = subprocess.run(['openssl', 'dgst', '-md4', '-provider', 'legacy', '-provider', 'default',\n"
        "                        '-binary'], input=data, capture_output=True, check=True).stdout\n"
        "    a, b, c, e = struct.unpack('<4i', d)\n"
        "    return a ^ b ^ c ^ e\n"
        "feed = int(sys.argv[1])\n"
        "for p in sys.argv[2:]:\n"
        "    crcs = [i.CRC for i in zipfile.ZipFile(p).infolist() if i.file_size > 0]\n"
        "    body = struct.pack('<%dI' % len(crcs), *crcs)\n"
        "    print(fold(body), fold(struct.pack('<i', feed) + body))\n";
    // Each pack gives one line: the fold of its CRCs, then the fold with the feed in front of
    // them. Python unpacks signed words, so its XOR prints like the engine's %d.
    std::string out = fstest::RunPython(scratch, script,
                                        std::to_string(0x5eed) + " " + BaseFile("pak0.pk3") + " " + BaseFile("pak1.pk3"));
    char ours[128];
    Com_sprintf(ours, sizeof(ours), "%d %d\n%d %d\n", Pack("pak0")->checksum, Pack("pak0")->pure_checksum,
                Pack("pak1")->checksum, Pack("pak1")->pure_checksum);
    EXPECT_EQ(out, ours);

    // The feed changes the pure checksum and nothing else.
    int32_t sum = Pack("pak0")->checksum, pureSum = Pack("pak0")->pure_checksum;
    // The packs are looked up again after the restart, so the old sums had to be copied before it.
    FS_Restart(0x5eee);
    EXPECT_EQ(Pack("pak0")->checksum, sum);
    EXPECT_NE(Pack("pak0")->pure_checksum, pureSum);
}
