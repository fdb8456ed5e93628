#include "core/net/download_progress.h"

#include <string>

namespace launcher_core::net {

jobs::ProgressReport download_progress_report(std::string_view label, const DownloadProgress& p,
                                              const std::optional<LocalText>& label_text) {
  jobs::ProgressReport r;
  r.step = std::string(label);
  r.step_text = label_text;
  r.reused = jobs::ProgressReport::Reused{p.reused_bytes, p.reused_files};
  r.amount = jobs::ProgressReport::Amount{
      static_cast<double>(p.bytes_done), static_cast<double>(p.bytes_total),
      std::string(label) + " " + std::to_string(p.files_done) + "/" + std::to_string(p.files_total),
      std::nullopt, static_cast<double>(p.network_bytes)};
  if (label_text) {
    LocalText message{"jobText.message.batch", label_text->args};
    message.args["stepKey"] = label_text->key;
    message.args["done"] = std::to_string(p.files_done);
    message.args["total"] = std::to_string(p.files_total);
    r.amount->message_text = std::move(message);
  }
  r.batch_fallbacks = p.fallbacks;
  return r;
}

}  // namespace launcher_core::net
