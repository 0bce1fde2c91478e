// The data-aware editors on a small form: number edits with display and
// edit formats, the blankable date editor, the spin editor whose text may be
// empty, the choices, and when their handlers run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <optional>

#include "engine/base/dateutils.h"
#include "engine/datasets/arraydataset_fixture.h"
#include "ui/dbchoice.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/dbtext.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"

namespace lumen::ui {
namespace {

using testing::TDriver;
using namespace tolvan;

// Turns a calendar date into the number the date fields hold; parts that form no date fail the
// running test.
double Date(int y, int m, int d) {
  double out = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, out));
  return out;
}

// One editor of each kind, bound through Source to the single row of Data. Other is a plain line
// edit without a field, which gives the focus somewhere to go.
class TfrmEditors : public TForm {
  Q_OBJECT

 public:
  TfrmEditors() {
    setWindowTitle("Editors");
    // The appended row is not posted, so the tests work on a row that is still being edited. It is
    // filled before Source gets the dataset, and the editors find these values when they are
    // bound. The fields active and kind stay unset, which the choices test builds on.
    Data.Open();
    Data.Append();
    Data.FieldByName("amount")->SetDisplayFormat("#,0.00;-#,0.00");
    Data.FieldByName("amount")->SetAsString("1234.5");
    Data.FieldByName("joined")->SetAsDateTime(Date(2024, 3, 15));
    Data.FieldByName("month")->SetAsInteger(202403);
    Data.FieldByName("race")->SetAsString("M");
    Source.SetDataSet(&Data);
    Races.Open();
    for (const char* code : {"C", "I", "M"}) {
      Races.Append();
      Races.FieldByName("code")->SetAsString(code);
      Races.Post();
    }
    auto* layout = new QFormLayout(this);
    layout->addRow("&Amount:", edtAmount);
    layout->addRow("&Joined:", datJoined);
    layout->addRow("&Month:", spnMonth);
    layout->addRow("A&ctive:", chkActive);
    layout->addRow("&Kind:", cboKind);
    layout->addRow("&Race:", cboRace);
    layout->addRow("Amount:", lblAmount);
    layout->addRow("&Other:", edtOther);
    edtAmount->SetDataSource(&Source);
    edtAmount->SetDataField("amount");
    datJoined->SetDataSource(&Source);
    datJoined->SetDataField("joined");
    datJoined->SetLimits(Date(1900, 1, 1), Date(2999, 12, 31));
    spnMonth->SetDataSource(&Source);
    spnMonth->SetDataField("month");
    chkActive->SetDataSource(&Source);
    chkActive->SetDataField("active");
    chkActive->setText("Active");
    cboKind->SetDataSource(&Source);
    cboKind->SetDataField("kind");
    cboKind->SetItems({{"Monthly", "M"}, {"Daily", "D"}});
    cboRace->SetDataSource(&Source);
    cboRace->SetDataField("race");
    cboRace->SetListSource(&Races, "code", "code");
    lblAmount->SetDataSource(&Source);
    lblAmount->SetDataField("amount");
  }

  TArrayDataSet Data{nullptr,
                     {{"amount", ftBCD, 2},
                      {"joined", ftDate},
                      {"month", ftInteger},
                      {"active", ftBoolean},
                      {"kind", ftString, 1},
                      {"race", ftString, 1}}};
  TArrayDataSet Races{nullptr, {{"code", ftString, 1}}};
  TDataSource Source;
  // The editors are made before the constructor's body runs, which lays them out and binds them.
  // The form is their parent and deletes them.
  TDBEdit* edtAmount = new TDBEdit(this);
  TDBDateEdit* datJoined = new TDBDateEdit(this);
  TDBSpinEdit* spnMonth = new TDBSpinEdit(this);
  TDBCheckBox* chkActive = new TDBCheckBox(this);
  TDBComboBox* cboKind = new TDBComboBox(this);
  TDBLookupComboBox* cboRace = new TDBLookupComboBox(this);
  TDBText* lblAmount = new TDBText(this);
  QLineEdit* edtOther = new QLineEdit(this);
};

class Editors : public ::testing::Test {
 protected:
  void SetUp() override { Driver.Show(Form); }
  // Handlers a test set capture its locals; closing the form empties its
  // editors, which would run them after those are gone.
  void TearDown() override {
    // The casts give the list one element type, as the editors' classes have the handlers in
    // common through TFieldControl.
    for (TFieldControl* control : {static_cast<TFieldControl*>(Form.edtAmount),
                                   static_cast<TFieldControl*>(Form.spnMonth)}) {
      control->OnChange = nullptr;
      control->OnExit = nullptr;
    }
    Form.spnMonth->OnAfterUp = nullptr;
  }
  TDriver Driver;
  TfrmEditors Form;
};

