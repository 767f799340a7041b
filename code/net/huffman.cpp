// Huffman coding of network messages: the adaptive coder, the fixed trees
// built from the frequency table, and the per-message compressor of
// connection packets.
//
// The tree updates follow the protocol's rules step by step (including
// their quirks): the two ends only agree when both run the very same
// sequence of swaps. One process-wide bit cursor serves the coder walks;
// the offset forms copy a caller's position into it and back.
#include "net/huffman.h"

#include <climits>
#include <cstring>

#include "net/msg.h"

#define HUFF_WORK_SIZE 65536  // coded form of one message, length header included

// Byte frequencies of typical game traffic; the fixed trees grow from them.
const int32_t msg_hData[256] = {
    250315, 41193, 6292,  7106,  3730,  3750,  6110,  23283, 33317, 6950,  7838,  9714,  9257,  17259, 3949,  1778,
    8288,   1604,  1590,  1663,  1100,  1213,  1238,  1134,  1749,  1059,  1246,  1149,  1273,  4486,  2805,  3472,
    21819,  1159,  1670,  1066,  1043,  1012,  1053,  1070,  1726,  888,   1180,  850,   960,   780,   1752,  3296,
    10630,  4514,  5881,  2685,  4650,  3837,  2093,  1867,  2584,  1949,  1972,  940,   1134,  1788,  1670,  1206,
    5719,   6128,  7222,  6654,  3710,  3795,  1492,  1524,  2215,  1140,  1355,  971,   2180,  1248,  1328,  1195,
    1770,   1078,  1264,  1266,  1168,  965,   1155,  1186,  1347,  1228,  1529,  1600,  2617,  2048,  2546,  3275,
    2410,   3585,  2504,  2800,  2675,  6146,  3663,  2840,  14253, 3164,  2221,  1687,  3208,  2739,  3512,  4796,
    4091,   3515,  5288,  4016,  7937,  6031,  5360,  3924,  4892,  3743,  4566,  4807,  5852,  6400,  6225,  8291,
    23243,  7838,  7073,  8935,  5437,  4483,  3641,  5256,  5312,  5328,  5370,  3492,  2458,  1694,  1821,  2121,
    1916,   1149,  1516,  1367,  1236,  1029,  1258,  1104,  1245,  1006,  1149,  1025,  1241,  952,   1287,  997,
    1713,   1009,  1187,  879,   1099,  929,   1078,  951,   1656,  930,   1153,  1030,  1262,  1062,  1214,  1060,
    1621,   930,   1106,  912,   1034,  892,   1158,  990,   1175,  850,   1121,  903,   1087,  920,   1144,  1056,
    3462,   2240,  4397,  12136, 7758,  1345,  1307,  3278,  1950,  886,   1023,  1112,  1077,  1042,  1061,  1071,
    1484,   1001,  1096,  915,   1052,  995,   1070,  876,   1111,  851,   1059,  805,   1112,  923,   1103,  817,
    1899,   1872,  976,   841,   1127,  956,   1159,  950,   7791,  954,   1289,  933,   1127,  3207,  1020,  927,
    1355,   768,   1040,  745,   952,   805,   1073,  740,   1013,  805,   1008,  796,   996,   1057,  11457, 13504,
};

MsgHuffman msgHuff;

static struct {
    int bloc;                   // the shared bit cursor of the coder walks
    int blocLimit;              // bits at or past it are neither written nor read
    HuffTree local;             // the per-message coder of compress/decompress
    byte work[HUFF_WORK_SIZE];  // their coded or decoded bytes
} huff;

/* ------------------------------------------------------------ raw bits */

void Huff_PutBitAt(int bit, byte *fout, int offset, int maxbits) {
    if (offset < 0 || offset >= maxbits) return;
    byte mask = (byte)(1 << (offset & 7));
    byte *b = &fout[offset >> 3];
    if ((offset & 7) == 0) *b = 0;  // the first bit of a byte starts it afresh
    *b = bit ? (byte)(*b | mask) : (byte)(*b & ~mask);
}

int Huff_GetBitAt(const byte *fin, int offset, int maxbits) {
    if (offset < 0 || offset >= maxbits) return 0;
    return (fin[offset >> 3] >> (offset & 7)) & 1;
}

static void AddBit(int bit, byte *fout) {
    Huff_PutBitAt(bit, fout, huff.bloc, huff.blocLimit);
    huff.bloc++;
}

static int GetBit(const byte *fin) {
    int bit = Huff_GetBitAt(fin, huff.bloc, huff.blocLimit);
    huff.bloc++;
    return bit;
}

/* ----------------------------------------------------- leader slots */

