// Turns a setup stream back into a list of operations, one text per
// operation: the opcode, then its operands (floats as "%.9g", texts as they
// are). The independent Python reader, setup_stream.py, prints the same.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "net/msg.h"
#include "tiki/tiki_parse.h"

namespace tikitest {

inline std::vector<std::string> DecodeSetupStream(const byte *data, size_t length) {
    msg_t msg;
    MSG_Init(&msg, const_cast<byte *>(data), length);
    msg.cursize = length;
    MSG_BeginReading(&msg);
    std::vector<std::string> ops;
    auto number = [](float f) {
        char text[64];
        snprintf(text, sizeof(text), " %.9g", f);
        return std::string(text);
    };
    for (;;) {
        int op = MSG_ReadByte(&msg);
        if (op < 0) break;
        std::string line = std::to_string(op);
        switch (op) {
        case TIKI_SETUP_SCALE:
        case TIKI_SETUP_LOD_SCALE:
        case TIKI_SETUP_LOD_BIAS:
        case TIKI_SETUP_RADIUS:
        case TIKI_SETUP_SURFACE_DAMAGE:
            line += number(MSG_ReadFloat(&msg));
            break;
        case TIKI_SETUP_ORIGIN:
        case TIKI_SETUP_LIGHTOFFSET:
            for (int i = 0; i < 3; i++) line += number(MSG_ReadFloat(&msg));
            break;
        case TIKI_SETUP_SURFACE_FLAGS:
            line += " " + std::to_string(MSG_ReadLong(&msg));
            break;
        case TIKI_SETUP_SKELMODEL:
        case TIKI_SETUP_SURFACE:
        case TIKI_SETUP_SURFACE_SHADER:
        case TIKI_SETUP_CASE_KEY:
        case TIKI_SETUP_CASE_VALUE:
            line += std::string(" ") + MSG_ReadString(&msg);
            break;
        default:
            break;
        }
        ops.push_back(line);
    }
    return ops;
}

inline std::vector<std::string> DecodeSetupStream(const TikiLoadContext &c) {
    return DecodeSetupStream(c.modelData, c.modelBuf.cursize);
}

}  // namespace tikitest
