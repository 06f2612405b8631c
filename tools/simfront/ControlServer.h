// The control port of the front: HTTP/1.1 with JSON, on a thread and I/O context of its own, so that
// the front's thread does nothing for it unless asked (each request is one call into CSimFront).
//   GET    /api/state        connections, instruments, orders and trades, active faults
//   GET    /api/faults       the active faults
//   POST   /api/faults       adds a fault (FaultJson.h), answers {"id": N}
//   DELETE /api/faults       ends them all
//   DELETE /api/faults/ID    ends one
//   GET    /api/events       Server-Sent Events: one JSON object per event
// Bad requests get a 4xx status and {"error": "..."} naming what is wrong. With a token, every request
// needs "Authorization: Bearer TOKEN". Bodies beyond MaxBody, connections beyond MaxConnections and
// requests slower than RequestTimeout are refused or closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace simfront {

class CSimFront;

struct ControlOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t Port = 0;  // 0: a free port, see Port()
    std::string Token;  // required when BindAddress is not a loopback address
    size_t MaxConnections = 16;
    size_t MaxBody = 64 * 1024;
    std::chrono::milliseconds RequestTimeout{10000};
    size_t MaxEventBacklog = 4096;  // events waiting for a slow reader of /api/events, beyond: closed
};

class CControlServer {
  public:
    // Throws std::invalid_argument when a non-loopback bind has no token.
    CControlServer(CSimFront& front, ControlOptions options);
    ~CControlServer();
    CControlServer(const CControlServer&) = delete;
    CControlServer& operator=(const CControlServer&) = delete;

    // Binds and starts the thread; throws boost::system::system_error when the port cannot be bound.
    void Start();
    // Closes every connection and joins the thread. Idempotent. Before the front stops.
    void Stop();
    uint16_t Port() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> P;
};

// Equal texts, in a time that depends on their lengths only.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace simfront
