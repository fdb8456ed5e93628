// A project's page, its version list and one version's changelog, from Modrinth or CurseForge.
// Pages are kept ten minutes; descriptions and changelogs leave raw (the interface cleans them).
#include "app/commands/discover/area.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/discover.h"
#include "app/state.h"
#include "core/curseforge/lookups.h"
#include "core/discover/curseforge_detail.h"
#include "core/discover/modrinth_detail.h"
#include "core/modrinth/lookups.h"

namespace launcher_app::commands::discover {

namespace {

namespace ds = launcher_core::discover;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::content::ContentSource;

// Both project ids and file ids pass through here, so text that isn't a decimal number fitting in
// 32 bits gives the same curseforge.bad_id wherever it came from, and callers can return that
// error as it is.
Result<uint32_t, AppError> curseforge_id(const std::string& text) {
  if (auto id = launcher_core::curseforge::parse_u32_decimal(text)) return *id;
  return err(AppError::make("curseforge.bad_id", "CurseForge 项目编号不对"));
}

// Answers from the detail cache where it can and asks the platform otherwise. Both ways end with
// fill_hit_titles, so the caller gets a detail whose hit has been through the same step.
Result<ds::ProjectDetail, AppError> discover_project(AppState& state, ContentSource source, const std::string& project_id) {
  auto service = services::discover(state);
  // The platform name goes in front so that equal id texts on the two platforms can't share an
  // entry: project 123 is kept as "CurseForge|123", apart from "Modrinth|123".
  const std::string key = std::string(source == ContentSource::Modrinth ? "Modrinth" : "CurseForge") + "|" + project_id;
  // On a cache hit the id isn't parsed and no client is made. The titles are filled in again on
  // each hit, because the stored copy was put in before they were filled.
  if (auto cached = service->detail_cache().get(key)) {
    services::fill_hit_titles(state, cached->hit);
    return std::move(*cached);
  }
  // Holds a value only for CurseForge, and that is what picks the branch of the fetch below. A
  // malformed id returns here, before any request.
  std::optional<uint32_t> mod_id;
  if (source == ContentSource::CurseForge) {
    ORVI_TRY(id, curseforge_id(project_id));
    mod_id = id;
  }
  auto fetched = mod_id ? ds::curseforge_project_detail(services::curseforge_client(state), *mod_id, state.spawn)
                        : ds::modrinth_project_detail(services::modrinth_client_for(state), project_id, state.spawn);
  // Errors return before the put, so a failed fetch is not remembered and the next call asks the
  // platform again.
  if (!fetched) return err(services::app_error_from_content_error(fetched.error()));
  // This has to come before the move on the next line, which empties fetched. It also keeps the
  // cached detail free of the titles that fill_hit_titles adds for this one answer.
  service->detail_cache().put(key, fetched.value());
  auto detail = std::move(fetched).value();
  services::fill_hit_titles(state, detail.hit);
  return detail;
}

// Both platforms end in the same ContentVersion list. CurseForge delivers it ready made, while
// Modrinth's own version records are converted one by one. The two filters are optional and are
// handed on as they came.
Result<std::vector<ds::ContentVersion>, AppError> discover_versions(AppState& state, ContentSource source,
                                                                   const std::string& project_id,
                                                                   const std::optional<std::string>& game_version,
                                                                   const std::optional<std::string>& loader) {
  if (source == ContentSource::CurseForge) {
    ORVI_TRY(id, curseforge_id(project_id));
    auto listed = ds::curseforge_versions(services::curseforge_client(state), id, game_version, loader);
    if (!listed) return err(services::app_error_from_content_error(listed.error()));
    return std::move(listed).value();
  }
  auto client = services::modrinth_client_for(state);
  // The address is built from the endpoints of the same client that sends the request, so both
  // follow one configuration. The filters go into the address, so nothing is filtered by them
  // again below.
  auto versions = launcher_core::modrinth::get_versions(
      client, {launcher_core::modrinth::project_versions_browse_url(client.endpoints, project_id, game_version, loader)});
  if (!versions) return err(services::app_error_from_content_error(versions.error()));
  std::vector<ds::ContentVersion> out;
  // A version that the conversion answers with nothing is skipped without an error: five versions
  // of which one can't be converted give a list of four, in the order received.
  for (auto& v : versions.value())
    if (auto c = ds::content_version_from_modrinth(std::move(v))) out.push_back(std::move(*c));
  return out;
}

Result<std::string, AppError> discover_version_changelog(AppState& state, ContentSource source,
                                                         const std::string& project_id, const std::string& version_id) {
  // CurseForge needs both numbers, the project and the file. Each is parsed before the request, so
  // one bad id is enough to end the call with curseforge.bad_id.
  if (source == ContentSource::CurseForge) {
    ORVI_TRY(mod_id, curseforge_id(project_id));
    ORVI_TRY(file_id, curseforge_id(version_id));
    auto text = ds::curseforge_changelog(services::curseforge_client(state), mod_id, file_id);
    if (!text) return err(services::app_error_from_content_error(text.error()));
    return std::move(text).value();
  }
  // On Modrinth the version id alone finds the version; project_id plays no part on this path.
  auto version = launcher_core::modrinth::get_version(services::modrinth_client_for(state), version_id);
  if (!version) return err(services::app_error_from_content_error(version.error()));
  // A version without a changelog is a success with empty text, so the caller can tell it from a
  // failed request.
  return version->changelog.value_or("");
}

}  // namespace

// The three commands share one shape: the arguments arrive by value in the handler, and the work
// goes through run_blocking because it may wait for the network. The inner closures may capture by
// reference since run_blocking hands back their result before the handler's arguments go away.
void register_project_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("discover_project", ExecMode::Task, {"source", "project_id"},
                       " 一个项目的详情：介绍原文（界面负责清洗后再显示）、图片、链接。10 分钟内再打开直接用缓存。",
                       [](CommandContext& ctx, ContentSource source, std::string project_id) {
                         return ctx.run_blocking([&] { return discover_project(ctx.state, source, project_id); });
                       }));
  reg.add(make_command("discover_versions", ExecMode::Task, {"source", "project_id", "game_version", "loader"},
                       " 列出项目的版本列表（项目「版本」页签与实例「切换版本」共用）。",
                       [](CommandContext& ctx, ContentSource source, std::string project_id,
                          std::optional<std::string> game_version, std::optional<std::string> loader) {
                         return ctx.run_blocking(
                             [&] { return discover_versions(ctx.state, source, project_id, game_version, loader); });
                       }));
  reg.add(make_command("discover_version_changelog", ExecMode::Task, {"source", "project_id", "version_id"},
                       " 懒加载 CurseForge 单个版本的更新日志（HTML 原文，前端清洗后展示）。",
                       [](CommandContext& ctx, ContentSource source, std::string project_id, std::string version_id) {
                         return ctx.run_blocking(
                             [&] { return discover_version_changelog(ctx.state, source, project_id, version_id); });
                       }));
}

}  // namespace launcher_app::commands::discover
