// The columns of a quote recording: the local receive time, then every member of the public depth
// record in its order, as quot/api/SnapshotMembers.def lists them (its reserved stretches are always
// zero and have no column).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "ZantuVextSharedRecords.h"

namespace recording {

// The first column: when the recorder's callback received the quote, UTC, nanoseconds since the epoch.
constexpr const char ReceiveTimeColumn[] = "ReceiveTime";

enum class CellKind { Text, Int, Double };

struct Column {
    const char* Name;
    CellKind Kind;
    size_t Offset;
    size_t Width;
};

template <typename T>
constexpr CellKind KindOf() {
    if constexpr (std::is_array_v<T>) {
        static_assert(std::is_same_v<std::remove_extent_t<T>, char>);
        return CellKind::Text;
    } else if constexpr (std::is_same_v<T, int>) {
        return CellKind::Int;
    } else {
        static_assert(std::is_same_v<T, double>);
        return CellKind::Double;
    }
}

// The member columns, after the receive time.
constexpr Column MemberColumns[] = {
#define KDX_SNAPSHOT_MEMBER(member, quotMember, convert)            \
    {#member, KindOf<decltype(CZantuVextMarketSnapshot::member)>(), \
     offsetof(CZantuVextMarketSnapshot, member), sizeof(CZantuVextMarketSnapshot::member)},
#include "quot/api/SnapshotMembers.def"
#undef KDX_SNAPSHOT_MEMBER
};

constexpr size_t MemberCount = std::size(MemberColumns);
constexpr size_t CellCount = MemberCount + 1;

}  // namespace recording
