/*
 * Carries out a planned update on an instance's files and records. The checks at the start drop
 * each planned file the player has touched, and what passes is sorted into the two lists of a
 * `Phase`: contents saved in the store, and paths that held nothing. Those lists become the
 * rollback record, which must be on disk before the `changes` lambda removes or places anything.
 * The result of that lambda picks the ending: success notes a timeline node, an ordinary failure
 * is undone here, and a kill or quit leaves marker and record for the next start.
 */
#include "core/modpack/update/file_phase.h"

#include <fstream>
#include <limits>
#include <set>
#include <system_error>

#include "base/log.h"
#include "core/content/snapshot.h"
#include "core/content/store.h"
#include "core/content/journal.h"
#include "core/content/commit.h"
#include "core/content/timeline.h"
#include "core/fs/beneath.h"
#include "core/kill_point.h"
#include "core/fs/atomic.h"
#include "core/fs/sha1.h"
#include "core/instance/naming.h"
#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/modpack/update/rollback.h"
#include "core/modpack/update/rollback_record.h"
#include "core/paths.h"
#include "core/redact.h"
#include "core/text/unicode.h"

// Propagates the error of a Status expression.
#define FILE_PHASE_TRY(expr) \
  if (auto status_ = (expr); !status_) return ::launcher_core::err(std::move(status_).error())

namespace launcher_core::modpack::update {

namespace {

constexpr std::string_view kFilePhaseLog = "launcher_core::modpack::update";

// Follows links, and takes a path that cannot be examined as no file; the error_code overload
// keeps a missing path from throwing.
bool phase_is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

// Ignores ASCII case, since it compares both hex digests and relative paths: "AB12" and "ab12" do
// not differ, nor do "mods/A.jar" and "mods/a.jar". Bytes outside A-Z must match exactly.
bool phase_differs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return true;
  }
  return false;
}

// Saturates: a counter at 4294967295 stays there instead of wrapping to 0.
void phase_bump(uint32_t& n) {
  if (n < std::numeric_limits<uint32_t>::max()) ++n;
}

// The SHA-1 of what stands at `full` now; none when no plain file is there.
Result<std::optional<std::string>, ModpackError> current_sha(const std::filesystem::path& full) {
  if (!phase_is_file(full)) return std::optional<std::string>{};
  auto sha = fs::sha1_file(full);
  if (!sha) return err(ModpackError::io(full, sha.error()));
  return std::optional<std::string>(std::move(sha).value());
}

// State gathered while preparing. `restored` and `added` are copied into the rollback record, so a
// path that will change has to be in one of them before the first change.
struct Phase {
  std::filesystem::path dir;
  content::store::ContentStore store;
  std::vector<RollbackFile> restored;
  std::vector<RollbackFile> added;
  std::set<std::string> seen;  // exact paths already in `restored`

  // Relative paths of the removals and staged files pass through here before the disk is touched,
  // so a path that does not join stops the phase with an error.
  Result<std::filesystem::path, ModpackError> join(std::string_view rel) const {
    auto joined = paths::join_relative_safe(dir, rel);
    if (!joined) return err(ModpackError::from_unsafe_path(std::move(joined).error()));
    return std::move(joined).value();
  }

  // Saves the present content of `rel` so that it can be put back. A path without a plain file
  // succeeds and records nothing. The path is listed after the store has taken the bytes, so the
  // record does not name content that failed to be stored.
  Status<ModpackError> keep(const std::string& rel) {
    ORVI_TRY(full, join(rel));
    if (!phase_is_file(full)) return ok_unit();
    auto sha = fs::sha1_file(full);
    if (!sha) return err(ModpackError::io(full, sha.error()));
    if (auto put = content::store::store_put_expecting(store, full, sha.value()); !put)
      return err(ModpackError::io(full, put.error().code));
    // A path can come in twice, as a removal and again as the target of a staged file. The second
    // call stores again but adds no second entry.
    if (seen.insert(rel).second) restored.push_back({rel, std::move(sha).value()});
    return ok_unit();
  }
};

