// Image records and their textures: the fixed table with its name hash,
// creation and upload (resampling to powers of two, picmip, the hardware
// limit, light scaling, mipmaps), the gamma and intensity tables, the
// texture filter, the built-in images, the fog table and the skin registry.
// Pixel work is 8-bit integer arithmetic in place on temporary buffers.
#include <cstdio>
#include <cmath>
#include <cstring>

#include "core/parse.h"
#include "renderer/render_local.h"

// Turns picture files and generated pixels into GL textures and keeps a record of each, to be
// found again by name. R_FindImageFile walks a hash chain and on a miss goes through
// R_LoadImagePixels, R_CreateImage and R_UploadImage, after which the record joins the chain. The
// shared state is tr, with the records, chains and colour tables, and glState, which has to agree
// with what GL has bound. R_InitImages must run before other images are made, since it clears the
// chains and fills the tables that uploads read. The skin and fog functions stand apart and touch
// no image.
int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int gl_filter_max = GL_LINEAR;

/* --------------------------------------------------------------- hash */

int R_ImageHash(const char *name) {
    // Hashing stops at the first dot, so "a/b.tga" and "a/b.jpg" fall into the same chain. Case
    // and slash direction are folded too, but the lookups compare with strcmp, so names that
    // differ in these ways share a chain and still count as different images.
    int hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        // The cast gives bytes above 127 the same negative value whether or not plain char is
        // signed, so the hash does not depend on the platform.
        int letter = (signed char)name[i];
        if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
        if (letter == '\\') letter = '/';
        hash += letter * (i + 119);
    }
    // The mask works as a modulo, and keeps a negative sum in range, as long as IMAGE_HASH_SIZE is
    // a power of two.
    return hash & (IMAGE_HASH_SIZE - 1);
}

qboolean R_ImageExists(const char *name) {
    if (!name) return qfalse;
    int hash = R_ImageHash(name);
    if (!hash) return qfalse;
    for (image_t *image = tr.hashTable[hash]; image; image = image->next)
        if (!strcmp(name, image->imgName)) return qtrue;
    return qfalse;
}

/* ---------------------------------------------------------- pixel work */

