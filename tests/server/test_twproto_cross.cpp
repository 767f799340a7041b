// The engine's wire coding against twproto, the tests' independent Python
// implementation: what our C++ writes, Python reads, and the reverse, for
// bit-stream messages, the adaptive code of connect packets, the channel's
// fragments and the scrambling of messages both ways. A rule both of our
// own ends got wrong the same way shows up here and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/strutil.h"
#include "net/delta.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "net/net.h"
#include "net/netchan.h"
#include "server/sv_local.h"
#include "support/test_support.h"
#include "support/loopback.h"
#include "support/server_channel.h"

namespace {

using tw::Loopback;
using tw::DrainLoop;
using tw::Hex;
using tw::Bytes;


// 0x2b1 is 689, the qport the connect text below carries.
constexpr int kQport = 0x2b1;


// A lone "-" stands for no bytes. Tool drops blank lines and Words splits at spaces, so an empty
// value needs a visible form.
Bytes Unhex(const std::string &s) {
    Bytes out;
    if (s == "-") return out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back((byte)std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// Runs the tool with a command and input lines; gives its output lines.
std::vector<std::string> Tool(const std::vector<std::string> &args, const std::string &input) {
    std::vector<std::string> argv = {std::string(TEST_SOURCE_DIR) + "/support/twproto_tool.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The directory must live until the program has ended, as it is handed over as the place to
    // run in.
    tw::TempDir dir;
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, argv, dir.path(), input, 60000);
    // This function returns a value, so gtest's ASSERT can't be used here. A failed run is noted,
    // and callers check the number of lines before they index them.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> out;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}



// The seed fixes the bytes, so a test can call this again instead of keeping the message. About
// six in seven bytes fall in 0 to 23 and the rest anywhere, which gives a Huffman coder both
// common and rare symbols.
Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (byte &x : b) x = (byte)(rng() % 7 == 0 ? rng() : rng() % 24);
    return b;
}

/* ------------------------------------------------------------- messages */

// One value of a message: a bit count with a value, a float or a string.
struct Op {
    char kind;  // 'b' bits, 'f' float, 's' string
    // A negative count means a signed value: -7 with -5 is seven bits that read back as -5. Floats
    // and strings leave it 0.
    int bits;
    int value;
    float f;
    const char *text;
};

// All of these go into one message in this order. Widths such as 1, 3 and 10 move later values off
// byte boundaries, so a coder that takes one bit too many spoils everything after it.
const Op kOps[] = {
    {'b', 8, 0, 0, nullptr},      {'b', 8, 255, 0, nullptr},     {'b', 1, 1, 0, nullptr},
    {'b', 3, 5, 0, nullptr},      {'b', 10, 0x3fd, 0, nullptr},  {'b', -7, -5, 0, nullptr},
    {'b', 16, 0xbeef, 0, nullptr}, {'b', -16, -2, 0, nullptr},   {'b', 19, 0x41234, 0, nullptr},
    {'b', 32, -1, 0, nullptr},    {'b', 32, 0x12345678, 0, nullptr}, {'b', -31, -77777, 0, nullptr},
    {'f', 0, 0, 3.25f, nullptr},  {'f', 0, 0, -1.0e-7f, nullptr}, {'s', 0, 0, 0, "hello"},
    {'s', 0, 0, 0, ""},           {'s', 0, 0, 0, "cs 12 \"\\name\\x\""}, {'b', 12, 4095, 0, nullptr},
};

// Without values the line tells the tool only what to read next; with them it says what to write.
// The short formats leave the last argument unused, which printf permits. Nine digits carry a
// 32-bit float exactly, and hex keeps spaces, quotes and empty strings intact.
std::string OpLine(const Op &op, bool withValue) {
    char line[256];
    if (op.kind == 'b')
        snprintf(line, sizeof(line), withValue ? "bits %d %d\n" : "bits %d\n", op.bits, op.value);
    else if (op.kind == 'f')
        snprintf(line, sizeof(line), withValue ? "float %.9g\n" : "float\n", op.f);
    else
        snprintf(line, sizeof(line), withValue ? "string %s\n" : "string\n",
                 Hex((const byte *)op.text, strlen(op.text)).c_str());
    return line;
}

// What our reader should give for the op; unsigned reads of fewer than 32
// bits give the masked value.
long Expected(const Op &op) {
    // Signed and full 32-bit reads give the value as it is, so -1 in 32 bits stays -1. For others
    // the mask applies: 10 bits give value & 0x3ff, and 0x3fd comes back as 1021.
    if (op.bits < 0 || op.bits == 32) return op.value;
    return op.value & ((1L << op.bits) - 1);
}

class TwprotoCross : public ::testing::Test {
protected:
    void SetUp() override { tw::InitCoreServices(); }
};

TEST_F(TwprotoCross, MessagesWrittenByUsReadByPython) {
    byte buf[512];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf) - 2);
    std::string input;
    for (const Op &op : kOps) {
        if (op.kind == 'b') MSG_WriteBits(&m, op.value, op.bits);
        if (op.kind == 'f') MSG_WriteFloat(&m, op.f);
        if (op.kind == 's') MSG_WriteString(&m, op.text);
        input += OpLine(op, false);
    }
    // The message travels as an argument and the list of kinds as input. The tool answers with one
    // line for each op, so positions match kOps.
    std::vector<std::string> got = Tool({"msg-read", Hex(buf, m.cursize)}, input);
    ASSERT_EQ(got.size(), std::size(kOps));
    for (size_t i = 0; i < got.size(); i++) {
        const Op &op = kOps[i];
        switch (op.kind) {
        case 'b': EXPECT_EQ(std::stol(got[i]), Expected(op)) << "op " << i; break;
        // Floats must match exactly, since the message carries all their bits.
        case 'f': EXPECT_EQ(std::stof(got[i]), op.f) << "op " << i; break;
        default: EXPECT_EQ(got[i], Hex((const byte *)op.text, strlen(op.text))) << "op " << i;
        }
    }
}

TEST_F(TwprotoCross, MessagesWrittenByPythonReadByUs) {
    std::string input;
    for (const Op &op : kOps) input += OpLine(op, true);
    std::vector<std::string> got = Tool({"msg-write"}, input);
    ASSERT_EQ(got.size(), 1u);
    Bytes data = Unhex(got[0]);
    // The two added bytes lie behind the size the message is given, so a read slightly past the
    // last code still stays inside the vector.
    data.resize(data.size() + 2);
    msg_t m;
    MSG_Init(&m, data.data(), data.size() - 2);
    // The bytes came from outside, so the length is set by hand; MSG_Init only attaches the
    // buffer.
    m.cursize = data.size() - 2;
    for (size_t i = 0; i < std::size(kOps); i++) {
        const Op &op = kOps[i];
        switch (op.kind) {
        case 'b': EXPECT_EQ((long)MSG_ReadBits(&m, op.bits), Expected(op)) << "op " << i; break;
        case 'f': EXPECT_EQ(MSG_ReadFloat(&m), op.f) << "op " << i; break;
        default: EXPECT_STREQ(MSG_ReadString(&m), op.text) << "op " << i;
        }
    }
    // Right values alone would not show a reader that used up more bytes than Python wrote.
    EXPECT_LE(m.readcount, (int)m.cursize);
}

/* ------------------------------------------------------ adaptive coding */

TEST_F(TwprotoCross, AdaptiveCodeBothWays) {
    std::vector<Bytes> plains = {Bytes{'x'}, Random(40, 1), Random(700, 2), Random(1390, 3)};
    std::string input;
    std::vector<Bytes> ours;
    for (const Bytes &p : plains) {
        Bytes buf = p;
        // The coder works in place, replacing the plain bytes with the code, so the buffer gets
        // far more room than the message needs.
        buf.resize(65536);
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size() - 2);
        m.cursize = p.size();
        Huff_Compress(&m, 0);
        // Only the first cursize bytes are the code; the rest of the buffer is spare room.
        ours.emplace_back(buf.begin(), buf.begin() + m.cursize);
        input += Hex(ours.back()) + "\n";
    }
    std::vector<std::string> decoded = Tool({"huff-decompress"}, input);
    ASSERT_EQ(decoded.size(), plains.size());
    for (size_t i = 0; i < plains.size(); i++) EXPECT_EQ(decoded[i], Hex(plains[i])) << "message " << i;

