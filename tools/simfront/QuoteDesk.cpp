// Market-data protocol handlers and quote publishing.
#include "tools/simfront/QuoteDesk.h"

#include <map>
#include <utility>

#include "codec/ReplyReading.h"
#include "quot/session/QuotDispatcher.h"
#include "quot/session/QuotRecords.h"
#include "tools/simfront/Packages.h"
#include "trade/session/RequestEncoders.h"
#include "trade/session/TradeRecords.h"

namespace simfront {
namespace {

// The market-data requests, named after the session operations that send them.
enum QuotServiceNo : uint16_t {
// Each table row gives an enumerator named after its operation plus "No" (SubmitLoginNo,
// SubscribeQuotNo, ...), which is what Handle switches on.
#define KDX_QUOT_SERVICE(serviceNo, operation, record) operation##No = serviceNo,
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE
};

// True for every number in the market-data table, including the ones Handle has no case for.
bool IsQuotRequest(uint16_t serviceNo) {
    switch (serviceNo) {
#define KDX_QUOT_SERVICE(serviceNo, operation, record) case serviceNo:
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE
        return true;
        default:
            return false;
    }
}

quot::RspInfo Status(SimError error, const std::string& detail = {}) {
    return MakeRspInfo<quot::RspInfo>(error, detail);
}

}  // namespace

CQuoteDesk::CQuoteDesk(const CMarketState& market, const CoreOptions& options, const std::string& tradeDate,
                       CLogGate& log, Authenticator authenticate, COutbox& out)
    : Market(market),
      Options(options),
      TradeDate(tradeDate),
      Logs(log),
      Authenticate(std::move(authenticate)),
      Out(out) {}

// operator[] creates the entry on first use; reopening a client already present only replaces its
// SessionID and keeps its user and subscriptions.
void CQuoteDesk::Open(uint32_t client, int64_t sessionId) {
    Clients[client].SessionID = sessionId;
}

// Dropping the entry drops its subscriptions too, so Publish stops sending to this client.
void CQuoteDesk::Close(uint32_t client) {
    Clients.erase(client);
}

// An empty User counts as not logged in, so null comes back both for an unknown client and before
// a successful login.
const std::string* CQuoteDesk::UserOf(uint32_t client) const {
    const auto it = Clients.find(client);
    return it == Clients.end() || it->second.User.empty() ? nullptr : &it->second.User;
}

bool CQuoteDesk::LoggedIn(uint32_t client) const {
    const auto it = Clients.find(client);
    return it != Clients.end() && !it->second.User.empty();
}

// A package from a client that was never opened, or was already closed, is dropped without a
// reply.
void CQuoteDesk::Handle(uint32_t id, CAPIPackage& package) {
    const auto it = Clients.find(id);
    if (it == Clients.end()) return;
    Client& c = it->second;
    switch (package.ServiceNo) {
        case 0:  // heartbeat
            return;
        case SubmitLoginNo:
            return OnLogin(id, c, package);
        case SubmitLogoutNo:
            return OnLogout(id, c, package);
        case SubscribeQuotNo:
            return OnSubscription<quot::QuotSubscribeReq, quot::QuotSubscribeRsp>(id, c, package, true);
        case UnsubscribeQuotNo:
            return OnSubscription<quot::QuotUnSubscribeReq, quot::QuotUnSubscribeRsp>(id, c, package, false);
        default:
            break;
    }
    // The history queries of the protocol, which this front does not serve.
    if (IsQuotRequest(package.ServiceNo)) {
        Out.Deliver(id, Reply(package.ServiceNo + 1, package.RequestID, Status(SimError::NotOffered),
                              static_cast<const quot::RspInfo*>(nullptr)));
        return;
    }
    // A trading program pointed at this port: told so, never left waiting. An order entry is echoed so
    // that its rejection reaches the program.
    if (const uint16_t replyNo = TradeReplyNoOf(package.ServiceNo)) {
        const trade::RspInfo status = MakeRspInfo<trade::RspInfo>(SimError::MarketDataPort);
        trade::InputOrder order{};
        // Only ServiceNo 122 and 159 are read as an order; when that read fails, the status goes
        // out without a record.
        const bool echoed =
            (package.ServiceNo == 122 || package.ServiceNo == 159) && ReadElement(package, order);
        Out.Deliver(id, Reply(replyNo, package.RequestID, status, echoed ? &order : nullptr));
        Log("quote client " + std::to_string(id) + ": trading ServiceNo " +
            std::to_string(package.ServiceNo) + " answered with: " + TextOf(SimError::MarketDataPort));
        return;
    }
    Log("quote client " + std::to_string(id) + ": ServiceNo " + std::to_string(package.ServiceNo) +
        " ignored");
}

void CQuoteDesk::OnLogin(uint32_t id, Client& c, CAPIPackage& package) {
    quot::LoginReq req;
    (void)ReadElement(package, req);
    const std::string user = TextOf(req.InvestorID);
    SimError error = Authenticate(user, TextOf(req.InvestorPassword));
    // A different user logging in on a client that already has one is refused; the same user
    // logging in again succeeds.
    if (error == SimError::None && !c.User.empty() && c.User != user) error = SimError::OtherUserLoggedIn;
    quot::LoginRsp rsp{};
    SetText(rsp.InvestorID, user);
    SetText(rsp.TradeDate, TradeDate);
    SetText(rsp.SysName, "simfront");
    rsp.SessionID = c.SessionID;
    // User changes only on success, yet the reply goes out either way and carries the SessionID
    // given at Open.
    if (error == SimError::None) c.User = user;
    Out.Deliver(id, Reply(SubmitLoginNo + 1, package.RequestID, Status(error), &rsp));
    Log("quote client " + std::to_string(id) + " login " + user + ": " +
        (error == SimError::None ? "ok" : TextOf(error)));
}

void CQuoteDesk::OnLogout(uint32_t id, Client& c, CAPIPackage& package) {
    quot::LogoutRsp rsp{};
    SetText(rsp.InvestorID, c.User);
    // Logout without a user is answered NotLoggedIn, but the user and every subscription are
    // cleared in both cases.
    const SimError error = c.User.empty() ? SimError::NotLoggedIn : SimError::None;
    c.User.clear();
    c.Instruments.clear();
    Out.Deliver(id, Reply(SubmitLogoutNo + 1, package.RequestID, Status(error), &rsp));
}

template <typename Req, typename Rsp>
void CQuoteDesk::OnSubscription(uint32_t id, Client& c, CAPIPackage& package, bool subscribe) {
    Req req;
    (void)ReadElement(package, req);
    Rsp rsp{};
    translate::CopyText(rsp.InstrumentID, req.InstrumentID);
    const std::optional<size_t> instrument = Market.Find(TextOf(req.InstrumentID));
    SimError error = SimError::None;
    // The login check comes first, so a client not logged in gets NotLoggedIn even for an unknown
    // instrument; only UnknownInstrument carries the instrument name as detail.
    if (c.User.empty())
        error = SimError::NotLoggedIn;
    else if (!instrument)
        error = SimError::UnknownInstrument;
    const uint16_t replyNo = (subscribe ? SubscribeQuotNo : UnsubscribeQuotNo) + 1;
    // The reply is delivered before the subscription is changed, so it always precedes the first
    // quote pushed below.
    Out.Deliver(
        id, Reply(replyNo, package.RequestID,
                  Status(error, error == SimError::UnknownInstrument ? TextOf(req.InstrumentID) : ""), &rsp));
    if (error != SimError::None) return;
    if (!subscribe) {
        // Unsubscribing an instrument that was not subscribed is still answered with success.
        c.Instruments.erase(*instrument);
        return;
    }
    // A new subscriber sees the market at once rather than at the next step.
    if (c.Instruments.insert(*instrument).second && Market.Source().HasQuote(*instrument))
        Out.Deliver(id, QuotePackage(*instrument));
}

Payload CQuoteDesk::QuotePackage(size_t instrument) const {
    Payload bytes;
    QuotePackage(instrument, bytes);
    return bytes;
}

void CQuoteDesk::QuotePackage(size_t instrument, Payload& bytes) const {
    // A source that does not stamp quotes gets an empty WallTime; otherwise the injected Clock is
    // used when set, else local time.
    const WallTime now = !Market.Source().StampsQuotes() ? WallTime{}
                         : Options.Clock                 ? Options.Clock()
                                                         : LocalWallTime();
    quot::Quot quote;
    Market.FillQuot(quote, instrument, TradeDate, now.Date, now.Time);
    // Pushed quotes carry RequestID 0 under the pushed-quote ServiceNo.
    COutPackage out(quot::PushedQuoteServiceNo, 0);
    (void)out.Write(quote);
    out.BytesInto(bytes);
}

void CQuoteDesk::Publish() {
    // Keyed by instrument, so one instrument subscribed by many clients is encoded once per call.
    std::map<size_t, Payload> quotes;  // built once per instrument and step
    for (const auto& [id, c] : Clients) {
        for (const size_t instrument : c.Instruments) {
            auto it = quotes.find(instrument);
            if (it == quotes.end()) it = quotes.emplace(instrument, QuotePackage(instrument)).first;
            Out.Deliver(id, it->second);
        }
    }
}

void CQuoteDesk::Publish(size_t instrument) {
    // The bytes of the last quote published lend their memory to this one (taken, so that a quote
    // published from within a delivery builds its own).
    Payload quote = std::move(Spare);
    bool built = false;
    for (const auto& [id, c] : Clients) {
        if (c.Instruments.count(instrument) == 0) continue;
        // std::exchange returns the old flag, so the quote is built at the first subscriber only;
        // with no subscriber nothing is built and Spare gets its memory back unchanged.
        if (!std::exchange(built, true)) QuotePackage(instrument, quote);
        Out.Deliver(id, quote);
    }
    Spare = std::move(quote);
}

// Stops at the first client with any instrument; false when there are no clients.
bool CQuoteDesk::Subscribed() const {
    for (const auto& [id, c] : Clients) {
        if (!c.Instruments.empty()) return true;
    }
    return false;
}

}  // namespace simfront
