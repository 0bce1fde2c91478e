// Texts as reports need them beyond the display masks of
// engine/base/formatmask.h: the spreadsheet forms of number and date masks,
// and Windows-1252 field texts made UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace lumen::report {

// The same mask in the spreadsheet's number format ("#,0.00" -> "#,##0.00",
// literals quoted).
std::string SpreadsheetNumberFormat(std::string_view mask);
std::string SpreadsheetDateFormat(std::string_view mask);

std::string Cp1252ToUtf8(std::string_view text);
// Whether `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace lumen::report
