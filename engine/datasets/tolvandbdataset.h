// TTOLVANDBDataSet: the common parent of the table and query components. It
// binds a dataset to a database component and a session component by name,
// opens that database when the dataset first needs it (a use kind taken) and
// lets it go after the last need (the last kind given back).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvandataset.h"

namespace tolvan {

// What a dataset holds its database component for.
enum TDatabaseUse : uint8_t {
  duCursor = 0,     // an open cursor, or a query executing
  duPrepared = 1,   // a prepared query
  duTableOp = 3,    // exists, create, delete, upgrade, version, transfer
  duFieldDefs = 4,  // reading the field definitions from the table
  duIndexDefs = 5,  // reading the index definitions from the table
  duProvider = 6,   // a provider transaction or statement
};
constexpr int DatabaseUseCount = 16;

class TTOLVANDBDataSet : public TTOLVANDataSet, public IDatabaseClient {
 public:
  using TTOLVANDataSet::TTOLVANDataSet;
  ~TTOLVANDBDataSet() override;

  const std::string& DatabaseName() const { return DatabaseName_; }
  // '/' is the one separator; the dataset must be closed and hold no
  // database component ("Cannot perform this operation on an open database").
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& value);

  // Takes (`on`) or gives back use kind `kind`; the membership before the
  // call. The first kind taken opens the database component and registers
  // the dataset with it; the last one given back lets it go.
  virtual bool SetDatabaseUse(int kind, bool on);
  bool InDatabaseUse(int kind) const {
    return kind >= 0 && kind < DatabaseUseCount && Uses_.test(static_cast<size_t>(kind));
  }
  // The database component while any use kind is held; null otherwise.
  TTOLVANDatabase* Database() const { return Database_; }

  // The database closes: the dataset closes with it. While it holds the
  // database for anything but its cursor (an operation is running) the
  // close is refused: "Database '%s' is still in use by a dataset".
  void DatabaseClosing() override;

 protected:
  // The session of SessionName ("Session name '%s' is not valid"), and its
  // database component of DatabaseName, opened and counted one use.
  TTOLVANDatabase& OpenDatabase();
  // A database component of that name read before its session existed is
  // moved from the default session to the one named.
  void ResolveDatabaseSession();
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  // Called by DatabaseClosing once the dataset is closed: a query frees its
  // statement handle and gives its prepared use back.
  virtual void ReleaseStatements() {}

  // Holds use `kind` for the life of the object.
  class TUseScope {
   public:
    TUseScope(TTOLVANDBDataSet& dataSet, int kind)
        : DataSet_(dataSet), Kind_(kind), Had_(dataSet.SetDatabaseUse(kind, true)) {}
    ~TUseScope() {
      if (!Had_) DataSet_.GiveBackUse(Kind_);
    }
    TUseScope(const TUseScope&) = delete;
    TUseScope& operator=(const TUseScope&) = delete;

   private:
    TTOLVANDBDataSet& DataSet_;
    int Kind_;
    bool Had_;
  };

 private:
  // SetDatabaseUse(kind, false) for destructors: a failure to let the
  // database go is shown, not thrown.
  void GiveBackUse(int kind) noexcept;

  std::string DatabaseName_;
  std::string SessionName_;
  std::bitset<DatabaseUseCount> Uses_;
  TTOLVANDatabase* Database_ = nullptr;
  bool DatabaseClosing_ = false;
};

}  // namespace tolvan
