// Huffman coding of network messages.
//
// One adaptive coder (a tree with a not-yet-transmitted node, a node list
// ordered by weight and shared block leaders) serves two uses: the fixed
// tree every message byte is coded with, built identically at both ends
// from a stored frequency table, and the per-message adaptive code of
// connection packets, which starts empty. Both ends must produce the same
// bits, so the update rules are kept exactly as the protocol defines them.
//
// Every bit primitive takes a limit in bits: nothing at or past it is
// written, and bits read there are 0, so hostile input never moves a read
// or write outside its buffer.
#pragma once

#include "core/types.h"

#define HUFF_NYT 256       // the not-yet-transmitted node's symbol
#define HUFF_INTERNAL 257  // symbol of every internal node
#define HUFF_MAX_NODES 768
#define HUFF_MAX_SLOTS 768

typedef struct msg_t msg_t;
typedef struct HuffNode HuffNode;

// A cell that names the leader of a weight block: the node of that weight
// furthest along the node list. Released cells wait on a free chain.
typedef struct HuffSlot {
    HuffNode *leader;
    struct HuffSlot *nextFree;
} HuffSlot;

struct HuffNode {
    HuffNode *left, *right, *parent;
    HuffNode *next, *prev;  // node list, from the lowest weight upwards
    HuffSlot *head;         // leader slot shared by the node's weight block
    int32_t weight;
    int32_t symbol;         // 0..255, HUFF_NYT or HUFF_INTERNAL
};

typedef struct HuffTree {
    int32_t nodesUsed;
    int32_t slotsUsed;
    HuffNode *root;
    HuffNode *listHead;              // always the NYT node
    HuffNode *leafOf[HUFF_NYT + 1];  // leaf of each symbol, entry 256 the NYT node
    HuffSlot *freeSlots;
    HuffNode nodePool[HUFF_MAX_NODES];
    HuffSlot slotPool[HUFF_MAX_SLOTS];
} HuffTree;

#define HUFF_DECODE_BITS 12  // bits the decode table looks ahead
#define HUFF_FAST_MAX_CODE 12 // longest code the table coder handles

// The fixed trees in table form, for the message bit stream: each byte's
// code with its first bit lowest (the order bits go into a message), and
// for every value of the next HUFF_DECODE_BITS bits the symbol they start
// with and its code length. Tables are only used when `usable`: every code
// of both trees fits them.
typedef struct {
    uint16_t code[256];
    uint8_t length[256];
    uint16_t decode[1 << HUFF_DECODE_BITS];  // symbol | length << 9
    qboolean usable;
} HuffTables;

// The fixed trees: the writer codes with the compressor, the reader with
// the decompressor; both are built the same way and never change.
typedef struct {
    HuffTree compressor;
    HuffTree decompressor;
    HuffTables tables;
    qboolean initialized;
} MsgHuffman;

extern MsgHuffman msgHuff;
extern const int32_t msg_hData[256];

// The fixed tree as counting msg_hData builds it, stored node for node
// (links as pool indices, -1 for none) so that start-up copies it instead
// of counting a million bytes. Printed by tools/huffman_tree; a test keeps
// it equal to the counted tree.
typedef struct {
    int16_t left, right, parent, next, prev;
    int16_t head;  // slot index
    int16_t symbol;
    int32_t weight;
} HuffNodeImage;

typedef struct {
    int16_t leader, nextFree;
} HuffSlotImage;

typedef struct {
    int16_t nodesUsed, slotsUsed, root, listHead, freeSlots;
    HuffNodeImage nodes[HUFF_MAX_NODES];
    HuffSlotImage slots[HUFF_MAX_SLOTS];
} HuffTreeImage;

extern const HuffTreeImage huff_fixedTreeImage;

// --- coders ---
void Huff_InitTree(HuffTree *tree);  // a coder holding only the NYT node
void Huff_Init(void);                // both fixed coders back to the NYT node
void MSG_InitHuffman(void);          // the fixed trees from their stored image, and their tables
void Huff_BuildFixedTree(HuffTree *tree);  // counts msg_hData into an empty coder
void Huff_SaveImage(const HuffTree *tree, HuffTreeImage *image);
void Huff_LoadImage(const HuffTreeImage *image, HuffTree *tree);
void Huff_AddRef(HuffTree *tree, byte ch);

// --- bits at a caller's position (limit in bits) ---
void Huff_OffsetTransmit(HuffTree *tree, int ch, byte *fout, int *offset, int maxbits);
void Huff_OffsetReceive(HuffNode *node, int *ch, const byte *fin, int *offset, int maxbits);
void Huff_PutBitAt(int bit, byte *fout, int offset, int maxbits);
int Huff_GetBitAt(const byte *fin, int offset, int maxbits);

// --- per-message adaptive coding of a message's bytes from an offset ---
// Compress leaves the message unchanged and sets its overflowed flag when
// the coded form would not fit its buffer.
void Huff_Compress(msg_t *msg, int offset);
void Huff_Decompress(msg_t *msg, int offset);
