/*
 * Turns a zip archive or a plain folder into a world under a saves folder, and clears what an
 * interrupted run left there. install_world_archive picks the shallowest level.dat and gives
 * place_incoming_world a filling that runs extract_world_entries; copy_world_folder writes a
 * target from a folder in the same order. Both hold the level files back and finish in
 * put_level_files. place_incoming_world notes the folder before filling it, then lets
 * rename_to_free_world_folder claim a name. The note is settled only after that rename or a full
 * removal, so own_incoming_world_leftovers can find the rest at the next start.
 */
#include "core/content/archives/world.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/remove_tree.h"
#include "core/content/archives/copy.h"
#include "core/content/archives/zip_reader.h"
#include "core/fs/atomic.h"
#include "core/fs/entry.h"
#include "core/fs/stage.h"
#include "core/kill_point.h"
#include "core/redact.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

constexpr std::string_view kWorldLog = "launcher_core::content::archives::world";
constexpr size_t kWorldBuffer = 65536;

MapError world_error(MapError::Kind kind) { return MapError{kind, {}, {}, {}}; }
// Keeps the code beside its message, so a caller can still test the cause when the display text
// for Io does not name it.
MapError world_io(std::error_code ec) { return MapError{MapError::Kind::Io, ec.message(), {}, ec}; }
MapError world_bad_archive(std::string text) { return MapError{MapError::Kind::BadArchive, std::move(text), {}, {}}; }

// Dots inside the name stay: "..a.b." becomes "a.b". A text of dots alone ends up empty, which
// world_folder_name then replaces.
std::string_view trim_world_dots(std::string_view s) {
  while (s.starts_with('.')) s.remove_prefix(1);
  while (s.ends_with('.')) s.remove_suffix(1);
  return s;
}

// Written by incoming_world_folder and matched by is_incoming_world_name. If it changes, folders
// already left under the former prefix are no longer recognised by the sweeps.
constexpr std::string_view kIncomingPrefix = ".qorn-incoming-";

// `size` is the length already charged to the copy budget. file_too_large is set apart so that the
// user reads about the size limit and not about a disk failure.
Status<MapError> copy_world_file(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t size) {
  if (auto copied = copy_regular_file(from, to, size); copied) {
    if (copied == std::errc::file_too_large) return err(world_error(MapError::Kind::TooLarge));
    return err(world_io(copied));
  }
  return ok_unit();
}

// Writes a held level file through a temporary name beside it, renamed in once whole.
template <typename Write>
Status<MapError> put_level_file(const std::filesystem::path& target, const Write& write) {
  const std::filesystem::path temp = fs::atomic::temp_path_for(target);
  // The error of the write is the one returned; a failure to remove the temporary file is dropped,
  // since it would only hide the real cause.
  if (auto written = write(temp); !written) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return written;
  }
  if (auto moved = fs::atomic::rename_with_retry(temp, target)) return err(world_io(moved));
  return ok_unit();
}
// Puts the level files held for the end in, "level.dat" last (`put` writes one through its
// temporary name).
template <typename Held, typename NameOf, typename Put>
Status<MapError> put_level_files(std::vector<Held>& held, const NameOf& name_of, const Put& put) {
  // Held as level.dat, level.dat_old, they go in as level.dat_old, level.dat. The first failure
  // ends the loop, so level.dat is not put in when a file before it failed.
  level_dat_last(held, name_of);
  for (size_t i = 0; i < held.size(); ++i) {
    // Reached only between two files, when one is in place and the next is not; a world with a
    // single level file never gets here.
    if (i > 0) kill_point("world-level-file-in");
    if (auto done = put(held[i]); !done) return done;
  }
  return ok_unit();
}

constexpr fs::RemovalLines kIncomingLeftoverLines{kWorldLog, "已清理上次没装完的世界", "清理上次没装完的世界失败"};

}  // namespace

std::filesystem::path incoming_world_folder(const std::filesystem::path& saves) {
  return saves / (std::string(kIncomingPrefix) + uuid::new_hyphenated());
}

