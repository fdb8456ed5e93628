// Updating content in the running application: `content_update` and `content_switch_version`
// start one job under the key "content:<instance>:update" (one live update or switch per
// instance; retry recipe "contentUpdate"). The job prepares every target file, opens a claim for
// the files the player must fetch by hand before anything downloads, downloads the others into a
// staging folder of the content store (held against cache cleaning for the job's life and removed
// in every outcome), waits for the claim, and only then takes the game folder's turn to replace
// the files in one undoable change. Locked items are left alone by a batch update; a switch of
// one item goes ahead. Until the replacement nothing in the instance changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/content/update/records.h"

namespace launcher_app::services {

// The update of a list of items ("更新 <title>" or "更新 <title> 等 <n> 项", verb "更新"); an
// empty list fails with "content.empty_plan" before anything else is looked at.
launcher_core::Result<std::string, AppError> start_content_update(AppState& state, const std::string& instance_id,
                                                                  std::vector<launcher_core::content::UpdateInfo> updates);
// The switch of one item to a version the player picked ("切换 <title> 到 <version>", verb "切换版本").
launcher_core::Result<std::string, AppError> start_content_switch(AppState& state, const std::string& instance_id,
                                                                  launcher_core::content::UpdateInfo update);

// Registers the starter of "contentUpdate" retry recipes (a setup step).
void register_content_update_starter(AppState& state);

}  // namespace launcher_app::services
