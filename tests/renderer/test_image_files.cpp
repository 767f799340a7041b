// The image file loaders against PIL's and ImageMagick's decoding of the
// same files, and against byte-written files for the cases the encoders
// never produce: runs across rows, runs past the end, sizes at the limits,
// truncated and refused files.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <jpeglib.h>

#include "core/cvar.h"
#include "core/files.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Little-endian bytes, written field by field.
struct Bytes {
    std::vector<unsigned char> b;
    // The cast keeps the low eight bits, and the comma returns the object so that calls can be
    // chained.
    Bytes &u8(int v) { return b.push_back((unsigned char)v), *this; }
    Bytes &u16(int v) { return u8(v & 255).u8((v >> 8) & 255); }
    // Takes 64 bits so that sizes and negative values both go through the masks: -2 is written as
    // fe ff ff ff, which the top-down BMP needs for its height.
    Bytes &u32(int64_t v) { return u16((int)(v & 0xffff)).u16((int)((v >> 16) & 0xffff)); }
    Bytes &fill(size_t n, int v) { return b.insert(b.end(), n, (unsigned char)v), *this; }
    Bytes &put(const std::vector<unsigned char> &more) { return b.insert(b.end(), more.begin(), more.end()), *this; }
};

// File bytes and their count, a name for messages, then the picture, width and height to be filled
// in.
typedef void (*decoder_t)(const byte *, int, const char *, byte **, int *, int *);

struct Decoded {
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    bool ok = false;
};

// The name "test" is the one the expected messages contain. A decoder that gives no picture leaves
// ok false; otherwise width * height * 4 bytes are copied out and the decoder's buffer is freed
// here. Decoders that drop do not return to this function.
static Decoded Decode(decoder_t decode, const std::vector<unsigned char> &file) {
    Decoded d;
    byte *pic = nullptr;
    decode(file.data(), (int)file.size(), "test", &pic, &d.width, &d.height);
    if (pic) {
        d.ok = true;
        d.rgba.assign(pic, pic + (size_t)d.width * d.height * 4);
        ri.Free(pic);
    }
    return d;
}

// The 18 bytes before the pixels: no ID text, no colour map, origin at 0, 0. Tests patch single
// bytes by their offset, such as byte 1, the colour map type.
static Bytes TGAHeader(int type, int w, int h, int bits, int attributes = 0) {
    Bytes t;
    t.u8(0).u8(0).u8(type).fill(5, 0).u16(0).u16(0).u16(w).u16(h).u8(bits).u8(attributes);
    return t;
}

// A 14-byte file header, a 40-byte info header, the palette at four bytes an entry, then the
// pixels. Rows must come already padded to four bytes. The size field matches the real length, so
// each refusal test can break one field of a file that is otherwise sound.
static Bytes BMPFile(int w, int h, int bits, const std::vector<unsigned char> &pixels, int paletteEntries = 0) {
    Bytes body;
    int offset = 54 + paletteEntries * 4;
    // The low byte goes first, so 0x4d42 comes out as the letters "BM".
    body.u16(0x4d42).u32(54 + paletteEntries * 4 + (int64_t)pixels.size()).u32(0).u32(offset);
    body.u32(40).u32(w).u32(h).u16(1).u16(bits).u32(0).u32((int64_t)pixels.size()).u32(2835).u32(2835);
    body.u32(paletteEntries).u32(0);
    // Entries are stored blue, green, red and a spare byte: entry 2 is written as 2, 4, 6 and
    // decodes to red 6, green 4, blue 2.
    for (int i = 0; i < paletteEntries; i++) body.u8(i).u8(i * 2).u8(i * 3).u8(0);
    return body.put(pixels);
}