// Moves the staged copy into place, creating the parent folders first. After a successful rename
// `source` no longer exists; after the copying fallback it does.
Status<ModpackError> place_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (target.has_parent_path()) {
    if (const std::error_code ec = fs::beneath::make_folders(target.parent_path()))
      return err(ModpackError::io(target.parent_path(), ec));
  }
  // The call yields an error code, so the negation means success.
  if (!fs::atomic::rename_with_retry(source, target)) return ok_unit();
  // Another volume (or a refused rename): copy through the atomic writer; the staged copy stays.
  std::ifstream in(source, std::ios::binary);
  if (!in) return err(ModpackError::io(source, std::make_error_code(std::errc::io_error)));
  // Returns the bytes read, and 0 ends the copy. The last, short read sets the stream's fail and
  // eof bits, which is normal, so bad() is what tells a real error: 10 bytes read with a capacity
  // of 4 give 4, 4, 2 and 0.
  auto reader = [&in](char* buffer, size_t capacity) -> Result<size_t, std::error_code> {
    kill_point("update-file-copying");  // the atomic writer's temporary file is there now
    in.read(buffer, static_cast<std::streamsize>(capacity));
    if (in.bad()) return err(std::make_error_code(std::errc::io_error));
    return static_cast<size_t>(in.gcount());
  };
  if (auto w = fs::atomic::atomic_write_from_reader(target, reader); !w) return err(ModpackError::from_write(std::move(w).error()));
  return ok_unit();
}

// The text doubles as the identity of a deliberate stop: the failure branch of apply_pack_files
// compares kind and text with this value. An ordinary error with the same text would skip the
// undo.
ModpackError killed() { return ModpackError::invalid("更新在这一步停下了"); }

}  // namespace