bool is_incoming_world_name(std::string_view name) {
  if (!name.starts_with(kIncomingPrefix)) return false;
  // Only the form `incoming_world_folder` writes: the hyphenated, lowercase one.
  const std::string_view id = name.substr(kIncomingPrefix.size());
  const auto bytes = uuid::parse(id);
  // Formatting the bytes again and comparing turns away other spellings the parser may accept,
  // such as uppercase digits. Without this a folder that merely looks similar could be swept away.
  return bytes && uuid::to_hyphenated(*bytes) == id;
}

// Compares the whole relative path, not its last part as is_level_dat does: "level.dat" matches,
// while "backup/level.dat" is an ordinary file and is written at once.
bool is_world_level_file(std::string_view relative) {
  return text::rules::iequals_ascii(relative, "level.dat") || text::rules::iequals_ascii(relative, "level.dat_old");
}

namespace {

// The same for the folder `name` of the folder open at `dir_fd`.
void no_longer_a_world_at(int dir_fd, const char* name) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_DIRECTORY when
  // it is a file; both end here with nothing deleted.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Unlinking through the open descriptor stays in the folder that was opened, even if its name is
  // moved meanwhile. A missing file is no error here, so the results are dropped.
  for (const char* level : {"level.dat", "level.dat_old"}) (void)::unlinkat(fd, level, 0);
  ::close(fd);
}

}  // namespace

void no_longer_a_world(const std::filesystem::path& folder) { no_longer_a_world_at(AT_FDCWD, folder.c_str()); }

bool remove_incoming_world(const std::filesystem::path& saves, const std::filesystem::path& folder,
                           const Stopping& stopping) {
  // The removal is confined to `saves`. An error and a stop are logged differently, because a stop
  // is the expected result of quitting and not a failure.
  const auto rm = fs::remove_tree(folder, {.within = saves, .stopping = stopping});
  if (rm.error)
    log::warn(kWorldLog, "清理没装完的世界失败", {{"path", folder.string()}, {"error", rm.error.message()}});
  else if (rm.stopped)
    log::info(kWorldLog, "启动器正在退出，没装完的世界下次启动时清理", {{"path", folder.string()}});
  return rm.removed();
}

Result<std::string, MapError> place_incoming_world(const std::filesystem::path& saves, const std::string& name,
                                                   const std::function<Status<MapError>(const std::filesystem::path&)>& fill,
                                                   const Stopping& stopping, fs::OwnWork* own,
                                                   const BeforeNaming& before_naming) {
  std::error_code ec;
  std::filesystem::create_directories(saves, ec);
  if (ec) return err(world_io(ec));
  const std::filesystem::path incoming = incoming_world_folder(saves);
  // Noted before `fill` creates the folder: if the process died between creating and noting, no
  // record would lead the next start to it.
  fs::OwnWork::Note noted = fs::OwnWork::note(own, incoming);
  // The note is settled only when the folder is fully gone. After a partial removal it stays, so
  // the next start still knows the folder as its own.
  const auto tidy = [&](const Stopping& stop) {
    if (remove_incoming_world(saves, incoming, stop)) noted.settle();
  };
  // The filling runs in a lambda called on the spot, so that one try block covers it while its
  // result still initialises `filled`.
  auto filled = [&] {
    try {
      return fill(incoming);
    } catch (...) {
      // A filling that throws leaves no half-written world for the game to list either.
      tidy({});
      // Thrown on after the tidying, so the caller sees the original exception. That tidying gets
      // an empty Stopping, unlike the two on the ordinary failure paths.
      throw;
    }
  }();
  if (!filled) {
    tidy(stopping);
    return err(std::move(filled.error()));
  }
  // Must come after the filling succeeded and before the rename: earlier it would announce a world
  // that may still fail, later a kill could fall between the rename and the notice.
  if (before_naming) before_naming();
  auto renamed = rename_to_free_world_folder(incoming, saves, name);
  if (!renamed) {
    // The world is still whole where it came from: nothing is lost by tidying up here.
    tidy(stopping);
    return err(world_io(renamed.error()));
  }
  kill_point("world-named");
  // Settled last on purpose. A kill just before this leaves a note whose incoming path is already
  // gone, while settling before the rename could leave a folder without a note.
  noted.settle();
  return *renamed;
}

