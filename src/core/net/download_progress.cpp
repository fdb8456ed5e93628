/*
 * Translates the engine's counters into one job report, with bytes as the measured amount and
 * files as the count in the text.
 */
#include "core/net/download_progress.h"

#include <string>

namespace launcher_core::net {

jobs::ProgressReport download_progress_report(const ShownText& label, const DownloadProgress& p) {
  jobs::ProgressReport r;
  r.step = label;
  r.reused = jobs::ProgressReport::Reused{p.reused_bytes, p.reused_files};
  LocalText message{"jobText.message.batch", label.text.args};
  // Set after the label's own arguments are copied, so these entries win over label arguments of
  // the same name.
  message.args["stepKey"] = label.text.key;
  message.args["done"] = std::to_string(p.files_done);
  message.args["total"] = std::to_string(p.files_total);
  r.amount = jobs::ProgressReport::Amount{
      static_cast<double>(p.bytes_done), static_cast<double>(p.bytes_total),
      ShownText(label.words + " " + std::to_string(p.files_done) + "/" + std::to_string(p.files_total),
                std::move(message)),
      static_cast<double>(p.network_bytes)};
  r.batch_fallbacks = p.fallbacks;
  return r;
}

}  // namespace launcher_core::net
