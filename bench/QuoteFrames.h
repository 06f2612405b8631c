// Pushed-quote frames for the quote benchmarks: a full quote as a front sends it, its payload, and
// blocks of frames for a streaming front; and the measuring window the quote benchmarks share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "quot/session/QuotRecords.h"

// Every field set, ten levels.
quot::Quot FullQuote();
// A pushed-quote package (ServiceNo 125) holding q.
std::vector<uint8_t> QuotePayload(const quot::Quot& q);
// The payloads as frames (4-byte length, payload), in order, `copies` times over.
std::vector<uint8_t> FrameBlock(const std::vector<std::vector<uint8_t>>& payloads, int copies);

// A StreamingFront pushing the block in a child process, so that its sending costs this process
// nothing; its address (tcp://127.0.0.1:PORT). It ends when this process does, or on SIGTERM.
std::string StartFrontProcess(const std::vector<uint8_t>& block, pid_t& child);

struct Rate {
    double PerSecond = 0;
    double CpuMicroseconds = 0;      // of this whole process, per counted item
    double PeerCpuMicroseconds = 0;  // of the peer process (the front), per counted item
    double Cores = 0;                // processors both kept busy: their CPU time over the window's time
    bool Valid = false;
};

// CPU time (user and system, every thread) of a process so far: this one for 0.
double CpuSecondsOf(pid_t process);
// The same per thread name (threads of one name added up).
std::map<std::string, double> ThreadCpuSecondsOf(pid_t process);

// Waits up to 10 s for the count to move, lets it run half a second, then counts over the window; peer
// is the process on the other end (0: none).
Rate Measure(const std::function<uint64_t()>& count, double seconds, pid_t peer = 0);