fs::OwnKind incoming_world_kind(std::function<std::vector<std::filesystem::path>()> saves) {
  // `saves` is moved into the closure and called anew whenever the places are asked for, so the
  // answer follows the current list of folders. An empty function gives no places.
  return {.name = "incoming-world",
          .named = [](std::string_view name) { return is_incoming_world_name(name); },
          .shape = fs::OwnKind::Shape::Folder,
          .places = [saves = std::move(saves)] {
            std::vector<fs::OwnPlace> out;
            if (saves)
              for (auto& folder : saves()) out.push_back({std::move(folder), false});
            return out;
          }};
}

bool holds_incoming_world(const std::filesystem::path& saves) {
  std::error_code ec;
  // A folder that cannot be opened or read ends the loop through `ec` and counts as holding none.
  for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // is_directory follows links, so the link test has to come first. The separate `sec` keeps one
    // unreadable entry from ending the whole search.
    if (is_incoming_world_name(it->path().filename().string()) && !it->is_symlink(sec) && it->is_directory(sec)) return true;
  }
  return false;
}

std::vector<fs::SetAsideTree> own_incoming_world_leftovers(fs::OwnWork& own, const fs::OwnKind& kind) {
  std::vector<fs::SetAsideTree> out;
  for (const auto& claim : own.claims(kind)) {
    // Renamed aside inside the saves folder it was checked in, held (or removed in place when it
    // cannot be), its level files gone first: the game never lists what the removal has not
    // reached yet.
    const fs::HeldFolderRef saves = own.hold(claim);
    // Skipping before settle leaves the claim recorded, which is what lets a later start try
    // again.
    if (!saves) continue;  // kept for the next start
    auto aside = fs::set_aside_at(saves->fd(), claim.entry.parent_path(), claim.entry.filename().string(),
                                  kIncomingLeftoverLines,
                                  [](int dir_fd, const std::string& name) { no_longer_a_world_at(dir_fd, name.c_str()); });
    if (aside) out.push_back(std::move(*aside));
    // Settled whether or not a tree was handed back: an empty `aside` means there is nothing to
    // pass on for removal.
    own.settle(claim);
  }
  return out;
}

std::vector<fs::SetAsideTree> incoming_world_leftovers(const std::filesystem::path& saves,
                                                       std::filesystem::file_time_type now) {
  std::vector<fs::SetAsideTree> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_incoming_world_name(it->path().filename().string())) continue;
    // The name alone does not tell a leftover from a placement still running, so the age decides.
    // Dropping this test could delete a world while it is being written.
    if (!fs::is_old_leftover(it->path(), now)) continue;
    no_longer_a_world(it->path());
    // Both paths are the folder itself: here nothing is renamed aside, and the caller removes it
    // where it stands. Only its level files are gone by now.
    out.push_back(fs::SetAsideTree{it->path(), it->path(), kIncomingLeftoverLines});
  }
  return out;
}

std::string MapError::to_string() const {
  // Only BadArchive shows its detail. The refused path of Unsafe and the system error of Io stay
  // in their fields for the caller. TooLarge also covers too many entries.
  switch (kind) {
    case Kind::NoWorld: return "压缩包里没有找到存档（level.dat）";
    case Kind::TooLarge: return "地图解压出来太大了（超过 4 GB），停止安装";
    case Kind::Unsafe: return "地图压缩包里有不安全的路径";
    case Kind::BadArchive: return "地图压缩包坏了：" + detail;
    case Kind::Io: return "读写存档文件夹失败";
    case Kind::Stopped: return "启动器正在退出，没装完的世界下次启动时清理";
  }
  return {};
}

WorldLimits default_world_limits() { return WorldLimits{kMaxArchiveEntries, kMaxUnpackedBytes}; }

bool is_level_dat(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // The length is checked first, so the loop can index nine characters. "Foo/LEVEL.DAT" leaves
  // "LEVEL.DAT", nine long, and matches; "level.dat_old" has thirteen and fails.
  if (last.size() != 9) return false;
  for (size_t i = 0; i < 9; ++i) {
    char c = last[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "level.dat"[i]) return false;
  }
  return true;
}

