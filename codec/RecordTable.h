// Machinery shared by the record tables (.def files of KDX_RECORD blocks): the traits every expanded
// record has, RecordBindings, the binding list of one record instance built from ForEachField, and the
// one generic writer of a record element.
// A record table header includes this file, then codec/RecordTable.inc inside its own namespace.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "codec/FieldBinding.h"
#include "codec/FieldTypes.h"
#include "codec/Fields.h"
#include "codec/KDXPackage.h"
#include "codec/RecordFastPath.h"

// What the table says of one record: whether it has a dictionary row of its own (a record without one
// only travels as a list item), that row or null, and its number of members. HasRow is separate from Row
// because comparing a row's address with null is not a constant expression for every compiler setting.
struct RecordShape {
    bool HasRow;
    const FieldDescriptor* Row;
    uint32_t Members;
};

// ShapeOf is found by argument-dependent lookup in the namespace of the record table.
template <typename R>
inline constexpr uint32_t MemberCount = ShapeOf(static_cast<const R*>(nullptr)).Members;

template <typename R>
inline constexpr bool HasRecordRow = ShapeOf(static_cast<const R*>(nullptr)).HasRow;

template <typename R>
inline constexpr const FieldDescriptor* RecordRow = ShapeOf(static_cast<const R*>(nullptr)).Row;

// The binding list of one record instance: one plain binding per member, in binding order, each with
// Capacity = the member's width, Flags 0 and no LengthRef. Pinned in place, because List points into
// Entries; it must not outlive the record it binds.
template <typename R>
class RecordBindings {
  public:
    explicit RecordBindings(R& record) : List{Entries, MemberCount<R>} {
        uint32_t i = 0;
        ForEachField(record,
                     [&](const FieldDescriptor& row, auto& member) { Entries[i++] = Bind(row, member); });
    }
    RecordBindings(const RecordBindings&) = delete;
    RecordBindings& operator=(const RecordBindings&) = delete;

    operator const FieldBindingList&() const { return List; }

    FieldBinding Entries[MemberCount<R>];
    FieldBindingList List;
};

// The member slots of record type R, laid out once on first use (thread-safe) from ForEachField over a
// probe instance: what decoding any instance of R needs, without building a binding list per record.
template <typename R>
const MemberSlotList& RecordLayout() {
    static const struct Layout {
        Layout() {
            R probe{};
            const char* const base = reinterpret_cast<const char*>(&probe);
            uint32_t i = 0;
            ForEachField(probe, [&](const FieldDescriptor& row, auto& member) {
                const char* const at = reinterpret_cast<const char*>(&member);
                Slots[i++] = MakeMemberSlot(row, static_cast<uint32_t>(at - base),
                                            static_cast<uint32_t>(sizeof member));
            });
        }
        MemberSlot Slots[MemberCount<R>];
        MemberSlotList List{Slots, MemberCount<R>};
    } layout;
    return layout.List;
}

// Decodes a run of elements into the record (FieldBindingList::Decode with one plain binding per
// member): 0, or -1 on an element that does not fit. The members are read straight through while the
// elements come in binding order as the record's own encoder writes them; from the first element that
// does not, the member layout's general decoder goes on where that left off. Inlined into each reading
// pattern: as a call it cost an order notification about 35 instructions.
template <fastpath::Target Into = fastpath::Target::Any, typename R>
[[nodiscard, gnu::always_inline]] inline int DecodeRecord(R& record, const uint8_t* buffer, uint32_t length) {
    uint64_t pos = 0;
    const uint32_t done = fastpath::ReadMembers<Into>(record, buffer, length, pos, MembersOf(&record),
                                                      std::make_index_sequence<MemberCount<R>>{});
    if (done == MemberCount<R>) return 0;
    return RecordLayout<R>().DecodeFrom(&record, buffer, length, done, pos);
}

// DecodeRecord into a record whose previous contents do not matter: zero-filled, then decoded. One
// vectorised fill of the whole record costs a fraction of clearing each text member on its own. Each
// member is written at most once, so every byte of a text member after the value read into it is zero
// (its texts are padded): a translation may copy them as whole blocks.
template <typename R>
[[nodiscard]] int DecodeFreshRecord(R& record, const uint8_t* buffer, uint32_t length) {
    std::memset(static_cast<void*>(&record), 0, sizeof(R));
    return DecodeRecord<fastpath::Target::Zeroed>(record, buffer, length);
}

// The room record type R needs with every member's element at its largest: with that much room it is
// written without a check per element.
template <typename R>
inline constexpr uint32_t LargestRecordSize =
    static_cast<uint32_t>(fastpath::LargestRecordSize(MembersOf(static_cast<R*>(nullptr))));

// Writes the record's elements from the buffer's start as FieldBindingList::Encode does with one plain
// binding per member: the bytes written, or -1 when an element does not fit (what was written stays in
// the buffer, uncounted).
template <typename R>
[[nodiscard]] int EncodeRecord(const R& record, uint8_t* buffer, uint32_t capacity) {
    uint64_t pos = 0;
    if (capacity >= LargestRecordSize<R>) {
        fastpath::PutMembers(record, buffer, pos, MembersOf(&record));
        return static_cast<int>(pos);
    }
    if (fastpath::WriteMembers(record, buffer, capacity, pos, MembersOf(&record),
                               std::make_index_sequence<MemberCount<R>>{}))
        return static_cast<int>(pos);
    // Out of room: the general encoder writes the same bytes and stops where the rules say.
    R copy = record;
    const RecordBindings bindings(copy);
    return bindings.List.Encode(buffer, capacity);
}

// Appends the record as one compound element under its own row's tag: every member in binding order,
// zero members included. Returns WriteRecord's result: the value's length, or -1 when the element does
// not fit.
template <typename R>
int WriteRecordElement(CKDXPackage& package, const R& record) {
    static_assert(HasRecordRow<R>, "a record without a row of its own travels only as a list item");
    const uint16_t tag = RecordRow<R>->Tag;
    if (package.Data != nullptr && package.HasRoom(fastpath::HeaderSize + LargestRecordSize<R>)) {
        // Room for the largest element: header and members written in place, the package grown once.
        uint8_t* const element = package.Data + package.Length;
        uint64_t pos = 0;
        fastpath::PutMembers(record, element + fastpath::HeaderSize, pos, MembersOf(&record));
        fastpath::StoreNative(element, fastpath::WireHeader(tag, static_cast<uint32_t>(pos)));
        package.Grow(static_cast<uint32_t>(fastpath::HeaderSize + pos));
        return static_cast<int>(pos);
    }
    CKDXPackage child;
    if (package.BeginElement(tag, child) < 0 || child.Data == nullptr) return -1;
    const int k = EncodeRecord(record, child.Data + child.Length, child.Capacity - child.Length);
    if (k < 0) return -1;
    child.Grow(static_cast<uint32_t>(k));
    return k;
}
