// The report container over the data modules of a company folder: its
// components and pipelines, the voucher pipeline switched between its two
// queries, the shared hooks generating over the preferences row, the
// designer opening a template, and the built-in layouts as templates.
#include "reports/repcon.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "engine/sql/tolvanquery.h"
#include "reportengine/device.h"
#include "reportengine/report_fixture.h"
#include "reportengine/reporterror.h"
#include "reports/reports_fixture.h"
#include "reports/reportsforms.h"
#include "reports/reporttemplates.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace report;
using namespace report::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives each test a fresh container over the base fixture's data modules, with an opener that
// records paths instead of starting an editor and a device that lets reports print without output.
class ReportContainer : public ReportsDataTest {
 protected:
  void SetUp() override {
    ReportsDataTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it is checked here
    // before Mod and Qry are dereferenced.
    if (HasFatalFailure()) return;
    RegisterReportDevice("Model", [] { return std::make_unique<TModelDevice>(); });
    // The opener captures the fixture and reads OpenSucceeds at each call, so a test can make
    // opening fail after the container is built.
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [this](const std::string& path) {
      Opened.push_back(path);
      return OpenSucceeds;
    });
  }
  void TearDown() override {
    Mod->tblPrefer.Close();
    // The container goes while the data modules it refers to are still there; its destructor also
    // clears frmRepcon. Resetting an already empty pointer does nothing, which the start-up test
    // relies on.
    Container.reset();
    RegisterReportDevice("Model", nullptr);
    CoreDataTest::TearDown();
  }
  struct TModelDevice : TReportDevice {
    // Discards the output. The tests read the generated pages from the component's Document()
    // instead.
    void Output(const TReportDocument&, const TDeviceJob&) override {}
  };
  // The preferences row holds only the company particulars given.
  void Company(const std::string& name, const std::string& number, const std::string& tel1,
               const std::string& tel2, const std::string& fax) {
    // The table is closed while SQL replaces its row, then opened again so that the pipelines read
    // the new values.
    Mod->tblPrefer.Close();
    // Emptying the table first leaves exactly one row after the insert, which is why the count in
    // the summary comes out as 1.
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber, coadd1, coadd2, coadd3, cotel1, cotel2, cofax) "
        "values ('" +
        name + "', '" + number + "', 'Lot 5', 'Jalan Ampang', 'Kuala Lumpur', '" + tel1 + "', '" +
        tel2 + "', '" + fax + "')");
    Mod->tblPrefer.Open();
  }
  // ppReport with a header of the shared hooks' elements, printed to the
  // page model; the lines of its one page.
  std::vector<std::string> PrintHeader() {
    // ppReport serves here only as a host for a small layout over the preferences row; its
    // built-in layout is replaced for the rest of the test.
    TReportLayout layout = Layout("pDbprefer");
    // Makes a variable element that names the hook supplying its text, so what is printed shows
    // whether the hook was found and ran.
    auto text = [](const std::string& name, const std::string& hook, double left) {
      TReportElement e = Kind(TElementKind::Variable, name, left, 120);
      e.OnGetText = hook;
      return e;
    };
    // Counts rows of pDbprefer, not employees; the hook turns the number into the sentence. One
    // row gives "1 employee listed."
    TReportElement count = Calc("calEmpcount", "pDbprefer", "coname", 0, "");
    count.Calc = TCalcKind::Count;
    count.OnGetText = "calEmpcountGetText";
    // The two elements of the first row come out as one line, name then number. Five header rows
    // and the summary therefore make the six lines the company test expects.
    layout.PageHeader = Band("header", {Row(6, {text("ppDBText86", "ppDBText86GetText", 0),
                                                text("ppVariable1", "ppVariable1GetText", 130)}),
                                        Row(6, {text("ppVariable2", "ppVariable2GetText", 0)}),
                                        Row(6, {text("ppVariable3", "ppVariable3GetText", 0)}),
                                        Row(6, {text("ppLabel1", "ppLabel1GetText", 0)}),
                                        Row(6, {text("ppLabel43", "ppLabel43GetText", 0)})});
    layout.Summary = Band("summary", {Row(6, {count})});
    Container->ppReport.SetLayout(layout);
    Container->ppReport.SetDeviceType("Model");
    const TPrintResult result = Container->ppReport.Print();
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. The reason
    // is added so a failed print explains itself.
    EXPECT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
    const TReportDocument& document = Container->ppReport.Document();
    // A print without pages gives an empty list, so the caller's comparison fails instead of
    // indexing a missing page.
    return document.Pages.empty() ? std::vector<std::string>{} : PageLines(document.Pages[0]);
  }

  std::unique_ptr<TfrmRepcon> Container;
  std::vector<std::string> Opened;
  bool OpenSucceeds = true;
};

