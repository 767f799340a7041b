// Reading menu resource files into widgets.
//
// The tokenizer's faults are drop errors of the engine: a file that raises
// one stops where it is, its message printed as a UI exception, and what
// was built so far stays. Reads ask for a token before taking one, so a
// file that simply ends never counts as a fault.

#include "uilib/layout.h"

#include <cstring>
#include <map>
#include <string>

#include "core/checksum.h"
#include "core/common.h"
#include "objects/event.h"
#include "objects/script.h"
#include "objects/script_exception.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event EV_Layout_Menu("menu", EV_DEFAULT, "sffsF", "name width height direction motion_time",
                     "Sets up the layout of the menu.");

DEFINE_OBJECT_CLASS(Listener, UILayout, nullptr) {
    {&EV_Layout_Menu, &UILayout::createMenu},
    {nullptr, nullptr}
};

/* -------------------------------------------------------------- helpers */

// Events a file may send: those the object's class answers, less the
// object system's own (removal, delays, threads), which would let a file
// delete or re-time objects the library holds.
static bool FileMaySend(const Listener *target, const char *word) {
    if (!target->RespondsTo(word)) return false;
    int number = Event::FindEventNum(str(word));
    return !Listener_ResponseFor(&Listener::ClassDefinition, number);
}

static int MenuDirection(const str &word) {
    if (!str::Icmp(word.c_str(), "from_bottom")) return UI_DIR_FROM_BOTTOM;
    if (!str::Icmp(word.c_str(), "from_top")) return UI_DIR_FROM_TOP;
    if (!str::Icmp(word.c_str(), "from_left")) return UI_DIR_FROM_LEFT;
    if (!str::Icmp(word.c_str(), "from_right")) return UI_DIR_FROM_RIGHT;
    return UI_DIR_NONE;
}

// The last drop error's text without its line end.
static str DropMessage(void) {
    char text[1024];
    str::FormatBounded(text, sizeof(text), "%s", Com_ErrorMessage());
    for (size_t n = strlen(text); n && text[n - 1] == '\n'; n--) text[n - 1] = 0;
    return str(text);
}

// Menu files refused, by name, with the files their failed load read.
static std::map<std::string, std::vector<UILayoutFileRead>> refusedFiles;

static UILayoutFileRead ReadRecord(const str &name, int length, const void *buffer) {
    if (length < 0 || (!buffer && length > 0)) return {name, -1, 0};
    return {name, length, length ? Com_BlockChecksum(buffer, length) : 0};
}

/* ----------------------------------------------------------------- life */

UILayout::UILayout() {}

UILayout::UILayout(const str &name) : fileName(name) { load(name, 1); }

UILayout::~UILayout() {
    while (includeStack) {
        IncludeNode *next = includeStack->next;
        delete includeStack;
        includeStack = next;
    }
}

void UILayout::forgetRefusals(void) { refusedFiles.clear(); }

bool UILayout::refusedUnchanged(const str &name) {
    auto refused = refusedFiles.find(name.c_str());
    if (refused == refusedFiles.end()) return false;
    for (const UILayoutFileRead &was : refused->second) {
        void *buffer = nullptr;
        const int length = uii.readFile(was.name.c_str(), &buffer);
        const UILayoutFileRead now = ReadRecord(was.name, length, buffer);
        if (buffer) uii.freeFile(buffer);
        if (now.length != was.length || now.checksum != was.checksum) {
            refusedFiles.erase(refused);
            return false;
        }
    }
    return true;
}

void UILayout::load(const str &name, int flag) {
    const bool outermost = !includeDepth;
    if (outermost) {
        filesIncluded = 0;
        failed = false;
        filesRead.clear();
        if (refusedUnchanged(name)) {
            loaded = flag;
            return;
        }
    }
    loaded = 1;
    void *buffer = nullptr;
    int length = uii.readFile(name.c_str(), &buffer);
    filesRead.push_back(ReadRecord(name, length, buffer));
    if (length < 0 || (!buffer && length > 0)) {
        uii.printf("Couldn't load menu file %s\n", name.c_str());
        loaded = flag;
        return;
    }
    Script *file = new Script;
    file->LoadFile(name.c_str(), length, buffer ? (const char *)buffer : "");
    if (buffer) uii.freeFile(buffer);
    script = file;
    parse(flag);
    loaded = flag;
    delete file;
    script = nullptr;
    if (outermost && failed) {
        refusedFiles[name.c_str()] = filesRead;
        uii.printf("Menu file %s is refused; it is read again once its files change\n", name.c_str());
    }
}

int UILayout::ensureLoaded(void) {
    if (loaded) return 0;
    load(fileName, 1);
    return 1;
}

