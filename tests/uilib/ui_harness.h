// The widget library's test bench: a recording import table, a software
// rasteriser behind the 2-D drawing slots, in-memory font records, a fake
// cvar and key table, and a fixture that drives the host state and the
// event queue frame by frame with one fake clock.
//
// Every import slot logs its call with its arguments. The rasteriser draws
// into an RGBA float buffer the way the renderer's 2-D path does: the
// 2-D window maps an orthographic rectangle onto a viewport counted from
// the bottom of the screen, the scissor cuts in the same coordinates, and
// boxes and pictures are blended with the current colour (clamped, as GL
// clamps colours).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "renderer/font_record.h"
#include "support/test_support.h"
#include "uilib/library.h"
#include "uilib/widget.h"
#include "uilib/widget_container.h"
#include "uilib/window_manager.h"

namespace uitest {

// One import call: the slot, its name, numeric and text arguments.
struct Call {
    int slot;
    std::string name;
    std::vector<double> nums;
    std::vector<std::string> texts;
};

struct Picture {
    int width = 8, height = 8;
    std::vector<std::array<float, 4>> texels;  // row-major, top row first; empty = white
};

class Harness {
public:
    Harness(int width = 800, int height = 600);
    ~Harness();

    // The screen the rasteriser draws into; cleared to opaque black.
    void resize(int width, int height);
    void clear(float r = 0, float g = 0, float b = 0, float a = 1);
    std::array<int, 4> pixel(int x, int y) const;  // bytes, rounded

    // --- the call log ---
    std::vector<Call> calls;
    std::vector<const Call *> callsTo(const std::string &name) const;
    int count(const std::string &name) const { return (int)callsTo(name).size(); }
    void clearLog() { calls.clear(); }

    // --- fonts: glyph widths in pixels, by character ---
    fontheader_t *addFont(const std::string &name, float height, const std::map<int, float> &widths);
    // A font with every printable character (32..126) 8 pixels wide.
    fontheader_t *addFixedFont(const std::string &name, float height = 16, float width = 8);
    std::map<std::string, std::unique_ptr<fontheader_t>> fonts;

    // --- pictures by shader name ---
    std::map<std::string, Picture> pictures;
    std::map<std::string, int> handles;

    // --- cvars, keys, bindings, config strings ---
    void setCvar(const std::string &name, const std::string &value);
    std::map<std::string, std::unique_ptr<cvar_t>> cvars;
    std::map<std::string, std::string> cvarText;
    std::map<int, bool> keysDown;
    std::map<int, std::string> bindings;
    std::map<std::string, std::pair<int, int>> keysFor;
    std::vector<std::string> filesToList;
    // Files slot 14 reads, by name; slot 36's answers by resource type.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> typeAliases;
    int openFiles = 0;  // read and not yet freed
    std::vector<std::string> printed;
    std::vector<std::string> commands;

    // --- the rasteriser's state ---
    int width = 0, height = 0;
    std::vector<std::array<float, 4>> screen;
    int viewport[4] = {0, 0, 0, 0};
    float ortho[6] = {0, 1, 1, 0, -1, 1};
    int scissor[4] = {0, 0, 0, 0};
    float color[4] = {1, 1, 1, 1};

    void fill(float x, float y, float w, float h, const Picture *pic, bool tile, float s1, float t1, float s2,
              float t2);

    static Harness *current;
};

// A widget that logs the mouse events, signals and keys it gets.
class ProbeWidget : public UIWidget {
    OBJECT_CLASS(ProbeWidget)

public:
    static std::vector<std::string> log;
    int keyAnswer = 0;
    int frameInits = 0;

    void MouseEvent(Event *ev);
    void SignalEvent(Event *ev);
    int keyEvent(int key, unsigned int time) override;
    void charEvent(int ch) override;
    void frameInitialized(void) override { frameInits++; }
};

// Sent by signals to probes: logs "name:signal args".
extern Event EV_Probe_Signal;

class UITest : public tw::CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One client frame: time and mouse into the host state and the event
    // clock, due timed events, then the mouse routing.
    void frame(int timeMs, int mx, int my, int buttons);
    void setTime(int timeMs);

    // A probe under a parent (the window manager when null).
    ProbeWidget *probe(const char *name, UIWidget *parent, float x, float y, float w, float h);
    UIWidgetContainer *container(const char *name, float x, float y, float w, float h);

    std::unique_ptr<Harness> h;
};

}  // namespace uitest