// Flattens each component into one line of text, so a single comparison covers the container's
// order and the paper, pipeline and template of each report.
TEST_F(ReportContainer, HoldsEachComponentWithItsTemplatePaperAndPipeline) {
  EXPECT_EQ(frmRepcon, Container.get());
  EXPECT_EQ(Container->Name(), "frmRepcon");
  EXPECT_EQ(Container->Caption(), "Reports Form");
  struct TRow {
    std::string Name, Template, Pipeline;
    int32_t Width, Height, Top;
    bool Landscape, Outline;
  };
  std::vector<TRow> rows;
  // Going through a const container selects the const overload of Reports().
  for (const TReportComponent* r : std::as_const(*Container).Reports()) {
    const TReportLayout& l = r->Layout();
    // PageWidth and PageHeight give the page as turned: the landscape report shows 279400x215900
    // where portrait Letter shows 215900x279400.
    rows.push_back({r->Name(), r->TemplateFile(), l.Pipeline, l.Paper.PageWidth(),
                    l.Paper.PageHeight(), l.Paper.MarginTop,
                    l.Paper.Orientation == TOrientation::Landscape, l.OutlineAndSearch});
    EXPECT_EQ(r->DeviceType(), "Screen") << r->Name();
    EXPECT_EQ(l.Paper.MarginLeft, 6350) << r->Name();
    // Compares addresses: the lookup must return the container's own component, not an equal one.
    EXPECT_EQ(Container->FindReport(r->Name()), r);
  }
  // Adds the flags only when set, so ppEa reads "ppEa repEa2.rtm pDbea 210000x297000 top 11430
  // outline".
  auto row = [](const TRow& r) {
    return r.Name + " " + r.Template + " " + r.Pipeline + " " + std::to_string(r.Width) + "x" +
           std::to_string(r.Height) + " top " + std::to_string(r.Top) +
           (r.Landscape ? " landscape" : "") + (r.Outline ? " outline" : "");
  };
  std::vector<std::string> table;
  for (const TRow& r : rows) table.push_back(row(r));
  EXPECT_THAT(table, ElementsAre("ppPayvr repPayvr.rtm pDbpayvr 215900x139700 top 6350",
                                 "ppPaylst repPayls.rtm pDbpaylst 215900x279400 top 6350",
                                 "ppPaysum repPaysm.rtm pDbpaysum 215900x279400 top 6350",
                                 "ppEa repEa2.rtm pDbea 210000x297000 top 11430 outline",
                                 "ppOtvr repOtvr.rtm pDbotvr 215900x139700 top 6350",
                                 "ppAdvvr repAdvvr.rtm pDbadvvr 215900x139700 top 6350",
                                 "ppLoanvr repLoanv.rtm pDbloanvr 215900x139700 top 6350",
                                 "ppLeavebal repLvbal.rtm pDbLeavebal 215900x279400 top 6350",
                                 "ppLvrep repLvrep.rtm pDblvrep 215900x279400 top 6350",
                                 "ppLndet repLndet.rtm pDblndet 215900x279400 top 6350",
                                 "ppEmplist repEmpls.rtm pDbemplist 215900x279400 top 6350",
                                 "ppEpfsocpcb repEpfls.rtm pDbepfsocpcb 215900x279400 top 6350",
                                 "ppOtallow repOtall.rtm pDbotallow 215900x279400 top 6350 outline",
                                 "ppReport repEcp8d.rtm pDbecp8d 279400x215900 top 6350 "
                                 "landscape outline"));
  EXPECT_EQ(Container->ppPayvr.Layout().PreviewFormCreate, "ppPayvrPreviewFormCreate");
  EXPECT_EQ(Container->FindReport("ppNone"), nullptr);
}

