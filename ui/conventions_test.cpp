// The form conventions on a fixture record form: Enter moves on, overwrite
// typing, field marks, the discard question, buttons that end the focused
// field's edit first, and the one closing path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <memory>

#include "engine/datasets/arraydataset_fixture.h"
#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/dbedit.h"
#include "ui/entermoveson.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"
#include "ui/overwritetyping.h"
#include "ui/testing/driver.h"

namespace lumen::ui {
namespace {

using testing::TDriver;
using namespace tolvan;

// A record form as the program's forms are built: two required fields, a
// memo, Save and Cancel.
class TfrmFixture : public TForm {
  Q_OBJECT

 public:
  TfrmFixture() {
    setWindowTitle("Adding Fixture");
    Data.Open();
    Source.SetDataSet(&Data);
    for (TFieldControl* c : std::initializer_list<TFieldControl*>{edtName, edtCode, memNotes})
      c->SetDataSource(&Source);
    edtName->SetDataField("name");
    edtCode->SetDataField("code");
    memNotes->SetDataField("notes");
    auto* fields = new QFormLayout;
    fields->addRow("&Name:", edtName);
    fields->addRow("&Code:", edtCode);
    fields->addRow("N&otes:", memNotes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    TEnterMovesOn::Install(this);
    TOverwriteTyping::Install(this);
    // Registering Save with the marks is what disables it while a field is marked.
    Marks.AddButton(cmdOK);
    for (TFieldControl* c : std::initializer_list<TFieldControl*>{edtName, edtCode, memNotes})
      Tracker.Watch(*c);
    // Entering a checked field clears its mark; leaving checks it again.
    edtName->OnEnter = [this] { Marks.Clear(edtName); };
    edtCode->OnEnter = [this] { Marks.Clear(edtCode); };
    edtName->OnExit = [this] { Required(edtName); };
    edtCode->OnExit = [this] { Required(edtCode); };
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  }

  TArrayDataSet Data{nullptr,
                     {{"name", ftString, 20}, {"code", ftString, 10}, {"notes", ftString, 200}}};
  TDataSource Source;
  // The controls are created in this order, which Qt takes as the default tab order. The tests for
  // Enter and for the first marked field rely on name coming before code. The initialisers run
  // before the constructor body, so the body can use them all.
  TDBEdit* edtName = new TDBEdit(this);
  TDBEdit* edtCode = new TDBEdit(this);
  TDBMemo* memNotes = new TDBMemo(this);
  TButton* cmdOK = new TButton("Sa&ve", this);
  TButton* cmdCancel = new TButton("Cancel", this);
  TFieldMarks Marks;
  TChangeTracker Tracker;
  int Saved = 0;

 protected:
  void FormShow() override {
    // The guard covers the append and both placeholder values, so the form opens with no change
    // noted and can be closed untouched without a question.
    TChangeTracker::TGuard starting(Tracker);
    Data.Append();
    Data.FieldByName("name")->SetAsString("*Change Me");
    Data.FieldByName("code")->SetAsString("*CODE");
    edtName->setFocus();
  }
  bool FormCloseQuery() override { return Tracker.MayClose(this, Marks); }
  void FormClose() override {
    // After a save the row is already posted and the state has moved on, so this only drops a row
    // that was never saved.
    if (Data.State() == dsInsert || Data.State() == dsEdit) Data.Cancel();
  }

 private:
  void Required(TDBEdit* edit) {
    Marks.Set(edit, edit->text().trimmed().isEmpty() ? "Field cannot be blank" : QString());
  }
  void cmdOKClick() {
    ++Saved;
    // The row is posted and the flag reset before the form closes: FormClose would cancel a row
    // still being inserted, and MayClose would ask about a flag still set.
    Data.Post();
    Tracker.Reset();
    accept();
  }
};

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The insert toggle is shared by the whole program, so it is put back before and after each
    // test; otherwise one typing case would change the next.
    SetInsertToggle(false);
    Driver.Show(Form);
  }
  void TearDown() override { SetInsertToggle(false); }
  bool Marked(QWidget* w) const {
    // Both the colour the user sees and the bookkeeping of the marks must agree.
    return w->palette().color(QPalette::Base) == MarkColour && Form.Marks.IsMarked(w);
  }
  TDriver Driver;
  TfrmFixture Form;
};

TEST_F(Conventions, EnterMovesOnInAnEditBreaksTheLineInAMemoAndPressesAButton) {
  Driver.Screenshot(&Form, "new row");
  // The same key has three results here: it moves from name to code, breaks the line in the memo
  // and clicks Save. The saved row then shows that the memo's line break reached the field.
  Driver.Key(Form.edtName, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Form.edtCode);
  Driver.Type(Form.memNotes, "a");
  Driver.Key(Form.memNotes, Qt::Key_Return);
  Driver.Type(Form.memNotes, "b");
  EXPECT_EQ(QApplication::focusWidget(), Form.memNotes);
  EXPECT_EQ(Form.memNotes->toPlainText(), "a\nb");
  Driver.Focus(Form.cmdOK);
  Driver.Key(Form.cmdOK, Qt::Key_Return);
  EXPECT_EQ(Form.Saved, 1);
  EXPECT_EQ(Form.Data.FieldByName("notes")->AsString(), "a\nb");
}

struct TTypingCase {
  // Also used as the test's name, so it must be made of letters, digits or underscores.
  const char* Name;
  bool InsertOn;
  int SelectFrom, SelectLength;  // length 0: the caret at SelectFrom
  const char* Typed;
  const char* Result;
};

class OverwriteTyping : public Conventions, public ::testing::WithParamInterface<TTypingCase> {};

TEST_P(OverwriteTyping, TypingReplacesTheCharacterAtTheCaretUnlessInsertIsOn) {
  const TTypingCase& c = GetParam();
  Driver.Focus(Form.edtCode);
  Form.edtCode->setText("xyz");
  // SetUp left the toggle off, so a single press turns it on.
  if (c.InsertOn) Driver.Key(Form.edtCode, Qt::Key_Insert);  // the toggle flips
  EXPECT_EQ(InsertToggle(), c.InsertOn);
  // The caret or selection is placed after setText, which moves the caret to the end.
  if (c.SelectLength > 0)
    Form.edtCode->setSelection(c.SelectFrom, c.SelectLength);
  else
    Form.edtCode->setCursorPosition(c.SelectFrom);
  Driver.Type(Form.edtCode, c.Typed);
  EXPECT_EQ(Form.edtCode->text(), c.Result);
}

// At caret 0 of "xyz", "a" replaces x and "b" replaces y, leaving "abz"; with insert on, nothing
// is replaced and the result is "abxyz". Over the selected y, "a" takes only the selection, so z
// survives. At the end there is no character to replace and the text grows.
INSTANTIATE_TEST_SUITE_P(Cases, OverwriteTyping,
                         ::testing::Values(TTypingCase{"Overwrites", false, 0, 0, "ab", "abz"},
                                           TTypingCase{"InsertToggleOn", true, 0, 0, "ab", "abxyz"},
                                           TTypingCase{"OverSelection", false, 1, 1, "a", "xaz"},
                                           TTypingCase{"AtTheEndAppends", false, 3, 0, "ab",
                                                       "xyzab"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Conventions, BackspaceStillDeletes) {
  Driver.Focus(Form.edtCode);
  Form.edtCode->setText("xyz");
  // With the caret between y and z, Backspace removes y and leaves z alone, even in overwrite
  // mode.
  Form.edtCode->setCursorPosition(2);
  Driver.Key(Form.edtCode, Qt::Key_Backspace);
  EXPECT_EQ(Form.edtCode->text(), "xz");
}

TEST_F(Conventions, MarksTurnYellowWithTheirHintAndTwoMarksNeedTwoFixes) {
  // Each field is emptied and then left, because the rule runs on exit and not while typing.
  Driver.Clear(Form.edtName);
  Driver.Leave(Form.edtName);
  Driver.Clear(Form.edtCode);
  Driver.Leave(Form.edtCode);
  Driver.Screenshot(&Form, "two fields marked");
  EXPECT_TRUE(Marked(Form.edtName));
  EXPECT_EQ(Form.edtName->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(Form.cmdOK->isEnabled());
  EXPECT_EQ(Form.Marks.Count(), 2);
  // Typing enters the field, which clears its mark, and leaving it with text keeps it clear. Two
  // marks become one, so Save stays disabled until the code is mended as well.
  Driver.Type(Form.edtName, "Lee");
  Driver.Focus(Form.memNotes);  // not through the code field, whose entry would clear its mark
  EXPECT_FALSE(Marked(Form.edtName));
  EXPECT_EQ(Form.Marks.Count(), 1);
  EXPECT_EQ(Form.edtName->toolTip(), "");
  EXPECT_FALSE(Form.cmdOK->isEnabled());  // one mark is left
  Driver.Type(Form.edtCode, "L1");
  Driver.Leave(Form.edtCode);
  EXPECT_TRUE(Form.cmdOK->isEnabled());
  Form.Marks.Set(Form.edtCode, QString());  // the state it has: nothing changes
  EXPECT_EQ(Form.Marks.Count(), 0);
}

// While Save is disabled the line beside it says why: the hint of the first
// marked field in the tab order.
TEST_F(Conventions, BesideTheDisabledSaveTheFirstMarkedFieldsHintShows) {
  // There is no line at all until the first mark is set.
  EXPECT_EQ(Form.Marks.StatusLine(), nullptr);
  // The focus waits in the memo, which has no rule, so no entry or exit disturbs the marks set by
  // hand below.
  Driver.Focus(Form.memNotes);
  // The code is marked first and the name second, yet the name's hint must show: the tab order
  // decides, not the order of marking.
  Form.Marks.Set(Form.edtCode, "Duplicate code found");
  Form.Marks.Set(Form.edtName, "Field cannot be blank");  // first in the tab order
  QLabel* line = Form.Marks.StatusLine();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "Field cannot be blank");
  EXPECT_LE(line->mapTo(&Form, line->rect().bottomLeft()).y(),
            Form.cmdOK->mapTo(&Form, QPoint(0, 0)).y());  // a line above Save
  Driver.Screenshot(&Form, "the reason beside the disabled save");
  Driver.Type(Form.edtName, "Lee");  // entering it clears its mark
  Driver.Focus(Form.memNotes);
  EXPECT_EQ(line->text(), "Duplicate code found");
  // Marking an already marked field again replaces its hint, and the line follows.
  Form.Marks.Set(Form.edtCode, "Code too long");
  EXPECT_EQ(line->text(), "Code too long");
  // With the last mark gone the line is hidden but still exists, so the pointer taken above can
  // still be used.
  Form.Marks.Clear(Form.edtCode);
  EXPECT_TRUE(Form.cmdOK->isEnabled());
  EXPECT_FALSE(line->isVisible());
}

struct TCloseCase {
  const char* Name;
  bool Typed;         // a change typed by the user
  bool Marked;        // a field left marked
  // Doubles as the switch for the expected question: with mbOK no answer is prepared and no
  // message may appear.
  TMsgButton Answer;  // mbOK: no question expected
  bool Closes;
};

class Discard : public Conventions, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(Discard, ClosingAfterAChangeAsksTheDiscardQuestion) {
  const TCloseCase& c = GetParam();
  if (c.Typed) Driver.Type(Form.edtName, "Tan");
  // The field is left empty and marked before Cancel is clicked, so the mark is already counted
  // when MayClose runs.
  if (c.Marked) {
    Driver.Clear(Form.edtCode);
    Driver.Leave(Form.edtCode);
  }
  // The answer is prepared before the click, because the question comes up while the click is
  // still being handled.
  if (c.Answer != mbOK) Driver.AnswerMessage(DiscardQuestion, c.Answer);
  Driver.Click(Form.cmdCancel);
  EXPECT_EQ(Form.isVisible(), !c.Closes);
  if (c.Answer != mbOK) {
    ASSERT_EQ(Driver.Messages().size(), 1u);
    const TMessage& asked = Driver.Messages()[0];
    EXPECT_EQ(asked.Text, DiscardQuestion);
    EXPECT_EQ(asked.Caption, "Confirm");
    EXPECT_EQ(asked.Icon, TMsgIcon::Question);
    EXPECT_EQ(asked.Buttons, unsigned{mbYes | mbNo});
    // No is the default, so confirming without choosing keeps the edits.
    EXPECT_EQ(asked.Default, mbNo);
  } else {
    EXPECT_TRUE(Driver.Messages().empty());
  }
  if (!c.Closes) {
    EXPECT_EQ(Form.edtName->text(), "Tan");  // typed over the selected placeholder
  }
}

// A change alone asks, and the answer decides. A change together with a mark closes at once, since
// MayClose returns before the question. The last case types nothing and shows that the
// placeholders filled in by FormShow do not count as a change.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discard,
    ::testing::Values(TCloseCase{"NoKeepsTheValues", true, false, mbNo, false},
                      TCloseCase{"YesCloses", true, false, mbYes, true},
                      TCloseCase{"AMarkClosesSilently", true, true, mbOK, true},
                      TCloseCase{"RowFilledUnderTheGuardClosesSilently", false, false, mbOK, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Conventions, EscapeAndTheCloseBoxTakeTheCancelPath) {
  Driver.Type(Form.edtName, "Tan");
  // Each closing attempt gets its own answer: No keeps the form open after Escape, then Yes lets
  // the close box through.
  Driver.AnswerMessage(DiscardQuestion, mbNo);
  Driver.Key(Form.edtName, Qt::Key_Escape);
  EXPECT_TRUE(Form.isVisible());
  Driver.AnswerMessage(DiscardQuestion, mbYes);
  Form.close();  // the close box
  // Lets pending events run before the form's visibility is checked.
  Driver.Settle();
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Form.Data.State(), dsBrowse);  // the pending row was cancelled
  EXPECT_EQ(Form.Saved, 0);
}

struct TPressCase {
  const char* Name;
  bool Accelerator;  // Alt+V; else a mouse click
};

class PressEndsTheEdit : public Conventions, public ::testing::WithParamInterface<TPressCase> {};

TEST_P(PressEndsTheEdit, AButtonItsFieldsRuleDisablesIsNotPressed) {
  // Clearing alone sets no mark, as the field keeps the focus. The press moves the focus to Save,
  // the name's exit rule marks the field and disables the button, and the click then has no
  // effect.
  Driver.Clear(Form.edtName);
  if (GetParam().Accelerator)
    Driver.Key(Form.edtName, Qt::Key_V, Qt::AltModifier);
  else
    Driver.Click(Form.cmdOK);
  EXPECT_TRUE(Marked(Form.edtName));
  EXPECT_EQ(Form.Saved, 0);
  EXPECT_TRUE(Form.isVisible());
  // Entering the field clears the mark and enables Save again. This time the exit rule passes, so
  // the same press saves exactly once.
  Driver.Type(Form.edtName, "Wong");
  if (GetParam().Accelerator)
    Driver.Key(Form.edtName, Qt::Key_V, Qt::AltModifier);
  else
    Driver.Click(Form.cmdOK);
  EXPECT_EQ(Form.Saved, 1);
  EXPECT_EQ(Form.Data.FieldByName("name")->AsString(), "Wong");  // written before saving
}

// The accelerator goes through TButton's own event handling and the mouse through the normal
// press, so both ways are tried.
INSTANTIATE_TEST_SUITE_P(Cases, PressEndsTheEdit,
                         ::testing::Values(TPressCase{"Accelerator", true},
                                           TPressCase{"Mouse", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen::ui

#include "conventions_test.moc"

namespace lumen::ui {
namespace {

// A form of two pages, the second much taller, as the pay record and the
// preferences are built.
class TfrmTwoPages : public TForm {
 public:
  // One row on the first page against 24 on the second makes the difference in height large enough
  // to show a form sized by its visible page.
  TfrmTwoPages() {
    auto* small = new QWidget;
    (new QFormLayout(small))->addRow("&First:", new QLineEdit(small));
    Big = new QWidget;
    auto* rows = new QFormLayout(Big);
    for (int i = 0; i < 24; ++i) rows->addRow(QString("Row %1:").arg(i), new QLineEdit(Big));
    Pages->addTab(small, "Small");
    Pages->addTab(Big, "Big");
    (new QVBoxLayout(this))->addWidget(Pages);
  }
  QTabWidget* Pages = new QTabWidget(this);
  QWidget* Big;
};

TEST(FormSize, IsThatOfTheLargestPageAndStaysWhenThePageChanges) {
  TDriver driver;
  TfrmTwoPages form;
  driver.Show(form);
  // The size is taken while the small page shows, so it must already allow for the big one.
  const QSize opened = form.size();
  driver.Screenshot(&form, "small page");
  form.Pages->setCurrentIndex(1);
  // Layout changes are handled as events, so they are let through before anything is measured.
  driver.Settle();
  driver.Screenshot(&form, "big page");
  EXPECT_EQ(form.size(), opened);
  // The big page shows whole: its last row lies inside the page.
  const auto edits = form.Big->findChildren<QLineEdit*>();
  ASSERT_FALSE(edits.isEmpty());
  // The edits are found in the order they were created, so the last one is the bottom row; its
  // position is relative to the page.
  EXPECT_LE(edits.back()->geometry().bottom(), form.Big->height()) << "the big page is cut off";
  // Equal minimum and maximum sizes leave the user nothing to resize.
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the size is fixed";
  // Going back must not shrink the form either.
  form.Pages->setCurrentIndex(0);
  driver.Settle();
  EXPECT_EQ(form.size(), opened);
}

}  // namespace
}  // namespace lumen::ui
