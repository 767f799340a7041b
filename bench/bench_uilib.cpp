// The widget library's hot paths on a recording import table, each beside
// a baseline doing the same drawing or the same arithmetic plainly:
// displaying 1,000 widgets (flat, and ten deep) next to 1,000 one-widget
// frames; setFrame on a root with 1,000 descendants next to a recursive
// walk over a std::vector tree setting the same rectangles; and the width
// of a 1 KB text next to a plain loop over the glyph table; reading a menu
// file of 500 resources with 8 property lines each next to tokenizing the
// same file alone (the ratio is the cost of making widgets and dispatching
// their events); pushing and popping a menu of 50 widgets next to showing
// and hiding the same widgets directly; adding 300 lines of 200 characters
// to a console and breaking them again on a resize next to a plain pass
// summing the same characters' widths twice; drawing a full console page
// next to printing the same rows straight through the font.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "objects/event_queue.h"
#include "objects/script.h"
#include "objects/event.h"
#include "uilib/console.h"
#include "uilib/fonts.h"
#include "uilib/layout.h"
#include "uilib/library.h"
#include "uilib/menu.h"
#include "uilib/window_manager.h"

namespace {

/* -------------------------------------------------- the recording table */

struct Record {
    // One renderer call: the number of its import slot and up to four of its floats; other
    // arguments, such as text and shader, are dropped.
    int slot;
    float args[4];
};
// Shared by all the drawing benchmarks. Each iteration clears it first, which keeps its capacity,
// so a frame that fits the reserved 65,536 records causes no allocation.
std::vector<Record> records;
std::string menuFile;  // what slot 14 reads
fontheader_t benchFont;

void Rec(int slot, float a = 0, float b = 0, float c = 0, float d = 0) { records.push_back({slot, {a, b, c, d}}); }

void NoPrint(const char *, ...) {}
void NoError(int, const char *, ...) {}

// The hooks are lambdas without captures, as plain function pointers require, so they reach the
// records, the font and the menu text through globals. The two tables are replaced whole at the
// end.
void InstallImports() {
    UIEngineImports t = {};
    t.registerShaderNoMip = [](const char *) { return 1; };
    t.registerShaderAlt = [](const char *) { return 1; };
    t.setWindow2D = [](int x, int y, int w, int h, float, float, float, float, float, float) {
        Rec(2, (float)x, (float)y, (float)w, (float)h);
    };
    t.setColor = [](const float *c) { Rec(3, c[0], c[1], c[2], c[3]); };
    t.setScissor = [](int x, int y, int w, int h) { Rec(4, (float)x, (float)y, (float)w, (float)h); };
    t.drawStretchPic = [](float x, float y, float w, float h, float, float, float, float, int) { Rec(5, x, y, w, h); };
    t.drawTilePic = [](float x, float y, float w, float h, int) { Rec(6, x, y, w, h); };
    t.loadFont = [](const char *) { return &benchFont; };
    t.drawString = [](fontheader_t *, const char *, float x, float y, int, int) { Rec(8, x, y); };
    t.drawBox = [](float x, float y, float w, float h) { Rec(9, x, y, w, h); };
    // No cvar is ever found, and cvarString below hands back the caller's default, so settings of
    // the engine cannot sway the figures.
    t.findCvar = [](const char *) -> cvar_t * { return nullptr; };
    t.printf = NoPrint;
    t.error = NoError;
    t.keysForCommand = [](const char *, int *a, int *b) { *a = *b = -1; };
    // Hands out menuFile's own bytes without a copy, whatever name is asked for. The string must
    // therefore stay unchanged while a layout reads it, and freeFile has nothing to release.
    t.readFile = [](const char *, void **buffer) -> int {
        *buffer = (void *)menuFile.data();
        return (int)menuFile.size();
    };
    t.freeFile = [](void *) {};
    t.resourceTypeAlias = [](const char *) -> const char * { return nullptr; };
    t.registerSound = [](const char *, int) { return 1; };
    t.startLocalSound = [](const char *) {};
    t.addCommandText = [](const char *) {};
    t.cvarString = [](const char *, const char *def) { return def; };
    t.setCvar = [](const char *, const char *) {};
    uii = t;
    uid = UIHostState{0, 800, 600, 0, 0, 0, 0};
}

// Does its work on the first call only. The font is filled and the imports are installed before
// UILib_Init, so the library starts with both in place.
bool Start() {
    static bool started = [] {
        Com_InitCoreServices();
        Events_Init();
        for (int i = 0; i < 256; i++) {
            // Codes 32 to 126 map to glyphs 0 to 94; the others, tab and newline among them, have
            // none and get -1.
            benchFont.indirection[i] = (i >= 32 && i < 127) ? i - 32 : -1;
            // Widths are fractions of 256 and cycle through 6 to 10 units: the space, glyph 0, is
            // 6 wide and "A", glyph 33, is 6 + 33 % 5 = 9.
            benchFont.locations[i].w = (float)(6 + i % 5) / 256.0f;
        }
        benchFont.height = 16;
        InstallImports();
        UILib_Init();
        records.reserve(1 << 16);
        return true;
    }();
    return started;
}

// A root under the window manager with 1,000 widgets: flat, or in chains
// ten deep.
UIWidget *BuildTree(bool deep) {
    // The caller owns the tree and must shut it down before deleting the root.
    UIWidget *root = new UIWidget;
    root->initFrame(nullptr, 0, 0, 800, 600, 0, "bench");
    UIWidget *parent = root;
    for (int i = 0; i < 1000; i++) {
        // Widgets 0, 10, 20 and so on hang from the root and the nine after each continue its
        // chain, giving 100 chains of ten. In the flat tree the parent stays the root.
        if (deep && i % 10 == 0) parent = root;
        UIWidget *w = new UIWidget;
        w->initFrame(parent, (float)(i % 7), (float)(i % 5), 40, 20, 1 + i % 3, "bench");
        if (deep) parent = w;
    }
    return root;
}

/* -------------------------------------------------------------- display */

void DisplayTree(benchmark::State &state, bool deep) {
    Start();
    UIWidget *root = BuildTree(deep);
    for (auto _ : state) {
        // Without this the list would grow with each frame and its reallocations would enter the
        // figure.
        records.clear();
        root->display(1);
        benchmark::DoNotOptimize(records.data());
    }
    root->shutdown();
    delete root;
}

void BM_DisplayFlat(benchmark::State &state) { DisplayTree(state, false); }
void BM_DisplayTenDeep(benchmark::State &state) { DisplayTree(state, true); }

// The same 1,001 widget draws as separate one-widget frames.
void BM_DisplayOneWidgetFrames(benchmark::State &state) {
    Start();
    UIWidget *w = new UIWidget;
    w->initFrame(nullptr, 3, 2, 40, 20, 2, "bench");
    for (auto _ : state) {
        records.clear();
        // 1,001 draws match the tree's 1,000 widgets and its root.
        for (int i = 0; i < 1001; i++) w->display(1);
        benchmark::DoNotOptimize(records.data());
    }
    delete w;
}

/* ------------------------------------------------------------- setFrame */

void BM_SetFrameSubtree(benchmark::State &state) {
    Start();
    UIWidget *root = BuildTree(true);
    float x = 0;
    for (auto _ : state) {
        // Alternates between 0 and 1 so that each call really moves the root and the new position
        // has to reach every descendant.
        x = x == 0 ? 1 : 0;
        root->setFrame(UIRect2D(x, 0, 800, 600));
        benchmark::DoNotOptimize(root->getFirstChild()->getScreenFrame());
    }
    root->shutdown();
    delete root;
}

// Children are held by value, so adding one may move its siblings and make pointers to them stale.
struct PlainNode {
    UIRect2D frame, screen, clip;
    std::vector<PlainNode> children;
};

// Places a node relative to its parent's screen origin, cuts its clip to the parent's, then does
// the same for the children. With the root at x = 1 and 800 wide inside a clip of 0 to 800, the
// right edge is min(801, 800) = 800 and the clip is 799 wide.
void PlainUpdate(PlainNode &n, float baseX, float baseY, const UIRect2D &parentClip) {
    n.screen = UIRect2D(baseX + n.frame.pos.x, baseY + n.frame.pos.y, n.frame.size.width, n.frame.size.height);
    n.clip = n.screen;
    // The right and bottom edges are worked out before the clip's origin is clamped, since they
    // depend on the unclamped position.
    float right = std::min(n.clip.pos.x + n.clip.size.width, parentClip.pos.x + parentClip.size.width);
    float bottom = std::min(n.clip.pos.y + n.clip.size.height, parentClip.pos.y + parentClip.size.height);
    n.clip.pos.x = std::max(n.clip.pos.x, parentClip.pos.x);
    n.clip.pos.y = std::max(n.clip.pos.y, parentClip.pos.y);
    // A node wholly outside its parent's clip would get a negative width; it becomes 0.
    n.clip.size.width = std::max(0.0f, right - n.clip.pos.x);
    n.clip.size.height = std::max(0.0f, bottom - n.clip.pos.y);
    for (PlainNode &c : n.children) PlainUpdate(c, n.screen.pos.x, n.screen.pos.y, n.clip);
}

void BM_SetFramePlainWalk(benchmark::State &state) {
    PlainNode root;
    root.frame = UIRect2D(0, 0, 800, 600);
    for (int chain = 0; chain < 100; chain++) {
        PlainNode *p = &root;
        for (int d = 0; d < 10; d++) {
            // The same index as in BuildTree, so the offsets agree: chain 3 at depth 4 is widget
            // 34, at (6, 4).
            int i = chain * 10 + d;
            p->children.push_back(PlainNode{UIRect2D((float)(i % 7), (float)(i % 5), 40, 20), {}, {}, {}});
            // The pointer stays good for the rest of the chain, because only the newest node gains
            // a child. The root's vector may move its nodes when the next chain starts, but by
            // then p is back at the root.
            p = &p->children.back();
        }
    }
    float x = 0;
    for (auto _ : state) {
        x = x == 0 ? 1 : 0;
        root.frame.pos.x = x;
        PlainUpdate(root, 0, 0, UIRect2D(0, 0, 800, 600));
        benchmark::DoNotOptimize(root.children[0].screen);
    }
}

/* --------------------------------------------------------------- widths */

const std::string &KilobyteText() {
    static std::string text = [] {
        std::string t;
        while (t.size() < 1024) t += "The quick brown fox jumps over the lazy dog\t";
        t.resize(1024);
        return t;
    }();
    return text;
}

void BM_FontWidth(benchmark::State &state) {
    Start();
    const std::string &text = KilobyteText();
    for (auto _ : state) benchmark::DoNotOptimize(UIFont::getWidth(&benchFont, text.c_str(), -1));
}

void BM_FontWidthPlainLoop(benchmark::State &state) {
    Start();
    const std::string &text = KilobyteText();
    for (auto _ : state) {
        float w = 0;
        // Unsigned, so that a character can index the table directly. The text holds only
        // printable characters and tabs, so the glyph index needs no check for -1.
        for (unsigned char c : text) {
            // A tab has no glyph and counts as three spaces, 18 units here.
            if (c == '\t')
                w += 3 * benchFont.locations[benchFont.indirection[' ']].w;
            else
                w += benchFont.locations[benchFont.indirection[c]].w;
        }
        benchmark::DoNotOptimize((int)(w * 256));
    }
}

/* ----------------------------------------------------------- menu files */

const std::string &GeneratedMenuFile() {
    // Each resource has eight property lines, and its number goes into the name, title and command
    // so that no two are alike.
    static std::string text = [] {
        std::string t = "menu bench 640 480 NONE\n";
        char line[512];
        for (int i = 0; i < 500; i++) {
            std::snprintf(line, sizeof(line),
                          "resource Button\n{\nname button%d\nrect %d %d 120 30\nbgcolor 0.1 0.2 0.3 1\n"
                          "fgcolor 1 1 1 1\ntitle \"Button %d\"\nstuffcommand \"echo %d\"\n"
                          "borderstyle 3D_BORDER\ntextalign left top\n}\n",
                          i, i % 500, i % 400, i, i);
            t += line;
        }
        return t;
    }();
    return text;
}

void BM_ReadMenuFile(benchmark::State &state) {
    Start();
    menuFile = GeneratedMenuFile();
    for (auto _ : state) {
        // The constructor reads and builds the whole menu, through the readFile hook that returns
        // menuFile.
        UILayout layout{str("ui/bench.urc")};
        state.PauseTiming();
        UIWidget *menu = layout.getCurrentContainer();
        // Counted before the menu is freed and checked once the clock runs again, so a failed
        // parse cannot pass for a fast one.
        bool built = menu && menu->numChildren() == 500;
        if (menu) {
            menu->shutdown();
            delete menu;
        }
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("the menu was not built");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
}

void BM_TokenizeMenuFile(benchmark::State &state) {
    Start();
    const std::string &text = GeneratedMenuFile();
    for (auto _ : state) {
        // A new script each time, so every iteration reads the same text from its start without
        // making widgets.
        Script script;
        script.LoadFile("ui/bench.urc", (int)text.size(), text.c_str());
        int tokens = 0;
        while (script.TokenAvailable(1)) {
            benchmark::DoNotOptimize(script.GetToken(1));
            tokens++;
        }
        benchmark::DoNotOptimize(tokens);
    }
}

/* ---------------------------------------------------------------- menus */

UIWidgetContainer *FiftyWidgetMenu(void) {
    // The container and its 49 children make the fifty widgets. The caller owns them, and the name
    // set here is the one pushMenu is given.
    UIWidgetContainer *c = new UIWidgetContainer;
    c->initFrame(nullptr, 0, 0, 640, 480, -1, "bench");
    c->setName("fifty");
    for (int i = 0; i < 49; i++) {
        UIWidget *w = new UIWidget;
        w->initFrame(c, (float)(i * 10 % 600), (float)(i * 7 % 400), 40, 20, -1, "bench");
    }
    return c;
}

void BM_PushPopMenu(benchmark::State &state) {
    Start();
    UIWidgetContainer *c = FiftyWidgetMenu();
    // Comes after the container has been built and named, so that it is there when the menus are
    // made.
    uWinMan.createMenus();
    for (auto _ : state) {
        menuManager.pushMenu("fifty");
        // Runs the events posted by the push before the pop, and those of the pop before the next
        // push, so their cost is counted and no queue builds up between iterations.
        Events_ProcessPending();
        menuManager.popMenu(false);
        Events_ProcessPending();
    }
    if (c->isVisible()) state.SkipWithError("the menu stayed up");
    // The menus go before the container they show.
    menuManager.deleteAllMenus();
    c->shutdown();
    delete c;
}

void BM_ShowHideWidgets(benchmark::State &state) {
    Start();
    UIWidgetContainer *c = FiftyWidgetMenu();
    std::vector<UIWidget *> all{c};
    // childAt counts from 1, so the last index is numChildren itself.
    for (int i = 1; i <= c->numChildren(); i++) all.push_back(c->childAt(i));
    for (auto _ : state) {
        for (UIWidget *w : all) {
            w->setShow(true);
            w->startMotion(UI_MOTION_IN);
        }
        for (UIWidget *w : all) {
            w->startMotion(UI_MOTION_OUT);
            w->setShow(false);
        }
        benchmark::DoNotOptimize(c->isVisible());
    }
    c->shutdown();
    delete c;
}

}  // namespace


/* ------------------------------------------------------------- consoles */

// 300 lines of 200 characters: words of seven letters and a space.
const std::vector<std::string> &ConsoleLines() {
    static std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 300; i++) {
            std::string line;
            for (int j = 0; j < 200; j++) line += j % 8 == 7 ? ' ' : (char)('a' + (i + j) % 26);
            out.push_back(line + "\n");
        }
        return out;
    }();
    return lines;
}

