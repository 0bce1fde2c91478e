/*
 * Reads query fields as text and shapes them into fixed-width pieces. OpenDataQuery supplies the
 * rows, FieldText takes a field, the cleaning helpers strip or change characters, and the width
 * helpers come last. CutPad shortens what is too long, while Digits, FitLeft and FitRight throw
 * EStatFileError instead. Widths count bytes.
 */
#include "payroll/statfields.h"

#include "engine/datasets/field.h"
#include "payroll/statfiles.h"

namespace lumen {

std::unique_ptr<tolvan::TTOLVANQuery> OpenDataQuery(const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName("MyData");
  query->SetSQLText(sql);
  query->Open();
  return query;
}

// A field that isn't in the result and a null field both give an empty string.
std::string FieldText(const tolvan::TTOLVANQuery& query, const char* name) {
  const tolvan::TField* field = query.FieldByName(name);
  return field == nullptr || field->IsNull() ? std::string() : field->AsString();
}

// Rounding to two decimals first lets the division come out even: 12.30 gives 1230.
int64_t SenOf(tolvan::Currency amount) {
  return amount.RoundTo(2).Raw() / (tolvan::Currency::Scale / 100);
}

std::string DigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// drop is a set of characters, not a phrase: dropping "-/" from 12-3/4 leaves 1234.
std::string Without(const std::string& text, const std::string& drop) {
  std::string kept;
  for (char c : text)
    if (drop.find(c) == std::string::npos) kept += c;
  return kept;
}

std::string UpperAsciiText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // A text of blanks alone has to return here, as substr would throw on npos.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string CutPad(const std::string& text, size_t width) {
  std::string result = text.substr(0, width);
  result.resize(width, ' ');
  return result;
}

std::string Digits(int64_t number, size_t width, const std::string& what) {
  std::string text = std::to_string(number);
  // The check comes before the subtraction below, which would wrap round for a longer text. What
  // passes is padded with zeros: 57 in width 5 gives 00057.
  if (number < 0 || text.size() > width)
    throw EStatFileError("The " + what + " " + text + " does not fit its " + std::to_string(width) +
                         " digits");
  return std::string(width - text.size(), '0') + text;
}

std::string FitLeft(const std::string& text, size_t width, const std::string& what) {
  if (text.size() > width)
    throw EStatFileError("The " + what + " \"" + text + "\" is longer than its " +
                         std::to_string(width) + " characters");
  return text + std::string(width - text.size(), ' ');
}

std::string FitRight(const std::string& text, size_t width, const std::string& what) {
  if (text.size() > width)
    throw EStatFileError("The " + what + " \"" + text + "\" is longer than its " +
                         std::to_string(width) + " characters");
  return std::string(width - text.size(), ' ') + text;
}

std::string EmployeeLabel(const tolvan::TTOLVANQuery& query) {
  return "employee " + FieldText(query, "eno") + " (" + FieldText(query, "ename") + ")";
}

}  // namespace lumen
