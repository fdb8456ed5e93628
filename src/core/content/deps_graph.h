// The two answers of the offline dependency analysis of one instance's mods, each from a fresh
// scan (deps_scan.h): the graph (for every mod file, which local mods it needs and which need it)
// and the impact report shown before mods are disabled or removed (the targets that enabled mods
// still need, and for a removal the prerequisites left with nobody needing them, in a cascade).
// Titles are ordered by their full Unicode lower-case form, byte by byte; every sort is stable.
// Blocking; the only failure is the scan's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/content/deps_scan.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content::deps {

inline constexpr std::string_view kDepsRegistryModule = "launcher_core::content::deps";

struct DepRef {
  std::string file_name;  // enabled form
  std::string title;
  bool enabled = false;
  bool operator==(const DepRef&) const = default;
};
ORVI_JSON_RECORD(DepRef, "DepRef", ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(enabled, "enabled"))
constexpr std::string_view orvi_registry_module(const DepRef*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const DepRef*) { return " 依赖关系引用的一个本地模组。"; }

struct ModDepInfo {
  std::vector<DepRef> required_by;  // enabled first, then by title
  std::vector<DepRef> requires_;    // by title ("requires" is a keyword)
  bool auto_dependency = false;
  bool operator==(const ModDepInfo&) const = default;
};
ORVI_JSON_RECORD(ModDepInfo, "ModDepInfo", ORVI_FIELD(required_by, "requiredBy", json::doc(" 哪些本地模组依赖它")),
                 ORVI_FIELD(requires_, "requires", json::doc(" 它依赖哪些本地模组")),
                 ORVI_FIELD(auto_dependency, "autoDependency", json::doc(" 是否由启动器作为依赖自动安装")))
constexpr std::string_view orvi_registry_module(const ModDepInfo*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const ModDepInfo*) { return " 单个模组在实例中的正/反向依赖信息。"; }

// Written only when set: the answer is partial, because the scan's budget ended the reading
// (`ModDepIndex::cut`) or linking stopped at its bound (`links_cut`, then also written), so some
// relations may be missing.
inline constexpr const char* kReadingCutDoc =
    " 没读全或没列全：模组声明的 ID 超出读取上限，或依赖关系超出列出上限（linksCut），依赖关系可能不全（只在这时出现）";
inline constexpr const char* kLinksCutDoc = " 依赖关系太多，超出列出上限，只列出了一部分（只在这时出现）";

struct ModDepsGraph {
  std::map<std::string, ModDepInfo> items;  // by enabled-form file name
  std::optional<bool> reading_cut;          // true, or absent
  std::optional<bool> links_cut;            // true, or absent
  // The jars Play's check leaves unchecked, and true when the ids the jars name pass that check's
  // budget (it checks no missing dependency then); set by whoever knows that check, or absent.
  std::optional<uint32_t> play_unchecked;
  std::optional<bool> play_ids_cut;
  bool operator==(const ModDepsGraph&) const = default;
};
ORVI_JSON_RECORD(ModDepsGraph, "ModDepsGraph", ORVI_FIELD(items, "items"),
                 ORVI_FIELD(reading_cut, "readingCut", json::kDefault | json::kSkipIfEmpty, json::doc(kReadingCutDoc)),
                 ORVI_FIELD(links_cut, "linksCut", json::kDefault | json::kSkipIfEmpty, json::doc(kLinksCutDoc)),
                 ORVI_FIELD(play_unchecked, "playUnchecked", json::kDefault | json::kSkipIfEmpty,
                            json::doc(" 启动前检查超出检查上限、只看了提供什么的模组数（只在有时出现）")),
                 ORVI_FIELD(play_ids_cut, "playIdsCut", json::kDefault | json::kSkipIfEmpty,
                            json::doc(" 模组声明的 ID 超出启动前检查的读取上限：启动前不检查缺少的前置（只在这时出现）")))
constexpr std::string_view orvi_registry_module(const ModDepsGraph*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const ModDepsGraph*) {
  return " 整个实例的模组反向依赖图（键为启用态文件名 `file_name`）。";
}

