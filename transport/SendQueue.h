// The send queue of a connection: queued bytes in a list of fixed-size blocks, written from the first
// block one write at a time, a write never crossing a block's end. It grows block by block as long as
// its owner appends (the connection refuses to append beyond its limit). Sans-I/O; the connection does
// the writing. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Spare blocks of one size for the send queues of many connections: a block written out comes back
// here rather than going to the system, up to a number kept; beyond it blocks are freed. Where blocks
// are mapped one by one (a program that wants a closed client's memory back at once), every new block
// costs a mapping, its page faults and an unmapping that interrupts the program's other processors; a
// stream that keeps a few blocks in flight then reuses the same ones. Any thread.
class CBlockPool {
  public:
    CBlockPool(uint32_t blockSize, size_t keep);
    ~CBlockPool();
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    uint32_t BlockSize() const { return Size; }
    uint8_t* Take();            // a spare block, or a new one
    void Give(uint8_t* block);  // kept for the next Take, or freed when enough are kept
    size_t Spare() const;       // blocks kept now

  private:
    const uint32_t Size;
    const size_t Keep;
    mutable std::mutex Mutex;
    std::vector<uint8_t*> Blocks;
};

class CSendQueue {
  public:
    struct Chunk {
        const uint8_t* Data;
        uint32_t Size;
    };

    // Allocates the first block, which is kept for reuse whenever the queue empties. Blocks come from
    // the heap, or from the pool given, which they go back to.
    explicit CSendQueue(uint32_t blockSize);
    explicit CSendQueue(std::shared_ptr<CBlockPool> pool);
    ~CSendQueue();
    CSendQueue(const CSendQueue&) = delete;
    CSendQueue& operator=(const CSendQueue&) = delete;

    // Appends a copy of the bytes. True when the queue was empty before: a write must be started.
    bool Append(const uint8_t* data, uint32_t size);
    // The bytes of the next write: from the first unsent byte to the end of the first block at most.
    Chunk NextWrite() const;
    // Drops `written` bytes of the last NextWrite. A block written to its end is freed. True when bytes
    // remain to be written.
    bool Written(uint32_t written);

    // Forgets every queued byte and frees every block but the first, which stays for reuse (the
    // connection is closed and writes nothing more).
    void Discard();

    uint64_t Pending() const { return SendPending; }
    size_t BlockCount() const { return SendBlocks.size(); }

  private:
    uint8_t* NewBlock();
    void FreeBlock(uint8_t* block);

    const uint32_t SendBlockSize;
    const std::shared_ptr<CBlockPool> Pool;  // null: the heap
    std::deque<uint8_t*> SendBlocks;
    uint32_t SendStart = 0;    // offset in the first block of the first unsent byte
    uint64_t SendPending = 0;  // queued bytes not yet written (beyond 4 GiB if the peer stalls)
};
