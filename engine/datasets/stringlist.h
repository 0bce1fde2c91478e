// TStrings: a list of text lines, as SQL texts, field-name lists and
// memo contents use it: read and set whole as Text, saved to and loaded from
// streams, with a change event after each change outside an update bracket.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/stream.h"

namespace tolvan {

class TStrings : public IStreamPersist {
 public:
  TStrings() = default;
  TStrings(const TStrings& other) : Lines_(other.Lines_) {}
  TStrings& operator=(const TStrings& other);

  int Count() const { return static_cast<int>(Lines_.size()); }
  // "List index out of bounds (n)" outside 0 .. Count - 1.
  const std::string& Strings(int index) const;
  void SetStrings(int index, std::string_view value);
  const std::string& operator[](int index) const { return Strings(index); }

  int Add(std::string_view line);
  void Insert(int index, std::string_view line);
  void Delete(int index);
  void Clear();
  // The first line equal to `line` ignoring case, or -1.
  int IndexOf(std::string_view line) const;
  void Assign(const TStrings& source);
  void AddStrings(const TStrings& source);

  // The lines, each ended by a line break ("\n"); set: split at "\r\n", "\n"
  // or "\r".
  std::string Text() const;
  void SetText(std::string_view text);
  // "Name=Value" lines: the value of the first line of that name (any case).
  std::string Values(std::string_view name) const;
  std::string Names(int index) const;

  void BeginUpdate() { ++UpdateCount_; }
  void EndUpdate();

  std::function<void(TStrings&)> OnChange;

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 private:
  void Changed();

  std::vector<std::string> Lines_;
  int UpdateCount_ = 0;
  bool Pending_ = false;
};

}  // namespace tolvan