    input.clear();
    for (const Bytes &p : plains) input += Hex(p) + "\n";
    std::vector<std::string> coded = Tool({"huff-compress"}, input);
    ASSERT_EQ(coded.size(), plains.size());
    for (size_t i = 0; i < plains.size(); i++) {
        // Decoding each other's output isn't enough here: both coders must build the same tree
        // step by step and so produce the same bytes.
        EXPECT_EQ(coded[i], Hex(ours[i])) << "the two coders disagree on message " << i;
        Bytes buf = Unhex(coded[i]);
        buf.resize(65536);
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size() - 2);
        m.cursize = Unhex(coded[i]).size();
        Huff_Decompress(&m, 0);
        // The sizes have to agree before memcmp, which would otherwise compare bytes that belong
        // to no message.
        ASSERT_EQ(m.cursize, plains[i].size());
        EXPECT_EQ(0, memcmp(buf.data(), plains[i].data(), plains[i].size())) << "message " << i;
    }
}

TEST_F(TwprotoCross, ConnectPacketsBothWays) {
    Netchan_Init(kQport);
    // Empties the server's queue, so that the packet sent next is the only one found there.
    DrainLoop(NS_SERVER);
    const char *text = "connect \"\\challenge\\-9\\qport\\689\\protocol\\8\\name\\Tess\"";
    // What the client side sends over the loopback arrives in the server's queue, which is why
    // that one is drained.
    NET_OutOfBandData(NS_CLIENT, Loopback(), (const byte *)text, (int)strlen(text));
    std::vector<Bytes> sent = DrainLoop(NS_SERVER);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> got = Tool({"oob-parse"}, Hex(sent[0]) + "\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "2 " + Hex((const byte *)text, strlen(text)));

    got = Tool({"oob-data", "2"}, Hex((const byte *)text, strlen(text)) + "\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Hex(sent[0])) << "the two packet writers disagree";
    Bytes packet = Unhex(got[0]);
    // Decoding also works in place and makes the data longer, hence the full-size buffer. The true
    // packet length is taken from the hex text again, as resizing has hidden it.
    packet.resize(MAX_MSGLEN);
    msg_t m;
    MSG_Init(&m, packet.data(), packet.size() - 2);
    m.cursize = Unhex(got[0]).size();
    // The code starts at byte 13: five bytes of header and the eight of "connect " go out plain.
    Huff_Decompress(&m, 13);
    ASSERT_EQ(m.cursize, 5 + strlen(text));
    EXPECT_EQ(0, memcmp(packet.data() + 5, text, strlen(text)));
}

/* -------------------------------------------------------------- channel */

class TwprotoChannel : public TwprotoCross {
protected:
    // The base set-up comes first, because the channel needs the core services it starts.
    void SetUp() override {
        TwprotoCross::SetUp();
        cl_ = tw::OpenServerChannel(kQport, 0x5a17);
        cl_->state = CS_ACTIVE;
    }
    // The channel is closed while the client still exists; the pointer frees it later, with the
    // fixture.
    void TearDown() override { tw::CloseServerChannel(cl_.get()); }
    std::unique_ptr<client_t> cl_;
};

// Plain channel messages of every fragment shape, from our server side to
// Python's client side and from Python's client side to ours.
TEST_F(TwprotoChannel, FragmentsBothWays) {
    // 1299 and 1300 are neighbours and 2600 is twice 1300, so a split at 1300 bytes meets a
    // message just short of a full piece and two that fill their pieces exactly. 5000 leaves a
    // partial last piece.
    const size_t lengths[] = {1, 1299, 1300, 2600, 5000};
    std::string input;
    for (size_t i = 0; i < std::size(lengths); i++) {
        Bytes msg = Random(lengths[i], 10 + (unsigned)i);
        // The first call may send only the first fragment; the loop sends the others before the
        // next message starts.
        Netchan_Transmit(&cl_->netchan, msg.size(), msg.data());
        while (cl_->netchan.unsentFragments) Netchan_TransmitNextFragment(&cl_->netchan);
    }
    for (const Bytes &p : DrainLoop(NS_CLIENT)) input += Hex(p) + "\n";
    std::vector<std::string> got = Tool({"chan-recv", "0"}, input);
    ASSERT_EQ(got.size(), std::size(lengths));
    for (size_t i = 0; i < got.size(); i++) {
        std::vector<std::string> w = Words(got[i]);
        ASSERT_EQ(w.size(), 3u);
        // The second word counts messages from 1, so five messages give 1 to 5 however many
        // packets they took.
        EXPECT_EQ(w[1], std::to_string(i + 1));
        EXPECT_EQ(w[2], Hex(Random(lengths[i], 10 + (unsigned)i))) << "message " << i;
    }

    input.clear();
    // Other seeds than in the first half, so none of the earlier messages could pass for one of
    // these.
    for (size_t i = 0; i < std::size(lengths); i++) input += Hex(Random(lengths[i], 20 + (unsigned)i)) + "\n";
    got = Tool({"chan-send", "0", std::to_string(kQport)}, input);
    netchan_t server;
    Netchan_Setup(NS_SERVER, &server, Loopback(), kQport);
    size_t whole = 0;
    static byte buf[MAX_MSGLEN + 2];
    for (const std::string &line : got) {
        Bytes p = Unhex(Words(line).at(1));
        // Bytes 4 and 5 are read next, so a shorter packet must stop the test here.
        ASSERT_GE(p.size(), 6u);
        // The qport follows the four sequence bytes, low byte first: 0xb1 | 0x02 << 8 is 0x2b1.
        EXPECT_EQ(p[4] | p[5] << 8, kQport);
        memcpy(buf, p.data(), p.size());
        msg_t m;
        MSG_Init(&m, buf, MAX_MSGLEN);
        m.cursize = p.size();
        // The channel header is plain bytes, not bit-coded, so the message must be switched to raw
        // reading before the channel sees it.
        MSG_BeginReadingOOB(&m);
        // Returns false while fragments are still missing. With the last one it puts the whole
        // message into buf, starting at readcount, so buf has to hold a full message and not just
        // a packet.
        if (!Netchan_Process(&server, &m)) continue;
        ASSERT_LT(whole, std::size(lengths));
        Bytes expect = Random(lengths[whole], 20 + (unsigned)whole);
        ASSERT_EQ(m.cursize - m.readcount, expect.size()) << "message " << whole;
        EXPECT_EQ(0, memcmp(buf + m.readcount, expect.data(), expect.size())) << "message " << whole;
        whole++;
    }
    // The loop checks only messages that were completed, so this catches any that never were.
    EXPECT_EQ(whole, std::size(lengths));
}

// Scrambled messages: ours to Python's client (which unscrambles with the
// command it sent, the server's last client command), and Python's client
// to ours (scrambled with the server command it acknowledges).
TEST_F(TwprotoChannel, ScrambledMessagesBothWays) {
    // The text takes part in the scrambling. It holds a percent sign and a byte above 127,
    // characters two implementations could easily treat differently.
    Q_strncpyz(cl_->lastClientCommandString, "say 100% sure \xe9", sizeof(cl_->lastClientCommandString));
    std::vector<Bytes> plains;
    for (size_t n : {3u, 60u, 1500u, 200u}) {
        // The same bits twice: one copy goes out, the other is closed here
        // as the send closes it, to compare with what Python unscrambles.
        // Zeroed: a message whose bits end on a byte boundary counts one
        // byte it never wrote, which would else hold what the stack held.
        byte buf[MAX_MSGLEN] = {}, plain[MAX_MSGLEN] = {};
        msg_t m, pm;
        MSG_Init(&m, buf, sizeof(buf) - 2);
        MSG_Init(&pm, plain, sizeof(plain) - 2);
        Bytes body = Random(n, (unsigned)n);
        for (msg_t *w : {&m, &pm}) {
            MSG_WriteLong(w, 7);  // reliable acknowledge: the client's command 7
            MSG_WriteData(w, body.data(), body.size());
        }
        MSG_WriteByte(&pm, 11);  // svc_EOF
        // Takes the message that was left open and closes it itself. Adding the end byte to m as
        // well would make it differ from the copy in pm.
        SV_Netchan_Transmit(cl_.get(), &m);
        plains.emplace_back(plain, plain + pm.cursize);
        while (cl_->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl_.get());
    }
    // Number 7 matches the acknowledge written into each message, so the tool can find the command
    // text that belongs to it.
    std::string input = "cmd 7 " + Hex((const byte *)cl_->lastClientCommandString, strlen(cl_->lastClientCommandString)) + "\n";
    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    for (const Bytes &p : packets) input += "packet " + Hex(p) + "\n";
    std::vector<std::string> got = Tool({"client-recv", std::to_string(cl_->challenge)}, input);
    ASSERT_EQ(got.size(), plains.size());
    for (size_t i = 0; i < got.size(); i++) {
        std::vector<std::string> w = Words(got[i]);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[2], Hex(plains[i])) << "message " << i << " unscrambled differently";
    }
    // The first message is short and takes one packet, so packet 1 carries the second. With two
    // hex digits a byte, 8 + 8 skips the four sequence bytes and the message's first four, and the
    // 8 on the right skips those same four.
    EXPECT_NE(Hex(packets[1]).substr(8 + 8), Hex(plains[1]).substr(8)) << "the message went out plain";

    // The other way: the client acknowledges server command 12 of ours.
    cl_->reliableSequence = 12;
    // The command sits in slot 12, its own number, and has the text the tool is given, since both
    // ends must scramble with the same string.
    Q_strncpyz(cl_->reliableCommands[12], "cs 3 \"%maps/x\"", sizeof(cl_->reliableCommands[12]));
    // Starts the channel over, so that packets numbered from the beginning by the tool are not
    // taken for old ones.
    Netchan_Setup(NS_SERVER, &cl_->netchan, Loopback(), kQport);
    input = "cmd 12 " + Hex((const byte *)cl_->reliableCommands[12], strlen(cl_->reliableCommands[12])) + "\n";
    std::vector<Bytes> sent;
    // Length 0 gives a message of nothing but the three numbers and the end byte.
    for (size_t n : {0u, 50u, 2000u}) {
        byte buf[MAX_MSGLEN] = {};
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf) - 2);
        MSG_WriteLong(&m, 4);   // server id
        MSG_WriteLong(&m, 9);   // message acknowledge
        MSG_WriteLong(&m, 12);  // reliable acknowledge
        Bytes body = Random(n, 99 + (unsigned)n);
        MSG_WriteData(&m, body.data(), body.size());
        MSG_WriteByte(&m, 5);  // clc_EOF
        sent.emplace_back(buf, buf + m.cursize);
        input += "msg " + Hex(sent.back()) + "\n";
    }
    got = Tool({"client-send", std::to_string(cl_->challenge), std::to_string(kQport)}, input);
    size_t whole = 0;
    static byte in[MAX_MSGLEN + 2];
    for (const std::string &line : got) {
        Bytes p = Unhex(Words(line).at(1));
        memcpy(in, p.data(), p.size());
        msg_t m;
        MSG_Init(&m, in, MAX_MSGLEN);
        m.cursize = p.size();
        MSG_BeginReadingOOB(&m);
        if (!SV_Netchan_Process(cl_.get(), &m)) continue;
        ASSERT_LT(whole, sent.size());
        // Unscrambling changes the bytes in place but never the length.
        ASSERT_EQ(m.cursize - m.readcount, sent[whole].size());
        EXPECT_EQ(Hex(in + m.readcount, sent[whole].size()), Hex(sent[whole])) << "message " << whole;
        whole++;
    }
    EXPECT_EQ(whole, sent.size());
}

