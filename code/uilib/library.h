// The widget library's three shared records and its bootstrap.
//
// Everything the library asks of the engine goes through the 45-slot import
// table, filled by the client UI layer; the screen size, the time and the
// mouse come from the seven-int host state block, which the client writes
// before every library call; the client calls in through the five-slot
// export table. The object system and the string and container classes are
// called directly. No platform call is made anywhere in the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cvar.h"
#include "objects/str.h"
#include "renderer/font_record.h"
#include "uilib/colors.h"
#include "uilib/geometry.h"

/* ---------------------------------------------------- the three records */

struct UIHostState {
    int32_t time;  // client real time, ms
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t mouseX;
    int32_t mouseY;
    int32_t mouseButtons;  // 0x1 left, 0x2 right, 0x4 centre
    int32_t cursorActive;  // the menus own the mouse: draw the cursor
};

struct UIEngineImports {
    int (*registerShaderNoMip)(const char *name);
    int (*registerShaderAlt)(const char *name);
    // Viewport counted from the bottom of the screen, then the orthographic window.
    void (*setWindow2D)(int vx, int vy, int vw, int vh, float left, float right, float bottom, float top,
                        float znear, float zfar);
    void (*setColor)(const float *rgba);
    void (*setScissor)(int x, int y, int w, int h);  // y from the bottom
    // w or h 0 draws the picture at its own size.
    void (*drawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader);
    void (*drawTilePic)(float x, float y, float w, float h, int shader);
    fontheader_t *(*loadFont)(const char *name);
    void (*drawString)(fontheader_t *font, const char *text, float x, float y, int maxLength, int virtualScreen);
    void (*drawBox)(float x, float y, float w, float h);
    int (*getShaderWidth)(int shader);
    int (*getShaderHeight)(int shader);
    void (*reserved12)(void);
    void (*listFilesToLibrary)(const char *extension);
    int (*readFile)(const char *name, void **buffer);
    void (*freeFile)(void *buffer);
    void (*writeTextFile)(const char *name, const char *text, int length);
    int (*registerSound)(const char *name, int streamed);
    void (*startLocalSound)(const char *name);
    int (*addAlias)(const char *alias, const char *realPath, const char *parameters);
    const char *(*findAlias)(const char *alias);
    const char *(*cvarString)(const char *name, const char *defaultValue);
    cvar_t *(*findCvar)(const char *name);
    void (*setCvar)(const char *name, const char *value);
    void (*resetCvar)(const char *name);
    void (*addCommandText)(const char *text);
    void (*printf)(const char *format, ...) PRINTF_LIKE(1, 2);
    // Does not return.
    void (*error)(int code, const char *format, ...) PRINTF_LIKE(2, 3);
    void (*developerPrintf)(const char *format, ...) PRINTF_LIKE(1, 2);
    int (*milliseconds)(void);
    int (*isKeyDown)(int key);
    void (*reserved31)(void);
    void (*reserved32)(void);
    const char *(*completeCommand)(const char *prefix, int n);
    const char *(*completeCvar)(const char *prefix, int n);
    void (*setUIKeyCatcher)(void);
    const char *(*resourceTypeAlias)(const char *type);
    void (*connectToServer)(const char *address);
    const char *(*keyNameForCommand)(const char *command);
    const char *(*getKeyBinding)(int key);
    void (*setKeyBinding)(int key, const char *command);
    void (*keysForCommand)(const char *command, int *firstKey, int *secondKey);
    const char *(*keyNumToString)(int key);
    const char *(*configString)(int index);
    void (*closeConsoles)(void);
};

struct UILibraryExports {
    void (*addFileName)(const char *name);
    void (*screenResized)(void);
    void (*init)(void);
    void (*shutdown)(void);
    int (*getWidth)(fontheader_t *font, const char *text, int length);
};

