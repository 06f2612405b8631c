// Routing of clients and payloads to the two desks, and the market step.
#include "tools/simfront/FrontCore.h"

#include <ctime>

#include "codec/Fields.h"

namespace simfront {

// Takes the current wall time in local time and formats it as YYYY-MM-DD and HH:MM:SS. Each
// 16-byte buffer holds its 10 or 8 characters plus the terminator. It is the clock used when the
// options give none.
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

namespace {

// Caps the log lines PlayRow writes about skipped rows. Rows past the twentieth are still counted
// in Unsendable, but they are no longer logged.
constexpr int MaxUnsendableLines = 20;

// Replaying, the replay clock is the front's clock.
CoreOptions WithReplayClock(CoreOptions options, const int64_t& now) {
    if (options.Replay) {
        // The lambda holds now by reference, so each call formats the replay time current at that
        // moment. The referenced value must outlive the options. The core passes its own
        // ReplayNow, which is declared and built before Options.
        options.Clock = [&now] {
            WallTime wall;
            FormatReplayTime(now, wall.Date, wall.Time);
            return wall;
        };
    }
    return options;
}

// The trading day: as given, the recording's, or the clock's.
std::string TradeDateOf(const CoreOptions& options) {
    // A given date wins. Next comes the recording's trading day, but only as exactly eight digits,
    // rewritten from YYYYMMDD to YYYY-MM-DD. Otherwise the date comes from the clock; when
    // replaying, that clock already formats the first recorded time through ReplayNow.
    if (!options.TradeDate.empty()) return options.TradeDate;
    if (options.Replay) {
        const std::string& day = options.Replay->TradingDay();
        if (day.size() == 8 && day.find_first_not_of("0123456789") == std::string::npos)
            return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
    }
    return (options.Clock ? options.Clock() : LocalWallTime()).Date;
}

}  // namespace

// Members are built in declaration order, and that order matters here. ReplayNow starts at the
// first recorded time before Options takes a clock reading it. Options exists before Date is
// derived from it. The market exists before the desks that take it by reference. The trading desk
// exists before the quote desk whose logins it authenticates.
CFrontCore::CFrontCore(FrontSetup setup, CoreOptions options, COutbox& out)
    : ReplayNow(options.Replay ? options.Replay->FirstTime() : 0),
      Setup(std::move(setup)),
      Options(WithReplayClock(std::move(options), ReplayNow)),
      Date(TradeDateOf(Options)),
      Logs(Options.Log, CLogGate::Clock::now, Options.MustLog),
      MarketPtr(std::make_unique<CMarketState>(Setup, Options.Seed)),
      TradePtr(std::make_unique<CTradeDesk>(*MarketPtr, Options, Date, Logs, out, FaultTable)),
      QuotePtr(std::make_unique<CQuoteDesk>(
          *MarketPtr, Options, Date, Logs,
          [this](const std::string& user, const std::string& password) {
              // TradePtr is read when a login arrives, not at construction, and it has been set by
              // then.
              return TradePtr->Authenticate(user, password);
          },
          out)) {
    // Recorded exists only when replaying. PlayRow dereferences it unchecked, which is why only
    // the replay paths reach PlayRow.
    if (Options.Replay) {
        Recorded = std::make_unique<CReplayMarket>(Setup.Instruments);
        MarketPtr->UseSource(*Recorded);
    }
}

void CFrontCore::RollDay(const std::string& date) {
    // The date is changed before the trading desk ends its day.
    Date = date;
    TradePtr->EndDay();
}

void CFrontCore::Open(uint32_t client, Channel channel) {
    Channels[client] = channel;
    // Numbers start at 1 because of the pre-increment, so SessionOf can use 0 for none. Reopening
    // a known client id overwrites its channel and gives it a fresh number. With FrontID 1 and
    // number 3, the SessionID is 2^32 + 3 = 4294967299.
    Sessions[client] = ++LastSession;
    const int64_t sessionId = SessionIDOf(LastSession);
    if (channel == Channel::Trade)
        TradePtr->Open(client, sessionId);
    else
        QuotePtr->Open(client, sessionId);
}

void CFrontCore::Close(uint32_t client) {
    const auto it = Channels.find(client);
    // An unknown or already closed client is ignored, so a second Close does nothing. The desk is
    // closed first, then the maps are cleared, then the log gate writes or keeps the client's
    // dropped count.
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
    // An unknown client reads as 0, the number Open never hands out.
    return it == Sessions.end() ? 0 : it->second;
}

LinkInfo CFrontCore::InfoOf(uint32_t client) const {
    const auto it = Channels.find(client);
    // An unknown client looks like a trade link with no user, the same as one not yet logged in.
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
    // Payloads of a client no longer open are dropped silently.
    if (it == Channels.end()) return;
    // While charge lives, lines logged without a client during the desk's handling are charged to
    // this client. The previous client is restored when Receive returns.
    const CLogGate::CCharge charge(Logs, client);
    // Without an API head there is no ServiceNo to act on: such a payload is not a package.
    CKDXPackage view;
    // A lightweight view is used only to look for the head tag. FindElement returns a negative
    // index when the tag is absent.
    view.Attach(payload, 0, length, nullptr);
    if (view.FindElement(fld::ApiHead.Tag) < 0) {
        Logs.Line("client " + std::to_string(client) + ": payload without API head ignored");
        return;
    }
    // Only a payload that carries the head is opened fully and routed by the channel the client
    // connected on.
    CAPIPackage package;
    package.OpenPackage(payload, length);
    if (it->second == Channel::Trade)
        TradePtr->Handle(client, package);
    else
        QuotePtr->Handle(client, package);
}

void CFrontCore::Tick() {
    // While replaying, the market comes from the recording, and Play crosses and publishes per
    // instrument instead.
    if (Replaying()) return;
    MarketPtr->Synthetic.Step();
    // Resting orders are crossed against the moved market before its quotes go out.
    TradePtr->CrossResting();
    QuotePtr->Publish();
}

}  // namespace simfront