/* --------------------------------------------------------- delta coding */

bool IsFloat(const netField_t &f) { return f.type != FIELD_PLAIN || f.bits == 0; }

// A random value a field of this kind carries, stored into the record.
void RandomField(std::mt19937 &rng, const netField_t &f, byte *record) {
    byte *at = record + f.offset;
    if (!IsFloat(f)) {
        // Negative widths mark signed fields, so the sign is dropped to get the number of bits.
        int n = f.bits < 0 ? -f.bits : f.bits;
        uint32_t v = rng();
        // Shifting a 32-bit value by 32 is undefined in C++, so full-width fields skip the mask.
        if (n < 32) v &= (1u << n) - 1;
        // Spreads the top bit of a signed field over the upper bits, as the reader will. With 7
        // bits, 0x7b has bit 6 set and becomes -5.
        if (f.bits < 0 && (v & (1u << (n - 1)))) v |= ~0u << n;
        // A one-byte member must get one byte only; copying four would overwrite the members
        // behind it.
        if (f.size == 1) *at = (byte)v;
        else memcpy(at, &v, 4);
        return;
    }
    // The ranges go a little beyond 0 to 1 for weights and beyond a full turn for angles, so both
    // coders must also agree on values outside the usual span.
    std::uniform_real_distribution<float> any(-3000.0f, 3000.0f), unit(-0.1f, 1.2f), turn(-400.0f, 400.0f);
    float x;
    switch (f.type) {
    case FIELD_WEIGHT: case FIELD_ALPHA: x = unit(rng); break;
    case FIELD_ANGLE: x = turn(rng); break;
    case FIELD_ANIMTIME: case FIELD_SCALE: x = any(rng) / 8; break;
    default:  // plain floats: integral ones take the short form
        x = (rng() % 3 == 0) ? (float)(int)(any(rng) * 2) : any(rng);
    }
    memcpy(at, &x, 4);
}