std::string world_folder_name(std::string_view input) {
  // Repairing the text first means the byte tests below run on valid UTF-8, where 0xC2 can only
  // begin a two-byte character.
  const std::string text = text::from_utf8_lossy(input);
  std::string mapped;
  mapped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(b)) != std::string_view::npos) {
      // A space rather than nothing keeps words apart: "My:World" becomes "My World".
      mapped += ' ';
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      mapped += ' ';  // U+0080 to U+009F
      // Steps over the second byte too. U+0085 is stored as C2 85, and leaving the 85 behind would
      // break the UTF-8.
      ++i;
    } else {
      mapped += static_cast<char>(b);
    }
  }
  // Blanks are trimmed on both sides of the dot trimming, since removing dots can expose new ones:
  // " .. Map .. " goes to ".. Map ..", then " Map ", then "Map".
  const std::string_view cleaned = text::trim(trim_world_dots(text::trim(mapped)));
  if (cleaned.empty()) return "地图";
  return redact::take_chars(cleaned, 80);
}

// Only looks and reserves nothing, so the name may be taken by the time it is used.
// rename_to_free_world_folder is the one that claims a name. A dangling link counts as taken,
// because symlink_status does not follow it.
std::string unique_world_folder(const std::filesystem::path& saves, const std::string& name) {
  for (uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    std::error_code ec;
    (void)std::filesystem::symlink_status(saves / candidate, ec);
    if (ec) return candidate;
  }
}

Result<std::string, std::error_code> rename_to_free_world_folder(const std::filesystem::path& incoming,
                                                                 const std::filesystem::path& saves,
                                                                 const std::string& name) {
  // The no-replace rename takes a name only while nothing stands there, so a world that appeared
  // meanwhile is never replaced: the next number is tried instead.
  for (uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    const std::error_code ec = fs::rename_folder(incoming, saves / candidate, fs::FolderRename::NoReplace);
    if (!ec) return candidate;
    // These two codes mean the name is in use, so the next is tried: with "Map" and "Map (2)"
    // present the world becomes "Map (3)". Other errors would come back for each number, so they
    // must end the loop.
    if (ec != std::errc::file_exists && ec != std::errc::directory_not_empty) return err(ec);
  }
}

Status<MapError> extract_world_entries(ZipReader& zip, std::string_view prefix, const std::filesystem::path& target,
                                       uint64_t max_bytes, const Stopping& stopping) {
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return err(world_io(ec));
  // One budget for the whole world, lowered by each file written. With 100 bytes allowed, a file
  // of 60 leaves 40, and a following one of 50 ends as TooLarge.
  uint64_t budget = max_bytes;
  // The world's level files are written last, once everything else is whole.
  std::vector<std::pair<uint64_t, std::filesystem::path>> held;
  // Splits the extraction error by whose fault it is: opening and reading blame the archive, while
  // a failing sink is a disk error on our side and carries its system code.
  const auto written_ok = [&](const Result<uint64_t, ExtractError>& written) -> Status<MapError> {
    if (written) return ok_unit();
    const ExtractError& e = written.error();
    switch (e.read.kind) {
      case EntryReadError::Kind::TooLarge: return err(world_error(MapError::Kind::TooLarge));
      case EntryReadError::Kind::Open:
      case EntryReadError::Kind::Read: return err(world_bad_archive(e.read.text));
      case EntryReadError::Kind::Sink: return err(world_io(e.io));
    }
    return ok_unit();
  };
  for (uint64_t i = 0; i < zip.count(); ++i) {
    if (stopping && stopping()) return err(world_error(MapError::Kind::Stopped));
    // Asked before the link and prefix tests, so an entry that cannot be opened refuses the
    // archive even when it lies outside the chosen world.
    if (auto refused = zip.check_open(i)) return err(world_bad_archive(*refused));
    const ZipEntry& entry = zip.entry(i);
    if (entry.is_link) {
      log::warn(kWorldLog, "地图压缩包里有符号链接，跳过", {{"name", entry.name}});
      continue;
    }
    // Equal sizes mean the entry is the world folder itself, which `target` already stands for. At
    // the archive's root `prefix` is empty and each named entry passes.
    if (!entry.name.starts_with(prefix) || entry.name.size() == prefix.size()) continue;
    std::string_view relative = std::string_view(entry.name).substr(prefix.size());
    while (relative.ends_with('/')) relative.remove_suffix(1);
    auto path = paths::join_relative_safe(target, relative);
    // An unsafe path ends the unpacking instead of being skipped like a link; the caller then
    // removes what was written so far.
    if (!path) return err(MapError{MapError::Kind::Unsafe, {}, path.error(), {}});
    if (entry.is_folder) {
      // Folder entries are created even when no file follows, so empty folders of the world
      // survive.
      std::filesystem::create_directories(*path, ec);
      if (ec) return err(world_io(ec));
      continue;
    }
    if (is_world_level_file(relative)) {
      // Only the index and the target are kept; the data is read at the end, from the same budget
      // as the rest.
      held.emplace_back(i, *path);
      continue;
    }
    if (auto written = written_ok(extract_entry_to_file(zip, i, *path, budget, kWorldBuffer)); !written) return written;
  }
  // One last question: the level files go in together, or none of them.
  if (stopping && stopping()) return err(world_error(MapError::Kind::Stopped));
  return put_level_files(held, [](const auto& h) { return h.second.filename().string(); }, [&](const auto& h) {
    return put_level_file(h.second, [&](const std::filesystem::path& temp) {
      return written_ok(extract_entry_to_file(zip, h.first, temp, budget, kWorldBuffer));
    });
  });
}

