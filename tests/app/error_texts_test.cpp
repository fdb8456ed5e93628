// Every error code the launcher can answer with has its text in both of the interface's languages
// (ui/src/i18n/locales/errors.en.json and errors.zh-CN.json, read as error.backend.<code>). The
// codes are walked in the sources: the domains are those a code is made with (an `AppError` made
// or mapped, a code returned or chosen by kind), and each "<domain>.<reason>" text literal of such
// a domain is a code, except the file names that look like one ("settings.json", "memory.max").
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/services/content.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/modpack_errors.h"
#include "app/services/worlds.h"
#include "app/state.h"
#include "core/content/records.h"
#include "core/paths.h"
#include "core/saves/backup_index.h"
#include "core/launch/record/record.h"
#include "core/local_text.h"
#include "orvi_test_paths.h"
#include "support/english_text.h"
#include "support/temp_dir.h"

namespace {

// The ways a code is made: AppError::make / from_error, a command's declared task failure, `return "x.y";` of a mapping, a
// `{Kind::K, "x.y", ...}` record, and a code chosen by a condition.
const std::regex kCodeMakers[] = {
    std::regex(R"re((?:AppError::make|from_error|fails_as)\(\s*"([a-z_]+)\.[a-z_]+")re"),
    std::regex(R"re(return "([a-z_]+)\.[a-z_]+";)re"),
    std::regex(R"re(Kind::\w+, "([a-z_]+)\.[a-z_]+")re"),
    std::regex(R"re(\? "([a-z_]+)\.[a-z_]+" :)re"),
};

// Literals of a code's shape that are no codes: an error category's name.
const std::set<std::string> kNotCodes = {"orvi.cancelled", "orvi.read_file"};

// Literals of a code's shape that name files, hosts or kernel entries.
const std::set<std::string> kNameEndings = {"json", "md",  "cfg", "lock", "sock", "exe", "com", "net",  "png",
                                            "txt",  "zip", "jar", "log",  "toml", "dat", "db",  "tmp", "current",
                                            "max",  "properties", "dat_old"};

std::set<std::string> codes_in_sources() {
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ORVI_SOURCE_DIR) + "/src")) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) sources.push_back(orvi_test::read_file(entry.path()));
  }
  std::set<std::string> domains;
  for (const auto& text : sources)
    for (const auto& maker : kCodeMakers)
      for (std::sregex_iterator it(text.begin(), text.end(), maker), end; it != end; ++it) domains.insert((*it)[1].str());
  std::set<std::string> codes;
  const std::regex literal(R"re("([a-z_]+)\.([a-z_]+)")re");
  for (const auto& text : sources) {
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      const std::string code = (*it)[1].str() + "." + (*it)[2].str();
      if (domains.count((*it)[1]) != 0 && kNameEndings.count((*it)[2]) == 0 && kNotCodes.count(code) == 0) codes.insert(code);
    }
  }
  return codes;
}

nlohmann::json error_texts(const std::string& language) {
  const auto path = std::string(ORVI_SOURCE_DIR) + "/ui/src/i18n/locales/errors." + language + ".json";
  return nlohmann::json::parse(orvi_test::read_file(path));
}

}  // namespace

TEST(ErrorTexts, EveryErrorCodeHasAnEnglishAndAChineseText) {
  const std::set<std::string> codes = codes_in_sources();
  // The walk finds the codes of the accounts, the sign-in, the launch and the settings at least.
  for (const char* known : {"auth.app_unavailable", "launch.failed", "settings.invalid_client_id", "app.internal",
                            "game_dir.not_writable", "modrinth.bad_id", "jobs.not_found", "skin.invalid"})
    EXPECT_EQ(codes.count(known), 1u) << known;
  EXPECT_EQ(codes.count("settings.json"), 0u);

  for (const char* language : {"en", "zh-CN"}) {
    const nlohmann::json texts = error_texts(language);
    for (const auto& code : codes) {
      const auto dot = code.find('.');
      const auto domain = texts.find(code.substr(0, dot));
      const bool found = domain != texts.end() && domain->contains(code.substr(dot + 1)) &&
                         (*domain)[code.substr(dot + 1)].is_string() &&
                         !(*domain)[code.substr(dot + 1)].get<std::string>().empty();
      EXPECT_TRUE(found) << code << " has no text in errors." << language << ".json";
    }
  }
}

namespace {

// The "{{name}}" values of a wording, by name.
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> names;
  const std::regex value(R"re(\{\{\s*([A-Za-z_]+)\s*\}\})re");
  for (std::sregex_iterator it(text.begin(), text.end(), value), end; it != end; ++it) names.insert((*it)[1].str());
  return names;
}

