// Texts as reports print them: number masks ("#,0.00;-#,0.00; "), date masks
// ("dd/mm/yyyy"), the spreadsheet form of a number mask, and Windows-1252
// field texts made UTF-8.
//
// A number mask has up to three sections separated by ";": positive,
// negative (printed without a sign of its own: the section supplies it),
// zero. '0' is a digit always printed, '#' a digit printed when needed, ','
// anywhere before the decimal point groups thousands, '.' places the decimal
// point, text in quotes and every other character print as they stand.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/currency.h"

namespace lumen::report {

// Refuses (std::invalid_argument) a mask with more than three sections or
// more than four decimals.
std::string FormatNumber(tolvan::Currency value, std::string_view mask);
// d, dd, m, mm, mmm, mmmm, yy, yyyy, h, hh, nn, ss; other characters as they stand.
std::string FormatDate(double dateTime, std::string_view mask);
// Whether a mask reads as a number mask (its first section holds a digit placeholder).
bool IsNumberMask(std::string_view mask);
// The same mask in the spreadsheet's number format ("#,0.00" -> "#,##0.00",
// literals quoted).
std::string SpreadsheetNumberFormat(std::string_view mask);
std::string SpreadsheetDateFormat(std::string_view mask);

std::string Cp1252ToUtf8(std::string_view text);
// Whether `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace lumen::report
