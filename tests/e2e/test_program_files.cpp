// The built program files themselves: what of the build machine they carry.
// Source names in them (printed notices, debug information) are relative to
// the source tree, so no absolute folder of the machine that built them
// ends up in what ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ProgramFiles, HoldNoAbsolutePathOfTheSourceTree) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers record each source under the name the compiler was given, "
                    "which the build gives as an absolute path; sanitizer builds never ship";
#endif
    // As the build saw it, symbolic links and all.
    const fs::path sourceRoot = fs::path(TEST_SOURCE_DIR).parent_path();
    const std::string root = sourceRoot.string();
    ASSERT_TRUE(fs::exists(sourceRoot / "code")) << root;
    const fs::path programs = fs::path(TARNDED_PATH).parent_path();
    const fs::path files[] = {
        TARNDED_PATH,
        TARNWHEEL_PATH,
        programs / "Tarnwheel" / "gamex86_64.dll",
    };
    for (const fs::path &file : files) {
        std::string bytes = ReadWhole(file);
        ASSERT_EQ(bytes.compare(0, 4, "\x7f" "ELF"), 0) << file << " is no program file";
        size_t at = bytes.find(root);
        if (at != std::string::npos)
            ADD_FAILURE() << file << " holds " << bytes.substr(at, 120).c_str();
    }
}
