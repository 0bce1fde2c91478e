// Values of a fixed set of named fields held in slots, one per field of an
// enum, with the set of slots written. The calculation reads and writes by
// slot; callers that name fields by text (tests, the odd lookup) find them
// by name as they would in a map, in the same name order.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lumen {

// The fields of an enum are its enumerators up to Field::Count.
template <typename Field>
constexpr size_t SlotCount() {
  return static_cast<size_t>(Field::Count);
}

// The names of Field's fields, made once from FieldNames(Field), which each
// enum's header defines: in name order, one per enumerator.
template <typename Field>
inline constexpr auto kFieldNames = FieldNames(Field{});

// The field named `name`, none for a name not in the set. The index is
// built at the first call: a short name's hash costs less than the
// comparisons of a search through the sorted names.
template <typename Field>
std::optional<Field> FieldOfName(std::string_view name) {
  static const std::unordered_map<std::string_view, Field> index = [] {
    std::unordered_map<std::string_view, Field> fields;
    for (size_t slot = 0; slot < SlotCount<Field>(); ++slot)
      fields.emplace(kFieldNames<Field>[slot], static_cast<Field>(slot));
    return fields;
  }();
  const auto found = index.find(name);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

template <typename Field, typename Value>
class TFieldSlots {
 public:
  static constexpr size_t kCount = SlotCount<Field>();

  // Marks the field written, as a map's operator[] adds its entry.
  Value& operator[](Field field) {
    Written_.set(Index(field));
    return Values_[Index(field)];
  }
  bool Written(Field field) const { return Written_.test(Index(field)); }
  // The field's value; a value-initialised one when not written.
  const Value& Get(Field field) const { return Values_[Index(field)]; }
  Value& Get(Field field) { return Values_[Index(field)]; }

  // Walks the written fields in name order as (name, value) pairs.
  class const_iterator {
   public:
    using value_type = std::pair<std::string_view, const Value&>;
    const_iterator(const TFieldSlots* slots, size_t slot) : Slots_(slots), Slot_(slot) { Skip(); }
    value_type operator*() const { return {kFieldNames<Field>[Slot_], Slots_ -> Values_[Slot_]}; }
    // A pair made on the spot answers ->first and ->second.
    struct TArrow {
      value_type pair;
      const value_type* operator->() const { return &pair; }
    };
    TArrow operator->() const { return {**this}; }
    const_iterator& operator++() {
      ++Slot_;
      Skip();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return Slot_ == other.Slot_; }
    Field field() const { return static_cast<Field>(Slot_); }

   private:
    void Skip() {
      while (Slot_ < kCount && !Slots_->Written_.test(Slot_)) ++Slot_;
    }
    const TFieldSlots* Slots_;
    size_t Slot_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, kCount}; }

  // By name: the written field's entry, else end().
  const_iterator find(std::string_view name) const {
    const std::optional<Field> field = FieldOfName<Field>(name);
    return field && Written(*field) ? const_iterator(this, Index(*field)) : end();
  }
  size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  const Value& at(std::string_view name) const {
    const const_iterator found = find(name);
    if (found == end()) throw std::out_of_range("no field " + std::string(name));
    return Values_[Index(found.field())];
  }

 private:
  static size_t Index(Field field) { return static_cast<size_t>(field); }

  std::array<Value, kCount> Values_{};
  std::bitset<kCount> Written_;
};

}  // namespace lumen
