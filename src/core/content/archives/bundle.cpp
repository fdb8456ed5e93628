/*
 * Sorts the entries of a zip into world folders, installable files and a count of the rest, then
 * unpacks the first two groups. The scan works on names alone; unpacking opens the archive, checks
 * each entry, scans the names, adds up the declared sizes and only then writes. Each file or world
 * gets its own numbered folder under the destination, so equal names never meet. One byte budget
 * is passed to every extraction, files first and worlds after.
 */
#include "core/content/archives/bundle.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/log.h"
#include "core/content/archives/zip_reader.h"
#include "core/paths.h"

namespace launcher_core::content::archives {

namespace {

constexpr std::string_view kBundleLog = "launcher_core::content::archives::bundle";
constexpr size_t kBundleBuffer = 8192;

// Changes ASCII letters only; other bytes pass through, so the length stays the same and UTF-8
// names are not broken.
std::string ascii_lower_bundle(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view last_segment_of(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_installable_name(std::string_view name) {
  const std::string lower = ascii_lower_bundle(name);
  for (std::string_view ext : {".jar", ".zip", ".mrpack", ".litematic", ".schem", ".schematic"})
    if (lower.ends_with(ext)) return true;
  return false;
}

// Matches level.dat in any letter case and at any depth, but not inside ignored entries, so a
// __MACOSX copy does not make a second world.
bool marks_world(std::string_view name) {
  return !is_ignored_entry(name) && ascii_lower_bundle(last_segment_of(name)) == "level.dat";
}

BundleError bundle_io(std::string detail) { return BundleError{BundleError::Kind::Io, std::move(detail)}; }

// Open failures count as a bad archive, while read and sink failures both become Io with the
// reader's text; TooLarge needs no detail.
BundleError from_extract(const ExtractError& e) {
  switch (e.read.kind) {
    case EntryReadError::Kind::TooLarge: return BundleError{BundleError::Kind::TooLarge, {}};
    case EntryReadError::Kind::Open: return BundleError{BundleError::Kind::Zip, e.read.text};
    case EntryReadError::Kind::Read: return bundle_io(e.read.text);
    case EntryReadError::Kind::Sink: return bundle_io(e.read.text);
  }
  return bundle_io(e.read.text);
}

// World prefixes end in a slash or are empty. An empty one, from level.dat at the archive's root,
// matches every name.
bool under_world(std::string_view name, const std::vector<std::string>& worlds) {
  return std::any_of(worlds.begin(), worlds.end(), [&](const std::string& w) { return name.starts_with(w); });
}

}  // namespace

std::string BundleError::to_string() const {
  switch (kind) {
    case Kind::Zip: return "压缩包打不开：" + detail;
    case Kind::Io: return "拆压缩包时读写失败：" + detail;
    case Kind::TooLarge: return "压缩包太大了（超过 4 GB）";
  }
  return {};
}

bool is_ignored_entry(std::string_view name) {
  if (name.starts_with("__MACOSX/")) return true;
  const std::string_view last = last_segment_of(name);
  if (last.starts_with("._")) return true;
  const std::string lower = ascii_lower_bundle(last);
  return lower == "thumbs.db" || lower == ".ds_store";
}

BundleScan scan_bundle_entries(const std::vector<std::string>& names) {
  BundleScan scan;
  std::set<std::string> prefixes;
  // The 9 is the length of "level.dat": "a/level.dat" has 11 characters and leaves "a/". The set
  // merges repeats and fixes the order of the worlds.
  for (const auto& name : names)
    if (marks_world(name)) prefixes.insert(name.substr(0, name.size() - 9));
  for (const auto& p : prefixes) {
    // Keeps only outermost worlds: with "a/" and "a/b/", the second starts with the shorter first
    // and is dropped, so its entries are unpacked once, as part of "a/". An empty prefix absorbs
    // all others.
    const bool inner = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& other) {
      return other.size() < p.size() && p.starts_with(other);
    });
    if (!inner) scan.worlds.push_back(p);
  }
  for (const auto& name : names) {
    if (name.ends_with('/')) continue;
    // Ignored entries, META-INF content and folder entries are left out of the rest count too;
    // rest holds only real files that are neither installable nor part of a world.
    if (is_ignored_entry(name) || name.starts_with("META-INF/")) continue;
    if (under_world(name, scan.worlds)) continue;
    if (!name.empty() && is_installable_name(name)) scan.files.push_back(name);
    else ++scan.rest;
  }
  // Sorting makes the f<i> numbering follow the names and not the order inside the archive.
  std::sort(scan.files.begin(), scan.files.end());
  return scan;
}

BundleLimits default_bundle_limits() { return BundleLimits{kMaxArchiveEntries, kMaxUnpackedBytes}; }

Result<UnpackedBundle, BundleError> unpack_bundle(const std::filesystem::path& archive_path,
                                                  const std::filesystem::path& destination) {
  return unpack_bundle(archive_path, destination, default_bundle_limits());
}

// An error part way returns at once and removes nothing here, so the destination can hold what was
// unpacked before it.
Result<UnpackedBundle, BundleError> unpack_bundle(const std::filesystem::path& archive_path,
                                                  const std::filesystem::path& destination,
                                                  const BundleLimits& limits) {
  auto opened = ZipReader::open(archive_path);
  if (!opened) {
    const auto& e = opened.error();
    if (e.kind == ZipOpenError::Kind::Io) return err(bundle_io(e.text));
    return err(BundleError{BundleError::Kind::Zip, e.text});
  }
  ZipReader& zip = *opened;
  // The caller's limit can lower the entry cap but not raise it above kMaxArchiveEntries. Testing
  // before the loop below keeps a huge count from being reserved and opened.
  if (zip.count() > limits.max_entries || zip.count() > kMaxArchiveEntries)
    return err(BundleError{BundleError::Kind::TooLarge, {}});

  std::vector<std::string> names;
  names.reserve(zip.count());
  // Every entry is opened without unpacking (its local header is read), the ones left packed too:
  // an archive with an entry the reader refuses is refused whole.
  for (uint64_t i = 0; i < zip.count(); ++i) {
    if (auto refused = zip.check_open(i)) return err(BundleError{BundleError::Kind::Zip, *refused});
    names.push_back(zip.entry(i).name);
  }
  const BundleScan scan = scan_bundle_entries(names);

  // The declared sizes first: nothing is written for an archive that admits to being too large.
  const std::set<std::string_view> file_names(scan.files.begin(), scan.files.end());
  uint64_t declared = 0;
  for (uint64_t i = 0; i < zip.count(); ++i) {
    const auto& name = names[i];
    if (!file_names.contains(name) && !under_world(name, scan.worlds)) continue;
    const uint64_t size = zip.entry(i).size;
    // The sum saturates instead of wrapping: with a maximum M, declared M - 10 plus a size of 20
    // becomes M, where a wrapped sum would be 9 and pass the limit.
    declared = size > std::numeric_limits<uint64_t>::max() - declared ? std::numeric_limits<uint64_t>::max()
                                                                     : declared + size;
  }
  if (declared > limits.max_bytes) return err(BundleError{BundleError::Kind::TooLarge, {}});

  std::error_code ec;
  std::filesystem::create_directories(destination, ec);
  if (ec) return err(bundle_io(ec.message()));
  // Starts again from the full limit for the real unpacking, separate from the declared sum above.
  uint64_t budget = limits.max_bytes;
  UnpackedBundle out;
  out.rest = scan.rest;

  for (size_t i = 0; i < scan.files.size(); ++i) {
    const std::string& name = scan.files[i];
    const std::string_view segment = last_segment_of(name);
    // Only the last segment is used, so "x/mod.jar" and "y/mod.jar" become f0/mod.jar and
    // f1/mod.jar. A skipped entry leaves a gap in the numbers.
    if (!paths::push_safe_segment(segment)) {
      log::warn(kBundleLog, "压缩包里的文件名不安全，跳过", {{"name", name}});
      continue;
    }
    // Dereferenced without a test because the name was taken from this same archive's entries.
    const uint64_t index = *zip.find(name);
    if (zip.entry(index).is_link) {
      log::warn(kBundleLog, "压缩包里有符号链接，跳过", {{"name", name}});
      continue;
    }
    auto target = paths::join_relative_safe(destination / ("f" + std::to_string(i)), segment);
    if (!target) return err(bundle_io(target.error().to_string()));
    auto written = extract_entry_to_file(zip, index, *target, budget, kBundleBuffer);
    if (!written) return err(from_extract(written.error()));
    out.items.push_back(*target);
  }

  for (size_t j = 0; j < scan.worlds.size(); ++j) {
    const std::string& prefix = scan.worlds[j];
    std::string_view trimmed = prefix;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    std::string folder_name(last_segment_of(trimmed));
    // A world at the archive's root has no folder name; it and unsafe names get a numbered one,
    // counted from 1 while the w<j> folder counts from 0.
    if (folder_name.empty() || !paths::push_safe_segment(folder_name)) folder_name = "地图 " + std::to_string(j + 1);
    const std::filesystem::path folder = destination / ("w" + std::to_string(j)) / folder_name;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(bundle_io(ec.message()));
    for (uint64_t i = 0; i < zip.count(); ++i) {
      const std::string& name = names[i];
      if (!name.starts_with(prefix) || is_ignored_entry(name)) continue;
      const std::string_view relative = std::string_view(name).substr(prefix.size());
      // The entry for the world's own folder equals the prefix; that folder was created above.
      if (relative.empty()) continue;
      auto target = paths::join_relative_safe(folder, relative);
      if (!target) return err(bundle_io(target.error().to_string()));
      if (zip.entry(i).is_link) {
        log::warn(kBundleLog, "压缩包里有符号链接，跳过", {{"name", name}});
        continue;
      }
      // Folder entries are created explicitly so that empty folders in the world survive.
      if (name.ends_with('/')) {
        std::filesystem::create_directories(*target, ec);
        if (ec) return err(bundle_io(ec.message()));
        continue;
      }
      auto written = extract_entry_to_file(zip, i, *target, budget, kBundleBuffer);
      if (!written) return err(from_extract(written.error()));
    }
    // A world is reported as one item, its folder, after all the single files.
    out.items.push_back(folder);
  }
  return out;
}

}  // namespace launcher_core::content::archives
