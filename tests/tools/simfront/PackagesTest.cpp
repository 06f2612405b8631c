// Packages the front sends: list replies split under the payload limit, flow packages, and the
// positions a flow journal grants.
#include "tools/simfront/Packages.h"

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"
#include "tools/simfront/FlowJournal.h"
#include "tools/simfront/RecordText.h"

namespace simtest {
namespace {

using simfront::CListReply;

// Captures hold no password: each password member becomes stars of its length, the rest stays.
TEST(MaskPasswords, StarsEveryPasswordMemberAndNothingElse) {
    // Both passwords are set at different lengths (10 and 3 characters), so the checks below show
    // that each member is masked to its own length and not to a fixed width.
    trade::ChangePasswordReq change{};
    simfront::SetText(change.InvestorID, "10001");
    simfront::SetText(change.InvestorOldPassword, "old-secret");
    simfront::SetText(change.InvestorNewPassword, "n3w");
    Payload login = LoginRequest("10001", "123456");
    Payload changing = AnyRequest(120, change);
    // MaskPasswords rewrites the buffer in place, so each payload is read back afterwards with
    // RecordOf to see what it left.
    simfront::MaskPasswords(login.data(), static_cast<uint32_t>(login.size()));
    simfront::MaskPasswords(changing.data(), static_cast<uint32_t>(changing.size()));
    const auto masked = RecordOf<trade::LoginReq>(login);
    EXPECT_EQ(simfront::TextOf(masked.InvestorPassword), "******");
    // The investor ID sits in the same record as the password and must come back untouched,
    // because only password members are replaced.
    EXPECT_EQ(simfront::TextOf(masked.InvestorID), "10001");
    const auto changed = RecordOf<trade::ChangePasswordReq>(changing);
    EXPECT_EQ(simfront::TextOf(changed.InvestorOldPassword), "**********");
    EXPECT_EQ(simfront::TextOf(changed.InvestorNewPassword), "***");
    EXPECT_EQ(simfront::TextOf(changed.InvestorID), "10001");

    // An order request has no password member, so every byte must stay as it was; the copy taken
    // before the call gives the byte-for-byte comparison.
    Payload order = Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1, "7"));
    const Payload before = order;
    simfront::MaskPasswords(order.data(), static_cast<uint32_t>(order.size()));
    EXPECT_EQ(order, before);
    // Bytes that are not a package must also come through byte for byte unchanged.
    Payload garbage = Hex("de ad be ef 00 01 02");
    simfront::MaskPasswords(garbage.data(), static_cast<uint32_t>(garbage.size()));
    EXPECT_EQ(garbage, Hex("de ad be ef 00 01 02"));
}

TEST(ListReply, SplitsUnderThePayloadLimitWithEndFlagOnAllButTheLast) {
    // Every package that Finish yields must repeat this service, request ID 42 and an empty
    // RspInfo, which the loop below checks package by package.
    CListReply<trade::RspInfo> reply(146, 42, trade::RspInfo{}, fld::InstrumentList.Tag);
    // 120 instruments with 30- and 15-character names are more than one package holds, which the
    // ASSERT_GT on more than two packages relies on.
    constexpr int Items = 120;
    for (int i = 0; i < Items; ++i) {
        trade::Instrument item{};
        simfront::SetText(item.InstrumentID, "i" + std::to_string(i));
        simfront::SetText(item.InstrumentName, std::string(30, 'n'));
        simfront::SetText(item.UnderlyingInstrID, std::string(15, 'u'));
        reply.Add(item);
    }
    // Finish splits the added items into packages: end flag 1 means more follow and 0 marks the
    // last.
    const std::vector<Payload> packages = reply.Finish();
    ASSERT_GT(packages.size(), 2u);
    // next counts items across all packages, so the IDs must run i0, i1, i2, ... with none lost,
    // repeated or reordered at a package boundary.
    int next = 0;
    for (size_t p = 0; p < packages.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_LE(packages[p].size(), MaxPayloadLength);
        EXPECT_EQ(ServiceOf(packages[p]), 146);
        EXPECT_EQ(RequestIDOf(packages[p]), 42);
        // With three packages, for example, the flags read 1, 1, 0.
        EXPECT_EQ(EndFlagOf(packages[p]), p + 1 < packages.size() ? 1 : 0);
        EXPECT_EQ(InfoOf(packages[p]).RspNo, 0);
        const auto items = ListOf<trade::Instrument>(packages[p], fld::InstrumentList.Tag);
        // No package may carry an empty list, so a split never leaves a package with only its
        // header.
        EXPECT_FALSE(items.empty());
        for (const trade::Instrument& item : items)
            EXPECT_EQ(simfront::TextOf(item.InstrumentID), "i" + std::to_string(next++));
    }
    // Every one of the 120 items arrived exactly once.
    EXPECT_EQ(next, Items);
}

TEST(ListReply, WithoutItemsIsOnePackageWithAnEmptyList) {
    // A reply with nothing added still yields one package, flagged as the last, so a client
    // waiting for the end of an empty query still receives it.
    CListReply<trade::RspInfo> reply(138, 1, trade::RspInfo{}, fld::OrderList.Tag);
    const std::vector<Payload> packages = reply.Finish();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(EndFlagOf(packages[0]), 0);
    EXPECT_TRUE(ListOf<trade::Order>(packages[0], fld::OrderList.Tag).empty());
}

TEST(FlowPackage, CarriesCodeInRequestIDAndSequenceInEndFlag) {
    trade::Order order{};
    order.QtyLeft = 3;
    // The notice code 124 goes where a reply's request ID goes and the flow sequence where the end
    // flag goes; the check compares it as unsigned, so a sequence with the top bit set must come
    // through intact.
    const Payload p = simfront::FlowNotice(1, 124, 0x80000001u, order);
    EXPECT_EQ(ServiceOf(p), 1);
    EXPECT_EQ(RequestIDOf(p), 124);
    EXPECT_EQ(static_cast<uint32_t>(EndFlagOf(p)), 0x80000001u);
    EXPECT_EQ(RecordOf<trade::Order>(p).QtyLeft, 3);
}

TEST(FlowJournal, GrantsAPositionInsideTheFlow) {
    simfront::CFlowJournal journal;
    // On an empty journal any position asked for, even the largest, is granted as 0.
    EXPECT_EQ(journal.Grant(0xFFFFFFFF), 0u);
    // Five entries are appended, holding the bytes 0 through 4.
    for (int i = 0; i < 5; ++i)
        journal.Append(Payload{static_cast<uint8_t>(i)});
    const struct {
        uint32_t Asked;
        uint32_t Granted;
    } cases[] = {{0, 0}, {3, 3}, {5, 5}, {9, 5}, {0xFFFFFFFF, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        EXPECT_EQ(journal.Grant(c.Asked), c.Granted);
    }
    // At(2) returns the second entry appended, whose byte is 1, so positions count from 1 and the
    // next sequence after five entries is 6.
    EXPECT_EQ(journal.At(2), Payload{1});
    EXPECT_EQ(journal.NextSequence(), 6u);
}

}  // namespace
}  // namespace simtest
