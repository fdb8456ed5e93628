// instances_list (the library, in display order) and instances_open_folder.
#include <algorithm>
#include <sys/stat.h>

#include "app/commands/instances/instances.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/images.h"
#include "app/services/instances.h"
#include "core/paths.h"
#include "core/text/unicode.h"
#include "platform/opener.h"

namespace launcher_app::commands::instances {

namespace instance = launcher_core::instance;
namespace cover = launcher_core::saves::cover;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

// Builds one row from the stored record plus what lies in the instance's folder. The pack's cover
// is set first and the instance's own cover file replaces it when usable, so any failure on the
// way falls back to the pack's cover or to none.
InstanceSummary summary_of(const AppState& state, const stdfs::path& game_dir, const instance::Instance& inst) {
  const auto& c = inst.config;
  InstanceSummary row;
  row.id = inst.id;
  row.name = c.name;
  row.game_version = c.game_version;
  if (c.loader) row.loader = std::string(instance::loader_display_name(c.loader->kind)) + " " + c.loader->version;

  std::optional<std::string> pack_cover;
  if (c.source && c.source->cover_url && c.source->cover_url->starts_with("https://")) pack_cover = c.source->cover_url;
  row.cover_url = pack_cover;
  // Without a valid folder for the id the row is still listed, but with no own cover and no
  // rollback summary.
  auto dir = launcher_core::paths::instance_dir(game_dir, inst.id);
  if (dir) {
    auto index = cover::load_cover_index(dir.value());
    if (index && index->instance) {
      // The file name comes from the index on disk, so it is joined with a check; a name that is
      // refused leaves the pack's cover in place.
      auto file = launcher_core::paths::join_relative_safe(cover::custom_dir(dir.value()), index->instance->file);
      // A cover is a regular file of its own: a link is never offered (nor served) as one.
      struct stat st {};
      if (file && ::lstat(file.value().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        row.cover_url = services::image_url(state, file.value());
        // The fit belongs to the own cover and is taken together with it. When that file is
        // unusable, the row keeps the default fit whatever the index says.
        row.cover_fit = index->instance->fit;
      }
    }
    // Linked instances are never offered a pack rollback.
    if (!c.link) row.pack_rollback = launcher_core::modpack::update::read_pack_rollback_summary(dir.value());
  }
  if (c.source) {
    row.pack = c.source->name;
    // A version of nothing but blanks counts as missing; any other is passed on untrimmed.
    if (!launcher_core::text::trim(c.source->version).empty()) row.pack_version = c.source->version;
    // The platform is named just for a pack with a project id and one of these two kinds. The ids
    // below are copied whatever the kind is.
    if (c.source->project_id) {
      if (c.source->kind == "mrpack") row.pack_source = "modrinth";
      if (c.source->kind == "curseforge") row.pack_source = "curseForge";
    }
    row.pack_project_id = c.source->project_id;
    row.pack_version_id = c.source->version_id;
  }
  if (c.link) row.linked = c.link->launcher;
  row.created_at = c.created_at;
  row.last_played = c.last_played;
  row.group = c.group;
  row.pinned_at = c.pinned_at;
  row.cover_preset = c.cover_preset;
  return row;
}

// The later of last play and creation, after created_at is divided by a million to bring it to the
// scale of last_played. With last_played 500 and created_at 900,000,000 the creation counts as 900
// and wins.
double recency(const InstanceSummary& r) {
  const double played = r.last_played.value_or(0.0);
  const double created = r.created_at / 1'000'000.0;
  // NaN is the one value that differs from itself. With a NaN, std::max would answer by argument
  // order, so the other time is returned instead.
  if (played != played) return created;
  if (created != created) return played;
  return std::max(played, created);
}

std::vector<InstanceSummary> instances_list(const AppState& state) {
  const stdfs::path game_dir = services::current_game_dir(state);
  std::vector<InstanceSummary> rows;
  for (const auto& inst : instance::list_instances(game_dir)) rows.push_back(summary_of(state, game_dir, inst));
  // Played instances come before unplayed ones, even when the unplayed one is newer; then the
  // later recency wins, then the later creation. The keys give NaN a fixed place too, as comparing
  // raw doubles with NaN would break the strict ordering the sort requires. Full ties keep the
  // order of the listing, and pins play no part here.
  std::stable_sort(rows.begin(), rows.end(), [](const InstanceSummary& a, const InstanceSummary& b) {
    if (a.last_played.has_value() != b.last_played.has_value()) return a.last_played.has_value();
    const auto ra = instance::total_order_key(recency(a)), rb = instance::total_order_key(recency(b));
    if (ra != rb) return ra > rb;
    return instance::total_order_key(a.created_at) > instance::total_order_key(b.created_at);
  });
  return rows;
}

// The folder must be a directory below its expected root: the game directory's instances for the
// launcher's own instances, the mounted folder for a linked one.
Result<stdfs::path, std::string> checked_folder(const stdfs::path& folder, const stdfs::path& root) {
  std::error_code ec;
  // canonical follows links and fails for a path that does not exist. Both sides must be resolved,
  // or a link inside the root could lead elsewhere unnoticed and a linked root would never match.
  const stdfs::path real = stdfs::canonical(folder, ec);
  if (ec) return err(launcher_core::fs::display_path(folder) + "：" + ec.message());
  const stdfs::path real_root = stdfs::canonical(root, ec);
  if (ec) return err(launcher_core::fs::display_path(root) + "：" + ec.message());
  if (!stdfs::is_directory(real, ec)) return err(launcher_core::fs::display_path(folder) + " 不是文件夹");
  auto r = real_root.begin();
  auto f = real.begin();
  // Compares whole path components, not text: for the root /g/instances the folder /g/instances2/a
  // is refused, though its text starts the same. A folder equal to the root passes.
  for (; r != real_root.end(); ++r, ++f) {
    if (f == real.end() || *f != *r) return err(launcher_core::fs::display_path(folder) + " 不在预期的目录里");
  }
  return real;
}

Result<Unit, AppError> instances_open_folder(const AppState& state, const std::string& id) {
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  const stdfs::path game_dir = services::current_game_dir(state);
  // The link is read here and for the root before config is moved into the Instance below.
  const bool linked = config.link.has_value();
  const stdfs::path root = linked ? stdfs::path(config.link->root) : game_dir / "instances";
  auto folder = instance::instance_game_dir(instance::Instance{id, std::move(config)}, game_dir);
  if (!folder) return err(AppError::from_error("path.unsafe", folder.error()));
  log_info("launcher_app_lib::game", "打开实例文件夹", {{"instance", id}});
  auto checked = checked_folder(folder.value(), root);
  if (!checked) return err(AppError::make("instance.open_folder_failed", "打不开实例文件夹").with_detail(checked.error()));
  // Opens the resolved path that was checked, not the one first built.
  if (auto opened = launcher_platform::opener::open_path(checked.value()); !opened) {
    return err(AppError::make("instance.open_folder_failed", "打不开实例文件夹").with_detail(opened.error()));
  }
  return Unit{};
}

}  // namespace

void register_list_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_list", ExecMode::Inline, {}, " 全部实例：最近玩过的在前，没玩过的按创建时间。",
                       [](CommandContext& ctx) { return instances_list(ctx.state); }));
  reg.add(make_command("instances_open_folder", ExecMode::Inline, {"instance_id"}, " 在资源管理器里打开实例的游戏文件夹（存档、模组、截图都在里面）。\n 界面只传实例 ID，路径在这里由核心库解析，界面拿不到路径。",
                       [](CommandContext& ctx, std::string id) { return instances_open_folder(ctx.state, id); }));
}

}  // namespace launcher_app::commands::instances
