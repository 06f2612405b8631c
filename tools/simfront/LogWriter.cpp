// The writing thread: takes the queued lines in batches and writes them with no lock held.
#include "tools/simfront/LogWriter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <pthread.h>

namespace simfront {

// Shared between the object and its thread, so a detached thread keeps this state alive after the
// writer is gone.
struct CLogWriter::State {
    State(Sink sink, size_t capacity, size_t reserve)
        : Out(std::move(sink)), Capacity(capacity), Reserve(reserve) {}
    const Sink Out;
    const size_t Capacity;
    const size_t Reserve;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::string> Queue;
    uint64_t Dropped = 0;
    bool Stopping = false;
    bool Done = false;
};

// S is declared before Thread, so it is built first and the thread's lambda gets its own copy of
// the pointer.
CLogWriter::CLogWriter(Sink sink, size_t capacity, size_t reserve)
    : S(std::make_shared<State>(std::move(sink), capacity, reserve)), Thread([state = S] {
          pthread_setname_np(pthread_self(), "simfront-log");
          Run(state);
      }) {}

CLogWriter::~CLogWriter() {
    Stop();
}

void CLogWriter::Push(std::string line, bool mustWrite) {
    {
        const std::lock_guard<std::mutex> lock(S->Mutex);
        // Ordinary lines are refused at Capacity. Must lines are refused only at Capacity +
        // Reserve: with the defaults, 4096 + 16384 = 20480 queued lines.
        if (S->Queue.size() >= S->Capacity + (mustWrite ? S->Reserve : 0)) {
            ++S->Dropped;
            return;
        }
        S->Queue.push_back(std::move(line));
    }
    // The notify comes after the lock is released, so the woken writer does not block on it at
    // once.
    S->Changed.notify_all();
}

void CLogWriter::Run(const std::shared_ptr<State>& s) {
    std::unique_lock<std::mutex> lock(s->Mutex);
    for (;;) {
        s->Changed.wait(lock, [&] { return !s->Queue.empty() || s->Dropped != 0 || s->Stopping; });
        // The loop ends only when stopping with nothing queued and nothing counted. Stop therefore
        // drains everything pushed before it.
        if (s->Queue.empty() && s->Dropped == 0) break;
        std::deque<std::string> batch;
        // Swapping out the whole queue lets the writing happen with the lock released, so Push
        // never waits on the sink.
        batch.swap(s->Queue);
        const uint64_t dropped = std::exchange(s->Dropped, 0);
        lock.unlock();
        for (const std::string& line : batch)
            s->Out(line);
        // The drop count goes after the batch it was counted during.
        if (dropped != 0)
            s->Out(std::to_string(dropped) + " log line(s) dropped: the log output did not keep up");
        lock.lock();
    }
    // Done is set under the lock and then notified, which wakes a Stop waiting with its bound.
    s->Done = true;
    lock.unlock();
    s->Changed.notify_all();
}

void CLogWriter::Stop(std::chrono::milliseconds bound) {
    // After join or detach the thread is no longer joinable, which makes repeat calls do nothing.
    if (!Thread.joinable()) return;
    std::unique_lock<std::mutex> lock(S->Mutex);
    S->Stopping = true;
    S->Changed.notify_all();
    const bool done = S->Changed.wait_for(lock, bound, [&] { return S->Done; });
    lock.unlock();
    // When the writer has not finished within bound, the thread is detached; it holds its own
    // reference to the shared state.
    if (done)
        Thread.join();
    else
        Thread.detach();
}

}  // namespace simfront
