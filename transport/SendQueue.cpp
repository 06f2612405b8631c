// Block-list send queue.
#include "transport/SendQueue.h"

#include <algorithm>
#include <cstring>

CBlockPool::CBlockPool(uint32_t blockSize, size_t keep) : Size(blockSize), Keep(keep) {
    Blocks.reserve(keep);
}

CBlockPool::~CBlockPool() {
    for (uint8_t* block : Blocks)
        delete[] block;
}

// The lock covers only the list; a new block is allocated after it is released when no spare is
// kept.
uint8_t* CBlockPool::Take() {
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (!Blocks.empty()) {
            uint8_t* block = Blocks.back();
            Blocks.pop_back();
            return block;
        }
    }
    return new uint8_t[Size];
}

// Past Keep spares, the block is freed outside the lock.
void CBlockPool::Give(uint8_t* block) {
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (Blocks.size() < Keep) {
            Blocks.push_back(block);
            return;
        }
    }
    delete[] block;
}

size_t CBlockPool::Spare() const {
    const std::lock_guard<std::mutex> lock(Mutex);
    return Blocks.size();
}

// The first block is allocated here, so SendBlocks is never empty; Append uses back() and
// NextWrite uses front() without checking.
CSendQueue::CSendQueue(uint32_t blockSize) : SendBlockSize(blockSize) {
    SendBlocks.push_back(NewBlock());
}

CSendQueue::CSendQueue(std::shared_ptr<CBlockPool> pool)
    : SendBlockSize(pool->BlockSize()), Pool(std::move(pool)) {
    SendBlocks.push_back(NewBlock());
}

CSendQueue::~CSendQueue() {
    for (uint8_t* block : SendBlocks)
        FreeBlock(block);
}

uint8_t* CSendQueue::NewBlock() {
    return Pool ? Pool->Take() : new uint8_t[SendBlockSize];
}

void CSendQueue::FreeBlock(uint8_t* block) {
    if (Pool)
        Pool->Give(block);
    else
        delete[] block;
}

bool CSendQueue::Append(const uint8_t* data, uint32_t size) {
    const bool wasEmpty = SendPending == 0;
    while (size > 0) {
        // The queued bytes run from SendStart in the first block to this position in the last one.
        const uint32_t position = static_cast<uint32_t>((SendStart + SendPending) % SendBlockSize);
        // Position 0 with bytes queued means the last block is full, e.g. block 4096, SendStart
        // 100, pending 3996. With nothing queued, SendStart is 0 and the existing block is reused.
        if (position == 0 && SendPending > 0) SendBlocks.push_back(NewBlock());
        const uint32_t n = std::min(SendBlockSize - position, size);
        std::memcpy(SendBlocks.back() + position, data, n);
        SendPending += n;
        data += n;
        size -= n;
    }
    // False for an empty append or when a write is already under way.
    return wasEmpty && SendPending > 0;
}

CSendQueue::Chunk CSendQueue::NextWrite() const {
    // A write stops at the end of the first block: block 4096, SendStart 4000, pending 500 gives
    // 96 bytes.
    return {SendBlocks.front() + SendStart,
            static_cast<uint32_t>(std::min<uint64_t>(SendBlockSize - SendStart, SendPending))};
}

bool CSendQueue::Written(uint32_t written) {
    SendPending -= written;
    SendStart += written;
    // Nothing left: the block is kept even when written to its end, and the offset starts again at
    // 0.
    if (SendPending == 0) {
        SendStart = 0;  // the only block left stays for reuse
        return false;
    }
    // The first block is fully written and more remains, so the next write starts in the following
    // block.
    if (SendStart == SendBlockSize) {
        FreeBlock(SendBlocks.front());
        SendBlocks.pop_front();
        SendStart = 0;
    }
    return true;
}

void CSendQueue::Discard() {
    while (SendBlocks.size() > 1) {
        FreeBlock(SendBlocks.back());
        SendBlocks.pop_back();
    }
    SendStart = 0;
    SendPending = 0;
}
