/*
 * Adapts the public trader API onto a session object, translating requests into session requests,
 * answering some locally and translating session callbacks back to the user's callback object.
 * Requests run on the caller's threads, session callbacks on the I/O thread, and queued local
 * replies on the callback loop. The broker and user codes, trading day and login session id are
 * shared state: login, password-change requests and the login reply write them, and every
 * translation reads them through Context(). Each change bumps a counter, so notifications copy the
 * context again only after a change. Release clears the registered callback object first, then
 * stops the loop and the session, then deletes the object.
 */
#include "trade/api/VextTraderApiImpl.h"

#include <cstring>

#include "translate/DateText.h"
#include "translate/Numbers.h"
#include "translate/OrderCodes.h"
#include "translate/ReferenceCodes.h"
#include "translate/TextCopy.h"
#include "transport/Diagnostics.h"

using translate::CopyText;

namespace {

// Resume types of the calling program (0 from the start, 1 from the last position, 2 only new) are the
// flow modes 1, 2 and 3; any other type leaves the flow unsubscribed (0).
int ResumeModeOf(int resumeType) {
    return resumeType >= 0 && resumeType <= 2 ? resumeType + 1 : 0;
}

// Flow modes sent at a later login of the same trading day: both flows after their last position.
constexpr int ResumeAfterLastPosition = 2;

// Returns a shared, function-local, value-initialised Record when the pointer is null, so a null
// request is read as all-zero fields; callers only read it.
template <typename Record>
const Record& OrZero(const Record* record) {
    static const Record zero{};
    return record != nullptr ? *record : zero;
}

}  // namespace

CVextTraderApiImpl::CVextTraderApiImpl(CVOSKTradeApi* session)
    : Session(session), NotSupportedInfo(translate::NotSupportedRspInfo()) {
    // Registered at construction, so any session callback reaches this object.
    Session->SetSpi(this);
}

CVextTraderApiImpl::~CVextTraderApiImpl() = default;

// ---- Life

void CVextTraderApiImpl::Release() {
    // Cleared first: a queued reply's handler compares UserSpi with the object it captured and
    // returns, so nothing reaches the user while the loop and session are torn down.
    UserSpi.store(nullptr);
    // Waits for a running local reply unless called from one; queued ones are discarded.
    Loop.Stop();
    // The session waits for its I/O thread to leave its loop unless called from it; no session callback
    // reaches this object afterwards.
    Session->Release();
    // The destructor is private, so this is the only way to destroy the object, and the pointer is
    // dangling after Release returns.
    delete this;
}

void CVextTraderApiImpl::Init() {
    Loop.Start();
    Session->Init();
}

int CVextTraderApiImpl::Join() {
    // Waits on the callback loop only; the result is 0 whatever happened.
    Loop.Join();
    return 0;
}

const char* CVextTraderApiImpl::CurrentTradingDay() {
    // Empty until a successful login reply stores its date; a login for a different user clears
    // it.
    return TradingDay.Text();
}

void CVextTraderApiImpl::AddFront(char* frontAddress) {
    // A null entry means the address was not accepted; it is then dropped, and logged only when
    // diagnostics are on.
    const char* entry = translate::FrontEntryOf(frontAddress);
    if (entry != nullptr)
        Session->AddFront(entry);
    else if (diag::On())
        diag::FrontNotAdded(frontAddress);
}

void CVextTraderApiImpl::SetSpi(CZantuVextTraderSpi* spi) {
    UserSpi.store(spi);
}

void CVextTraderApiImpl::SetPrivateResumeMode(int resumeType) {
    // Read only when a successful login reply arrives, so it must be set before that reply to take
    // effect.
    PrivateResumeMode.store(ResumeModeOf(resumeType));
}

void CVextTraderApiImpl::SetPublicResumeMode(int resumeType) {
    PublicResumeMode.store(ResumeModeOf(resumeType));
}

tradeapi::ReplyContext CVextTraderApiImpl::Context() const {
    tradeapi::ReplyContext context{};
    {
        // The codes are copied under the mutex so a concurrent login cannot leave a half-written
        // code in the copy; the trading day is copied afterwards, outside this lock.
        std::lock_guard<std::mutex> lock(IdentityMutex);
        CopyText(context.BrokerCode, BrokerCode);
        CopyText(context.UserCode, UserCode);
    }
    TradingDay.CopyTo(context.TradingDay);
    return context;
}

