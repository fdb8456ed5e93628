#include "core/net/download_progress.h"

#include <string>

namespace launcher_core::net {

jobs::ProgressReport download_progress_report(std::string_view label, const DownloadProgress& p) {
  jobs::ProgressReport r;
  r.step = std::string(label);
  r.reused = jobs::ProgressReport::Reused{p.reused_bytes, p.reused_files};
  r.amount = jobs::ProgressReport::Amount{
      static_cast<double>(p.bytes_done), static_cast<double>(p.bytes_total),
      std::string(label) + " " + std::to_string(p.files_done) + "/" + std::to_string(p.files_total),
      static_cast<double>(p.network_bytes)};
  r.batch_fallbacks = p.fallbacks;
  return r;
}

}  // namespace launcher_core::net
