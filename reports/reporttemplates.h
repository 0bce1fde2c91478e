// Report templates in the data folder: loading one into a report component
// (the name found in any letter case, a refused file leaving the layout as
// it was) and, at start-up, writing each component's built-in layout as its
// template where none exists yet.
#pragma once

#include <string>
#include <vector>

#include "reportengine/component.h"

namespace lumen {

// The template path of `fileName`: "\" read as "/"; a name without a folder
// lies in `dataFolder`.
std::string ReportTemplatePath(const std::string& dataFolder, const std::string& fileName);

// The file at `path`, or when that does not exist, a regular file of the
// same folder whose name differs only in letter case (the first in name
// order); "" when there is none.
std::string FindFileAnyCase(const std::string& path);

// Sets the report's template file to the template path of `fileName`; when
// `load`, reads the template into the report. A missing file shows "Report
// file <path> not found", a refused one "Report file <path> cannot be used:
// <reason>" (error icon, OK), with the path as given; both answer false and
// keep the report's layout. The two-argument form takes gDataFolderVar.
bool LoadReportTemplate(report::TReportComponent& report, const std::string& fileName, bool load,
                        const std::string& dataFolder);
bool LoadReportTemplate(report::TReportComponent& report, const std::string& fileName, bool load);

// Writes the layout of each component whose template file (its name part)
// is missing from `folder` in every letter case (for the general component
// ppReport also the built-in layouts of the templates it prints; a layout
// with no bands, not built yet, is never written), through a temporary file
// that is linked into place only when complete, so an existing file, also
// one made meanwhile by another process, is never replaced. Answers one
// message per template that could not be written; the others are written.
std::vector<std::string> WriteMissingTemplates(
    const std::string& folder, const std::vector<const report::TReportComponent*>& components);

}  // namespace lumen
