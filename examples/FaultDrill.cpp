// A trading program that survives a front's faults, for drills against simfront's control port: it logs
// in after every connection (the library reconnects by itself, but never logs in again), enters one
// order per login and prints what happens. It stops once it has logged in LOGINS times and seen the
// last order answered.
//
//   fault_drill FRONT USER PASSWORD [LOGINS] [SECONDS]     (examples/fault-drill.sh drives it)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZantuVextCodes.h"
#include "ZantuVextTraderApi.h"
#include "examples/DemoSupport.h"

namespace {

namespace code = ZantuVextCode;

class DrillSpi : public CZantuVextTraderSpi {
  public:
    DrillSpi(std::string user, std::string password, demo::Progress& progress)
        : User(std::move(user)), Password(std::move(password)), Seen(progress) {}
    CZantuVextTraderApi* Api = nullptr;

    void OnConnected() override {
        std::printf("connected: logging in\n");
        CZantuVextLoginRequest login{};
        demo::Copy(login.BrokerCode, "0001");
        demo::Copy(login.UserCode, User.c_str());
        demo::Copy(login.LoginPassword, Password.c_str());
        Api->SubmitLogin(&login, ++Request);
    }
    void OnDisconnected(int reason) override {
        std::printf("disconnected (%d): the library reconnects\n", reason);
    }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* status, int, bool) override {
        if (!demo::Succeeded(status)) {
            Seen.Fail("login refused: " + demo::Status(status));
            return;
        }
        const int n = ++Logins;
        std::printf("logged in (%d)\n", n);
        // One order per login, far below the market so that it rests.
        CZantuVextInputOrder order{};
        demo::Copy(order.InvestorCode, User.c_str());
        demo::Copy(order.InstrumentCode, "cu2409");
        demo::Copy(order.ExchangeCode, "SHFE");
        demo::Copy(order.OrderRef, std::to_string(n).c_str());
        order.PriceKind = code::PriceKind::Limit;
        order.Side = code::Side::Buy;
        order.OpenClose[0] = code::OpenClose::Open;
        order.Price = 70000;
        order.Quantity = 1;
        order.TimeRule = code::TimeRule::Day;
        order.VolumeRule = code::VolumeRule::Any;
        Api->SubmitOrder(&order, ++Request);
        Seen.Count("logged in");
    }
    void OnOrderInsertReply(CZantuVextInputOrder* order, CZantuVextRspInfo* status, int, bool) override {
        std::printf("order %s rejected: %s\n", order != nullptr ? order->OrderRef : "?",
                    demo::Status(status).c_str());
        Seen.Count("order answered");
    }
    void OnOrderUpdate(CZantuVextOrder* order) override {
        std::printf("order %s: state %c, left %d\n", order->OrderRef, order->OrderState,
                    order->RemainingQuantity);
        Seen.Count("order answered");
    }

  private:
    const std::string User;
    const std::string Password;
    demo::Progress& Seen;
    std::atomic<int> Request{0};
    std::atomic<int> Logins{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: fault_drill FRONT USER PASSWORD [LOGINS] [SECONDS]\n", stderr);
        return 2;
    }
    const int logins = argc > 4 ? std::atoi(argv[4]) : 2;
    const demo::Seconds bound(argc > 5 ? std::atoi(argv[5]) : 30);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    demo::Progress progress;
    DrillSpi spi(argv[2], argv[3], progress);
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    spi.Api = api;
    api->SetSpi(&spi);
    std::string front = argv[1];
    api->AddFront(&front[0]);
    api->SetPrivateResumeMode(2);
    api->SetPublicResumeMode(2);
    int result = 0;
    try {
        api->Init();
        progress.Require("logged in", bound, logins);
        progress.Require("order answered", bound, logins);
        std::printf("done: %d logins, every order answered\n", logins);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        result = 1;
    }
    api->Release();
    return result;
}
