// Registration of the game, server and saved-game lists and of the
// key-binding listener, so menu files can create them by name.

#include "client/ui/ui_game_lists.h"

DEFINE_OBJECT_CLASS(Listener, bindlistener, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(UIListCtrl, UILANGameClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(UIListCtrl, UIZELTLoadGameClass, nullptr) {{nullptr, nullptr}};
DEFINE_OBJECT_CLASS(UIListCtrl, UIZELTServerList, nullptr) {{nullptr, nullptr}};