bool UILayout::readNested(const str &file, int flag) {
    if (includeDepth >= UI_MAX_INCLUDE_DEPTH) {
        uii.printf("Menu file %s includes deeper than %d files; the file ends here\n", script->Filename(),
                   UI_MAX_INCLUDE_DEPTH);
        return false;
    }
    if (filesIncluded >= UI_MAX_INCLUDED_FILES) {
        uii.printf("Menu file %s includes more than %d files; the file ends here\n", script->Filename(),
                   UI_MAX_INCLUDED_FILES);
        return false;
    }
    filesIncluded++;
    includeStack = new IncludeNode{script, includeStack};
    includeDepth++;
    load(file, flag);
    includeDepth--;
    IncludeNode *top = includeStack;
    script = top->script;
    includeStack = top->next;
    delete top;
    return true;
}

/* -------------------------------------------------------------- reading */

Event *UILayout::lineEvent(const char *word) {
    Event *ev = new Event(str(word));
    int kept = 0;
    while (script->TokenAvailable(false)) {
        const char *token = script->GetToken(false);
        if (kept < UI_MAX_LINE_ARGS) {
            ev->AddString(token);
            kept++;
        }
    }
    return ev;
}

void UILayout::parse(int flag) {
    str postInclude;
    try {
        while (script->TokenAvailable(true)) {
            str word = script->GetToken(true);
            if (word == "end.") break;
            if (word == "include") {
                if (!script->TokenAvailable(false)) continue;
                str file = script->GetToken(false);
                if (!readNested(file, flag) || failed) break;
            } else if (word == "postinclude") {
                if (script->TokenAvailable(false)) postInclude = script->GetToken(false);
            } else if (word == "resource") {
                if (!parseResource()) break;
            } else {
                topLevelLine(word.c_str());
            }
        }
    } catch (const ScriptException &e) {
        uii.printf("UI EXCEPTION : %s\n", e.string.c_str());
        failed = true;
    } catch (const EngineError &e) {
        if (e.code() != ERR_DROP) throw;
        uii.printf("UI EXCEPTION : %s\n", DropMessage().c_str());
        failed = true;
        // Handled here, the file ends: it is no error storm, which a few
        // broken menu files at start-up would otherwise make fatal.
        Com_ResetErrorState();
    }
    if (postInclude.length() && !failed) readNested(postInclude, flag);
}

// Only "menu" is the layout's own; other words go to the menu's container
// when it answers them, else the word alone is skipped.
void UILayout::topLevelLine(const char *word) {
    if (!str::Icmp(word, "menu")) {
        ProcessEvent(lineEvent(word));
        return;
    }
    UIWidgetContainer *target = propertyContainer.get();
    if (target && FileMaySend(target, word)) target->ProcessEvent(lineEvent(word));
}

bool UILayout::parseResource(void) {
    if (!script->TokenAvailable(true)) return false;
    str type = script->GetToken(true);
    const char *alias = uii.resourceTypeAlias(type.c_str());
    str className("UI");
    className += (alias && *alias) ? alias : type.c_str();

    // Only widgets, and never a second window manager.
    ClassDef *cls = FindClass(className.c_str());
    if (!cls || !checkInheritance(&UIWidget::ClassDefinition, cls) ||
        checkInheritance(&UIWindowManager::ClassDefinition, cls)) {
        uii.printf("Failed to find resource type '%s'\n", type.c_str());
        return false;
    }
    UIWidget *created = static_cast<UIWidget *>(cls->newInstance());
    if (!script->TokenAvailable(true) || strcmp(script->GetToken(true), "{") != 0) {
        // Never placed: nothing else would ever free it.
        delete created;
        return true;
    }

    UIWidgetContainer *parent = currentContainer.get();
    created->initFrame(parent, 0, 0, 128, 64, -1, "verdana-12");
    SafePtr<UIWidget> widget(created);
    if (parent && parent->getVirtualResolution()) {
        Event *ev = new Event(EV_Widget_VirtualRes);
        ev->AddInteger(1);
        widget->ProcessEvent(ev);
    }
    while (script->TokenAvailable(true)) {
        str word = script->GetToken(true);
        if (word == "}") break;
        if (widget && FileMaySend(widget.get(), word.c_str())) widget->ProcessEvent(lineEvent(word.c_str()));
    }
    return true;
}

/* -------------------------------------------------------- the menu line */

void UILayout::createMenu(Event *ev) {
    str menuName = ev->GetString(1);
    if (!menuName.length()) return;
    // Every argument is read before anything is made, so a short line
    // leaves no half-built container behind.
    float width = ev->GetFloat(2);
    float height = ev->GetFloat(3);
    int direction = MenuDirection(ev->GetString(4));
    bool timed = ev->NumArgs() >= 5;
    float motionTime = timed ? ev->GetFloat(5) : 0;

    UIWidgetContainer *menu = new UIWidgetContainer;
    currentContainer = menu;
    propertyContainer = menu;
    menu->setLayout(this);
    menu->setName(menuName);
    menu->setDirection(direction);
    if (timed) menu->setMotionTime(motionTime);
    menu->setAlwaysOnBottom(true);
    menu->initFrame(nullptr, 0, 0, width, height, -1, "verdana-12");
}