// Compares data set addresses, which follows each binding from the pipeline through its data
// source to the query or table. pDbpaylst and pDbpaysum are both expected on qryPaylst.
TEST_F(ReportContainer, BindsThePipelinesToTheDataModules) {
  const std::pair<const char*, tolvan::TDataSet*> bound[] = {
      {"pDbprefer", &Mod->tblPrefer},
      {"pDbrepctrl", &Mod->tblRepctrl},
      {"pDbpaylst", &Qry->qryPaylst},
      {"pDbpaysum", &Qry->qryPaylst},
      {"pDbpaylstotinc", &Qry->qryPaylstotinc},
      {"pDbpayvr", &Qry->qryPayvr},
      {"pDbpayvrotinc", &Qry->qryPayvrotinc},
      {"pDbemplist", &Qry->qryEmplist},
      {"pDbepfsocpcb", &Qry->qryEpfsocpcb},
      {"pDbotvr", &Qry->qryOtvr},
      {"pDbadvvr", &Qry->qryAdvvr},
      {"pDbLeavebal", &Qry->qryLeavebal},
      {"pDbloanvr", &Qry->qryLoanvr},
      {"pDblvrep", &Qry->qryLvrep},
      {"pDblndet", &Qry->qryLndet},
      {"pDbea", &Qry->qryEa},
      {"pDbotallow", &Qry->qryOtallow},
      {"pDbecp8d", &Qry->qryEcp8d},
      {"pDbclaim", &Qry->qryClmlst},
      {"pDbempanly", &Qry->qryEmpanly},
      {"pDbdenom", &Qry->qryDenom},
      {"pDbbankpay", &Qry->qryBankpay},
      {"pDbhrdf", &Qry->qryHrdf},
      {"pDbempmove", &Qry->qryEmpmove},
      {"pDbpcb2", &Qry->qryFrmpcb2},
      {"pDbwork", &Qry->qryWork},
      {"pDbpayin2", &Qry->qryPayin2}};
  for (const auto& [name, dataSet] : bound) {
    const TReportPipeline* pipeline = Container->Pipelines().Find(name);
    // Must be an ASSERT, since the next line dereferences the pipeline.
    ASSERT_NE(pipeline, nullptr) << name;
    EXPECT_EQ(pipeline->DataSet(), dataSet) << name;
  }
  // The pointer is fetched once and kept across both calls, which shows that the same pipeline
  // object is rebound rather than replaced.
  TReportPipeline* voucher = Container->Pipelines().Find("pDbadvvr");
  Container->BindAllowanceVoucher();
  EXPECT_EQ(voucher->DataSet(), &Qry->qryAllowvr);
  Container->BindAdvanceVoucher();
  EXPECT_EQ(voucher->DataSet(), &Qry->qryAdvvr);
}

// Name labels the case and becomes the test's suffix, so it must be unique and made of letters,
// digits or underscores. The company name itself is fixed in the test body.
struct TCompanyCase {
  const char* Name;
  const char* Number;
  const char* Tel1;
  const char* Tel2;
  const char* Fax;
  const char* FirstLine;  // name in capitals, then the number element
  const char* Telephone;
};

class ReportContainerCompany : public ReportContainer,
                               public ::testing::WithParamInterface<TCompanyCase> {};

TEST_P(ReportContainerCompany, SharedHooksPrintTheCompanyHeader) {
  const TCompanyCase& c = GetParam();
  Company("Syarikat Maju", c.Number, c.Tel1, c.Tel2, c.Fax);
  // Set before printing, because the hooks read the run state while the report generates. It
  // appears alone in one line and after "Employee List" in the next.
  Container->RunState().Title = "For May 2024";
  // With number 12345-A, "Syarikat Maju" becomes "SYARIKAT MAJU (12345-A)"; with an empty number
  // the brackets vanish too.
  EXPECT_THAT(PrintHeader(),
              ElementsAre(c.FirstLine, "Lot 5 Jalan Ampang Kuala Lumpur", c.Telephone,
                          "For May 2024", "Employee List For May 2024", "1 employee listed."));
}

