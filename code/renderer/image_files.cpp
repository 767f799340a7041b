// Image file loaders: TGA, BMP and PCX decoded here, JPEG through libjpeg.
// Each turns a file into RGBA bytes, top row first, in renderer memory the
// caller frees. Files are outside input: every decoder checks the header's
// sizes against the bytes it was given before touching a pixel, and the
// JPEG decoder keeps libjpeg's error jumps inside this file, so no jump
// crosses C++ frames.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "renderer/render_local.h"

/* -------------------------------------------------------------- helpers */

static int Read16(const byte *p) { return p[0] | p[1] << 8; }
static int32_t Read32(const byte *p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

// Room for width x height RGBA pixels, or a drop error when that does not
// fit the allocator's int.
static byte *AllocPixels(const char *loader, const char *name, int width, int height) {
    int64_t bytes = (int64_t)width * height * 4;
    if (bytes <= 0 || bytes > INT32_MAX)
        ri.Error(ERR_DROP, "%s: %s is too large (%i x %i)\n", loader, name, width, height);
    return (byte *)ri.Malloc((int)bytes);
}

typedef void (*decoder_t)(const byte *, int, const char *, byte **, int *, int *);

// Reads the file and decodes it; a missing file gives nothing and no
// message. The file is freed even when the decoder raises an error.
static void LoadWith(decoder_t decode, const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    *width = *height = 0;
    byte *buffer;
    int length = ri.FS_ReadFile(name, (void **)&buffer);
    if (length < 0 || !buffer) return;
    struct FileHold {
        byte *buffer;
        ~FileHold() { ri.FS_FreeFile(buffer); }
    } hold{buffer};
    decode(buffer, length, name, pic, width, height);
}

/* ------------------------------------------------------------------ TGA */

void R_DecodeTGA(const byte *data, int length, const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    if (length < 18) ri.Error(ERR_DROP, "LoadTGA: %s is truncated\n", name);
    int idLength = data[0], colormapType = data[1], imageType = data[2];
    int columns = Read16(data + 12), rows = Read16(data + 14);
    int pixelSize = data[16], attributes = data[17];

    if (imageType != 2 && imageType != 3 && imageType != 10)
        ri.Error(ERR_DROP, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
    if (colormapType != 0) ri.Error(ERR_DROP, "LoadTGA: colormaps not supported\n");
    if (imageType != 3 && pixelSize != 32 && pixelSize != 24)
        ri.Error(ERR_DROP, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");
    if (imageType == 3 && pixelSize != 8 && pixelSize != 24 && pixelSize != 32)
        ri.Error(ERR_DROP, "LoadTGA: illegal pixel_size '%d' in file '%s'\n", pixelSize, name);
    if (columns == 0 || rows == 0) ri.Error(ERR_DROP, "LoadTGA: %s has no pixels\n", name);

    const int bpp = pixelSize / 8;
    int64_t at = 18 + idLength;
    if (imageType != 10 && at + (int64_t)columns * rows * bpp > length)
        ri.Error(ERR_DROP, "LoadTGA: %s is truncated\n", name);
    // a packet of 1 + bpp bytes gives at most 128 pixels
    if (imageType == 10 && (int64_t)columns * rows > (length - at) / (1 + bpp) * 128 + 128)
        ri.Error(ERR_DROP, "LoadTGA: %s is truncated\n", name);

    byte *out = AllocPixels("LoadTGA", name, columns, rows);
    struct Hold {
        byte *p;
        ~Hold() { if (p) ri.Free(p); }
    } hold{out};

    auto readPixel = [&](byte *dst) {
        if (at + bpp > length) ri.Error(ERR_DROP, "LoadTGA: %s is truncated\n", name);
        const byte *src = data + at;
        at += bpp;
        if (bpp == 1) {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = 255;
        } else {
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
            dst[3] = bpp == 4 ? src[3] : 255;
        }
    };

    // the first row in the file is the bottom row of the picture
    if (imageType != 10) {
        for (int row = rows - 1; row >= 0; row--) {
            byte *dst = out + (size_t)row * columns * 4;
            for (int column = 0; column < columns; column++, dst += 4) readPixel(dst);
        }
    } else {
        // a packet may run on into the next row up; it stops at the last pixel
        int64_t done = 0, total = (int64_t)columns * rows;
        while (done < total) {
            if (at >= length) ri.Error(ERR_DROP, "LoadTGA: %s is truncated\n", name);
            int header = data[at++];
            int count = (header & 0x7f) + 1;
            byte repeat[4];
            if (header & 0x80) readPixel(repeat);
            for (int i = 0; i < count && done < total; i++, done++) {
                int row = rows - 1 - (int)(done / columns), column = (int)(done % columns);
                byte *dst = out + ((size_t)row * columns + column) * 4;
                if (header & 0x80)
                    memcpy(dst, repeat, 4);
                else
                    readPixel(dst);
            }
        }
    }
    if (attributes & 0x20) ri.Printf(1, "WARNING: '%s' TGA file header declares top-down image, ignoring\n", name);

    hold.p = nullptr;
    *pic = out;
    *width = columns;
    *height = rows;
}

void LoadTGA(const char *name, byte **pic, int *width, int *height) { LoadWith(R_DecodeTGA, name, pic, width, height); }

/* ------------------------------------------------------------------ BMP */

void R_DecodeBMP(const byte *data, int length, const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    if (length < 2 || data[0] != 'B' || data[1] != 'M')
        ri.Error(ERR_DROP, "LoadBMP: only Windows-style BMP files supported (%s)\n", name);
    if (length < 54) ri.Error(ERR_DROP, "LoadBMP: %s is truncated\n", name);
    int32_t fileSize = Read32(data + 2);
    if (fileSize != length)
        ri.Error(ERR_DROP, "LoadBMP: header size does not match file size (%d vs. %d) (%s)\n", fileSize, length, name);
    int32_t dataOffset = Read32(data + 10), headerSize = Read32(data + 14);
    int32_t columns = Read32(data + 18), rows = Read32(data + 22);
    int bits = Read16(data + 28);
    int32_t compression = Read32(data + 30), colorsUsed = Read32(data + 46);
    if (compression != 0) ri.Error(ERR_DROP, "LoadBMP: only uncompressed BMP files supported (%s)\n", name);
    if (bits < 8) ri.Error(ERR_DROP, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)\n", name);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        ri.Error(ERR_DROP, "LoadBMP: illegal pixel_size '%d' in file '%s'\n", bits, name);

    // a negative height stores the rows top-down; a negative width is no picture
    bool topDown = rows < 0;
    if (rows == INT32_MIN || columns <= 0 || rows == 0 || columns > 65535 || rows > 65535 || rows < -65535)
        ri.Error(ERR_DROP, "LoadBMP: invalid size %d x %d (%s)\n", columns, rows, name);
    if (topDown) rows = -rows;

    // rows are padded to 4 bytes and start where the header says
    int64_t stride = (((int64_t)columns * bits + 31) / 32) * 4;
    if (headerSize < 12 || dataOffset < (int64_t)14 + headerSize || dataOffset > length ||
        dataOffset + stride * rows > length)
        ri.Error(ERR_DROP, "LoadBMP: %s is truncated\n", name);

    // the palette lies between the header and the pixels; only what is there is read
    const byte *palette = data + 14 + headerSize;
    int paletteEntries = (dataOffset - 14 - headerSize) / 4;
    if (colorsUsed > 0 && colorsUsed < paletteEntries) paletteEntries = colorsUsed;
    if (paletteEntries > 256) paletteEntries = 256;
    if (bits == 8 && paletteEntries <= 0) ri.Error(ERR_DROP, "LoadBMP: %s has no palette\n", name);

    byte *out = AllocPixels("LoadBMP", name, columns, rows);
    for (int r = 0; r < rows; r++) {
        const byte *src = data + dataOffset + stride * r;
        int outRow = topDown ? r : rows - 1 - r;
        byte *dst = out + (size_t)outRow * columns * 4;
        for (int c = 0; c < columns; c++, dst += 4) {
            switch (bits) {
            case 8: {
                int index = src[c];
                if (index < paletteEntries) {
                    const byte *entry = palette + index * 4;
                    dst[0] = entry[2], dst[1] = entry[1], dst[2] = entry[0];
                } else {
                    dst[0] = dst[1] = dst[2] = 0;
                }
                dst[3] = 255;
                break;
            }
            case 16: {
                int v = Read16(src + c * 2);
                dst[0] = (byte)(((v >> 10) & 0x1f) << 3);
                dst[1] = (byte)(((v >> 5) & 0x1f) << 3);
                dst[2] = (byte)((v & 0x1f) << 3);
                dst[3] = 255;
                break;
            }
            case 24:
                dst[0] = src[c * 3 + 2], dst[1] = src[c * 3 + 1], dst[2] = src[c * 3];
                dst[3] = 255;
                break;
            default:
                dst[0] = src[c * 4 + 2], dst[1] = src[c * 4 + 1], dst[2] = src[c * 4];
                dst[3] = src[c * 4 + 3];
                break;
            }
        }
    }
    *pic = out;
    *width = columns;
    *height = rows;
}

void LoadBMP(const char *name, byte **pic, int *width, int *height) { LoadWith(R_DecodeBMP, name, pic, width, height); }

/* ------------------------------------------------------------------ PCX */

// The 8-bit indexed pixels and the 768-byte palette, or nothing.
static void LoadPCX(const byte *data, int length, const char *name, byte **pixels, const byte **palette,
                    int *width, int *height) {
    *pixels = nullptr;
    int xmax = length >= 12 ? Read16(data + 8) : 0, ymax = length >= 12 ? Read16(data + 10) : 0;
    // the checks come before any byte past the header is read
    if (length < 128 + 768 || data[0] != 0x0a || data[1] != 5 || data[2] != 1 || data[3] != 8 || xmax >= 1024 ||
        ymax >= 1024 || data[65] != 1 || Read16(data + 66) < xmax + 1) {
        ri.Printf(0, "Bad pcx file %s (%i x %i) (%i x %i)\n", name, xmax + 1, ymax + 1, xmax, ymax);
        return;
    }
    int bytesPerLine = Read16(data + 66);
    const byte *raw = data + 128, *end = data + length - 768;
    int w = xmax + 1, h = ymax + 1;
    byte *out = (byte *)ri.Malloc(w * h);
    for (int y = 0; y < h; y++) {
        byte *row = out + y * w;
        // a line holds bytesPerLine bytes, of which the first w are pixels;
        // a run is clipped at the end of its line
        for (int x = 0; x < bytesPerLine;) {
            if (raw >= end) {
                ri.Printf(1, "PCX file %s was malformed", name);
                ri.Free(out);
                return;
            }
            int b = *raw++, run = 1;
            if (b >= 0xc0) {
                run = b & 0x3f;
                if (raw >= end) {
                    ri.Printf(1, "PCX file %s was malformed", name);
                    ri.Free(out);
                    return;
                }
                b = *raw++;
            }
            for (; run > 0 && x < bytesPerLine; run--, x++)
                if (x < w) row[x] = (byte)b;
        }
    }
    *pixels = out;
    *palette = data + length - 768;
    *width = w;
    *height = h;
}

void R_DecodePCX(const byte *data, int length, const char *name, byte **pic, int *width, int *height) {
    byte *pixels;
    const byte *palette;
    *pic = nullptr;
    LoadPCX(data, length, name, &pixels, &palette, width, height);
    if (!pixels) {
        *width = *height = 0;
        return;
    }
    int count = *width * *height;
    byte *out = (byte *)ri.Malloc(count * 4);
    for (int i = 0; i < count; i++) {
        const byte *entry = palette + pixels[i] * 3;
        out[i * 4 + 0] = entry[0], out[i * 4 + 1] = entry[1], out[i * 4 + 2] = entry[2];
        out[i * 4 + 3] = 255;
    }
    ri.Free(pixels);
    *pic = out;
}

void LoadPCXImage(const char *name, byte **pic, int *width, int *height) {
    LoadWith(R_DecodePCX, name, pic, width, height);
}

/* ----------------------------------------------------------------- JPEG */

typedef struct {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
} jpegError_t;

static void JPEG_ErrorExit(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, buffer);
    ri.Printf(0, "Error: %s", buffer);
    longjmp(((jpegError_t *)cinfo->err)->jump, 1);
}

static void JPEG_OutputMessage(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, buffer);
    ri.Printf(0, "%s\n", buffer);
}

// Plain C between the setjmp and every longjmp: nothing here has a
// destructor to skip. Returns the pixels, or null after a library error;
// `bad` holds the refused size and components.
static byte *JPEG_Decode(const byte *data, int length, int *width, int *height, int *components, bool *bad) {
    struct jpeg_decompress_struct cinfo;
    jpegError_t jerr;
    byte *volatile out = nullptr;
    *bad = false;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JPEG_ErrorExit;
    jerr.pub.output_message = JPEG_OutputMessage;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (out) ri.Free(out);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)length);
    jpeg_read_header(&cinfo, TRUE);
    // Colour pictures come out as RGB with an opaque alpha, written by the
    // library straight into the picture; grey ones keep their one channel
    // (and are refused below).
    const bool colour = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
    if (colour) cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);

    *width = (int)cinfo.output_width;
    *height = (int)cinfo.output_height;
    *components = colour ? 3 : cinfo.output_components;  // the colour channels, as the refusal reports them
    int64_t bytes = (int64_t)cinfo.output_width * cinfo.output_height * 4;
    if (!cinfo.output_width || !cinfo.output_height || bytes > INT32_MAX || !colour || cinfo.output_components != 4) {
        *bad = true;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    out = (byte *)ri.Malloc((int)bytes);
    const size_t rowBytes = (size_t)cinfo.output_width * 4;
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < n; i++) rows[i] = out + (first + i) * rowBytes;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

