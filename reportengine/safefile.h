// Writing an output file whole or not at all: the writer fills a temporary
// file beside the target, which is flushed to disk and renamed over the
// target only when complete; on any failure or cancel the temporary file is
// removed and the old target stays as it was, byte for byte.
#pragma once

#include <functional>
#include <string>

namespace lumen::report {

// Calls `write` with the temporary path; raises TReportError naming `path`
// when the flush or rename fails, and lets the writer's own errors through.
void WriteFileWhole(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace lumen::report
