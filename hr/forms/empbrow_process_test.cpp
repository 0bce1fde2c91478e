// The employee browser while another workstation works on the same folder
// (a second process): it deleted, changed, locks or rehires the employee the
// user acts on.
#include "engine/base/helperprocess.h"
#include "hr/forms/empbrow_fixture.h"
#include "hr/masterlist.h"

namespace lumen {
namespace {

using ui::TForm;

// Adds three employees and then lets a helper process open the same folder. E02 has a leaving
// date, which makes it the one that can be rehired.
class OtherWorkstation : public EmpbrowTest {
 protected:
  void SetUp() override {
    EmpbrowTest::SetUp();
    if (HasFatalFailure()) return;
    AddEmployee("E01", "ALI");
    AddEmployee("E02", "BAKAR", 0, "2023-12-31");
    AddEmployee("E03", "CHAN");
    ASSERT_TRUE(Other.Started());
    ASSERT_EQ(Other.Ask("open " + Folder), "ok");
  }
  void TearDown() override {
    // The helper is told to quit before the base fixture tears down the data both processes use.
    Other.Ask("quit");
    EmpbrowTest::TearDown();
  }
  std::string Rec(const char* eno) {
    return std::to_string(Record("empdata", std::string("eno='") + eno + "'"));
  }
  tolvan::THelper Other{LUMEN_HELPER_WORKSTATION_HELPER};
};

struct TGoneCase {
  const char* Name;
  const char* Button;
};

class DeletedElsewhere : public OtherWorkstation,
                         public ::testing::WithParamInterface<TGoneCase> {};

// The list is read before the other process deletes E02, so the click acts on a row that exists
// only on the screen. LocateEmployee must notice this ahead of the access check for each of the
// four buttons.
TEST_P(DeletedElsewhere, SaysSoRereadsAndTouchesNoOtherRow) {
  auto form = Open(100000);
  PickRow(*form, "eno", "E02");
  ASSERT_EQ(Other.Ask("delete " + Rec("E02")), "1");
  Driver->AnswerMessage(kDeletedByAnotherUser);
  const std::string button = GetParam().Button;
  Driver->Click(button == "change"    ? form->cmdChange
                : button == "display" ? form->cmdDisplay
                : button == "rehire"  ? form->cmdRehire
                                      : form->cmdDelete);
  // No row form opened (the driver fails on one), nothing asked.
  EXPECT_TRUE(Access->Codes.empty());
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Warning);
  EXPECT_EQ(Column(*form, 1), (std::vector<std::string>{"E01", "E03"})) << "read again";
  EXPECT_EQ(Value("select count(*) from empdata"), "2");
  Driver->Click(form->cmdCancel);
}

INSTANTIATE_TEST_SUITE_P(Buttons, DeletedElsewhere,
                         ::testing::Values(TGoneCase{"Change", "change"},
                                           TGoneCase{"Display", "display"},
                                           TGoneCase{"Rehire", "rehire"},
                                           TGoneCase{"Delete", "delete"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OtherWorkstation, ChangeShowsTheValuesItStored) {
  auto form = Open(100000);
  PickRow(*form, "eno", "E03");
  ASSERT_EQ(Other.Ask("rename " + Rec("E03") + " CHAN AH BENG"), "1");
  // The list was read with the old name; the new one shows up here because LocateEmployee
  // refreshes the table before the form opens.
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(dtaMod->tblEmpdata.FieldByName("ename")->AsString(), "CHAN AH BENG");
    dialog.reject();
  });
  Driver->Click(form->cmdChange);
  Driver->Click(form->cmdCancel);
}

TEST_F(OtherWorkstation, DeleteOfALockedEmployeeFailsAndSucceedsAfterRelease) {
  // Fewer retries let the delete give up on the locked row soon.
  tolvan::DefaultSession().SetLockRetryCount(3);
  auto form = Open(100000);
  PickRow(*form, "eno", "E03");
  ASSERT_EQ(Other.Ask("lock " + Rec("E03")), "ok");
  Driver->AnswerMessage("Are you sure you want to delete this employee data?", ui::mbYes);
  Driver->AnswerMessage("Unable to delete employee data");
  Driver->Click(form->cmdDelete);
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Warning);
  EXPECT_EQ(Value("select count(*) from empdata"), "3");
  // The failed delete must have rolled back, or the transaction would stay open and the second
  // attempt below would start inside it.
  EXPECT_FALSE(dtaTemp->dbaData.GetInTransaction());
  Driver->Screenshot(form.get(), "delete refused while another workstation holds the lock");

  ASSERT_EQ(Other.Ask("release"), "ok");
  PickRow(*form, "eno", "E03");
  Driver->AnswerMessage("Are you sure you want to delete this employee data?", ui::mbYes);
  Driver->Click(form->cmdDelete);
  EXPECT_EQ(Value("select count(*) from empdata"), "2");
  EXPECT_EQ(Column(*form, 1), (std::vector<std::string>{"E01", "E02"}));
  Driver->Click(form->cmdCancel);
}

TEST_F(OtherWorkstation, RehiringAtOnceMakesTwoCopiesAndEachFormDropsOnlyItsOwn) {
  const std::string bakar = Rec("E02");
  auto form = Open(100000);
  PickRow(*form, "eno", "E02");
  // The other workstation copies E02 first, so two copies exist once the click below makes its
  // own.
  const std::string theirs = Other.Ask("rehire " + bakar);
  ASSERT_GT(std::stoi(theirs), std::stoi(bakar));
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    // tblEmpdata must stand on the copy made by this click. Both copies have the number *REHIRE,
    // so only the record number tells them apart.
    const int32_t ours = dtaMod->tblEmpdata.FieldByName("record")->AsInteger();
    EXPECT_NE(std::to_string(ours), theirs);
    EXPECT_EQ(Value("select count(*) from empdata where eno='*REHIRE'"), "2");
    // Plays a row form closed without saving: it drops its copy by record number and leaves
    // gLocateKey empty. The browser must reread all the same.
    EXPECT_TRUE(DropRehireCopy(dtaTemp->dbaData, ours));  // closed without Save
    dialog.reject();
  });
  Driver->Click(form->cmdRehire);
  // The query gives the first matching row, so a drop that took the wrong copy would show here.
  EXPECT_EQ(Value("select record from empdata where eno='*REHIRE'"), theirs)
      << "the other workstation's copy stays while its form is open";
  EXPECT_EQ(Other.Ask("drop " + theirs), "ok");
  // With both copies dropped, the three employees from SetUp are left, E02 among them.
  EXPECT_EQ(Value("select count(*) from empdata"), "3");
  Driver->Click(form->cmdCancel);
}

}  // namespace
}  // namespace lumen
