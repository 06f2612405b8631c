// Sessions and flows of the trade desk: login, logout, password change, flow subscription and the
// notifications of the private flow.
#include "tools/simfront/TradeDesk.h"

#include <utility>

#include "codec/ReplyReading.h"
#include "tools/simfront/TradeDeskParts.h"

namespace simfront {
namespace {

using desk::Status;
constexpr uint16_t FlowSubscribeReplyNo = trade::FlowSubscribeServiceNo + 1;

// The market status every exchange announces on the public flow when the front starts.
constexpr char TradingStatus = '2';
const char TradingStatusText[] = "continuous trading";
// The status of an exchange with an instrument halted; the text names the instrument.
constexpr char HaltedStatus = '4';

}  // namespace

CTradeDesk::CTradeDesk(CMarketState& market, const CoreOptions& options, const std::string& tradeDate,
                       CLogGate& log, COutbox& out, CFaults& faults)
    : Market(market), Options(options), TradeDate(tradeDate), Logs(log), Out(out), Faults(faults) {
    for (const AccountSpec& definition : market.Setup.Accounts) {
        const auto [it, added] = Accounts.try_emplace(definition.User);
        Account& account = it->second;
        account.Definition = definition;
        if (added) account.Owner = Accounts.size();
        account.OrderAllowance = options.MaxOrdersPerSecond;
    }
    for (const ExchangeSpec& exchange : market.Setup.Exchanges)
        PublishMarketStatus(exchange.ID, TradingStatus, TradingStatusText);
}

void CTradeDesk::PublishMarketStatus(const std::string& exchange, char status, const std::string& text) {
    trade::MarketStatusNty record{};
    record.MarketStatus = status;
    SetText(record.MarketStatusDesc, text);
    SetText(record.ExchangeID, exchange);
    PublicJournal.Append(FlowNotice(desk::PublicFlowServiceNo, desk::MarketStatusNotice,
                                    PublicJournal.NextSequence(), record));
    const Payload& stored = PublicJournal.At(PublicJournal.Last());
    for (const auto& [id, client] : Clients) {
        if (client.Public) Send(id, stored);
    }
}

void CTradeDesk::AnnounceInstrument(size_t instrument, bool halted) {
    const InstrumentSpec& s = Market.Definition(instrument);
    PublishMarketStatus(s.Exchange, halted ? HaltedStatus : TradingStatus,
                        s.ID + (halted ? " halted" : " trading"));
}

const std::string* CTradeDesk::UserOf(uint32_t client) const {
    const auto it = Clients.find(client);
    return it == Clients.end() || it->second.User == nullptr ? nullptr : &it->second.User->Definition.User;
}

std::pair<uint32_t, uint32_t> CTradeDesk::FlowPositions(uint32_t client) const {
    const auto it = Clients.find(client);
    if (it == Clients.end() || it->second.User == nullptr) return {0, 0};
    return {it->second.Private ? it->second.User->PrivateFlow.Last() : 0,
            it->second.Public ? PublicJournal.Last() : 0};
}

WallTime CTradeDesk::Now() const {
    return Options.Clock ? Options.Clock() : LocalWallTime();
}

void CTradeDesk::Send(uint32_t client, const Payload& payload) {
    Out.Deliver(client, payload);
}

void CTradeDesk::Open(uint32_t client, int64_t sessionId) {
    Clients[client].SessionID = sessionId;
}

void CTradeDesk::Close(uint32_t client) {
    Clients.erase(client);
}

bool CTradeDesk::LoggedIn(uint32_t client) const {
    const auto it = Clients.find(client);
    return it != Clients.end() && it->second.User != nullptr;
}

SimError CTradeDesk::Authenticate(const std::string& user, const std::string& password) const {
    const auto it = Accounts.find(user);
    if (it == Accounts.end()) return SimError::UnknownUser;
    if (it->second.Definition.Password != password) return SimError::WrongPassword;
    return SimError::None;
}

const Account* CTradeDesk::FindAccount(const std::string& user) const {
    const auto it = Accounts.find(user);
    return it == Accounts.end() ? nullptr : &it->second;
}

std::vector<uint32_t> CTradeDesk::ClientsOf(const std::string& user) const {
    std::vector<uint32_t> found;
    for (const auto& [id, client] : Clients) {
        if (client.User != nullptr && client.User->Definition.User == user) found.push_back(id);
    }
    return found;
}

void CTradeDesk::Handle(uint32_t client, CAPIPackage& package) {
    Route(client, package);
    Retire();
}

void CTradeDesk::Route(uint32_t client, CAPIPackage& package) {
    const auto it = Clients.find(client);
    if (it == Clients.end()) return;
    Request r{client, it->second, package};
    switch (package.ServiceNo) {
        case 0:  // heartbeat
            return;
        case trade::FlowSubscribeServiceNo:
            return OnFlowSubscribe(r);
        case 116:
            return OnLogin(r);
        case 118:
            return OnLogout(r);
        case 120:
            return OnChangePassword(r);
        case 122:
            return OnInputOrder(r, trade::Service<122>::ReplyNo);
        case 159:
            return OnInputOrder(r, trade::Service<159>::ReplyNo);
        case 127:
            return OnOrderCancel(r);
        default:
            return OnQueries(r);
    }
}

// ---- login, logout, password

void CTradeDesk::OnLogin(Request& r) {
    trade::LoginReq req;
    (void)ReadElement(r.Package, req);
    const std::string user = TextOf(req.InvestorID);
    SimError error = Authenticate(user, TextOf(req.InvestorPassword));
    if (error == SimError::None && r.Session.User != nullptr && r.Session.User->Definition.User != user) {
        error = SimError::OtherUserLoggedIn;
    }
    trade::LoginRsp rsp{};
    SetText(rsp.InvestorID, user);
    SetText(rsp.TradeDate, TradeDate);
    SetText(rsp.SysName, "simfront");
    rsp.SessionID = r.Session.SessionID;
    if (error == SimError::None) {
        Account& account = Accounts[user];
        SetText(rsp.InvestorName, account.Definition.Name);
        r.Session.User = &account;
        r.Session.Private = r.Session.Public = false;
        r.Session.ProductInfo = TextOf(req.UserProductInfo);
    }
    Send(r.ClientID, Reply(trade::Service<116>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
    Log("trade client " + std::to_string(r.ClientID) + " login " + user + ": " +
        (error == SimError::None ? "ok" : TextOf(error)));
}

void CTradeDesk::OnLogout(Request& r) {
    trade::LogoutRsp rsp{};
    const SimError error = r.Session.User == nullptr ? SimError::NotLoggedIn : SimError::None;
    if (r.Session.User != nullptr) SetText(rsp.InvestorID, r.Session.User->Definition.User);
    r.Session.User = nullptr;
    r.Session.Private = r.Session.Public = false;
    Send(r.ClientID, Reply(trade::Service<118>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
}

void CTradeDesk::OnChangePassword(Request& r) {
    trade::ChangePasswordReq req;
    (void)ReadElement(r.Package, req);
    trade::ChangePasswordRsp rsp{};
    SimError error = SimError::None;
    Account* account = r.Session.User;
    if (account == nullptr)
        error = SimError::NotLoggedIn;
    else if (req.InvestorID[0] != '\0' && TextOf(req.InvestorID) != account->Definition.User)
        error = SimError::InvestorMismatch;
    else if (TextOf(req.InvestorOldPassword) != account->Definition.Password)
        error = SimError::WrongPassword;
    else if (req.InvestorNewPassword[0] == '\0')
        error = SimError::EmptyNewPassword;
    if (account != nullptr) SetText(rsp.InvestorID, account->Definition.User);
    if (error == SimError::None) account->Definition.Password = TextOf(req.InvestorNewPassword);
    Send(r.ClientID, Reply(trade::Service<120>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
}

// ---- flows

void CTradeDesk::OnFlowSubscribe(Request& r) {
    COutPackage reply(FlowSubscribeReplyNo, r.Package.RequestID);
    Account* account = r.Session.User;
    if (account == nullptr) {
        (void)reply.Write(Status(SimError::NotLoggedIn));
        Send(r.ClientID, reply.Bytes());
        return;
    }
    (void)reply.Write(Status(SimError::None));
    CKDXRecordSet granted;
    (void)reply.Body().BeginRecordSet(fld::FlowSubscribeRspList.Tag, granted);
    struct Replay {
        const CFlowJournal* Journal;
        uint32_t From;
    };
    std::vector<Replay> replays;
    // Each flow is granted and replayed once per request: a repeated item is merged into the first.
    bool asked[2] = {false, false};
    WalkList<trade::FlowSubscribeReq>(
        r.Package, fld::FlowSubscribeReqList.Tag, [&](const trade::FlowSubscribeReq* item, int) {
            if (item == nullptr) return;
            const bool isPrivate = item->FlowID == trade::PrivateFlowID;
            if (!isPrivate && item->FlowID != trade::PublicFlowID) return;
            if (std::exchange(asked[isPrivate ? 0 : 1], true)) return;
            const CFlowJournal& journal = isPrivate ? account->PrivateFlow : PublicJournal;
            trade::FlowSubscribeRsp rsp{};
            rsp.FlowID = item->FlowID;
            rsp.PkgNo = static_cast<int32_t>(journal.Grant(static_cast<uint32_t>(item->PkgNo)));
            const RecordBindings bindings(rsp);
            (void)granted.AddRecord(bindings);
            replays.push_back({&journal, static_cast<uint32_t>(rsp.PkgNo)});
            (isPrivate ? r.Session.Private : r.Session.Public) = true;
        });
    Send(r.ClientID, reply.Bytes());
    // The client takes the granted positions from the reply first, then the packages after them, sent
    // as it reads; later notifications follow them.
    for (const Replay& replay : replays) {
        if (replay.From < replay.Journal->Last())
            Out.Stream(r.ClientID, std::make_unique<CJournalStream>(*replay.Journal, replay.From + 1,
                                                                    replay.Journal->Last()));
    }
    Log("trade client " + std::to_string(r.ClientID) + " subscribed " + std::to_string(replays.size()) +
        " flow(s)");
}

void CTradeDesk::Notify(Account& account, int32_t code, Payload package) {
    (void)code;
    account.PrivateFlow.Append(std::move(package));
    const Payload& stored = account.PrivateFlow.At(account.PrivateFlow.Last());
    for (const auto& [id, client] : Clients) {
        if (client.User == &account && client.Private) Send(id, stored);
    }
}

}  // namespace simfront
