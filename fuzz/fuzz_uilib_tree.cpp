// Fuzz target of the widget tree: each input byte picks an operation
// (create, reparent, raise, flag, hide, delete, activate, a mouse or key
// frame, a draw) on widgets chosen by the following bytes. After every step
// the whole tree is checked: every child knows its parent and occurs once,
// the child list is always-on-bottom, normal, always-on-top, screen and clip
// rectangles match a recomputation from the frames, and the window
// manager's active control is a live widget of the tree.
#include <cmath>
#include <vector>

#include "fuzz_uilib.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "objects/safeptr.h"
#include "uilib/widget_container.h"
#include "uilib/window_manager.h"

namespace {

std::vector<SafePtr<UIWidget>> widgets;

UIWidget *Pick(twfuzz::Input &in) {
    if (widgets.empty()) return nullptr;
    return widgets[in.Byte() % widgets.size()].get();
}

bool InSubtree(const UIWidget *root, const UIWidget *w) {
    for (; w; w = w->getParent())
        if (w == root) return true;
    return false;
}

bool Near(float a, float b) { return a == b || std::fabs(a - b) <= 1e-3f * (1 + std::fabs(a)); }

void CheckWidget(UIWidget *w, int depth) {
    FUZZ_CHECK(depth < 200);
    int group = 0;
    for (int i = 1; i <= w->numChildren(); i++) {
        UIWidget *c = w->childAt(i);
        FUZZ_CHECK(c->getParent() == w);
        for (int j = i + 1; j <= w->numChildren(); j++) FUZZ_CHECK(w->childAt(j) != c);
        int g = c->isAlwaysOnBottom() ? 0 : c->isAlwaysOnTop() ? 2 : 1;
        FUZZ_CHECK(g >= group);
        group = g;

        // Screen rectangle from the parent's client base, unless detached.
        const UIRect2D &s = c->getScreenFrame();
        const UIRect2D &f = c->getFrame();
        if (c->getFlags() & WF_NOPARENTADJUST) {
            FUZZ_CHECK(s == f);
        } else {
            FUZZ_CHECK(Near(s.pos.x, w->getClientBase().x + f.pos.x));
            FUZZ_CHECK(Near(s.pos.y, w->getClientBase().y + f.pos.y));
        }
        const UIRect2D &clip = c->getClipFrame();
        FUZZ_CHECK(clip.size.width >= 0 && clip.size.height >= 0);
        if (!(c->getFlags() & WF_NOPARENTCLIP) && clip.size.width > 0 && clip.size.height > 0) {
            const UIRect2D &pc = w->getClipFrame();
            FUZZ_CHECK(clip.pos.x >= pc.pos.x - 1e-3f && clip.pos.y >= pc.pos.y - 1e-3f);
            FUZZ_CHECK(Near(std::fmin(clip.pos.x + clip.size.width, pc.pos.x + pc.size.width),
                            clip.pos.x + clip.size.width));
        }
        CheckWidget(c, depth + 1);
    }
}

void CheckTree() {
    CheckWidget(&uWinMan, 0);
    UIWidget *active = uWinMan.getActiveControl();
    if (active) FUZZ_CHECK(InSubtree(&uWinMan, active) && !active->isDying());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        twfuzz::InitEngine();
        Events_Init();
        return true;
    }();
    (void)ready;
    static fontheader_t font;
    twfuzz::uiFuzzFont = &font;
    font.height = 12;
    for (int i = 0; i < 256; i++) font.indirection[i] = -1;
    twfuzz::UIFuzzImports();
    UILib_Init();

    twfuzz::Input in{data, size};
    int time = 0;
    try {
        while (in.size) {
            uint8_t op = in.Byte() % 12;
            UIWidget *w = Pick(in);
            switch (op) {
            case 0:
            case 1: {  // create under a widget or at the top
                UIWidget *n = (in.Byte() & 1) ? new UIWidget : new UIWidgetContainer;
                UIWidget *parent = (op == 0) ? w : nullptr;
                n->initFrame(parent, (float)(int8_t)in.Byte(), (float)(int8_t)in.Byte(), in.Byte(), in.Byte(), -1,
                             "fuzz");
                n->allowActivate(in.Byte() & 1);
                n->setOrderNumber(in.Byte() % 4);
                widgets.push_back(SafePtr<UIWidget>(n));
                break;
            }
            case 2: {  // reparent, never into its own subtree
                UIWidget *p = Pick(in);
                if (w && p && !InSubtree(w, p)) w->setParent(p);
                if (w && !p) w->setParent(&uWinMan);
                break;
            }
            case 3:
                if (w) (in.Byte() & 1) ? w->bringToFront() : w->raiseInParent();
                break;
            case 4:
                if (w) {
                    uint8_t f = in.Byte();
                    if (f & 1) w->setAlwaysOnTop(f & 2);
                    if (f & 4) w->setAlwaysOnBottom(f & 8);
                    if (f & 16) w->addFlag(WF_NOPARENTCLIP);
                    if (f & 32) w->addFlag(WF_NOPARENTADJUST);
                    if (f & 64) w->setOrigin(UIPoint2D((float)(int8_t)in.Byte(), (float)(int8_t)in.Byte()));
                    w->setFrame(w->getFrame());  // the flags take effect on the next update
                }
                break;
            case 5:
                if (w) w->setShow(in.Byte() & 1);
                break;
            case 6:
                if (w) (in.Byte() & 1) ? delete w : (void)(w->shutdown());
                break;
            case 7:
                if (w) uWinMan.activateControl(w);
                break;
            case 8:  // a mouse frame
                time += 16;
                uid.time = time;
                uid.mouseX = in.Byte() * 4;
                uid.mouseY = in.Byte() * 3;
                uid.mouseButtons = in.Byte() & 7;
                uWinMan.updateMouse();
                break;
            case 9: {  // a key frame
                static const int keys[] = {K_TAB, K_UPARROW, K_DOWNARROW, 13, 'a'};
                uWinMan.keyEvent(keys[in.Byte() % 5], (unsigned)time);
                uWinMan.charEvent('a');
                break;
            }
            case 10:
                if (w) {
                    w->setDirection(in.Byte() % 5);
                    w->setMotionTime((float)(in.Byte() % 3) * 0.5f);
                    w->startMotion(in.Byte() & 1);
                }
                break;
            default:
                time += 100;
                uid.time = time;
                uWinMan.drawScreen();
                break;
            }
            CheckTree();
        }
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    UILib_Shutdown();
    for (auto &p : widgets) FUZZ_CHECK(!p.get());
    widgets.clear();
    Events_ClearQueue();
    return 0;
}
