// Files served from memory to the fuzz targets whose readers load through
// the file system: FS_ReadFileEx and FS_FreeFile are wrapped at link time
// (fuzz/CMakeLists.txt), so an include or a second file costs no disk
// access. The input is cut at zero bytes into files named f0.tik, f1.tik
// and so on; f0.tik is the one the target opens.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace twfuzz {

inline std::map<std::string, std::string> &MemFiles() {
    static std::map<std::string, std::string> files;
    return files;
}

inline void SplitIntoFiles(const uint8_t *data, size_t size, const char *extension) {
    auto &files = MemFiles();
    files.clear();
    std::string current;
    int n = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            files["f" + std::to_string(n++) + extension] = current;
            current.clear();
            if (n >= 8) break;
        } else {
            current += (char)data[i];
        }
    }
}

}  // namespace twfuzz

// The mangled names of FS_ReadFileEx(const char *, void **, int),
// FS_ReadFileLimited(const char *, void **, int) and FS_FreeFile(void *).
extern "C" int __wrap__Z13FS_ReadFileExPKcPPvi(const char *name, void **buffer, int) {
    auto &files = twfuzz::MemFiles();
    auto it = files.find(name);
    if (it == files.end()) {
        *buffer = nullptr;
        return -1;
    }
    char *copy = static_cast<char *>(malloc(it->second.size() + 1));
    memcpy(copy, it->second.data(), it->second.size());
    copy[it->second.size()] = '\0';
    *buffer = copy;
    return (int)it->second.size();
}

extern "C" int __wrap__Z18FS_ReadFileLimitedPKcPPvi(const char *name, void **buffer, int limit) {
    const int length = __wrap__Z13FS_ReadFileExPKcPPvi(name, buffer, 0);
    if (length > limit) {
        free(*buffer);
        *buffer = nullptr;
        return -1;
    }
    return length;
}

extern "C" void __wrap__Z11FS_FreeFilePv(void *buffer) { free(buffer); }
