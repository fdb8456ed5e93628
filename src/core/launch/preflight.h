// The quick local check before a launch: a Java pinned for the instance that is older than the
// game version needs, mod jars made for another loader than the instance's, two jars that declare
// the same mod id, and required dependencies that no installed jar provides. It reads only the
// version documents on disk and metadata entries of the jars in the mods folder (never the
// network) and blocks nothing: the interface asks the player when it found problems
// (`has_problems`) and starts the game otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/content/jar_meta.h"
#include "core/instance/config.h"
#include "core/instance/records.h"
#include "core/java/runtime/discovery.h"
#include "core/json/json.h"

namespace launcher_core::launch::preflight {

enum class PreflightIssueKind { JavaTooOld, WrongLoader, DuplicateModId, MissingDependency };
ORVI_JSON_ENUM(PreflightIssueKind, {PreflightIssueKind::JavaTooOld, "javaTooOld"},
               {PreflightIssueKind::WrongLoader, "wrongLoader"}, {PreflightIssueKind::DuplicateModId, "duplicateModId"},
               {PreflightIssueKind::MissingDependency, "missingDependency"})
constexpr std::string_view orvi_registry_module(const PreflightIssueKind*) { return "launcher_core::launch::preflight"; }

struct PreflightIssue {
  PreflightIssueKind kind = PreflightIssueKind::WrongLoader;
  std::optional<std::string> mod_name;
  std::string target;
  std::string detail;
  bool operator==(const PreflightIssue&) const = default;
};
ORVI_JSON_RECORD(PreflightIssue, "PreflightIssue", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(mod_name, "modName", json::doc(" 出问题的模组名称（Java 检查时为空）")),
                 ORVI_FIELD(target, "target", json::doc(" 缺失的前置 ID、重复的 modId、所需 Java 版本或模组声明的加载器")),
                 ORVI_FIELD(detail, "detail", json::doc(" 补充说明（例如涉及的两个文件名、当前 Java 版本）")))
constexpr std::string_view orvi_registry_module(const PreflightIssue*) { return "launcher_core::launch::preflight"; }

// At most this many issues of the mods are listed, and at most this many bytes of them as the
// answer writes them (a duplicate names every jar declaring its id, and a file name can be a
// kilobyte of escapes); listing stops at the first that does not fit, and the interface tells the
// player how many more were found.
inline constexpr size_t kMaxListedIssues = 100;
inline constexpr size_t kMaxListedIssueBytes = 1024 * 1024;
// The jars the check checks at most, the first by file name; the rest are read only for what
// they provide.
inline constexpr size_t kMaxCheckedJars = 600;

struct PreflightReport {
  std::vector<PreflightIssue> issues;  // the Java one, then the first kMaxListedIssues of the mods
  uint32_t checked_mods = 0;
  uint32_t elapsed_ms = 0;
  uint32_t unlisted_issues = 0;
  // Not every jar was checked: the ids the jars name passed the check's budget (no missing
  // dependency is reported then: any of them might be provided by what was not read), or there
  // are more jars than it checks (`unread_mods`: those are read only for what they provide, so a
  // requirement of a checked jar that one of them provides is not missing, and their own go
  // unchecked). A cut alone is no problem.
  bool reading_cut = false;
  uint32_t unread_mods = 0;  // the jars past the first kMaxCheckedJars, not checked
  // Which cut it was besides `unread_mods`: the ids passed the budget, so no missing dependency
  // was checked and the jars past that point were not read.
  bool ids_cut = false;
  // Something was found (listed or counted): Play asks the player before it starts; otherwise it
  // starts, a cut or not.
  bool has_problems = false;
};
ORVI_JSON_RECORD(PreflightReport, "PreflightReport", ORVI_FIELD(issues, "issues"),
                 ORVI_FIELD(checked_mods, "checkedMods"), ORVI_FIELD(elapsed_ms, "elapsedMs"),
                 ORVI_FIELD(unlisted_issues, "unlistedIssues", json::doc(" 超出列出上限、未列出的问题数")),
                 ORVI_FIELD(reading_cut, "readingCut", json::doc(" 没检查完所有模组（ID 超出读取上限：不报缺前置；或模组数超出检查上限）")),
                 ORVI_FIELD(unread_mods, "unreadMods", json::doc(" 超出检查上限、只看了提供什么没有检查的模组数")),
                 ORVI_FIELD(ids_cut, "idsCut", json::doc(" 模组声明的 ID 超出读取上限：没有检查缺少的前置，之后的模组没有读")),
                 ORVI_FIELD(has_problems, "hasProblems", json::doc(" 查出了问题（列出的或只计数的）：开始游戏前先问玩家；只有没检查完不算")))
constexpr std::string_view orvi_registry_module(const PreflightReport*) { return "launcher_core::launch::preflight"; }

// A mod file of an instance as a launch found it.
struct InstalledMod {
  std::string file_name;
  std::string title;  // the metadata's display name, else the file name without its ending
  std::optional<std::string> version;
  bool enabled = true;
  bool has_metadata = false;  // recognised by its own metadata
};
// The mod files of <game_dir>/mods: "*.jar" (enabled) and "*.jar.disabled" (disabled), by file
// name, at most 600, read like the preflight reads them. Empty without a mods folder; the error's
// text when the folder cannot be listed. Once `stopping` (when given) answers true, no further
// jar is read.
Result<std::vector<InstalledMod>, std::string> installed_mods(const std::filesystem::path& game_dir,
                                                              const std::function<bool()>& stopping = {});

struct JarScan {
  uint32_t checked = 0;
  std::vector<PreflightIssue> issues;  // within kMaxListedIssues and kMaxListedIssueBytes
  uint32_t unlisted = 0;               // the issues found past those
  uint32_t unread = 0;                 // the jars past the first kMaxCheckedJars
  bool ids_cut = false;                // the budget ended the reading: no missing dependency told
  // Not every jar was checked (`ids_cut` or `unread`).
  bool cut = false;
};
// The jars of `mods_dir` (at most kMaxCheckedJars, by file name; the rest read only for what they
// provide and counted) against the instance's loader, reading only
// the four loader files and the jar-in-jar index: a jar holding none of the loader files (only an
// mcmod.info) is no mod here, and an mcmod.info names nothing. Every id counts, within one
// `IdBudget` for the whole reading (`budget` bytes); where it ends, no further jar is read and
// no missing dependency is reported. Once `stopping` (when given) answers true, no further jar is
// read and what was read is checked.
JarScan scan_jar_metadata(const std::filesystem::path& mods_dir, std::optional<instance::LoaderKind> loader,
                          const std::function<bool()>& stopping = {}, uint64_t budget = content::kIdBudgetBytes);

// The cuts the check makes on `mods_dir`, found by its own reading (what `scan_jar_metadata`
// would answer in `unread`: the jars past the first kMaxCheckedJars by file name, and `ids_cut`)
// without checking anything, for the places that tell the player about Play's check. None for a
// folder that cannot be listed. The answer of the last reading of a folder is kept (for a few
// folders): asked again while every jar has the name, size, modification time and inode it had,
// and with the same budget, it is given without opening a jar.
struct CheckCuts {
  uint32_t unread = 0;
  bool ids_cut = false;
};
CheckCuts check_cuts(const std::filesystem::path& mods_dir, const std::function<bool()>& stopping = {},
                     uint64_t budget = content::kIdBudgetBytes);

// The Java major the instance's version needs: the version chain read from `version_root` (at most
// 8 documents, no loop, merged from the root down), the instance's component patches of
// `game_dir` applied when they apply, then its javaVersion's major (8 without one). None when
// the version cannot be read or resolved.
std::optional<uint32_t> required_java_major(const instance::InstanceConfig& config,
                                            const std::filesystem::path& version_root,
                                            const std::filesystem::path& game_dir);

// The JavaTooOld issue ("Java <required>", "Java <pinned>") when the pinned major is lower.
std::optional<PreflightIssue> java_too_old(uint32_t pinned_major, uint32_t required_major);

// The loader family whose metadata files an instance of `k` reads (the dependency dialog counts
// what a jar provides by the same rule).
content::DeclaredLoader reads_as(instance::LoaderKind k);

struct PreflightInput {
  instance::Instance instance;
  std::filesystem::path game_root;             // the launcher's game directory
  std::optional<std::string> pinned_java_id;   // of the instance's effective game settings
  java::runtime::JavaScanConfig java_scan;
  std::function<bool()> stopping;  // true once the launcher quits: the mods are read no further
};
// Whether Play asks the player first: an issue listed or counted. A cut alone is none.
bool has_problems(const PreflightReport& report);

// The whole check: the pinned Java (only when it is installed; its lookup is not timed), then the
// mods of the instance's game directory. Blocking; reads only local files. Fails (with the
// reason) when the instance's folder is not a safe path.
Result<PreflightReport, std::string> run_launch_preflight(const PreflightInput& input);

}  // namespace launcher_core::launch::preflight