// A 128-byte header, the encoded lines, then a 0x0c marker and 256 palette entries of three bytes.
// The maxima are inclusive, so xmax 1023 means 1024 pixels. bytesPerLine may be larger than the
// width, in which case the lines carry padding.
static Bytes PCXFile(int xmax, int ymax, int bytesPerLine, int planes, const std::vector<unsigned char> &data) {
    Bytes p;
    p.u8(0x0a).u8(5).u8(1).u8(8).u16(0).u16(0).u16(xmax).u16(ymax);
    // Twelve bytes are written so far. The header is filled to its full length first, so that the
    // planes and line size can be set by offset.
    p.fill(128 - p.b.size(), 0);
    p.b[65] = (unsigned char)planes;
    p.b[66] = (unsigned char)(bytesPerLine & 255);
    p.b[67] = (unsigned char)(bytesPerLine >> 8);
    p.put(data).u8(0x0c);
    // Entry 5 is (5, 250, 2). Red equals the index, so a test can read the index back from the red
    // byte.
    for (int i = 0; i < 256; i++) p.u8(i).u8(255 - i).u8(i / 2);
    return p;
}

using ImageFiles = RecordingRenderer;

TEST_F(ImageFiles, MatchPILOnItsOwnFiles) {
    RunModel({"fixtures", dir.path()});
    // The tolerance is the largest difference allowed in any one byte. The lossless formats must
    // match exactly; JPEG decoders may round differently, so that one gets 2.
    struct Case {
        const char *file;
        decoder_t decode;
        int tolerance;
    } cases[] = {{"rgb.tga", R_DecodeTGA, 0}, {"rgba.tga", R_DecodeTGA, 0}, {"grey.tga", R_DecodeTGA, 0},
                 {"rle.tga", R_DecodeTGA, 0}, {"rgb.bmp", R_DecodeBMP, 0},  {"pal.bmp", R_DecodeBMP, 0},
                 {"pal.pcx", R_DecodePCX, 0}, {"rgb.jpg", R_DecodeJPG, 2}};
    for (const Case &c : cases) {
        Decoded d = Decode(c.decode, ReadFile(dir.file(c.file)));
        ASSERT_TRUE(d.ok) << c.file;
        // The model prints the width and height and writes its decoded pixels to pil.raw, which
        // the next case overwrites.
        std::istringstream size(RunModel({"decode", dir.file(c.file), dir.file("pil.raw")}));
        int w, h;
        size >> w >> h;
        EXPECT_EQ(d.width, w) << c.file;
        EXPECT_EQ(d.height, h) << c.file;
        std::vector<unsigned char> pil = ReadFile(dir.file("pil.raw"));
        // An ASSERT, because the loop below indexes both buffers by the length of one.
        ASSERT_EQ(d.rgba.size(), pil.size()) << c.file;
        int worst = 0;
        for (size_t i = 0; i < pil.size(); i++) worst = std::max(worst, abs(d.rgba[i] - pil[i]));
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
    // 54 header bytes and three rows of 5 * 3 = 15 bytes padded to 16 make 102. A palette would
    // make the file longer.
    EXPECT_EQ(ReadFile(dir.file("rgb.bmp")).size(), 102u) << "PIL's 5 x 3 BMP has no palette to read";
}

TEST_F(ImageFiles, MatchPILOnImageMagickFiles) {
    RunModel({"fixtures", dir.path()});
    // ImageMagick rewrites the fixture rgb.tga with these options, and PIL decodes the result for
    // comparison. The format is a prefix on the output name, as in "BMP3:", and picks the writer
    // where the extension alone is not enough.
    struct Case {
        const char *options, *format, *out;
        decoder_t decode;
    } cases[] = {{"-compress RLE", "", "im_rle.tga", R_DecodeTGA},
                 {"", "BMP3:", "im.bmp", R_DecodeBMP},
                 {"-type palette", "", "im.pcx", R_DecodePCX}};
    for (const Case &c : cases) {
        std::string file = dir.file(c.out);
        std::string command =
            "/usr/bin/convert " + dir.file("rgb.tga") + " " + c.options + " " + c.format + file;
        // A failed conversion ends the test here with the command shown, before a missing file
        // could look like a decoder error.
        ASSERT_EQ(system(command.c_str()), 0) << command;
        Decoded d = Decode(c.decode, ReadFile(file));
        ASSERT_TRUE(d.ok) << file;
        RunModel({"decode", file, dir.file("pil.raw")});
        EXPECT_EQ(d.rgba, ReadFile(dir.file("pil.raw"))) << file;
    }
}

TEST_F(ImageFiles, TGARunsCrossRowsAndStopAtTheEnd) {
    // 3 x 2: four of A from the bottom row into the top, then B and C raw
    Bytes t = TGAHeader(10, 3, 2, 24);
    // 0x83 has the top bit set and repeats one pixel 3 + 1 = 4 times; 0x01 is followed by 1 + 1 =
    // 2 separate pixels. The rows are stored from the bottom up, so the bottom one is A A A and
    // the top one A B C. Pixels are stored blue first, which turns 1, 2, 3 into 3, 2, 1.
    t.u8(0x83).u8(1).u8(2).u8(3).u8(0x01).u8(10).u8(20).u8(30).u8(40).u8(50).u8(60);
    Decoded d = Decode(R_DecodeTGA, t.b);
    ASSERT_TRUE(d.ok);
    std::vector<unsigned char> expected = {3, 2, 1, 255, 30, 20, 10, 255, 60, 50, 40, 255,
                                           3, 2, 1, 255, 3,  2,  1,  255, 3,  2,  1,  255};
    EXPECT_EQ(d.rgba, expected);

    // a run of 128 into a 2 x 1 picture writes two pixels
    Bytes over = TGAHeader(10, 2, 1, 32);
    // At 32 bits the fourth byte is the alpha and is kept, where the 24-bit file above gets 255.
    over.u8(0xff).u8(1).u8(2).u8(3).u8(4);
    d = Decode(R_DecodeTGA, over.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{3, 2, 1, 4, 3, 2, 1, 4}));
}