std::string FieldText(const netField_t &f, const byte *record) {
    char text[64];
    if (IsFloat(f)) {
        // The record is raw bytes, so the value is copied out with memcpy instead of being read
        // through a cast pointer.
        float x;
        memcpy(&x, record + f.offset, 4);
        snprintf(text, sizeof(text), "%.9g", x);
    } else if (f.size == 1) {
        snprintf(text, sizeof(text), "%d", record[f.offset]);
    } else {
        int32_t v;
        memcpy(&v, record + f.offset, 4);
        snprintf(text, sizeof(text), "%d", v);
    }
    return text;
}

// Python's text of a decoded field against our decoded record.
void ExpectField(const netField_t &f, const byte *record, const std::string &text, const std::string &where) {
    if (IsFloat(f)) {
        float ours;
        memcpy(&ours, record + f.offset, 4);
        float theirs = std::stof(text);
        // The tolerance grows with the value: 1e-6 up to size 1, and 0.002 for 2000. Python
        // computes in doubles, so the last digits of a decoded float may differ.
        EXPECT_NEAR(theirs, ours, 1e-6 * std::max(1.0f, std::fabs(ours))) << where << " " << f.name;
    } else {
        EXPECT_EQ(text, FieldText(f, record)) << where << " " << f.name;
    }
}

