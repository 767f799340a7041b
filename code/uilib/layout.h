// UILayout: the reader of menu resource files.
//
// A menu file is a list of top-level words: "menu" lines make the menu's
// container, "resource" blocks make one widget each as a child of it, and
// every property line becomes the event of its name sent to the widget (or
// to the container at the top level). The property language is therefore
// whatever the widget classes answer. Files are outside input: includes
// nest to a fixed depth, lines carry a bounded number of arguments, only
// widget classes can be created, and the object system's own events are
// never taken from a file.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/listener.h"
#include "objects/safeptr.h"
#include "objects/str.h"
#include "uilib/widget_container.h"

class Script;

// Includes nest at most this deep; deeper ones end the including file.
#define UI_MAX_INCLUDE_DEPTH 16
// Files one layout reads through includes, however they branch: a file
// that includes itself twice would otherwise double the work per level.
#define UI_MAX_INCLUDED_FILES 256
// Arguments kept of one property line; the rest of the line is skipped.
#define UI_MAX_LINE_ARGS 64

// A file one load read (or found missing), as its refusal remembers it.
struct UILayoutFileRead {
    str name;
    int length;  // -1: missing
    int32_t checksum;
};

extern Event EV_Layout_Menu;

class UILayout : public Listener {
    OBJECT_CLASS(UILayout)

public:
    UILayout();
    explicit UILayout(const str &fileName);
    ~UILayout() override;

    void load(const str &fileName, int flag);
    int ensureLoaded(void);
    bool isLoaded(void) const { return loaded != 0; }
    const str &getFileName(void) const { return fileName; }
    UIWidgetContainer *getCurrentContainer(void) const { return currentContainer.get(); }

    void createMenu(Event *ev);

    // Every refused file is read again at its next load.
    static void forgetRefusals(void);

private:
    struct IncludeNode {
        Script *script;
        IncludeNode *next;
    };

    // A load whose file, or a file it includes, raised an error stops
    // there, the including files too. The outermost file is then refused:
    // not read again until one of the files the load read changes.
    bool refusedUnchanged(const str &name);

    void parse(int flag);
    // False when the file must stop.
    bool parseResource(void);
    void topLevelLine(const char *word);
    // False when the nesting is too deep.
    bool readNested(const str &file, int flag);
    Event *lineEvent(const char *word);

    str fileName;
    Script *script = nullptr;
    IncludeNode *includeStack = nullptr;
    int includeDepth = 0;
    int filesIncluded = 0;  // since the outermost load
    bool failed = false;    // the outermost load raised an error
    std::vector<UILayoutFileRead> filesRead;  // by the outermost load
    SafePtr<UIWidgetContainer> currentContainer;
    SafePtr<UIWidgetContainer> propertyContainer;
    int loaded = 0;
};
