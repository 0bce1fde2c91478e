// The checks before the export form opens, in their order: company numbers,
// re-processing, contributions, one open month, access.
#include "payroll/exportchecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/moduleaccess.h"
#include "payroll/statfiles_fixture.h"

namespace lumen {
namespace {

// Reaches the fake both as an access code to check and as the form to show when the payroll needs
// processing.
constexpr int32_t kReprocess = 200033;

class TFakeAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t code) override {
    // Recorded before the answer, so refused codes are seen too: ProcessingRefused expects
    // kReprocess in Checked though it is not granted.
    Checked.push_back(code);
    return Granted.count(code) > 0;
  }
  // The re-processing form: fills the contributions when set, and completes.
  void ShowModuleForm(int32_t code) override {
    Shown.push_back(code);
    if (Processing) Processing();
    Globals().gReprocessMode = true;
  }
  // Optional: left empty, the form completes without touching the data.
  std::function<void()> Processing;
  std::set<int32_t> Granted;
  std::vector<int32_t> Checked, Shown;
};

// One starting state and what must come of it. The rows of kCases fill the fields by position, so
// adding or moving a field means changing the rows as well.
struct TCheckCase {
  const char* Name;
  TStatExport Kind;
  const char* PreferUpdate;  // "" for none
  Fields Pay;
  bool NeedsProcessing;
  std::set<int32_t> Granted;
  bool Opens;
  std::vector<std::string> Messages;
  std::vector<int32_t> Checked;
};

// WithParamInterface adds the parameter to a fixture that a plain TEST_F below also uses.
class ExportChecksTest : public StatFilesTest, public ::testing::WithParamInterface<TCheckCase> {};

const char* kTaxText =
    "The company income tax number and income tax branch fields in Preferences must be filled";

// Apart from the check it is named for, each refusal row meets the others, so only that one can
// refuse: the rows with a bad company number still have contributions and granted access, and
// NoEpfContributions, NoPcbOrCp38 and NoSocso pay a contribution of another kind. An empty last
// list means access was never asked for. Opens pays CP38 alone, which is enough for the PCB
// export.
const TCheckCase kCases[] = {
    {"TaxBranchMissing",
     TStatExport::Pcb,
     "coitaxbranch=''",
     {{"pcbdeduct", "100"}},
     false,
     {800095},
     false,
     {kTaxText},
     {}},
    {"TaxNumberMissing",
     TStatExport::Pcb,
     "coitaxno=''",
     {{"pcbdeduct", "100"}},
     false,
     {800095},
     false,
     {kTaxText},
     {}},
    {"EpfNumberWithLetter",
     TStatExport::Epf,
     "coepfno='12A'",
     {{"eeepf", "5"}},
     false,
     {800090},
     false,
     {"The company EPF number field in Preferences must be filled with a number"},
     {}},
    {"SocsoNumberMissing",
     TStatExport::SocsoEis,
     "cosocsono=''",
     {{"eesocso", "100"}},
     false,
     {800085},
     false,
     {"The company Socso number field in Preferences must be filled"},
     {}},
    {"NoEpfContributions",
     TStatExport::Epf,
     "",
     {{"eesocso", "100"}},
     false,
     {800090},
     false,
     {"There is no open payroll with EPF contributions available"},
     {}},
    {"NoPcbOrCp38",
     TStatExport::Pcb,
     "",
     {{"eeepf", "5"}},
     false,
     {800095},
     false,
     {"There is no open payroll with PCB and/or CP38 contributions available"},
     {}},
    {"NoSocso",
     TStatExport::SocsoEis,
     "",
     {{"eeepf", "5"}},
     false,
     {800085},
     false,
     {"There is no open payroll with Socso contributions available"},
     {}},
    {"ProcessingRefused",
     TStatExport::SocsoEis,
     "",
     {{"eesocso", "100"}},
     true,
     {800085},
     false,
     {"The payroll data needs to be (re)processed first"},
     {kReprocess}},
    {"AccessRefused", TStatExport::Epf, "", {{"eeepf", "5"}}, false, {}, false, {}, {800090}},
    {"Opens", TStatExport::Pcb, "", {{"cp38", "100"}}, false, {800095}, true, {}, {800095}},
};

TEST_P(ExportChecksTest, RefusesOrOpens) {
  const TCheckCase& c = GetParam();
  auto access = std::make_unique<TFakeAccess>();
  // The raw pointer keeps the fake readable after its ownership moves to SetModuleAccess; it is
  // not used once the fake is replaced at the end.
  TFakeAccess* fake = access.get();
  fake->Granted = c.Granted;
  SetModuleAccess(std::move(access));
  if (*c.PreferUpdate != '\0') Sql(std::string("update prefer set ") + c.PreferUpdate);
  Sql(c.NeedsProcessing ? "update prefer set needtoproc=TRUE"
                        : "update prefer set needtoproc=FALSE");
  Employ({{"eno", "E01"}, {"ename", "A"}}, c.Pay);

  EXPECT_EQ(ExportFormMayOpen(c.Kind), c.Opens);
  std::vector<std::string> expected;  // warnings with an OK button
  for (const std::string& text : c.Messages) expected.push_back("2 0 " + text);
  // The whole list is compared, so an extra message fails the test just as a missing one does.
  EXPECT_EQ(Shown->Texts("message"), expected);
  EXPECT_EQ(fake->Checked, c.Checked);
  SetModuleAccess(nullptr);
}

// A created payroll has no contributions until it is processed: the check
// of the contributions comes after the re-processing.
TEST_F(StatFilesTest, UnprocessedPayrollIsProcessedBeforeContributionsAreChecked) {
  auto access = std::make_unique<TFakeAccess>();
  TFakeAccess* fake = access.get();
  fake->Granted = {kReprocess, 800090};
  // The contributions come into being only when the form is shown. Were they checked first, the
  // employee's pay without them would refuse the export.
  fake->Processing = [this] { Sql("update payin set eeepf=5, erepf=6"); };
  SetModuleAccess(std::move(access));
  Sql("update prefer set needtoproc=TRUE");
  Employ({{"eno", "E01"}, {"ename", "A"}}, {});

  EXPECT_TRUE(ExportFormMayOpen(TStatExport::Epf));
  EXPECT_EQ(fake->Shown, std::vector<int32_t>{kReprocess});
  // The order counts here: access to the re-processing is asked for first, the export's own access
  // last.
  EXPECT_EQ(fake->Checked, (std::vector<int32_t>{kReprocess, 800090}));
  EXPECT_TRUE(Shown->Texts("message").empty());
  SetModuleAccess(nullptr);
}

// gtest builds the test names from Name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ExportChecksTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen
