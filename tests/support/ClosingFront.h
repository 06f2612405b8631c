// A front that accepts every connection and closes it at once without sending a byte, as a front in
// maintenance or a balancer without a backend does. Counts the connections it accepted.
#pragma once

#include <atomic>
#include <string>

#include "tests/support/LoopbackListener.h"

class ClosingFront {
  public:
    ClosingFront() : Listener([this](boost::asio::ip::tcp::socket) { Accepted.fetch_add(1); }) {}

    std::string Address() const { return Listener.Address(); }
    int Accepts() const { return Accepted.load(); }

  private:
    std::atomic<int> Accepted{0};
    LoopbackListener Listener;  // last: stopped before the counter goes
};
