/*
 * Runs a table dataset's filters, record searches and text or stream transfers against a fixture
 * that opens a table and adds four employees before each test. Tests change a filter, a handler or
 * a position, then compare the employee numbers that can be read with an expected list, so a
 * filter left on or a lost place shows up as a wrong list. Filter texts go through a parameterized
 * test that also reads the set backwards and locates each employee. Later tests cover import,
 * export and progress events, and use Lookup to read back what was imported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "engine/datasets/tablecomponent_fixture.h"

namespace tolvan {
namespace {

// Four employees are enough to tell the filters apart: only E03 Siti and E04 Siva start with "Si",
// only E01 earns more than 15, and E02 and E04 earn less than 10. Changing a name or rate in SetUp
// changes the expected lists of many tests.
class DataSetSearchTest : public TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    Emp = &Employees();
    Emp->Open();
    AddEmployee(*Emp, "E01", "Ahmad", 30.00);
    AddEmployee(*Emp, "E02", "Mei Ling", 7.25);
    AddEmployee(*Emp, "E03", "Siti", 12.50);
    AddEmployee(*Emp, "E04", "Siva", 9.00);
  }
  // The application handler is taken off before the base teardown because a test may install a
  // lambda that refers to its own local variables, and those are gone once the test body has
  // returned.
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
    TableComponentTest::TearDown();
  }
  // Accepts the employees whose name starts with "Si".
  static void NamesWithSi(TDataSet& data, bool& accept) {
    // With a start position of 0, rfind can match only at the very beginning, so "Siti" gives 0
    // and is accepted, while a name with "Si" further in is not. The comparison is case-sensitive.
    accept = data.FieldByName("name")->AsString().rfind("Si", 0) == 0;
  }
  // Points at the table that Employees() hands out by reference; the fixture class never deletes
  // it.
  TTOLVANTable* Emp = nullptr;
};

TEST_F(DataSetSearchTest, FilterRecordHandlerFiltersTheRecordsRead) {
  Emp->SetOnFilterRecord(NamesWithSi);
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  Emp->SetFiltered(true);
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E03", "E04"}));
  EXPECT_EQ(Emp->RecordCount(), 2);
  EXPECT_FALSE(Emp->IsSequenced());
  Emp->Last();
  Emp->Prior();
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E03");
  // The count is asked for again between two moves on purpose. Counting may walk the cursor over
  // the whole set, and the Next that follows must still go from E03 to E04.
  EXPECT_EQ(Emp->RecordCount(), 2);
  Emp->Next();
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E04");
  Emp->SetFiltered(false);
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
}

// An expression filter leaves positions that count the set; with filtered
// counts off, the count is the table's and positions count as sequenced.
TEST_F(DataSetSearchTest, AnExpressionFilterIsNotSequencedUnlessCountsAreTheTables) {
  Emp->SetFilterText("eno >= 'E03'");
  Emp->SetFiltered(true);
  EXPECT_EQ(Emp->RecordCount(), 2);
  EXPECT_FALSE(Emp->IsSequenced());
  // The setting belongs to the engine and not to this dataset, so it is turned on again below
  // before the unfiltered checks. While it is off, the count is 4 although the filter still lets
  // only two records through.
  DefaultEngine().SetFilterRecordCounts(false);
  EXPECT_EQ(Emp->RecordCount(), 4);
  EXPECT_TRUE(Emp->IsSequenced());
  DefaultEngine().SetFilterRecordCounts(true);
  Emp->SetFiltered(false);
  EXPECT_EQ(Emp->RecordCount(), 4);
  EXPECT_TRUE(Emp->IsSequenced());
}

// On a closed dataset the setters only store the handler and the flag, as there is no cursor to
// filter. Once it is open and filtered, setting a handler takes effect without switching Filtered
// off and on, and a null one makes RecordAccepted pass every record.
TEST_F(DataSetSearchTest, FilteringAskedForWhileClosedStartsAtOpen) {
  Emp->Close();
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  Emp->Open();
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E03", "E04"}));
  // A new handler takes over at once; none lets every record through.
  Emp->SetOnFilterRecord(
      [](TDataSet& data, bool& accept) { accept = data.FieldByName("eno")->AsString() == "E01"; });
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E01"}));
  Emp->SetOnFilterRecord(nullptr);
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
}

// A filter governs what is read, not what may be written. Kumar is posted though the handler
// refuses the name, and E03, renamed from Siti to Raj, drops out of the filtered list as soon as
// it is posted. The unfiltered list then shows both changes.
TEST_F(DataSetSearchTest, RecordTheFilterTurnsAwayIsStillPostedAndEdited) {
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  AddEmployee(*Emp, "E05", "Kumar", 5.0);
  Emp->First();
  Emp->Edit();
  Emp->FieldByName("name")->SetAsString("Raj");
  Emp->Post();
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E04"}));
  Emp->SetFiltered(false);
  EXPECT_EQ(Values(*Emp, "name"),
            (std::vector<std::string>{"Ahmad", "Mei Ling", "Raj", "Siva", "Kumar"}));
}

TEST_F(DataSetSearchTest, FindFirstHonoursTheFilterWithoutFilteringTheDataset) {
  Emp->SetOnFilterRecord(NamesWithSi);
  int after = 0;
  Emp->AfterScroll = [&](TDataSet&) { ++after; };
  EXPECT_TRUE(Emp->FindFirst());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E03");
  EXPECT_TRUE(Emp->FindNext());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E04");
  EXPECT_FALSE(Emp->FindNext());
  EXPECT_TRUE(Emp->FindLast());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E04");
  EXPECT_TRUE(Emp->FindPrior());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E03");
  // Five searches ran and one failed. FindRecord calls DoAfterScroll only when a record was found,
  // which leaves four events.
  EXPECT_EQ(after, 4);
  EXPECT_FALSE(Emp->Filtered());
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
}

// RecordAccepted sets the answer to true before it calls the handler. For E02 the exception comes
// before the assignment, so that true stands and the record is shown. The number of reports is not
// checked, because the handler runs anew whenever E02 is read.
TEST_F(DataSetSearchTest, RaisingFilterHandlerReachesTheApplicationAndFilteringGoesOn) {
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  Emp->SetOnFilterRecord([](TDataSet& data, bool& accept) {
    if (data.FieldByName("eno")->AsString() == "E02") throw std::runtime_error("bad row");
    accept = data.FieldByName("eno")->AsString() != "E03";
  });
  Emp->SetFiltered(true);
  // The raising record keeps its answer: accepted.
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E01", "E02", "E04"}));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "bad row");
}

// During the handler, field writes land in the copy that RecordAccepted places in FilterBuffer_.
// Switching the filter on ends in First, which reads through the handler; the names read after
// switching it off must be the ones SetUp stored.
TEST_F(DataSetSearchTest, FilterHandlerWritesNeverReachTheRecords) {
  Emp->SetOnFilterRecord([](TDataSet& data, bool& accept) {
    data.FieldByName("name")->SetAsString("changed");
    accept = true;
  });
  Emp->SetFiltered(true);
  Emp->SetFiltered(false);
  EXPECT_EQ(Values(*Emp, "name"), (std::vector<std::string>{"Ahmad", "Mei Ling", "Siti", "Siva"}));
}

// The engine error code an action raises (0: none).
int EngineCodeOf(const std::function<void()>& action) {
  // Only engine errors are turned into a code. Another kind of exception passes through and fails
  // the calling test, so it cannot be mistaken for 0.
  try {
    action();
  } catch (const ETOLVANEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The records shown walking backwards from the last one.
std::vector<std::string> ValuesBackwards(TDataSet& data, const std::string& field) {
  // Each value goes in at the front, so the list comes out in forward order and can be compared
  // with the same expectation as a forward read. Bof turns true only when Prior finds nothing
  // before the first record, so that record is still collected; an empty set gives an empty list.
  std::vector<std::string> values;
  data.Last();
  while (!data.Bof()) {
    values.insert(values.begin(), data.FieldByName(field)->AsString());
    data.Prior();
  }
  return values;
}

// One filter text with its expected outcome. Name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores. A Code other than 0 sends the test down
// the refusal branch, where Shown is not looked at.
struct TFilterTextCase {
  const char* Name;
  const char* Text;
  TFilterOptions Options;
  std::vector<std::string> Shown;  // the employees shown; refused texts: empty
  int Code;                        // the engine error of a refused text, else 0
};

class DataSetFilterTextTest : public DataSetSearchTest,
                              public ::testing::WithParamInterface<TFilterTextCase> {};

TEST_P(DataSetFilterTextTest, FilterTextShowsOnlyTheRecordsItPasses) {
  const TFilterTextCase& c = GetParam();
  Emp->SetFilterOptions(c.Options);
  Emp->SetFilterText(c.Text);
  // Not filtered yet: the text is only stored.
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  // The text is compiled here, not when it was set. If the cursor refuses it, SetFiltered puts the
  // flag back to false before passing the error on, which is why the refusal branch expects an
  // unfiltered dataset with all four records.
  EXPECT_EQ(EngineCodeOf([&] { Emp->SetFiltered(true); }), c.Code);
  if (c.Code != 0) {
    EXPECT_FALSE(Emp->Filtered());
    EXPECT_EQ(Emp->RecordCount(), 4);
    EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
    return;
  }
  EXPECT_EQ(Values(*Emp, "eno"), c.Shown);
  EXPECT_EQ(ValuesBackwards(*Emp, "eno"), c.Shown);
  EXPECT_EQ(Emp->RecordCount(), static_cast<int>(c.Shown.size()));
  // No record handler is set, so Locate goes to the cursor's own search. It must agree with the
  // list: with "rate > 8 and rate < 13", E03 at 12.50 and E04 at 9.00 are found, but E02 at 7.25
  // is not.
  for (const char* eno : {"E01", "E02", "E03", "E04"}) {
    const bool shown = std::find(c.Shown.begin(), c.Shown.end(), eno) != c.Shown.end();
    EXPECT_EQ(Emp->Locate("eno", TVariant(std::string(eno)), 0), shown) << eno;
  }
}

// "NoneMatch" covers an empty set in both directions. The two 'siti' cases differ only in the
// options, which shows that the case option reaches the compiled filter. The last two are refused
// for different reasons: a column the table lacks, and an expression that yields a number instead
// of a condition.
INSTANTIATE_TEST_SUITE_P(
    Texts, DataSetFilterTextTest,
    ::testing::Values(
        TFilterTextCase{"RateAbove", "rate > 15", 0, {"E01"}, 0},
        TFilterTextCase{"RateBetween", "rate > 8 and rate < 13", 0, {"E03", "E04"}, 0},
        TFilterTextCase{"NoneMatch", "rate > 100", 0, {}, 0},
        TFilterTextCase{"NameCaseSensitive", "name = 'siti'", 0, {}, 0},
        TFilterTextCase{"NameCaseInsensitive", "name = 'siti'", foCaseInsensitive, {"E03"}, 0},
        TFilterTextCase{"UnknownColumn", "wage > 15", 0, {}, TOLVAN_INVALIDFILTER},
        TFilterTextCase{"NotBoolean", "rate + 1", 0, {}, TOLVAN_INVALIDFILTER}),
    [](const ::testing::TestParamInfo<TFilterTextCase>& info) { return info.param.Name; });

// The second round matters: switching off keeps the text and the compiled filter, and switching on
// again compiles the text anew and drops the old filter. A leftover one would show in the count or
// in Locate.
TEST_F(DataSetSearchTest, FilteredSwitchesTheFilterTextOnAndOff) {
  Emp->SetFilterText("rate > 15");
  for (int round = 0; round < 2; ++round) {
    Emp->SetFiltered(true);
    EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E01"}));
    EXPECT_EQ(Emp->RecordCount(), 1);
    EXPECT_FALSE(Emp->Locate("eno", TVariant(std::string("E02")), 0));
    Emp->SetFiltered(false);
    EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
    EXPECT_EQ(Emp->RecordCount(), 4);
    EXPECT_TRUE(Emp->Locate("eno", TVariant(std::string("E02")), 0));
  }
}

TEST_F(DataSetSearchTest, FilterChangedWhileFilteredTakesOverAtOnce) {
  Emp->SetFilterText("rate > 15");
  Emp->SetFiltered(true);
  Emp->SetFilterText("rate < 10");
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E02", "E04"}));
  EXPECT_EQ(Emp->RecordCount(), 2);
  // A text the cursor refuses leaves the filter in force and the text kept.
  EXPECT_EQ(EngineCodeOf([&] { Emp->SetFilterText("wage < 10"); }), TOLVAN_INVALIDFILTER);
  EXPECT_TRUE(Emp->Filtered());
  EXPECT_EQ(Emp->Filter(), "rate < 10");
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E02", "E04"}));
  Emp->SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E02", "E04"}));
  // An empty text drops the compiled filter while Filtered stays true, so the dataset is still
  // filtering but nothing is turned away.
  Emp->SetFilterText("");
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  EXPECT_EQ(Emp->RecordCount(), 4);
}

// The cursor applies the text and the handler judges what remains: "rate < 10" leaves E02 and E04,
// and of these only Siva starts with "Si". Removing the handler must leave the text's filter in
// force.
TEST_F(DataSetSearchTest, FilterTextAndRecordHandlerBothApply) {
  Emp->SetFilterText("rate < 10");
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E04"}));
  EXPECT_EQ(Emp->RecordCount(), 1);
  Emp->SetOnFilterRecord(nullptr);
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E02", "E04"}));
}

TEST_F(DataSetSearchTest, FindFirstHonoursTheFilterTextWithoutFilteringTheDataset) {
  Emp->SetFilterText("rate < 10");
  EXPECT_TRUE(Emp->FindFirst());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E02");
  EXPECT_TRUE(Emp->FindNext());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E04");
  EXPECT_FALSE(Emp->FindNext());
  EXPECT_FALSE(Emp->Filtered());
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  EXPECT_EQ(Emp->RecordCount(), 4);
  // From a record the text turns away the search goes on from its place.
  ASSERT_TRUE(Emp->Locate("eno", TVariant(std::string("E03")), 0));
  // E03 earns 12.50 and is not in the forced set, so the cursor is placed on the next record that
  // is, E04. FindRecord then steps back once, or its first forward read would pass over E04. The
  // backward search below needs no such step.
  EXPECT_TRUE(Emp->FindNext());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E04");
  ASSERT_TRUE(Emp->Locate("eno", TVariant(std::string("E03")), 0));
  EXPECT_TRUE(Emp->FindPrior());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E02");
  // E01 earns 30.00 and is turned away too, with nothing before it. The failed FindPrior must
  // leave it the active record, from which FindNext reaches E02.
  Emp->First();
  EXPECT_FALSE(Emp->FindPrior());
  EXPECT_TRUE(Emp->FindNext());
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E02");
}

TEST_F(DataSetSearchTest, SuspendedFilterTextComesBackAndReopenKeepsIt) {
  Emp->SetFilterText("rate > 15");
  Emp->SetFiltered(true);
  Emp->SuspendFilters();
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  EXPECT_EQ(Emp->RecordCount(), 4);
  // A filter set while suspended gives way to the saved one.
  Emp->SetFilterText("rate < 10");
  Emp->SetFiltered(true);
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E02", "E04"}));
  // Resuming drops the "rate < 10" filter from the cursor and activates the saved one again,
  // together with its text. The reopening below then shows that text and flag outlast the cursor.
  Emp->ResumeFilters();
  EXPECT_EQ(Emp->Filter(), "rate > 15");
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E01"}));
  EXPECT_EQ(Emp->RecordCount(), 1);
  Emp->Close();
  Emp->Open();
  EXPECT_TRUE(Emp->Filtered());
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E01"}));
}

// The partial length is that of the last value, 3 for "Siv", and is set only if the last field is
// a string. In "eno;name" the E02 must therefore match in full while "Mei" matches the start of
// "Mei Ling". On rate the option has no effect: 7.25 is found and 7.0 is not.
TEST_F(DataSetSearchTest, LocateUsesPartialKeysOnlyOnAStringLastField) {
  struct Case {
    const char* Fields;
    TVariant Values;
    TLocateOptions Options;
    bool Found;
    const char* Eno;
  };
  const std::vector<Case> cases = {
      {"name", TVariant(std::string("Siv")), loPartialKey, true, "E04"},
      {"name", TVariant(std::string("Siv")), 0, false, ""},
      {"name", TVariant(std::string("siti")), loCaseInsensitive, true, "E03"},
      {"eno;name", TVariant(std::vector<TVariant>{std::string("E02"), std::string("Mei")}),
       loPartialKey, true, "E02"},
      {"rate", TVariant(7.25), loPartialKey, true, "E02"},
      {"rate", TVariant(7.0), loPartialKey, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fields);
    // Starting from E01 gives each case a known place, so a Locate that finds nothing can be seen
    // to leave the active record alone.
    Emp->First();
    EXPECT_EQ(Emp->Locate(c.Fields, c.Values, c.Options), c.Found);
    EXPECT_EQ(Emp->FieldByName("eno")->AsString(), c.Found ? c.Eno : "E01");
  }
}

// A text longer than its field is no value of it: Locate and Lookup find
// nothing, where the text cut to the field would name another employee.
TEST_F(DataSetSearchTest, TextLongerThanItsFieldFindsNothing) {
  // The value has 3 + 7 + 1 = 11 characters for a field of 10, and the name below has 4 + 26 + 1 =
  // 31 for a field of 30. In both the last character is not a blank, so trimming does not shorten
  // them.
  const std::string eno = "E03" + std::string(7, ' ') + "X";
  const std::string name = "Siti" + std::string(26, ' ') + "x";
  for (TLocateOptions options : {TLocateOptions{0}, TLocateOptions{loPartialKey}}) {
    Emp->First();
    EXPECT_FALSE(Emp->Locate("eno", TVariant(eno), options)) << options;
    EXPECT_FALSE(Emp->Locate("name", TVariant(name), options)) << options;
    EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E01");
  }
  EXPECT_TRUE(Emp->Lookup("eno", TVariant(eno), "name").IsNull());
  // Trailing blanks are trimmed before the length is compared, so a padded value still finds its
  // record.
  EXPECT_TRUE(Emp->Locate("eno", TVariant(std::string("E03   ")), 0));
}

TEST_F(DataSetSearchTest, LocateRefusesWrongValueCountsAndBadFields) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { Emp->Locate("", TVariant(1), 0); }, "No fields specified for locate"},
      {[&] { Emp->Locate("eno;name", TVariant(std::string("E01")), 0); }, "Locate needs one value"},
      {[&] {
         Emp->Locate("eno", TVariant(std::vector<TVariant>{std::string("E01"), std::string("x")}),
                     0);
       },
       "Locate needs one value"},
      {[&] { Emp->Locate("nosuch", TVariant(1), 0); }, "Field 'nosuch' not found"},
  };
  for (const auto& [action, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_NE(ErrorOf(action).find(text), std::string::npos) << ErrorOf(action);
  }
  std::string many;
  // Naming one field repeatedly counts each time. The single value passed below is also wrong for
  // 129 fields, but the number of fields is checked first, so that is the message expected.
  for (int i = 0; i < 129; ++i) many += (i > 0 ? ";" : "") + std::string("eno");
  EXPECT_NE(ErrorOf([&] { Emp->Locate(many, TVariant(1), 0); }).find("Too many fields for locate"),
            std::string::npos);
}

// While a handler filters, both calls go to the base class's search, since the cursor cannot know
// the handler's answers. E01 and E02 exist in the table but count as not found.
TEST_F(DataSetSearchTest, LocateAndLookupOnlyFindRecordsTheFilterShows) {
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  EXPECT_FALSE(Emp->Locate("eno", TVariant(std::string("E01")), 0));
  EXPECT_TRUE(Emp->Locate("eno", TVariant(std::string("E04")), 0));
  EXPECT_EQ(Emp->FieldByName("name")->AsString(), "Siva");
  EXPECT_TRUE(Emp->Lookup("eno", TVariant(std::string("E02")), "name").IsNull());
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E03")), "name").AsString(), "Siti");
}

TEST_F(DataSetSearchTest, LookupAnswersWithoutMovingAndMissingKeysGiveNull) {
  Emp->First();
  int scrolls = 0;
  Emp->BeforeScroll = [&](TDataSet&) { ++scrolls; };
  Emp->AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E03")), "name").AsString(), "Siti");
  EXPECT_TRUE(Emp->Lookup("eno", TVariant(std::string("E99")), "name").IsNull());
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E01");
  // The search moved the cursor away from the active record. Next must find the dataset's own
  // place again and go to E02, not continue after E03.
  Emp->Next();
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E02");
}

TEST_F(DataSetSearchTest, SuspendedFiltersLetTheWorkSeeEveryRecord) {
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  Emp->SetRange({TVariant(std::string("E02"))}, {TVariant(std::string("E04"))});
  ASSERT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E03", "E04"}));
  Emp->SuspendFilters();
  EXPECT_FALSE(Emp->Filtered());
  // The answer is that of CancelRange, true here because a range was set. All four employees are
  // visible only once both the handler and the range from E02 to E04 are gone.
  EXPECT_TRUE(Emp->ResetFilters());
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  EXPECT_TRUE(Emp->ResumeFilters());
  EXPECT_TRUE(Emp->Filtered());
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E03", "E04"}));
}

// The handler stays installed when filters are only suspended. All four records show because the
// flags that make RecordAccepted ask it are cleared, and resuming sets them again.
TEST_F(DataSetSearchTest, SuspendingAloneDeactivatesTheFilters) {
  Emp->SetOnFilterRecord(NamesWithSi);
  Emp->SetFiltered(true);
  Emp->SuspendFilters();
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
  Emp->ResumeFilters();
  EXPECT_EQ(Values(*Emp, "eno"), (std::vector<std::string>{"E03", "E04"}));
}

// ---- Transfer ----

TEST_F(DataSetSearchTest, ImportSkipsColumnsOfFieldsTheTableLacks) {
  const std::string file = (Dir.Path() / "in.txt").string();
  std::ofstream(file) << "E10,ignored,Lim\r\nE11,ignored,Tan\r\n";
  const std::vector<std::string> names = {"eno", "nosuch", "name"};
  Emp->ImportTable(file, ',', false, &names, "dd/mm/yyyy", "hh:mm:ss", '.');
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E11")), "name").AsString(), "Tan");
  // The names match the columns by position, so the second column is passed over and "Lim" and
  // "Tan" still reach the name field. Two rows on top of the four give 6.
  EXPECT_EQ(Emp->RecordCount(), 6);
}

// The line of names puts the columns in the opposite order to the table's fields. Finding "Lim"
// under E20 proves that they were matched by name, not by position.
TEST_F(DataSetSearchTest, ImportTakesTheColumnsFromTheFirstLine) {
  const std::string file = (Dir.Path() / "named.txt").string();
  std::ofstream(file) << "name,eno\r\nLim,E20\r\n";
  Emp->ImportTable(file, ',', true, nullptr, "dd/mm/yyyy", "hh:mm:ss", '.');
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E20")), "name").AsString(), "Lim");
}

// Unlike an import, an export cannot skip an unknown name and raises an engine error. The refusal
// must not disturb the place: the dataset stays on E01 and Next goes to E02.
TEST_F(DataSetSearchTest, ExportOfAFieldTheTableLacksIsRefused) {
  const std::vector<std::string> names = {"eno", "nosuch"};
  const std::string file = (Dir.Path() / "bad.txt").string();
  Emp->First();
  EXPECT_NE(EngineCodeOf([&] { Emp->ExportTable(file, ',', false, &names, "", "", '.'); }), 0);
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E01");
  Emp->Next();
  EXPECT_EQ(Emp->FieldByName("eno")->AsString(), "E02");
}

// The close is tried from inside a running export. Its refusal leaves ExportTable as an exception,
// and afterwards the database and the table must both still be usable.
TEST_F(DataSetSearchTest, DatabaseClosedByAProgressHandlerStaysOpen) {
  Emp->OnExportProgress = [this](TComponent&, uint16_t) { Database->Close(); };
  const std::string file = (Dir.Path() / "out.txt").string();
  EXPECT_NE(ErrorOf([&] {
              Emp->ExportTable(file, ',', false, nullptr, "", "", '.');
            }).find("Database 'PayData' is still in use by a dataset"),
            std::string::npos);
  EXPECT_TRUE(Database->Connected());
  EXPECT_TRUE(Emp->Active());
  Emp->OnExportProgress = nullptr;
  EXPECT_EQ(Values(*Emp, "eno").size(), 4u);
}

// The test never writes x.txt, so the import can give this message only if it counts the names
// before it needs the file.
TEST_F(DataSetSearchTest, TooManyTransferFieldsAreRefusedFirst) {
  const std::vector<std::string> names(1025, "eno");
  const std::string file = (Dir.Path() / "x.txt").string();
  EXPECT_NE(ErrorOf([&] {
              Emp->ExportTable(file, ',', false, &names, "", "", '.');
            }).find("Too many fields for import or export"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] {
              Emp->ImportTable(file, ',', false, &names, "", "", '.');
            }).find("Too many fields for import or export"),
            std::string::npos);
}

TEST_F(DataSetSearchTest, EveryProgressBridgeNamesTheTableAsSender) {
  TTOLVANTable& copy = Table("empcopy");
  copy.FieldDefs().Add("eno", ftString, 10, true);
  copy.FieldDefs().Add("name", ftString, 30, false);
  copy.FieldDefs().Add("rate", ftBCD, 2, false);
  copy.CreateTable();

  std::vector<std::string> heard;
  const auto listen = [&heard](const char* what, TTOLVANTable* table) {
    return [&heard, what, table](TComponent& sender, uint16_t percent) {
      EXPECT_EQ(&sender, static_cast<TComponent*>(table)) << what;
      EXPECT_LE(percent, 100);
      // A transfer may report many times, so a name is added only when it differs from the last
      // one. The list then holds one entry per transfer, in the order they ran.
      if (heard.empty() || heard.back() != what) heard.emplace_back(what);
    };
  };
  Emp->OnExportProgress = listen("export", Emp);
  Emp->OnSaveToStreamProgress = listen("save", Emp);
  copy.OnImportProgress = listen("import", &copy);
  copy.OnLoadFromStreamProgress = listen("load", &copy);

  const std::string file = (Dir.Path() / "out.txt").string();
  Emp->ExportTable(file, ',', false, nullptr, "dd/mm/yyyy", "hh:mm:ss", '.');
  TMemoryStream image;
  Emp->SaveToStream(image);
  // The copy is closed: both go through a temporary cursor.
  copy.ImportTable(file, ',', false, nullptr, "dd/mm/yyyy", "hh:mm:ss", '.');
  copy.LoadFromStream(image);
  EXPECT_EQ(heard, (std::vector<std::string>{"export", "save", "import", "load"}));
  copy.Open();
  // Loading from the stream adds to the imported rows and does not replace them: 4 + 4 = 8.
  EXPECT_EQ(copy.RecordCount(), 8);
  EXPECT_EQ(copy.Database(), Emp->Database());
  copy.Close();
  // Every use the transfers took was given back.
  EXPECT_FALSE(copy.InDatabaseUse(duTableOp));
}

}  // namespace
}  // namespace tolvan
