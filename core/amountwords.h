// Amounts in English and Malay words for vouchers and payslips, and the
// names of months.
#pragma once

#include <cstdint>
#include <string>

namespace lumen {

// The amount in words: language "eng" (exactly) gives English, anything else
// Malay. 1500.25 gives "One Thousand Five Hundred and Sen Twenty Five Only",
// 1000018 in Malay "Satu Juta Lapan Belas Sahaja". The amount is first
// rounded to whole sen by RoundTo (2 decimals, halves away from zero), so
// 2.675, whose double lies below the half, reads "Sixty Seven" sen. A
// negative amount below one ringgit keeps its "Zero" (-0.50: "Negative Zero
// and Sen Fifty Only"), where the bare "Negative and Sen Fifty Only" would
// drop the ringgit entirely. Amounts of a billion or more get a billions
// group; from 10^12 on (in either sign, NaN too) the amount is refused with
// ERangeError (core/rangeerror.h), whose message names the amount.
std::string AmountInWords(const std::string& language, double amount);

// 0 to 999.99 in words ("One Hundred Five"); 0 gives the empty text. The
// value is rounded to 2 decimals first, then its whole part is written (99.5
// gives "Ninety Nine"); a value below 0 or of 1000 or more is refused with
// ERangeError. Same language rule as AmountInWords.
std::string HundredsInWords(const std::string& language, double value);

// Month 1..12 by name: language exactly "Eng" gives English, anything else
// Malay; other month numbers give the empty text.
std::string MonthName(int32_t month, const std::string& language);

// "202209" gives "September 2022" ("Unknown 2022" for month 13); a text that
// is not exactly six digits is returned unchanged.
std::string YearMonthName(const std::string& yyyymm);

}  // namespace lumen
