/*
 * Keeps ordered collections of owned items and brings their changes together in one notification
 * path. Adding, deleting, moving or altering an item leads to TCollection::Changed, which counts
 * the change and either calls Update at once or leaves that to the EndUpdate closing the outermost
 * bracket. The definition collection builds on this: its Update drops the mark that the
 * definitions match the dataset and tells the dataset. Each BeginUpdate needs its EndUpdate, or
 * notifications stay held back.
 */
#include "engine/datasets/collection.h"

#include <algorithm>

#include "engine/base/locales.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {

TCollectionItem::TCollectionItem(TCollection* collection) : Collection_(collection) {}

int TCollectionItem::Index() const {
  return Collection_ != nullptr ? Collection_->IndexOf(this) : -1;
}

void TCollectionItem::SetIndex(int index) {
  if (Collection_ != nullptr) Collection_->Move(Index(), index);
}

std::string TCollectionItem::DisplayName() const { return std::string(ClassName()); }

void TCollectionItem::Assign(const TCollectionItem& source) {
  // The base can copy nothing and always raises, so an item type must override this for
  // TCollection::Assign to work with it.
  DatabaseErrorFmt(dbmsg::AssignError, {source.ClassName(), ClassName()});
}

void TCollectionItem::Changed(bool allItems) {
  if (Collection_ != nullptr) Collection_->Changed(allItems ? nullptr : this);
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count())
    DatabaseErrorFmt(dbmsg::ListIndexError, {std::to_string(index)});
  return Items_[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : Items_)
    if (item->ID_ == id) return item.get();
  return nullptr;
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

TCollectionItem* TCollection::Add() {
  std::unique_ptr<TCollectionItem> item = NewItem();
  item->Collection_ = this;
  // NextID_ is not reset by Clear, so an ID is not used twice within a collection.
  item->ID_ = NextID_++;
  TCollectionItem* raw = item.get();
  Items_.push_back(std::move(item));
  try {
    Added(raw);
  } catch (...) {
    // Added can raise, for example on a duplicate name; the new item, last in the list, is then
    // taken out again.
    Items_.pop_back();
    throw;
  }
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  Item(index);  // range check
  Items_.erase(Items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (Items_.empty()) return;
  BeginUpdate();
  Items_.clear();
  Changed();
  EndUpdate();
}

void TCollection::Move(int from, int to) {
  Item(from);
  // The target is clamped but the source must exist. It is the final position: moving 0 to 2 in A
  // B C D gives B C A D.
  to = std::clamp(to, 0, Count() - 1);
  if (from == to) return;
  std::unique_ptr<TCollectionItem> item = std::move(Items_[static_cast<size_t>(from)]);
  Items_.erase(Items_.begin() + from);
  Items_.insert(Items_.begin() + to, std::move(item));
  Changed();
}

void TCollection::Assign(const TCollection& source) {
  BeginUpdate();
  try {
    Clear();
    for (const auto& item : source.Items_) Add()->Assign(*item);
  } catch (...) {
    // Items copied before the failure stay, and closing the bracket reports them.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::EndUpdate() {
  if (UpdateCount_ > 0) --UpdateCount_;
  if (UpdateCount_ == 0 && ChangedInUpdate_) {
    // Reset before the call, so a bracket opened and closed inside Update does not report the same
    // change again.
    ChangedInUpdate_ = false;
    Update(nullptr);
  }
}

void TCollection::Update(TCollectionItem*) {}
void TCollection::Added(TCollectionItem*) {}

void TCollection::Changed(TCollectionItem* item) {
  ++ChangeStamp_;
  if (UpdateCount_ > 0) {
    ChangedInUpdate_ = true;
    return;
  }
  Update(item);
}

void TNamedItem::SetName(std::string_view name) {
  if (name == Name_) return;
  // A change of case only, such as "Id" to "ID", skips the search, which would find this very
  // item.
  if (!name.empty() && !AnsiSameText(name, Name_)) {
    if (const auto* defs = dynamic_cast<const TDefCollection*>(Collection()))
      if (defs->IndexOf(name) >= 0)
        DatabaseErrorFmt(dbmsg::DuplicateName, {name, defs->ClassName()});
  }
  Name_ = std::string(name);
  Changed(false);
}

TDefCollection::TDefCollection(TDataSet* dataSet, TComponent* owner)
    : TCollection(owner), DataSet_(dataSet) {}

TNamedItem* TDefCollection::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Item(i));
}

int TDefCollection::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(static_cast<TNamedItem*>(Item(i))->Name(), name)) return i;
  return -1;
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i) names.push_back(static_cast<TNamedItem*>(Item(i))->Name());
  return names;
}

void TDefCollection::Update(TCollectionItem*) {
  // UpdateDefs closes its bracket before lowering this count, so its own fill does not clear the
  // mark.
  if (InternalUpdateCount_ == 0) Updated_ = false;
  if (DataSet_ != nullptr && !DataSet_->IsLoading()) DataSet_->DefChanged(this);
}

void TDefCollection::Added(TCollectionItem* item) {
  auto* named = static_cast<TNamedItem*>(item);
  if (named->Name().empty() && DataSet_ != nullptr) {
    const std::string_view cls = item->ClassName();
    const std::string middle(cls.substr(std::min<size_t>(1, cls.size()), 5));
    // For dataset Orders, the first TFieldDef (ID 0) becomes "OrdersField1". SetName reports a
    // change itself, so outside a bracket such an Add runs Update twice.
    named->SetName(DataSet_->Name() + middle + std::to_string(item->ID() + 1));
  }
}

}  // namespace tolvan
