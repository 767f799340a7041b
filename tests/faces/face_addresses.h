// The faces of the subsystems the rest of the engine calls into, checked
// against the side linked in: this file is built once with the null client
// (as the dedicated server links it) and once with the client's own code (as
// the client program links it). Taking every declared name's address makes
// a name one side lacks, or defines with another signature, fail the link;
// reading the headers makes a declaration left out of the table fail here.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/sound/sound.h"
#include "client/ui/ui.h"
#include "tiki/tiki.h"
#include "win32/input.h"
#ifdef FACES_CLIENT_SIDE
#include "renderer/renderer.h"
#endif

namespace {

struct FaceName {
    const char *header;  // under code/
    const char *name;
    const void *address;
};

template <typename T>
const void *Address(T *p) {
    return reinterpret_cast<const void *>(p);
}

#define FACE(header, name) {header, #name, Address(&name)}

const std::vector<FaceName> &Faces() {
    static const std::vector<FaceName> faces = {
        FACE("client/client.h", cls),
        FACE("client/client.h", CL_Init),
        FACE("client/client.h", CL_Frame),
        FACE("client/client.h", CL_SetFrameNumber),
        FACE("client/client.h", CL_Shutdown),
        FACE("client/client.h", CL_Disconnect),
        FACE("client/client.h", CL_FlushMemory),
        FACE("client/client.h", CL_MapLoading),
        FACE("client/client.h", CL_KeyEvent),
        FACE("client/client.h", CL_CharEvent),
        FACE("client/client.h", CL_MouseEvent),
        FACE("client/client.h", CL_JoystickEvent),
        FACE("client/client.h", CL_PacketEvent),
        FACE("client/client.h", CL_GameCommand),
        FACE("client/client.h", CL_ForwardCommandToServer),
        FACE("client/client.h", CL_ClearButtons),
        FACE("client/client.h", CL_ClearHudDrawState),
        FACE("client/client.h", CL_HudDrawShaderChanged),
        FACE("client/client.h", CL_HudDrawFontChanged),
        FACE("client/client.h", CL_HudDrawRestored),
        FACE("client/client.h", SCR_DebugGraph),
        FACE("client/client.h", Key_Init),
        FACE("client/client.h", Key_WriteBindings),
        FACE("client/client.h", Key_KeynumToString),
        FACE("client/client.h", Key_GetKeysForCommand),
        FACE("client/ui/ui.h", UI_PrintConsole),
        FACE("client/ui/ui.h", UI_StartupDone),
        FACE("client/ui/ui.h", UI_LoadResource),
        FACE("client/ui/ui.h", UI_RefreshLoadingScreen),
        FACE("client/sound/sound.h", S_ClearSoundBuffer),
        FACE("client/sound/sound.h", S_IsSoundPlaying),
        FACE("client/sound/sound.h", SNDDMA_Activate),
        FACE("win32/input.h", in_mouse),
        FACE("win32/input.h", IN_Init),
        FACE("win32/input.h", IN_Frame),
        FACE("win32/input.h", IN_Shutdown),
        FACE("win32/input.h", IN_Activate),
        FACE("win32/input.h", IN_MouseEvent),
        FACE("tiki/tiki.h", TIKI_InitSkeletorCache),
        FACE("tiki/tiki.h", TIKI_FreeSkeletorCache),
        FACE("tiki/tiki.h", TIKI_RegisterModel),
        FACE("tiki/tiki.h", TIKI_RegisterTikiFlag),
        FACE("tiki/tiki.h", TIKI_FreeAll),
        FACE("tiki/tiki.h", TIKI_FinishLoad),
#ifdef FACES_CLIENT_SIDE
        FACE("renderer/renderer.h", R_DebugSurfacePolygon),
#endif
    };
    return faces;
}

// The names a header declares: functions and extern variables, comments and
// type definitions left out.
std::set<std::string> DeclaredNames(const std::string &header) {
    std::ifstream in(std::string(TEST_SOURCE_DIR "/../code") + "/" + header);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = std::regex_replace(text.str(), std::regex("//[^\n]*"), "");
    s = std::regex_replace(s, std::regex("#[^\n]*"), "");
    s = std::regex_replace(s, std::regex("typedef[^;]*;"), "");
    s = std::regex_replace(s, std::regex("struct\\s+\\w+\\s*;"), "");
    std::set<std::string> names;
    std::regex function("(\\w+)\\s*\\([^;{}]*\\)\\s*;");
    for (std::sregex_iterator it(s.begin(), s.end(), function), end; it != end; ++it)
        names.insert((*it)[1]);
    std::regex variable("extern\\s[^;(]*?(\\w+)\\s*;");
    for (std::sregex_iterator it(s.begin(), s.end(), variable), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(Faces, TheTableHoldsEveryNameEachHeaderDeclares) {
    std::set<std::string> headers;
    for (const auto &f : Faces()) headers.insert(f.header);
    for (const auto &header : headers) {
        std::set<std::string> tabled;
        for (const auto &f : Faces())
            if (header == f.header) tabled.insert(f.name);
        std::set<std::string> declared = DeclaredNames(header);
        ASSERT_FALSE(declared.empty()) << header << " could not be read";
        EXPECT_EQ(declared, tabled) << header;
    }
}

TEST(Faces, EveryNameResolvesToItsOwnDefinition) {
    std::set<const void *> seen;
    for (const auto &f : Faces()) {
        EXPECT_NE(f.address, nullptr) << f.name;
        EXPECT_TRUE(seen.insert(f.address).second) << f.name << " shares another name's address";
    }
}

}  // namespace
