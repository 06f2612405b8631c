// The opt-in diagnostics log: what a library tries and what comes of it, for a program that wants to
// know why it is not connected. Off unless the environment variable KDX_DIAG names a file (appended to)
// or "stderr" when the first session of the library is created (a value that looks like a switch, "1"
// or "yes", and a file that cannot be opened each give one line on stderr instead); KDX_DIAG_LEVEL=2 adds one
// line per package sent or received. The environment is read once per library: each library loaded keeps its
// own copy of this log. One line per event, written with one write call:
//
//   2026-12-11 09:30:00.123 ordergate connecting to 127.0.0.1:17001
//
// Passwords and record contents are never written, only what is named below. When the log is off, a
// call site costs one test of a flag: guard every call with On().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace diag {

enum Level : int { Off = 0, Events = 1, Packages = 2 };

// Set once by Start, inside the first session's constructor: every thread that logs (a session's I/O
// thread, the trading callback thread) is started after that, so a relaxed load suffices. Any thread.
inline std::atomic<int> CurrentLevel{Off};

inline bool On(Level level = Events) {
    return CurrentLevel.load(std::memory_order_relaxed) >= level;
}

// Reads KDX_DIAG and KDX_DIAG_LEVEL the first time it is called; later calls do nothing.
void Start();

// Writes one line with the time and the library's name; the format is printf's. Texts from the server
// are GBK: pass them through ZantuVextText::Utf8 first.
void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The result of a login, with the server's text.
void LoginResult(int code, const char* gbkText, size_t width);
// The same from a session's status record (RspNo, RspDesc); null reads as success.
template <typename Info>
void LoginResult(const Info* info) {
    if (info == nullptr)
        LoginResult(0, "", 0);
    else
        LoginResult(info->RspNo, info->RspDesc, sizeof info->RspDesc);
}
// A package sent ("send") or received ("recv"), at the Packages level; serviceName may be null.
void Package(const char* direction, uint16_t serviceNo, int32_t requestId, uint32_t length,
             const char* serviceName);

// AddFront was given an address with nothing after its scheme (null, "", "tcp://"): not added.
void FrontNotAdded(const char* address);

// A reply or notification arrived while no callback object is registered (SetSpi): said once per
// library, since every one of them is dropped alike.
void NoCallbackObject();
// The callback object for a reply about to be delivered, noting when there is none.
template <typename Spi>
Spi* ReplyTarget(const std::atomic<Spi*>& registered) {
    Spi* const spi = registered.load(std::memory_order_acquire);
    if (spi == nullptr && On()) NoCallbackObject();
    return spi;
}

// A callback of the calling program threw; the library caught it and went on.
void LogCallbackException(const char* where, const char* what);

}  // namespace diag