TEST_F(ImageFiles, TGAGreyAndRefusals) {
    Bytes grey = TGAHeader(3, 2, 1, 8);
    grey.u8(7).u8(200);
    Decoded d = Decode(R_DecodeTGA, grey.b);
    // One grey byte fills all three colour channels and the alpha becomes opaque.
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{7, 7, 7, 255, 200, 200, 200, 255}));

    Bytes colormap = TGAHeader(2, 1, 1, 24);
    colormap.b[1] = 1;
    // Sixteen pixels of four bytes need 64 bytes, and only ten follow.
    Bytes truncated = TGAHeader(2, 4, 4, 32);
    truncated.fill(10, 0);
    // The picture would need about 17 billion bytes, more than 32 bits can count, while its single
    // packet covers 128 pixels.
    Bytes huge = TGAHeader(10, 65535, 65535, 32);
    huge.u8(0xff).fill(4, 0);
    // The packet promises two separate pixels, six bytes, and the file ends after one.
    Bytes rleShort = TGAHeader(10, 4, 4, 24);
    rleShort.u8(0x01).u8(1);
    // Files refused for their header get a few bytes after it, so the message comes from the bad
    // field and not from missing data.
    struct Case {
        std::vector<unsigned char> file;
        const char *message;
    } cases[] = {
        {TGAHeader(1, 1, 1, 8).fill(4, 0).b, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {colormap.fill(3, 0).b, "LoadTGA: colormaps not supported\n"},
        {TGAHeader(2, 1, 1, 8).fill(4, 0).b, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
        {TGAHeader(3, 1, 1, 16).fill(4, 0).b, "LoadTGA: illegal pixel_size '16' in file 'test'\n"},
        {truncated.b, "LoadTGA: test is truncated\n"},
        {rleShort.b, "LoadTGA: test is truncated\n"},
        {huge.b, "LoadTGA: test is truncated\n"},  // 4 billion pixels from 6 bytes
        {std::vector<unsigned char>(10, 0), "LoadTGA: test is truncated\n"},
    };
    for (const Case &c : cases) ExpectDrop([&] { Decode(R_DecodeTGA, c.file); }, c.message);
}

TEST_F(ImageFiles, BMPFollowsTheFormat) {
    // 16 bits: 0x7fff is white in five bits a channel; rows pad to 4 bytes
    Decoded d = Decode(R_DecodeBMP, BMPFile(1, 1, 16, {0xff, 0x7f, 0, 0}).b);
    // Five bits of 31 shifted up by three give 248; the low bits stay zero, so white does not
    // reach 255.
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{248, 248, 248, 255}));

    // 24 bits, 1 x 2, bottom-up and top-down
    std::vector<unsigned char> rows = {1, 2, 3, 0, 4, 5, 6, 0};
    // The first row in the file is the bottom one, so 4, 5, 6 ends up on top. The fourth byte of
    // each row is padding and must not reach the picture.
    d = Decode(R_DecodeBMP, BMPFile(1, 2, 24, rows).b);
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{6, 5, 4, 255, 3, 2, 1, 255}));
    // A negative height means that the rows run from the top down. The decoder hands back the
    // height as a positive number.
    d = Decode(R_DecodeBMP, BMPFile(1, -2, 24, rows).b);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{3, 2, 1, 255, 6, 5, 4, 255}));

    // 8 bits with a short palette: index 2 is (6, 4, 2)
    d = Decode(R_DecodeBMP, BMPFile(2, 1, 8, {2, 0, 0, 0}, 3).b);
    // With three entries the pixels begin at 54 + 12 = 66. A decoder that took 256 entries for
    // granted would run past the end of this file.
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{6, 4, 2, 255, 0, 0, 0, 255}));

    Bytes wrongSize = BMPFile(1, 1, 24, {1, 2, 3, 0});
    // Byte 2 is the low byte of the file size, which is really 54 + 4 = 58.
    wrongSize.b[2] = 99;
    Bytes compressed = BMPFile(1, 1, 24, {1, 2, 3, 0});
    // Byte 30 starts the compression field, where 0 means uncompressed.
    compressed.b[30] = 1;
    Bytes badOffset = BMPFile(1, 1, 24, {1, 2, 3, 0});
    // Byte 10 is the low byte of the pixel offset; 200 points past the end of a 58-byte file.
    badOffset.b[10] = 200;
    Bytes hugeHeader = BMPFile(1, 1, 24, {1, 2, 3, 0});
    // Sets the info header's size to 0x7fffffff, the largest 32-bit int, so that adding anything
    // to it in 32 bits would overflow.
    hugeHeader.b[14] = 0xff, hugeHeader.b[15] = 0xff, hugeHeader.b[16] = 0xff, hugeHeader.b[17] = 0x7f;
    // The "XM" file is only four bytes long, yet the message is about its type, so the first two
    // letters must be checked before the length of the header. The 4 x 4 case needs four rows of
    // 12 bytes and has one pixel.
    struct Case {
        std::vector<unsigned char> file;
        std::string message;
    } cases[] = {
        {std::vector<unsigned char>{'X', 'M', 0, 0}, "LoadBMP: only Windows-style BMP files supported (test)\n"},
        {wrongSize.b, "LoadBMP: header size does not match file size (99 vs. 58) (test)\n"},
        {compressed.b, "LoadBMP: only uncompressed BMP files supported (test)\n"},
        {BMPFile(1, 1, 4, {0, 0, 0, 0}).b, "LoadBMP: monochrome and 4-bit BMP files not supported (test)\n"},
        {BMPFile(1, 1, 12, {0, 0, 0, 0}).b, "LoadBMP: illegal pixel_size '12' in file 'test'\n"},
        {BMPFile(-1, 1, 24, {1, 2, 3, 0}).b, "LoadBMP: invalid size -1 x 1 (test)\n"},
        {BMPFile(4, 4, 24, {1, 2, 3, 0}).b, "LoadBMP: test is truncated\n"},
        {badOffset.b, "LoadBMP: test is truncated\n"},
        {hugeHeader.b, "LoadBMP: test is truncated\n"},
    };
    for (const Case &c : cases) ExpectDrop([&] { Decode(R_DecodeBMP, c.file); }, c.message);
}

