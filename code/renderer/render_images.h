// The renderer's image and skin records, shared by its modules (the image
// table, the shaders, the models and the back end's binds).
#pragma once

#include "core/types.h"

#define MAX_DRAWIMAGES 2048
#define IMAGE_HASH_SIZE 1024
#define NUM_SCRATCH_IMAGES 32
#define MAX_SKINS 1024
#define MAX_SKIN_SURFACES 32
#define RENDER_PATH 256  // names of images, skins and screenshots

typedef struct image_s {
    char imgName[RENDER_PATH];
    int width, height;
    int uploadWidth, uploadHeight;
    int texnum;
    int frameUsed;
    int unused;
    int internalFormat;
    int TMU;
    qboolean mipmap;
    int dynamicFlag;  // stays 0
    qboolean allowPicmip;
    int forceFlag;    // accepted, unused
    int wrapClampModeX, wrapClampModeY;
    int r_sequence;   // -1: never stamped
    struct image_s *next;
} image_t;

typedef struct {
    char name[RENDER_PATH];
    struct shader_s *shader;
} skinSurface_t;

typedef struct {
    char name[RENDER_PATH];
    int numSurfaces;
    skinSurface_t surfaces[MAX_SKIN_SURFACES];
} skin_t;
