// Building and opening API packages.
#include "codec/APIPackage.h"

#include <utility>

#include "codec/ByteOrder.h"
#include "codec/FieldTypes.h"
#include "codec/Fields.h"
#include "codec/RecordFastPath.h"

namespace {
// ApiHead element (8 + 34) and the ApiBody header (8): below this the package is writing its head.
constexpr uint32_t HeadAndBodyHeader = 50;

// The head fields in the order BeginPackage writes them, for the straight-through read of a package
// laid out as BeginPackage lays it out.
using HeadMembers = fastpath::MemberList<void, fastpath::Member<fieldrow::ServiceNo, &CAPIPackage::ServiceNo>,
                                         fastpath::Member<fieldrow::RequestID, &CAPIPackage::RequestID>,
                                         fastpath::Member<fieldrow::EndFlag, &CAPIPackage::EndFlag>>;
constexpr uint32_t HeadValueLength = 34;
static_assert(fastpath::Runs<fastpath::Member<fieldrow::ServiceNo, &CAPIPackage::ServiceNo>,
                             fastpath::Member<fieldrow::RequestID, &CAPIPackage::RequestID>,
                             fastpath::Member<fieldrow::EndFlag, &CAPIPackage::EndFlag>>::At(0) ==
              HeadValueLength);
static_assert(HeadAndBodyHeader == 2 * fastpath::HeaderSize + HeadValueLength);

}  // namespace

CAPIPackage::CAPIPackage() = default;

int CAPIPackage::Grow(uint32_t count) {
    CKDXPackage::Grow(count);
    if (TotalLength >= HeadAndBodyHeader) be::Store32(Data - 4, Length);
    TotalLength += count;
    return 0;
}

uint8_t* CAPIPackage::GetBuffer() {
    return Buffer;
}

uint32_t CAPIPackage::GetLength() {
    return TotalLength;
}

int CAPIPackage::BeginPackage(uint16_t serviceNo, int32_t requestId, uint8_t* buffer) {
    ServiceNo = serviceNo;
    RequestID = requestId;
    EndFlag = 0;
    Buffer = buffer;
    BufferCapacity = MaxPayloadLength;
    // The head element and the empty body's header, whose constant headers and three numbers always
    // fit; the package then stands at the body's start with the room left after them.
    fastpath::StoreNative(buffer, fastpath::WireHeader(fieldrow::ApiHead::Tag, HeadValueLength));
    RewriteHead();
    fastpath::StoreNative(buffer + HeadAndBodyHeader - fastpath::HeaderSize,
                          fastpath::WireHeader(fieldrow::ApiBody::Tag, 0));
    CKDXPackage::Attach(buffer + HeadAndBodyHeader, MaxPayloadLength - HeadAndBodyHeader, 0, nullptr);
    TotalLength = HeadAndBodyHeader;
    return 0;
}

void CAPIPackage::RewriteHead() {
    uint64_t pos = fastpath::HeaderSize;
    (void)fastpath::WriteMembers(*this, Buffer, fastpath::HeaderSize + HeadValueLength, pos, HeadMembers{},
                                 std::make_index_sequence<3>{});
}

void CAPIPackage::OpenPackage(uint8_t* payload, uint32_t length) {
    Buffer = payload;
    BufferCapacity = 0;
    TotalLength = length;
    // A package laid out as BeginPackage lays it out (head of three numbers, then the body) is read
    // straight through; anything else is searched element by element, with the same result.
    if (length >= HeadAndBodyHeader && fastpath::LoadNative<uint64_t>(payload) ==
                                           fastpath::WireHeader(fieldrow::ApiHead::Tag, HeadValueLength)) {
        uint64_t pos = 0;
        const uint8_t* const body = payload + HeadAndBodyHeader - fastpath::HeaderSize;
        if (fastpath::ReadMembers(*this, payload + fastpath::HeaderSize, HeadValueLength, pos, HeadMembers{},
                                  std::make_index_sequence<3>{}) == 3 &&
            fastpath::LoadNative<uint32_t>(body) == fastpath::WireTagWord(fieldrow::ApiBody::Tag)) {
            const uint32_t bodyLength = be::Load32(body + 4);
            if (bodyLength <= length - HeadAndBodyHeader) {
                CKDXPackage::Attach(payload + HeadAndBodyHeader, 0, bodyLength, nullptr);
                return;
            }
        }
    }
    OpenPackageBySearch(payload, length);
}

void CAPIPackage::OpenPackageBySearch(uint8_t* payload, uint32_t length) {
    Buffer = payload;
    BufferCapacity = 0;
    TotalLength = length;
    CKDXPackage::Attach(payload, 0, length, nullptr);
    CKDXPackage head;
    if (OpenElement(fld::ApiHead.Tag, head) == 0 && head.Data != nullptr) {
        FieldBinding entries[] = {{&fld::ServiceNo, &ServiceNo, sizeof ServiceNo, 0, nullptr},
                                  {&fld::RequestID, &RequestID, sizeof RequestID, 0, nullptr},
                                  {&fld::EndFlag, &EndFlag, sizeof EndFlag, 0, nullptr}};
        const FieldBindingList bindings{entries, 3};
        (void)bindings.Decode(head.Data, head.Length);
    }
    CKDXPackage body;
    (void)OpenElement(fld::ApiBody.Tag, body);
    CKDXPackage::Attach(body.Data, 0, body.Length, nullptr);
}
