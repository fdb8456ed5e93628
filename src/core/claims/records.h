// The records of a claim ("补件": files whose authors forbid downloads by other programs, which the
// player fetches in the browser and the launcher then recognises and takes in), as the interface
// sees them, and the file-name test for files worth looking at. The records are only written:
// `sha1` and `path` of a ManualFile never leave the launcher.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/records.h"
#include "core/json/json.h"
#include "core/local_text.h"

namespace launcher_core::claims {

// One file the player must download by hand.
struct ManualFile {
  uint32_t project_id = 0;
  uint32_t file_id = 0;  // names the entry within a claim
  std::string project_name{};
  std::string display_name{};
  std::string file_name{};
  double size = 0;
  bool required = true;
  content::ContentKind kind = content::ContentKind::Mod;
  std::optional<std::string> page_url{};
  std::optional<std::string> icon_url{};
  std::string sha1;  // expected SHA-1 (checking only, never sent)
  std::string path;  // where it goes in the instance, e.g. mods/x.jar (never sent)
  bool operator==(const ManualFile&) const = default;
};
ORVI_JSON_RECORD(ManualFile, "ManualFile", ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(file_id, "fileId"),
                 ORVI_FIELD(project_name, "projectName"), ORVI_FIELD(display_name, "displayName", json::doc(" 这个版本在 CurseForge 上的显示名")),
                 ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(size, "size"), ORVI_FIELD(required, "required", json::doc(" 必需（不是可选）")),
                 ORVI_FIELD(kind, "kind"), ORVI_FIELD(page_url, "pageUrl", json::doc(" 精确下载页；没有时界面只能显示文件编号")), ORVI_FIELD(icon_url, "iconUrl"),
                 ORVI_FIELD(sha1, "sha1", json::kSkip, json::doc(" 期望的 SHA-1（核对用，不发给界面）")), ORVI_FIELD(path, "path", json::kSkip, json::doc(" 放进实例的相对位置，例如 `mods/xxx.jar`（不发给界面）")))
constexpr std::string_view orvi_registry_module(const ManualFile*) { return "launcher_core::content::claim"; }
constexpr std::string_view orvi_registry_doc(const ManualFile*) { return " 一个需要用户自己下载的文件。"; }

enum class ClaimStateKind { Waiting, Claimed, Skipped, Wrong };
ORVI_JSON_ENUM(ClaimStateKind, {ClaimStateKind::Waiting, "waiting", " 等用户下载"},
               {ClaimStateKind::Claimed, "claimed", " 已认领（哈希对上了）"},
               {ClaimStateKind::Skipped, "skipped", " 用户跳过了（只有可选文件能跳过）"},
               {ClaimStateKind::Wrong, "wrong", " 用户给的是同一个项目的别的版本"})
constexpr std::string_view orvi_registry_module(const ClaimStateKind*) { return "launcher_core::content::claim"; }

// Where one file stands; `got` (only for Wrong) is the display name of the other version given.
struct ClaimState {
  ClaimStateKind kind = ClaimStateKind::Waiting;
  std::optional<std::string> got;
  static ClaimState waiting() { return {ClaimStateKind::Waiting, std::nullopt}; }
  static ClaimState claimed() { return {ClaimStateKind::Claimed, std::nullopt}; }
  static ClaimState skipped() { return {ClaimStateKind::Skipped, std::nullopt}; }
  static ClaimState wrong(std::string got) { return {ClaimStateKind::Wrong, std::move(got)}; }
  bool operator==(const ClaimState&) const = default;
};
ORVI_JSON_RECORD(ClaimState, "ClaimState", ORVI_FIELD(kind, "kind"), ORVI_FIELD(got, "got", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const ClaimState*) { return "launcher_core::content::claim"; }
// Described as a choice tagged by "kind": only "wrong" carries what was given instead.
constexpr std::string_view orvi_registry_tag(const ClaimState*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> orvi_registry_variant_fields(const ClaimState*) {
  return {{{"wrong", "got"}}};
}

struct ClaimEntry {
  ManualFile file;
  ClaimState state;
  bool operator==(const ClaimEntry&) const = default;
};
ORVI_JSON_RECORD(ClaimEntry, "ClaimEntry", ORVI_FIELD(file, "file"), ORVI_FIELD(state, "state"))
constexpr std::string_view orvi_registry_module(const ClaimEntry*) { return "launcher_core::content::claim"; }

// What the interface sees of one claim at one moment.
struct ClaimSnapshot {
  std::string id;
  std::string job_id;
  std::string title;
  std::optional<LocalText> title_text;  // the title as the interface words it
  std::vector<ClaimEntry> entries;
  std::vector<std::string> watching;
  std::optional<std::string> notice;    // the notices joined with "；"
  std::vector<LocalText> notice_texts;  // each notice as the interface words it
  bool closed = false;
  bool moves_claimed = false;
  bool operator==(const ClaimSnapshot&) const = default;
};
ORVI_JSON_RECORD(ClaimSnapshot, "ClaimSnapshot", ORVI_FIELD(id, "id"), ORVI_FIELD(job_id, "jobId", json::doc(" 等着这些文件的后台任务（取消安装就是取消它）")),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(title_text, "titleText", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(entries, "entries"), ORVI_FIELD(watching, "watching", json::doc(" 正在盯着的文件夹（只用来显示）")), ORVI_FIELD(notice, "notice", json::doc(" 最近一次给用户的提示（拖错了、不是要的文件……）")),
                 ORVI_FIELD(notice_texts, "noticeTexts", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(closed, "closed", json::doc(" 补件结束了（补齐、取消或失败），界面可以收起")), ORVI_FIELD(moves_claimed, "movesClaimed", json::doc(" 在下载文件夹里认领的文件会被移走（不是复制）")))
constexpr std::string_view orvi_registry_module(const ClaimSnapshot*) { return "launcher_core::content::claim"; }
constexpr std::string_view orvi_registry_doc(const ClaimSnapshot*) { return " 给界面看的补件进度。"; }

// Whether a file name may be one a claim waits for: it ends in ".jar" or ".zip", ASCII letters
// compared without regard to case (".jar" alone counts).
bool is_claim_candidate_name(std::string_view name);

}  // namespace launcher_core::claims
