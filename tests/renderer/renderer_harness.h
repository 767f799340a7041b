// Fixtures of the renderer's tests. RecordingRenderer runs the renderer
// over a GL entry table that records every call and draws nothing, so the
// state cache and the command queue can be checked call by call without a
// context. GLRenderer runs it on a real window (Mesa under SDL's offscreen
// driver) for tests that read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/render_local.h"
#include "support/test_support.h"

namespace tw {

struct GLCall {
    std::string name;
    std::vector<double> args;  // numbers as given; pointers as 0
};

// Every call through the table since the last Clear, and what GetError
// answers next.
struct GLRecord {
    std::vector<GLCall> calls;
    GLenum nextError = GL_NO_ERROR;
    void Clear() { calls.clear(); }
    int Count(const std::string &name) const;
    std::vector<std::string> Names() const;
};
extern GLRecord glRecord;

// Points every entry of the table at its recorder; with `real` set, each
// recorder then calls the driver's entry it replaced.
void InstallRecorders(bool real);

class RecordingRenderer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    refexport_t *re = nullptr;
    glconfig_t config{};
    TempDir dir;
};

class GLRenderer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Sets cvars the test needs before the renderer starts.
    virtual void BeforeStart() {}
    // One frame: begin, then `inside`, then end.
    void Frame(const std::function<void()> &inside = {});
    // The window's pixels as RGB rows, top row first.
    std::vector<unsigned char> ReadScreen();
    refexport_t *re = nullptr;
    glconfig_t config{};
    TempDir dir;
};

// The renderer's prints with their levels, "<level>:<text>", gathered by
// LevelPrintf in place of ri.Printf: the client drops some levels, so the
// levels themselves are what is checked.
extern std::string levelPrinted;
void LevelPrintf(int level, const char *fmt, ...);

// A 2 x 2 uncompressed 24-bit TGA, every byte of its pixels `value`.
std::string GreyTga(unsigned char value);

// Runs tests/renderer/models.py with the arguments; returns its output,
// failing the test when the script fails.
std::string RunModel(const std::vector<std::string> &args);
void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadFile(const std::string &path);

}  // namespace tw