const tradeapi::ReplyContext& CVextTraderApiImpl::NotificationContext() {
    // A change made after the count was read is seen by the next notification, as if it had come
    // after this one; the copy itself is always whole, taken under the locks.
    const uint64_t changes = ContextChanges.load(std::memory_order_acquire);
    // CopiedChanges starts at all ones, so the first notification copies the context even though
    // the count starts at 0.
    if (changes != CopiedChanges) {
        CopiedContext = Context();
        CopiedChanges = changes;
    }
    return CopiedContext;
}

// ---- Locally answered requests (callback thread)

int CVextTraderApiImpl::EchoIdentity(CZantuVextIdentityRequest* request, int requestId) {
    // The request is copied into the handler, so the caller may reuse its buffer as soon as this
    // returns; a null request yields a zero copy.
    Loop.Post([this, copy = OrZero(request), requestId] { DeliverIdentityEcho(&copy, requestId); });
    return 0;
}

void CVextTraderApiImpl::DeliverIdentityEcho(const CZantuVextIdentityRequest* copy, int requestId) {
    CZantuVextIdentityReply reply;
    tradeapi::BuildIdentityReply(reply, *copy);
    // Runs on the loop and queues a second item, so the echo takes two turns and the registered
    // object is checked when each one runs.
    PostReply(&CZantuVextTraderSpi::OnEchoIdentityReply, reply, &ZeroInfo, requestId);
}

int CVextTraderApiImpl::QueryZeroValue(void*, int requestId) {
    // A null status pointer is passed, so the user callback receives null status with the zero
    // record.
    return PostReply(&CZantuVextTraderSpi::OnZeroValueReply, CZantuVextZeroValue{0}, nullptr, requestId);
}

int CVextTraderApiImpl::SubmitConfirmation(CZantuVextConfirmation* request, int requestId) {
    CZantuVextConfirmation reply;
    // The context and wall clock are taken now, at the request, not when the reply is delivered.
    tradeapi::BuildConfirmation(reply, OrZero(request), Context(), translate::LocalWallClock());
    return PostReply(&CZantuVextTraderSpi::OnConfirmationReply, reply, &ZeroInfo, requestId);
}

int CVextTraderApiImpl::QueryConfirmation(void*, int requestId) {
    CZantuVextConfirmation reply;
    tradeapi::BuildConfirmationQuery(reply, Context(), translate::LocalWallClock());
    return PostReply(&CZantuVextTraderSpi::OnConfirmationQueryReply, reply, &ZeroInfo, requestId);
}

int CVextTraderApiImpl::QueryAccountProfile(void*, int requestId) {
    CZantuVextAccountProfile reply;
    tradeapi::BuildAccountProfile(reply, Context());
    return PostReply(&CZantuVextTraderSpi::OnAccountProfileReply, reply, &ZeroInfo, requestId);
}

int CVextTraderApiImpl::QueryInvestor(void*, int requestId) {
    // Built when the item runs, for the callback object registered then.
    Loop.Post([this, requestId] {
        // Unlike PostReply, the callback object and the context are both looked up when the item
        // runs, and there is no second check.
        CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
        if (spi == nullptr) return;
        CZantuVextInvestor reply;
        tradeapi::BuildInvestor(reply, Context());
        CZantuVextRspInfo status = ZeroInfo;
        spi->OnInvestorQueryReply(&reply, &status, requestId, true);
    });
    return 0;
}

// ---- Login, logout, password change

int CVextTraderApiImpl::SubmitLogin(CZantuVextLoginRequest* request, int requestId) {
    const CZantuVextLoginRequest& login = OrZero(request);
    char userCode[sizeof UserCode];
    // Copied once into a buffer of the stored code's size, so the comparison and the store below
    // use the same bounded text.
    CopyText(userCode, login.UserCode);
    {
        std::lock_guard<std::mutex> lock(IdentityMutex);
        // A new user starts without a trading day.
        if (!translate::SameText(userCode, UserCode)) TradingDay.Clear();
        CopyText(BrokerCode, login.BrokerCode);
        CopyText(UserCode, userCode);
    }
    // Bumped after the lock is released; the next notification then copies the new codes.
    ContextChanged();
    // Only the user code and password go to the session; the broker code is kept here for the
    // replies.
    trade::LoginReq session{};
    CopyText(session.InvestorID, userCode);
    CopyText(session.InvestorPassword, login.LoginPassword);
    return Session->SubmitLogin(&session, requestId);
}

int CVextTraderApiImpl::SubmitLogout(CZantuVextLogoutRecord*, int requestId) {
    // The request argument is ignored; the session request carries only the stored user code.
    return SendForUser<trade::LogoutReq>(&CVOSKTradeApi::SubmitLogout, requestId);
}

