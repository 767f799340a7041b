// UILabel: one line of text in a frame, its title or the value of its
// linked cvar, optionally turned into display strings by value pairs, or
// a background picture named by that cvar.
#pragma once

#include <vector>

#include "uilib/widget.h"

extern Event EV_Label_LinkString;
extern Event EV_Label_LinkCvarToShader;

class UILabel : public UIWidget {
    OBJECT_CLASS(UILabel)

public:
    UILabel();

    void draw(void) override;

    int numLinkStrings(void) const { return (int)linkStrings.size(); }
    bool linksCvarToShader(void) const { return cvarToShader; }
    const str &getShaderName(void) const { return shaderName; }

    void MouseEntered(Event *ev);
    void MouseExited(Event *ev);
    void LinkString(Event *ev);
    void LinkCvarToShader(Event *ev);
    void SetShader(Event *ev);
    void SetTileShader(Event *ev);

private:
    struct LinkPair {
        str value;
        str display;
    };
    // The text to draw this frame; may change the shader.
    str currentText(void);

    std::vector<LinkPair> linkStrings;
    bool cvarToShader;
    str shaderName;
};
