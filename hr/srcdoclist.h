// The source documents of one claim as the viewer pages through them: the
// lines of the claim's srcdoc text held in memory (paths of any length kept
// whole), a current position, and the viewer's caption.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/datehelpers.h"

namespace lumen {

inline constexpr const char* kSourceMissingText = "File does not exist";
inline constexpr const char* kSourceUnreadableText = "The picture cannot be read";

class TSourceDocList {
 public:
  // The lines of `srcdoc`, on the first.
  explicit TSourceDocList(const std::string& srcdoc);

  size_t Count() const { return Lines_.size(); }
  // 0-based; 0 for an empty list.
  size_t Position() const { return Position_; }
  // The current path; empty for an empty list.
  std::string Current() const;
  // Whether the current path names an existing regular file.
  bool CurrentExists() const;

  // Each answers whether the position changed.
  bool First();
  bool Prior();
  bool Next();
  bool Last();

 private:
  bool MoveTo(size_t position);
  std::vector<std::string> Lines_;
  size_t Position_ = 0;
};

// "Display Src. Docs. For Claims (Date: dd/mm/yyyy, Tran. No.: <tranno>,
// Employee: <name>)".
std::string SourceViewerCaption(TDateTime date, const std::string& tranno,
                                const std::string& employeeName);

}  // namespace lumen
