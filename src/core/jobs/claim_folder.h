// The claim folder: the folder watched for files the player fetches by hand in a browser. It is
// the folder stored in the download setting `claimFolder` when that names an existing directory,
// otherwise the system Downloads folder (which may be unknown).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace launcher_core::jobs {

struct ClaimFolderInfo {
  std::optional<std::string> path;  // the watched folder as display text; none when there is none
  bool custom = false;              // a folder is stored in the setting (existing or not)
  bool operator==(const ClaimFolderInfo&) const = default;
};

std::optional<std::filesystem::path> effective_claim_folder(
    const std::optional<std::string>& claim_folder_setting,
    const std::optional<std::filesystem::path>& system_downloads_dir);

ClaimFolderInfo build_claim_folder_info(
    const std::optional<std::string>& claim_folder_setting,
    const std::optional<std::filesystem::path>& system_downloads_dir);

ORVI_JSON_RECORD(ClaimFolderInfo, "ClaimFolderInfo",
                 ORVI_FIELD(path, "path", json::doc(" 完整路径；系统的「下载」文件夹也找不到时为空")),
                 ORVI_FIELD(custom, "custom", json::doc(" 是自己选的（不是系统的「下载」文件夹）")))
constexpr std::string_view orvi_registry_module(const ClaimFolderInfo*) {
  return "launcher_app_lib::downloads";
}
constexpr std::string_view orvi_registry_doc(const ClaimFolderInfo*) {
  return " 补件时盯的文件夹（显示用）";
}

}  // namespace launcher_core::jobs
