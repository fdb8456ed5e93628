/*
 * Gathers the digests an update plan compares: those of a new pack's archive entries and those of
 * the files an instance holds. Both inventories first build a list in a fixed order, then let
 * workers fill one result slot per index, and finally walk the slots in that order. Results and
 * the reported error therefore follow the list and not the timing of the workers. A shared
 * `failed` flag is passed to the work loop so that hashing can end early after an error.
 */
#include "core/modpack/update/inventory.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>

#include "core/fs/sha1.h"
#include "core/modpack/archive.h"
#include "core/modpack/pack_origin.h"
#include "core/paths.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::update {

namespace {

constexpr size_t kHashChunk = 64 * 1024;
constexpr std::string_view kDisabledSuffix = ".disabled";

// Lets unique_ptr close the entry on each of the early returns while reading.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

ModpackError entry_unreadable(std::string_view entry, std::string_view why) {
  return ModpackError::invalid("读取 " + std::string(entry) + " 失败：" + std::string(why));
}

// Follows links, so a planned file that is a link to a plain file counts as present; the folder
// listing further down leaves links out.
bool is_regular_followed(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

// The digest of one override entry read through `zip`.
Result<HashedArchiveEntry, ModpackError> hash_archive_entry(const PackZip& zip, const OverrideEntry& o) {
  // Looks the entry up by name first, which spares the scan over all entries in the usual case.
  auto index = zip.locate(o.entry_name);
  if (!index) {
    // Names that are not UTF-8 are matched by their code page 437 reading.
    for (uint64_t i = 0; i < zip.entry_count() && !index; ++i)
      if (auto name = zip.name(i); name && *name == o.entry_name) index = i;
  }
  if (!index) return err(entry_unreadable(o.entry_name, "压缩包里没有这个文件"));
  // libzip fills this struct field by field, and `valid` tells which fields hold a value; the size
  // is read below under that condition.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip.handle(), *index, 0, &st) != 0) return err(entry_unreadable(o.entry_name, zip_strerror(zip.handle())));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.handle(), *index, 0));
  if (!file) return err(entry_unreadable(o.entry_name, zip_strerror(zip.handle())));
  auto buffer = std::make_unique<char[]>(kHashChunk);
  fs::Sha1 digest;
  // Streams the entry, so memory stays at one 64 KiB buffer per call however large the file is. A
  // negative count is a read error and 0 is the end.
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.get(), kHashChunk);
    if (n < 0) return err(entry_unreadable(o.entry_name, zip_file_strerror(file.get())));
    if (n == 0) break;
    digest.update(buffer.get(), static_cast<size_t>(n));
  }
  // The size is 0 when the archive gives none, so 0 does not prove an empty file.
  return HashedArchiveEntry{o.entry_name, pack_file_key(o.rel_path), digest.finish_hex(), (st.valid & ZIP_STAT_SIZE) ? st.size : 0};
}

}  // namespace

PackFileCategory classify_pack_path(std::string_view path) {
  // Without a '/' the find gives npos and the whole path is the first segment.
  const std::string_view first = path.substr(0, path.find('/'));
  if (text::rules::iequals_ascii(first, "mods")) return PackFileCategory::Mod;
  if (text::rules::iequals_ascii(first, "resourcepacks")) return PackFileCategory::ResourcePack;
  if (text::rules::iequals_ascii(first, "shaderpacks")) return PackFileCategory::Shader;
  if (text::rules::iequals_ascii(first, "config") || text::rules::iequals_ascii(first, "defaultconfigs") ||
      text::rules::iequals_ascii(first, "kubejs"))
    return PackFileCategory::Config;
  // Compares the whole path, so "options.txt" is a config but "extra/options.txt" falls through to
  // Other.
  if (text::rules::iequals_ascii(path, "servers.dat") || text::rules::iequals_ascii(path, "options.txt")) return PackFileCategory::Config;
  return PackFileCategory::Other;
}

bool is_reserved_pack_path(std::string_view key) { return is_launcher_owned_pack_path(key); }

Result<std::string, ModpackError> sha1_file_hex(const std::filesystem::path& path) {
  auto sha = fs::sha1_file(path);
  if (!sha) return err(ModpackError::io(path, sha.error()));
  return std::move(sha).value();
}