// The values given, by name: "<name>Key" gives "<name>", worded from that key.
std::set<std::string> names_of(const std::map<std::string, std::string>& args) {
  std::set<std::string> names;
  for (const auto& [name, value] : args) {
    if (value.empty()) continue;
    names.insert(name);
    if (name.size() > 3 && name.ends_with("Key")) names.insert(name.substr(0, name.size() - 3));
  }
  return names;
}

}  // namespace

// A coded text whose wording has values is shown with them wherever the error appears: the
// command's answer (the interface words it from "args"), a job's failure and a notice (both carry
// `local_text()`), and a launch record's detail (its "errorArgs"). Every such code of the
// catalogues is made here the way the launcher makes it.
namespace {

// A refusal of the content library in its wording, as its maker words it.
launcher_app::AppError content_refusal(std::string wording, std::map<std::string, std::string> args) {
  return launcher_app::services::app_error_from_content_error(
      launcher_core::content::ContentError::refusal("拒绝", std::move(wording), std::move(args)));
}

// A game folder's stage that cannot be made (here: below a file), as the hold answers it.
launcher_app::AppError stage_refused(const std::filesystem::path& game_dir) {
  launcher_core::fs::HeldStage held;
  return launcher_app::services::hold_game_stage(game_dir, held).value();
}

// A pack job's stage that cannot be made, as the pack jobs answer it.
launcher_app::AppError pack_stage(std::errc why, launcher_app::services::ModpackAction action) {
  return launcher_app::services::pack_stage_failed("/g/.qorn-tmp", std::make_error_code(why), action);
}

}  // namespace

