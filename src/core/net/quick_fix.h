// The one-click fixes of a failure diagnosis, as data: what each fix changes in the download
// settings, whether the settings are saved, whether the network clients must be rebuilt (a switch
// to direct), whether the named job is retried, whether the system's date and time settings are
// opened, and where the interface should go. The
// application carries out the plan (saving through the settings store, rebuilding clients,
// retrying the job); this module decides it, so the rules are tested without the shell.
#pragma once

#include <optional>
#include <string>

#include "core/config/settings.h"
#include "core/local_text.h"
#include "core/net_diagnosis/diagnosis.h"

namespace launcher_core::net {

struct QuickFixPlan {
  // Changes the download settings when `save` is set; the application applies it to the current
  // record under the settings store's lock.
  void (*change)(config::DownloadSettings&) = nullptr;
  bool save = false;
  // The proxy changes: new clients are built before the save and put in use after it.
  bool rebuild_clients = false;
  // Clears the active diagnosis and retries the named job.
  bool retry = false;
  // The system's date and time settings are opened; the fix fails when they cannot be.
  bool open_date_time = false;
  ShownText message = ShownText("", LocalText{});
  std::optional<std::string> open_settings_section;
  std::optional<std::string> focus_setting_id;
};

QuickFixPlan plan_quick_fix(diagnosis::QuickFixAction action);

}  // namespace launcher_core::net
