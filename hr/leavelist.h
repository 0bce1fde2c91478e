// The leave and advance browser's work without its controls: the list of
// advances or of leave, the row found by its record number (another
// workstation may have deleted it), the refusal to change a branch
// employee's row, the delete question, the delete itself with the payroll's
// processing mark in one transaction, and the row to stand on afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace tolvan {
class TTOLVANQuery;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kUnableToDeleteText = "Unable to delete record";

class TLeaveList {
 public:
  // Works on the list query and the leave table of the data modules; the
  // table reads by its primary index while the list lives.
  TLeaveList(tolvan::TTOLVANQuery& list, tolvan::TTOLVANTable& table, bool advances);
  ~TLeaveList();
  TLeaveList(const TLeaveList&) = delete;
  TLeaveList& operator=(const TLeaveList&) = delete;

  bool Advances() const { return Advances_; }
  // The module access code of an operation: 05 add, 10 change, 15 show,
  // 20 delete, 25 range delete, 30 voucher (or recalculation).
  int32_t Code(int32_t subCode) const { return (Advances_ ? 500000 : 600000) + subCode; }

  // Reads the list and stands on the row of `record`, or on the last row
  // (the latest date) when there is none.
  void Reread(int32_t record = 0);
  // The record of the list's current row, 0 when the list is empty.
  int32_t CurrentRecord() const;
  // Puts the leave table on the row of `record`; false when it is gone.
  bool FindRow(int32_t record);
  // Why the current row may not be changed (a branch employee's), or empty.
  std::string ChangeRefusal() const;
  std::string DeleteQuestion() const;
  // The row to stand on after the current row is deleted: the next one, or
  // the one before when it is the last.
  int32_t RowAfterDelete();
  // Deletes the row of `record` and marks the open payroll for processing,
  // in one transaction; the reason when it failed (nothing deleted).
  std::string Delete(int32_t record);

 private:
  tolvan::TTOLVANQuery& List_;
  tolvan::TTOLVANTable& Table_;
  bool Advances_;
  std::string TableIndex_;
  std::string ListSql_;
};

}  // namespace lumen