TEST(ErrorTexts, EveryCodeWithValuesCarriesThemToEachPlaceThatShowsIt) {
  using launcher_app::FileFailureView;
  const launcher_app::ErrorChain carrier = launcher_app::ErrorChain::of("有 1 个文件下载失败");
  const std::map<std::string, launcher_app::AppError> made = {
      {"download.disk_full",
       launcher_app::app_error_from_download_error(
           std::vector<FileFailureView>{{"/g/v/v.jar", "写入失败", std::make_error_code(std::errc::no_space_on_device)}}, carrier)},
      {"download.name_too_long",
       launcher_app::app_error_from_download_error(
           std::vector<FileFailureView>{{"/g/v/v.jar", "写入失败", std::make_error_code(std::errc::filename_too_long)}}, carrier)},
      {"download.too_large",
       launcher_app::app_error_from_download_error(
           std::vector<FileFailureView>{{"/g/mods/big.zip", "下载源没有给出文件大小，发来的内容超过了上限（4294967296 字节）"}},
           carrier)},
      {"content.file_failed",
       launcher_app::services::app_error_from_plan_error(launcher_core::content::ContentError::io(
           "/g/mods/a.jar", std::make_error_code(std::errc::permission_denied)))},
      {"content.failed_file",
       launcher_app::services::app_error_from_content_error(launcher_core::content::ContentError::io(
           "/g/mods/a.jar", std::make_error_code(std::errc::permission_denied)))},
      {"content.twin_files",
       launcher_app::services::app_error_from_content_error(launcher_core::content::ContentError::twin("m.jar"))},
      {"content.failed_not_found",
       launcher_app::services::app_error_from_content_error(launcher_core::content::ContentError::not_found("a.jar"))},
      {"content.failed_bad_name", launcher_app::services::app_error_from_content_error(
                                      launcher_core::content::ContentError::unsafe_path(
                                          launcher_core::paths::push_safe_segment("a/b.jar").error()))},
      {"content.failed_folder_taken", launcher_app::services::app_error_from_content_error(
                                          launcher_core::content::content_folder_in_the_way("a.jar"))},
      {"content.failed_file_taken", content_refusal("file_taken", {{"name", "a-2.jar"}})},
      {"content.failed_odd_text", content_refusal("odd_text", {{"name", "options.txt"}})},
      {"content.failed_version_elsewhere", content_refusal("version_elsewhere", {{"version", "v1"}, {"project", "p"}})},
      {"content.failed_not_content", content_refusal("not_content", {{"name", "A World"}})},
      {"content.failed_too_deep", content_refusal("too_deep", {{"count", "20"}, {"name", "AAAA0001"}})},
      {"content.failed_restore_missing", content_refusal("restore_missing", {{"names", "a.jar, b.jar"}})},
      {"content.failed_rollback_missing", content_refusal("rollback_missing", {{"name", "a.jar"}})},
      {"content.failed_rollback_taken", content_refusal("rollback_taken", {{"name", "a.jar"}})},
      {"instance.busy_files", launcher_app::services::turn_held_error(launcher_app::AppState{}, "/g", "Pack", "导出")},
      {"launch.instance_busy_settling", launcher_app::services::game_settling_error("Pack")},
      {"instance.busy_job",
       launcher_app::services::claim_refusal_error(
           launcher_core::jobs::BusyHolder{"j1", "copy:abc", "复制",
                                           launcher_core::local_text("jobText.title.copyInstance", {{"name", "abc"}})},
           "「abc」正在复制，等它做完再删除")},
      {"backup.file_failed", launcher_app::services::app_error_from_backup_error(launcher_core::saves::BackupError::io(
                                 "/g/saves/w/level.dat", std::make_error_code(std::errc::io_error)))},
      {"backup.holds_mount", launcher_app::services::app_error_from_backup_error(
                                 launcher_core::saves::BackupError::holds_mount("/g/saves/w/extra"))},
      {"folder.stage_failed", stage_refused("/proc/version")},
      {"modpack.failed_disk_full", pack_stage(std::errc::no_space_on_device, launcher_app::services::ModpackAction::Import)},
      {"modpack.failed_io", pack_stage(std::errc::permission_denied, launcher_app::services::ModpackAction::Import)},
      {"modpack.update_failed_disk_full",
       pack_stage(std::errc::no_space_on_device, launcher_app::services::ModpackAction::Update)},
      {"modpack.update_failed_io", pack_stage(std::errc::permission_denied, launcher_app::services::ModpackAction::Update)},
  };

  std::set<std::string> with_values;
  for (const char* language : {"en", "zh-CN"}) {
    const nlohmann::json texts = error_texts(language);
    for (const auto& [domain, reasons] : texts.items()) {
      if (!reasons.is_object()) continue;
      for (const auto& [reason, text] : reasons.items()) {
        if (!text.is_string()) continue;
        const auto names = placeholders(text.get<std::string>());
        if (names.empty()) continue;
        // A wording "<reason>_<context>" is the code "<reason>" with the text argument "context".
        const std::string wording = domain + "." + reason;
        with_values.insert(wording);
        const auto error = made.find(wording);
        ASSERT_NE(error, made.end()) << wording << " has values in errors." << language << ".json but is not made here";
        std::string code = wording;
        if (const auto context = error->second.text_args.find("context"); context != error->second.text_args.end()) {
          ASSERT_TRUE(wording.ends_with("_" + context->second)) << wording;
          code.resize(wording.size() - context->second.size() - 1);
        }
        ASSERT_EQ(error->second.code, code);
        // The command's answer.
        const auto answer = nlohmann::json::parse(error->second.to_json());
        std::map<std::string, std::string> sent;
        if (answer.contains("args")) sent = answer["args"].get<std::map<std::string, std::string>>();
        for (const auto& name : names) EXPECT_EQ(names_of(sent).count(name), 1u) << code << " answers without " << name;
        // A job's failure and a notice.
        const launcher_core::ShownText shown(error->second);
        EXPECT_EQ(shown.text.key, "error.backend." + code);
        for (const auto& name : names) EXPECT_EQ(names_of(shown.text.args).count(name), 1u) << code << " shown without " << name;
        const std::string english = orvi_test::english_text(shown);
        EXPECT_EQ(english.find("{{"), std::string::npos) << english;
        EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
        // A retry from the task center whose start is refused with it.
        const auto retried = launcher_app::services::app_error_from_job_error(
            launcher_app::services::job_error_from_starter(error->second));
        EXPECT_EQ(retried.text_args, error->second.text_args) << code << " retried without its values";
        // A launch record that failed with it, as the interface reads the record.
        launcher_core::launch::record::LaunchRecord record;
        record.error = error->second.message;
        record.error_code = code;
        record.error_args = error->second.text_args;
        const auto read = nlohmann::json::parse(launcher_core::json::to_json(record));
        ASSERT_TRUE(read.contains("errorArgs")) << code;
        for (const auto& name : names)
          EXPECT_EQ(names_of(read["errorArgs"].get<std::map<std::string, std::string>>()).count(name), 1u)
              << code << " recorded without " << name;
      }
    }
  }
  std::set<std::string> made_codes;
  for (const auto& [wording, error] : made) made_codes.insert(wording);
  EXPECT_EQ(with_values, made_codes);
}