static HuffSlot *Huff_GetSlot(HuffTree *tree) {
    HuffSlot *slot;
    if (tree->freeSlots) {
        slot = tree->freeSlots;
        tree->freeSlots = slot->nextFree;
    } else {
        slot = &tree->slotPool[tree->slotsUsed++];
    }
    slot->leader = nullptr;
    slot->nextFree = nullptr;
    return slot;
}

static void Huff_FreeSlot(HuffTree *tree, HuffSlot *slot) {
    slot->leader = nullptr;
    slot->nextFree = tree->freeSlots;
    tree->freeSlots = slot;
}

/* --------------------------------------------------- tree maintenance */

// Exchanges two nodes' places in the tree (their subtrees go with them).
static void Huff_Swap(HuffTree *tree, HuffNode *a, HuffNode *b) {
    HuffNode *parentA = a->parent;
    HuffNode *parentB = b->parent;
    if (parentA) {
        if (parentA->left == a) parentA->left = b;
        else parentA->right = b;
    } else {
        tree->root = b;
    }
    if (parentB) {
        if (parentB->left == b) parentB->left = a;
        else parentB->right = a;
    } else {
        tree->root = a;
    }
    a->parent = parentB;
    b->parent = parentA;
}

// Exchanges two nodes' places in the node list. The order of the re-links
// matters when the two are neighbours.
static void Huff_SwapList(HuffNode *a, HuffNode *b) {
    HuffNode *t = a->next;
    a->next = b->next;
    b->next = t;
    t = a->prev;
    a->prev = b->prev;
    b->prev = t;
    if (a->next == a) a->next = b;
    if (b->next == b) b->next = a;
    if (a->next) a->next->prev = a;
    if (b->next) b->next->prev = b;
    if (a->prev) a->prev->next = a;
    if (b->prev) b->prev->next = b;
}

static void Huff_Increment(HuffTree *tree, HuffNode *node) {
    if (!node) return;

    // Move to the front of the weight block before growing out of it.
    if (node->next && node->next->weight == node->weight) {
        HuffNode *lead = node->head->leader;
        if (lead != node->parent) Huff_Swap(tree, lead, node);
        Huff_SwapList(lead, node);
    }
    if (node->prev && node->prev->weight == node->weight) {
        node->head->leader = node->prev;
    } else {
        Huff_FreeSlot(tree, node->head);
        node->head = nullptr;
    }
    node->weight++;
    if (node->next && node->next->weight == node->weight) {
        node->head = node->next->head;
    } else {
        node->head = Huff_GetSlot(tree);
        node->head->leader = node;
    }
    if (node->parent) {
        Huff_Increment(tree, node->parent);
        if (node->prev == node->parent) {
            Huff_SwapList(node, node->parent);
            if (node->head->leader == node) node->head->leader = node->parent;
        }
    }
}

void Huff_AddRef(HuffTree *tree, byte ch) {
    if (tree->leafOf[ch]) {
        Huff_Increment(tree, tree->leafOf[ch]);
        return;
    }

    // A new symbol splits the NYT node into an internal node holding the
    // NYT node on the left and the new leaf on the right.
    HuffNode *nyt = tree->listHead;
    HuffNode *leaf = &tree->nodePool[tree->nodesUsed++];
    HuffNode *inner = &tree->nodePool[tree->nodesUsed++];

    inner->symbol = HUFF_INTERNAL;
    inner->weight = 1;
    inner->next = nyt->next;
    if (nyt->next && nyt->next->weight == 1) {
        inner->head = nyt->next->head;
    } else {
        inner->head = Huff_GetSlot(tree);
        inner->head->leader = inner;
    }
    if (nyt->next) nyt->next->prev = inner;
    nyt->next = inner;
    inner->prev = nyt;

    leaf->symbol = ch;
    leaf->weight = 1;
    leaf->next = nyt->next;
    leaf->head = inner->head;  // the leaf's neighbour is the new inner node, also weight 1
    nyt->next->prev = leaf;
    nyt->next = leaf;
    leaf->prev = nyt;
    leaf->left = leaf->right = nullptr;

    if (nyt->parent) {
        if (nyt->parent->left == nyt) nyt->parent->left = inner;
        else nyt->parent->right = inner;
    } else {
        tree->root = inner;
    }
    inner->right = leaf;
    inner->left = nyt;
    inner->parent = nyt->parent;
    nyt->parent = leaf->parent = inner;
    tree->leafOf[ch] = leaf;

    Huff_Increment(tree, inner->parent);
}

