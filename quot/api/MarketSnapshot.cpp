#include "quot/api/MarketSnapshot.h"

#include <cstddef>
#include <cstdint>

#include "translate/DateText.h"
#include "translate/Numbers.h"
#include "translate/TextCopy.h"

namespace {

// The conversions named in SnapshotMembers.def.
namespace conversion {

template <typename T>
void Same(T& target, const T& source) {
    target = source;
}

// translate::CopyText into a target that is still all zero (the snapshot is zero-filled first): the
// characters up to the source's NUL or width, at most TargetWidth - 1, copied in place; the zeros after
// them are already there. Short codes copied inline cost less than the calls.
template <size_t TargetWidth, size_t SourceWidth>
void Text(char (&target)[TargetWidth], const char (&source)[SourceWidth]) {
    constexpr size_t limit = TargetWidth - 1 < SourceWidth ? TargetWidth - 1 : SourceWidth;
    for (size_t i = 0; i < limit && source[i] != '\0'; ++i)
        target[i] = source[i];
}

template <size_t TargetWidth, size_t SourceWidth>
void Date(char (&target)[TargetWidth], const char (&source)[SourceWidth]) {
    translate::ToPublicDate(target, source);
}

void LowWord(int& target, int64_t source) {
    target = translate::LowWord(source);
}

void Count(double& target, int64_t source) {
    target = translate::CountToDouble(source);
}

}  // namespace conversion

}  // namespace

CZantuVextMarketSnapshot ToMarketSnapshot(const quot::Quot& quote) {
    CZantuVextMarketSnapshot snapshot{};
#define KDX_SNAPSHOT_MEMBER(member, quotMember, convert) \
    conversion::convert(snapshot.member, quote.quotMember);
#include "quot/api/SnapshotMembers.def"
#undef KDX_SNAPSHOT_MEMBER
    return snapshot;
}
