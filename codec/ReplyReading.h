// The reading patterns every reply and notification handler of both sessions is made of: one element
// into a zero-filled record, and a list walked record by record with the more flag. Bytes and records
// only: handing the records to the program is transport/ReplyCalls.h. Records live in automatic storage
// for one package; handlers run on the session I/O thread.
#pragma once

#include <cstdint>

#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "codec/RecordFastPath.h"
#include "codec/RecordTable.h"

// The value of the element at the body's cursor when that element has the tag and no extension and
// lies within the window: the element OpenElement(tag) finds first, found without its search.
inline bool ValueAtCursor(const CKDXPackage& body, uint16_t tag, const uint8_t*& value, uint32_t& length) {
    if (body.Data == nullptr || body.Cursor > body.Length || body.Length - body.Cursor < fastpath::HeaderSize)
        return false;
    const uint8_t* const element = body.Data + body.Cursor;
    if (fastpath::LoadNative<uint32_t>(element) != fastpath::WireTagWord(tag)) return false;
    const uint32_t valueLength = be::Load32(element + 4);
    if (valueLength > body.Length - body.Cursor - fastpath::HeaderSize) return false;
    value = element + fastpath::HeaderSize;
    length = valueLength;
    return true;
}

// Reads the element with the tag into the record as into a zero-filled one. True when the element is
// there and its value decodes (an element with an empty value leaves the record zero and counts as
// read); what a failed decode filled in stays in the record.
template <typename R>
bool ReadElement(CKDXPackage& body, uint16_t tag, R& record) {
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    if (!ValueAtCursor(body, tag, value, length)) {
        CKDXPackage element;
        if (body.OpenElement(tag, element) != 0) {
            record = R{};
            return false;
        }
        value = element.Data;
        length = element.Length;
    }
    if (length == 0) {
        record = R{};
        return true;
    }
    return DecodeFreshRecord(record, value, length) == 0;
}

// The element under the record's own row's tag.
template <typename R>
bool ReadElement(CKDXPackage& body, R& record) {
    return ReadElement(body, RecordRow<R>->Tag, record);
}

// Walks the list with the tag: calls report(item, more) once per whole record, with more 1 while a
// further record follows in the list and the package's EndFlag for the last one; or report(nullptr,
// EndFlag) once when the list is absent or holds no whole record. The item is not cleared between
// records, so a field that a record omits keeps the previous record's value. A record cut short ends
// the walk.
template <typename Item, typename Report>
void WalkList(CAPIPackage& package, uint16_t listTag, Report&& report) {
    Item item{};
    CKDXRecordSet set;
    (void)package.OpenRecordSet(listTag, set);
    if (!set.HasRecords()) {
        report(static_cast<const Item*>(nullptr), package.EndFlag);
        return;
    }
    while (set.NextRecord()) {
        (void)DecodeRecord(item, set.Data, set.Length);
        const Item copy = item;
        report(&copy, set.HasMoreRecords() ? 1 : package.EndFlag);
    }
}