// Only the record's head is cleared: every pool node and slot is filled in
// whole when it is taken, and a per-message coder starts afresh each call.
void Huff_InitTree(HuffTree *tree) {
    tree->nodesUsed = 0;
    tree->slotsUsed = 0;
    tree->freeSlots = nullptr;
    memset(tree->leafOf, 0, sizeof(tree->leafOf));
    HuffNode *nyt = &tree->nodePool[tree->nodesUsed++];
    memset(nyt, 0, sizeof(*nyt));
    nyt->symbol = HUFF_NYT;
    nyt->weight = 0;
    tree->root = tree->listHead = tree->leafOf[HUFF_NYT] = nyt;
}

void Huff_Init(void) {
    Huff_InitTree(&msgHuff.compressor);
    Huff_InitTree(&msgHuff.decompressor);
}

/* ------------------------------------------- building the fixed trees */

// Counting one byte thousands of times in a row mostly raises the weights on
// its path and touches nothing else. Such runs are applied at once; every
// count that could move a node or join a weight block is still made one by
// one, so the trees come out exactly as single counts build them.

// Counts a byte that already has a leaf `count` more times.
static void Huff_IncrementTimes(HuffTree *tree, HuffNode *leaf, int count) {
    // The path from the leaf up in units: a node alone, or a node with its
    // parent when its sibling is the NYT node (the two weigh the same and
    // trade list places during a count, then trade back).
    struct {
        HuffNode *first, *top;
    } units[HUFF_MAX_NODES];

    while (count > 0) {
        int numUnits = 0;
        int64_t plain = INT_MAX;  // counts ahead that only raise the path's weights
        for (HuffNode *n = leaf; n;) {
            HuffNode *top = n;
            if (n->parent && n->parent->weight == n->weight) {
                if (n->next != n->parent) {
                    plain = 0;
                    break;
                }
                top = n->parent;
            }
            // A unit that is not the last of its weight block would be swapped.
            HuffNode *next = top->next;
            if (next && next->weight <= top->weight) {
                plain = 0;
                break;
            }
            // The parent keeps its distance (the list is in weight order, so
            // no higher node of the path can come next); any other closes in.
            if (next && next != top->parent && next->weight - top->weight < plain)
                plain = next->weight - top->weight;
            units[numUnits].first = n;
            units[numUnits].top = top;
            numUnits++;
            n = top->parent;
        }

        // The count that reaches the next node's weight joins its block:
        // that one, and any that moves nodes, goes through the full update.
        if (plain <= 1) {
            Huff_Increment(tree, leaf);
            count--;
            continue;
        }
        int steps = plain - 1 < count ? (int)(plain - 1) : count;

        // Top down, so a node's predecessor still holds its old weight when
        // it is compared. A unit that shared its block with the nodes before
        // it leaves them the slot and takes one of its own.
        for (int u = numUnits - 1; u >= 0; u--) {
            HuffNode *first = units[u].first, *top = units[u].top;
            if (first->prev && first->prev->weight == top->weight) {
                top->head->leader = first->prev;
                HuffSlot *own = Huff_GetSlot(tree);
                own->leader = top;
                first->head = top->head = own;
            }
            first->weight += steps;
            if (top != first) top->weight += steps;
        }
        count -= steps;
    }
}

// Counting each byte of the table as often as it says, runs applied at once.
void Huff_BuildFixedTree(HuffTree *tree) {
    Huff_InitTree(tree);
    for (int b = 0; b < 256; b++) {
        Huff_AddRef(tree, (byte)b);
        Huff_IncrementTimes(tree, tree->leafOf[b], msg_hData[b] - 1);
    }
}

/* ------------------------------------------------- stored tree image */

void Huff_SaveImage(const HuffTree *tree, HuffTreeImage *image) {
    auto node = [&](const HuffNode *n) { return (int16_t)(n ? n - tree->nodePool : -1); };
    auto slot = [&](const HuffSlot *h) { return (int16_t)(h ? h - tree->slotPool : -1); };
    memset(image, 0, sizeof(*image));
    image->nodesUsed = (int16_t)tree->nodesUsed;
    image->slotsUsed = (int16_t)tree->slotsUsed;
    image->root = node(tree->root);
    image->listHead = node(tree->listHead);
    image->freeSlots = slot(tree->freeSlots);
    for (int i = 0; i < tree->nodesUsed; i++) {
        const HuffNode *a = &tree->nodePool[i];
        image->nodes[i] = {node(a->left), node(a->right), node(a->parent), node(a->next), node(a->prev),
                           slot(a->head),  (int16_t)a->symbol, a->weight};
    }
    for (int i = 0; i < tree->slotsUsed; i++)
        image->slots[i] = {node(tree->slotPool[i].leader), slot(tree->slotPool[i].nextFree)};
}

