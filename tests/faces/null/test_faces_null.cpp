// The subsystem faces as the dedicated server links them: the null client.
#include "faces/face_addresses.h"
#include "support/test_support.h"

namespace {

// The global names the program at path defines, without their parameter
// lists.
std::set<std::string> DefinedNames(const std::string &path) {
    int status = 0;
    const std::string out = tw::Shell("/usr/bin/nm -C --defined-only --extern-only '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // "address type name", the name perhaps with a parameter list
        const size_t type = line.find(' ');
        if (type == std::string::npos || type + 3 > line.size()) continue;
        std::string name = line.substr(type + 3);
        names.insert(name.substr(0, name.find('(')));
    }
    return names;
}

// The program itself, not only this test: of the client's faces it holds
// what the shared code calls and none of the client program's own names.
TEST(Faces, TheDedicatedServerDefinesWhatItCallsOfTheClientAndNothingElse) {
    const std::set<std::string> defined = DefinedNames(TARNDED_PATH);
    ASSERT_TRUE(defined.count("main")) << "nm listed nothing of " << TARNDED_PATH;
    int clientOnly = 0;
    for (const auto &f : Faces()) {
        const std::string header = f.header;
        if (header.rfind("client/", 0) != 0 && header.rfind("win32/", 0) != 0) continue;
        if (f.clientOnly) {
            clientOnly++;
            EXPECT_FALSE(defined.count(f.name)) << "tarnded defines the client's " << f.name;
        } else {
            EXPECT_TRUE(defined.count(f.name)) << "tarnded lacks " << f.name;
        }
    }
    EXPECT_GT(clientOnly, 0);
}

}  // namespace