TEST_F(TwprotoCross, EntityDeltasBothWays) {
    int count;
    const netField_t *fields = MSG_EntityFields(&count);
    std::mt19937 rng(5);
    entityState null;
    MSG_GetNullEntityState(&null);
    std::vector<entityState> states;
    entityState cur = null;
    cur.number = 77;
    for (int k = 0; k < 6; k++) {
        // Each state changes about a quarter of the fields and keeps the rest from the one before,
        // so the deltas hold both changed and unchanged fields.
        for (int i = 0; i < count; i++)
            if (rng() % 4 == 0) RandomField(rng, fields[i], (byte *)&cur);
        states.push_back(cur);
    }
    states[3] = states[2];  // unchanged: sent as the bare forced form

    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf) - 2);
    std::string input;
    for (size_t k = 0; k < states.size(); k++) {
        // The first state is coded against the null state, each later one against its predecessor.
        // The last argument forces output even when nothing has changed, as for state 3.
        MSG_WriteDeltaEntity(&m, k ? &states[k - 1] : &null, &states[k], qtrue);
        input += "ent " + std::to_string(states[k].number);
        for (int i = 0; i < count; i++) input += " " + FieldText(fields[i], (const byte *)&states[k]);
        input += "\n";
    }
    // No new state means that the entity is removed.
    MSG_WriteDeltaEntity(&m, &states.back(), nullptr, qtrue);
    input += "remove 77\n";
    ASSERT_FALSE(m.overflowed);
    std::string ours = Hex(buf, m.cursize);

    std::vector<std::string> got = Tool({"ent-write"}, input);
    ASSERT_EQ(got.size(), 1u);
    // Python gets full states and works out the deltas itself, so equal bytes prove the choice of
    // fields as well as their coding.
    EXPECT_EQ(got[0], ours) << "the two entity coders disagree";

    got = Tool({"ent-read", ours, std::to_string(states.size() + 1)}, "");
    ASSERT_EQ(got.size(), states.size() + 1);
    // Goes back to the start of the bytes written above, to decode them with our own reader.
    MSG_BeginReading(&m);
    entityState prev = null, in;
    for (size_t k = 0; k <= states.size(); k++) {
        int number = MSG_ReadEntityNum(&m);
        MSG_ReadDeltaEntity(&m, &prev, &in, number);
        std::vector<std::string> w = Words(got[k]);
        // The last entry is the removal. Our reader reports it with number 1023, and there are no
        // fields to compare.
        if (k == states.size()) {
            EXPECT_EQ(got[k], "removed 77");
            EXPECT_EQ(in.number, 1023);
            break;
        }
        ASSERT_EQ(w.size(), (size_t)count + 1);
        EXPECT_EQ(w[0], "77");
        for (int i = 0; i < count; i++)
            ExpectField(fields[i], (const byte *)&in, w[i + 1], "state " + std::to_string(k));
        // Each decoded state is the base of the next, just as on the writing side.
        prev = in;
    }
}