// Every link of the image turned back into a pointer into the coder's own pools.
void Huff_LoadImage(const HuffTreeImage *image, HuffTree *tree) {
    auto node = [&](int i) { return i >= 0 ? &tree->nodePool[i] : nullptr; };
    auto slot = [&](int i) { return i >= 0 ? &tree->slotPool[i] : nullptr; };
    tree->nodesUsed = image->nodesUsed;
    tree->slotsUsed = image->slotsUsed;
    tree->root = node(image->root);
    tree->listHead = node(image->listHead);
    tree->freeSlots = slot(image->freeSlots);
    memset(tree->leafOf, 0, sizeof(tree->leafOf));
    for (int i = 0; i < image->nodesUsed; i++) {
        const HuffNodeImage &a = image->nodes[i];
        HuffNode *b = &tree->nodePool[i];
        b->left = node(a.left);
        b->right = node(a.right);
        b->parent = node(a.parent);
        b->next = node(a.next);
        b->prev = node(a.prev);
        b->head = slot(a.head);
        b->weight = a.weight;
        b->symbol = a.symbol;
        if (a.symbol != HUFF_INTERNAL) tree->leafOf[a.symbol] = b;
    }
    for (int i = 0; i < image->slotsUsed; i++) {
        tree->slotPool[i].leader = node(image->slots[i].leader);
        tree->slotPool[i].nextFree = slot(image->slots[i].nextFree);
    }
}

/* ------------------------------------------ table form of the trees */

// A node's code, root first in bit 0; false when longer than the tables hold.
static bool Huff_CodeOf(const HuffNode *node, uint32_t *code, int *length) {
    int n = 0;
    uint32_t c = 0;
    for (; node->parent; node = node->parent, n++) {
        if (n >= HUFF_FAST_MAX_CODE) return false;
        c = (c << 1) | (node->parent->right == node ? 1u : 0u);
    }
    *code = c;
    *length = n;
    return true;
}

// Every leaf of the reader's tree fills the decode entries whose low bits
// are its code; a complete tree fills each entry exactly once.
static bool Huff_FillDecode(const HuffNode *node, uint32_t code, int depth, HuffTables *t, int *filled) {
    if (!node) return false;
    if (node->symbol == HUFF_INTERNAL) {
        if (depth >= HUFF_FAST_MAX_CODE) return false;
        return Huff_FillDecode(node->left, code, depth + 1, t, filled) &&
               Huff_FillDecode(node->right, code | (1u << depth), depth + 1, t, filled);
    }
    if (depth == 0) return false;  // a lone root leaf has no code to look up
    for (uint32_t rest = 0; rest < (1u << (HUFF_DECODE_BITS - depth)); rest++) {
        t->decode[code | (rest << depth)] = (uint16_t)(node->symbol | (depth << 9));
        (*filled)++;
    }
    return true;
}

static void Huff_BuildTables(void) {
    HuffTables *t = &msgHuff.tables;
    t->usable = qfalse;
    for (int b = 0; b < 256; b++) {
        uint32_t code;
        int length;
        if (!msgHuff.compressor.leafOf[b] || !Huff_CodeOf(msgHuff.compressor.leafOf[b], &code, &length)) return;
        t->code[b] = (uint16_t)code;
        t->length[b] = (uint8_t)length;
    }
    int filled = 0;
    if (!Huff_FillDecode(msgHuff.decompressor.root, 0, 0, t, &filled)) return;
    t->usable = filled == (1 << HUFF_DECODE_BITS) ? qtrue : qfalse;
}

// Both fixed trees are the same counts of the table, stored once.
void MSG_InitHuffman(void) {
    msgHuff.initialized = qtrue;
    Huff_LoadImage(&huff_fixedTreeImage, &msgHuff.compressor);
    Huff_LoadImage(&huff_fixedTreeImage, &msgHuff.decompressor);
    Huff_BuildTables();
}

/* ------------------------------------------------------ coding walks */

// Emits the path from the root to a node, root first: 1 for a right
// child, 0 for a left one. Collected leaf upwards, then sent reversed.
static void Huff_Send(const HuffNode *node, byte *fout) {
    byte path[HUFF_MAX_NODES];
    int n = 0;
    for (; node->parent; node = node->parent) path[n++] = node->parent->right == node;
    while (n) AddBit(path[--n], fout);
}

