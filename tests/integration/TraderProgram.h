// A trading program for tests against the simulated front: the trading library with a recording
// callback object, connected to one front, logging in and placing orders with a bound on every wait.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZantuVextTraderApi.h"
#include "tests/support/RecordingTraderSpi.h"

namespace traderprogram {

using namespace std::chrono_literals;

// Generous: the bound only matters when something is lost, and sanitizer builds are slow.
constexpr std::chrono::milliseconds Bound = 30s;
constexpr const char Password[] = "123456";

template <size_t Width>
void SetText(char (&member)[Width], const std::string& text) {
    std::memset(member, 0, Width);
    text.copy(member, Width - 1);
}

// One trading program: the library with a recording callback object, connected to the front.
class Trader {
  public:
    // fronts: how many times the front is registered (the library tries them in turn).
    Trader(const std::string& front, const std::string& user, int fronts = 1)
        : User(user), Api(CZantuVextTraderApi::CreateVextTraderApi("")) {
        Api->SetSpi(&Spi);
        for (int i = 0; i < fronts; ++i) {
            std::string address = front;
            Api->AddFront(&address[0]);
        }
        Api->SetPrivateResumeMode(0);  // the private flow from its start
        Api->SetPublicResumeMode(2);   // only new market status
        Api->Init();
    }
    ~Trader() { Api->Release(); }
    Trader(const Trader&) = delete;
    Trader& operator=(const Trader&) = delete;

    // Waits for the `connection`-th connection and logs in on it.
    void LogIn(size_t connection = 1) {
        ASSERT_TRUE(Spi.WaitFor("OnConnected", connection, Bound));
        CZantuVextLoginRequest login{};
        SetText(login.BrokerCode, "0001");
        SetText(login.UserCode, User);
        SetText(login.LoginPassword, Password);
        ASSERT_EQ(Api->SubmitLogin(&login, NextRequest++), 0);
        ASSERT_TRUE(Spi.WaitFor("OnLoginReply", connection, Bound));
        const TraderEvent reply = Spi.Events("OnLoginReply").at(connection - 1);
        ASSERT_TRUE(reply.HasStatus);
        ASSERT_EQ(reply.Status.ErrorCode, 0) << reply.Status.ErrorText;
    }

    CZantuVextInputOrder Limit(const std::string& instrument, char side, double price, int quantity,
                               const std::string& ref) const {
        CZantuVextInputOrder order{};
        SetText(order.InvestorCode, User);
        SetText(order.InstrumentCode, instrument);
        SetText(order.OrderRef, ref);
        order.PriceKind = '2';  // limit
        order.Side = side;      // '0' buy, '1' sell
        order.OpenClose[0] = '0';
        order.Price = price;
        order.Quantity = quantity;
        order.TimeRule = '3';  // good for the day
        order.VolumeRule = '1';
        return order;
    }
    // Submits an order and returns its request id.
    int Submit(CZantuVextInputOrder order) {
        const int requestId = NextRequest++;
        EXPECT_EQ(Api->SubmitOrder(&order, requestId), 0);
        return requestId;
    }
    // Sends a query of the orders and one of the trades and waits for the last reply of both. The
    // front answers in order, so every notification it sent before is in the log by then.
    void QueryOrdersAndTrades() {
        const size_t orders = Spi.Events("OnOrderQueryReply").size();
        const size_t trades = Spi.Events("OnTradeQueryReply").size();
        CZantuVextOrderQuery orderQuery{};
        CZantuVextTradeQuery tradeQuery{};
        ASSERT_EQ(Api->QueryOrders(&orderQuery, NextRequest++), 0);
        ASSERT_EQ(Api->QueryTrades(&tradeQuery, NextRequest++), 0);
        ASSERT_TRUE(WaitForLast("OnOrderQueryReply", orders));
        ASSERT_TRUE(WaitForLast("OnTradeQueryReply", trades));
    }
    std::vector<CZantuVextPosition> Positions() {
        const size_t before = Spi.Events("OnPositionQueryReply").size();
        CZantuVextPositionQuery query{};
        EXPECT_EQ(Api->QueryPositions(&query, NextRequest++), 0);
        EXPECT_TRUE(WaitForLast("OnPositionQueryReply", before));
        std::vector<CZantuVextPosition> positions;
        const std::vector<TraderEvent> replies = Spi.Events("OnPositionQueryReply");
        for (size_t i = before; i < replies.size(); ++i) {
            if (!replies[i].Record.empty()) positions.push_back(replies[i].As<CZantuVextPosition>());
        }
        return positions;
    }

    template <typename R>
    std::vector<R> Records(const std::string& callback) const {
        std::vector<R> records;
        for (const TraderEvent& event : Spi.Events(callback))
            records.push_back(event.As<R>());
        return records;
    }

    const std::string User;
    RecordingTraderSpi Spi;
    CZantuVextTraderApi* const Api;

  private:
    // Waits for a reply with isLast among those after the first `skip` of that callback.
    bool WaitForLast(const std::string& callback, size_t skip) {
        for (size_t count = skip + 1;; ++count) {
            if (!Spi.WaitFor(callback, count, Bound)) return false;
            if (Spi.Events(callback).at(count - 1).IsLast) return true;
        }
    }

    int NextRequest = 1;
};

}  // namespace traderprogram
