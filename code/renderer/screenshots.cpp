// Screenshots and level shots. A screenshot is a render command the back
// end carries out after the frame it was asked in is drawn, reading the
// frame buffer into a TGA or JPEG file; a level shot is a 128 x 128 box
// filtered thumbnail taken at once. Read-backs ask GL for tightly packed
// rows, which is what the buffers here are sized for.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "renderer/render_local.h"

static struct {
    int lastNumber;      // TGA names; -1 until the first shot
    int lastNumberJPEG;
} shots = {-1, -1};

/* ------------------------------------------------------------- names */

static void R_NumberedName(int number, char *fileName, const char *ext) {
    if (number < 0 || number > 9999) number = 9999;
    snprintf(fileName, RENDER_PATH, "screenshots/shot%i%i%i%i.%s", number / 1000, number / 100 % 10, number / 10 % 10,
             number % 10, ext);
}

void R_ScreenshotFilename(int number, char *fileName) { R_NumberedName(number, fileName, "tga"); }
void R_ScreenshotFilenameJPEG(int number, char *fileName) { R_NumberedName(number, fileName, "jpg"); }

// A name given on the command line stays a plain file name inside
// screenshots/: no folders, no climbing out.
static qboolean R_SafeShotName(const char *name) {
    if (!name[0] || strlen(name) > 200) return qfalse;
    if (strstr(name, "..") || strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return qfalse;
    return qtrue;
}

/* ----------------------------------------------------------- reading */

// RGB rows of the frame buffer, bottom row first, tightly packed.
static void R_ReadRGB(int x, int y, int width, int height, byte *out) {
    glt.PixelStorei(GL_PACK_ALIGNMENT, 1);
    glt.ReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
}

static void WriteTGAHeader(byte *buffer, int width, int height) {
    memset(buffer, 0, 18);
    buffer[2] = 2;
    buffer[12] = (byte)(width & 255);
    buffer[13] = (byte)(width >> 8);
    buffer[14] = (byte)(height & 255);
    buffer[15] = (byte)(height >> 8);
    buffer[16] = 24;
}

static void RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
    int size = width * height * 3 + 18;
    byte *buffer = (byte *)ri.TempMalloc(size);
    WriteTGAHeader(buffer, width, height);
    R_ReadRGB(x, y, width, height, buffer + 18);
    for (int i = 18; i < size; i += 3) {
        byte t = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = t;
    }
    if (tr.overbrightBits > 0 && glConfig.deviceSupportsGamma) R_ApplyGammaTable(buffer + 18, size - 18);
    ri.FS_WriteFile(fileName, buffer, size);
    ri.TempFree(buffer);
}

static void RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
    int size = width * height * 3;
    byte *rgb = (byte *)ri.TempMalloc(size);
    R_ReadRGB(x, y, width, height, rgb);
    if (tr.overbrightBits > 0 && glConfig.deviceSupportsGamma) R_ApplyGammaTable(rgb, size);
    // GL gives the bottom row first; a JPEG file starts at the top
    byte *flipped = (byte *)ri.TempMalloc(size);
    for (int row = 0; row < height; row++)
        memcpy(flipped + (size_t)row * width * 3, rgb + (size_t)(height - 1 - row) * width * 3, (size_t)width * 3);
    ri.TempFree(rgb);
    byte *jpeg;
    int length = R_EncodeJPG(flipped, width, height, 95, &jpeg);
    ri.TempFree(flipped);
    if (length > 0) ri.FS_WriteFile(fileName, jpeg, length);
    free(jpeg);
}

const void *RB_TakeScreenshotCmd(const void *data) {
    const screenshotCommand_t *cmd = (const screenshotCommand_t *)data;
    if (cmd->jpeg)
        RB_TakeScreenshotJPEG(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    else
        RB_TakeScreenshot(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    return cmd + 1;
}

/* -------------------------------------------------------- level shot */

static void R_LevelShot(void) {
    char name[RENDER_PATH];
    snprintf(name, sizeof(name), "levelshots/%.200s.tga", tr.world);
    // the front end reads the frame buffer itself: the back end must be done
    R_SyncRenderThread();

    int width = glConfig.vidWidth, height = glConfig.vidHeight;
    byte *source = (byte *)ri.TempMalloc(width * height * 3);
    byte *buffer = (byte *)ri.TempMalloc(128 * 128 * 3 + 18);
    WriteTGAHeader(buffer, 128, 128);
    R_ReadRGB(0, 0, width, height, source);

    float xScale = width / 512.0f, yScale = height / 384.0f;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int r = 0, g = 0, b = 0;
            for (int yy = 0; yy < 3; yy++)
                for (int xx = 0; xx < 4; xx++) {
                    const byte *src = source + 3 * (width * (int)((y * 3 + yy) * yScale) + (int)((x * 4 + xx) * xScale));
                    r += src[0], g += src[1], b += src[2];
                }
            byte *dst = buffer + 18 + (y * 128 + x) * 3;
            dst[0] = (byte)(b / 12), dst[1] = (byte)(g / 12), dst[2] = (byte)(r / 12);
        }
    if (tr.overbrightBits > 0 && glConfig.deviceSupportsGamma) R_ApplyGammaTable(buffer + 18, 128 * 128 * 3);
    ri.FS_WriteFile(name, buffer, 128 * 128 * 3 + 18);
    ri.TempFree(buffer);
    ri.TempFree(source);
    ri.Printf(0, "Wrote %s\n", name);
}

/* ---------------------------------------------------------- commands */

static void R_ScreenShotCommand(qboolean jpeg) {
    const char *ext = jpeg ? "jpg" : "tga";
    int *lastNumber = jpeg ? &shots.lastNumberJPEG : &shots.lastNumber;
    if (!strcmp(ri.Cmd_Argv(1), "levelshot")) {
        R_LevelShot();
        return;
    }
    qboolean silent = !strcmp(ri.Cmd_Argv(1), "silent");

    screenshotCommand_t shot;
    memset(&shot, 0, sizeof(shot));
    if (ri.Cmd_Argc() == 2 && !silent) {
        if (!R_SafeShotName(ri.Cmd_Argv(1))) {
            ri.Printf(0, "ScreenShot: bad file name '%s'\n", ri.Cmd_Argv(1));
            return;
        }
        snprintf(shot.fileName, sizeof(shot.fileName), "screenshots/%s.%s", ri.Cmd_Argv(1), ext);
    } else {
        int number = *lastNumber < 0 ? 0 : *lastNumber;
        for (; number <= 9999; number++) {
            R_NumberedName(number, shot.fileName, ext);
            if (!ri.FS_FileExists(shot.fileName)) break;
        }
        if (number > 9999) {
            ri.Printf(0, "ScreenShot: Couldn't create a file\n");
            return;
        }
        *lastNumber = number + 1;
    }

    shot.commandId = RCMD_SCREENSHOT;
    shot.width = glConfig.vidWidth;
    shot.height = glConfig.vidHeight;
    shot.jpeg = jpeg;
    if (!R_QueueScreenshot(&shot)) return;  // a full list: no shot, so no claim of one
    if (!silent) ri.Printf(0, "Wrote %s\n", shot.fileName);
}

void R_ScreenShot_f(void) { R_ScreenShotCommand(qfalse); }
void R_ScreenShotJPEG_f(void) { R_ScreenShotCommand(qtrue); }
