// The fixture of the leave form tests: the record form fixture with the
// leave company (hr/leave_fixture.h), the leave table open on its primary
// index, and the program's Qt feedback, so that the questions of the leave
// rules come as message boxes the driver answers. Included by tests only.
#pragma once

#include "core/forms/qtfeedback.h"
#include "engine/datasets/tolvantable.h"
#include "hr/forms/hrform_fixture.h"
#include "hr/leave_fixture.h"

namespace lumen {

class LeaveFormTest : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    if (HasFatalFailure()) return;
    Company = MakeLeaveCompany([this](const std::string& s) { Sql(s); },
                               [this](const std::string& s) { return Value(s); });
    SetFeedback(std::make_unique<TQtFeedback>());
    Shown = nullptr;
    Mod->tblLeaveadv.Open();
    Mod->tblLeaveadv.SetIndexName("");
    Globals().gLeaveTranType = "AN";
  }
  void Store(int32_t erecno, const char* type, double days, const char* date, double amount = 0) {
    Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken, amount) values (" +
        std::to_string(erecno) + ", '" + type + "', '" + date + "', " + std::to_string(days) +
        ", " + std::to_string(amount) + ")");
  }
  int32_t RecordOn(const char* date) {
    return std::stoi(
        Value(std::string("select record from leaveadv where datetaken='") + date + "'"));
  }
  // The leave table on the row of `record`.
  void StandOn(int32_t record) {
    Mod->tblLeaveadv.Refresh();
    ASSERT_TRUE(Mod->tblLeaveadv.FindKey({tolvan::TVariant(record)}));
  }
  std::string NeedToProcess() { return Value("select needtoproc from prefer"); }

  TLeaveCompany Company;
};

}  // namespace lumen
