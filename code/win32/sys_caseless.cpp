// Opening game files whatever the case of their names. Game data was made on
// a caseless file system and names its files in any case; a file missing
// under its exact name is looked for one path component at a time in the
// listings of the folders on the way.
//
// A folder's listing is kept by its lower-case names while the folder's
// modification time stays the same, so a miss costs a stat, not a listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/sys.h"

struct FolderNames {
    struct timespec mtime;
    std::unordered_map<std::string, std::string> byLower;
};

static struct {
    std::unordered_map<std::string, FolderNames> folders;
} caseless;

/* ------------------------------------------------------------ listings */

static std::string Sys_Lower(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c + ('a' - 'A'));
    return out;
}

static const FolderNames *Sys_FolderNames(const std::string &folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    FolderNames &names = caseless.folders[folder];
    if (names.mtime.tv_sec == st.st_mtim.tv_sec && names.mtime.tv_nsec == st.st_mtim.tv_nsec &&
        !names.byLower.empty())
        return &names;
    names.byLower.clear();
    names.mtime = st.st_mtim;
    if (DIR *d = opendir(folder.c_str())) {
        while (struct dirent *de = readdir(d)) names.byLower.emplace(Sys_Lower(de->d_name), de->d_name);
        closedir(d);
    }
    return &names;
}

void Sys_ForgetFolderNames(void) { caseless.folders.clear(); }

/* ---------------------------------------------------------------- opens */

FILE *Sys_FOpenRegular(const char *osPath) {
    // Opened without blocking and checked before it is read; a FIFO or a
    // device answers here without waiting for a writer.
    int fd = open(osPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, "rb");
    if (!fp) close(fd);
    return fp;
}

FILE *Sys_FOpenCaseless(const char *osPath, size_t caselessFrom) {
    FILE *fp = Sys_FOpenRegular(osPath);
    if (!fp && errno == ENOENT && caselessFrom < strlen(osPath)) {
        // Windows found game files whatever their case; do the same here one
        // component at a time.
        std::string found(osPath, caselessFrom);
        const char *rest = osPath + caselessFrom;
        while (*rest) {
            while (*rest == '/') rest++;
            const char *end = strchr(rest, '/');
            std::string part = end ? std::string(rest, end) : std::string(rest);
            if (part.empty()) break;
            const FolderNames *names = Sys_FolderNames(found.empty() ? "." : found);
            if (!names) return nullptr;
            auto it = names->byLower.find(Sys_Lower(part));
            if (it == names->byLower.end()) return nullptr;
            if (!found.empty() && found.back() != '/') found += '/';
            found += it->second;
            if (!end) break;
            rest = end;
        }
        fp = Sys_FOpenRegular(found.c_str());
    }
    return fp;
}
