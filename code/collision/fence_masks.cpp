// Fence masks: which texels of a fence, grate or foliage texture stop a
// point trace.
//
// A shader may name a fence image; its mask is read from the ".fcm" cache
// beside the image when that is current, else made from the raw ".ftx"
// pixels or the TGA image itself. Every reader takes the whole file and
// checks its sizes against the bytes it has before touching a pixel: a
// cache of the wrong size is skipped, an image whose pixels run short is
// unusable, and run-length packets stop at the image's last pixel.
#include "collision/fence_masks.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/zone.h"

/* ---------------------------------------------------- state and helpers */

#define TEXEL_BLOCKS_ALPHA 128

static struct {
    fenceMask_t ignore;  // told apart by its address
} fence;

static uint16_t ReadU16(const byte *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static void WriteInt(fileHandle_t f, int32_t v) {
    v = LittleLong(v);
    FS_Write(&v, 4, f);
}

static int64_t MaskBytes(int64_t width, int64_t height) { return (width * height + 7) / 8; }

static fenceMask_t *CM_NewFenceMask(const char *name, int width, int height) {
    fenceMask_t *mask = (fenceMask_t *)Z_StaticMalloc(sizeof(fenceMask_t));
    Q_strncpyz(mask->name, name, sizeof(mask->name));
    mask->width = width;
    mask->height = height;
    mask->bits = (byte *)Z_StaticMalloc((size_t)MaskBytes(width, height));
    return mask;
}

static int DeveloperLevel(void) { return Cvar_VariableIntegerValue("developer"); }

fenceMask_t *CM_IgnoreFenceMask(void) { return &fence.ignore; }

void CM_FenceCachePath(const char *name, const char *ext, char *out, int outSize) {
    char base[MAX_QPATH];
    COM_StripExtension(name, base, sizeof(base));
    Com_sprintf(out, outSize, "%s%s", base, ext);
}

/* ---------------------------------------------------------- cache files */

fenceMask_t *CM_FenceMaskFromFCM(const char *name, const char *path, const byte *data,
                                 int length) {
    if (length < 4 || LittleLongAt(data) != FCM_VERSION) {
        Com_Printf("CM_LoadFCM: %s is not correct version, skipping\n", path);
        return nullptr;
    }
    const int64_t width = length >= FCM_HEADER_SIZE ? LittleLongAt(data + 4) : 0;
    const int64_t height = length >= FCM_HEADER_SIZE ? LittleLongAt(data + 8) : 0;
    // An empty mask has no texel to read, so it is refused like a bad size.
    if (width <= 0 || height <= 0 || MaskBytes(width, height) + FCM_HEADER_SIZE != length) {
        Com_Printf("CM_LoadFCM: size mismatch in %s, skipping\n", path);
        return nullptr;
    }
    fenceMask_t *mask = CM_NewFenceMask(name, (int)width, (int)height);
    memcpy(mask->bits, data + FCM_HEADER_SIZE, (size_t)MaskBytes(width, height));
    return mask;
}

qboolean CM_LoadFCM(const char *name, fenceMask_t **mask) {
    char path[MAX_QPATH];
    CM_FenceCachePath(name, ".fcm", path, sizeof(path));
    *mask = nullptr;
    FileBuffer file;
    const int length = FS_ReadFileEx(path, file.receive(), qtrue);
    if (length < 0 || !file.get()) return qfalse;
    *mask = CM_FenceMaskFromFCM(name, path, file.bytes(), length);
    file.reset();
    if (!*mask) return qfalse;
    char marker[MAX_QPATH + 1];
    Com_sprintf(marker, sizeof(marker), "f%s", name);
    Com_LoadResource(marker);
    return qtrue;
}

// A text picture of the mask, one line per row from row 0: "X" blocks.
static void CM_WriteFCMPicture(const char *name, const fenceMask_t *mask) {
    char path[MAX_QPATH];
    CM_FenceCachePath(name, "_fcm.txt", path, sizeof(path));
    const fileHandle_t f = FS_FOpenFileWrite(path);
    if (!f) return;
    char *line = (char *)Z_TempMalloc((size_t)mask->width + 1);
    for (int t = 0; t < mask->height; t++) {
        for (int s = 0; s < mask->width; s++) {
            const int64_t bit = (int64_t)t * mask->width + s;
            line[s] = (mask->bits[bit >> 3] & (1 << (bit & 7))) ? 'X' : '.';
        }
        line[mask->width] = '\n';
        FS_Write(line, mask->width + 1, f);
    }
    Z_TempFree(line);
    FS_FCloseFile(f);
}

void CM_WriteFCM(const char *name, const fenceMask_t *mask) {
    char path[MAX_QPATH];
    CM_FenceCachePath(name, ".fcm", path, sizeof(path));
    const fileHandle_t f = FS_FOpenFileWrite(path);
    if (!f) return;
    WriteInt(f, FCM_VERSION);
    WriteInt(f, mask->width);
    WriteInt(f, mask->height);
    FS_Write(mask->bits, (int)MaskBytes(mask->width, mask->height), f);
    FS_FCloseFile(f);
    if (DeveloperLevel() && cm_FCMdebug && cm_FCMdebug->integer) CM_WriteFCMPicture(name, mask);
}

/* --------------------------------------------------------------- images */

qboolean CM_ParseFTX(const char *path, const byte *data, int length, byte **pixels, int *width,
                     int *height) {
    *pixels = nullptr;
    if (length < FTX_HEADER_SIZE) {
        Com_Printf("CM_LoadFTX: %s is too short, skipping\n", path);
        return qfalse;
    }
    const int64_t w = LittleLongAt(data), h = LittleLongAt(data + 4);
    if (!LittleLongAt(data + 8)) return qfalse;  // marked unusable
    if (w <= 0 || h <= 0 || w * h > (length - FTX_HEADER_SIZE) / 4) {
        Com_Printf("CM_LoadFTX: %s has %lld x %lld pixels in %d bytes, skipping\n", path,
                   (long long)w, (long long)h, length);
        return qfalse;
    }
    *pixels = (byte *)Z_TempMalloc((size_t)(w * h * 4));
    memcpy(*pixels, data + FTX_HEADER_SIZE, (size_t)(w * h * 4));
    *width = (int)w;
    *height = (int)h;
    return qtrue;
}

qboolean CM_LoadFTX(const char *path, byte **pixels, int *width, int *height) {
    *pixels = nullptr;
    FileBuffer file;
    const int length = FS_ReadFileEx(path, file.receive(), qtrue);
    if (length < 0 || !file.get()) return qfalse;
    return CM_ParseFTX(path, file.bytes(), length, pixels, width, height);
}

// Copies one B, G, R(, A) pixel of the file to R, G, B, A.
static void CM_TGAPixel(const byte *in, int bytesPerPixel, byte *out) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytesPerPixel == 4 ? in[3] : 255;
}