// Takes `input` by value because entries of its lists are moved out. An error returned before the
// marker is written comes before any pack file has been removed or placed.
Result<PackUpdateOutcome, ModpackError> apply_pack_files(FilePhaseInput input, const PackUpdatePlan& plan) {
  const Clock& clock = input.clock ? *input.clock : system_clock();
  const auto& inst = input.instance;
  if (inst.config.link) return err(ModpackError::invalid("外部关联实例不能直接更新整合包，请先「复制成 Orvi 的实例」后再更新"));
  auto dir = paths::instance_dir(input.game_root, inst.id);
  if (!dir) return err(ModpackError::from_unsafe_path(std::move(dir).error()));
  Phase ph{std::move(dir).value(), content::store::store_for_game_dir(input.game_root), {}, {}, {}};
  auto config_path = instance::instance_config_path(input.game_root, inst.id);
  if (!config_path) return err(ModpackError::from_instance(instance::InstanceError::unsafe_path(config_path.error())));
  // Checked up front because the config is rewritten as the last step of the changes, when the
  // files have already moved.
  if (!phase_is_file(config_path.value()))
    return err(ModpackError::invalid("找不到这个实例，可能已经被删除"));

  const content::ContentPaths cp{ph.dir, ph.store.root, ph.dir};
  content::FileHashes hashes;
  // The snapshot and `before` must be taken ahead of the first change; `before` is the state that
  // the timeline node at the end is compared with.
  content::snapshot::snapshot_before_change(cp, hashes, clock);
  auto before = content::timeline::timeline_capture_before(cp, hashes, clock);

  // The old baseline and patches are read now because the changes below overwrite them and the
  // record has to carry them.
  ORVI_TRY(prev_origin, read_pack_origin(ph.dir));
  auto prev_patches = instance::read_instance_patches(ph.dir);
  if (!prev_patches) return err(ModpackError::invalid("读取组件补丁失败：" + prev_patches.error().to_string()));

  PackUpdateOutcome out;
  out.instance_id = inst.id;
  out.to_version = plan.preview.target_pack_version;
  out.player_added = plan.preview.player_added_count;
  // Starts from the caller's count; the two loops below add the files found changed since the
  // preview.
  out.kept = input.kept;
  out.skipped = input.skipped;

  // A planned file whose content changed since the preview is the player's now: left alone.
  std::vector<RemovedPackFile> removals;
  for (auto& r : input.removals) {
    ORVI_TRY(full, ph.join(r.path));
    ORVI_TRY(now, current_sha(full));
    // A file that is already gone leaves `now` empty and stays in the list; the removal loop then
    // passes over it without counting it.
    if (now && phase_differs(*now, r.sha1)) {
      phase_bump(out.kept);
      continue;
    }
    removals.push_back(std::move(r));
  }
  std::vector<StagedPackFile> staged;
  std::set<std::string> kept_keys;
  for (auto& s : input.staged) {
    // The file to check is the one that will disappear, which may have another name: with path
    // "mods/a-2.jar" and replaces "mods/a-1.jar", it is a-1 that is compared.
    const std::string& at = s.replaces ? *s.replaces : s.path;
    ORVI_TRY(full, ph.join(at));
    ORVI_TRY(now, current_sha(full));
    bool changed = false;
    // What counts as changed depends on the kind. Added expects an empty place, so a file with
    // other bytes is a change. Library is not checked. The rest must still have the planned
    // digest, and a missing file counts as changed too; without a planned digest, any file
    // standing there does.
    if (s.kind == StagedPackFile::Kind::Added) changed = now && phase_differs(*now, s.sha1);
    else if (s.kind != StagedPackFile::Kind::Library) changed = s.replaces_sha1 ? (!now || phase_differs(*now, *s.replaces_sha1)) : now.has_value();
    // The same bytes are there already, so the entry is dropped and counted neither as added nor
    // as kept.
    if (s.kind == StagedPackFile::Kind::Added && now && !changed) continue;  // already there
    if (changed) {
      phase_bump(out.kept);
      kept_keys.insert(s.path);
      continue;
    }
    staged.push_back(std::move(s));
  }

  // Everything to be lost is stored before the record is written, so a full disk or an unreadable
  // file ends the phase while the files still stand.
  for (const auto& r : removals) FILE_PHASE_TRY(ph.keep(r.path));
  for (const auto& s : staged) {
    // A replaced file under another name is saved under that name, since placing the new file does
    // not overwrite it.
    if (s.replaces && phase_differs(*s.replaces, s.path)) {
      FILE_PHASE_TRY(ph.keep(*s.replaces));
    }
    ORVI_TRY(full, ph.join(s.path));
    if (phase_is_file(full)) {
      FILE_PHASE_TRY(ph.keep(s.path));
    } else {
      // Nothing stands here yet, so there is no content to save; the path is noted with the digest
      // of the file that will arrive.
      ph.added.push_back({s.path, s.sha1});
    }
  }

  PackRollbackRecord record;
  const uint64_t now_ms = clock.now_unix_ms();
  record.created_at = static_cast<double>(now_ms);
  // An instance without a pack source falls back on its own name and game version, so
  // `from_version` in the outcome can be a game version such as "1.20.1".
  if (inst.config.source) {
    record.from_pack_name = inst.config.source->name;
    record.from_pack_version = inst.config.source->version;
  } else {
    record.from_pack_name = inst.config.name;
    record.from_pack_version = inst.config.game_version;
  }
  record.to_pack_version = plan.preview.target_pack_version;
  record.prev_game_version = inst.config.game_version;
  record.prev_loader = inst.config.loader;
  record.prev_version_id = inst.config.version_id;
  record.prev_source = inst.config.source;
  record.prev_recommended_memory_mb = inst.config.recommended_memory_mb;
  record.prev_origin = prev_origin;
  record.prev_patches = prev_patches.value();
  record.restored_files = ph.restored;
  record.added_files = ph.added;
  out.from_version = record.from_pack_version;

  if (input.kill && input.kill("record")) return err(killed());
  const auto marker = pack_update_marker_path(ph.dir);
  // The marker's text is made from the record itself and is written first. If the record then
  // fails to be written, the marker is taken away again, because no file has changed and there is
  // nothing to undo.
  if (auto w = fs::atomic::atomic_write(marker, pack_update_marker_text(record)); !w)
    return err(ModpackError::from_write(std::move(w).error()));
  if (auto w = write_pack_rollback(ph.dir, record); !w) {
    std::error_code ec;
    std::filesystem::remove(marker, ec);
    return err(std::move(w).error());
  }

  // From here on files change: a failure puts the instance back as the record describes it.
  auto changes = [&]() -> Status<ModpackError> {
    // An unset `quitting` means no quit; calling an empty std::function would throw.
    const auto quit = [&input] { return input.quitting && input.quitting(); };
    for (const auto& r : removals) {
      // Kill and quit return the same error, so both skip the undo below. Asking before each file
      // means a stop falls between two files, not inside one.
      if ((input.kill && input.kill("remove")) || quit()) return err(killed());
      ORVI_TRY(full, ph.join(r.path));
      if (!phase_is_file(full)) continue;
      std::error_code ec;
      std::filesystem::remove(full, ec);
      if (ec) return err(ModpackError::io(full, ec));
      phase_bump(out.removed);
    }
    for (const auto& s : staged) {
      pause_at_test_step("ORVI_TEST_PACK_PLACE_PAUSE_MS");
      if ((input.kill && input.kill("place")) || quit()) return err(killed());
      // The old file goes first, or the instance would hold both versions of a mod under two
      // names. Its bytes were stored while preparing.
      if (s.replaces && phase_differs(*s.replaces, s.path)) {
        ORVI_TRY(old, ph.join(*s.replaces));
        if (phase_is_file(old)) {
          std::error_code ec;
          std::filesystem::remove(old, ec);
        }
      }
      ORVI_TRY(target, ph.join(s.path));
      FILE_PHASE_TRY(place_file(s.source, target));
      switch (s.kind) {
        case StagedPackFile::Kind::Added: phase_bump(out.added); break;
        case StagedPackFile::Kind::Updated: phase_bump(out.updated); break;
        case StagedPackFile::Kind::Overwritten: phase_bump(out.overwritten); break;
        case StagedPackFile::Kind::Library: break;
      }
    }
    if (input.kill && input.kill("origin")) return err(killed());
    PackOriginManifest origin = plan.new_origin;
    // Skipped files must not enter the baseline. With the key in it, the next plan would take the
    // missing file for one the player deleted and leave it out; without it, the file is offered
    // again as added.
    for (const auto& k : input.skipped_keys) origin.files.erase(k);
    FILE_PHASE_TRY(write_pack_origin(ph.dir, origin));
    if (input.kill && input.kill("patches")) return err(killed());
    // A pack without component patches clears those of the previous version, which would otherwise
    // stay beside the new files.
    if (plan.pack.component_patches) {
      if (auto w = instance::write_instance_patches(ph.dir, *plan.pack.component_patches); !w)
        return err(ModpackError::from_write(std::move(w).error()));
    } else if (phase_is_file(ph.dir / "Orvi" / "patches.json")) {
      std::error_code ec;
      std::filesystem::remove(ph.dir / "Orvi" / "patches.json", ec);
    }
    if (input.kill && input.kill("instance")) return err(killed());
    // Read again from disk instead of using `inst.config`, so that fields the update does not set
    // keep their stored values.
    auto read = instance::read_instance_config(config_path.value());
    if (!read) return err(ModpackError::from_instance(instance::InstanceError::read_failed(std::move(read).error())));
    if (!read.value()) return err(ModpackError::invalid("找不到这个实例，可能已经被删除"));
    auto c = std::move(*read.value());
    instance::PackSource source;
    source.kind = std::string(pack_kind_word(plan.pack.preview.format));
    source.name = plan.pack.preview.name;
    source.version = plan.pack.preview.version;
    source.project_id = plan.new_origin.project_id;
    source.version_id = plan.new_origin.version_id;
    // The source is rebuilt from the plan, which sets no cover here, so the old one is carried
    // over.
    if (inst.config.source) source.cover_url = inst.config.source->cover_url;
    c.game_version = plan.pack.preview.game_version;
    c.loader = plan.pack.preview.loader;
    c.version_id = input.version_id;
    c.source = std::move(source);
    if (plan.pack.preview.recommended_memory_mb) c.recommended_memory_mb = plan.pack.preview.recommended_memory_mb;
    // A name that is blank after trimming is not written back; otherwise the trimmed name is cut
    // to 64 characters.
    std::string name = redact::take_chars(text::trim(c.name), 64);
    if (!name.empty()) c.name = std::move(name);
    c.overrides = instance::normalize_instance_overrides(std::move(c.overrides));
    c.group = instance::normalize_group_name(c.group);
    if (auto w = instance::write_instance_config(config_path.value(), c); !w)
      return err(ModpackError::from_instance(instance::InstanceError::write_failed(std::move(w).error())));
    return ok_unit();
  };
  if (auto done = changes(); !done) {
    // A deliberate stop must leave the disk as a crash would, so it returns ahead of the undo.
    if (done.error().kind == ModpackError::Kind::Invalid && done.error().text == killed().text) return err(std::move(done).error());
    log::warn(kFilePhaseLog, "整合包更新失败，正在按回滚记录恢复", {{"instance", inst.id}, {"error", done.error().to_string()}});
    // A failed undo is logged and the caller still gets the error that stopped the update, not the
    // one from the undo.
    if (auto undone = undo_pack_update(input.game_root, inst.id, ph.dir, record); !undone)
      log::warn(kFilePhaseLog, "恢复更新前的文件失败，下次启动时再试", {{"instance", inst.id}, {"error", undone.error().to_string()}});
    return err(std::move(done).error());
  }
  // The node is noted before the marker goes, as the rollback and the content changes note
  // theirs: an update a kill cuts between the two still gets it from the start-up settle.
  const std::string summary = std::string(kPackUpdateSummary) + out.to_version;
  // An empty job id becomes none, so the pending node is not tied to a job with an empty name.
  const std::optional<std::string> job = input.job_id.empty() ? std::nullopt : std::optional<std::string>(input.job_id);
  content::write_pending_timeline_node(ph.dir, {summary, before, job, std::nullopt});
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  kill_point("update-node-pending");

  content::timeline::timeline_record_after_change(cp, hashes, before, summary, clock);
  // The update's job keeps its note until its end is saved.
  content::finish_pending_timeline_node(cp, job);
  log::info(kFilePhaseLog, "整合包无损更新完成",
            {{"instance", inst.id}, {"from", out.from_version}, {"to", out.to_version},
             {"added", std::to_string(out.added)}, {"updated", std::to_string(out.updated)},
             {"removed", std::to_string(out.removed)}});
  return out;
}

}  // namespace launcher_core::modpack::update