// The slot layout is what the client fills and calls: check it here.
#define UI_SLOT(record, field, n) \
    static_assert(offsetof(record, field) == (n) * sizeof(void *), #record " slot " #n " is " #field)
static_assert(sizeof(UIHostState) == 7 * sizeof(int32_t), "the host state is seven ints");
static_assert(offsetof(UIHostState, mouseButtons) == 5 * sizeof(int32_t), "host state order");
static_assert(offsetof(UIHostState, cursorActive) == 6 * sizeof(int32_t), "host state order");
static_assert(sizeof(UIEngineImports) == 45 * sizeof(void *), "the import table has 45 slots");
static_assert(sizeof(UILibraryExports) == 5 * sizeof(void *), "the export table has 5 slots");
UI_SLOT(UIEngineImports, registerShaderNoMip, 0);
UI_SLOT(UIEngineImports, setWindow2D, 2);
UI_SLOT(UIEngineImports, setColor, 3);
UI_SLOT(UIEngineImports, setScissor, 4);
UI_SLOT(UIEngineImports, drawStretchPic, 5);
UI_SLOT(UIEngineImports, drawTilePic, 6);
UI_SLOT(UIEngineImports, loadFont, 7);
UI_SLOT(UIEngineImports, drawString, 8);
UI_SLOT(UIEngineImports, drawBox, 9);
UI_SLOT(UIEngineImports, listFilesToLibrary, 13);
UI_SLOT(UIEngineImports, registerSound, 17);
UI_SLOT(UIEngineImports, startLocalSound, 18);
UI_SLOT(UIEngineImports, cvarString, 21);
UI_SLOT(UIEngineImports, findCvar, 22);
UI_SLOT(UIEngineImports, setCvar, 23);
UI_SLOT(UIEngineImports, addCommandText, 25);
UI_SLOT(UIEngineImports, printf, 26);
UI_SLOT(UIEngineImports, error, 27);
UI_SLOT(UIEngineImports, isKeyDown, 30);
UI_SLOT(UIEngineImports, setUIKeyCatcher, 35);
UI_SLOT(UIEngineImports, resourceTypeAlias, 36);
UI_SLOT(UIEngineImports, getKeyBinding, 39);
UI_SLOT(UIEngineImports, setKeyBinding, 40);
UI_SLOT(UIEngineImports, keysForCommand, 41);
UI_SLOT(UIEngineImports, keyNumToString, 42);
UI_SLOT(UIEngineImports, configString, 43);
UI_SLOT(UIEngineImports, closeConsoles, 44);
UI_SLOT(UILibraryExports, addFileName, 0);
UI_SLOT(UILibraryExports, screenResized, 1);
UI_SLOT(UILibraryExports, init, 2);
UI_SLOT(UILibraryExports, shutdown, 3);
UI_SLOT(UILibraryExports, getWidth, 4);
#undef UI_SLOT

extern UIEngineImports uii;
extern UIHostState uid;
extern UILibraryExports uiexports;

/* ---------------------------------------------------------------- lists */

// A circular doubly linked list around a sentinel node, with one iteration
// cursor; it holds the file-name list and the consoles' command history.
template <class Type>
class UList {
public:
    struct Node {
        Type item;
        Node *next;
        Node *prev;
    };

    UList() { sentinel.next = sentinel.prev = &sentinel; }
    ~UList() { RemoveAllItems(); }
    UList(const UList &) = delete;
    UList &operator=(const UList &) = delete;

    void AddTail(const Type &item) {
        Node *n = new Node{item, &sentinel, sentinel.prev};
        sentinel.prev->next = n;
        sentinel.prev = n;
        count++;
    }
    void RemoveAllItems() {
        for (Node *n = sentinel.next; n != &sentinel;) {
            Node *next = n->next;
            delete n;
            n = next;
        }
        sentinel.next = sentinel.prev = &sentinel;
        cursor = nullptr;
        count = 0;
    }
    int getCount() const { return count; }
    void RemoveHead() {
        Node *n = sentinel.next;
        if (n == &sentinel) return;
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (cursor == n) cursor = nullptr;
        delete n;
        count--;
    }
    // The newest item; only with count > 0.
    const Type &getTail() const { return sentinel.prev->item; }

    // Iteration: false at the end.
    bool IterateFromHead() { return Step(sentinel.next); }
    bool IterateNext() { return cursor && Step(cursor->next); }
    const Type &getCurrent() const { return cursor->item; }

private:
    bool Step(Node *n) {
        cursor = n == &sentinel ? nullptr : n;
        return cursor != nullptr;
    }

    Node sentinel{};
    Node *cursor = nullptr;
    int count = 0;
};

extern UList<str> uiFileNames;
class UIFont;
extern UIFont *uiDefaultFont;

/* --------------------------------------------------------- entry points */

// Every class of the library, null-terminated.
class ClassDef;
extern ClassDef *const uiLibraryClasses[];

void UILib_FillExports(UILibraryExports *exports);
void UILib_Init(void);
void UILib_Shutdown(void);
void UILib_ScreenResized(void);
void UILib_AddFileName(const char *name);
void UILib_ListFiles(const char *extension);

/* ----------------------------------------- cvars, config strings, mouse */

cvar_t *UILib_FindCvar(const char *name);
float UILib_CvarValue(const char *name, float defaultValue);
int UILib_CvarInteger(const char *name, int defaultValue);
const char *UILib_CvarString(const char *name, const char *defaultValue);
void UILib_SetCvarFloat(const char *name, float value);
void UILib_SetCvarInteger(const char *name, int value);
const char *UILib_ConfigString(int index);
void UILib_GetMouse(int *x, int *y, int *buttons);

/* ------------------------------------------------------ drawing helpers */

void UILib_DrawBox(float x, float y, float w, float h, const UIRgbaColor &color, float alpha);
void UILib_DrawRectBox(const UIRect2D &rect, const UIRgbaColor &color, float alpha);
void UILib_Draw3DBorder(float x, float y, float w, float h, bool indent, const UIBorderColorSet &colors,
                        float alpha);
// flags: 1 fill inside the bands, 2 draw the bands.
void UILib_DrawFrame(const UIRect2D &rect, const UIRgbaColor &fill, const UIRgbaColor &line, float width, int flags,
                     float alpha);
void UILib_DrawBevel(const UIRect2D &rect, bool sunken, const UIBorderColorSet &colors, float inset, float alpha);