Result<std::string, MapError> install_world_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& saves, std::string_view fallback,
                                                    const Stopping& stopping, const WorldLimits& limits,
                                                    fs::OwnWork* own, const BeforeNaming& before_naming) {
  auto opened = ZipReader::open(archive);
  if (!opened) {
    if (opened.error().kind == ZipOpenError::Kind::Io) return err(world_io(opened.error().io));
    return err(world_bad_archive(opened.error().text));
  }
  ZipReader& zip = *opened;
  // Checked before any entry is touched: ZipReader makes its table up front only within
  // kMaxArchiveEntries, whatever larger limit a caller passes.
  if (zip.count() > limits.max_entries || zip.count() > kMaxArchiveEntries)
    return err(world_error(MapError::Kind::TooLarge));

  std::optional<uint64_t> chosen;
  size_t chosen_depth = 0;
  for (uint64_t i = 0; i < zip.count(); ++i) {
    // Opening each entry once here finds an unusable archive before anything is created in saves.
    if (auto refused = zip.check_open(i)) return err(world_bad_archive(*refused));
    const std::string& name = zip.entry(i).name;
    if (!is_level_dat(name)) continue;
    const auto depth = static_cast<size_t>(std::count(name.begin(), name.end(), '/'));
    // The fewest slashes win, so "Foo/level.dat" is taken over "Foo/backup/level.dat". On equal
    // depth the strict comparison keeps the first in archive order.
    if (!chosen || depth < chosen_depth) {
      chosen = i;
      chosen_depth = depth;
    }
  }
  if (!chosen) return err(world_error(MapError::Kind::NoWorld));
  const std::string& level = zip.entry(*chosen).name;
  // Nine is the length of "level.dat": "maps/Foo/level.dat" gives the prefix "maps/Foo/", from
  // which the steps below take "Foo" as the name.
  const std::string prefix = level.substr(0, level.size() - 9);

  std::string_view source = prefix;
  while (source.ends_with('/')) source.remove_suffix(1);
  if (const size_t slash = source.rfind('/'); slash != std::string_view::npos) source = source.substr(slash + 1);
  // Empty when level.dat lies at the root, as the prefix then holds no folder to name the world
  // after.
  if (source.empty()) source = fallback;
  const std::string name = world_folder_name(source);

  return place_incoming_world(
      saves, name,
      [&](const std::filesystem::path& incoming) {
        return extract_world_entries(zip, prefix, incoming, limits.max_bytes, stopping);
      },
      stopping, own, before_naming);
}

