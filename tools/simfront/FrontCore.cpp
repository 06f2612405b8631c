// Routing of clients and payloads to the two desks, and the market step.
#include "tools/simfront/FrontCore.h"

#include <ctime>

#include "codec/Fields.h"

namespace simfront {

WallTime LocalWallTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return {date, time};
}

CFrontCore::CFrontCore(FrontSetup setup, CoreOptions options, COutbox& out)
    : Setup(std::move(setup)),
      Options(std::move(options)),
      Date(!Options.TradeDate.empty() ? Options.TradeDate
                                      : (Options.Clock ? Options.Clock() : LocalWallTime()).Date),
      Logs(Options.Log, CLogGate::Clock::now, Options.MustLog),
      MarketPtr(std::make_unique<CMarketState>(Setup, Options.Seed)),
      TradePtr(std::make_unique<CTradeDesk>(*MarketPtr, Options, Date, Logs, out, FaultTable)),
      QuotePtr(std::make_unique<CQuoteDesk>(
          *MarketPtr, Options, Date, Logs,
          [this](const std::string& user, const std::string& password) {
              return TradePtr->Authenticate(user, password);
          },
          out)) {}

void CFrontCore::Open(uint32_t client, Channel channel) {
    Channels[client] = channel;
    Sessions[client] = ++LastSession;
    const int64_t sessionId = SessionIDOf(LastSession);
    if (channel == Channel::Trade)
        TradePtr->Open(client, sessionId);
    else
        QuotePtr->Open(client, sessionId);
}

void CFrontCore::Close(uint32_t client) {
    const auto it = Channels.find(client);
    if (it == Channels.end()) return;
    if (it->second == Channel::Trade)
        TradePtr->Close(client);
    else
        QuotePtr->Close(client);
    Channels.erase(it);
    Sessions.erase(client);
    Logs.Forget(client);
}

uint32_t CFrontCore::SessionOf(uint32_t client) const {
    const auto it = Sessions.find(client);
    return it == Sessions.end() ? 0 : it->second;
}

LinkInfo CFrontCore::InfoOf(uint32_t client) const {
    const auto it = Channels.find(client);
    if (it == Channels.end()) return {client, Channel::Trade, nullptr};
    return {client, it->second,
            it->second == Channel::Trade ? TradePtr->UserOf(client) : QuotePtr->UserOf(client)};
}

bool CFrontCore::LoggedIn(uint32_t client) const {
    const auto it = Channels.find(client);
    if (it == Channels.end()) return false;
    return it->second == Channel::Trade ? TradePtr->LoggedIn(client) : QuotePtr->LoggedIn(client);
}

void CFrontCore::Receive(uint32_t client, uint8_t* payload, uint32_t length) {
    const auto it = Channels.find(client);
    if (it == Channels.end()) return;
    const CLogGate::CCharge charge(Logs, client);
    // Without an API head there is no ServiceNo to act on: such a payload is not a package.
    CKDXPackage view;
    view.Attach(payload, 0, length, nullptr);
    if (view.FindElement(fld::ApiHead.Tag) < 0) {
        Logs.Line("client " + std::to_string(client) + ": payload without API head ignored");
        return;
    }
    CAPIPackage package;
    package.OpenPackage(payload, length);
    if (it->second == Channel::Trade)
        TradePtr->Handle(client, package);
    else
        QuotePtr->Handle(client, package);
}

void CFrontCore::Tick() {
    MarketPtr->Synthetic.Step();
    TradePtr->CrossResting();
    QuotePtr->Publish();
}

}  // namespace simfront
