/*
 * Decides what an update would do to each file by a three-way comparison: the new pack's files,
 * the baseline recorded at the last install, and what the instance holds now. Targets and baseline
 * are brought to the same keys and lower-case digests, their union is scanned on disk, and each
 * key then yields an action, a preview item, a count or nothing. The rule throughout is that
 * content differing from the baseline belongs to the player and is kept. Nothing is downloaded or
 * placed here; the plan carries the actions and the new baseline onward.
 */
#include "core/modpack/update/plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/barrier.h"
#include "core/modpack/update/inventory.h"
#include "core/paths.h"

namespace launcher_core::modpack::update {

namespace {

constexpr std::string_view kPackPlanLog = "launcher_core::modpack::update";

// Digests are compared with plain == below, so those from the pack and the stored baseline are
// lowered first; "AB12" and "ab12" would otherwise look like an edit.
std::string plan_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Stops at the largest value instead of wrapping to 0.
void plan_bump(uint32_t& count) {
  if (count < std::numeric_limits<uint32_t>::max()) ++count;
}

// Sort order of the preview by category; the return after the switch covers a value outside the
// enumerators.
int category_rank(PackFileCategory c) {
  switch (c) {
    case PackFileCategory::Mod: return 0;
    case PackFileCategory::Shader: return 1;
    case PackFileCategory::ResourcePack: return 2;
    case PackFileCategory::Config: return 3;
    case PackFileCategory::Other: return 4;
  }
  return 4;
}

int kind_rank(PackDiffKind k) {
  switch (k) {
    case PackDiffKind::Updated: return 0;
    case PackDiffKind::Added: return 1;
    case PackDiffKind::Removed: return 2;
    case PackDiffKind::PlayerModified: return 3;
    case PackDiffKind::PlayerAdded: return 4;
  }
  return 4;
}

// A folder of saves/ holding a level.dat.
bool instance_has_worlds(const std::filesystem::path& instance_dir) {
  // A missing or unreadable saves folder counts as having no worlds, not as an error.
  std::error_code ec;
  std::filesystem::directory_iterator it(instance_dir / "saves", ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code fec;
    if (std::filesystem::is_directory(it->path(), fec) && std::filesystem::is_regular_file(it->path() / "level.dat", fec))
      return true;
  }
  return false;
}

// Two absent loaders are equal and one absent loader is a difference; kind and version are
// compared when both are present.
bool loader_differs(const std::optional<instance::LoaderRef>& a, const std::optional<instance::LoaderRef>& b) {
  if (a.has_value() != b.has_value()) return true;
  return a && (a->kind != b->kind || a->version != b->version);
}

PackDiffItem target_item(const PackTargetFile& n, PackDiffKind kind) {
  return {n.path, kind, classify_pack_path(n.path), true, n.source.kind == PackFileSource::Kind::Manual};
}

}  // namespace

void tally_target_file(const PackTargetFile& target, uint64_t& download_bytes,
                       std::vector<claims::ManualFile>& manual_files) {
  // Called for the files that will be fetched, those added or updated, so unchanged and kept files
  // do not add to the download size or the hand-fetch list.
  switch (target.source.kind) {
    case PackFileSource::Kind::Download:
      if (target.size) {
        // Saturating sum: with 10 left below the maximum, a size of 25 adds 10. A download without
        // a known size adds nothing, so the total can be too low.
        const uint64_t room = std::numeric_limits<uint64_t>::max() - download_bytes;
        download_bytes += std::min(room, *target.size);
      }
      break;
    case PackFileSource::Kind::Manual: manual_files.push_back(target.source.manual); break;
    case PackFileSource::Kind::Archive: break;
  }
}

// Reads "1.20.1" as (1, 20, 1) and "1.21" as (1, 21, 0). Major and minor must be whole numbers, so
// "24w14a", which has no dot, and "1.20-pre1" give none.
std::optional<std::tuple<uint32_t, uint32_t, uint32_t>> parse_version_triple(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  auto whole = [](std::string_view s) -> std::optional<uint32_t> {
    // One leading '+' is accepted; an empty part, as in "1..2", is not a number.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
      if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
  };
  auto major = whole(parts[0]);
  auto minor = whole(parts[1]);
  if (!major || !minor) return std::nullopt;
  uint64_t patch = 0;
  if (parts.size() >= 3) {
    // The patch part may have a tail: "1.20.1-rc1" gives 1, and a part with no leading digit gives
    // 0. Parts after the third are ignored.
    for (char c : parts[2]) {
      if (c < '0' || c > '9') break;
      patch = patch * 10 + static_cast<uint64_t>(c - '0');
      if (patch > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
  }
  return std::tuple<uint32_t, uint32_t, uint32_t>{*major, *minor, static_cast<uint32_t>(patch)};
}

// Compares number by number, so 1.9.4 is older than 1.20.1 although it sorts later as text. If
// either version cannot be read the answer is false, so false does not prove an upgrade.
bool is_version_downgrade(std::string_view current, std::string_view target) {
  auto a = parse_version_triple(current);
  auto b = parse_version_triple(target);
  return a && b && *b < *a;
}

// Takes `input` by value; its pack and staged pack are moved into the returned plan.
Result<PackUpdatePlan, ModpackError> plan_pack_update(PlanInput input) {
  const auto& inst = input.instance;
  const auto& config = inst.config;
  if (config.link)
    return err(ModpackError::invalid("外部关联实例不能直接更新整合包，请先「复制成 Orvi 的实例」后再更新"));
  auto dir = paths::instance_dir(input.game_root, inst.id);
  if (!dir) return err(ModpackError::from_unsafe_path(std::move(dir).error()));
  const std::filesystem::path instance_dir = std::move(dir).value();

  ORVI_TRY(origin, read_pack_origin(instance_dir));
  const bool has_worlds = instance_has_worlds(instance_dir);
  // Two results are nested here: the outer one fails when the task itself ends abnormally, the
  // inner one when the archive cannot be read. They are unwrapped one after the other.
  auto hashing = barrier::step("pack-update-hash", log::Level::Error, kPackPlanLog, "计算整合包差异的任务异常结束", [&] {
    return hash_pack_archive_entries(input.pack.archive_path, input.pack.overrides, input.spawn);
  });
  if (!hashing) return err(ModpackError::invalid("计算整合包差异失败：" + hashing.error().what));
  ORVI_TRY(hashed, std::move(hashing).value());

  // The new version's files by key: downloads, then hand-fetched files, then archive entries.
  std::map<std::string, PackTargetFile> targets;
  for (const auto& d : input.pack.downloads) {
    std::string key = pack_file_key(d.path);
    if (key.empty() || is_reserved_pack_path(key)) continue;
    PackTargetFile t{d.size, key, plan_lower(d.sha1), {PackFileSource::Kind::Download, d, {}, {}}};
    // A later source replaces an earlier one with the same key, so an archive entry wins over a
    // hand-fetched file, and that over a download.
    targets.insert_or_assign(std::move(key), std::move(t));
  }
  for (const auto& m : input.pack.manual_files) {
    std::string key = pack_file_key(m.path);
    if (key.empty() || is_reserved_pack_path(key)) continue;
    PackTargetFile t{std::nullopt, key, plan_lower(m.sha1), {PackFileSource::Kind::Manual, {}, m, {}}};
    targets.insert_or_assign(std::move(key), std::move(t));
  }
  for (auto& h : hashed) {
    // Reserved keys were already left out by the hashing, and its digests come from the same
    // hasher as those of the disk files, so neither is treated again.
    if (h.key.empty()) continue;
    PackTargetFile t{h.size, h.key, h.sha1, {PackFileSource::Kind::Archive, {}, {}, h.entry_name}};
    targets.insert_or_assign(h.key, std::move(t));
  }

  PackUpdatePlan plan;
  auto& no = plan.new_origin;
  no.format_version = 1;
  no.kind = std::string(pack_kind_word(input.pack.preview.format));
  no.name = input.pack.preview.name;
  no.version = input.pack.preview.version;
  if (input.pack.remote) {
    no.project_id = input.pack.remote->project_id;
    no.version_id = input.pack.remote->version_id;
  } else if (config.source) {
    // The project stays the same when the pack comes from a local archive, but the old version id
    // would name the wrong version and is not carried over.
    no.project_id = config.source->project_id;
  }
  // Records the pack's own digests, also for files the player keeps. The next update then still
  // sees such a file differ from the baseline and leaves it alone.
  for (const auto& [key, t] : targets) no.files.emplace(key, t.sha1);

  std::unordered_map<std::string, std::string> baseline;
  // Without a recorded origin the baseline is empty, so no file can be planned for update or
  // removal below.
  if (origin) {
    baseline.reserve(origin->files.size());
    for (const auto& [stored, sha] : origin->files) {
      std::string key = pack_file_key(stored);
      // The same filter as for the targets; a reserved path left in the baseline would look like a
      // file the new pack has dropped and be planned for removal.
      if (key.empty() || is_reserved_pack_path(key)) continue;
      baseline.insert_or_assign(std::move(key), plan_lower(sha));
    }
  }

  // The union also covers files that one side lacks, and the sorted set gives the actions a stable
  // order.
  std::set<std::string> keys;
  for (const auto& [key, _] : targets) keys.insert(key);
  for (const auto& [key, _] : baseline) keys.insert(key);
  std::vector<std::pair<std::string, std::string>> planned;
  planned.reserve(keys.size());
  std::unordered_set<std::string> known;
  known.reserve(keys.size());
  for (const auto& k : keys) {
    planned.emplace_back(k, k);
    known.insert(k);
  }
  auto scanning = barrier::step("pack-update-scan", log::Level::Error, kPackPlanLog, "扫描实例文件的任务异常结束",
                                [&] { return scan_current_pack_files(instance_dir, planned, known, input.spawn); });
  if (!scanning) return err(ModpackError::invalid("扫描实例文件失败：" + scanning.error().what));
  ORVI_TRY(inventory, std::move(scanning).value());

  auto& pv = plan.preview;
  uint64_t download_bytes = 0;
  std::vector<PackDiffItem> items;
  for (const auto& key : keys) {
    auto ni = targets.find(key);
    auto bi = baseline.find(key);
    auto ti = inventory.current.find(key);
    const PackTargetFile* n = ni == targets.end() ? nullptr : &ni->second;
    const std::string* b = bi == baseline.end() ? nullptr : &bi->second;
    const CurrentPackFile* t = ti == inventory.current.end() ? nullptr : &ti->second;
    // A disabled mod does not match even with the same bytes, so a mod the player switched off is
    // not quietly replaced by an enabled one.
    auto matches = [t](const std::string& sha) { return t && !t->disabled && t->sha1 == sha; };
    // Dereferences `n`, so it may be called only where the new pack has the file.
    auto keep = [&](bool with_current) {
      PackUpdateAction a{PackUpdateAction::Kind::KeepPlayerFile, std::nullopt, std::nullopt, *n};
      if (with_current && t) {
        a.current = t->path;
        a.current_sha1 = t->sha1;
      }
      plan.actions.push_back(std::move(a));
      items.push_back(target_item(*n, PackDiffKind::PlayerModified));
      plan_bump(pv.player_modified_count);
    };
    if (n && b) {
      // The pack did not change this file. If it is edited, disabled or deleted on disk, that is
      // the player's doing and is not reverted.
      if (n->sha1 == *b) {
        if (matches(*b)) plan_bump(pv.unchanged_count);
        else keep(true);
      } else if (matches(*b)) {
        // The disk still holds the old pack's bytes, so replacing them loses no work of the
        // player. With baseline A, target B and disk A this branch runs; with disk C the file is
        // kept.
        plan.actions.push_back({PackUpdateAction::Kind::Replace, t->path, t->sha1, *n});
        items.push_back(target_item(*n, PackDiffKind::Updated));
        plan_bump(pv.updated_count);
        tally_target_file(*n, download_bytes, pv.manual_files);
      } else if (matches(n->sha1)) {
        // The new content is already there, for instance placed by hand, so no action is needed.
        plan_bump(pv.unchanged_count);
      } else {
        keep(true);
      }
    } else if (b) {
      // The new pack has dropped this file. The digest alone decides, without `matches`, so an
      // untouched mod is removed under its disabled name as well. An edited one is kept, and one
      // already gone yields neither action nor item.
      if (t && t->sha1 == *b) {
        plan.actions.push_back({PackUpdateAction::Kind::Remove, t->path, t->sha1, std::nullopt});
        items.push_back({t->path, PackDiffKind::Removed, classify_pack_path(key), false, false});
        plan_bump(pv.removed_count);
      } else if (t) {
        plan.actions.push_back({PackUpdateAction::Kind::KeepPlayerFile, std::nullopt, std::nullopt, std::nullopt});
        items.push_back({key, PackDiffKind::PlayerModified, classify_pack_path(key), false, false});
        plan_bump(pv.player_modified_count);
      }
    } else if (n) {
      if (matches(n->sha1)) {
        plan_bump(pv.unchanged_count);
      } else if (t) {
        // Another file stands where the pack wants to add one, so it stays. Without a baseline,
        // each file that differs from the new pack ends up here.
        keep(true);
      } else {
        plan.actions.push_back({PackUpdateAction::Kind::Add, std::nullopt, std::nullopt, *n});
        items.push_back(target_item(*n, PackDiffKind::Added));
        plan_bump(pv.added_count);
        tally_target_file(*n, download_bytes, pv.manual_files);
      }
    }
  }
  // Listed in the preview without an action, so the update does not touch these files.
  for (const auto& p : inventory.player_files) {
    items.push_back({p, PackDiffKind::PlayerAdded, classify_pack_path(p), false, false});
    plan_bump(pv.player_added_count);
  }
  // Mods come first and, within a category, updated before added, removed, modified and
  // player-added; the path settles ties.
  std::stable_sort(items.begin(), items.end(), [](const PackDiffItem& a, const PackDiffItem& b) {
    const auto ka = std::make_tuple(category_rank(a.category), kind_rank(a.kind));
    const auto kb = std::make_tuple(category_rank(b.category), kind_rank(b.kind));
    if (ka != kb) return ka < kb;
    return a.path < b.path;
  });

  const auto& pp = input.pack.preview;
  pv.instance_id = inst.id;
  pv.instance_name = config.name;
  pv.pack_name = pp.name;
  pv.format = pp.format;
  if (config.source) pv.current_pack_version = config.source->version;
  pv.target_pack_version = pp.version;
  pv.current_game_version = config.game_version;
  pv.target_game_version = pp.game_version;
  pv.current_loader = config.loader;
  pv.target_loader = pp.loader;
  pv.changelog = std::move(input.changelog);
  pv.changelog_format = input.changelog_format;
  pv.download_bytes = static_cast<double>(download_bytes);
  pv.has_origin_baseline = origin.has_value();
  pv.mc_version_changed = config.game_version != pp.game_version;
  pv.loader_changed = loader_differs(config.loader, pp.loader);
  // Compares the game versions, not those of the pack.
  pv.is_downgrade = is_version_downgrade(config.game_version, pp.game_version);
  pv.has_worlds = has_worlds;
  pv.items = std::move(items);
  // Moved last, because `pp` above refers into `input.pack`.
  plan.pack = std::move(input.pack);
  plan.staged_pack = std::move(input.staged_pack);
  return plan;
}

}  // namespace launcher_core::modpack::update