int CVextTraderApiImpl::SubmitPasswordChange(CZantuVextPasswordChange* request, int requestId) {
    const CZantuVextPasswordChange& change = OrZero(request);
    trade::ChangePasswordReq session{};
    {
        std::lock_guard<std::mutex> lock(IdentityMutex);
        CopyText(session.InvestorID, UserCode);
        // The whole change is kept so the reply can echo the passwords; a second change sent
        // before the first reply overwrites it, and that reply then echoes the later one.
        StoredPasswordChange = change;
    }
    CopyText(session.InvestorOldPassword, change.OldPassword);
    CopyText(session.InvestorNewPassword, change.NewPassword);
    return Session->SubmitChangePassword(&session, requestId);
}

void CVextTraderApiImpl::OnConnected() {
    if (CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi)) spi->OnConnected();
}

void CVextTraderApiImpl::OnDisconnected() {
    // The session gives no reason, so 0 is passed.
    if (CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi)) spi->OnDisconnected(0);
}

void CVextTraderApiImpl::OnLoginRsp(const trade::LoginRsp* record, const trade::RspInfo* info, int requestId,
                                    int) {
    if (diag::On()) diag::LoginResult(info);
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    if (spi == nullptr) return;
    CZantuVextLoginReply reply{};
    if (record != nullptr) {
        tradeapi::ToPublic(reply, *record, Context(), translate::LocalWallClock());
        // Stored only when a record arrived; orders use it to build their session id.
        LoginSessionId.store(record->SessionID);
    }
    CZantuVextRspInfo status{};
    // A missing status stays zero and therefore counts as a successful login.
    if (info != nullptr) status = translate::MakeRspInfo(info->RspNo, info->RspDesc);
    if (status.ErrorCode == 0) {
        const int privateMode = PrivateResumeMode.load();
        const int publicMode = PublicResumeMode.load();
        // With both modes 0, no flow subscription is sent.
        if (privateMode != 0 || publicMode != 0) {
            // A later login of the same trading day resumes both flows where they stopped.
            if (TradingDay.Equals(reply.TradingDate)) {
                (void)Session->SubscribeFlows(ResumeAfterLastPosition, ResumeAfterLastPosition);
            } else {
                (void)Session->SubscribeFlows(privateMode, publicMode);
            }
        }
        // The stored day is compared before this overwrite. Example: private mode 1 (from the
        // start) is sent as 2 when the reply's date equals the stored day. With a null record the
        // zeroed reply's date is stored.
        TradingDay.Store(reply.TradingDate);
        ContextChanged();
    }
    // Called last, since the user may release the object from inside the callback.
    spi->OnLoginReply(record != nullptr ? &reply : nullptr, &status, requestId, true);
}

void CVextTraderApiImpl::OnLogoutRsp(const trade::LogoutRsp* record, const trade::RspInfo* info,
                                     int requestId, int) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    if (spi == nullptr) return;
    CZantuVextLogoutRecord reply{};
    // The user code comes from the stored identity; the session record only decides whether a
    // reply pointer is passed.
    CopyText(reply.UserCode, Context().UserCode);
    CZantuVextRspInfo status{};
    if (info != nullptr) status = translate::MakeRspInfo(info->RspNo, info->RspDesc);
    spi->OnLogoutReply(record != nullptr ? &reply : nullptr, info != nullptr ? &status : nullptr, requestId,
                       true);
}

void CVextTraderApiImpl::OnChangePasswordRsp(const trade::ChangePasswordRsp* record,
                                             const trade::RspInfo* info, int requestId, int) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    if (spi == nullptr) return;
    CZantuVextPasswordChange reply{};
    {
        std::lock_guard<std::mutex> lock(IdentityMutex);
        // Echoes the stored request, not the session's record.
        CopyText(reply.UserCode, UserCode);
        CopyText(reply.OldPassword, StoredPasswordChange.OldPassword);
        CopyText(reply.NewPassword, StoredPasswordChange.NewPassword);
    }
    CZantuVextRspInfo status{};
    if (info != nullptr) status = translate::MakeRspInfo(info->RspNo, info->RspDesc);
    spi->OnPasswordChangeReply(record != nullptr ? &reply : nullptr, info != nullptr ? &status : nullptr,
                               requestId, true);
}

// ---- Orders