namespace simfront {

std::optional<int64_t> CFrontCore::NextReplayTime() {
    // The next row is read ahead into Pending and held there until Play takes it by clearing
    // HasPending. Repeated calls therefore return the same time without consuming anything. Ended
    // is sticky, so later calls return nothing.
    if (!Replaying()) return std::nullopt;
    while (!HasPending && !Ended) {
        if (!Options.Replay->Next(Pending)) {
            Ended = true;
            const ReplayTally& t = Options.Replay->Tally();
            Logs.Line("replay ended: " + std::to_string(Played) + " quote(s) played, " +
                      std::to_string(t.BadRows + Unsendable) + " bad row(s) skipped, " +
                      std::to_string(t.TimeBackwards) + " time(s) going back, " +
                      std::to_string(t.Truncated) + " file(s) cut short");
            break;
        }
        // Nanoseconds become seconds, then seconds of the day. The second modulo keeps negative
        // times in range: -1e9 gives -1 % 86400 = -1, then +86400 = 86399. A time of 3600e9 gives
        // 3600.
        const int64_t ofDay = ((Pending.Time / 1000000000) % 86400 + 86400) % 86400;
        // The comparison is strict, so a row exactly at --to still plays. The first later row ends
        // the replay without being applied.
        if (Options.ReplayTo >= 0 && ofDay > Options.ReplayTo) {
            Ended = true;
            Logs.Line("replay ended at --to: " + std::to_string(Played) + " quote(s) played");
            break;
        }
        if (Options.ReplayFrom >= 0 && ofDay < Options.ReplayFrom) {
            // Rows before --from are applied to the market but not published or counted. The book
            // at --from therefore holds their state.
            PlayRow(Pending, false);
            continue;
        }
        HasPending = true;
    }
    if (!HasPending) return std::nullopt;
    return Pending.Time;
}

size_t CFrontCore::Play(int64_t until, size_t most) {
    size_t played = 0;
    // Each row taken counts toward most and toward the return value, whether PlayRow applies it or
    // skips it. Playing stops at the first row later than until, which stays pending for the next
    // call.
    while (played < most) {
        const std::optional<int64_t> next = NextReplayTime();
        if (!next || *next > until) break;
        HasPending = false;
        PlayRow(Pending, true);
        ++played;
    }
    return played;
}

void CFrontCore::PlayRow(const ReplayRow& row, bool publish) {
    const std::optional<size_t> i = MarketPtr->Find(TextOf(row.Quote.Snapshot.InstrumentCode));
    // This reason stands when the lookup fails. Apply is then not called because of the short
    // circuit; otherwise Apply may replace the reason.
    std::string reason = "instrument not defined";
    if (!i || !Recorded->Apply(*i, row.Quote.Snapshot, reason)) {
        // The post-increment compares the old count, so skips 0 through 19 are logged: 20 lines at
        // most.
        if (Unsendable++ < MaxUnsendableLines)
            Logs.Line("replay: " + Options.Replay->FileName(row.File) + ":" + std::to_string(row.Quote.Line) +
                      ": row skipped: " + reason);
        return;
    }
    // The clock only moves forward, even when a row's time goes back. Rows applied before --from
    // advance it too.
    ReplayNow = std::max(ReplayNow, row.Time);
    if (!publish) return;
    // Only the row's own instrument is crossed and sent out.
    TradePtr->CrossResting(*i);
    QuotePtr->Publish(*i);
    ++Played;
}

CFrontCore::ReplayStatus CFrontCore::Replay() const {
    ReplayStatus status;
    // Without a replay, the status keeps its zero defaults and is not ended.
    if (!Replaying()) return status;
    const ReplayTally& t = Options.Replay->Tally();
    status.Time = ReplayNow;
    status.Played = Played;
    // Skips from the reader and skips here are reported as one count.
    status.Skipped = t.BadRows + Unsendable;
    status.Total = Options.Replay->Rows();
    status.Ended = Ended;
    return status;
}

}  // namespace simfront
