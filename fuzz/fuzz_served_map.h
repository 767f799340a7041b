// A map (or another file: a skin, the static shader list) handed to the
// renderer from memory in place of the file system, for the renderer's
// fuzz targets: the renderer's own file reads are
// pointed at it, so one name answers with the bytes and every other name
// is missing.
#pragma once

#include <cstring>
#include <string>

#include "renderer/render_local.h"

namespace twfuzz {

inline const char *servedMapName = "";
inline std::string servedMap;

inline int ReadServedMap(const char *name, void **buffer) {
    if (strcmp(name, servedMapName)) {
        *buffer = nullptr;
        return -1;
    }
    // a zero after the bytes, as the file system leaves one
    char *copy = (char *)ri.Malloc((int)servedMap.size() + 1);
    memcpy(copy, servedMap.data(), servedMap.size());
    copy[servedMap.size()] = 0;
    *buffer = copy;
    return (int)servedMap.size();
}

inline void FreeServedMap(void *buffer) { ri.Free(buffer); }

// Points the renderer's file reads at servedMap under `name`.
inline void ServeMap(const char *name) {
    servedMapName = name;
    ri.FS_ReadFile = ReadServedMap;
    ri.FS_FreeFile = FreeServedMap;
}

}  // namespace twfuzz
