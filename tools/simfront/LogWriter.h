// Log lines written by a thread of their own, so that a slow or stalled output (a pipe nobody reads)
// never holds up the thread that logs: Push only queues, up to a capacity; beyond it lines are dropped
// and counted, and the count is written once the output takes lines again. Lines that must be written
// have a reserved room of their own beyond the capacity, which ordinary lines never fill.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace simfront {

class CLogWriter {
  public:
    using Sink = std::function<void(const std::string&)>;
    static constexpr size_t DefaultCapacity = 4096;  // lines
    static constexpr size_t DefaultReserve = 16384;  // more lines, for those that must be written

    explicit CLogWriter(Sink sink, size_t capacity = DefaultCapacity, size_t reserve = DefaultReserve);
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

    // Queues a line; never waits for the output. Any thread.
    void Push(std::string line, bool mustWrite = false);
    // Writes what is queued and ends the writing thread, waiting at most bound for it. A thread still
    // held by a stalled output then is left to end on its own; its state outlives this object, and the
    // sink must stay callable. Idempotent; from the owning thread.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(2));

  private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> S;
    std::thread Thread;
};

}  // namespace simfront
