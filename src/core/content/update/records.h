// What an update check reports: the items that can be updated (each an `UpdateInfo`, also what
// the update job and the version switch take), how many items were checked or could not be, and
// whether the platform look-up failed as a whole. `compatibleFiles` never crosses the interface.
// `PreparedUpdate` is one update made concrete (the file to fetch or to claim by hand).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content {

struct UpdateInfo {
  ContentKind kind = ContentKind::Mod;
  std::string file_name;
  std::string title;
  std::optional<std::string> current_version;
  std::string version_id;
  std::string version_number;
  ContentSource source = ContentSource::Modrinth;
  std::optional<std::string> project_id;
  Delivery delivery = Delivery::Direct;
  std::optional<std::string> page_url;
  bool operator==(const UpdateInfo&) const = default;
};
ORVI_JSON_RECORD(UpdateInfo, "UpdateInfo", ORVI_FIELD(kind, "kind"), ORVI_FIELD(file_name, "fileName"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(current_version, "currentVersion"),
                 ORVI_FIELD(version_id, "versionId"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(source, "source", json::kDefault,
                            json::doc(" 目标版本来自哪个平台（默认 Modrinth，兼容旧历史重试记录）")),
                 ORVI_FIELD(project_id, "projectId", json::doc(" 项目在平台上的编号（CurseForge 更新与补件用）")),
                 ORVI_FIELD(delivery, "delivery", json::kDefault,
                            json::doc(" 目标版本下载方式（CurseForge 作者禁止第三方下载时可能为 `Modrinth` 或 `Manual`）")),
                 ORVI_FIELD(page_url, "pageUrl", json::doc(" 补件时的精确下载页")))
constexpr std::string_view orvi_registry_module(const UpdateInfo*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const UpdateInfo*) { return " 一个可以更新（或切换）的内容。"; }

struct UpdateCheckResult {
  std::vector<UpdateInfo> updates;
  uint32_t checked = 0;
  uint32_t unchecked = 0;
  bool lookup_failed = false;
  std::vector<std::string> compatible_files;  // not on the wire
  bool operator==(const UpdateCheckResult&) const = default;
};
ORVI_JSON_RECORD(UpdateCheckResult, "UpdateCheckResult", ORVI_FIELD(updates, "updates"),
                 ORVI_FIELD(checked, "checked", json::doc(" 已找到可验证的兼容版本，包含已有最新版本和可更新的内容。")),
                 ORVI_FIELD(unchecked, "unchecked", json::doc(" 文件夹、读不到的文件，以及平台没给出可验证结果的内容。")),
                 ORVI_FIELD(lookup_failed, "lookupFailed", json::doc(" 整次平台查询失败，调用方应显示失败说明。")),
                 ORVI_FIELD(compatible_files, "compatibleFiles", json::kSkip,
                            json::doc(" 当前文件本身已兼容目标版本且已是最新（供版本切换/升级向导区分「兼容」与「不兼容」）")))
constexpr std::string_view orvi_registry_module(const UpdateCheckResult*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const UpdateCheckResult*) { return " 一次更新检查的结果。统计单位是实例里的内容项，不是平台返回的哈希数。"; }

// One update made concrete: the target file, its SHA-1 and size as the platform states them, and
// where to download it from; no addresses for a file the player fetches by hand (it is then taken
// from the content store, where the claim put it).
struct PreparedUpdate {
  UpdateInfo info;  // as given, with the version number the platform reports now
  std::string project_id;
  std::string file_name;  // one safe segment
  std::string sha1;
  std::optional<std::vector<std::string>> urls;  // exactly one address; none for a manual file
  uint64_t size = 0;
  ContentSource source = ContentSource::Modrinth;
  bool operator==(const PreparedUpdate&) const = default;
};

// The updates whose delivery is not by hand, in their order.
inline std::vector<UpdateInfo> non_manual_updates(const std::vector<UpdateInfo>& updates) {
  std::vector<UpdateInfo> out;
  for (const auto& u : updates)
    if (u.delivery != Delivery::Manual) out.push_back(u);
  return out;
}

}  // namespace launcher_core::content
