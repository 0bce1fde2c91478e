/*
 * Builds the list of report entries from the report definitions and answers lookups and window
 * captions from it. The list is made on the first call and kept until the program ends, so entry
 * pointers handed out stay valid.
 */
#include "reports/catalogue.h"

#include "reports/reportdefinition.h"

namespace lumen {

namespace {

// The reports of the definitions, each printable.
std::vector<TCatalogueEntry> Build() {
  std::vector<TCatalogueEntry> c;
  for (const TReportDefinition& definition : ReportDefinitions()) {
    c.push_back(definition.Entry);
    c.back().Available = true;
  }
  return c;
}

}  // namespace

const std::vector<TCatalogueEntry>& Catalogue() {
  static const std::vector<TCatalogueEntry> catalogue = Build();
  return catalogue;
}

const TCatalogueEntry* FindCatalogueEntry(int32_t tag) {
  // If two entries shared a tag, the first in definition order would be found.
  for (const TCatalogueEntry& entry : Catalogue())
    if (entry.Tag == tag) return &entry;
  return nullptr;
}

std::string CatalogueCaption(const TCatalogueEntry& entry, bool foodBeforeSalary) {
  std::string caption = entry.Caption;
  // Report is a char pointer; the string_view makes this compare the characters, not the
  // addresses.
  if (std::string_view(entry.Report) == "ppOtvr")
    caption += std::string(foodBeforeSalary ? "/Food Allowance" : "") + " Voucher";
  if (entry.Archived) caption += " For Archived Payroll";
  return caption;
}

}  // namespace lumen
