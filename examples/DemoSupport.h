// What both example programs share: bounded waits on named moments that a failure (a refused login)
// ends at once, texts for the terminal, and the libraries' diagnostics log kept in a file so that a
// program can say why a front could not be reached. Public headers only.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZantuVextSharedRecords.h"
#include "ZantuVextText.h"

namespace demo {

using Seconds = std::chrono::seconds;

// What the callbacks have seen, with bounded waits on it. Callbacks arrive on the libraries' threads.
class Progress {
  public:
    void Count(const std::string& what) {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Seen[what];
        Changed.notify_all();
    }
    // Ends every wait, now and later, with this text.
    void Fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Failure.empty()) Failure = why;
        Changed.notify_all();
    }
    // Throws the failure, or "gave up waiting for: <what>" when the bound passes first.
    void Require(const std::string& what, Seconds bound, int times = 1) {
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Changed.wait_for(lock, bound, [&] { return Seen[what] >= times || !Failure.empty(); }))
            throw std::runtime_error("gave up waiting for: " + what);
        if (!Failure.empty()) throw std::runtime_error(Failure);
    }
    std::mutex Mutex;  // also guards a program's shared values

  private:
    std::condition_variable Changed;
    std::map<std::string, int> Seen;
    std::string Failure;
};

template <size_t Width>
void Copy(char (&member)[Width], const char* text) {
    std::strncpy(member, text, Width - 1);
    member[Width - 1] = '\0';
}

// The libraries hand out GBK texts; the terminal wants UTF-8.
template <size_t Width>
std::string Readable(const char (&text)[Width]) {
    return ZantuVextText::Utf8(text);
}

inline bool Succeeded(const CZantuVextRspInfo* status) {
    return status == nullptr || status->ErrorCode == 0;
}

inline std::string Status(const CZantuVextRspInfo* status) {
    if (Succeeded(status)) return "ok";
    return std::to_string(status->ErrorCode) + " " + Readable(status->ErrorText);
}

// Turns the libraries' diagnostics log on into a file of its own, unless the user has chosen a log
// (KDX_DIAG), before the first library object is created. Connection shows what was tried on which
// front and why it failed.
class Diagnostics {
  public:
    Diagnostics() {
        if (std::getenv("KDX_DIAG") != nullptr) return;
        char path[] = "/tmp/kdx_demo_XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return;
        ::close(fd);
        Path = path;
        ::setenv("KDX_DIAG", Path.c_str(), 1);
    }
    ~Diagnostics() {
        if (!Path.empty()) std::remove(Path.c_str());
    }
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // The last lines about connections, for a program that got no connection.
    std::string Connection() const {
        if (Path.empty()) return "see the diagnostics log named by KDX_DIAG";
        std::ifstream file(Path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (line.find("connect") != std::string::npos || line.find("closed") != std::string::npos ||
                line.find("resolve") != std::string::npos || line.find("host:port") != std::string::npos)
                lines.push_back(line);
        if (lines.empty()) return "nothing was tried";
        std::string text;
        for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
            text += "\n  " + lines[i];
        return text;
    }

  private:
    std::string Path;
};

}  // namespace demo
