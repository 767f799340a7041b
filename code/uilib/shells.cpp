// Registration of the widget classes without behaviour of their own; their
// bodies are in the header.

#include "uilib/shells.h"

// Binds the header's widget classes to the object system by naming a parent class and a response
// table for each. The tables are empty except for UIZeltBindList, whose two entries lead the
// events defined here to handlers with empty bodies.
Event EV_ZeltBindList_Filename("filename", EV_DEFAULT, "s", "filename", "Filename that holds bind definitions");
Event EV_ZeltBindList_StopBind("stopbind", EV_DEFAULT, nullptr, nullptr, "stops trying to bind a key to a command");

DEFINE_OBJECT_CLASS(UIButton, UIBindButton, nullptr) { {nullptr, nullptr} };
// The null pair closes the table, so a new response goes above it.
DEFINE_OBJECT_CLASS(UIWidget, UIZeltBindList, nullptr) {
    {&EV_ZeltBindList_Filename, &UIZeltBindList::Filename},
    {&EV_ZeltBindList_StopBind, &UIZeltBindList::StopBind},
    {nullptr, nullptr}
};
DEFINE_OBJECT_CLASS(UILabel, UIZeltBindListLabel, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UICheckBox, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIField, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIHorizScroll, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UILanGameList, nullptr) { {nullptr, nullptr} };
// The parent named here matches the C++ base class in the header, UILanGameList rather than
// UIWidget; a change of base has to be made in both places.
DEFINE_OBJECT_CLASS(UILanGameList, UIGlobalGameList, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UILabel, UILanGameListLabel, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIList, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIList, UIListIndex, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIPopupMenu, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIPulldownMenu, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIPulldownMenuContainer, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UISlider, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIStatusBar, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIWidget, UIWindowSizer, nullptr) { {nullptr, nullptr} };
