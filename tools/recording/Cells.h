// One cell of a recording, written from and read into a member of the public depth record.
//
//   text    the member's GBK text as UTF-8 (bytes that are no GBK character become U+FFFD, which reads
//           back as '?'); quoted when it holds a comma, a quote, CR or LF, a quote doubled inside
//   int     decimal
//   double  empty for +0.0, the value the library gives a price the front did not send; otherwise the
//           shortest decimal that reads back to the same bits ("-0", "inf", "-inf"); the quiet NaN as
//           "nan", any other NaN as "nan(0x" and its 16 hexadecimal digits of bits ")"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ZantuVextSharedRecords.h"
#include "tools/recording/RecordingColumns.h"

namespace recording {

// The longest a row can be: texts at three UTF-8 bytes per byte and quoted, doubles at 24 characters.
constexpr size_t MaxRowLength = 2048;

// A cell at p, returning its end; end bounds the cell.
char* WriteCell(char* p, char* end, const Column& column, const CZantuVextMarketSnapshot& snapshot);
char* WriteInteger(char* p, int64_t value);

// Reads an unquoted cell (quotes already removed) into the member; nullptr when it parses, else why not.
// The member is left as it was on failure.
const char* ParseCell(std::string_view cell, const Column& column, CZantuVextMarketSnapshot& snapshot);
// The same result, faster for the cells a recorder writes most (ASCII texts, decimals of at most 15
// digits without an exponent); every other cell goes to ParseCell.
const char* ParseCellFast(std::string_view cell, const Column& column, CZantuVextMarketSnapshot& snapshot);
bool ParseInteger(std::string_view cell, int64_t& value);

// UTF-8 to GBK: false for malformed UTF-8 or a character GBK does not have (U+FFFD becomes '?').
bool Utf8ToGbk(std::string_view utf8, std::string& gbk);

}  // namespace recording
