/*
 * Turns an assembled work folder into an instance and computes the pack's baseline of file hashes.
 * register_imported_instance writes the config and the optional patches and notes, then loops over
 * picking a free folder name, noting it in a marker file and renaming the work folder.
 * pack_baseline maps pack file keys to SHA-1 values, and record_pack_baseline stores that map and
 * turns a failure into text. The baseline hashes override files on disk, so they must already be
 * in the folder it is given.
 */
#include "core/modpack/pack_register.h"

#include <cctype>
#include <system_error>

#include "base/log.h"
#include "core/instance/config.h"
#include "core/fs/atomic.h"
#include "core/fs/stage.h"
#include "core/fs/sha1.h"
#include "core/instance/naming.h"
#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/paths.h"

namespace launcher_core::modpack {

namespace {

constexpr std::string_view kPackRegisterLog = "launcher_core::modpack::plan";
// A free folder is looked for again when another import took it between the look and the move.
constexpr int kPackRegisterTries = 64;

// Only ASCII A to Z change, so the locale plays no part: "AB12" becomes "ab12".
std::string pack_register_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

instance::PackSource pack_source_of(const PackImportPlan& plan) {
  instance::PackSource source;
  source.kind = std::string(pack_kind_word(plan.preview.format));
  source.name = plan.preview.name;
  source.version = plan.preview.version;
  // A plan without a remote reference leaves both ids at their defaults.
  if (plan.remote) {
    source.project_id = plan.remote->project_id;
    source.version_id = plan.remote->version_id;
  }
  return source;
}

}  // namespace

Result<instance::Instance, ModpackError> register_imported_instance(const PackImportPlan& plan,
                                                                    const std::string& version_id,
                                                                    const std::optional<std::string>& requested_name,
                                                                    const std::filesystem::path& game_dir,
                                                                    const std::filesystem::path& work_instance,
                                                                    const Clock& clock) {
  // Only the presence of requested_name is tested, so an empty one still replaces the pack's name.
  const std::string name = requested_name ? *requested_name : plan.preview.name;
  const auto parent = game_dir / "instances";
  std::error_code ec;
  // An `instances` folder that already exists is no error here; the rename further down needs it
  // as its parent.
  std::filesystem::create_directories(parent, ec);
  if (ec) return err(ModpackError::io(parent, ec));

  // Everything is written inside the work folder first: the one rename below both places and
  // registers the instance, so a crash never leaves an unlisted folder in `instances`.
  instance::InstanceConfig config = instance::new_instance_config(name, plan.preview.game_version, plan.preview.loader, clock);
  config.source = pack_source_of(plan);
  config.recommended_memory_mb = plan.preview.recommended_memory_mb;
  // A plan without settings still goes through normalization, starting from default overrides.
  config.overrides = instance::normalize_instance_overrides(plan.instance_settings.value_or(instance::InstanceOverrides{}));
  // instance_version_id takes the whole config, so version_id and format are set before the call;
  // its result then replaces the id passed in.
  config.version_id = version_id;
  config.format = instance::kInstanceFormat;
  config.version_id = instance::instance_version_id(config);
  if (auto w = instance::write_instance_config(work_instance / "Orvi" / "instance.json", config); !w)
    return err(ModpackError::from_instance(instance::InstanceError::write_failed(std::move(w).error())));
  if (plan.component_patches) {
    if (auto w = instance::write_instance_patches(work_instance, *plan.component_patches); !w)
      return err(ModpackError::from_write(std::move(w).error()));
  }
  if (plan.notes) {
    if (auto w = fs::atomic::atomic_write(work_instance / "Orvi" / "notes.md", *plan.notes); !w)
      return err(ModpackError::from_write(std::move(w).error()));
  }

  // The loop ends only through a return. Each round picks a new name and so rewrites the marker
  // too, which keeps the marker equal to the target of the rename that follows it.
  for (int attempt = 0;; ++attempt) {
    std::string id = instance::unique_instance_folder(game_dir, name);
    auto dir = paths::instance_dir(game_dir, id);
    if (!dir) return err(ModpackError::from_unsafe_path(std::move(dir).error()));
    // A stop right after the rename leaves the job unfinished: the note tells the next start
    // that the instance is in place.
    if (auto w = fs::atomic::atomic_write(work_instance.parent_path() / std::string(kImportedAsFile), id); !w)
      return err(ModpackError::from_write(std::move(w).error()));
    ec = fs::rename_folder(work_instance, dir.value(), fs::FolderRename::NoReplace);
    if (!ec) return instance::Instance{std::move(id), std::move(config)};
    // Only a taken name is worth another round; other errors return at once. On the last try
    // attempt is 63, and 63 + 1 reaches the limit of 64, so file_exists is returned as well.
    if (ec != std::errc::file_exists || attempt + 1 >= kPackRegisterTries) return err(ModpackError::io(dir.value(), ec));
  }
}

Result<PackOriginManifest, ModpackError> pack_baseline(const PackImportPlan& plan,
                                                       const std::filesystem::path& instance_dir) {
  PackOriginManifest m;
  m.format_version = 1;
  m.kind = std::string(pack_kind_word(plan.preview.format));
  m.name = plan.preview.name;
  m.version = plan.preview.version;
  if (plan.remote) {
    m.project_id = plan.remote->project_id;
    m.version_id = plan.remote->version_id;
  }
  // Files without a key and launcher-owned paths never enter the map. A key put twice keeps the
  // later hash.
  auto put = [&m](std::string_view rel, std::string sha1) {
    std::string key = pack_file_key(rel);
    if (key.empty() || is_launcher_owned_pack_path(key)) return;
    m.files[std::move(key)] = pack_register_lower(std::move(sha1));
  };
  for (const auto& f : plan.downloads) put(f.path, f.sha1);
  for (const auto& f : plan.manual_files) put(f.path, f.sha1);
  // Overrides come last, so where a download and an override share a key, the hash of the bytes on
  // disk wins. If that override is skipped below, the download's stated hash stays.
  for (const auto& e : plan.overrides) {
    std::string key = pack_file_key(e.rel_path);
    if (key.empty() || is_launcher_owned_pack_path(key)) continue;
    auto joined = paths::join_relative_safe(instance_dir, e.rel_path);
    // A path that does not join ends the whole baseline, while the checks after it drop just the
    // one entry.
    if (!joined) return err(ModpackError::from_unsafe_path(std::move(joined).error()));
    std::error_code ec;
    // symlink_status does not follow links, so a link is not a regular file and is skipped instead
    // of having its target hashed.
    const auto st = std::filesystem::symlink_status(joined.value(), ec);
    if (ec || st.type() != std::filesystem::file_type::regular) continue;
    auto sha1 = fs::sha1_file(joined.value());
    // A file that cannot be hashed is left out, and the rest of the baseline still stands.
    if (!sha1) continue;
    m.files[std::move(key)] = pack_register_lower(std::move(sha1).value());
  }
  return m;
}

std::optional<std::string> record_pack_baseline(const PackImportPlan& plan, const std::filesystem::path& instance_dir) {
  auto baseline = pack_baseline(plan, instance_dir);
  // Stays empty when both steps succeed. The write is tried only once a baseline exists, so at
  // most one of the two sets it.
  std::optional<std::string> failure;
  if (!baseline) {
    failure = baseline.error().to_string();
  } else if (auto w = write_pack_origin(instance_dir, baseline.value()); !w) {
    failure = w.error().to_string();
  }
  if (failure) {
    log::warn(kPackRegisterLog, "写入整合包基线清单失败，后续更新将按兼容模式处理",
              {{"error", *failure}, {"pack", plan.preview.name}});
  }
  return failure;
}

}  // namespace launcher_core::modpack
