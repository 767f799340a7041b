// Fuzz target of the JPEG loader over a file in memory. Pictures whose
// header claims more than 16 million pixels are skipped: libjpeg would
// decode them from a few bytes into gigabytes, which says nothing about the
// loader.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "fuzz_image.h"

static jmp_buf headerJump;
static void HeaderError(j_common_ptr) { longjmp(headerJump, 1); }
static void HeaderMessage(j_common_ptr) {}

static bool SmallEnough(const uint8_t *data, size_t size) {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = HeaderError;
    err.output_message = HeaderMessage;
    if (setjmp(headerJump)) {
        jpeg_destroy_decompress(&cinfo);
        return true;  // the loader meets the same error
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    bool small = (uint64_t)cinfo.image_width * cinfo.image_height <= (16u << 20);
    jpeg_destroy_decompress(&cinfo);
    return small;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!SmallEnough(data, size)) return 0;
    twfuzz::DecodeOne(R_DecodeJPG, data, size);
    return 0;
}
