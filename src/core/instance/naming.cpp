/*
 * Turns a display name into a folder name that is free under instances/, claims that folder, and
 * builds and writes the record of the instance in it. A name flows from instance_folder_name,
 * which works on the text alone, to unique_instance_folder, which compares it with a listing of
 * the disk, to reserve_instance_folder, which makes the claim real with mkdir. The listing is only
 * a snapshot, so a name counts as taken by its caller once mkdir has succeeded, not before.
 * Failures come back as InstanceError values.
 */
#include "core/instance/naming.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "core/fs/set_aside.h"
#include "core/fs/stage.h"
#include "core/redact.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {

// How every name the launcher keeps for its own folders in instances/ begins.
constexpr std::string_view kOwnNamePrefix = ".qorn-";
// Ties both names to the prefix at compile time, because is_launcher_folder_name tests the prefix
// alone and would miss a launcher folder named differently.
static_assert(fs::kStageFolderName.starts_with(kOwnNamePrefix) && fs::kSetAsidePrefix.starts_with(kOwnNamePrefix));

// The length of the UTF-8 sequence starting at s[i] (1 for a byte that starts none) and its
// code point (or none).
std::pair<size_t, std::optional<char32_t>> next_char(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, b0};
  size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  // The length test comes before substr, so a sequence cut off by the end of the text counts as
  // invalid. An invalid byte has length 1, never 0, so the loops that add the length always
  // advance.
  if (len == 0 || i + len > s.size() || !text::is_valid_utf8(s.substr(i, len))) return {1, std::nullopt};
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // Each continuation byte adds six bits: for C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9,
  // "é".
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {len, cp};
}

bool replaced_in_folder_name(char32_t c) {
  if (text::rules::is_control(c)) return true;
  switch (c) {
    case '<': case '>': case ':': case '/': case '\\': case '|': case '?': case '*': case '"': return true;
    default: return false;
  }
}

// Lowercased names of every kind of entry, files included, since a file blocks a folder of its
// name too. A folder that cannot be listed gives an empty set and an error midway gives the names
// read so far, so absence from the set does not prove a name free.
std::set<std::string> lowered_entries(const stdfs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.insert(text::to_lower_full(text::from_utf8_lossy(it->path().filename().native())));
  }
  return names;
}

}  // namespace

InstanceConfig new_instance_config(std::string name, std::string game_version, std::optional<LoaderRef> loader,
                                   const Clock& clock) {
  InstanceConfig c;
  c.format = kInstanceFormat;
  c.name = std::move(name);
  c.game_version = std::move(game_version);
  c.loader = std::move(loader);
  // Reads the fields of c, not the parameters, which have been moved from by now.
  c.version_id = c.loader ? loader_version_id(*c.loader, c.game_version) : c.game_version;
  c.created_at = static_cast<double>(clock.now_unix_ms());
  return c;
}

bool is_launcher_folder_name(std::string_view name) {
  return name.size() >= kOwnNamePrefix.size() && text::rules::iequals_ascii(name.substr(0, kOwnNamePrefix.size()), kOwnNamePrefix);
}

// The steps depend on their order: "a/b. " becomes "a_b. ", then "a_b." by trimming, then "a_b"
// once the trailing dot goes. The tests for an empty, launcher-owned or reserved name come last
// because the earlier steps can produce such names.
std::string instance_folder_name(std::string_view display_name) {
  std::string replaced;
  for (size_t i = 0; i < display_name.size();) {
    auto [len, cp] = next_char(display_name, i);
    // A byte that decodes to no character has no cp and is copied unchanged.
    if (cp && replaced_in_folder_name(*cp)) replaced += '_';
    else replaced.append(display_name.substr(i, len));
    i += len;
  }
  std::string name(text::trim(replaced));
  // A name too long for a file name: what fits, cut where a character ends.
  if (name.size() > kInstanceFolderNameBytes) {
    // With three-byte characters, 77 of them fill 231 bytes and the next would reach 234, over the
    // limit of 232, so kept stays 231.
    size_t kept = 0;
    for (size_t i = 0; i < name.size();) {
      const size_t len = next_char(name, i).first;
      if (i + len > kInstanceFolderNameBytes) break;
      i += len;
      kept = i;
    }
    name.resize(kept);
    // The cut may have left white space at the new end.
    name = std::string(text::trim(name));
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "实例";
  // Only the leading dot changes, so ".qorn-x" becomes "_qorn-x" at the same length.
  if (is_launcher_folder_name(name)) name.front() = '_';
  if (paths::push_safe_segment(name)) return name;
  std::string suffixed = name + "_";
  if (paths::push_safe_segment(suffixed)) return suffixed;
  // A reserved device name followed by an extension ("con.txt"): mark the part before the dot.
  const auto dot = name.find('.');
  // "con.txt" is split at index 3 and gives "con_.txt".
  return name.substr(0, dot) + "_" + name.substr(dot);
}

std::string unique_instance_folder(const stdfs::path& root, std::string_view display_name) {
  const std::string base = instance_folder_name(display_name);
  const auto taken = lowered_entries(root / "instances");
  // With "pack" and "PACK (2)" on disk, "Pack" and "Pack (2)" both count as taken and "Pack (3)"
  // is returned.
  if (!taken.contains(text::to_lower_full(base))) return base;
  for (uint64_t n = 2;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!taken.contains(text::to_lower_full(candidate))) return candidate;
  }
}