void R_ResampleTexture(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth,
                       int outheight) {
    // The two column tables below have 2048 entries, so a wider output would write past them.
    if (outwidth > 2048) ri.Error(ERR_DROP, "ResampleTexture: max width");
    unsigned p1[2048], p2[2048];
    // Column positions are 16.16 fixed point. Each output pixel samples its source span at one
    // quarter (p1) and three quarters (p2). From 100 to 128 wide, fracstep is 51200; output pixel
    // 1 gets positions 64000 and 89600, which are source columns 0 and 1.
    unsigned fracstep = (unsigned)(inwidth * 0x10000 / outwidth);
    unsigned frac = fracstep >> 2;
    for (int i = 0; i < outwidth; i++) {
        // The factor 4 turns a pixel column into a byte offset, because the rows are read as bytes
        // below.
        p1[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    frac = 3 * (fracstep >> 2);
    for (int i = 0; i < outwidth; i++) {
        p2[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    for (int i = 0; i < outheight; i++, out += outwidth) {
        // Rows are sampled at the same quarter points, so each output byte is the mean of four
        // source bytes. Enlarging may pick the same row or column twice.
        const byte *row1 = (const byte *)(in + inwidth * (int)((i + 0.25) * inheight / outheight));
        const byte *row2 = (const byte *)(in + inwidth * (int)((i + 0.75) * inheight / outheight));
        byte *dst = (byte *)out;
        for (int j = 0; j < outwidth; j++) {
            const byte *a = row1 + p1[j], *b = row1 + p2[j], *c = row2 + p1[j], *d = row2 + p2[j];
            for (int k = 0; k < 4; k++) dst[j * 4 + k] = (byte)((a[k] + b[k] + c[k] + d[k]) >> 2);
        }
    }
}

// Halves the picture in place. Each output pixel takes 4 bytes while at least 8 are consumed, so
// writing never overtakes reading. Sides must be even or 1, which the power-of-two sizes in
// R_UploadImage ensure; an odd width would shift the row stepping.
void R_MipMap(byte *in, int width, int height) {
    if (width == 1 && height == 1) return;
    byte *out = in;
    if (width == 1 || height == 1) {
        // The side that is 1 contributes 0 to the count, so 8x1 and 1x8 both give 4 pixels, each
        // the mean of two neighbours.
        for (int i = width / 2 + height / 2; i > 0; i--, out += 4, in += 8)
            for (int k = 0; k < 4; k++) out[k] = (byte)((in[k] + in[k + 4]) >> 1);
        return;
    }
    int row = width * 4;
    width >>= 1;
    height >>= 1;
    // The inner loop has already moved in past one row; adding row skips the second row of the
    // pair, which was read through the row offset.
    for (int i = 0; i < height; i++, in += row)
        for (int j = 0; j < width; j++, out += 4, in += 8)
            for (int k = 0; k < 4; k++)
                out[k] = (byte)((in[k] + in[k + 4] + in[row + k] + in[row + k + 4]) >> 2);
}

static void R_LightScaleTexture(byte *p, int width, int height, qboolean onlyGamma) {
    int c = width * height;
    if (onlyGamma) {
        // With hardware gamma the device ramp set in R_SetColorMappings does this work, and
        // applying the table here as well would correct twice.
        if (glConfig.deviceSupportsGamma) return;
        for (int i = 0; i < c; i++, p += 4)
            for (int k = 0; k < 3; k++) p[k] = tr.gammaTable[p[k]];
        return;
    }
    for (int i = 0; i < c; i++, p += 4)
        for (int k = 0; k < 3; k++) {
            // Intensity comes first and saturates at 255, then gamma is applied to the result if
            // the device cannot do it. The fourth byte, alpha, is left alone in both branches.
            byte v = tr.intensityTable[p[k]];
            p[k] = glConfig.deviceSupportsGamma ? v : tr.gammaTable[v];
        }
}

// Tints of the mip levels with r_colorMipLevels: red, green, blue, repeating.
static void R_BlendOverTexture(byte *data, int pixelCount, int level) {
    static const byte tints[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The level must be at least 1, as level 0 would index before the table. Levels 1 and 4 are
    // both red.
    const byte *tint = tints[(level - 1) % 3];
    // The weights add up to 255 but the sum is divided by 256, so the result cannot overflow a
    // byte: 255 blended with 255 gives 254.
    const int alpha = 128, inverse = 255 - alpha;
    for (int i = 0; i < pixelCount; i++, data += 4)
        for (int k = 0; k < 3; k++) data[k] = (byte)((tint[k] * alpha + data[k] * inverse) >> 8);
}

/* -------------------------------------------------------------- upload */

static int NextPowerOfTwo(int n) {
    // A power of two is returned unchanged and anything below 1 gives 1; 100 becomes 128. Above 1
    // << 30 the shift would leave the range of int.
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Works on the texture that is bound at the time, so R_CreateImage binds first. It reads the size,
// mipmap and allowPicmip from the record and writes back the internal format and the size actually
// uploaded.
static void R_UploadImage(image_t *image, const byte *pic, qboolean lightMap) {
    int width = image->width, height = image->height;
    int scaledWidth = NextPowerOfTwo(width), scaledHeight = NextPowerOfTwo(height);
    // Rounding down applies just to a side that was rounded up: 100 goes to 128 and then to 64,
    // while 128 stays.
    if (r_roundImagesDown->integer && scaledWidth > width) scaledWidth >>= 1;
    if (r_roundImagesDown->integer && scaledHeight > height) scaledHeight >>= 1;

    // the source, copied so that the steps below may work in place
    byte *source = nullptr;
    if (scaledWidth != width || scaledHeight != height) {
        source = (byte *)ri.TempMalloc(scaledWidth * scaledHeight * 4);
        R_ResampleTexture((const unsigned *)pic, width, height, (unsigned *)source, scaledWidth, scaledHeight);
        width = scaledWidth;
        height = scaledHeight;
    }
    // From here on width and height describe data, which is either the resampled copy or the
    // caller's own pixels. The latter are const, so later steps that modify pixels need a buffer
    // of their own.
    const byte *data = source ? source : pic;

    if (image->allowPicmip) {
        // Each picmip step halves both sides, so 256x4 with a value of 3 becomes 32x0, and the
        // clamp below makes that 32x1.
        scaledWidth >>= r_picmip->integer;
        scaledHeight >>= r_picmip->integer;
    }
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;
    // a driver limit of 0 or less must not shrink the picture to nothing
    int limit = glConfig.maxTextureSize > 0 ? glConfig.maxTextureSize : 1;
    // Both sides are halved together to keep the proportions: with a limit of 256, 1024x512 goes
    // to 512x256 and then to 256x128. A side that has reached 1 stays there while the other goes
    // on shrinking.
    while ((scaledWidth > limit || scaledHeight > limit) && (scaledWidth > 1 || scaledHeight > 1)) {
        if (scaledWidth > 1) scaledWidth >>= 1;
        if (scaledHeight > 1) scaledHeight >>= 1;
    }

    // One texel with alpha other than 255 is enough to ask for an alpha channel. The scan runs on
    // the pixels before they are reduced. Lightmaps skip it and are stored as RGB whatever their
    // alpha says.
    int samples = 3;
    if (!lightMap) {
        for (int i = 0; i < width * height; i++)
            if (data[i * 4 + 3] != 255) {
                samples = 4;
                break;
            }
    }
    int internalFormat;
    if (lightMap) {
        internalFormat = 3;
    } else if (samples == 4) {
        // With r_texturebits at neither 16 nor 32, the plain component count 3 or 4 is passed,
        // which leaves the depth to the driver. Compression is considered just for opaque
        // pictures, and there it takes precedence over r_texturebits.
        internalFormat = r_texturebits->integer == 16 ? GL_RGBA4 : r_texturebits->integer == 32 ? GL_RGBA8 : 4;
    } else if (glConfig.textureCompression == 1) {
        internalFormat = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    } else {
        internalFormat = r_texturebits->integer == 16 ? GL_RGB5 : r_texturebits->integer == 32 ? GL_RGB8 : 3;
    }
    image->internalFormat = internalFormat;
    image->uploadWidth = scaledWidth;
    image->uploadHeight = scaledHeight;

    // A picture that needs neither reduction nor mip levels goes up straight from data. This path
    // bypasses R_LightScaleTexture, so its texels reach GL unchanged by the gamma and intensity
    // tables.
    if (scaledWidth == width && scaledHeight == height && !image->mipmap) {
        glt.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       data);
        // The filter must be one without mipmaps, because GL treats a texture with a mipmap filter
        // and missing levels as incomplete.
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (source) ri.TempFree(source);
        GL_CheckErrors();
        return;
    }

    byte *work = (byte *)ri.TempMalloc(scaledWidth * scaledHeight * 4);
    if (scaledWidth == width && scaledHeight == height) {
        memcpy(work, data, (size_t)width * height * 4);
    } else {
        // R_MipMap overwrites its input, so the reduction runs on a full-size scratch copy and
        // just the final size is moved to work.
        byte *reduce = (byte *)ri.TempMalloc(width * height * 4);
        memcpy(reduce, data, (size_t)width * height * 4);
        // This ends exactly at the scaled size because that was reached by the same halvings with
        // the same floor of 1: 256x4 passes through 128x2 and 64x1 to 32x1.
        while (width > scaledWidth || height > scaledHeight) {
            R_MipMap(reduce, width, height);
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
        memcpy(work, reduce, (size_t)scaledWidth * scaledHeight * 4);
        ri.TempFree(reduce);
    }
    // Without mipmaps the last argument is true, so such pictures get gamma but no intensity.
    // Scaling comes before the mip loop so that the smaller levels inherit it and are not scaled
    // again.
    R_LightScaleTexture(work, scaledWidth, scaledHeight, !image->mipmap);
    glt.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, work);

    if (image->mipmap) {
        int level = 0;
        while (scaledWidth > 1 || scaledHeight > 1) {
            // Each level is made from the one before it in the same buffer, down to 1x1: an 8x2
            // picture adds 4x1, 2x1 and 1x1 as levels 1 to 3. GL needs the full chain for its
            // mipmap filters.
            R_MipMap(work, scaledWidth, scaledHeight);
            scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
            scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
            level++;
            // The tint is written into work, so it also carries over into the levels computed
            // after this one.
            if (r_colorMipLevels->integer) R_BlendOverTexture(work, scaledWidth * scaledHeight, level);
            glt.TexImage2D(GL_TEXTURE_2D, level, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA,
                           GL_UNSIGNED_BYTE, work);
        }
        // The current global filter is used here; GL_SetTextureFilter goes back over existing
        // mipmapped textures when it changes.
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
    } else {
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GL_CheckErrors();
    ri.TempFree(work);
    if (source) ri.TempFree(source);
}

// GL_CLAMP is replaced by whatever GL_ClampMode returns, and other modes pass through. The record
// keeps the requested mode, so the comparison in R_FindImageFile and the listing see the original
// value.
static GLfloat R_WrapMode(int mode) { return (GLfloat)(mode == GL_CLAMP ? GL_ClampMode() : mode); }

/* ------------------------------------------------------------ creation */

image_t *R_CreateImage(const char *name, const byte *pic, int width, int height, qboolean mipmap, int,
                       qboolean allowPicmip, int, int, int, int wrapClampModeX, int wrapClampModeY) {
    // The strcpy below has no limit of its own, so the length has to be checked before it.
    if (strlen(name) >= RENDER_PATH) ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long\n", name);
    qboolean isLightmap = !strncmp(name, "*lightmap", 9);

    // The first slot with an empty name is reused before the table grows. Nothing here looks for
    // an existing image of the same name; that is up to the caller.
    int index = 0;
    while (index < tr.numImages && tr.images[index].imgName[0]) index++;
    if (index == tr.numImages) {
        if (tr.numImages == MAX_DRAWIMAGES) ri.Error(ERR_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
        tr.numImages++;
    }
    image_t *image = &tr.images[index];
    memset(image, 0, sizeof(*image));
    // The GL texture name follows from the slot, so slot 3 is texture 1027. This keeps names
    // distinct without asking GL for them.
    image->texnum = 1024 + index;
    strcpy(image->imgName, name);
    image->width = width;
    image->height = height;
    image->mipmap = mipmap;
    image->allowPicmip = allowPicmip;
    image->wrapClampModeX = wrapClampModeX;
    image->wrapClampModeY = wrapClampModeY;
    // Lightmaps belong to the second texture unit when multitexturing is present. The function
    // pointer is null without it, hence the tests before selecting a unit.
    image->TMU = isLightmap && glt.ActiveTextureARB ? 1 : 0;

    if (glt.ActiveTextureARB) GL_SelectTexture(image->TMU);
    // Upload and wrap settings act on the bound texture, so binding has to come before them and
    // unbinding after.
    GL_Bind(image);
    R_UploadImage(image, pic, isLightmap);
    glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, R_WrapMode(wrapClampModeX));
    glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, R_WrapMode(wrapClampModeY));
    glt.BindTexture(GL_TEXTURE_2D, 0);
    // The raw BindTexture call above bypasses the record of bindings, so the entry for the current
    // unit is cleared by hand to match. This must happen before the unit is switched back.
    glState.currenttextures[glState.currenttmu] = 0;
    if (image->TMU == 1) GL_SelectTexture(0);

    int hash = R_ImageHash(name);
    // New records go to the head of the chain, so of several images with one name, such as
    // "*scratch", a lookup finds the latest.
    image->next = tr.hashTable[hash];
    tr.hashTable[hash] = image;
    return image;
}

/* ----------------------------------------------------------- by name */

void R_LoadImagePixels(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    *width = *height = 0;
    size_t len = strlen(name);
    // The shortest usable name is one character plus a four-character extension. Shorter names and
    // unknown extensions leave *pic null, which is how the caller learns of failure.
    if (len < 5) return;
    const char *ext = name + len - 4;
    if (!strcasecmp(ext, ".tga")) {
        LoadTGA(name, pic, width, height);
        if (!*pic) {
            char alt[RENDER_PATH];
            // Keeping len - 3 characters keeps the dot, so "a/b.tga" becomes "a/b." and then
            // "a/b.jpg". A missing TGA is the one case with such a fallback.
            snprintf(alt, sizeof(alt), "%.*sjpg", (int)(len - 3), name);
            LoadJPG(alt, pic, width, height);
        }
    } else if (!strcasecmp(ext, ".pcx")) {
        LoadPCXImage(name, pic, width, height);
    } else if (!strcasecmp(ext, ".bmp")) {
        LoadBMP(name, pic, width, height);
    } else if (!strcasecmp(ext, ".jpg")) {
        LoadJPG(name, pic, width, height);
    }
}

// Returns the existing record for the name or loads the file and makes one. The result is null for
// a null name or when no pixels were loaded; no record is made then, so a later call tries the
// file again.
image_t *R_FindImageFile(const char *name, qboolean mipmap, qboolean allowPicmip, int force,
                         int wrapClampModeX, int wrapClampModeY) {
    if (!name) return nullptr;
    int hash = R_ImageHash(name);
    for (image_t *image = tr.hashTable[hash]; image; image = image->next) {
        if (strcmp(name, image->imgName)) continue;
        // A mismatch is reported but changes nothing: the settings of the first registration stay
        // in force. "*white" is requested with varied settings without a warning.
        if (strcmp(name, "*white")) {
            if (image->mipmap != mipmap) ri.Printf(1, "WARNING: reused image %s with mixed mipmap parm\n", name);
            if (image->allowPicmip != allowPicmip)
                ri.Printf(1, "WARNING: reused image %s with mixed allowPicmip parm\n", name);
            if (image->wrapClampModeX != wrapClampModeX || image->wrapClampModeY != wrapClampModeY)
                ri.Printf(0, "WARNING: reused image %s with mixed glWrapClampMode parm\n", name);
        }
        // A sequence of -1 is a mark that is preserved; other records are stamped with the current
        // registration.
        if (image->r_sequence != -1) image->r_sequence = tr.registrationSequence;
        return image;
    }
    byte *pic;
    int width, height;
    R_LoadImagePixels(name, &pic, &width, &height);
    if (!pic) return nullptr;
    image_t *image =
        R_CreateImage(name, pic, width, height, mipmap, 0, allowPicmip, force, 0, 0, wrapClampModeX, wrapClampModeY);
    // The pixels have been handed to GL and the record holds no pointer to them, so the buffer can
    // go.
    ri.Free(pic);
    return image;
}

/* ------------------------------------------------------ colour mappings */

void R_SetColorMappings(void) {
    // Overbright bits depend on the brightened gamma ramp below, so they are 0 unless the device
    // has gamma control and owns the full screen. They are then held to 0-1 at 16 colour bits or
    // fewer and to 0-2 above.
    int shift = (glConfig.deviceSupportsGamma && glConfig.isFullscreen) ? r_overBrightBits->integer : 0;
    if (glConfig.colorBits <= 16) {
        if (shift > 1) shift = 1;
    } else if (shift > 2) {
        shift = 2;
    }
    if (shift < 0) shift = 0;
    tr.overbrightBits = shift;
    // What the display does not brighten is left for the map data. With r_mapOverBrightBits at 2
    // and a shift of 1, mapOverBrightBits is 1 and mapOverBrightShift is 2. A negative difference
    // stays in the first but gives a factor of 1 in the second.
    tr.mapOverBrightBits = r_mapOverBrightBits->integer - shift;
    tr.mapOverBrightShift = 1 << (tr.mapOverBrightBits > 0 ? tr.mapOverBrightBits : 0);
    // The ramp multiplies by 1 << shift, so full light is stored that much darker: a shift of 1
    // gives 0.5 and, truncated, the byte 127.
    tr.identityLight = 1.0f / (float)(1 << shift);
    tr.identityLightByte = (int)(255 * tr.identityLight);

    if (r_intensity->value <= 1) ri.Cvar_Set("r_intensity", "1");
    // Gamma is brought into range before the table is built, since it is a divisor there.
    if (r_gamma->value < 0.5f)
        ri.Cvar_Set("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f)
        ri.Cvar_Set("r_gamma", "3.0");

    float g = r_gamma->value;
    for (int i = 0; i < 256; i++) {
        // With gamma 2, entry 64 becomes 128; a shift of 1 makes that 256, which is clamped to
        // 255. Gamma 1 skips pow, so the table is an exact identity before the shift.
        int inf = g == 1.0f ? i : (int)(255 * pow(i / 255.0f, 1.0f / g) + 0.5f);
        inf <<= shift;
        tr.gammaTable[i] = (byte)(inf < 0 ? 0 : inf > 255 ? 255 : inf);
    }
    for (int i = 0; i < 256; i++) {
        // An intensity of 2 maps 100 to 200, and 128 or more to 255.
        int j = (int)(i * r_intensity->value);
        tr.intensityTable[i] = (byte)(j > 255 ? 255 : j);
    }
    if (glConfig.deviceSupportsGamma) GLimp_SetGamma(tr.gammaTable, tr.gammaTable, tr.gammaTable);
}

void R_ColorShiftLightingBytes(const byte in[3], byte out[3]) {
    int r = in[0] << tr.overbrightBits, g = in[1] << tr.overbrightBits, b = in[2] << tr.overbrightBits;
    // The OR exceeds 255 exactly when at least one channel does. Dividing by the largest then
    // keeps the hue, where clamping each channel would wash it out: (200, 100, 50) with one bit
    // becomes (400, 200, 100) and ends as (255, 127, 63). The divisor is above 255 here, so never
    // 0.
    if ((r | g | b) > 255) {
        int max = r > g ? r : g;
        max = max > b ? max : b;
        r = r * 255 / max;
        g = g * 255 / max;
        b = b * 255 / max;
    }
    out[0] = (byte)r, out[1] = (byte)g, out[2] = (byte)b;
}

// The length is in bytes and each byte is mapped, so an alpha channel in the buffer would be
// changed as well.
void R_ApplyGammaTable(byte *buffer, int length) {
    for (int i = 0; i < length; i++) buffer[i] = tr.gammaTable[buffer[i]];
}

int R_CountFrameTexels(void) {
    int sum = 0;
    // Counts the uploaded size of the base level for images whose frameUsed equals the current
    // frame; mip levels are not included.
    for (int i = 0; i < tr.numImages; i++)
        if (tr.images[i].frameUsed == tr.frameCount) sum += tr.images[i].uploadWidth * tr.images[i].uploadHeight;
    return sum;
}

/* ------------------------------------------------------- texture filter */

void GL_SetTextureFilter(const char *name) {
    // Magnification has no mipmap variants in GL, so that column holds plain nearest or linear.
    static const struct {
        const char *name;
        int minimize, maximize;
    } modes[] = {
        {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
        {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
        {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
        {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
        {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    };
    // The name is replaced before the search so that the fallback is found in the table like any
    // other.
    if (!strcasecmp(name, "GL_LINEAR_MIPMAP_LINEAR") && glConfig.hardwareType == 1) {
        ri.Printf(0, "Refusing to set trilinear on a voodoo.\n");
        name = "GL_LINEAR_MIPMAP_NEAREST";
    }
    int i = 0;
    // The 6 here and in the test below is the number of rows in modes and must change with it. An
    // unknown name returns before the globals are touched.
    for (; i < 6; i++)
        if (!strcasecmp(modes[i].name, name)) break;
    if (i == 6) {
        ri.Printf(0, "bad filter name\n");
        return;
    }
    gl_filter_min = modes[i].minimize;
    gl_filter_max = modes[i].maximize;
    for (int j = 0; j < tr.numImages; j++) {
        image_t *image = &tr.images[j];
        // Images without mipmaps keep the linear filter from their upload, as they lack the levels
        // that a mipmap filter reads.
        if (image->mipmap && image->texnum) {
            GL_Bind(image);
            glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
            glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
        }
    }
}

/* ----------------------------------------------------------- built-ins */

static void R_CreateBuiltinImages(void) {
    byte data[16][16][4];
    // Gives a dark, faint square with a white opaque border one texel wide, so a surface that
    // shows the default image displays its tiling.
    memset(data, 32, sizeof(data));
    for (int i = 0; i < 16; i++) {
        memset(data[0][i], 255, 4);
        memset(data[15][i], 255, 4);
        memset(data[i][0], 255, 4);
        memset(data[i][15], 255, 4);
    }
    tr.defaultImage = R_CreateImage("*default", &data[0][0][0], 16, 16, qtrue, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT);

    memset(data, 255, sizeof(data));
    // An 8x8 picture reads the first 256 bytes of the buffer, which are four of its 16-texel rows.
    // This works because the fill is uniform; the same holds for the next image.
    tr.whiteImage = R_CreateImage("*white", &data[0][0][0], 8, 8, qfalse, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT);

    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            data[y][x][0] = data[y][x][1] = data[y][x][2] = (byte)tr.identityLightByte;
            data[y][x][3] = 255;
        }
    tr.identityLightImage =
        R_CreateImage("*identityLight", &data[0][0][0], 8, 8, qfalse, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT);
    // The scratch images start with the identity light fill still in data.
    for (image_t *&scratch : tr.scratchImage)
        scratch = R_CreateImage("*scratch", &data[0][0][0], 16, 16, qfalse, 0, qtrue, 0, 0, 0, GL_REPEAT, GL_REPEAT);

    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The centre lies between texels, so d is at least 0.5 and the division cannot hit 0.
            // Next to the centre 4000 / 0.5 is clamped to 255. Along the border d is at least
            // 56.5, giving 70 or less, which is cut to 0, so clamped texture coordinates outside
            // the spot read black.
            float d = (7.5f - x) * (7.5f - x) + (7.5f - y) * (7.5f - y);
            int b = (int)(4000 / d);
            if (b > 255) b = 255;
            if (b < 75) b = 0;
            data[y][x][0] = data[y][x][1] = data[y][x][2] = (byte)b;
            data[y][x][3] = 255;
        }
    tr.dlightImage = R_CreateImage("*dlight", &data[0][0][0], 16, 16, qfalse, 0, qfalse, 0, 0, 0, GL_CLAMP, GL_CLAMP);
}

void R_InitImages(void) {
    memset(tr.hashTable, 0, sizeof(tr.hashTable));
    // The colour tables and identityLightByte have to exist before the built-in images, which use
    // them for their texels and in the upload.
    R_SetColorMappings();
    R_CreateBuiltinImages();
}

void R_DeleteTextures(void) {
    for (int i = 0; i < tr.numImages; i++) {
        GLuint texnum = (GLuint)tr.images[i].texnum;
        glt.DeleteTextures(1, &texnum);
    }
    // The hash chains link records inside tr.images, so both are wiped together; a chain left
    // behind would lead to cleared records. Pointers such as tr.whiteImage are not reset here and
    // are set again by R_InitImages.
    memset(tr.images, 0, sizeof(tr.images));
    memset(tr.hashTable, 0, sizeof(tr.hashTable));
    tr.numImages = 0;
    memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
    if (glt.ActiveTextureARB) {
        // Both units are unbound to match the cleared binding record, finishing with unit 0
        // selected.
        GL_SelectTexture(1);
        glt.BindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
    }
    glt.BindTexture(GL_TEXTURE_2D, 0);
}

/* ----------------------------------------------------------------- fog */

void R_InitFogTable(void) {
    // A square root curve, which makes fog build up quickly at first: entry 64 is already about
    // 0.5. R_FogDensity reads zeros until this has run.
    for (int i = 0; i < 256; i++) tr.fogTable[i] = (float)pow(i / 255.0, 0.5);
}

float R_FogDensity(float s, float t) {
    s -= 1.0f / 512;
    if (s < 0) return 0;
    if (t < 1.0f / 32) return 0;
    // Between 1/32 and 31/32, t fades s in linearly; above that s counts in full. At t = 0.5 the
    // factor is one half.
    if (t < 31.0f / 32) s *= (t - 1.0f / 32) / (30.0f / 32);
    s *= 8;
    // The clamp keeps the index at 255 or below. For s = 17/512 and t = 1, s becomes 1/32, then
    // 0.25, index 63 and a density of about 0.497.
    if (s > 1) s = 1;
    return tr.fogTable[(int)(s * 255)];
}

/* ----------------------------------------------------------- listings */

void R_ImageList_f(void) {
    ri.Printf(0, "\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n");
    int texels = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const image_t *image = &tr.images[i];
        texels += image->uploadWidth * image->uploadHeight;
        ri.Printf(0, "%4i: %4i %4i  %s   %d   ", i, image->uploadWidth, image->uploadHeight,
                  image->mipmap ? "yes" : "no ", image->TMU);
        // The widths of these labels line up the columns. R_UploadImage sets 3, 4 or one of the
        // sized or compressed formats.
        switch (image->internalFormat) {
        case 1: ri.Printf(0, "I    "); break;
        case 2: ri.Printf(0, "IA   "); break;
        case 3: ri.Printf(0, "RGB  "); break;
        case 4: ri.Printf(0, "RGBA "); break;
        case GL_RGB5: ri.Printf(0, "RGB5 "); break;
        case GL_RGB8: ri.Printf(0, "RGB8"); break;
        case GL_RGBA4: ri.Printf(0, "RGBA4"); break;
        case GL_RGBA8: ri.Printf(0, "RGBA8"); break;
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: ri.Printf(0, "S3TC "); break;
        default: ri.Printf(0, "???? "); break;
        }
        switch (image->wrapClampModeX) {
        case GL_CLAMP: ri.Printf(0, "clmp "); break;
        case GL_REPEAT: ri.Printf(0, "rept "); break;
        default: ri.Printf(0, "%4i ", image->wrapClampModeX); break;
        }
        ri.Printf(0, " %s\n", image->imgName);
    }
    ri.Printf(0, " ---------\n");
    ri.Printf(0, " %i total texels (not including mipmaps)\n", texels);
    ri.Printf(0, " %i total images\n\n", tr.numImages);
}

/* --------------------------------------------------------------- skins */

qhandle_t RE_RegisterSkin(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(0, "Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (strlen(name) >= RENDER_PATH) {
        ri.Printf(0, "Skin name exceeds MAX_QPATH\n");
        return 0;
    }
    for (int h = 1; h < tr.numSkins; h++) {
        skin_t *skin = tr.skins[h];
        // A known skin without surfaces still answers 0, so a name that failed once is not read
        // from disk again.
        if (!strcasecmp(skin->name, name)) return skin->numSurfaces ? h : 0;
    }
    if (tr.numSkins == 0) tr.numSkins = 1;  // handle 0 is no skin
    if (tr.numSkins == MAX_SKINS) {
        ri.Printf(1, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    // The record is entered before the file is read, so a missing or empty file also leaves its
    // name behind for the check above.
    int handle = tr.numSkins++;
    skin_t *skin = (skin_t *)ri.Malloc(sizeof(skin_t));
    memset(skin, 0, sizeof(*skin));
    tr.skins[handle] = skin;
    strcpy(skin->name, name);

    size_t len = strlen(name);
    // A name without the ".skin" ending is not a file: it becomes a skin with a single surface of
    // that name.
    if (len < 5 || strcasecmp(name + len - 5, ".skin")) {
        skin->numSurfaces = 1;
        snprintf(skin->surfaces[0].name, sizeof(skin->surfaces[0].name), "%s", name);
        return handle;
    }
    char *text;
    if (ri.FS_ReadFile(name, (void **)&text) < 0 || !text) return 0;
    const char *p = text;
    // the entry array holds 32 surfaces; a longer file stops there
    while (skin->numSurfaces < MAX_SKIN_SURFACES) {
        // "surface,shader", with or without blanks around the comma
        char pair[2 * RENDER_PATH];
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        snprintf(pair, sizeof(pair), "%s", token);
        char *comma = strchr(pair, ',');
        // Three spellings are accepted. "head,x" is one token and is cut at the comma; "head, x"
        // leaves nothing after the comma, so the next token is the shader; "head ,x" has no comma
        // in the token, so it is skipped in the text first. The shader name is read past and
        // dropped.
        if (!comma) {
            while (*p == ' ' || *p == '\t') p++;
            if (*p == ',') p++;
            COM_ParseExt(&p, qfalse);
        } else {
            *comma = 0;
            if (!comma[1]) COM_ParseExt(&p, qfalse);
        }
        // Surface names are stored in lower case, which also lets the tag test below match any
        // case.
        for (char *c = pair; *c; c++)
            if (*c >= 'A' && *c <= 'Z') *c += 'a' - 'A';
        // Tag entries take no slot in the surface array.
        if (strstr(pair, "tag_")) continue;
        // the shader manager resolves the shader name once it exists
        snprintf(skin->surfaces[skin->numSurfaces++].name, RENDER_PATH, "%.255s", pair);
    }
    ri.FS_FreeFile(text);
    return skin->numSurfaces ? handle : 0;
}

void R_SkinList_f(void) {
    ri.Printf(0, "------------------\n");
    for (int i = 0; i < tr.numSkins; i++) {
        const skin_t *skin = tr.skins[i];
        // Slot 0 stands for no skin and has no record.
        if (!skin) continue;
        ri.Printf(0, "%3i:%s\n", i, skin->name);
        for (int j = 0; j < skin->numSurfaces; j++)
            ri.Printf(0, "       %s = %s\n", skin->surfaces[j].name, "");
    }
    ri.Printf(0, "------------------\n");
}