int CVextTraderApiImpl::SubmitOrder(CZantuVextInputOrder* order, int requestId) {
    const CZantuVextInputOrder& request = OrZero(order);
    CZantuVextRspInfo refusal;
    // A non-null result means refusal, with the reason written into refusal.
    if (translate::CheckOrderCodes(request.Side, request.OpenClose[0], refusal) != nullptr) {
        // Refused here, nothing sent: told on the callback thread with the caller's order as given.
        if (diag::On()) diag::Write("order %d refused before sending: %s", requestId, refusal.ErrorText);
        // Value is deduced as the record type, so the order is copied into the handler and the
        // caller's buffer may be freed.
        return PostReply(&CZantuVextTraderSpi::OnOrderInsertReply, request, &refusal, requestId);
    }
    trade::InputOrder session;
    // Front number x 2^32 + session number, the session number sign-extended: a negative session
    // number borrows from the front number.
    const int64_t login = LoginSessionId.load();
    // Example: LoginSessionId (3 << 32) + 5 gives front 3, session 5; before any login both parts
    // are 0.
    tradeapi::ToSession(
        session, request,
        translate::ToSessionId(translate::FrontNumberOf(login), translate::SessionNumberOf(login)));
    return Session->SubmitInputOrder(&session, requestId);
}

int CVextTraderApiImpl::SubmitOrderCancel(CZantuVextOrderAction* action, int requestId) {
    trade::OrderCancelReq session;
    // A null action is translated as an all-zero record.
    tradeapi::ToSession(session, OrZero(action));
    return Session->SubmitOrderCancel(&session, requestId);
}

void CVextTraderApiImpl::OnInputOrderRsp(const trade::InputOrder* record, const trade::RspInfo* info,
                                         int requestId, int) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    // An accepted order has no reply; a rejection without its echoed order has none either.
    if (spi == nullptr || info == nullptr || info->RspNo == 0 || record == nullptr) return;
    CZantuVextRspInfo status = translate::MakeRspInfo(info->RspNo, info->RspDesc);
    CZantuVextInputOrder reply;
    // The user's reply is rebuilt from the order the session echoed, plus the current context.
    tradeapi::ToPublic(reply, *record, Context());
    spi->OnOrderInsertReply(&reply, &status, requestId, true);
}

void CVextTraderApiImpl::OnOrderCancelRsp(const trade::OrderCancelRsp* record, const trade::RspInfo* info,
                                          int requestId, int) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    // A successful cancel gets no reply; a rejection without a record passes a null reply with the
    // status.
    if (spi == nullptr || info == nullptr || info->RspNo == 0) return;
    CZantuVextRspInfo status = translate::MakeRspInfo(info->RspNo, info->RspDesc);
    CZantuVextOrderAction reply{};
    if (record != nullptr) tradeapi::ToPublic(reply, *record, Context(), requestId);
    spi->OnOrderCancelReply(record != nullptr ? &reply : nullptr, &status, requestId, true);
}

void CVextTraderApiImpl::OnOrderNty(const trade::Order* record) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    if (spi == nullptr || record == nullptr) return;
    CZantuVextOrder order;
    // Uses the cached context, refreshed only after a change, since notifications arrive on the
    // I/O thread only.
    tradeapi::ToPublic(order, *record, NotificationContext(), tradeapi::SourceTexts::Padded);
    spi->OnOrderUpdate(&order);
}

void CVextTraderApiImpl::OnTradeNty(const trade::Trade* record) {
    CZantuVextTraderSpi* const spi = diag::ReplyTarget(UserSpi);
    if (spi == nullptr || record == nullptr) return;
    CZantuVextTrade fill;
    tradeapi::ToPublic(fill, *record, NotificationContext(), tradeapi::SourceTexts::Padded);
    spi->OnTradeUpdate(&fill);
}

// ---- Queries answered by the server (the rest come from QueryServices.def)

int CVextTraderApiImpl::QueryAccount(void*, int requestId) {
    // The fund query carries only the stored user code; the argument is ignored.
    return SendForUser<trade::FundQueryReq>(&CVOSKTradeApi::QueryFund, requestId);
}

int CVextTraderApiImpl::QueryProduct(CZantuVextProductQuery* query, int requestId) {
    const CZantuVextProductQuery& product = OrZero(query);
    const translate::ProductQueryType type = translate::ToProductQueryType(product.ProductClass);
    if (type.Refused) {
        // The cast makes Value a pointer, so null is passed on as is with NotSupportedInfo and
        // nothing reaches the session.
        return PostReply(&CZantuVextTraderSpi::OnProductQueryReply, static_cast<CZantuVextProduct*>(nullptr),
                         &NotSupportedInfo, requestId);
    }
    trade::ProductQueryReq session;
    tradeapi::ToSessionQuery(session, product, Context().UserCode);
    // Set after ToSessionQuery, so the translated instrument type is the one sent.
    session.InstrumentType = type.InstrumentType;
    return Session->QueryProduct(&session, requestId);
}
