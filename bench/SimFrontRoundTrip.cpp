// Order round trip from C++ against a running simfront: logs in, then enters N limit buys at the lower
// price limit (they rest), one at a time, each once the previous one's first order notification has
// arrived, and prints p50 and p99 of SubmitOrder to OnOrderUpdate in microseconds. bench/python_bench.py
// runs it beside the same loop in Python.
//   simfront_roundtrip tcp://HOST:PORT [orders]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZantuVextTraderApi.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each callback raises its counter under Mutex and wakes every waiter, and main blocks in Wait
// until a counter reaches a target. LoginOk and LimitDown are set under no lock, and main reads
// them only after a Wait has taken and released the same mutex.
class Waiting : public CZantuVextTraderSpi {
  public:
    void OnConnected() override { Note(Connected); }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* status, int, bool) override {
        // A login counts as successful only with a non-null status whose ErrorCode is 0.
        LoginOk = status != nullptr && status->ErrorCode == 0;
        Note(LoggedIn);
    }
    void OnMarketSnapshotQueryReply(CZantuVextMarketSnapshot* s, CZantuVextRspInfo*, int, bool) override {
        // A null snapshot still counts as a reply but leaves LimitDown at 0.
        if (s != nullptr) LimitDown = s->LimitDown;
        Note(Snapshot);
    }
    // Notifications for every order are counted together.
    void OnOrderUpdate(CZantuVextOrder*) override { Note(Updates); }

    // This returns false if the counter has not reached atLeast within 10 seconds; the predicate
    // form also covers spurious wakeups.
    bool Wait(int& counter, int atLeast) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= atLeast; });
    }

    int Connected = 0, LoggedIn = 0, Snapshot = 0, Updates = 0;
    bool LoginOk = false;
    double LimitDown = 0;

  private:
    void Note(int& counter) {
        std::lock_guard<std::mutex> lock(Mutex);
        ++counter;
        Changed.notify_all();
    }
    std::mutex Mutex;
    std::condition_variable Changed;
};

template <size_t N>
void Copy(char (&member)[N], const char* text) {
    // snprintf truncates to N − 1 characters and always terminates the text.
    std::snprintf(member, N, "%s", text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: simfront_roundtrip tcp://HOST:PORT [orders]\n");
        return 2;
    }
    std::string front = argv[1];
    // A non-numeric count gives 0 orders, which leaves micros empty and makes the program exit
    // with 1.
    const int orders = argc > 2 ? std::atoi(argv[2]) : 200;
    Waiting spi;
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    api->SetSpi(&spi);
    api->AddFront(&front[0]);
    api->SetPrivateResumeMode(2);
    api->Init();
    CZantuVextLoginRequest login{};
    Copy(login.BrokerCode, "0001");
    Copy(login.UserCode, "10001");
    Copy(login.LoginPassword, "123456");
    CZantuVextSnapshotQuery query{};
    Copy(query.InstrumentCode, "cu2409");
    // Each step runs only if the one before it succeeded: connection, login reply, login success,
    // then the snapshot that supplies LimitDown.
    if (!spi.Wait(spi.Connected, 1) || api->SubmitLogin(&login, 1) != 0 || !spi.Wait(spi.LoggedIn, 1) ||
        !spi.LoginOk || api->QueryMarketSnapshot(&query, 2) != 0 || !spi.Wait(spi.Snapshot, 1)) {
        std::fprintf(stderr, "simfront_roundtrip: no login at %s\n", argv[1]);
        api->Release();
        return 1;
    }
    std::vector<double> micros;
    for (int i = 0; i < orders; ++i) {
        CZantuVextInputOrder order{};
        Copy(order.InvestorCode, "10001");
        Copy(order.InstrumentCode, "cu2409");
        Copy(order.ExchangeCode, "SHFE");
        Copy(order.OrderRef, std::to_string(i + 1).c_str());
        order.PriceKind = '2';
        order.Side = '0';
        order.OpenClose[0] = '0';
        // Buying at the lower limit keeps the orders resting instead of filling.
        order.Price = spi.LimitDown;
        order.Quantity = 1;
        order.TimeRule = '3';
        order.VolumeRule = '1';
        const Clock::time_point start = Clock::now();
        // Updates counts all notifications, so this wait ends once the total reaches i + 1. A
        // failed submit or a 10-second timeout stops the loop and keeps the timings gathered so
        // far.
        if (api->SubmitOrder(&order, 10 + i) != 0 || !spi.Wait(spi.Updates, i + 1)) break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    api->Release();
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    // Sorted-index percentiles: for 200 orders, p50 is index 100 and p99 is index 198.
    std::printf("C++ order round trip: %zu orders, p50 %.0f us, p99 %.0f us\n", micros.size(),
                micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
    return 0;
}