// Follows one number through the editor's states: the display format while the focus is elsewhere,
// the edit format once entered, and the display format again after leaving.
TEST_F(Editors, NumberShowsItsDisplayFormatEditsItsEditFormatAndRefusesLetters) {
  // The focus goes elsewhere first, or the amount might already show its edit form.
  Driver.Focus(Form.edtOther);
  Driver.Screenshot(&Form, "filled");
  EXPECT_EQ(Form.edtAmount->text(), "1,234.50");
  EXPECT_EQ(Form.lblAmount->text(), "1,234.50");
  Driver.Focus(Form.edtAmount);
  EXPECT_EQ(Form.edtAmount->text(), "1234.50");
  Driver.Type(Form.edtAmount, "ab");
  EXPECT_EQ(Form.edtAmount->text(), "1234.50");
  std::string seen;
  // Records field and text together from inside the handler, which shows the order in FocusOut:
  // the field is written, the text is reloaded, and then OnExit runs. Hence the plain 99 of the
  // field beside the formatted 99.00 of the text.
  Form.edtAmount->OnExit = [&] {
    seen = Form.Data.FieldByName("amount")->AsString() + " " + Form.edtAmount->text().toStdString();
  };
  Driver.Clear(Form.edtAmount);
  Driver.Type(Form.edtAmount, "99");
  Driver.Leave(Form.edtAmount);
  EXPECT_EQ(seen, "99 99.00");  // the field was written before the exit handler
  EXPECT_EQ(Form.lblAmount->text(), "99.00");
}

TEST_F(Editors, ExitRunsOnlyWhenAnotherControlOfTheFormTakesTheFocus) {
  int exits = 0;
  Form.edtAmount->OnExit = [&] { ++exits; };
  Driver.Focus(Form.edtAmount);
  QWidget other;
  other.setWindowTitle("Another window");
  // Focus lost to another window has a reason that FocusOut takes as still entered, so nothing is
  // committed and OnExit does not run.
  Driver.Show(other);  // the form's window loses the focus
  EXPECT_EQ(exits, 0);
  // The control still counts as entered, so FocusIn returns early and the next real leave brings
  // the count to exactly 1.
  Driver.Show(Form);  // and gets it back
  EXPECT_EQ(QApplication::focusWidget(), Form.edtAmount);
  EXPECT_EQ(exits, 0);
  Driver.Leave(Form.edtAmount);
  EXPECT_EQ(exits, 1);
}

TEST_F(Editors, OnChangeRunsForTypedChangesAndChangesByCode) {
  int changes = 0;
  Form.edtAmount->OnChange = [&] { ++changes; };
  // The field tells its link, which reloads the editor; the one change of text from 1,234.50 to
  // 5.00 is counted once.
  Form.Data.FieldByName("amount")->SetAsString("5");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Form.edtAmount->text(), "5.00");
  Driver.Type(Form.edtAmount, "7");
  // One change came from code and the typed key adds at least one more, so 2 is a lower bound.
  EXPECT_GE(changes, 2);
}

// One date typed over 15/03/2024. Year selects the branch the test checks, and Refusal is the
// message expected when the date is turned down.
struct TDateCase {
  const char* Name;
  const char* Typed;
  int Year, Month, Day;  // Year 0: NULL; -1: refused, the old value kept
  const char* Refusal = "";
};

class DateEditor : public Editors, public ::testing::WithParamInterface<TDateCase> {};

TEST_P(DateEditor, ReadsBlankTwoDigitYearsAndRefusesImpossibleDates) {
  const TDateCase& c = GetParam();
  TField* joined = Form.Data.FieldByName("joined");
  EXPECT_EQ(Form.datJoined->text(), "15/03/2024");
  // The answer is prepared before the typing, as the message comes up while the editor is being
  // left.
  if (c.Year < 0) Driver.AnswerMessage(c.Refusal);
  Driver.Clear(Form.datJoined);
  Driver.Type(Form.datJoined, c.Typed);
  Driver.Leave(Form.datJoined);
  if (c.Year == 0) {
    EXPECT_TRUE(joined->IsNull());
    EXPECT_EQ(Form.datJoined->text(), "");
  } else if (c.Year < 0) {
    // After a refusal neither the field nor the text keeps the typed date; both are back at the
    // form's first value.
    EXPECT_EQ(joined->AsDateTime(), Date(2024, 3, 15));
    EXPECT_EQ(Form.datJoined->text(), "15/03/2024");
  } else {
    EXPECT_EQ(joined->AsDateTime(), Date(c.Year, c.Month, c.Day));
  }
}