static void Huff_Transmit(HuffTree *tree, int ch, byte *fout) {
    if (!tree->leafOf[ch]) {
        Huff_Send(tree->leafOf[HUFF_NYT], fout);
        for (int i = 7; i >= 0; i--) AddBit((ch >> i) & 1, fout);
    } else {
        Huff_Send(tree->leafOf[ch], fout);
    }
}

// Walks down from a node until it meets a non-internal one; a missing
// child ends the walk with symbol 0.
static int Huff_Receive(HuffNode *node, int *ch, const byte *fin) {
    while (node && node->symbol == HUFF_INTERNAL) node = GetBit(fin) ? node->right : node->left;
    if (!node) {
        *ch = 0;
        return 0;
    }
    *ch = node->symbol;
    return *ch;
}

void Huff_OffsetTransmit(HuffTree *tree, int ch, byte *fout, int *offset, int maxbits) {
    huff.bloc = *offset;
    huff.blocLimit = maxbits;
    Huff_Transmit(tree, ch & 0xFF, fout);
    *offset = huff.bloc;
}

// The message reader's hot path: the walk keeps its position local.
void Huff_OffsetReceive(HuffNode *node, int *ch, const byte *fin, int *offset, int maxbits) {
    int pos = *offset;
    while (node && node->symbol == HUFF_INTERNAL) {
        int bit = (pos >= 0 && pos < maxbits) ? (fin[pos >> 3] >> (pos & 7)) & 1 : 0;
        pos++;
        node = bit ? node->right : node->left;
    }
    if (!node) {
        *ch = 0;
        return;  // position left where it was
    }
    *ch = node->symbol;
    *offset = huff.bloc = pos;
}

/* ------------------------------------------- per-message adaptive coding */

void Huff_Compress(msg_t *msg, int offset) {
    if (offset < 0 || (size_t)offset >= msg->cursize || msg->cursize > msg->maxsize) return;
    size_t size = msg->cursize - (size_t)offset;
    const byte *in = msg->data + offset;

    // The length header holds 16 bits; a longer message cannot be coded.
    if (size > 0xFFFF) {
        msg->overflowed = qtrue;
        return;
    }

    HuffTree *tree = &huff.local;
    Huff_InitTree(tree);
    huff.work[0] = (byte)((size >> 8) & 0xFF);
    huff.work[1] = (byte)(size & 0xFF);
    huff.bloc = 16;
    huff.blocLimit = HUFF_WORK_SIZE * 8;
    for (size_t i = 0; i < size; i++) {
        Huff_Transmit(tree, in[i], huff.work);
        Huff_AddRef(tree, in[i]);
        if (huff.bloc > huff.blocLimit) break;
    }
    int codedBits = huff.bloc;
    huff.bloc += 8;
    size_t coded = (size_t)(huff.bloc >> 3);

    // Refuse what does not fit the work buffer or the message's own buffer.
    if (codedBits > huff.blocLimit || coded > HUFF_WORK_SIZE || coded > msg->maxsize - (size_t)offset) {
        msg->overflowed = qtrue;
        return;
    }
    for (size_t i = (size_t)(codedBits + 7) >> 3; i < coded; i++) huff.work[i] = 0;
    memcpy(msg->data + offset, huff.work, coded);
    msg->cursize = (size_t)offset + coded;
}

void Huff_Decompress(msg_t *msg, int offset) {
    if (offset < 0 || (size_t)offset >= msg->cursize || msg->cursize > msg->maxsize) return;
    size_t size = msg->cursize - (size_t)offset;
    const byte *in = msg->data + offset;

    size_t length = (size_t)in[0] << 8;
    if (size > 1) length |= in[1];
    if (length > msg->maxsize - (size_t)offset) length = msg->maxsize - (size_t)offset;

    HuffTree *tree = &huff.local;
    Huff_InitTree(tree);
    memset(huff.work, 0, length);
    int endBits = size >= (size_t)(INT32_MAX / 8) ? INT32_MAX : (int)(size * 8);
    huff.bloc = 16;
    huff.blocLimit = endBits;

    // Every bit comes from inside the received bytes: a code that starts
    // at or runs past their end ends decoding, the rest stays zero.
    for (size_t j = 0; j < length; j++) {
        if (huff.bloc >= endBits) break;
        int ch;
        Huff_Receive(tree->root, &ch, in);
        if (ch == HUFF_NYT) {
            ch = 0;
            for (int i = 0; i < 8; i++) ch = (ch << 1) + GetBit(in);
        }
        if (huff.bloc > endBits) break;
        huff.work[j] = (byte)ch;
        Huff_AddRef(tree, (byte)ch);
    }
    memcpy(msg->data + offset, huff.work, length);
    msg->cursize = (size_t)offset + length;
}
