// The client UI layer's own classes that menu files and commands create by
// name: the inventory widgets (which hold nothing), the statistics and
// inventory listeners, and the file and model pickers (which show nothing).
#pragma once

#include "objects/listener.h"
#include "objects/safeptr.h"
#include "objects/str.h"
#include "uilib/uilib.h"

/* ------------------------------------------------------------ inventory */

class invlistener : public Listener {
    OBJECT_CLASS(invlistener)
};

class StatsUpdater : public Listener {
    OBJECT_CLASS(StatsUpdater)
};

class ZeltItemList : public UIWidget {
    OBJECT_CLASS(ZeltItemList)

public:
    // The initialisers make every slot start with an empty name, null classes and a value of 0, so
    // slotAt() can be read before anything is filled in.
    struct Slot {
        str name;
        Class *first = nullptr;
        Class *second = nullptr;
        int value = 0;
    };
    void draw(void) override {}
    // The index is used as it comes, so the caller must keep it from 0 to 9. The reference stays
    // valid only as long as the widget does.
    const Slot &slotAt(int i) const { return slots[i]; }

private:
    Slot slots[10];
};

class ZeltInventory : public UIWidget {
    OBJECT_CLASS(ZeltInventory)

public:
    void draw(void) override {}
    // Answers 0 for every key and acts on none.
    int keyEvent(int, unsigned int) override { return 0; }

private:
    SafePtr<ZeltItemList> itemList;
};

// Declared but not defined here: the lookup only passes a pointer, and that pointer is null, so
// callers must test it and cannot read fields through it.
struct inventory_item_t;
struct inventory_t {
    int numItems = 0;
};
extern inventory_t client_inventory;

int UI_ClearInventory(void);
// Answers false whatever the file, without writing to the inventory.
bool UI_LoadInventoryFile(const char *file, inventory_t *inventory);
inventory_item_t *UI_FindInventoryItem(inventory_t *inventory, const char *name);
// Draws an inventory model into a screen rectangle: nothing, as there are
// no items to draw.
void UI_DrawInventoryModel(float x, float y, float width, float height, qhandle_t model, const vec3_t origin,
                           const vec3_t rotateOffset, const vec3_t offset, const vec3_t angles, const vec3_t color,
                           const char *anim);

/* -------------------------------------------------------------- pickers */

class FilePickerClass : public USignal {
    OBJECT_CLASS(FilePickerClass)

public:
    // Both hooks do nothing at this level. A derived picker changes its behaviour by overriding
    // them with exactly these three arguments.
    virtual void fileChosen(const str &, const str &, const str &) {}
    virtual void fileSelected(const str &, const str &, const str &) {}
    // Root and current directory start out equal. Null arguments become empty strings. The
    // extension is stored through "this" because the parameter has the same name as the field.
    void setup(const char *directory, const char *extension) {
        rootDirectory = directory ? directory : "";
        currentDirectory = rootDirectory;
        this->extension = extension ? extension : "";
    }
    // Gives the root passed to setup(), not the current directory.
    const str &getDirectory(void) const { return rootDirectory; }
    const str &getExtension(void) const { return extension; }

private:
    str rootDirectory, currentDirectory, extension;
};

// Overrides only fileSelected; fileChosen stays the empty one of the base class.
class MapRunnerClass : public FilePickerClass {
    OBJECT_CLASS(MapRunnerClass)

public:
    void fileSelected(const str &, const str &, const str &) override {}
};

class ViewSpawnerClass : public FilePickerClass {
    OBJECT_CLASS(ViewSpawnerClass)

public:
    void fileSelected(const str &, const str &, const str &) override {}
};

class LODSpawnerClass : public FilePickerClass {
    OBJECT_CLASS(LODSpawnerClass)

public:
    void fileSelected(const str &, const str &, const str &) override {}
};

class UIPickFileClass : public FilePickerClass {
    OBJECT_CLASS(UIPickFileClass)

public:
    void fileSelected(const str &, const str &, const str &) override {}

private:
    str command, cvarName;
};

// The soundpicker command creates this one without calling setup(), so its directory and extension
// stay empty.
class SoundPickerClass : public FilePickerClass {
    OBJECT_CLASS(SoundPickerClass)

public:
    void fileChosen(const str &, const str &, const str &) override {}
    void fileSelected(const str &, const str &, const str &) override {}
};

// Derives from USignal directly, not from FilePickerClass. Its hooks take two arguments, so they
// are separate from the three-argument hooks of the file pickers and cannot be reached through a
// FilePickerClass pointer.
class MpMapPickerClass : public USignal {
    OBJECT_CLASS(MpMapPickerClass)

public:
    virtual void fileChosen(const str &, const str &) {}
    virtual void fileSelected(const str &, const str &) {}
    // Either argument may be null and is then stored as an empty string.
    void setup(const char *directory, const char *subDirectory);
    const str &getDirectory(void) const { return directory; }

private:
    str directory, subDirectory;
};

class PlayerModelPickerClass : public USignal {
    OBJECT_CLASS(PlayerModelPickerClass)

public:
    virtual void fileChosen(const str &, const str &) {}
    virtual void fileSelected(const str &, const str &) {}
    // A null directory is stored as an empty string; the chosen model is left as it was.
    void setup(const char *directory);
    const str &getDirectory(void) const { return directory; }

private:
    str directory, chosen;
};

// Every class of the layer, null-terminated; naming them links them.
class ClassDef;
extern ClassDef *const uiLayerClasses[];
