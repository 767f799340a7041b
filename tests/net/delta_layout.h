// Helpers of the delta coder tests: a message over its own buffer, and an
// expected bit layout written value by value with MSG_WriteBits, so a
// coder's output can be compared with the sequence it should have sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common.h"
#include "net/msg.h"

namespace tw {

// A float's bits as an integer, and back.
inline uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

inline float AsFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}

struct Msg {
    std::vector<byte> bytes;
    msg_t m;
    // Two bytes of room past maxsize, as every bit-stream buffer needs.
    explicit Msg(size_t size = 16384) : bytes(size + 2) { MSG_Init(&m, bytes.data(), size); }
    msg_t *operator&() { return &m; }
    void Rewind() { MSG_BeginReading(&m); }
};

// The values a message should carry, in order, each with its bit count.
struct Layout {
    std::vector<std::pair<int, int>> parts;
    Layout &operator()(int value, int bits) {
        parts.emplace_back(value, bits);
        return *this;
    }
    Layout &Zeros(int count) {  // `count` unchanged-row bits
        for (int i = 0; i < count; i++) parts.emplace_back(0, 1);
        return *this;
    }
    Layout &Float(float f) {
        int i;
        memcpy(&i, &f, sizeof(i));
        return (*this)(i, 32);
    }
};

// The written message holds exactly the layout's bits.
inline ::testing::AssertionResult SameBits(const msg_t &written, const Layout &expected) {
    Msg e;
    for (auto &[v, bits] : expected.parts) MSG_WriteBits(&e.m, v, bits);
    if (written.bit != e.m.bit)
        return ::testing::AssertionFailure() << "stream of " << written.bit << " bits, expected " << e.m.bit;
    if (written.cursize != e.m.cursize || memcmp(written.data, e.m.data, written.cursize))
        return ::testing::AssertionFailure() << "same length, different bits";
    return ::testing::AssertionSuccess();
}

// Runs fn, which must end in a drop error whose message holds `text`.
template <typename F>
::testing::AssertionResult DropsWith(F fn, const std::string &text) {
    try {
        fn();
    } catch (const EngineError &e) {
        std::string message = Com_ErrorMessage();
        Com_ResetErrorState();  // several expected errors in a row must not escalate
        if (e.code() != ERR_DROP) return ::testing::AssertionFailure() << "error code " << e.code();
        if (message.find(text) == std::string::npos)
            return ::testing::AssertionFailure() << "message \"" << message << "\"";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no error";
}

}  // namespace tw