TEST_F(ImageFiles, PCXLimitsLinesAndRuns) {
    // x maximum 1023: one run of 63 and the rest, per line of 1024
    std::vector<unsigned char> wide;
    // A byte with both top bits set is a run and its low six bits are the length: 0xff repeats the
    // next byte 63 times, and 0xd0 below repeats it 16 times.
    for (int i = 0; i < 16; i++) wide.push_back(0xff), wide.push_back(5);  // 16 x 63 = 1008
    wide.push_back(0xd0), wide.push_back(9);                               // 16 more
    Decoded d = Decode(R_DecodePCX, PCXFile(1023, 0, 1024, 1, wide).b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 1024);
    EXPECT_EQ((std::vector<int>{d.rgba[0], d.rgba[1], d.rgba[2]}), (std::vector<int>{5, 250, 2}));
    // The last pixel of the line comes from the closing run, so the seventeen runs add up to
    // exactly 1024.
    EXPECT_EQ(d.rgba[1023 * 4], 9);

    // two lines of 2 bytes for a width of 1; a run of 63 at the end is clipped
    d = Decode(R_DecodePCX, PCXFile(0, 1, 2, 1, {7, 8, 0xff, 3}).b);
    ASSERT_TRUE(d.ok);
    // The second byte of each line is padding, so the 8 is dropped and the 3 becomes the second
    // row's pixel. Index 7 gives (7, 248, 3) and index 3 gives (3, 252, 1).
    EXPECT_EQ(d.rgba, (std::vector<unsigned char>{7, 248, 3, 255, 3, 252, 1, 255}));

    // A width of 1025 is one over the limit, only one plane is accepted, a line of four bytes
    // cannot hold five pixels, and 100 bytes are fewer than the header alone.
    struct Case {
        std::vector<unsigned char> file;
        const char *printed;
    } cases[] = {
        {PCXFile(1024, 0, 1026, 1, {}).b, "Bad pcx file test (1025 x 1) (1024 x 0)\n"},
        {PCXFile(1, 1, 2, 3, {1, 2, 3, 4}).b, "Bad pcx file test (2 x 2) (1 x 1)\n"},
        {PCXFile(4, 0, 4, 1, {1, 2, 3, 4, 5}).b, "Bad pcx file test (5 x 1) (4 x 0)\n"},
        {std::vector<unsigned char>(100, 0x0a), "Bad pcx file test"},
    };
    for (const Case &c : cases) {
        PrintCapture capture;
        // The PCX decoder prints its complaint and returns no picture, where the TGA and BMP
        // decoders drop.
        EXPECT_FALSE(Decode(R_DecodePCX, c.file).ok);
        EXPECT_NE(capture.text().find(c.printed), std::string::npos) << capture.text();
    }
    Cvar_Set("developer", "1");
    PrintCapture capture;
    // the data ends before the second line
    Bytes shortData = PCXFile(1, 3, 2, 1, {1, 2});
    // The header takes 128 bytes and the data two, so the marker is byte 130. The picture asks for
    // four lines of two bytes.
    shortData.b.erase(shortData.b.begin() + 130);  // drop the palette marker so the data ends early
    EXPECT_FALSE(Decode(R_DecodePCX, shortData.b).ok);
    EXPECT_NE(capture.text().find("PCX file test was malformed"), std::string::npos);
}

