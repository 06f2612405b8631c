// The block send queue without a socket: one write at a time, never across a block's end, drained
// blocks freed and the first block kept.
#include "transport/SendQueue.h"

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/Hex.h"

namespace {

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}

// Writes what NextWrite offers until the queue is empty; returns the bytes in write order.
Bytes Drain(CSendQueue& queue) {
    Bytes written;
    bool more = queue.Pending() > 0;
    while (more) {
        const CSendQueue::Chunk chunk = queue.NextWrite();
        written.insert(written.end(), chunk.Data, chunk.Data + chunk.Size);
        more = queue.Written(chunk.Size);
    }
    return written;
}

}  // namespace

TEST(SendQueue, FirstAppendToAnEmptyQueueAsksForAWrite) {
    CSendQueue queue(16);
    const Bytes a = Pattern(5, 1);
    EXPECT_TRUE(queue.Append(a.data(), 5));
    EXPECT_FALSE(queue.Append(a.data(), 5));  // a write is in flight
    EXPECT_EQ(queue.Pending(), 10u);
    EXPECT_BYTES(queue.NextWrite().Data, queue.NextWrite().Size, Cat({a, a}));
}

TEST(SendQueue, BacklogOfOneBlockAndOneByteUsesTwoBlocksAndFreesTheFirstOnceWritten) {
    CSendQueue queue(8);
    const Bytes backlog = Pattern(9, 0x40);
    ASSERT_TRUE(queue.Append(backlog.data(), 9));
    EXPECT_EQ(queue.BlockCount(), 2u);
    const CSendQueue::Chunk first = queue.NextWrite();
    EXPECT_BYTES(first.Data, first.Size, Bytes(backlog.begin(), backlog.begin() + 8));
    ASSERT_TRUE(queue.Written(first.Size));
    EXPECT_EQ(queue.BlockCount(), 1u);
    const CSendQueue::Chunk second = queue.NextWrite();
    EXPECT_BYTES(second.Data, second.Size, Hex("48"));
    EXPECT_FALSE(queue.Written(1));
    EXPECT_EQ(queue.BlockCount(), 1u);
}

TEST(SendQueue, WriteStopsAtTheBlockEndEvenWhenMoreIsQueued) {
    CSendQueue queue(8);
    const Bytes a = Pattern(6, 0);
    queue.Append(a.data(), 6);
    ASSERT_TRUE(queue.Written(4));  // a partial write
    queue.Append(a.data(), 6);      // 2 left in the first block, 4 in a second one
    EXPECT_EQ(queue.NextWrite().Size, 4u);
    ASSERT_TRUE(queue.Written(4));
    EXPECT_EQ(queue.BlockCount(), 1u);
    EXPECT_EQ(queue.NextWrite().Size, 4u);
}

TEST(SendQueue, EmptiedQueueKeepsItsFirstBlockAndStartsAgainAtItsBeginning) {
    CSendQueue queue(8);
    const Bytes a = Pattern(3, 9);
    queue.Append(a.data(), 3);
    const uint8_t* block = queue.NextWrite().Data;
    EXPECT_FALSE(queue.Written(3));
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_TRUE(queue.Append(a.data(), 3));
    EXPECT_EQ(queue.NextWrite().Data, block);
    EXPECT_EQ(queue.BlockCount(), 1u);
}

TEST(SendQueue, InterleavedAppendsAndWritesKeepTheByteOrder) {
    CSendQueue queue(7);
    Bytes appended;
    Bytes written;
    for (size_t i = 1; i <= 40; ++i) {
        const Bytes piece = Pattern(i % 11 + 1, static_cast<uint8_t>(i * 13));
        queue.Append(piece.data(), static_cast<uint32_t>(piece.size()));
        appended.insert(appended.end(), piece.begin(), piece.end());
        if (i % 3 == 0) {  // a write completes now and then, sometimes only in part
            const CSendQueue::Chunk chunk = queue.NextWrite();
            const uint32_t part = i % 2 == 0 ? chunk.Size : (chunk.Size + 1) / 2;
            written.insert(written.end(), chunk.Data, chunk.Data + part);
            queue.Written(part);
        }
        EXPECT_LE(queue.NextWrite().Size, 7u);
    }
    const Bytes rest = Drain(queue);
    written.insert(written.end(), rest.begin(), rest.end());
    EXPECT_EQ(written, appended);
    EXPECT_EQ(queue.BlockCount(), 1u);
}

// A closed connection forgets its backlog at once; the first block, which an aborted write may still be
// reading, stays where it is.
TEST(SendQueue, DiscardFreesEveryBlockButTheFirstAndLeavesItInPlace) {
    CSendQueue queue(8);
    const Bytes backlog = Pattern(30, 1);
    queue.Append(backlog.data(), 30);
    const uint8_t* first = queue.NextWrite().Data;
    ASSERT_EQ(queue.BlockCount(), 4u);
    queue.Discard();
    EXPECT_EQ(queue.BlockCount(), 1u);
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_BYTES(first, 8, Bytes(backlog.begin(), backlog.begin() + 8)) << "the first block untouched";
    EXPECT_TRUE(queue.Append(backlog.data(), 3)) << "an empty queue again";
    EXPECT_EQ(queue.NextWrite().Data, first);
}

// Queues sharing a pool: a block written out comes back to the pool and the next queue that grows
// takes that very block, so a steady stream maps no new memory; beyond the number kept, blocks go back
// to the system; the pool outlives the queues that hold it.
TEST(SendQueue, PooledBlocksAreReusedAcrossQueuesUpToTheNumberKept) {
    auto pool = std::make_shared<CBlockPool>(8, 2);
    const Bytes backlog = Pattern(40, 3);  // five blocks
    std::set<const uint8_t*> used;
    {
        CSendQueue queue(pool);
        queue.Append(backlog.data(), 40);
        ASSERT_EQ(queue.BlockCount(), 5u);
        Bytes written;
        bool more = true;
        while (more) {
            const CSendQueue::Chunk chunk = queue.NextWrite();
            used.insert(chunk.Data);
            written.insert(written.end(), chunk.Data, chunk.Data + chunk.Size);
            more = queue.Written(chunk.Size);
        }
        EXPECT_EQ(written, backlog);
        EXPECT_EQ(pool->Spare(), 2u) << "four blocks written out, two kept";
    }
    EXPECT_EQ(pool->Spare(), 2u) << "the queue's own first block, freed past the number kept";

    CSendQueue other(pool);
    EXPECT_EQ(pool->Spare(), 1u);
    EXPECT_EQ(used.count(other.NextWrite().Data), 1u) << "a block of the first queue";
    other.Append(backlog.data(), 16);
    EXPECT_EQ(pool->Spare(), 0u);
    other.Discard();
    EXPECT_EQ(pool->Spare(), 1u) << "a discarded backlog goes back to the pool";
    EXPECT_TRUE(other.Append(backlog.data(), 8));
    EXPECT_BYTES(other.NextWrite().Data, other.NextWrite().Size, Bytes(backlog.begin(), backlog.begin() + 8));
}