// The arrays of a player state, in the order they go out behind masks.
struct PsArray {
    // Arrays are reached by byte offset and read as 32-bit integers, so one loop serves all of
    // them.
    size_t offset;
    int entries;
};
// The order matters twice: it is the order in the text lines exchanged with the tool, and the
// order the results are read back in.
const PsArray kPsArrays[] = {
    {offsetof(playerState, stats), MAX_STATS},
    {offsetof(playerState, activeItems), MAX_ACTIVEITEMS},
    {offsetof(playerState, ammo_amount), MAX_AMMO_AMOUNT},
    {offsetof(playerState, ammo_name_index), MAX_AMMO},
    {offsetof(playerState, max_ammo_amount), MAX_MAX_AMMO_AMOUNT},
};

TEST_F(TwprotoCross, PlayerStateDeltasBothWays) {
    int count;
    const netField_t *fields = MSG_PlayerStateFields(&count);
    std::mt19937 rng(8);
    std::vector<playerState> states;
    playerState cur = {};
    for (int k = 0; k < 5; k++) {
        for (int i = 0; i < count; i++)
            if (rng() % 3 == 0) RandomField(rng, fields[i], (byte *)&cur);
        for (const PsArray &a : kPsArrays) {
            int32_t *v = (int32_t *)((byte *)&cur + a.offset);
            for (int e = 0; e < a.entries; e++)
                if (rng() % 5 == 0) v[e] = (int32_t)(rng() % 70000) - 1000;  // some wrap in 16 bits
        }
        states.push_back(cur);
    }
    // A repeated state checks a delta with no change; the next one was built before this line and
    // is coded against the copy.
    states[2] = states[1];

    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf) - 2);
    std::string input;
    for (size_t k = 0; k < states.size(); k++) {
        // The first state has no base, given as a null pointer, unlike entities with their null
        // state.
        MSG_WriteDeltaPlayerstate(&m, k ? &states[k - 1] : nullptr, &states[k]);
        input += "ps";
        for (int i = 0; i < count; i++) input += " " + FieldText(fields[i], (const byte *)&states[k]);
        for (const PsArray &a : kPsArrays) {
            const int32_t *v = (const int32_t *)((const byte *)&states[k] + a.offset);
            for (int e = 0; e < a.entries; e++) input += " " + std::to_string(v[e]);
        }
        input += "\n";
    }
    std::string ours = Hex(buf, m.cursize);
    std::vector<std::string> got = Tool({"ps-write"}, input);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ours) << "the two player-state coders disagree";

    got = Tool({"ps-read", ours, std::to_string(states.size())}, "");
    ASSERT_EQ(got.size(), states.size());
    MSG_BeginReading(&m);
    playerState in = {};
    for (size_t k = 0; k < states.size(); k++) {
        // The base has to be a copy, since the reader fills the very record that held it.
        playerState prev = in;
        MSG_ReadDeltaPlayerstate(&m, k ? &prev : nullptr, &in);
        std::vector<std::string> w = Words(got[k]);
        // One leading word, the fields, then 88 array entries. That number must equal the sum of
        // the entries in kPsArrays, or the loop below would read the wrong number of words.
        ASSERT_EQ(w.size(), 1u + count + 88);
        for (int i = 0; i < count; i++)
            ExpectField(fields[i], (const byte *)&in, w[i + 1], "state " + std::to_string(k));
        size_t at = 1 + count;
        for (const PsArray &a : kPsArrays) {
            const int32_t *v = (const int32_t *)((const byte *)&in + a.offset);
            // Compared with what our reader decoded, not with the value sent, because entries that
            // don't fit 16 bits come back changed.
            for (int e = 0; e < a.entries; e++) EXPECT_EQ(w[at++], std::to_string(v[e])) << "array entry " << e;
        }
    }
}