qboolean CM_ParseTGA(const char *name, const byte *data, int length, byte **pixels, int *width,
                     int *height) {
    *pixels = nullptr;
    if (length < 18) {
        Com_Printf("LoadTGA: %s is too short\n", name);
        return qfalse;
    }
    const int idLength = data[0], colormapType = data[1], imageType = data[2];
    const int columns = ReadU16(data + 12), rows = ReadU16(data + 14), pixelSize = data[16];
    if (imageType != 2 && imageType != 3 && imageType != 10)
        Com_Error(ERR_DROP,
                  "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
    if (colormapType != 0) Com_Error(ERR_DROP, "LoadTGA: colormaps not supported\n");
    if (pixelSize != 24 && pixelSize != 32)
        Com_Error(ERR_DROP, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");

    const int bpp = pixelSize / 8;
    const int64_t numPixels = (int64_t)columns * rows;
    const int64_t available = (int64_t)length - 18 - idLength;
    // Raw pixels must all be there; a run-length packet of one header byte
    // and one pixel gives at most 128 pixels.
    const int64_t mostPixels = imageType == 10 ? available / (1 + bpp) * 128 + 128 : available / bpp;
    if (numPixels == 0 || available < 0 || numPixels > mostPixels) {
        Com_Printf("LoadTGA: %s is truncated\n", name);
        return qfalse;
    }

    byte *out = (byte *)Z_TempMalloc((size_t)(numPixels * 4));
    const byte *in = data + 18 + idLength;
    const byte *end = data + length;
    // The file's first row becomes the last row of the output.
    auto dest = [&](int64_t n) {
        const int64_t row = n / columns, column = n % columns;
        return out + ((rows - 1 - row) * columns + column) * 4;
    };
    bool truncated = false;
    if (imageType != 10) {
        for (int64_t n = 0; n < numPixels; n++, in += bpp) CM_TGAPixel(in, bpp, dest(n));
    } else {
        int64_t n = 0;
        while (n < numPixels) {
            if (end - in < 1 + bpp) {
                truncated = true;
                break;
            }
            const int packet = *in++;
            int64_t count = (packet & 0x7F) + 1;
            if (count > numPixels - n) count = numPixels - n;  // runs stop at the last pixel
            if (packet & 0x80) {
                byte pixel[4];
                CM_TGAPixel(in, bpp, pixel);
                in += bpp;
                for (int64_t k = 0; k < count; k++) memcpy(dest(n++), pixel, 4);
            } else {
                if (end - in < count * bpp) {
                    truncated = true;
                    break;
                }
                for (int64_t k = 0; k < count; k++, in += bpp) CM_TGAPixel(in, bpp, dest(n++));
            }
        }
    }
    if (truncated) {
        Z_TempFree(out);
        Com_Printf("LoadTGA: %s is truncated\n", name);
        return qfalse;
    }
    *pixels = out;
    *width = columns;
    *height = rows;
    return qtrue;
}

qboolean CM_LoadTGA(const char *name, byte **pixels, int *width, int *height) {
    *pixels = nullptr;
    FileBuffer file;
    const int length = FS_ReadFile(name, file.receive());
    if (length < 0 || !file.get()) return qfalse;
    return CM_ParseTGA(name, file.bytes(), length, pixels, width, height);
}

fenceMask_t *CM_FenceMaskFromPixels(const char *name, const byte *pixels, int width, int height) {
    fenceMask_t *mask = CM_NewFenceMask(name, width, height);
    for (int64_t n = 0; n < (int64_t)width * height; n++) {
        if (pixels[n * 4 + 3] >= TEXEL_BLOCKS_ALPHA) mask->bits[n >> 3] |= (byte)(1 << (n & 7));
    }
    return mask;
}

/* ---------------------------------------------- finding a shader's mask */

static fenceMask_t *CM_MakeFenceMask(const char *name) {
    char path[MAX_QPATH];
    CM_FenceCachePath(name, ".ftx", path, sizeof(path));
    byte *pixels = nullptr;
    int width = 0, height = 0;
    FileBuffer probe;
    // A ".ftx" that is there decides; only a missing one falls back to the image.
    const int ftxLength = FS_ReadFileEx(path, probe.receive(), qtrue);
    bool ok;
    if (ftxLength >= 0 && probe.get()) {
        ok = CM_ParseFTX(path, probe.bytes(), ftxLength, &pixels, &width, &height);
        probe.reset();
    } else {
        ok = CM_LoadTGA(name, &pixels, &width, &height);
    }
    if (!ok) return nullptr;
    ZoneBlock pixelBlock(pixels);
    return CM_FenceMaskFromPixels(name, pixels, width, height);
}

static void CM_ListFenceMask(fenceMask_t *mask) {
    mask->next = cm.fenceMasks;
    cm.fenceMasks = mask;
}

fenceMask_t *CM_FindFenceMask(const char *name) {
    if (!name || !name[0] || !strcmp(name, "nomask")) return nullptr;
    if (!strcmp(name, "ignore")) return &fence.ignore;
    for (fenceMask_t *m = cm.fenceMasks; m; m = m->next) {
        if (!strcmp(m->name, name)) return m->bits ? m : nullptr;
    }
    // Without a file system there are no images, so no masks.
    if (!FS_Initialized()) return nullptr;

    char cache[MAX_QPATH];
    CM_FenceCachePath(name, ".fcm", cache, sizeof(cache));
    const bool rebuild = DeveloperLevel() && ((cm_FCMcacheall && cm_FCMcacheall->integer) ||
                                              FS_FileNewer(name, cache) > 0);
    fenceMask_t *mask = nullptr;
    if (!rebuild && CM_LoadFCM(name, &mask)) {
        CM_ListFenceMask(mask);
        return mask;
    }
    mask = CM_MakeFenceMask(name);
    if (!mask) {
        fenceMask_t *none = (fenceMask_t *)Z_StaticMalloc(sizeof(fenceMask_t));
        Q_strncpyz(none->name, name, sizeof(none->name));
        CM_ListFenceMask(none);
        return nullptr;
    }
    if (rebuild) CM_WriteFCM(name, mask);
    CM_ListFenceMask(mask);
    return mask;
}

/* ------------------------------------------------------ testing a trace */

// The fractional part, so the texture repeats; a coordinate that is not a
// number reads texel 0.
static float CM_Repeat(float x) {
    if (!std::isfinite(x)) return 0;
    const float f = x - floorf(x);
    return f >= 0 && f < 1 ? f : 0;
}

// A fraction just below 1 may round up to the texel past the row.
static int CM_TexelIndex(int size, float f) {
    const int k = (int)(size * f);
    return k < 0 ? 0 : k >= size ? size - 1 : k;
}

qboolean CM_FenceMaskBlocks(traceWork_t *tw, const cBrush_t *, const cBrushSide_t *side,
                            float fraction) {
    const fenceMask_t *mask = cm.shaders[side->shaderNum].fenceMask;
    if (!mask) return qtrue;
    if (mask == &fence.ignore) return qfalse;
    const cSideEquation_t *eq = side->sideEquation;
    if (!eq || !mask->bits || mask->width <= 0 || mask->height <= 0) return qtrue;

    vec3_t p;
    for (int i = 0; i < 3; i++)
        p[i] = tw->start[i] + fraction * (tw->end[i] - tw->start[i]) -
               SURFACE_CLIP_EPSILON * side->plane->normal[i];
    const float s = DotProduct(p, eq->sEq) + eq->sEq[3];
    const float t = DotProduct(p, eq->tEq) + eq->tEq[3];
    const float fs = CM_Repeat(s), ft = CM_Repeat(t);
    if (cm_FCMdebug && cm_FCMdebug->integer)
        Com_Printf("Trace ST coords: (%.2f %.2f) or (%i %i)\n", fs, ft, (int)(mask->width * fs),
                   (int)(mask->height * ft));
    const int64_t bit =
        (int64_t)CM_TexelIndex(mask->height, ft) * mask->width + CM_TexelIndex(mask->width, fs);
    return (mask->bits[bit >> 3] & (1 << (bit & 7))) ? qtrue : qfalse;
}
