#include "core/modpack/update/inventory.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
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

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

ModpackError entry_unreadable(std::string_view entry, std::string_view why) {
  return ModpackError::invalid("读取 " + std::string(entry) + " 失败：" + std::string(why));
}

bool is_regular_followed(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

}  // namespace

PackFileCategory classify_pack_path(std::string_view path) {
  const std::string_view first = path.substr(0, path.find('/'));
  if (text::rules::iequals_ascii(first, "mods")) return PackFileCategory::Mod;
  if (text::rules::iequals_ascii(first, "resourcepacks")) return PackFileCategory::ResourcePack;
  if (text::rules::iequals_ascii(first, "shaderpacks")) return PackFileCategory::Shader;
  if (text::rules::iequals_ascii(first, "config") || text::rules::iequals_ascii(first, "defaultconfigs") ||
      text::rules::iequals_ascii(first, "kubejs"))
    return PackFileCategory::Config;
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
    const std::filesystem::path& archive, const std::vector<OverrideEntry>& overrides) {
  ORVI_TRY(zip, open_pack_zip(archive));
  std::vector<HashedArchiveEntry> out;
  out.reserve(overrides.size());
  auto buffer = std::make_unique<char[]>(kHashChunk);
  for (const auto& o : overrides) {
    std::string key = pack_file_key(o.rel_path);
    if (is_reserved_pack_path(key)) continue;
    auto index = zip.locate(o.entry_name);
    if (!index) {
      // Names that are not UTF-8 are matched by their code page 437 reading.
      for (uint64_t i = 0; i < zip.entry_count() && !index; ++i)
        if (auto name = zip.name(i); name && *name == o.entry_name) index = i;
    }
    if (!index) return err(entry_unreadable(o.entry_name, "压缩包里没有这个文件"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.handle(), *index, 0, &st) != 0) return err(entry_unreadable(o.entry_name, zip_strerror(zip.handle())));
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.handle(), *index, 0));
    if (!file) return err(entry_unreadable(o.entry_name, zip_strerror(zip.handle())));
    fs::Sha1 digest;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.get(), kHashChunk);
      if (n < 0) return err(entry_unreadable(o.entry_name, zip_file_strerror(file.get())));
      if (n == 0) break;
      digest.update(buffer.get(), static_cast<size_t>(n));
    }
    out.push_back({o.entry_name, std::move(key), digest.finish_hex(), (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
  return out;
}

Result<PackInventory, ModpackError> scan_current_pack_files(const std::filesystem::path& instance_dir,
                                                            const std::vector<std::pair<std::string, std::string>>& planned,
                                                            const std::unordered_set<std::string>& known) {
  PackInventory inv;
  inv.current.reserve(planned.size());
  for (const auto& [key, rel] : planned) {
    auto full = paths::join_relative_safe(instance_dir, rel);
    if (!full) return err(ModpackError::from_unsafe_path(std::move(full).error()));
    if (is_regular_followed(full.value())) {
      ORVI_TRY(sha, sha1_file_hex(full.value()));
      inv.current.insert_or_assign(key, CurrentPackFile{rel, std::move(sha), false});
      continue;
    }
    if (classify_pack_path(rel) != PackFileCategory::Mod || rel.ends_with(kDisabledSuffix)) continue;
    const std::string disabled = rel + std::string(kDisabledSuffix);
    auto alt = paths::join_relative_safe(instance_dir, disabled);
    if (!alt) return err(ModpackError::from_unsafe_path(std::move(alt).error()));
    if (!is_regular_followed(alt.value())) continue;
    ORVI_TRY(sha, sha1_file_hex(alt.value()));
    inv.current.insert_or_assign(key, CurrentPackFile{disabled, std::move(sha), true});
  }
  for (std::string_view folder : {"mods", "resourcepacks", "shaderpacks"}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(instance_dir / folder, ec);
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code tec;
      if (!it->is_regular_file(tec) || tec || it->is_symlink(tec)) continue;
      const auto name = it->path().filename().u8string();
      std::string file(name.begin(), name.end());
      if (!text::is_valid_utf8(file)) continue;
      std::string path = std::string(folder) + "/" + file;
      if (known.contains(path)) continue;
      if (path.ends_with(kDisabledSuffix) && known.contains(path.substr(0, path.size() - kDisabledSuffix.size()))) continue;
      inv.player_files.push_back(std::move(path));
    }
  }
  std::sort(inv.player_files.begin(), inv.player_files.end());
  return inv;
}

}  // namespace launcher_core::modpack::update