// The cases sit on the edges of the rules: 49 is the last two-digit year read as 20xx and 50 the
// first read as 19xx, and 31/12/1899 is one day before the lower limit the form sets. The last
// argument names each test after its case, so the names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateEditor,
    ::testing::Values(TDateCase{"ClearedIsNull", "", 0, 0, 0, ""},
                      TDateCase{"Year49Is2049", "1/1/49", 2049, 1, 1, ""},
                      TDateCase{"Year50Is1950", "31/12/50", 1950, 12, 31, ""},
                      TDateCase{"ImpossibleDateRefused", "31/02/2024", -1, 0, 0,
                                "'31/02/2024' is not a valid date"},
                      TDateCase{"BeforeTheLimitRefused", "31/12/1899", -1, 0, 0,
                                "The date must lie between 01/01/1900 and 31/12/2999"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Editors, NullDateShowsBlankAndAloneTheEditorKeepsItsLimits) {
  Form.Data.FieldByName("joined")->Clear();
  EXPECT_EQ(Form.datJoined->text(), "");
  // Has neither a data source nor a parent, so the date is held by the editor itself.
  TDBDateEdit alone;
  alone.SetLimits(Date(1980, 1, 1), Date(2999, 12, 31));
  alone.SetDate(Date(2024, 3, 31));
  EXPECT_EQ(alone.text(), "31/03/2024");
  EXPECT_FALSE(alone.Date() == std::nullopt);
}

TEST_F(Editors, SpinTextMayBeEmptyWhileTheValueStaysAndStepsFromTheValue) {
  std::vector<std::string> changes;
  // Each entry is text, slash, value: clearing the text gives an empty left side, and /202403
  // shows that the value outlived it.
  Form.spnMonth->OnChange = [&] {
    changes.push_back(Form.spnMonth->Text().toStdString() + "/" +
                      std::to_string(Form.spnMonth->Value()));
  };
  Driver.Clear(Form.spnMonth);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "/202403");
  int afterUp = 0;
  Form.spnMonth->OnAfterUp = [&] { afterUp = Form.spnMonth->Value(); };
  // The step starts from the kept value, 202403 + 1 = 202404, and fills the empty text again.
  Driver.Key(Form.spnMonth, Qt::Key_Up);
  EXPECT_EQ(afterUp, 202404);
  EXPECT_EQ(Form.spnMonth->Text(), "202404");
  // Checked before the editor is left, as a step writes the field at once; the check after Leave
  // shows that leaving does not change it.
  EXPECT_EQ(Form.Data.FieldByName("month")->AsInteger(), 202404);
  Driver.Leave(Form.spnMonth);
  EXPECT_EQ(Form.Data.FieldByName("month")->AsInteger(), 202404);
}

TEST_F(Editors, ChoicesWriteTheirValues) {
  Driver.Click(Form.chkActive);
  EXPECT_TRUE(Form.Data.FieldByName("active")->AsBoolean());
  Driver.Focus(Form.cboKind);
  // The field has no value yet, so the first Down picks the first item. What is written is its
  // value M and not its text Monthly.
  Driver.Key(Form.cboKind, Qt::Key_Down);
  EXPECT_EQ(Form.Data.FieldByName("kind")->AsString(), "M");
  Driver.Key(Form.cboKind, Qt::Key_Down);
  EXPECT_EQ(Form.Data.FieldByName("kind")->AsString(), "D");
}

TEST_F(Editors, ALookupTextNotInTheListGoesBackToTheLastListedValue) {
  QString refused;
  Form.cboRace->OnNotInList = [&](const QString& text) { refused = text; };
  EXPECT_EQ(Form.cboRace->currentText(), "M");
  Driver.Clear(Form.cboRace);
  // A small c finds the listed C, and the field gets the listed spelling.
  Driver.Type(Form.cboRace, "c");
  Driver.Leave(Form.cboRace);
  EXPECT_EQ(Form.Data.FieldByName("race")->AsString(), "C");
  Driver.Clear(Form.cboRace);
  // X is in no row of the list. The handler receives the refused text, and the editor returns to
  // C, the last value accepted, not to the M it started with.
  Driver.Type(Form.cboRace, "X");
  Driver.Leave(Form.cboRace);
  EXPECT_EQ(refused, "X");
  EXPECT_EQ(Form.cboRace->currentText(), "C");
  EXPECT_EQ(Form.Data.FieldByName("race")->AsString(), "C");
}

}  // namespace
}  // namespace lumen::ui

#include "editors_test.moc"
