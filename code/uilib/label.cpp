// Labels: the title, or the linked cvar's value through its value pairs,
// drawn in the widget's frame; or the cvar naming the background picture.
//
// Value pairs are matched against the value waiting for a restart first,
// so a label shows what the player chose, not what still runs. A picture
// named by the cvar is registered only when the name changes.

#include "uilib/label.h"

#include "core/localization.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event EV_Label_LinkString("linkstring", EV_DEFAULT, "is", "value string",
                          "Creates a link from the specified value to a string. Use this if you want the label to "
                          "display a string different from the value of the cvar");
Event EV_Label_LinkCvarToShader("linkcvartoshader", EV_DEFAULT, nullptr, nullptr,
                                "Links the label's cvar to its shader");

DEFINE_OBJECT_CLASS(UIWidget, UILabel, nullptr) {
    {&W_MouseEntered, &UILabel::MouseEntered},
    {&W_MouseExited, &UILabel::MouseExited},
    {&EV_Label_LinkString, &UILabel::LinkString},
    {&EV_Label_LinkCvarToShader, &UILabel::LinkCvarToShader},
    {&EV_Widget_Shader, &UILabel::SetShader},
    {&EV_Widget_TileShader, &UILabel::SetTileShader},
    {nullptr, nullptr}
};

UILabel::UILabel() : cvarToShader(false) { allowActivate(false); }

/* --------------------------------------------------------------- events */

void UILabel::MouseEntered(Event *) { highlighted = true; }

void UILabel::MouseExited(Event *) {
    highlighted = false;
    pressed = false;
}

void UILabel::LinkString(Event *ev) {
    str value = ev->GetString(1);
    str display = ev->GetString(2);
    linkStrings.push_back(LinkPair{value, display});
}

void UILabel::LinkCvarToShader(Event *) { cvarToShader = true; }

void UILabel::SetShader(Event *ev) {
    shaderName = ev->GetString(1);
    shader = uWinMan.registerShader(shaderName);
    flags &= ~WF_TILESHADER;
}

void UILabel::SetTileShader(Event *ev) {
    shaderName = ev->GetString(1);
    shader = uWinMan.registerShader(shaderName);
    flags |= WF_TILESHADER;
}

/* -------------------------------------------------------------- drawing */

str UILabel::currentText(void) {
    if (!linkCvar.length()) return title;
    str text = uii.cvarString(linkCvar.c_str(), "");
    if (!linkStrings.empty()) {
        if (cvar_t *var = UILib_FindCvar(linkCvar.c_str())) {
            const char *value = var->latchedString ? var->latchedString : var->string;
            for (const LinkPair &pair : linkStrings)
                if (value && pair.value == value) {
                    text = pair.display;
                    break;
                }
        }
    }
    if (!cvarToShader) return text;
    if (str::Icmp(text.c_str(), shaderName.c_str())) {
        shaderName = text;
        shader = uWinMan.registerShader(shaderName);
        if (!shader->registerNoMip()) shader = nullptr;
    }
    return title;
}

void UILabel::draw(void) {
    str text = currentText();
    if (!text.length() || !font) return;
    UIRgbaColor c = foregroundColor;
    c.a = foregroundColor.a * drawnAlpha;
    font->setColor(c);
    font->printJustified(UIRect2D(0, 0, frame.size.width, frame.size.height), textAlignHorizontal,
                         textAlignVertical, Localization_ConvertString(text.c_str()),
                         virtualRes ? virtualScale : nullptr);
}