Result<std::string, InstanceError> reserve_instance_folder(const stdfs::path& root, std::string_view display_name) {
  const stdfs::path parent = root / "instances";
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return err(InstanceError::io("无法创建实例文件夹：" + ec.message()));
  for (;;) {
    std::string id = unique_instance_folder(root, display_name);
    auto dir = paths::instance_dir(root, id);
    if (!dir) return err(InstanceError::unsafe_path(dir.error()));
    // mkdir fails with EEXIST on an existing folder, which makes it the exclusive claim.
    // create_directories would report no error there, and two callers could end up with one id.
    if (::mkdir(dir.value().c_str(), 0777) == 0) return id;
    // Saved at once, since later calls may overwrite errno.
    const int e = errno;
    if (e != EEXIST) {
      return err(InstanceError::io("无法创建实例文件夹：" + std::error_code(e, std::generic_category()).message()));
    }
    // Someone took this name between the listing and the creation: list again.
  }
}

Result<Instance, InstanceError> write_new_instance_config(const stdfs::path& root, std::string_view id,
                                                          const InstanceConfig& config) {
  InstanceConfig copy = config;
  copy.format = kInstanceFormat;
  // Worked out from the config passed in and kept in the copy, so the returned Instance matches
  // what was written.
  copy.version_id = instance_version_id(config);
  auto path = instance_config_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  auto written = write_instance_config(path.value(), copy);
  if (!written) return err(InstanceError::write_failed(written.error()));
  return Instance{std::string(id), std::move(copy)};
}

Result<Instance, InstanceError> create_instance_record(const stdfs::path& root, std::string_view id,
                                                       const InstanceConfig& config) {
  auto dir = paths::instance_dir(root, id);
  if (!dir) return err(InstanceError::unsafe_path(dir.error()));
  std::error_code ec;
  // Raises no error for a folder already there, so an id from reserve_instance_folder can be
  // passed in.
  stdfs::create_directories(dir.value(), ec);
  if (ec) return err(InstanceError::io("无法创建实例文件夹：" + ec.message()));
  return write_new_instance_config(root, id, config);
}

std::optional<std::string> normalize_group_name(const std::optional<std::string>& group) {
  if (!group) return std::nullopt;
  // Trimming first keeps leading blanks from using up the 24 characters; the second trim removes a
  // blank the cut left at the end.
  std::string cut = redact::take_chars(text::trim(*group), 24);
  std::string trimmed(text::trim(cut));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string default_instance_name(std::string_view instance_name, std::string_view target_game_version,
                                  const std::optional<LoaderRef>& target_loader,
                                  const std::optional<std::string>& requested) {
  if (requested) {
    std::string trimmed(text::trim(*requested));
    if (!trimmed.empty()) return trimmed;
  }
  // "Base" moved to 1.20.1 without a loader gives "Base (1.20.1)".
  std::string label = target_loader
                          ? std::string(loader_display_name(target_loader->kind)) + " " + std::string(target_game_version)
                          : std::string(target_game_version);
  return std::string(instance_name) + " (" + label + ")";
}

}  // namespace launcher_core::instance
