// The event block pool. Each block threads two circular rings, free and
// used, through one pair of link arrays; a block is in the partial list
// while it has a free slot and in the full list otherwise. See
// event_pool.h for why it is shaped so.

#include "objects/event_pool.h"

#include <cstddef>
#include <cstdlib>

#include "core/compressor.h"
#include "objects/event.h"
#include "objects/event_queue.h"

/* ---------------------------------------------------------------- types */

namespace {

struct EventSlot {
    uint16_t index;  // the slot's position in its block
    alignas(Event) unsigned char object[sizeof(Event)];
};

constexpr uint8_t BLOCK_HAS_FREE = 1;
constexpr uint8_t BLOCK_HAS_USED = 2;

}  // namespace

struct EventBlock {
    EventSlot slots[EventBlockPool::BLOCK_SLOTS];  // first, so a slot finds its block
    uint16_t prev[EventBlockPool::BLOCK_SLOTS];
    uint16_t next[EventBlockPool::BLOCK_SLOTS];
    uint16_t freeHead;
    uint16_t usedHead;
    uint8_t flags;
    EventBlock *prevBlock;
    EventBlock *nextBlock;
};

EventBlockPool EventPool;

// Every event still live at process exit is destroyed. The queue lets go of
// its own first, so no node is left holding an event destroyed here.
static void FreeAllAtExit(void) { Events_ClearQueue(); }

/* -------------------------------------------------------------- helpers */

static EventSlot *SlotOf(void *object) {
    return reinterpret_cast<EventSlot *>(static_cast<unsigned char *>(object) - offsetof(EventSlot, object));
}

static EventBlock *BlockOf(EventSlot *slot) {
    return reinterpret_cast<EventBlock *>(reinterpret_cast<unsigned char *>(slot) -
                                          (size_t)slot->index * sizeof(EventSlot));
}

static EventBlock *NewBlock(void) {
    EventBlock *b = static_cast<EventBlock *>(Mem_Alloc((int32_t)sizeof(EventBlock)));
    const int n = EventBlockPool::BLOCK_SLOTS;
    for (int i = 0; i < n; i++) {
        b->next[i] = (uint16_t)((i + 1) % n);
        b->prev[i] = (uint16_t)((i + n - 1) % n);
        b->slots[i].index = (uint16_t)i;
    }
    b->freeHead = 0;
    b->usedHead = 0;
    b->flags = BLOCK_HAS_FREE;
    b->prevBlock = b->nextBlock = nullptr;
    return b;
}

static void ListRemove(EventBlock **list, EventBlock *b) {
    if (b->prevBlock)
        b->prevBlock->nextBlock = b->nextBlock;
    else if (*list == b)
        *list = b->nextBlock;
    if (b->nextBlock) b->nextBlock->prevBlock = b->prevBlock;
    b->prevBlock = b->nextBlock = nullptr;
}

static void ListPushFront(EventBlock **list, EventBlock *b) {
    b->prevBlock = nullptr;
    b->nextBlock = *list;
    if (*list) (*list)->prevBlock = b;
    *list = b;
}

static int ListLength(const EventBlock *b) {
    int n = 0;
    for (; b; b = b->nextBlock) n++;
    return n;
}

// Links slot s in just before head: at the end of head's ring.
static void LinkBefore(EventBlock *b, uint16_t s, uint16_t head) {
    uint16_t last = b->prev[head];
    b->next[s] = head;
    b->prev[s] = last;
    b->next[last] = s;
    b->prev[head] = s;
}

static void Unlink(EventBlock *b, uint16_t s) {
    uint16_t p = b->prev[s], n = b->next[s];
    b->next[p] = n;
    b->prev[n] = p;
}

/* ------------------------------------------------------------- the pool */

size_t EventBlockPool::SlotSize(void) { return sizeof(EventSlot::object); }

void *EventBlockPool::Alloc(void) {
    EventBlock *b = partial;
    uint16_t s;
    if (b && b->next[b->freeHead] == b->freeHead) {
        // The last free slot: the block is full from now on.
        s = b->freeHead;
        ListRemove(&partial, b);
        ListPushFront(&full, b);
        b->flags &= (uint8_t)~BLOCK_HAS_FREE;
    } else {
        if (!b) {
            if (spare) {
                b = spare;
                spare = nullptr;
            } else {
                b = NewBlock();
                blockCount++;
                static const bool exitHook = std::atexit(FreeAllAtExit) == 0;
                (void)exitHook;
            }
            ListPushFront(&partial, b);
        }
        s = b->freeHead;
        Unlink(b, s);
        b->freeHead = b->next[s];
        b->flags |= BLOCK_HAS_FREE;
    }

    if (!(b->flags & BLOCK_HAS_USED)) {
        b->usedHead = s;
        b->next[s] = b->prev[s] = s;
        b->flags |= BLOCK_HAS_USED;
    } else {
        LinkBefore(b, s, b->usedHead);
    }
    return b->slots[s].object;
}

void EventBlockPool::Free(void *object) {
    if (!object) return;
    EventSlot *slot = SlotOf(object);
    EventBlock *b = BlockOf(slot);
    uint16_t s = slot->index;

    if (b->next[s] == s && b->usedHead == s) {
        // The block empties: it becomes the reserve, replacing an older one.
        ListRemove(&partial, b);
        if (spare) {
            Mem_Free(spare);
            blockCount--;
        }
        spare = b;
        b->flags &= (uint8_t)~BLOCK_HAS_USED;
        LinkBefore(b, s, b->freeHead);
        return;
    }

    uint16_t after = b->next[s];
    Unlink(b, s);
    b->usedHead = after;
    b->flags |= BLOCK_HAS_USED;
    if (b->flags & BLOCK_HAS_FREE) {
        LinkBefore(b, s, b->freeHead);
    } else {
        ListRemove(&full, b);
        ListPushFront(&partial, b);
        b->freeHead = s;
        b->next[s] = b->prev[s] = s;
        b->flags |= BLOCK_HAS_FREE;
    }
}

void EventBlockPool::FreeAll(void) {
    for (EventBlock **list : {&full, &partial}) {
        while (*list) {
            EventBlock *b = *list;
            void *object = b->slots[b->usedHead].object;
            static_cast<Event *>(object)->~Event();
            Free(object);
        }
    }
    if (spare) {
        Mem_Free(spare);
        spare = nullptr;
        blockCount--;
    }
}

int EventBlockPool::PartialBlocks(void) const { return ListLength(partial); }
int EventBlockPool::FullBlocks(void) const { return ListLength(full); }

int EventBlockPool::LiveObjects(void) const {
    int n = FullBlocks() * BLOCK_SLOTS;
    for (const EventBlock *b = partial; b; b = b->nextBlock) {
        if (!(b->flags & BLOCK_HAS_USED)) continue;
        int used = 1;
        for (uint16_t s = b->next[b->usedHead]; s != b->usedHead; s = b->next[s]) used++;
        n += used;
    }
    return n;
}