namespace {

// How deep a dropped world folder may reach below its top: far deeper than any world goes (its
// region, data and data pack folders lie a few levels down). A deeper one is refused as a folder
// the copy cannot write.
constexpr int kMaxWorldDepth = 256;

// One folder of the world still to copy, `depth` levels below the top.
struct PendingFolder {
  std::filesystem::path from;
  std::filesystem::path to;
  int depth = 0;
};

}  // namespace

Status<MapError> copy_world_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                                   CopyBudget& budget, const Stopping& stopping) {
  // One folder at a time from the list of those still to copy: no recursion and no folder held
  // open while another is copied, however deep the tree. The top's level files wait for the end.
  std::vector<std::pair<std::filesystem::path, uint64_t>> held;
  std::vector<PendingFolder> pending{{source, target, 0}};
  std::error_code ec;
  while (!pending.empty()) {
    // Moved out before pop_back and kept by value: the push_back below may reallocate the list and
    // would leave a reference into it dangling.
    const PendingFolder here = std::move(pending.back());
    pending.pop_back();
    std::filesystem::create_directories(here.to, ec);
    if (ec) return err(world_io(ec));
    std::filesystem::directory_iterator it(here.from, ec);
    if (ec) return err(world_io(ec));
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return err(world_io(ec));
      if (stopping && stopping()) return err(world_error(MapError::Kind::Stopped));
      const std::filesystem::path& from = it->path();
      // symlink_status does not follow links, so a link to a folder is seen as a link and skipped,
      // and cannot lead the copy out of the world or round in a loop.
      const auto status = it->symlink_status(ec);
      if (ec) return err(world_io(ec));
      if (std::filesystem::is_symlink(status)) {
        log::warn(kWorldLog, "世界文件夹里有符号链接，跳过", {{"path", from.string()}});
        continue;
      }
      if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status)) {
        log::warn(kWorldLog, "世界文件夹里有特殊文件，跳过", {{"path", from.string()}});
        continue;
      }
      // Tested before the decrement because the counter is unsigned and would wrap at zero.
      // Skipped links and special files cost nothing. The budget is the caller's, so copies
      // sharing it draw on the same total.
      if (budget.entries_left == 0) return err(world_error(MapError::Kind::TooLarge));
      --budget.entries_left;
      const std::filesystem::path to = here.to / from.filename();
      if (std::filesystem::is_directory(status)) {
        // The top is depth 0, so a folder at depth 256 is still copied with its files, and a
        // folder inside that one is refused.
        if (here.depth >= kMaxWorldDepth) {
          log::warn(kWorldLog, "世界文件夹套得太深，不复制", {{"path", from.string()}});
          return err(world_io(std::make_error_code(std::errc::filename_too_long)));
        }
        pending.push_back({from, to, here.depth + 1});
        continue;
      }
      const uint64_t size = it->file_size(ec);
      if (ec) return err(world_io(ec));
      if (size > budget.bytes_left) return err(world_error(MapError::Kind::TooLarge));
      budget.bytes_left -= size;
      // Only files right in the top folder count; a level.dat deeper down is copied at once. Held
      // files are charged here, so the budget is settled before they are written.
      if (here.depth == 0 && is_world_level_file(from.filename().string())) {
        held.emplace_back(from, size);
        continue;
      }
      if (auto copied = copy_world_file(from, to, size); !copied) return copied;
    }
    // A failed increment can end the loop by turning the iterator into the end. Without this test
    // a half-read folder would pass as fully copied.
    if (ec) return err(world_io(ec));
  }
  // One last question: the level files go in together, or none of them.
  if (stopping && stopping()) return err(world_error(MapError::Kind::Stopped));
  return put_level_files(held, [](const auto& h) { return h.first.filename().string(); }, [&](const auto& h) {
    return put_level_file(target / h.first.filename(),
                          [&h](const std::filesystem::path& temp) { return copy_world_file(h.first, temp, h.second); });
  });
}

}  // namespace launcher_core::content::archives
