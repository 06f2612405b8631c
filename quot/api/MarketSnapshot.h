// The depth record handed to OnMarketSnapshot, built from one pushed quote. Pure; any thread.
#pragma once

#include "ZantuVextSharedRecords.h"
#include "quot/session/QuotRecords.h"
#include "translate/TextCopy.h"

// A zero-filled snapshot whose members are filled from the quote as quot/api/SnapshotMembers.def
// lists them: dates as YYYYMMDD (eight digits pass through), texts cut to their members, the traded
// quantity's low 32 bits, the open interests as unsigned counts, five price levels. Reserved and
// padding bytes are zero. A quote whose texts are padded (as a pushed quote is, read from one element)
// has them copied as whole blocks.
[[nodiscard]] CZantuVextMarketSnapshot ToMarketSnapshot(
    const quot::Quot& quote, translate::SourceTexts texts = translate::SourceTexts::Any);
