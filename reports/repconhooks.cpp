/*
 * Builds the company, title and count texts that report layouts print and ties them to hook names.
 * A text hook receives the report context and the string to change: company data comes through the
 * pDbprefer pipeline, titles from the run state, and counts from the element that owns the hook.
 * Registration just stores lambdas, so these values are read when a hook runs, not when it is
 * registered.
 */
#include "reports/repconhooks.h"

#include <cctype>

namespace lumen {

namespace {

using report::TReportContext;

// Works byte by byte on its own copy. The cast to unsigned char matters because toupper is
// undefined for negative values other than EOF, which a plain char above 127 can become.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Prefer(TReportContext& context, const char* field) {
  return context.FieldText("pDbprefer", field);
}

// The count shown by the element the hook belongs to.
int64_t OwnCount(TReportContext& context) {
  // A hook run without an element counts as 0, so its text still reads "0 employees listed."
  const report::TReportElement* self = context.Self();
  return self ? context.CalcValue(self->Name).Trunc() : 0;
}

}  // namespace

std::string CompanyTelephoneLine(const std::string& tel1, const std::string& tel2,
                                 const std::string& fax) {
  // Each part checks whether text is still empty to choose between a label and a separator. With
  // tel1 empty, tel2 "22" and fax "33" the result is "Telephone: 22 Fax: 33"; with the fax alone
  // it is "Fax: 33".
  std::string text;
  if (!tel1.empty()) text = "Telephone: " + tel1;
  if (!tel2.empty()) text = text.empty() ? "Telephone: " + tel2 : text + ", " + tel2;
  if (!fax.empty()) text = text.empty() ? "Fax: " + fax : text + " Fax: " + fax;
  return text.empty() ? "No Telephone/Fax Details Available" : text;
}

std::string CompanyNameWithNumber(const std::string& name, const std::string& number) {
  return number.empty() ? name : name + " (" + number + ")";
}

std::string CountListedText(int64_t count, const std::string& noun) {
  // The plural is a bare "s", so a noun must form its plural that way: 0 gives "0 employees
  // listed.", 1 gives "1 employee listed."
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s") + " listed.";
}

void RegisterSharedReportHooks(report::TReportHooks& hooks, const TReportRunState& state) {
  hooks.RegisterText("ppDBText86GetText", [](TReportContext& c, std::string& text) {
    text = Upper(Prefer(c, "coname"));
  });
  hooks.RegisterText("ppVariable1GetText", [](TReportContext& c, std::string& text) {
    const std::string number = Prefer(c, "conumber");
    // Without a number the text is left as it came in, not blanked.
    if (!number.empty()) text = "(" + number + ")";
  });
  hooks.RegisterText("varCompanyGetText", [](TReportContext& c, std::string& text) {
    text = CompanyNameWithNumber(Prefer(c, "coname"), Prefer(c, "conumber"));
  });
  hooks.RegisterText("ppVariable2GetText", [](TReportContext& c, std::string& text) {
    text = Prefer(c, "coadd1") + " " + Prefer(c, "coadd2") + " " + Prefer(c, "coadd3");
  });
  hooks.RegisterText("ppVariable3GetText", [](TReportContext& c, std::string& text) {
    text = CompanyTelephoneLine(Prefer(c, "cotel1"), Prefer(c, "cotel2"), Prefer(c, "cofax"));
  });
  // These lambdas hold state by reference, so it must outlive the registered hooks; a title
  // changed between runs shows up without registering again.
  for (const char* name :
       {"ppLabel1GetText", "ppLabel185GetText", "ppLabel217GetText", "ppLabel291GetText"})
    hooks.RegisterText(name, [&state](TReportContext&, std::string& text) { text = state.Title; });
  const std::pair<const char*, const char*> titled[] = {
      {"ppLabel43GetText", "Employee List "},
      {"ppLabel144GetText", "Leave Balance Report "},
      {"ppLabel207GetText", "Individual Leave Report "}};
  // The prefixes end in a space because the title is joined on directly.
  for (const auto& [name, prefix] : titled)
    hooks.RegisterText(name,
                       [&state, prefix = std::string(prefix)](TReportContext&, std::string& text) {
                         text = prefix + state.Title;
                       });
  hooks.RegisterText("ppLabel79GetText", [](TReportContext&, std::string&) {});
  const std::pair<const char*, const char*> counts[] = {
      {"calPaylstcountGetText", "employee"}, {"calPaysumcountGetText", "employee"},
      {"calEmpcountGetText", "employee"},    {"calEpfsocpcbcountGetText", "employee"},
      {"calLeavebalcntGetText", "employee"}, {"calOtallowcntGetText", "employee"},
      {"varLoancntGetText", "employee"},     {"varLoanrepaycntGetText", "repayment"}};
  // One body serves all the count hooks, since OwnCount asks the context which element is calling;
  // just the noun differs, and each lambda keeps its own copy.
  for (const auto& [name, noun] : counts)
    hooks.RegisterText(name, [noun = std::string(noun)](TReportContext& c, std::string& text) {
      text = CountListedText(OwnCount(c), noun);
    });
  // The preview windows take their settings from the component; the hooks
  // that run when one is made have nothing more to do.
  for (const char* name :
       {"ppPaylstPreviewFormCreate", "ppPaysumPreviewFormCreate", "ppPayvrPreviewFormCreate",
        "ppEmplistPreviewFormCreate", "ppEpfsocpcbPreviewFormCreate", "ppOtvrPreviewFormCreate",
        "ppAdvvrPreviewFormCreate", "ppLoanvrPreviewFormCreate", "ppLeavebalPreviewFormCreate",
        "ppLvrepPreviewFormCreate"})
    hooks.RegisterEvent(name, [](TReportContext&) {});
}

}  // namespace lumen
