/*
 * Builds the public snapshot record from one pushed quote. Snapshot zero-fills the record, then
 * for each row of SnapshotMembers.def calls the conversion that the row names, passing the
 * source-text form as a template argument. ToMarketSnapshot turns the runtime SourceTexts value
 * into that compile-time argument through translate::WithTexts.
 */
#include "quot/api/MarketSnapshot.h"

#include <cstddef>
#include <cstdint>

#include "translate/DateText.h"
#include "translate/Numbers.h"
#include "translate/TextCopy.h"

namespace {

// The conversions named in SnapshotMembers.def.
namespace conversion {

// Into a member that is still all zero: the snapshot is zero-filled first.
template <translate::SourceTexts Texts, size_t TargetWidth, size_t SourceWidth>
void Text(char (&target)[TargetWidth], const char (&source)[SourceWidth]) {
    translate::PlaceTextFrom<Texts>(target, source);
}

// Unused here, the form is still a template parameter so that every row can be called as
// convert<Texts> alike.
template <translate::SourceTexts, size_t TargetWidth, size_t SourceWidth>
void Date(char (&target)[TargetWidth], const char (&source)[SourceWidth]) {
    translate::ToPublicDate(target, source);
}

template <translate::SourceTexts, typename T>
void Same(T& target, const T& source) {
    target = source;
}

template <translate::SourceTexts>
void LowWord(int& target, int64_t source) {
    target = translate::LowWord(source);
}

template <translate::SourceTexts>
void Count(double& target, int64_t source) {
    target = translate::CountToDouble(source);
}

}  // namespace conversion

template <translate::SourceTexts Texts>
CZantuVextMarketSnapshot Snapshot(const quot::Quot& quote) {
    // Zero-filled first: Text writes into all-zero members, and reserved and padding bytes stay
    // zero.
    CZantuVextMarketSnapshot snapshot{};
#define KDX_SNAPSHOT_MEMBER(member, quotMember, convert) \
    conversion::convert<Texts>(snapshot.member, quote.quotMember);
#include "quot/api/SnapshotMembers.def"
#undef KDX_SNAPSHOT_MEMBER
    return snapshot;
}

}  // namespace

CZantuVextMarketSnapshot ToMarketSnapshot(const quot::Quot& quote, translate::SourceTexts texts) {
    // decltype(form)::value recovers the chosen form as a constant, giving each form its own
    // Snapshot.
    return translate::WithTexts(texts, [&](auto form) { return Snapshot<decltype(form)::value>(quote); });
}
