// The event block pool: fixed slots for run-time events, in blocks of 256.
//
// Many short-lived events are made each frame, so slots are taken and given
// back in constant time through two rings (free and used) threaded through
// each block, and a slot finds its block from the object's address alone:
// a 16-bit slot index sits just before the object. One completely free block
// is kept in reserve; any other block that empties goes back to zone memory
// at once. FreeAll destroys every live event, for clearing the event queue.
#pragma once

#include <cstddef>
#include <cstdint>

struct EventBlock;

class EventBlockPool {
public:
    static constexpr int BLOCK_SLOTS = 256;

    // The address of a free object slot of at least SlotSize() bytes.
    void *Alloc(void);
    // Returns the slot of an object from Alloc.
    void Free(void *object);
    // Destroys every event still in a used slot and releases the blocks.
    void FreeAll(void);

    static size_t SlotSize(void);

    // --- what tests and listings read ---
    int BlockCount(void) const { return blockCount; }
    bool HasSpare(void) const { return spare != nullptr; }
    int PartialBlocks(void) const;
    int FullBlocks(void) const;
    int LiveObjects(void) const;

private:
    EventBlock *spare;    // one empty block in reserve, or null
    EventBlock *partial;  // blocks with at least one free slot
    EventBlock *full;     // blocks without free slots
    int blockCount;       // spare included
};

// The process-wide pool, zero at start-up.
extern EventBlockPool EventPool;
