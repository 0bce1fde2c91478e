// The range delete on a company folder: the default range, the date and
// confirmation rules, the message, each kind deleting only its own rows
// (branch employees' too) with the payroll's processing mark, the mark left
// alone with only archived payroll, and a failed delete that deletes
// nothing.
#include "hr/leaverange.h"

#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "engine/storage/filefaults.h"
#include "hr/leave_fixture.h"

namespace lumen {
namespace {

// Six rows surround the year 2023: one advance (AV) and three leave rows inside it, one leave row
// the day before and one the day after. Two leave rows lie on 1 January and 31 December, so both
// ends of the range must be inclusive for the counts to hold.
class LeaveRangeTest : public LeaveDataTest {
 protected:
  void SetUp() override {
    LeaveDataTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this line the
    // inserts would still run.
    if (HasFatalFailure()) return;
    const struct {
      int32_t Erecno;
      const char* Type;
      const char* Date;
    } rows[] = {{Company.e001, "AN", "2023-01-01"}, {Company.e001, "MC", "2023-06-01"},
                {Company.b01, "UP", "2023-12-31"},  {Company.e001, "AV", "2023-05-05"},
                {Company.e001, "AN", "2024-01-01"}, {Company.e002, "AN", "2022-12-31"}};
    for (const auto& r : rows)
      Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken, amount) values (" +
          std::to_string(r.Erecno) + ", '" + r.Type + "', '" + r.Date + "', 1, 1)");
  }
  // The count comes back as text, so the tests compare it with "0" and not with 0.
  std::string Count(const char* where) {
    return Value(std::string("select count(*) from leaveadv where ") + where);
  }
};

TEST_F(LeaveRangeTest, DatesConfirmationAndMessage) {
  const TDateTime payroll = EncodeDate(2024, 3, 31);
  EXPECT_EQ(TLeaveRangeDelete::DefaultStart(payroll), EncodeDate(2023, 1, 1));
  EXPECT_EQ(TLeaveRangeDelete::DefaultEnd(payroll), EncodeDate(2023, 12, 31));
  const TDateTime a = EncodeDate(2023, 1, 1), b = EncodeDate(2023, 12, 31);
  EXPECT_EQ(TLeaveRangeDelete::DateRefusal(a, a, b), "");
  // The blank check comes first: a missing start is refused although an end is given.
  EXPECT_EQ(TLeaveRangeDelete::DateRefusal(std::nullopt, std::nullopt, b), "Date cannot be blank");
  EXPECT_EQ(TLeaveRangeDelete::DateRefusal(b, b, a),
            "Ending date cannot be earlier than starting date");
  // The word must match exactly; shorter, longer, lower-case and empty texts fail even with no
  // date refused.
  for (const char* typed : {"YE", "YESS", "yes", ""})
    EXPECT_FALSE(TLeaveRangeDelete::StartEnabled(typed, 0)) << typed;
  EXPECT_TRUE(TLeaveRangeDelete::StartEnabled("YES", 0));
  EXPECT_FALSE(TLeaveRangeDelete::StartEnabled("YES", 1));
  EXPECT_EQ(TLeaveRangeDelete::Message(1, false), "1 record deleted");
  EXPECT_EQ(TLeaveRangeDelete::Message(3, true), "3 records deleted and re-computation completed");
  EXPECT_EQ(TLeaveRangeDelete::Message(0, false), "0 records deleted");
}

TEST_F(LeaveRangeTest, EachKindDeletesItsOwnRowsAndMarksTheOpenPayroll) {
  const TDateTime from = EncodeDate(2023, 1, 1), to = EncodeDate(2023, 12, 31);
  TRangeDeleteResult result = TLeaveRangeDelete(true).Run(from, to, false);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "1 record deleted");
  EXPECT_EQ(Count("trantype='AV'"), "0");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  // Clears the mark the first delete set, so that the last check proves the second delete sets it
  // again.
  Sql("update prefer set needtoproc=False");
  result = TLeaveRangeDelete(false).Run(from, to, true);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "3 records deleted and re-computation completed");
  EXPECT_EQ(Count("datetaken between '2023-01-01' and '2023-12-31'"), "0");
  // The survivors are the rows of 2022-12-31 and 2024-01-01: six, less one advance, less three
  // leave rows.
  EXPECT_EQ(Count("1=1"), "2");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
}

TEST_F(LeaveRangeTest, WithOnlyArchivedPayrollNothingIsMarked) {
  // Removes the open payroll. The delete below still takes its three rows, but the mark must stay
  // False.
  Sql("delete from payin where not monthend");
  const TRangeDeleteResult result =
      TLeaveRangeDelete(false).Run(EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), false);
  EXPECT_EQ(result.rows, 3);
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
}

TEST_F(LeaveRangeTest, AFailedDeleteDeletesNothingAndTellsWhy) {
  TRangeDeleteResult result;
  {
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, 1, true);
    // Recomputation is asked for, but Run returns before reaching it when the delete fails.
    result = TLeaveRangeDelete(false).Run(EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), true);
  }
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.message.empty());
  // All six rows of SetUp are still there, the four of 2023 included.
  EXPECT_EQ(Count("1=1"), "6");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
}

}  // namespace
}  // namespace lumen
