// The notepad: a floating window holding one multi-line text field, opened
// on a file of the search path (or empty) by the client's editing commands.
//
// The text is held as lines without their ends; a file's "\r\n", "\n" and
// "\r" each end a line, and saving writes "\n", so a file comes back as it
// was read but for its line ends. Saving (Ctrl-S in the field)
// writes through the engine's text-file import, so a file read from an
// archive is saved beside it in the writable folder, never into the
// archive.
#pragma once

#include <string>
#include <vector>

#include "objects/safeptr.h"
#include "uilib/window.h"

class UIMultiLineEdit : public UIWidget {
    OBJECT_CLASS(UIMultiLineEdit)

public:
    UIMultiLineEdit();

    void draw(void) override;
    void frameInitialized(void) override;
    int keyEvent(int key, unsigned int time) override;
    void charEvent(int ch) override;

    void setText(const char *text, int length);
    std::string getText(void) const;
    int numLines(void) const { return (int)lines.size(); }
    const std::string &lineAt(int i) const { return lines[(size_t)i]; }
    int getCaretLine(void) const { return caretLine; }
    int getCaretColumn(void) const { return caretColumn; }
    int getTopLine(void) const { return topLine; }
    bool isChanged(void) const { return changed; }
    void setChanged(bool on) { changed = on; }

protected:
    int pageLines(void) const;
    // Keeps the caret on the text and in sight.
    void clampCaret(void);

    std::vector<std::string> lines;
    int caretLine = 0;
    int caretColumn = 0;
    int topLine = 0;
    bool changed = false;
};

class UINotepadEdit : public UIMultiLineEdit {
    OBJECT_CLASS(UINotepadEdit)

public:
    // Ctrl-S saves the notepad's file; everything else edits.
    int keyEvent(int key, unsigned int time) override;
    void charEvent(int ch) override;
};

// Keeps the floating window's buttons and child space, draws no title bar.
class UINotepad : public UIFloatingWindow {
    OBJECT_CLASS(UINotepad)

public:
    void draw(void) override;
    // Opens the window on the file (no name: empty); false when the file
    // cannot be read, and then no window is made. Further arguments are
    // accepted and unused.
    bool openFile(const char *name, ...);
    // Writes the text back to the file it was opened on; false without one.
    bool save(void);
    const str &getFileName(void) const { return fileName; }
    UINotepadEdit *getEdit(void) const { return edit.get(); }

    void ChildSizeChanged(Event *ev);

private:
    void fitEdit(void);

    str fileName;
    SafePtr<UINotepadEdit> edit;
};
