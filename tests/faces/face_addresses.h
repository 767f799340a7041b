// The faces of the subsystems the rest of the engine calls into, checked
// against the side linked in: this file is built once with the null client
// (as the dedicated server links it) and once with the client's own code (as
// the client program links it). Taking every declared name's address makes
// a name one side lacks, or defines with another signature, fail the link;
// reading the headers makes a declaration left out of the table fail here.
// The null client defines only the names the dedicated server calls: the
// rest are the client program's alone, listed but not linked there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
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
    const void *address;  // null for a client-only name on the null side
    bool clientOnly;
};

template <typename T>
const void *Address(T *p) {
    return reinterpret_cast<const void *>(p);
}

#define FACE(header, name) {header, #name, Address(&name), false}
#ifdef FACES_CLIENT_SIDE
#define CLIENT_FACE(header, name) {header, #name, Address(&name), true}
#else
#define CLIENT_FACE(header, name) {header, #name, nullptr, true}
#endif

// Whether this side links the name.
bool Linked(const FaceName &f) {
#ifdef FACES_CLIENT_SIDE
    (void)f;
    return true;
#else
    return !f.clientOnly;
#endif
}

const std::vector<FaceName> &Faces() {
    static const std::vector<FaceName> faces = {
        FACE("client/client.h", cls),
        FACE("client/client.h", CL_InstallEntries),
        CLIENT_FACE("client/client.h", CL_Init),
        CLIENT_FACE("client/client.h", CL_Frame),
        CLIENT_FACE("client/client.h", CL_SetFrameNumber),
        CLIENT_FACE("client/client.h", CL_Shutdown),
        CLIENT_FACE("client/client.h", CL_Disconnect),
        CLIENT_FACE("client/client.h", CL_FlushMemory),
        CLIENT_FACE("client/client.h", CL_MapLoading),
        CLIENT_FACE("client/client.h", CL_KeyEvent),
        CLIENT_FACE("client/client.h", CL_CharEvent),
        CLIENT_FACE("client/client.h", CL_MouseEvent),
        CLIENT_FACE("client/client.h", CL_JoystickEvent),
        CLIENT_FACE("client/client.h", CL_PacketEvent),
        CLIENT_FACE("client/client.h", CL_GameCommand),
        CLIENT_FACE("client/client.h", CL_ForwardCommandToServer),
        CLIENT_FACE("client/client.h", CL_ClearButtons),
        FACE("client/client.h", CL_ClearHudDrawState),
        CLIENT_FACE("client/client.h", CL_HudDrawShaderChanged),
        CLIENT_FACE("client/client.h", CL_HudDrawFontChanged),
        CLIENT_FACE("client/client.h", CL_HudDrawRestored),
        CLIENT_FACE("client/client.h", SCR_DebugGraph),
        CLIENT_FACE("client/client.h", SCR_DrawScreenField),
        CLIENT_FACE("client/client.h", SCR_SetScreenReady),
        CLIENT_FACE("client/client.h", Key_Init),
        CLIENT_FACE("client/client.h", Key_WriteBindings),
        CLIENT_FACE("client/client.h", Key_KeynumToString),
        CLIENT_FACE("client/client.h", Key_GetKeysForCommand),
        CLIENT_FACE("client/client.h", Key_GetCatcher),
        CLIENT_FACE("client/ui/ui.h", UI_PrintConsole),
        CLIENT_FACE("client/ui/ui.h", UI_StartupDone),
        CLIENT_FACE("client/ui/ui.h", UI_LoadResource),
        CLIENT_FACE("client/ui/ui.h", UI_RefreshLoadingScreen),
        CLIENT_FACE("client/ui/ui.h", UI_InstallLoadingHooks),
        CLIENT_FACE("client/sound/sound.h", S_ClearSoundBuffer),
        CLIENT_FACE("client/sound/sound.h", S_IsSoundPlaying),
        CLIENT_FACE("client/sound/sound.h", SNDDMA_Activate),
        CLIENT_FACE("win32/input.h", in_mouse),
        FACE("win32/input.h", IN_Init),
        FACE("win32/input.h", IN_Frame),
        FACE("win32/input.h", IN_Shutdown),
        CLIENT_FACE("win32/input.h", IN_Activate),
        CLIENT_FACE("win32/input.h", IN_MouseEvent),
        FACE("tiki/tiki.h", TIKI_Alloc),
        FACE("tiki/tiki.h", TIKI_GetAliasList),
        FACE("tiki/tiki.h", SkeletorCache_FindFilename),
        FACE("tiki/tiki.h", TIKI_InitSkeletorCache),
        FACE("tiki/tiki.h", TIKI_FreeSkeletorCache),
        FACE("tiki/tiki.h", TIKI_RegisterModel),
        FACE("tiki/tiki.h", TIKI_RegisterTikiFlag),
        FACE("tiki/tiki.h", TIKI_FreeAll),
        FACE("tiki/tiki.h", TIKI_FinishLoad),
        FACE("tiki/tiki.h", TIKI_ResetFrameCounters),
        FACE("tiki/tiki.h", TIKI_TakeFrameBones),
        FACE("tiki/tiki.h", TIKI_FrameBonesInUse),
        FACE("tiki/tiki.h", TIKI_FrameMorphStart),
        FACE("tiki/tiki.h", TIKI_TakeFrameMorphs),
        FACE("tiki/tiki.h", SkeletorCache_AnimList_f),
        FACE("tiki/tiki.h", TIKI_RegisterTikiAnimFlag),
        FACE("tiki/tiki.h", TIKI_RegisterTikiAnim),
        FACE("tiki/tiki.h", TIKI_FindTikiAnim),
        FACE("tiki/tiki.h", TIKI_FindTiki),
        FACE("tiki/tiki.h", TIKI_ClearShaderHandles),
        FACE("tiki/tiki.h", TIKI_GetSkeletor),
        FACE("tiki/tiki.h", TIKI_FreeSkeletor),
        FACE("tiki/tiki.h", TIKI_TikiAnimList_f),
        FACE("tiki/tiki.h", TIKI_TikiList_f),
        FACE("tiki/tiki.h", TIKI_PrintModelInfo),
        FACE("tiki/tiki.h", TIKI_Name),
        FACE("tiki/tiki.h", TIKI_NumAnims),
        FACE("tiki/tiki.h", TIKI_NumSurfaces),
        FACE("tiki/tiki.h", TIKI_Surface_NameToNum),
        FACE("tiki/tiki.h", TIKI_Surface_NumToName),
        FACE("tiki/tiki.h", TIKI_NumTags),
        FACE("tiki/tiki.h", TIKI_Tag_NameToNum),
        FACE("tiki/tiki.h", TIKI_Tag_NumToName),
        FACE("tiki/tiki.h", TIKI_GlobalRadius),
        FACE("tiki/tiki.h", TIKI_CalculateBounds),
        FACE("tiki/tiki.h", TIKI_NumHeadModels),
        FACE("tiki/tiki.h", TIKI_NumHeadSkins),
        FACE("tiki/tiki.h", TIKI_GetHeadModel),
        FACE("tiki/tiki.h", TIKI_GetHeadSkin),
        FACE("tiki/tiki.h", TIKI_GetRadius),
        FACE("tiki/tiki.h", TIKI_GetCentroidRadius),
        FACE("tiki/tiki.h", TIKI_GetFrame),
        FACE("tiki/tiki.h", TIKI_IsOnGround),
        FACE("tiki/tiki.h", TIKI_TagTransform),
        FACE("tiki/tiki.h", TIKI_TagOrientation),
        FACE("tiki/tiki.h", TIKI_SetEyeTargetPos),
        FACE("tiki/tiki.h", TIKI_SurfaceNumSkins),
        FACE("tiki/tiki.h", TIKI_SurfaceFlags),
        FACE("tiki/tiki.h", TIKI_SurfaceShaderName),
        FACE("tiki/tiki.h", TIKI_SurfaceShaderHandle),
        FACE("tiki/tiki.h", TIKI_SetSurfaceShaderHandle),
        FACE("tiki/tiki.h", TIKI_NumMeshes),
        FACE("tiki/tiki.h", TIKI_GetMesh),
        FACE("tiki/tiki.h", TIKI_LoadScale),
        FACE("tiki/tiki.h", TIKI_LoadOrigin),
        FACE("tiki/tiki.h", TIKI_MeshBoneChannel),
        FACE("tiki/tiki.h", TIKI_GetMorphWeightFrame),
        FACE("tiki/tiki.h", TIKI_SetSkeletorPose),
        FACE("tiki/tiki.h", TIKI_NumBones),
        FACE("tiki/tiki.h", TIKI_GetSkelAnimFrameDefault),
#ifdef FACES_CLIENT_SIDE
        FACE("renderer/renderer.h", R_DebugSurfacePolygon),
        FACE("renderer/renderer.h", GetRefAPI),
        FACE("renderer/renderer.h", R_ImageExists),
        FACE("renderer/renderer.h", R_GetModeInfo),
#endif
    };
    return faces;
}

