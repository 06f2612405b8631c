// The simfront program run by a test: stdout on a pipe whose first line (the listening line) is read
// within a bound, and stderr left alone, on a pipe of one page that nobody reads (a stalled output), or
// gathered line by line by a thread of its own. The program is killed when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace simtest {

class CFrontProgram {
  public:
    enum class Stderr { Inherited, Stalled, Gathered };

    explicit CFrontProgram(std::vector<std::string> args, Stderr err = Stderr::Inherited);
    ~CFrontProgram();
    CFrontProgram(const CFrontProgram&) = delete;
    CFrontProgram& operator=(const CFrontProgram&) = delete;

    std::string FirstLine(std::chrono::milliseconds bound);
    // The exit status after SIGTERM, or -1 when the program has not ended within the bound.
    int Terminate(std::chrono::milliseconds bound);
    // Stalled: the bytes waiting in the stderr pipe.
    int StderrQueued() const;
    // Gathered: the stderr lines so far that hold the text.
    size_t LinesWith(const std::string& text);
    // A figure of /proc/PID/status in bytes (VmRSS, VmHWM); 0 when it cannot be read.
    uint64_t Status(const std::string& key) const;

    pid_t Pid = -1;
    bool Reaped = false;

  private:
    void Gather();

    int Out = -1;
    int Err = -1;
    std::thread Reader;
    std::mutex Mutex;
    std::vector<std::string> Lines;
};

// The port after "key=127.0.0.1:" in the listening line, 0 when there is none.
uint16_t PortAfter(const std::string& line, const std::string& key);

}  // namespace simtest
