/*
 * Finds, loads and writes report templates as files. Loading turns the caller's name into a path,
 * looks for it in any letter case, points the report at the result and only then reads the layout,
 * turning a refusal into a message. Writing goes the other way: each layout not yet on disk is
 * turned into text, written to a temporary file and linked to its final name. Both directions
 * share the same search, so a template present in another letter case is loaded and is not written
 * again.
 */
#include "reports/reporttemplates.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "engine/storage/filefaults.h"
#include "reportengine/reporterror.h"
#include "reportengine/templatefile.h"
#include "reports/reportdefinition.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. Only A to Z
// are folded, whatever the locale; other bytes must be equal.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The error_code overload answers false instead of throwing, for instance when the folder cannot
// be read.
bool IsRegularFile(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Writes `text` to `temporary` and flushes it to disk; false on any failure.
bool WriteAndFlush(const std::string& temporary, const std::string& text) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = -1;
    if (tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Write))
      errno = EIO;
    else
      n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, otherwise the loop would never end.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (ok && tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Flush)) {
    errno = EIO;
    ok = false;
  }
  ok = ok && ::fsync(fd) == 0;
  int saved = errno;
  // close comes first in the expression so that the descriptor is released even after a failed
  // write or flush.
  ok = ::close(fd) == 0 && ok;
  if (!ok && errno == 0) errno = saved;
  return ok;
}

// Puts `text` at `path` unless a file is there: the complete temporary file
// is hard-linked to `path`, which fails rather than replaces. Answers the
// reason of a failure, "" on success or when the file exists.
std::string WriteNewFile(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> serial{0};
  fs::path target(path);
  // The temporary file lies in the target's own folder because a hard link cannot cross file
  // systems. The process id and the serial keep names of concurrent writers apart.
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                               std::to_string(getpid()) + "-" + std::to_string(++serial)))
          .string();
  std::string reason;
  // Cleared so that a failure that sets no errno is reported as EIO and not with a stale reason.
  errno = 0;
  if (!WriteAndFlush(temporary, text)) {
    reason = std::strerror(errno ? errno : EIO);
  } else if (tolvan::TFileFaults::ShouldFail(tolvan::TFileOp::Rename)) {
    reason = std::strerror(EIO);
  } else if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    reason = std::strerror(errno);
  }
  ::unlink(temporary.c_str());
  return reason;
}

// The name alone does not count: a layout with only a name is still empty.
bool EmptyLayout(const report::TReportLayout& layout) {
  return layout.PageHeader.Empty() && layout.Detail.Empty() && layout.Summary.Empty() &&
         layout.PageFooter.Empty() && layout.Groups.empty() && layout.SubLayouts.empty();
}

}  // namespace

std::string ReportTemplatePath(const std::string& dataFolder, const std::string& fileName) {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name.find('/') != std::string::npos ? name : JoinFolder(dataFolder, name);
}

// Taking the smallest matching name makes the answer independent of the order in which the folder
// is listed.
std::string FindFileAnyCase(const std::string& path) {
  fs::path given(path);
  if (IsRegularFile(given)) return path;
  std::string wanted = given.filename().string();
  fs::path folder = given.parent_path().empty() ? fs::path(".") : given.parent_path();
  std::error_code error;
  std::string best;
  // An error ends the scan without throwing, so an absent folder gives "".
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (SameIgnoringCase(name, wanted) && IsRegularFile(it->path()) &&
        (best.empty() || name < best))
      best = name;
  }
  return best.empty() ? std::string() : (given.parent_path() / best).string();
}

bool LoadReportTemplate(report::TReportComponent& report, const std::string& fileName, bool load,
                        const std::string& dataFolder) {
  std::string path = ReportTemplatePath(dataFolder, fileName);
  std::string found = FindFileAnyCase(path);
  report.SetTemplateFile(found.empty() ? path : found);
  if (!load) return true;
  if (found.empty()) {
    Feedback().ShowMessage("Report file " + path + " not found", TMessageIcon::Error,
                           TMessageButtons::Ok);
    return false;
  }
  try {
    // LoadTemplate throws before SetLayout is called, which is what keeps the old layout after a
    // refusal.
    report.SetLayout(report::LoadTemplate(found, report.TemplateNames()));
    return true;
  } catch (const report::TReportError& error) {
    // The refusal names the file found; the clerk sees the path as given.
    std::string message = error.what();
    std::string prefix = "Report file " + found + " ";
    if (message.starts_with(prefix))
      message = "Report file " + path + " " + message.substr(prefix.size());
    Feedback().ShowMessage(message, TMessageIcon::Error, TMessageButtons::Ok);
    return false;
  }
}

bool LoadReportTemplate(report::TReportComponent& report, const std::string& fileName, bool load) {
  return LoadReportTemplate(report, fileName, load, Globals().gDataFolderVar);
}

std::vector<std::string> WriteMissingTemplates(
    const std::string& folder, const std::vector<const report::TReportComponent*>& components) {
  std::vector<std::string> failures;
  for (const report::TReportComponent* component : components) {
    std::string name = component->TemplateFile();
    std::replace(name.begin(), name.end(), '\\', '/');
    // Only the name part is used: "C:\old\repEmpls.rtm" is written as repEmpls.rtm in `folder`.
    std::string path = JoinFolder(folder, fs::path(name).filename().string());
    std::vector<std::pair<std::string, report::TReportLayout>> files = {
        {path, component->Layout()}};
    // The general component also prints the reports whose templates are
    // their own: those get their built-in layouts too.
    for (const TReportDefinition& definition : ReportDefinitions())
      if (definition.Layout && definition.Entry.Report == component->Name() &&
          !SameIgnoringCase(definition.Entry.Template, fs::path(path).filename().string()))
        files.emplace_back(JoinFolder(folder, definition.Entry.Template), definition.Layout());
    // The search runs just before each write, so when two entries share a file name the first
    // layout written stays.
    for (const auto& [file, layout] : files) {
      // A layout not built yet is not written: its file would stand in
      // the way of the real layout once the program has one.
      if (EmptyLayout(layout) || !FindFileAnyCase(file).empty()) continue;
      std::string reason = WriteNewFile(file, report::TemplateText(layout));
      if (!reason.empty())
        failures.push_back("Report file " + file + " could not be written: " + reason);
    }
  }
  return failures;
}

}  // namespace lumen
