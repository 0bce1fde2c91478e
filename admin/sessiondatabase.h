// A database of the session "Default" held for one piece of work: opened by
// name, and on leaving the scope a transaction still running is rolled back
// and the database let go, whatever ended the work.
#pragma once

#include <string>

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

class TSessionDatabase {
 public:
  explicit TSessionDatabase(const std::string& name);
  ~TSessionDatabase();
  TSessionDatabase(const TSessionDatabase&) = delete;
  TSessionDatabase& operator=(const TSessionDatabase&) = delete;

  tolvan::TTOLVANDatabase& Database() { return Database_; }
  // The database's folder (with a trailing "/"); "" for a remote one.
  std::string Folder() const;

 private:
  tolvan::TTOLVANDatabase& Database_;
};

}  // namespace lumen