TEST_F(ImageFiles, JPEGRefusalsAndBrokenFiles) {
    RunModel({"fixtures", dir.path()});
    // A file with one component is a drop, while the cut-off file below only prints an error and
    // yields no picture.
    ExpectDrop([&] { Decode(R_DecodeJPG, ReadFile(dir.file("grey.jpg"))); },
               "LoadJPG: test has an invalid image format: 7x3*4=84, components: 1");
    std::vector<unsigned char> broken = ReadFile(dir.file("rgb.jpg"));
    // Forty bytes hold the start of the file but not its picture. The wording between "Error: "
    // and the file name is libjpeg's own, so it is not compared.
    broken.resize(40);
    PrintCapture capture;
    EXPECT_FALSE(Decode(R_DecodeJPG, broken).ok);
    std::string text = capture.text();
    EXPECT_NE(text.find("Error: "), std::string::npos) << text;
    EXPECT_NE(text.find(", loading file test\n"), std::string::npos);
}

// libjpeg's own RGB decoding of a file, an opaque alpha added per pixel.
static std::vector<unsigned char> LibjpegRGBA(const std::vector<unsigned char> &file, int *w, int *h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before the decompressor is created. The standard one ends
    // the process on a fatal error, so this function is only for files known to be good.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must be set after the header is read, which picks a default, and before decompression
    // starts, which fixes the output format.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *w = (int)cinfo.output_width;
    *h = (int)cinfo.output_height;
    // The row can be sized only now, since the output size is known once decompression has
    // started.
    std::vector<unsigned char> row((size_t)*w * 3), out;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < *w; x++) out.insert(out.end(), {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255});
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Every size of a block row, subsampling and progressive files decode to
// exactly libjpeg's RGB with an opaque alpha.
TEST_F(ImageFiles, JPEGsDecodeExactlyAsLibjpegsRGB) {
    // The sizes run from a single pixel over ones just past a multiple of 16, such as 17 and 129,
    // to whole blocks. The third number is PIL's subsampling: 0 for none, 1 for 4:2:2, 2 for
    // 4:2:0. The file names are built from the size and must match the list below.
    const char *script =
        "import sys\n"
        "from PIL import Image\n"
        "for w, h, sub, prog in [(1, 1, 0, 0), (17, 33, 2, 0), (300, 7, 1, 1), (64, 48, 2, 1), (129, 130, 0, 0)]:\n"
        "    im = Image.new('RGB', (w, h))\n"
        "    im.putdata([((x * 7) & 255, (y * 5) & 255, (x * y) & 255) for y in range(h) for x in range(w)])\n"
        "    im.save(sys.argv[1] + '/%dx%d.jpg' % (w, h), quality=85, subsampling=sub, progressive=bool(prog))\n";
    RunResult r = RunProgram(SYSTEM_PYTHON, {"-c", script, dir.path()}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char *name : {"1x1", "17x33", "300x7", "64x48", "129x130"}) {
        std::vector<unsigned char> file = ReadFile(dir.file(std::string(name) + ".jpg"));
        int w = 0, h = 0;
        std::vector<unsigned char> expected = LibjpegRGBA(file, &w, &h);
        Decoded d = Decode(R_DecodeJPG, file);
        ASSERT_TRUE(d.ok) << name;
        EXPECT_EQ(d.width, w) << name;
        EXPECT_EQ(d.height, h) << name;
        // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two buffers of up
        // to 67080 bytes. No tolerance is needed, as both sides are expected to give libjpeg's own
        // result.
        EXPECT_TRUE(d.rgba == expected) << name;
    }
}

