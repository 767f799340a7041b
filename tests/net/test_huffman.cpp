// The fixed Huffman trees and the per-message adaptive coder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "net/huffman.h"
#include "net/msg.h"
#include "support/test_support.h"

namespace {

int Depth(const HuffNode *n) {
    int d = 0;
    for (; n->parent; n = n->parent) d++;
    return d;
}

// Cost of an optimal prefix code for the weights (sum of all merges).
int64_t OptimalCost(std::vector<int64_t> w) {
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> q(w.begin(), w.end());
    int64_t cost = 0;
    while (q.size() > 1) {
        int64_t a = q.top();
        q.pop();
        int64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

// Checks the invariants an adaptive Huffman tree keeps after every count:
// internal weights are the sums of their children, the node list runs in
// non-decreasing weight and names every node once, each slot names the
// last node of its weight block, and the code is optimal for the weights.
void ExpectSoundTree(const HuffTree &t) {
    std::vector<int64_t> weights;
    int64_t cost = 0;
    int leaves = 0;
    std::function<void(const HuffNode *)> walk = [&](const HuffNode *n) {
        if (n->symbol == HUFF_INTERNAL) {
            ASSERT_TRUE(n->left && n->right);
            ASSERT_EQ(n->left->parent, n);
            ASSERT_EQ(n->right->parent, n);
            ASSERT_EQ(n->weight, n->left->weight + n->right->weight);
            walk(n->left);
            walk(n->right);
        } else {
            ASSERT_EQ(t.leafOf[n->symbol], n);
            weights.push_back(n->weight);
            cost += (int64_t)n->weight * Depth(n);
            leaves++;
        }
    };
    walk(t.root);
    int listed = 0;
    for (const HuffNode *n = t.listHead; n; n = n->next) {
        listed++;
        ASSERT_LE(listed, t.nodesUsed);
        if (n->next) {
            ASSERT_EQ(n->next->prev, n);
            ASSERT_LE(n->weight, n->next->weight);
        }
        if (n != t.listHead) {
            const HuffNode *lead = n->head->leader;
            ASSERT_EQ(lead->weight, n->weight);
            ASSERT_TRUE(!lead->next || lead->next->weight > lead->weight);
        }
    }
    EXPECT_EQ(listed, t.nodesUsed);
    EXPECT_EQ(leaves * 2 - 1, t.nodesUsed);
    EXPECT_EQ(cost, OptimalCost(weights));
}

bool SameShape(const HuffNode *a, const HuffNode *b) {
    if (!a || !b) return a == b;
    return a->symbol == b->symbol && a->weight == b->weight && SameShape(a->left, b->left) &&
           SameShape(a->right, b->right);
}

std::vector<byte> Compressed(const std::vector<byte> &plain, int offset, size_t room = MAX_MSGLEN) {
    std::vector<byte> buf(room);
    memcpy(buf.data(), plain.data(), plain.size());
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = plain.size();
    Huff_Compress(&m, offset);
    EXPECT_FALSE(m.overflowed);
    buf.resize(m.cursize);
    return buf;
}

TEST(Huffman, FixedTreesAreOneOptimalCodeForTheTable) {
    MSG_InitHuffman();
    const HuffTree &t = msgHuff.compressor;
    int shortest = 99, longest = 0;
    int64_t total = 0;
    for (int b = 0; b < 256; b++) {
        ASSERT_NE(t.leafOf[b], nullptr) << b;
        EXPECT_EQ(t.leafOf[b]->weight, msg_hData[b]);
        int d = Depth(t.leafOf[b]);
        shortest = std::min(shortest, d);
        longest = std::max(longest, d);
        total += msg_hData[b];
    }
    EXPECT_EQ(total, 1053340);
    EXPECT_EQ(Depth(t.leafOf[0]), 2);
    EXPECT_EQ(shortest, 2);
    EXPECT_EQ(longest, 11);
    EXPECT_EQ(t.leafOf[HUFF_NYT]->weight, 0);
    ExpectSoundTree(t);
    EXPECT_TRUE(SameShape(msgHuff.compressor.root, msgHuff.decompressor.root));
}

// The fixed trees are those of counting every byte of the table one at a
// time: the same links, list order, weights and weight blocks, node for node.
void ExpectSameTree(const HuffTree &want, const HuffTree &got) {
    auto node = [](const HuffTree &t, const HuffNode *n) { return n ? (int)(n - t.nodePool) : -1; };
    ASSERT_EQ(want.nodesUsed, got.nodesUsed);
    EXPECT_EQ(node(want, want.root), node(got, got.root));
    EXPECT_EQ(node(want, want.listHead), node(got, got.listHead));
    for (int s = 0; s <= HUFF_NYT; s++) EXPECT_EQ(node(want, want.leafOf[s]), node(got, got.leafOf[s])) << s;
    for (int i = 0; i < want.nodesUsed; i++) {
        const HuffNode &a = want.nodePool[i], &b = got.nodePool[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.symbol, b.symbol);
        EXPECT_EQ(a.weight, b.weight);
        EXPECT_EQ(node(want, a.left), node(got, b.left));
        EXPECT_EQ(node(want, a.right), node(got, b.right));
        EXPECT_EQ(node(want, a.parent), node(got, b.parent));
        EXPECT_EQ(node(want, a.next), node(got, b.next));
        EXPECT_EQ(node(want, a.prev), node(got, b.prev));
        if (&a == want.listHead) continue;  // the NYT node's slot is never read
        EXPECT_EQ(node(want, a.head->leader), node(got, b.head->leader));
        if (a.next) {
            EXPECT_EQ(a.head == a.next->head, b.head == b.next->head);
        }
    }
}

TEST(Huffman, FixedTreesMatchCountingOneByOne) {
    auto reference = std::make_unique<HuffTree>();
    Huff_InitTree(reference.get());
    for (int b = 0; b < 256; b++)
        for (int j = 0; j < msg_hData[b]; j++) Huff_AddRef(reference.get(), (byte)b);
    MSG_InitHuffman();
    ExpectSameTree(*reference, msgHuff.compressor);
    ExpectSameTree(*reference, msgHuff.decompressor);
}

// Start-up copies a stored image of the tree; counting the table with the
// runs applied at once must still give that image, or it is out of date.
TEST(Huffman, StoredTreeIsTheCountedTree) {
    auto counted = std::make_unique<HuffTree>();
    Huff_BuildFixedTree(counted.get());
    MSG_InitHuffman();
    ExpectSameTree(*counted, msgHuff.compressor);
    ExpectSameTree(*counted, msgHuff.decompressor);
    // The slots' free chain too, which later counts of a copy would take from.
    auto image = std::make_unique<HuffTreeImage>();
    Huff_SaveImage(counted.get(), image.get());
    EXPECT_EQ(image->slotsUsed, huff_fixedTreeImage.slotsUsed);
    EXPECT_EQ(image->freeSlots, huff_fixedTreeImage.freeSlots);
    for (int i = 0; i < image->slotsUsed; i++) {
        EXPECT_EQ(image->slots[i].leader, huff_fixedTreeImage.slots[i].leader) << i;
        EXPECT_EQ(image->slots[i].nextFree, huff_fixedTreeImage.slots[i].nextFree) << i;
    }
}

TEST(Huffman, AdaptiveTreeStaysSoundAfterEveryCount) {
    std::mt19937 rng(7);
    std::geometric_distribution<int> skewed(0.05);
    static HuffTree t;
    Huff_InitTree(&t);
    for (int i = 0; i < 3000; i++) {
        Huff_AddRef(&t, (byte)(i < 300 ? rng() : skewed(rng)));
        ExpectSoundTree(t);
        if (HasFatalFailure()) FAIL() << "after count " << i;
    }
}

// Hand-worked codes: the first byte is its 8 bits alone (the NYT node is the
// root), a repeat is the leaf's code, a new byte the NYT code and 8 bits.
TEST(Huffman, CompressProducesTheProtocolBits) {
    struct Case {
        const char *text;
        std::vector<byte> coded;
    } cases[] = {
        {"a", {0x00, 0x01, 0x86, 0x00}},
        {"aab", {0x00, 0x03, 0x86, 0x19, 0x01}},
    };
    for (const Case &c : cases) {
        std::vector<byte> plain(c.text, c.text + strlen(c.text));
        EXPECT_EQ(Compressed(plain, 0), c.coded) << c.text;
    }
}

TEST(Huffman, CompressThenDecompressRestoresTheBytes) {
    std::mt19937 rng(11);
    for (size_t size : {1u, 2u, 13u, 14u, 300u, 1400u, 20000u}) {
        std::vector<byte> plain(size);
        for (auto &b : plain) b = (byte)(size < 1000 ? rng() : rng() % 40);
        for (int offset : {0, 13}) {
            if ((size_t)offset >= size) continue;
            std::vector<byte> buf = Compressed(plain, offset);
            ASSERT_EQ(memcmp(buf.data(), plain.data(), (size_t)offset), 0);
            buf.resize(MAX_MSGLEN);
            msg_t m;
            MSG_Init(&m, buf.data(), buf.size());
            m.cursize = Compressed(plain, offset).size();
            Huff_Decompress(&m, offset);
            ASSERT_EQ(m.cursize, size);
            EXPECT_EQ(memcmp(buf.data(), plain.data(), size), 0) << size << " at " << offset;
        }
    }
}

TEST(Huffman, EmptyRangeIsLeftAlone) {
    byte buf[32] = {1, 2, 3, 4, 5};
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    m.cursize = 5;
    Huff_Compress(&m, 5);
    EXPECT_EQ(m.cursize, 5u);
    Huff_Decompress(&m, 5);
    EXPECT_EQ(m.cursize, 5u);
    EXPECT_EQ(buf[4], 5);
}

TEST(Huffman, DecompressStopsAtTheRoomAndAtTheEndOfInput) {
    std::vector<byte> plain(200);
    for (size_t i = 0; i < plain.size(); i++) plain[i] = (byte)('a' + i % 7);
    std::vector<byte> coded = Compressed(plain, 0);

    // A stated length beyond the room decodes only what fits.
    {
        size_t room = coded.size() + 10;
        ASSERT_LT(room, plain.size());
        std::vector<byte> buf(room);
        memcpy(buf.data(), coded.data(), coded.size());
        msg_t m;
        MSG_Init(&m, buf.data(), room);
        m.cursize = coded.size();
        Huff_Decompress(&m, 0);
        EXPECT_EQ(m.cursize, room);
        EXPECT_EQ(memcmp(buf.data(), plain.data(), room), 0);
    }

    // Cut input: what decodes matches, the rest of the stated length is
    // zero, and the bytes past the input's end make no difference.
    for (size_t cut : std::vector<size_t>{1, 2, 3, coded.size() / 2, coded.size() - 1}) {
        std::vector<byte> results[2];
        for (int fill = 0; fill < 2; fill++) {
            std::vector<byte> buf(256, fill ? 0xFF : 0x00);
            memcpy(buf.data(), coded.data(), cut);
            msg_t m;
            MSG_Init(&m, buf.data(), buf.size());
            m.cursize = cut;
            Huff_Decompress(&m, 0);
            buf.resize(m.cursize);
            results[fill] = buf;
        }
        EXPECT_EQ(results[0], results[1]) << "cut at " << cut;
        {
            // Received bytes in a buffer of exactly their size (the sanitizer
            // build sees any read past it).
            std::vector<byte> exact(coded.begin(), coded.begin() + (long)cut);
            msg_t m;
            MSG_Init(&m, exact.data(), exact.size());
            m.cursize = cut;
            Huff_Decompress(&m, 0);
            EXPECT_EQ(std::vector<byte>(exact.begin(), exact.begin() + (long)m.cursize),
                      std::vector<byte>(results[0].begin(), results[0].begin() + (long)m.cursize));
        }
        const std::vector<byte> &out = results[0];
        size_t good = 0;
        while (good < out.size() && good < plain.size() && out[good] == plain[good]) good++;
        for (size_t i = good; i < out.size(); i++) {
            // the zeroed tail; byte values here never occur in the plain text
            EXPECT_EQ(out[i], 0) << "cut at " << cut << " byte " << i;
        }
    }
}

TEST(Huffman, CompressThatDoesNotFitLeavesTheMessageAlone) {
    std::mt19937 rng(3);
    // Random bytes grow when coded; the buffer has no room for that.
    std::vector<byte> buf(200);
    for (auto &b : buf) b = (byte)rng();
    std::vector<byte> before = buf;
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = buf.size();
    Huff_Compress(&m, 0);
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 200u);
    EXPECT_EQ(buf, before);

    // A length the 16-bit header cannot state.
    std::vector<byte> big(98304, 'x');
    MSG_Init(&m, big.data(), big.size());
    m.cursize = 70000;
    Huff_Compress(&m, 13);
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 70000u);
    EXPECT_EQ(big[13], 'x');
}

}  // namespace