TEST_F(TwprotoCross, UserCommandsBothWays) {
    const int key = 0x3a5c1e;
    usercmd_t cmds[5] = {};
    // The steps between commands are 16, 384, -500 and 255: short, too long for one byte,
    // backwards, and the largest that fits one byte.
    int times[] = {1000, 1016, 1400, 900, 1155};
    std::mt19937 rng(4);
    for (int k = 0; k < 5; k++) {
        cmds[k] = k ? cmds[k - 1] : usercmd_t{};
        cmds[k].serverTime = times[k];
        // Command 1 differs from command 0 in its time alone, which covers a delta with no other
        // change.
        if (k != 1) {
            cmds[k].buttons = (uint16_t)rng();
            cmds[k].angles[rng() % 3] = (int16_t)rng();
            cmds[k].forwardmove = (int8_t)rng();
            cmds[k].upmove = (int8_t)-127;
        }
    }
    byte buf[1024];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf) - 2);
    std::string input;
    for (int k = 0; k < 5; k++) {
        // Writer and tool get the same key; the first command has no base to be coded against.
        MSG_WriteDeltaUsercmdKey(&m, key, k ? &cmds[k - 1] : nullptr, &cmds[k]);
        const usercmd_t &c = cmds[k];
        char line[160];
        // The order of these numbers is also the order the tool prints, since its lines are
        // compared with these as text.
        snprintf(line, sizeof(line), "cmd %d %d %d %d %d %d %d %d\n", c.serverTime, c.buttons, c.angles[0],
                 c.angles[1], c.angles[2], c.forwardmove, c.rightmove, c.upmove);
        input += line;
    }
    std::string ours = Hex(buf, m.cursize);
    std::vector<std::string> got = Tool({"cmd-write", std::to_string(key)}, input);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ours) << "the two user-command coders disagree";
    got = Tool({"cmd-read", ours, std::to_string(key), "5"}, "");
    std::istringstream lines(input);
    for (size_t k = 0; k < 5; k++) {
        std::string line;
        std::getline(lines, line);
        // The number of lines has not been checked yet, so each index is tested before use.
        ASSERT_LT(k, got.size());
        EXPECT_EQ(got[k], line) << "command " << k;
    }
}

}  // namespace