TEST_F(ImageFiles, LoadByNameThroughTheFileSystem) {
    RunModel({"fixtures", dir.path()});
    std::filesystem::create_directories(dir.file(std::string(BASEGAME) + "/textures"));
    std::filesystem::copy_file(dir.file("rgb.jpg"), dir.file(std::string(BASEGAME) + "/textures/only.jpg"));
    std::filesystem::copy_file(dir.file("pal.pcx"), dir.file(std::string(BASEGAME) + "/textures/p.pcx"));
    byte *pic;
    int w, h;
    // a missing TGA falls back to the JPEG of the same name
    R_LoadImagePixels("textures/only.tga", &pic, &w, &h);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(w, 24);
    ri.Free(pic);
    // The extension picks the decoder in any case.
    R_LoadImagePixels("textures/p.PCX", &pic, &w, &h);
    ASSERT_NE(pic, nullptr);
    ri.Free(pic);
    // A TGA without a JPEG beside it, a missing BMP and an extension with no loader. pic still
    // holds the pointer freed above, so null shows that the function clears it on failure.
    for (const char *name : {"a.tga", "textures/missing.bmp", "textures/p.png"}) {
        R_LoadImagePixels(name, &pic, &w, &h);
        EXPECT_EQ(pic, nullptr) << name;
    }
    image_t *image = R_FindImageFile("textures/p.pcx", qfalse, qfalse, 0, GL_REPEAT, GL_REPEAT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    // The second request must return the same record and not load the file again.
    EXPECT_EQ(R_FindImageFile("textures/p.pcx", qfalse, qfalse, 0, GL_REPEAT, GL_REPEAT), image);
}

}  // namespace
}  // namespace tw
