// The widget library's face: what the client UI layer builds its menus, HUD
// and consoles from. Everything else under uilib/ is the library's own.
#pragma once

#include "uilib/colors.h"
#include "uilib/floating_console.h"
#include "uilib/fonts.h"
#include "uilib/label.h"
#include "uilib/layout.h"
#include "uilib/library.h"
#include "uilib/lists.h"
#include "uilib/menu.h"
#include "uilib/notepad.h"
#include "uilib/shells.h"
#include "uilib/signals.h"
#include "uilib/widget.h"
#include "uilib/window.h"
#include "uilib/window_manager.h"
