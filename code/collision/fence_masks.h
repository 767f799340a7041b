// Fence masks: one bit per texel of a fence image, a set bit blocking point
// traces, cached in ".fcm" files beside the image. The readers take whole
// files in memory as well as names, so they can be fed any bytes.
#pragma once

#include "collision/clipmap.h"

#define FCM_VERSION 2
#define FCM_HEADER_SIZE 12
#define FTX_HEADER_SIZE 12

// The record that stands for a fence that never blocks ("ignore").
fenceMask_t *CM_IgnoreFenceMask(void);

// Cache files. CM_FenceMaskFromFCM checks version and length, printing the
// reason it skips a file, and makes the mask (static tag) under name.
qboolean CM_LoadFCM(const char *name, fenceMask_t **mask);
fenceMask_t *CM_FenceMaskFromFCM(const char *name, const char *path, const byte *data,
                                 int length);
void CM_WriteFCM(const char *name, const fenceMask_t *mask);
// The cache path of a fence image: its name without extension, then ext.
void CM_FenceCachePath(const char *name, const char *ext, char *out, int outSize);

// Images, as width x height RGBA pixels in temporary memory, first row at
// the top. False when the file is missing or unusable.
qboolean CM_LoadFTX(const char *path, byte **pixels, int *width, int *height);
qboolean CM_ParseFTX(const char *path, const byte *data, int length, byte **pixels, int *width,
                     int *height);
qboolean CM_LoadTGA(const char *name, byte **pixels, int *width, int *height);
qboolean CM_ParseTGA(const char *name, const byte *data, int length, byte **pixels, int *width,
                     int *height);

// The mask of an image (static tag): a texel blocks where it is mostly opaque.
fenceMask_t *CM_FenceMaskFromPixels(const char *name, const byte *pixels, int width, int height);
