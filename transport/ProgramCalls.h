// Where the libraries call the calling program. An exception thrown by one of its callbacks stops at
// the library's side of the call and the library goes on as if the callback had returned: the next
// record, the next frame, the reconnection, the next queued reply. The session I/O thread reaches the
// program through CallSpi (the facade passes the program's exceptions through unchanged); the trading
// object's callback thread catches around its queue.
#pragma once

#include <atomic>
#include <utility>

// Called from inside the catch block of every exception that a program callback threw and the library
// swallowed: writes a line with its text to the diagnostics log when that log is on.
void ReportCallbackException() noexcept;

// The callback object a session reports to, read again before each call: a session released from inside
// a callback clears it, and nothing more of that package reaches the object. Converts from a plain
// pointer for callers that hold a fixed object.
template <typename Spi>
class CSpiHandle {
  public:
    CSpiHandle(Spi* fixed) : Fixed(fixed) {}  // NOLINT(google-explicit-constructor)
    CSpiHandle(const std::atomic<Spi*>& current)
        : Current(&current) {}  // NOLINT(google-explicit-constructor)

    Spi* Get() const { return Current != nullptr ? Current->load() : Fixed; }

  private:
    const std::atomic<Spi*>* Current = nullptr;
    Spi* Fixed = nullptr;
};

// Calls the method on the object the handle holds now, if any; an exception it throws ends here.
template <typename Spi, typename Method, typename... Args>
void CallSpi(const CSpiHandle<Spi>& spi, Method method, Args&&... args) noexcept {
    Spi* const object = spi.Get();
    if (object == nullptr) return;
    try {
        (object->*method)(std::forward<Args>(args)...);
    } catch (...) {
        ReportCallbackException();
    }
}