// The cases cover how the telephone line is joined: both numbers take a comma, a lone second
// number takes none, a lone fax has no leading label or space, and nothing at all gives a fixed
// sentence.
INSTANTIATE_TEST_SUITE_P(, ReportContainerCompany,
                         ::testing::Values(TCompanyCase{"AllGiven", "12345-A", "03-1111", "03-2222",
                                                        "03-3333", "SYARIKAT MAJU (12345-A)",
                                                        "Telephone: 03-1111, 03-2222 Fax: 03-3333"},
                                           TCompanyCase{"FaxOnly", "", "", "", "03-3333",
                                                        "SYARIKAT MAJU", "Fax: 03-3333"},
                                           TCompanyCase{"SecondTelephoneOnly", "", "", "03-2222",
                                                        "", "SYARIKAT MAJU", "Telephone: 03-2222"},
                                           TCompanyCase{"NoneGiven", "", "", "", "",
                                                        "SYARIKAT MAJU",
                                                        "No Telephone/Fax Details Available"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only a count of one takes the singular; zero is plural.
TEST(ReportCountText, SaysEmployeesOrRepaymentsListed) {
  EXPECT_EQ(CountListedText(0, "employee"), "0 employees listed.");
  EXPECT_EQ(CountListedText(1, "employee"), "1 employee listed.");
  EXPECT_EQ(CountListedText(2, "employee"), "2 employees listed.");
  EXPECT_EQ(CountListedText(1, "repayment"), "1 repayment listed.");
  EXPECT_EQ(CompanyNameWithNumber("Maju", ""), "Maju");
  EXPECT_EQ(CompanyNameWithNumber("Maju", "123-A"), "Maju (123-A)");
}

TEST_F(ReportContainer, HooksLeaveALayoutWithoutTheirElementsAlone) {
  Company("Maju", "", "", "", "");
  TReportLayout layout = Layout("pDbprefer");
  // Names the payslip's preview hook on a layout that has none of the payslip's elements, so the
  // hook has to cope with not finding them.
  layout.PreviewFormCreate = "ppPayvrPreviewFormCreate";
  layout.Detail = Band("detail", {Row(6, {DBText("coname", "pDbprefer", "coname", 0)})});
  Container->ppReport.SetLayout(layout);
  Container->ppReport.SetDeviceType("Model");
  EXPECT_EQ(Container->ppReport.Print().Outcome, TPrintOutcome::Written);
  // The name prints as stored, not in capitals, because this element names no text hook. Using
  // at(0) throws if there is no page.
  EXPECT_THAT(PageLines(Container->ppReport.Document().Pages.at(0)), ElementsAre("Maju"));
}

TEST_F(ReportContainer, DesignerOpensTheTemplateWrittenFromTheLayoutWhenMissing) {
  EXPECT_EQ(Container->ppDesigner.Caption(), "LUMEN Payroll+ Report Writer");
  const std::string path = Folder + "/repPayls.rtm";
  // Leaves the component with the full path as its template name, since the opener below receives
  // Folder plus the file name.
  ASSERT_TRUE(LoadReportTemplate(Container->ppPaylst, "repPayls.rtm", false, Folder));
  Container->ppDesigner.SetReport(&Container->ppPaylst);
  Container->ppDesigner.ShowModal();
  EXPECT_THAT(Opened, ElementsAre(path));
  ASSERT_TRUE(fs::exists(path));
  // The file the editor got loads back into the same layout.
  const TReportLayout before = Container->ppPaylst.Layout();
  ASSERT_TRUE(LoadReportTemplate(Container->ppPaylst, "repPayls.rtm", true, Folder));
  EXPECT_EQ(Container->ppPaylst.Layout().Pipeline, before.Pipeline);
  EXPECT_EQ(Container->ppPaylst.Layout().PreviewFormCreate, before.PreviewFormCreate);

  // The file exists by now, so the only thing left to fail is the opener. The null report after it
  // is refused before any path is looked at.
  OpenSucceeds = false;
  EXPECT_THROW(Container->ppDesigner.ShowModal(), TReportError);
  Container->ppDesigner.SetReport(nullptr);
  EXPECT_THROW(Container->ppDesigner.ShowModal(), TReportError);
}

TEST_F(ReportContainer, StartUpWritesEveryMissingTemplateOnce) {
  EXPECT_THAT(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()), IsEmpty());
  for (TReportComponent* r : Container->Reports()) {
    // A layout not built yet leaves its template unwritten.
    const TReportLayout& layout = r->Layout();
    // One non-empty band, group or sub-layout is enough to count as built.
    const bool built = !layout.PageHeader.Empty() || !layout.Detail.Empty() ||
                       !layout.Summary.Empty() || !layout.PageFooter.Empty() ||
                       !layout.Groups.empty() || !layout.SubLayouts.empty();
    // Works both ways: a built layout must have its file, and an unbuilt one must not.
    EXPECT_EQ(fs::exists(Folder + "/" + r->TemplateFile()), built) << r->Name();
    if (!built) continue;
    // A copy, because loading the template replaces the component's layout and a reference would
    // then compare the new layout with itself.
    const TReportLayout before = r->Layout();
    EXPECT_TRUE(LoadReportTemplate(*r, r->TemplateFile(), true, Folder)) << r->Name();
    EXPECT_EQ(r->Layout().Paper.PageHeight(), before.Paper.PageHeight()) << r->Name();
  }
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(ReportContainer, StartUpMakesTheProgramsContainerOnce) {
  // The fixture's own container has to go first: its destructor clears frmRepcon, so the start-up
  // call begins with no container.
  Container.reset();
  ASSERT_EQ(frmRepcon, nullptr);
  CreateReportContainer(*Mod, *Qry);
  TfrmRepcon* made = frmRepcon;
  ASSERT_NE(made, nullptr);
  // The second call must keep the existing container, so the pointer is compared with the one
  // saved above.
  CreateReportContainer(*Mod, *Qry);
  EXPECT_EQ(frmRepcon, made);
  FreeReportContainer();
  EXPECT_EQ(frmRepcon, nullptr);
}

}  // namespace
}  // namespace lumen
