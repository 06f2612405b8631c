// The straight-line part of reading and writing one record, expanded per record type from its table
// (ForEachFieldWhile with the rows as constants): each member's element is expected where the previous
// one ended, with its constant header, and is copied in one step. The first element that is not as
// expected (another tag, an extension, another length, cut short) ends the fast part; the caller then
// hands the rest to the general decoder or encoder, which gives the same result from that point.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "codec/ByteOrder.h"
#include "codec/TextWords.h"

namespace fastpath {

constexpr uint64_t HeaderSize = 8;

// An element header (tag, no extension, value length) as an 8-byte native load of it reads.
constexpr uint64_t WireHeader(uint16_t tag, uint32_t valueLength) {
    const uint64_t big = (uint64_t{tag} << 48) | valueLength;
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(big);
    return big;
}

// The first four header bytes (tag, no extension) as a 4-byte native load of them reads.
constexpr uint32_t WireTagWord(uint16_t tag) {
    const uint32_t big = uint32_t{tag} << 16;
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(big);
    return big;
}

template <typename T>
[[gnu::always_inline]] inline T LoadNative(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
[[gnu::always_inline]] inline void StoreNative(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Copies k bytes, k mostly a short text: a pair of overlapping moves instead of a call.
[[gnu::always_inline]] inline void CopyBytes(void* out, const void* in, uint64_t k) {
    auto* o = static_cast<uint8_t*>(out);
    const auto* i = static_cast<const uint8_t*>(in);
    if (k >= 8) {
        if (k > 16) {
            std::memcpy(o, i, k);
            return;
        }
        StoreNative(o, LoadNative<uint64_t>(i));
        StoreNative(o + k - 8, LoadNative<uint64_t>(i + k - 8));
    } else if (k >= 4) {
        StoreNative(o, LoadNative<uint32_t>(i));
        StoreNative(o + k - 4, LoadNative<uint32_t>(i + k - 4));
    } else if (k > 0) {
        o[0] = i[0];
        o[k / 2] = i[k / 2];
        o[k - 1] = i[k - 1];
    }
}

// The number of a wire value of sizeof(T) bytes at p.
template <typename T>
[[gnu::always_inline]] inline T LoadNumber(const uint8_t* p) {
    T value;
    if constexpr (sizeof(T) == 8) {
        const uint64_t v = be::Load64(p);
        std::memcpy(&value, &v, 8);
    } else if constexpr (sizeof(T) == 4) {
        const uint32_t v = be::Load32(p);
        std::memcpy(&value, &v, 4);
    } else {
        static_assert(sizeof(T) == 2);
        const uint16_t v = be::Load16(p);
        std::memcpy(&value, &v, 2);
    }
    return value;
}

template <typename T>
[[gnu::always_inline]] inline void StoreNumber(uint8_t* p, T value) {
    if constexpr (sizeof(T) == 8) {
        uint64_t v;
        std::memcpy(&v, &value, 8);
        be::Store64(p, v);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t v;
        std::memcpy(&v, &value, 4);
        be::Store32(p, v);
    } else {
        static_assert(sizeof(T) == 2);
        uint16_t v;
        std::memcpy(&v, &value, 2);
        be::Store16(p, v);
    }
}

// One member of a record as generated code sees it: its row's constants and its member pointer.
template <typename RowType, auto Pointer>
struct Member {
    using Row = RowType;
    static constexpr auto Ptr = Pointer;
};

// A record's members in binding order, after a void placeholder the table expansion needs.
template <typename... Members>
struct MemberList {};

template <typename P>
struct PointedTo;
template <typename Record, typename T>
struct PointedTo<T Record::*> {
    using Type = T;
};

// Bytes of a member's whole element when they are fixed (a number: header and value), 0 for a text.
template <typename M>
constexpr uint64_t FixedElementSize() {
    if constexpr (M::Row::Type == 'C')
        return 0;
    else
        return HeaderSize + sizeof(typename PointedTo<std::remove_cv_t<decltype(M::Ptr)>>::Type);
}

// For each member: the bytes of the run of numbers that starts with it (checked once for the run),
// 0 for a text and for a number inside a run.
template <typename... M>
struct Runs {
    static constexpr uint64_t Sizes[sizeof...(M) + 1] = {FixedElementSize<M>()..., 0};  // 0: the end
    static constexpr uint64_t Count = sizeof...(M);
    static constexpr uint64_t At(uint64_t i) {
        if (Sizes[i] == 0 || (i > 0 && Sizes[i - 1] != 0)) return 0;
        uint64_t bytes = 0;
        for (uint64_t j = i; j < Count && Sizes[j] != 0; ++j)
            bytes += Sizes[j];
        return bytes;
    }
};

// What a record being read holds before the read: Any (earlier bytes, which a member's element
// replaces and an empty text element leaves alone) or Zeroed (every byte zero; a text's value is then
// copied without writing its terminator, which is already there).
enum class Target { Any, Zeroed };

// Bytes of a member's element at its smallest as the straight-through read takes it: a number at its
// own size, a single character with its one byte, a text with an empty value.
template <typename M>
constexpr uint64_t SmallestElementSize() {
    if constexpr (M::Row::Type == 'C')
        return HeaderSize + (M::Row::Length == 0 ? 1 : 0);
    else
        return FixedElementSize<M>();
}

// For each member: the room that its element and every later one need at their smallest. The read
// checks once that this much is left before the first member. A number or a single character then
// needs no check of its own, and a text's value is checked against the room it leaves the later
// members, which keeps the same true for the next member.
template <typename... M>
struct RoomFrom {
    // One more than the members, so that a record without members still has an array.
    static constexpr uint64_t Sizes[sizeof...(M) + 1] = {SmallestElementSize<M>()..., 0};
    static constexpr uint64_t At(uint64_t i) {
        uint64_t bytes = 0;
        for (uint64_t j = i; j < sizeof...(M); ++j)
            bytes += Sizes[j];
        return bytes;
    }
};

// Reads the member from the element at p when it is the member's own element with no extension: a
// number at its own size, a single character of one byte, a text whose value leaves the later members
// the room they need at their smallest (Room is RoomFrom for this member: end - p >= Room on entry).
// Moves p past it and returns true. False, with nothing changed, on any other element: the general
// decoder takes over there. Into Target::Any, a text element with an empty value leaves the member as
// it is.
template <typename Row, uint64_t Room, Target Into, typename T>
[[gnu::always_inline]] inline bool ReadMember(T& member, const uint8_t*& p, const uint8_t* end) {
    if constexpr (Row::Type == 'C' && Row::Length == 1) {
        return false;  // a two-byte text without terminator: rare, left to the general decoder
    } else if constexpr (Row::Type == 'C' && Row::Length == 0) {
        // A single character: one value byte, read like a number.
        if (LoadNative<uint64_t>(p) != WireHeader(Row::Tag, 1)) return false;
        member = static_cast<char>(p[HeaderSize]);
        p += HeaderSize + 1;
        return true;
    } else if constexpr (Row::Type == 'C') {
        if (LoadNative<uint32_t>(p) != WireTagWord(Row::Tag)) return false;
        const uint64_t valueLength = be::Load32(p + 4);
        // Where the next element starts, against the last start that leaves the later members their
        // room (at least p, so neither side wraps).
        const uintptr_t next = reinterpret_cast<uintptr_t>(p) + HeaderSize + valueLength;
        if (next > reinterpret_cast<uintptr_t>(end) - (Room - HeaderSize)) return false;
        constexpr uint64_t width = static_cast<uint64_t>(Row::Length);
        static_assert(sizeof member == width + 1);
        const uint64_t k = valueLength < width ? valueLength : width;
        if constexpr (Into == Target::Zeroed) {
            CopyBytes(member, p + HeaderSize, k);
        } else if (valueLength != 0) {
            CopyBytes(member, p + HeaderSize, k);
            member[k] = '\0';
        }
        p += HeaderSize + valueLength;
        return true;
    } else {
        constexpr uint64_t size = sizeof(T);
        if (LoadNative<uint64_t>(p) != WireHeader(Row::Tag, size)) return false;
        member = LoadNumber<T>(p + HeaderSize);
        p += HeaderSize + size;
        return true;
    }
}

// Writes the member's element at pos when it fits within capacity: a number at its own size, a text up
// to its terminator or its row's length, a single character as one byte. Moves pos past it and returns
// true; false when it does not fit. RunBytes: the room a run of numbers starting here needs, checked
// once for the run (Runs).
template <typename Row, uint64_t RunBytes, typename T>
[[gnu::always_inline]] inline bool WriteMember(const T& member, uint8_t* buffer, uint64_t capacity,
                                               uint64_t& pos) {
    uint8_t* const element = buffer + pos;
    if constexpr (Row::Type == 'C') {
        uint64_t valueLength;
        if constexpr (Row::Length == 0)
            valueLength = 1;
        else
            valueLength = strnlen(member, static_cast<size_t>(Row::Length));
        if (capacity - pos < HeaderSize + valueLength) return false;
        StoreNative(element, WireTagWord(Row::Tag));
        be::Store32(element + 4, static_cast<uint32_t>(valueLength));
        if constexpr (Row::Length == 0)
            element[HeaderSize] = static_cast<uint8_t>(member);
        else
            CopyBytes(element + HeaderSize, member, valueLength);
        pos += HeaderSize + valueLength;
    } else {
        constexpr uint64_t size = sizeof(T);
        if constexpr (RunBytes != 0) {
            if (capacity - pos < RunBytes) return false;
        }
        StoreNative(element, WireHeader(Row::Tag, size));
        StoreNumber(element + HeaderSize, member);
        pos += HeaderSize + size;
    }
    return true;
}

// Bytes of a member's element at its largest: a number at its own size, a text at its row's length, a
// single character as one byte.
template <typename M>
constexpr uint64_t LargestElementSize() {
    if constexpr (M::Row::Type == 'C')
        return HeaderSize + (M::Row::Length == 0 ? 1 : static_cast<uint64_t>(M::Row::Length));
    else
        return FixedElementSize<M>();
}

// The room every member's element needs at its largest: with that much room the record is written
// without a check per element.
template <typename... M>
constexpr uint64_t LargestRecordSize(MemberList<void, M...>) {
    return (LargestElementSize<M>() + ... + 0);
}

// WriteMember with room for the member's largest element known: the same bytes up to the new pos (a
// text may leave a few more of its member's bytes after them, which the next element overwrites).
template <typename Row, typename T>
[[gnu::always_inline]] inline void PutMember(const T& member, uint8_t* buffer, uint64_t& pos) {
    uint8_t* const element = buffer + pos;
    if constexpr (Row::Type == 'C') {
        if constexpr (Row::Length == 0) {
            StoreNative(element, WireHeader(Row::Tag, 1));
            element[HeaderSize] = static_cast<uint8_t>(member);
            pos += HeaderSize + 1;
        } else {
            constexpr size_t width = static_cast<size_t>(Row::Length);
            static_assert(sizeof member == width + 1);
            uint64_t valueLength;
            if constexpr (words::Usable) {
                valueLength = words::CopyTextValue<width>(element + HeaderSize, member);
            } else {
                valueLength = strnlen(member, width);
                CopyBytes(element + HeaderSize, member, valueLength);
            }
            StoreNative(element, WireHeader(Row::Tag, static_cast<uint32_t>(valueLength)));
            pos += HeaderSize + valueLength;
        }
    } else {
        constexpr uint64_t size = sizeof(T);
        StoreNative(element, WireHeader(Row::Tag, size));
        StoreNumber(element + HeaderSize, member);
        pos += HeaderSize + size;
    }
}

// Writes every member's element from pos into a buffer with LargestRecordSize bytes of room there.
template <typename R, typename... M>
[[gnu::always_inline]] inline void PutMembers(const R& record, uint8_t* buffer, uint64_t& pos,
                                              MemberList<void, M...>) {
    (PutMember<typename M::Row>(record.*(M::Ptr), buffer, pos), ...);
}

// Reads the members straight through from pos while each element is as ReadMember expects. Returns how
// many members were read: all of them, or the index of the one where the general decoder takes over
// (0 when fewer bytes are left than the members need at their smallest).
template <Target Into = Target::Any, typename R, typename... M, size_t... I>
[[gnu::always_inline]] inline uint32_t ReadMembers(R& record, const uint8_t* buffer, uint64_t n,
                                                   uint64_t& pos, MemberList<void, M...>,
                                                   std::index_sequence<I...>) {
    using Room = RoomFrom<M...>;
    if (n - pos < Room::At(0)) return 0;
    const uint8_t* p = buffer + pos;
    const uint8_t* const end = buffer + n;
    uint32_t done = sizeof...(M);
    (void)((ReadMember<typename M::Row, Room::At(I), Into>(record.*(M::Ptr), p, end) ||
            (done = static_cast<uint32_t>(I), false)) &&
           ...);
    pos = static_cast<uint64_t>(p - buffer);
    return done;
}

// Writes every member's element from pos; false as soon as one does not fit.
template <typename R, typename... M, size_t... I>
[[gnu::always_inline]] inline bool WriteMembers(const R& record, uint8_t* buffer, uint64_t capacity,
                                                uint64_t& pos, MemberList<void, M...>,
                                                std::index_sequence<I...>) {
    using Run = Runs<M...>;
    return (WriteMember<typename M::Row, Run::At(I)>(record.*(M::Ptr), buffer, capacity, pos) && ...);
}

}  // namespace fastpath
