// Field rules and reads shared by the statutory file writers (statfiles.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/currency.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

// An open query of `sql` on "MyData" (session "Default").
std::unique_ptr<tolvan::TTOLVANQuery> OpenDataQuery(const std::string& sql);
// A field of the query's row as text, "" for NULL.
std::string FieldText(const tolvan::TTOLVANQuery& query, const char* name);

// Whole sen of a money amount, rounded to the sen (halves away from zero).
int64_t SenOf(tolvan::Currency amount);
// The characters 0 to 9 of the text, in their order.
std::string DigitsOf(const std::string& text);
// The text without any of the characters in `drop`.
std::string Without(const std::string& text, const std::string& drop);
std::string UpperAsciiText(std::string text);
// The text without blanks before and after it.
std::string Trimmed(const std::string& text);
// The text cut at `width` and padded with blanks to it.
std::string CutPad(const std::string& text, size_t width);
// The text with `width` digits of `number`; refuses a longer number, naming
// `what`, since the column cannot hold it.
std::string Digits(int64_t number, size_t width, const std::string& what);
// The text padded to `width`; refuses a longer one, naming `what`.
std::string FitLeft(const std::string& text, size_t width, const std::string& what);
std::string FitRight(const std::string& text, size_t width, const std::string& what);
// The employee for messages: "employee <eno> (<name>)".
std::string EmployeeLabel(const tolvan::TTOLVANQuery& query);

}  // namespace lumen