enum class ImpactAction { Disable, Remove };
ORVI_JSON_ENUM(ImpactAction, {ImpactAction::Disable, "disable"}, {ImpactAction::Remove, "remove"})
constexpr std::string_view orvi_registry_module(const ImpactAction*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const ImpactAction*) { return " 即将对模组执行的变更类型。"; }

struct DependentWarning {
  std::string target_file;
  std::string target_title;
  std::vector<DepRef> dependents;  // enabled, not targets, never empty
  bool operator==(const DependentWarning&) const = default;
};
ORVI_JSON_RECORD(DependentWarning, "DependentWarning", ORVI_FIELD(target_file, "targetFile"),
                 ORVI_FIELD(target_title, "targetTitle"), ORVI_FIELD(dependents, "dependents"))
constexpr std::string_view orvi_registry_module(const DependentWarning*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const DependentWarning*) {
  return " 停用或卸载某个模组时，仍被其他已启用模组依赖的告警项。";
}

struct OrphanDep {
  std::string file_name;
  std::string title;
  std::optional<std::string> version;  // written as null when none
  double size = 0;                     // bytes, written as a floating-point number
  bool auto_dependency = false;
  std::vector<std::string> freed_by;  // titles of the removed mods that needed it
  bool operator==(const OrphanDep&) const = default;
};
ORVI_JSON_RECORD(OrphanDep, "OrphanDep", ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(size, "size"),
                 ORVI_FIELD(auto_dependency, "autoDependency",
                            json::doc(" 为 true 表示当初由启动器作为前置自动安装，弹窗默认勾选清理")),
                 ORVI_FIELD(freed_by, "freedBy", json::doc(" 原本依赖它的被删模组名列表（便于向用户说明为什么它变成孤儿）")))
constexpr std::string_view orvi_registry_module(const OrphanDep*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const OrphanDep*) {
  return " 卸载目标模组后失去全部依赖方的孤儿前置候选。";
}

struct ModImpactReport {
  std::vector<DependentWarning> dependent_warnings;
  std::vector<OrphanDep> orphans;  // always empty for Disable, and when the answer is partial
  std::optional<bool> reading_cut;  // true, or absent (as the graph's)
  std::optional<bool> links_cut;    // true, or absent (as the graph's)
  bool operator==(const ModImpactReport&) const = default;
};
ORVI_JSON_RECORD(ModImpactReport, "ModImpactReport", ORVI_FIELD(dependent_warnings, "dependentWarnings"),
                 ORVI_FIELD(orphans, "orphans"),
                 ORVI_FIELD(reading_cut, "readingCut", json::kDefault | json::kSkipIfEmpty, json::doc(kReadingCutDoc)),
                 ORVI_FIELD(links_cut, "linksCut", json::kDefault | json::kSkipIfEmpty, json::doc(kLinksCutDoc)))
constexpr std::string_view orvi_registry_module(const ModImpactReport*) { return kDepsRegistryModule; }
constexpr std::string_view orvi_registry_doc(const ModImpactReport*) { return " 停用或卸载模组前的依赖影响分析报告。"; }

// Stable sorts by title's full lower-case form; the second puts enabled entries first.
void sort_dep_refs_by_title(std::vector<DepRef>& refs);
void sort_dep_refs_enabled_first(std::vector<DepRef>& refs);

// The graph and the report of an index (the scan's result). Of an index the budget or the link
// bound cut, both say so, and the report names no orphan: a mod read without facts, or a link
// not made, may need it. What the report lists of dependents are links, so it stays within the
// link bound too.
ModDepsGraph mod_deps_graph(const ModDepIndex& index);
ModImpactReport mod_impact(const ModDepIndex& index, const std::vector<std::string>& file_names, ImpactAction action);

// Scan, then the above.
// `home_dir`: where the instance keeps its records and locks (see `scan_mod_deps`).
Result<ModDepsGraph, ContentError> build_mod_deps_graph(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& store_dir,
                                                        const std::filesystem::path& home_dir = {},
                                                        const ScanOptions& options = {});
Result<ModImpactReport, ContentError> analyze_mod_impact(const std::filesystem::path& game_dir,
                                                         const std::filesystem::path& store_dir,
                                                         const std::vector<std::string>& file_names,
                                                         ImpactAction action,
                                                         const std::filesystem::path& home_dir = {},
                                                         const ScanOptions& options = {});

}  // namespace launcher_core::content::deps