// The names a header declares: functions and extern variables, comments,
// preprocessor lines and type definitions left out. The headers are plain
// declarations, so reading them statement by statement is enough.
std::string LastIdentifier(const std::string &text) {
    size_t end = text.find_last_not_of(" \t\n");
    if (end == std::string::npos) return "";
    size_t begin = end + 1;
    while (begin > 0 && (isalnum((unsigned char)text[begin - 1]) || text[begin - 1] == '_')) begin--;
    return text.substr(begin, end + 1 - begin);
}

// The function or extern variable one statement declares, if any.
void AddDeclaredName(const std::string &statement, std::set<std::string> &names) {
    if (statement.find("typedef") != std::string::npos) return;
    const size_t open = statement.find('(');
    if (statement.find("extern") != std::string::npos) {
        if (open == std::string::npos) names.insert(LastIdentifier(statement));
    } else if (open != std::string::npos && LastIdentifier(statement).empty()) {
        // A function: the name stands before its parameter list.
        std::string name = LastIdentifier(statement.substr(0, open));
        if (!name.empty()) names.insert(name);
    }
}

std::set<std::string> DeclaredNames(const std::string &header) {
    std::ifstream in(std::string(TEST_SOURCE_DIR "/../code") + "/" + header);
    std::string code, line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find("//"));
        line = line.substr(0, line.find('#'));
        code += line + "\n";
    }
    // Statements at brace depth 0 only: members of records are not names
    // the header declares.
    std::set<std::string> names;
    std::string statement;
    int depth = 0;
    for (char c : code) {
        if (c == '{') {
            depth++;
        } else if (c == '}') {
            if (--depth == 0) statement.clear();
        } else if (depth == 0 && c != ';') {
            statement += c;
        } else if (depth == 0) {
            AddDeclaredName(statement, names);
            statement.clear();
        }
    }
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
        if (!Linked(f)) continue;
        EXPECT_NE(f.address, nullptr) << f.name;
        EXPECT_TRUE(seen.insert(f.address).second) << f.name << " shares another name's address";
    }
}

}  // namespace
