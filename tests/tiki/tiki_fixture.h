// Shared set-up of the TIKI tests: core services, developer messages on and
// captured, and a scratch game directory behind the file system into which
// a test writes the files it reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/files.h"
#include "support/test_support.h"
#include "tiki/tiki_script.h"

namespace tikitest {

class TikiTest : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        tw::StartFileSystemIn(dir_);
        Cvar_Set("developer", "1");
        capture_ = std::make_unique<tw::PrintCapture>();
    }
    void TearDown() override {
        capture_.reset();
        tw::StopFileSystem();
    }

    // Writes a file of the game directory.
    void Write(const std::string &name, const std::string &text) {
        dir_.write(std::string(BASEGAME) + "/" + name, text);
    }
    std::string Printed() { return capture_->text(); }

    tw::TempDir dir_;
    std::unique_ptr<tw::PrintCapture> capture_;
};

// Every token of a tokenizer, read across lines until none is available.
inline std::vector<std::string> AllTokens(TikiScript &s) {
    std::vector<std::string> out;
    while (s.TokenAvailable(qtrue)) {
        std::string t = s.GetToken(qtrue);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

}  // namespace tikitest