void R_DecodeJPG(const byte *data, int length, const char *name, byte **pic, int *width, int *height) {
    int w = 0, h = 0, components = 0;
    bool bad;
    *pic = JPEG_Decode(data, length, &w, &h, &components, &bad);
    if (bad)
        ri.Error(ERR_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", name, w, h,
                 (int)((uint32_t)w * (uint32_t)h * 4u), components);
    if (!*pic) {
        ri.Printf(0, ", loading file %s\n", name);
        *width = *height = 0;
        return;
    }
    *width = w;
    *height = h;
}

void LoadJPG(const char *name, byte **pic, int *width, int *height) { LoadWith(R_DecodeJPG, name, pic, width, height); }

static byte *JPEG_EncodeRows(const byte *rgb, int width, int height, int quality, unsigned long *size) {
    struct jpeg_compress_struct cinfo;
    jpegError_t jerr;
    unsigned char *volatile out = nullptr;
    unsigned long outSize = 0;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JPEG_ErrorExit;
    jerr.pub.output_message = JPEG_OutputMessage;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        if (out) free(out);
        return nullptr;
    }
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    jpeg_mem_dest(&cinfo, &buffer, &outSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(rgb + (size_t)cinfo.next_scanline * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out = buffer;
    jpeg_destroy_compress(&cinfo);
    *size = outSize;
    return out;
}

int R_EncodeJPG(const byte *rgb, int width, int height, int quality, byte **out) {
    unsigned long size = 0;
    byte *data = JPEG_EncodeRows(rgb, width, height, quality, &size);
    *out = data;
    return data ? (int)size : 0;
}
