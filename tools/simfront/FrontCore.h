// The whole simulated front without sockets: the shared market, the trading desk and the market-data
// desk. The network shell (or a test) opens and closes clients, hands in each received payload and
// calls Tick at the quote rate; packages come out through the outbox. Core thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "tools/simfront/CoreTypes.h"
#include "tools/simfront/Faults.h"
#include "tools/simfront/FrontSetup.h"
#include "tools/simfront/LogGate.h"
#include "tools/simfront/MarketState.h"
#include "tools/simfront/QuoteDesk.h"
#include "tools/simfront/ReplayFeed.h"
#include "tools/simfront/ReplayMarket.h"
#include "tools/simfront/TradeDesk.h"

namespace simfront {

class CFrontCore {
  public:
    CFrontCore(FrontSetup setup, CoreOptions options, COutbox& out);

    // A client connected on a channel; it gets the next session number.
    void Open(uint32_t client, Channel channel);
    void Close(uint32_t client);
    // The client has logged in on its channel.
    bool LoggedIn(uint32_t client) const;
    // One received payload. A payload without an API head is ignored; so is a ServiceNo that neither
    // protocol knows.
    void Receive(uint32_t client, uint8_t* payload, uint32_t length);
    // One market step: the synthetic market moves, resting orders it crosses fill, quotes go out.
    // Nothing while replaying.
    void Tick();

    // The replay (CoreOptions::Replay). The replay time of the next row to play; nothing at its end.
    std::optional<int64_t> NextReplayTime();
    // Plays the rows due by replay time until, at most most of them: each becomes its instrument's
    // market, fills the resting orders it reaches and goes to the instrument's subscribers. A row no
    // subscriber could receive unchanged is skipped, counted and reported. Returns the rows played.
    size_t Play(int64_t until, size_t most);
    struct ReplayStatus {
        int64_t Time = 0;      // the replay clock
        uint64_t Played = 0;   // rows played (sent to the subscribers of their instrument)
        uint64_t Skipped = 0;  // bad rows: by the reader, without an exchange time, or unsendable
        uint64_t Total = 0;    // good rows the recordings hold
        bool Ended = false;
    };
    bool Replaying() const { return Options.Replay != nullptr; }
    ReplayStatus Replay() const;
    // Some market-data client is subscribed to some instrument.
    bool Subscribed() const { return QuotePtr->Subscribed(); }

    // The trading day, YYYY-MM-DD: held here only, the desks read it from here.
    const std::string& TradeDate() const { return Date; }
    // The end of the trading day: the day becomes date and the resting day orders are cancelled with
    // their notifications. Positions stay as they are (today's lots remain; no settlement is made).
    void RollDay(const std::string& date);
    int64_t SessionIDOf(uint32_t sessionNumber) const {
        return static_cast<int64_t>((uint64_t{Options.FrontID} << 32) | sessionNumber);
    }
    CMarketState& Market() { return *MarketPtr; }
    // Every log line of the front passes here: the shell's lines about a client too.
    CLogGate& Log() { return Logs; }
    CTradeDesk& Trading() { return *TradePtr; }
    CFaults& Faults() { return FaultTable; }
    // Who a client is, for the faults: its port kind and the user logged in on it (null before login).
    LinkInfo InfoOf(uint32_t client) const;
    // The session number a client was given, 0 for none.
    uint32_t SessionOf(uint32_t client) const;
    // Client ids and their port kinds, in the order they connected.
    const std::map<uint32_t, Channel>& Clients() const { return Channels; }

  private:
    void PlayRow(const ReplayRow& row, bool publish);

    int64_t ReplayNow = 0;  // first: the clock of Options reads it
    const FrontSetup Setup;
    const CoreOptions Options;
    std::string Date;
    CLogGate Logs;
    CFaults FaultTable;
    std::unique_ptr<CMarketState> MarketPtr;
    std::unique_ptr<CTradeDesk> TradePtr;
    std::unique_ptr<CQuoteDesk> QuotePtr;
    std::map<uint32_t, Channel> Channels;
    std::unordered_map<uint32_t, uint32_t> Sessions;
    uint32_t LastSession = 0;
    std::unique_ptr<CReplayMarket> Recorded;
    ReplayRow Pending;
    bool HasPending = false;
    bool Ended = false;
    uint64_t Played = 0;
    uint64_t Unsendable = 0;
};

}  // namespace simfront