Result<std::vector<HashedArchiveEntry>, ModpackError> hash_pack_archive_entries(
    const std::filesystem::path& archive, const std::vector<OverrideEntry>& overrides, const Spawner& spawn) {
  ORVI_TRY(first, open_pack_zip(archive));
  std::vector<const OverrideEntry*> wanted;
  wanted.reserve(overrides.size());
  // The pointers refer into `overrides`, which must stay unchanged until the hashing is done.
  // Reserved paths are dropped here, so their bytes are not read and they cannot become targets of
  // the plan.
  for (const auto& o : overrides)
    if (!is_reserved_pack_path(pack_file_key(o.rel_path))) wanted.push_back(&o);
  // A libzip handle serves one reader at a time: each worker reads through its own, worker 0 reuses
  // `first`.
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(fs::hash_workers(), std::max<size_t>(wanted.size(), 1)));
  std::vector<std::optional<Result<PackZip, ModpackError>>> zips(workers);
  std::vector<std::optional<Result<HashedArchiveEntry, ModpackError>>> hashed(wanted.size());
  std::atomic<bool> failed{false};
  for_each_index(spawn, wanted.size(), workers, [&](unsigned worker, size_t i) {
    // Opened when a worker gets its first entry, so a worker that is given none does not open the
    // archive.
    if (worker != 0 && !zips[worker]) zips[worker].emplace(open_pack_zip(archive));
    // A failed open is stored as the result of this entry, so it is reported in list order like a
    // read error.
    if (worker != 0 && !*zips[worker]) {
      hashed[i].emplace(err(zips[worker]->error()));
      failed = true;
      return;
    }
    const PackZip& zip = worker == 0 ? first : zips[worker]->value();
    hashed[i].emplace(hash_archive_entry(zip, *wanted[i]));
    if (!*hashed[i]) failed = true;
  }, &failed);
  std::vector<HashedArchiveEntry> out;
  out.reserve(wanted.size());
  // The first error met in list order is returned, even if a later entry failed sooner.
  for (auto& h : hashed) {
    if (!h) break;  // handed out after a failure below it
    if (!*h) return err(std::move(*h).error());
    out.push_back(std::move(*h).value());
  }
  return out;
}

Result<PackInventory, ModpackError> scan_current_pack_files(const std::filesystem::path& instance_dir,
                                                            const std::vector<std::pair<std::string, std::string>>& planned,
                                                            const std::unordered_set<std::string>& known,
                                                            const Spawner& spawn) {
  PackInventory inv;
  inv.current.reserve(planned.size());
  // Which file stands for each planned key, in list order; the first path that does not join
  // ends the list (after any read failure of a file before it, as one pass in order would).
  struct Found {
    // Index into `planned`, needed because missing files leave gaps: if the second of three files
    // is absent, found[1].planned is 2.
    size_t planned = 0;
    std::string rel;
    std::filesystem::path full;
    bool disabled = false;
  };
  std::vector<Found> found;
  found.reserve(planned.size());
  std::optional<ModpackError> unsafe;
  for (size_t i = 0; i < planned.size() && !unsafe; ++i) {
    const auto& rel = planned[i].second;
    auto full = paths::join_relative_safe(instance_dir, rel);
    if (!full) {
      unsafe = ModpackError::from_unsafe_path(std::move(full).error());
      break;
    }
    if (is_regular_followed(full.value())) {
      found.push_back({i, rel, std::move(full).value(), false});
      continue;
    }
    // Mods alone are looked up under the disabled name, and a path that already ends in the suffix
    // does not get it twice. A file found under neither name is left out of `current`, which the
    // plan reads as missing.
    if (classify_pack_path(rel) != PackFileCategory::Mod || rel.ends_with(kDisabledSuffix)) continue;
    const std::string disabled = rel + std::string(kDisabledSuffix);
    auto alt = paths::join_relative_safe(instance_dir, disabled);
    if (!alt) {
      unsafe = ModpackError::from_unsafe_path(std::move(alt).error());
      break;
    }
    if (is_regular_followed(alt.value())) found.push_back({i, disabled, std::move(alt).value(), true});
  }
  std::vector<std::optional<Result<std::string, ModpackError>>> sums(found.size());
  std::atomic<bool> failed{false};
  // No count is limited to the number of files here, since `worker` is unused and there are no
  // per-worker slots to size.
  for_each_index(spawn, found.size(), fs::hash_workers(), [&](unsigned, size_t i) {
    sums[i].emplace(sha1_file_hex(found[i].full));
    if (!*sums[i]) failed = true;
  }, &failed);
  for (size_t i = 0; i < found.size(); ++i) {
    if (!sums[i]) break;
    if (!*sums[i]) return err(std::move(*sums[i]).error());
    // Keyed by the planned key while the stored path is the one on disk, so "mods/a.jar" can map
    // to "mods/a.jar.disabled". The entry of `found` is moved from and must not be read
    // afterwards.
    inv.current.insert_or_assign(planned[found[i].planned].first,
                                 CurrentPackFile{std::move(found[i].rel), std::move(*sums[i]).value(), found[i].disabled});
  }
  if (unsafe) return err(std::move(*unsafe));
  for (std::string_view folder : {"mods", "resourcepacks", "shaderpacks"}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(instance_dir / folder, ec);
    // A folder that does not exist holds no player files and is no error.
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code tec;
      // The listing does not descend, so files in subfolders are not reported; folders and links
      // are passed over.
      if (!it->is_regular_file(tec) || tec || it->is_symlink(tec)) continue;
      // u8string gives UTF-8 bytes on every platform, where string() would use the native encoding
      // on Windows.
      const auto name = it->path().filename().u8string();
      std::string file(name.begin(), name.end());
      if (!text::is_valid_utf8(file)) continue;
      std::string path = std::string(folder) + "/" + file;
      if (known.contains(path)) continue;
      // A disabled pack mod is not the player's: "mods/a.jar.disabled" is left out when
      // "mods/a.jar" is known.
      if (path.ends_with(kDisabledSuffix) && known.contains(path.substr(0, path.size() - kDisabledSuffix.size()))) continue;
      inv.player_files.push_back(std::move(path));
    }
  }
  // Directory order is unspecified; sorting gives the same list on each run.
  std::sort(inv.player_files.begin(), inv.player_files.end());
  return inv;
}

}  // namespace launcher_core::modpack::update
