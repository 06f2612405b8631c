// Package buffers and the head rewrite.
#include "tools/simfront/Packages.h"

#include "trade/session/RequestEncoders.h"

namespace simfront {

COutPackage::COutPackage(uint16_t serviceNo, int32_t requestId) {
    Package.BeginPackage(serviceNo, requestId, Buffer);
}

void COutPackage::SetEndFlag(int32_t endFlag) {
    Package.EndFlag = endFlag;
    Package.RewriteHead();
}

Payload COutPackage::Bytes() const {
    return Payload(Buffer, Buffer + Package.TotalLength);
}

void COutPackage::BytesInto(Payload& bytes) const {
    bytes.assign(Buffer, Buffer + Package.TotalLength);
}

// Before CAPIPackage opens the payload, a bare view over the whole of it must find an ApiHead
// element; any other payload returns here untouched.
void MaskPasswords(uint8_t* payload, uint32_t length) {
    // The records that carry passwords, with their password members; the same tags in both protocols.
    static const struct {
        uint16_t Record;
        uint16_t Members[2];
    } carriers[] = {
        {fld::LoginReq.Tag, {fld::InvestorPassword.Tag, 0}},
        {fld::ChangePasswordReq.Tag, {fld::InvestorOldPassword.Tag, fld::InvestorNewPassword.Tag}},
    };
    CKDXPackage view;
    view.Attach(payload, 0, length, nullptr);
    if (view.FindElement(fld::ApiHead.Tag) < 0) return;
    CAPIPackage package;
    package.OpenPackage(payload, length);
    for (const auto& carrier : carriers) {
        CKDXPackage record;
        // A record that is absent from the package is skipped, so a payload holding neither
        // request is left as it is.
        if (package.OpenElement(carrier.Record, record) != 0) continue;
        for (const uint16_t member : carrier.Members) {
            CKDXPackage value;
            // A zero in Members marks an unused slot (the login record has a single password
            // member), and an absent member is skipped.
            if (member == 0 || record.OpenElement(member, value) != 0) continue;
            // Only non-NUL bytes are replaced, so Length and the terminators stay as they were:
            // "abc\0" becomes "***\0".
            for (uint32_t i = 0; i < value.Length; ++i)
                if (value.Data[i] != 0) value.Data[i] = '*';
        }
    }
}

uint16_t TradeReplyNoOf(uint16_t serviceNo) {
    switch (serviceNo) {
        // The flow subscription has no row in the service table, so its reply number (request plus
        // one) is given here.
        case trade::FlowSubscribeServiceNo:
            return trade::FlowSubscribeServiceNo + 1;
// Each row of the service table expands to a case that returns its own replyNo.
#define KDX_SERVICE(no, slot, operation, record, replyNo) \
    case no:                                              \
        return replyNo;
#include "trade/session/TradeServices.def"
#undef KDX_SERVICE
        default:
            return 0;
    }
}

uint16_t QuotReplyNoOf(uint16_t serviceNo) {
    // A number the trading side already answers gives 0 here, so no number gets a reply from both
    // functions.
    if (TradeReplyNoOf(serviceNo) != 0) return 0;
    switch (serviceNo) {
// Every market-data row expands to a bare case label; all of them fall through to the shared reply
// of serviceNo + 1.
#define KDX_QUOT_SERVICE(no, operation, record) case no:
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE
        return serviceNo + 1;
        default:
            return 0;
    }
}

}  // namespace simfront
