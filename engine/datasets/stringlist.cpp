/*
 * Keeps a list of text lines in a vector and reports changes through OnChange. Methods that modify
 * the lines end in Changed, which calls the handler at once or, inside a BeginUpdate bracket, only
 * notes that a change is pending; the outermost EndUpdate then sends one event. Loading and saving
 * go through SetText and Text, so a stream holds the lines as plain text.
 */
#include "engine/datasets/stringlist.h"

#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {

// Only the lines are taken over: the target keeps its own handler and update count, and its
// handler is told of the change.
TStrings& TStrings::operator=(const TStrings& other) {
  if (this != &other) Assign(other);
  return *this;
}

const std::string& TStrings::Strings(int index) const {
  if (index < 0 || index >= Count())
    DatabaseErrorFmt(dbmsg::ListIndexError, {std::to_string(index)});
  return Lines_[static_cast<size_t>(index)];
}

void TStrings::SetStrings(int index, std::string_view value) {
  // Called for its bounds check alone, which raises the error before the vector is touched.
  Strings(index);
  Lines_[static_cast<size_t>(index)] = std::string(value);
  Changed();
}

int TStrings::Add(std::string_view line) {
  Lines_.emplace_back(line);
  Changed();
  return Count() - 1;
}

void TStrings::Insert(int index, std::string_view line) {
  // An index equal to Count is allowed here and appends.
  if (index < 0 || index > Count())
    DatabaseErrorFmt(dbmsg::ListIndexError, {std::to_string(index)});
  Lines_.insert(Lines_.begin() + index, std::string(line));
  Changed();
}

void TStrings::Delete(int index) {
  Strings(index);
  Lines_.erase(Lines_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  if (Lines_.empty()) return;
  Lines_.clear();
  Changed();
}

int TStrings::IndexOf(std::string_view line) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Lines_[static_cast<size_t>(i)], line)) return i;
  return -1;
}

void TStrings::Assign(const TStrings& source) {
  Lines_ = source.Lines_;
  Changed();
}

void TStrings::AddStrings(const TStrings& source) {
  Lines_.insert(Lines_.end(), source.Lines_.begin(), source.Lines_.end());
  Changed();
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : Lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

// "a\r\n\nb" gives "a", an empty line and "b". A break at the very end adds no empty line, so the
// output of Text reads back as the same number of lines.
void TStrings::SetText(std::string_view text) {
  Lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    Lines_.emplace_back(text.substr(start, end - start));
    // The "\r" has to be tested before the "\n", so that the pair is skipped as one break.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  Changed();
}

std::string TStrings::Names(int index) const {
  const std::string& line = Strings(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TStrings::Values(std::string_view name) const {
  // Lines without '=' are passed over; the value is everything after the first '=', so "a=b=c"
  // gives "b=c" for "a".
  for (const std::string& line : Lines_) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && AnsiSameText(std::string_view(line).substr(0, eq), name))
      return line.substr(eq + 1);
  }
  return {};
}

void TStrings::EndUpdate() {
  if (UpdateCount_ > 0) --UpdateCount_;
  if (UpdateCount_ == 0 && Pending_) {
    // Cleared before the handler runs, so that a bracket opened inside the handler does not send
    // this change again.
    Pending_ = false;
    if (OnChange) OnChange(*this);
  }
}

void TStrings::Changed() {
  if (UpdateCount_ > 0) {
    Pending_ = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Takes what lies between the current position and the end; a position past the end gives an
  // empty text, which clears the list.
  const int64_t size = stream.Size() - stream.Position();
  std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (!text.empty()) stream.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) {
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace tolvan
