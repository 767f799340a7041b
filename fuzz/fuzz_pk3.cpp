// pk3 archives through the file system's own opening path: the input is
// written as an archive in a scratch game folder, the search path is built
// again over it, and every entry it lists is read whole, and read again in
// pieces with seeks back and forth through a handle of its own.
//
// A whole-file read is all or nothing: a length and a terminated buffer, or
// nothing at all and no buffer left behind.
#include <vector>

#include "core/fs_local.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string game = twfuzz::ScratchGameDir();
    twfuzz::WriteScratchFile(game + "/fuzz.pk3", std::string((const char *)data, size));
    try {
        FS_Shutdown(qfalse);
        FS_Startup(BASEGAME);
        std::vector<std::string> names;
        for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
            if (!sp->pack) continue;
            FUZZ_CHECK(sp->pack->numfiles >= 0);
            for (int i = 0; i < sp->pack->numfiles && names.size() < 64; i++)
                if (sp->pack->buildBuffer[i].name[0]) names.push_back(sp->pack->buildBuffer[i].name);  // no caller asks for ""
        }
        int open = FS_OpenFileCount();
        for (const std::string &name : names) {
            void *buf = nullptr;
            int len = FS_ReadFile(name.c_str(), &buf);
            if (len < 0) {
                FUZZ_CHECK(buf == nullptr);
            } else {
                FUZZ_CHECK(buf != nullptr);
                FUZZ_CHECK(((const char *)buf)[len] == 0);
                FS_FreeFile(buf);
            }
            FUZZ_CHECK(FS_OpenFileCount() == open);

            fileHandle_t f;
            int length = FS_FOpenFileRead(name.c_str(), &f, qtrue, qtrue);
            if (!f) continue;
            FUZZ_CHECK(length >= 0);
            char piece[97];
            int got = 0;
            for (int n; got <= length && (n = FS_Read(piece, sizeof(piece), f)) > 0;) got += n;
            FUZZ_CHECK(got <= length);
            FS_Seek(f, -17, FS_SEEK_END);
            FS_Read(piece, sizeof(piece), f);
            FS_Seek(f, 5, FS_SEEK_SET);
            FS_Read(piece, 3, f);
            FS_FCloseFile(f);
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    return 0;
}
