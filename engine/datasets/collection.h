// Collections of owned items with change notification and update brackets,
// named items, and the definition collection of a dataset (field and index
// definitions), which knows whether it mirrors the dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class TCollection;
class TComponent;
class TDataSet;

class TCollectionItem {
 public:
  explicit TCollectionItem(TCollection* collection);
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return Collection_; }
  int ID() const { return ID_; }
  int Index() const;
  void SetIndex(int index);
  virtual std::string DisplayName() const;
  // The item's class name ("TFieldDef"), used when naming unnamed items.
  virtual std::string_view ClassName() const { return "TCollectionItem"; }
  // Copies `source`; an unsupported source raises "Cannot assign a … to a …".
  virtual void Assign(const TCollectionItem& source);

 protected:
  // Tells the collection this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* Collection_;
  int ID_ = 0;
};

// Owns its items. Every change (add, delete, item change) is reported to
// Update once the outermost BeginUpdate/EndUpdate bracket closes.
class TCollection {
 public:
  explicit TCollection(TComponent* owner = nullptr) : Owner_(owner) {}
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TComponent* Owner() const { return Owner_; }
  int Count() const { return static_cast<int>(Items_.size()); }
  TCollectionItem* Item(int index) const;
  TCollectionItem* FindItemID(int id) const;
  int IndexOf(const TCollectionItem* item) const;

  // Adds an item made by NewItem.
  TCollectionItem* Add();
  void Delete(int index);
  void Clear();
  void Move(int from, int to);
  // Copies the items of `source`: clears, then adds one per source item and
  // assigns it, in one update.
  virtual void Assign(const TCollection& source);

  void BeginUpdate() { ++UpdateCount_; }
  void EndUpdate();
  int UpdateCount() const { return UpdateCount_; }
  // Counts every change (add, delete, move, item change), inside update
  // brackets too, so that items can cache what they derive from the others.
  uint64_t ChangeStamp() const { return ChangeStamp_; }

 protected:
  virtual std::unique_ptr<TCollectionItem> NewItem() = 0;
  // Called after a change once no update bracket is open: item is the changed
  // item, or null when the whole collection changed.
  virtual void Update(TCollectionItem* item);
  // A new item was added (before Update); the definitions name it here.
  virtual void Added(TCollectionItem* item);
  void Changed(TCollectionItem* item = nullptr);

 private:
  friend class TCollectionItem;
  TComponent* Owner_;
  std::vector<std::unique_ptr<TCollectionItem>> Items_;
  int UpdateCount_ = 0;
  int NextID_ = 0;
  bool ChangedInUpdate_ = false;
  uint64_t ChangeStamp_ = 0;
};

// Runs `change` inside one update bracket of `collection` (none for null);
// the bracket closes also when `change` throws.
template <class F>
void InUpdate(TCollection* collection, F&& change) {
  if (collection != nullptr) collection->BeginUpdate();
  try {
    change();
  } catch (...) {
    if (collection != nullptr) collection->EndUpdate();
    throw;
  }
  if (collection != nullptr) collection->EndUpdate();
}

// Adds the item `make` answers and sets it up with `fill(item)`, in one
// update; an item that `fill` fails to set up is deleted again.
template <class Make, class Fill>
auto AddFilled(TCollection& collection, Make&& make, Fill&& fill) {
  decltype(make()) item = nullptr;
  InUpdate(&collection, [&] {
    item = make();
    try {
      fill(*item);
    } catch (...) {
      collection.Delete(item->Index());
      throw;
    }
  });
  return item;
}

// An item with a name unique (any case) within its definition collection.
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const { return Name_; }
  // "Duplicate name '%s' in %s" when another item of a definition collection
  // has the name.
  void SetName(std::string_view name);
  std::string DisplayName() const override { return Name_; }
  std::string_view ClassName() const override { return "TNamedItem"; }

 private:
  std::string Name_;
};

// Definitions of a dataset (field or index definitions). Updated tells
// whether the items mirror the dataset; any change from outside an
// UpdateDefs run clears it, and the dataset is told (DefChanged).
class TDefCollection : public TCollection {
 public:
  TDefCollection(TDataSet* dataSet, TComponent* owner);

  TDataSet* DataSet() const { return DataSet_; }
  bool Updated() const { return Updated_; }
  void SetUpdated(bool value) { Updated_ = value; }
  virtual std::string_view ClassName() const { return "TDefCollection"; }

  // The item of that name (any case), or null / its position or -1.
  TNamedItem* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  using TCollection::IndexOf;
  std::vector<std::string> GetItemNames() const;

 protected:
  // When not Updated, runs `fill` inside one update and marks the items
  // updated.
  template <class F>
  void UpdateDefs(F&& fill) {
    if (Updated_) return;
    ++InternalUpdateCount_;
    BeginUpdate();
    try {
      fill();
    } catch (...) {
      EndUpdate();
      --InternalUpdateCount_;
      throw;
    }
    EndUpdate();
    --InternalUpdateCount_;
    Updated_ = true;
  }
  void Update(TCollectionItem* item) override;
  // Names an unnamed item: the dataset's name, characters 2 to 6 of the
  // item's class name and its ID plus 1.
  void Added(TCollectionItem* item) override;

 private:
  TDataSet* DataSet_;
  bool Updated_ = false;
  int InternalUpdateCount_ = 0;
};

}  // namespace tolvan