UIConsole *BenchConsole() {
    UIConsole *c = new UIConsole;
    c->initFrame(nullptr, 25, 25, 750, 300, 0, "bench");
    return c;
}

void BM_ConsoleAddAndRelayout(benchmark::State &state) {
    Start();
    UIConsole *c = BenchConsole();
    for (auto _ : state) {
        c->clear();
        // The previous iteration left the console 600 wide; without this, later rounds would add
        // their lines at that width and the resize below would change nothing.
        c->setSize(UISize2D(750, 300));
        for (const std::string &line : ConsoleLines()) c->addText(line.c_str(), nullptr);
        c->setSize(UISize2D(600, 300));  // every line is broken again
        benchmark::DoNotOptimize(c->getScrollBar().getNumItems());
    }
    delete c;
}

void BM_ConsoleWidthsPlainPass(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        double sum = 0;
        // Two passes stand for the two times the console measures each line: when it is added and
        // after the resize.
        for (int pass = 0; pass < 2; pass++)
            for (const std::string &line : ConsoleLines())
                for (unsigned char ch : line) {
                    int g = benchFont.indirection[ch];
                    // The newline that ends each line has no glyph and is passed over.
                    if (g >= 0) sum += benchFont.locations[g].w * 256.0f;
                }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ConsoleDrawPage(benchmark::State &state) {
    Start();
    UIConsole *c = BenchConsole();
    // Filled once before the loop, so only drawing is timed.
    for (const std::string &line : ConsoleLines()) c->addText(line.c_str(), nullptr);
    for (auto _ : state) {
        records.clear();
        c->display(1);
        benchmark::DoNotOptimize(records.data());
    }
    delete c;
}

// The same rows printed straight through the font, with the input line.
void BM_ConsoleDrawPlainRows(benchmark::State &state) {
    Start();
    UIConsole *c = BenchConsole();
    for (const std::string &line : ConsoleLines()) c->addText(line.c_str(), nullptr);
    UIFont font("bench");
    // Taken from a console of the same size and contents, so the row count follows its page
    // height.
    int rows = c->getScrollBar().getPageHeight() + 1;
    for (auto _ : state) {
        records.clear();
        for (int r = 0; r < rows; r++) {
            const UIConsoleLine &l = c->lineAt(299 - rows + r);
            font.print(0, (float)(r * 16), l.text.c_str(), -1, false);
        }
        font.print(0, 284, ">", -1, false);
        benchmark::DoNotOptimize(records.data());
    }
    delete c;
}

BENCHMARK(BM_ConsoleAddAndRelayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleWidthsPlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleDrawPage);
BENCHMARK(BM_ConsoleDrawPlainRows);
BENCHMARK(BM_ReadMenuFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeMenuFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushPopMenu);
BENCHMARK(BM_ShowHideWidgets);
BENCHMARK(BM_DisplayFlat);
BENCHMARK(BM_DisplayTenDeep);
BENCHMARK(BM_DisplayOneWidgetFrames);
BENCHMARK(BM_SetFrameSubtree);
BENCHMARK(BM_SetFramePlainWalk);
BENCHMARK(BM_FontWidth);
BENCHMARK(BM_FontWidthPlainLoop);

int main(int argc, char **argv) {
    // Each pair names the measured benchmark first and its baseline second. They are plain
    // strings, so renaming a benchmark function means renaming it here too.
    return tw::RunWithRatios(argc, argv,
                             {{"BM_DisplayFlat", "BM_DisplayOneWidgetFrames"},
                              {"BM_DisplayTenDeep", "BM_DisplayOneWidgetFrames"},
                              {"BM_SetFrameSubtree", "BM_SetFramePlainWalk"},
                              {"BM_FontWidth", "BM_FontWidthPlainLoop"},
                              {"BM_ReadMenuFile", "BM_TokenizeMenuFile"},
                              {"BM_PushPopMenu", "BM_ShowHideWidgets"},
                              {"BM_ConsoleAddAndRelayout", "BM_ConsoleWidthsPlainPass"},
                              {"BM_ConsoleDrawPage", "BM_ConsoleDrawPlainRows"}});
}
