/*
 * Turns the selected plan items into two lists, generated documents and embedded files, and hands
 * both to libzip as one archive. Adding an entry only registers a source: libzip opens and reads
 * the embedded files inside zip_close, so file_feed_callback, the cancel callback and most
 * progress reports run there. One WriteRun on the stack ties them together and keeps the first
 * detailed failure, which libzip's own error codes could not carry. Names and sizes are therefore
 * checked first, and the plan, the documents and the run must all outlive the archive handle. The
 * flush and the rename onto the destination come last.
 */
#include "core/modpack/export/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/uuid.h"
#include "core/json/json.h"
#include "core/modpack/archive.h"
#include "core/modpack/export/documents.h"
#include "core/modpack/export/scan.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

namespace {

constexpr std::string_view kWriterLog = "launcher_core::modpack::export";
constexpr size_t kWriterChunk = 256 * 1024;

// An error code of 0 would read as success, so it becomes EIO.
std::error_code writer_errno(int e) { return std::error_code(e ? e : EIO, std::generic_category()); }

// The file pointer borrows from the plan's own vectors, so the plan must not change or go away
// while the archive is being written.
struct Embedded {
  std::string name;  // in the archive
  const ExportFile* file = nullptr;
};

// Shared by the sources of one archive.
struct WriteRun {
  const ExportHooks* hooks = nullptr;
  // One buffer serves every source, because libzip reads the entries one after another during
  // zip_close.
  std::vector<char> buffer = std::vector<char>(kWriterChunk, '\0');
  // Set by the first source that fails and not overwritten later; write_export_archive prefers it
  // to libzip's error.
  std::optional<ModpackError> failure;
  uint64_t done = 0;
  uint64_t total = 0;
  bool cancelled() const { return hooks->cancelled && hooks->cancelled(); }
  void report() const {
    if (hooks->progress) hooks->progress(done, total);
  }
};

// State of one embedded file's source. It lives on the heap and belongs to libzip once the source
// exists, which gives it back through ZIP_SOURCE_FREE. The descriptor is open only between OPEN
// and CLOSE, so a pack of thousands of files does not hold thousands of descriptors.
struct FileFeed {
  WriteRun* run = nullptr;
  const ExportFile* file = nullptr;
  int fd = -1;
  zip_error_t error{};
};

// Records a failure twice: in full for our caller, with path and errno, and as plain codes that
// libzip fetches through ZIP_SOURCE_ERROR. Returning -1 is what makes libzip stop.
zip_int64_t fail_feed(FileFeed* feed, ModpackError e, int zip_code, int sys) {
  if (!feed->run->failure) feed->run->failure = std::move(e);
  zip_error_set(&feed->error, zip_code, sys);
  return -1;
}

zip_int64_t file_feed_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* feed = static_cast<FileFeed*>(user);
  WriteRun& run = *feed->run;
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      if (run.cancelled()) return fail_feed(feed, ModpackError::cancelled(), ZIP_ER_CANCELLED, 0);
      // Never through a link (in any part of the path below the game folder), never a device or
      // a pipe: only the regular file the scan listed.
      const int fd = open_without_links(feed->file->root, feed->file->path);
      if (fd < 0) {
        const int e = errno;
        return fail_feed(feed, ModpackError::io(feed->file->path, writer_errno(e)), ZIP_ER_OPEN, e);
      }
      // The type is checked on the open descriptor, not on the path, so the answer holds for the
      // very file that is read next.
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return fail_feed(feed, ModpackError::io(feed->file->path, writer_errno(e)), ZIP_ER_OPEN, e);
      }
      feed->fd = fd;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      // libzip may ask for more than the buffer holds; a short count is fine, since it keeps
      // asking until it gets 0.
      const size_t want = std::min<size_t>(len, run.buffer.size());
      ssize_t n = 0;
      do {
        n = ::read(feed->fd, run.buffer.data(), want);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        const int e = errno;
        return fail_feed(feed, ModpackError::io(feed->file->path, writer_errno(e)), ZIP_ER_READ, e);
      }
      std::memcpy(data, run.buffer.data(), static_cast<size_t>(n));
      // Counts bytes really read, whereas the total is built from the sizes in the plan.
      run.done += static_cast<uint64_t>(n);
      if (n > 0) run.report();
      if (run.cancelled()) return fail_feed(feed, ModpackError::cancelled(), ZIP_ER_CANCELLED, 0);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (feed->fd >= 0) ::close(feed->fd);
      feed->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* zst = static_cast<zip_stat_t*>(data);
      zip_stat_init(zst);
      // The size comes from the plan, the same figure the entry limit and the progress total use.
      zst->size = feed->file->size;
      zst->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&feed->error, data, len);
    case ZIP_SOURCE_FREE:
      if (feed->fd >= 0) ::close(feed->fd);
      zip_error_fini(&feed->error);
      delete feed;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // No seek or tell is offered, so libzip treats the source as a plain forward stream.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&feed->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// libzip polls this during zip_close; a nonzero result aborts the close without setting
// run.failure.
int cancel_callback(zip_t*, void* user) { return static_cast<WriteRun*>(user)->cancelled() ? 1 : 0; }

// The names an archive will hold, checked as our own import checks them: each a safe relative
// path, no two equal but for letter case.
class NameTable {
 public:
  Status<ModpackError> claim(const std::string& name) {
    if (auto safe = check_safe_relative_path(name); !safe) {
      return err(ModpackError::invalid("「" + name + "」这个文件名在别的系统上用不了，无法放进整合包"));
    }
    // The key is the lower-cased name and the value the first spelling, so the message can quote
    // both. For example "mods/A.jar" and "mods/a.jar" share the key "mods/a.jar", and the second
    // claim fails. An exact repeat fails in the same way.
    auto [it, fresh] = seen_.emplace(text::to_lower_full(name), name);
    if (!fresh) {
      return err(ModpackError::invalid("「" + it->second + "」和「" + name + "」只差大小写，无法放进同一个整合包"));
    }
    return ok_unit();
  }

 private:
  std::map<std::string, std::string> seen_;
};

// A failed removal is only logged, so the caller still returns the error that led here. A file
// already gone is no failure.
void remove_part_file(const std::filesystem::path& part) {
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) {
    log::warn(kWriterLog, "删除导出到一半的文件失败",
              {{"error", std::error_code(errno, std::generic_category()).message()}, {"file", part.string()}});
  }
}

// Only a system-type libzip error carries an errno, for instance ENOSPC on a full disk. Codes of
// other types, such as zlib's, would be misread as errno values, so they become EIO. Call it
// before zip_discard, which frees the error it reads.
ModpackError zip_failure(zip_t* archive, const std::filesystem::path& part) {
  const zip_error_t* ze = zip_get_error(archive);
  const int sys = zip_error_code_system(ze);
  return ModpackError::io(part, writer_errno(sys > 0 && zip_error_system_type(ze) == ZIP_ET_SYS ? sys : EIO));
}

std::string_view format_name(ExportFormat f) {
  switch (f) {
    case ExportFormat::Modrinth: return "modrinth";
    case ExportFormat::CurseForge: return "curseForge";
    case ExportFormat::MultiMc: return "multiMc";
    case ExportFormat::FullOffline: return "fullOffline";
  }
  return "modrinth";
}

}  // namespace

bool stored_without_compression(std::string_view archive_name) {
  std::string lower(archive_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A disabled mod is judged by the name below its suffix: "mods/A.JAR.disabled" becomes
  // "mods/a.jar.disabled", loses 9 characters and matches ".jar".
  if (lower.ends_with(".disabled")) lower.resize(lower.size() - 9);
  if (lower.size() < 3) return false;
  for (std::string_view ext : {".jar", ".zip", ".png", ".jpg", ".jpeg", ".ogg", ".mca", ".dat", ".gz"})
    if (lower.ends_with(ext)) return true;
  return false;
}

Result<ExportOutcome, ModpackError> write_export_archive(const ExportPlan& plan, const ExportOptions& options,
                                                         const std::filesystem::path& destination,
                                                         const ExportHooks& hooks) {
  const ResolvedPack pack = resolve_pack(plan, options);
  const std::unordered_set<std::string> wanted(options.selected_keys.begin(), options.selected_keys.end());
  std::vector<const ExportPlanItem*> selected;
  // The order follows the plan, not the selection; repeated or unknown keys have no effect.
  for (const auto& item : plan.items)
    if (wanted.contains(item.key)) selected.push_back(&item);

  std::vector<std::pair<std::string, std::string>> documents;
  std::vector<Embedded> embedded;
  std::vector<const ExportPlanItem*> linked;
  NameTable names;

  if (options.format == ExportFormat::MultiMc) {
    ORVI_TRY(mmc, build_mmc_documents(pack, plan));
    documents = std::move(mmc);
    // Libraries go in whatever the selection says, and nothing is referenced in this layout, so
    // linked stays empty.
    for (const auto& lib : plan.libraries) embedded.push_back({"libraries/" + lib.rel, &lib});
    for (const ExportPlanItem* item : selected)
      for (const auto& f : item->files) embedded.push_back({".minecraft/" + f.rel, &f});
    // Full archive names are claimed here, as the two prefixes keep libraries and game files in
    // separate trees.
    for (const auto& e : embedded) {
      ORVI_TRY(claimed, names.claim(e.name));
      (void)claimed;
    }
  } else {
    for (const ExportPlanItem* item : selected) {
      // Stays false for FullOffline, which embeds everything selected. A disabled item is embedded
      // in every format, even with a link.
      bool reference = false;
      if (options.format == ExportFormat::Modrinth) {
        reference = !item->disabled && item->sha1 && !item->files.empty() && item->modrinth_link;
      } else if (options.format == ExportFormat::CurseForge) {
        reference = !item->disabled && item->curseforge_link;
      }
      if (reference) {
        linked.push_back(item);
        // Referenced files are not carried but still claim their paths, because they land in the
        // same game folder as the overrides on import. For that reason the name is claimed without
        // the "overrides/" prefix.
        for (const auto& f : item->files) {
          ORVI_TRY(claimed, names.claim(f.rel));
          (void)claimed;
        }
        continue;
      }
      for (const auto& f : item->files) {
        ORVI_TRY(claimed, names.claim(f.rel));
        (void)claimed;
        embedded.push_back({"overrides/" + f.rel, &f});
      }
    }
    if (options.format == ExportFormat::CurseForge) {
      documents.emplace_back("manifest.json", build_curseforge_manifest(pack, plan, linked));
      std::vector<CurseForgeLink> links;
      // The link is set for each linked item here, since this format's reference test requires it.
      for (const ExportPlanItem* item : linked) links.push_back(*item->curseforge_link);
      documents.emplace_back("modlist.html", build_mod_list_html(links));
    } else {
      documents.emplace_back("modrinth.index.json",
                             build_modrinth_index(pack, plan, options.format == ExportFormat::Modrinth
                                                                  ? linked
                                                                  : std::vector<const ExportPlanItem*>{}));
    }
  }

  for (const auto& e : embedded) {
    // Runs before the temporary file is created. A size of 4294967295 passes, 4294967296 does not.
    if (e.file->size >= kMaxExportEntryBytes) {
      return err(ModpackError::invalid(e.file->rel + " 超过 4 GB，整合包里放不下"));
    }
  }

  WriteRun run;
  run.hooks = &hooks;
  for (const auto& [_, bytes] : documents) run.total += bytes.size();
  for (const auto& e : embedded) run.total += e.file->size;
  run.report();

  // A name of our own beside the destination, created exclusively: never another file, never
  // shared with a second export to the same place.
  const std::filesystem::path part =
      destination.parent_path() / (destination.filename().native() + "." + uuid::new_simple().substr(0, 12) + ".part");
  {
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return err(ModpackError::io(part, writer_errno(errno)));
    ::close(fd);
  }
  int zerr = 0;
  // The file already exists and is empty, so ZIP_TRUNCATE makes libzip ignore its contents instead
  // of parsing them as an archive.
  zip_t* archive = zip_open(part.c_str(), ZIP_TRUNCATE, &zerr);
  if (!archive) {
    remove_part_file(part);
    return err(ModpackError::io(part, writer_errno(EIO)));
  }
  // Usable only while the archive handle is open. After a successful zip_close the handle is gone,
  // so later failures remove the file by hand.
  auto give_up = [&](ModpackError e) -> Result<ExportOutcome, ModpackError> {
    zip_discard(archive);
    remove_part_file(part);
    return err(std::move(e));
  };
  zip_register_cancel_callback_with_state(archive, &cancel_callback, nullptr, &run);

  auto add_entry = [&](const std::string& name, zip_source_t* src, bool store) -> Status<ModpackError> {
    // On success the archive owns the source; on failure the caller still does, hence the free
    // below. A setter that fails afterwards must not free it, as zip_discard will.
    const zip_int64_t idx = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      return err(zip_failure(archive, part));
    }
    const auto index = static_cast<zip_uint64_t>(idx);
    // DOS date 0x21 is 33 = 1 * 32 + 1: month 1, day 1, year offset 0 from 1980. With a fixed date
    // and plain DOS attributes, entries carry neither file times nor Unix permissions from this
    // machine.
    if (zip_set_file_compression(archive, index, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6) < 0 ||
        zip_file_set_dostime(archive, index, 0, 0x21, 0) < 0 ||
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0) < 0) {
      return err(zip_failure(archive, part));
    }
    return ok_unit();
  };

  for (const auto& [name, bytes] : documents) {
    if (run.cancelled()) return give_up(ModpackError::cancelled());
    // The last argument 0 leaves the bytes with us and libzip reads them in place, so documents
    // must stay untouched until zip_close.
    zip_source_t* src = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!src) return give_up(zip_failure(archive, part));
    if (auto added = add_entry(name, src, false); !added) return give_up(added.error());
  }
  for (const auto& e : embedded) {
    auto* feed = new FileFeed{&run, e.file, -1, {}};
    zip_error_init(&feed->error);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_function_create(file_feed_callback, feed, &ze);
    zip_error_fini(&ze);
    // Without a source nobody will send ZIP_SOURCE_FREE, so the feed is released here.
    if (!src) {
      zip_error_fini(&feed->error);
      delete feed;
      return give_up(zip_failure(archive, part));
    }
    if (auto added = add_entry(e.name, src, stored_without_compression(e.name)); !added) return give_up(added.error());
  }
  // The documents are counted as written once the archive is being closed.
  for (const auto& [_, bytes] : documents) run.done += bytes.size();
  if (zip_close(archive) < 0) {
    // The most specific cause wins: a source's own failure, then a cancel seen only by the cancel
    // callback, then libzip's error. A failed close leaves the handle open, so give_up still
    // applies.
    ModpackError e = run.failure ? *run.failure
                     : run.cancelled() ? ModpackError::cancelled()
                                       : zip_failure(archive, part);
    return give_up(std::move(e));
  }
  if (run.failure) {
    remove_part_file(part);
    return err(*run.failure);
  }
  // Flushing before the rename keeps a crash from leaving the destination name on a file whose
  // data never reached the disk.
  const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    remove_part_file(part);
    return err(ModpackError::io(part, writer_errno(e)));
  }
  ::close(fd);
  // Both names are in one folder, so the rename replaces an existing destination in a single step.
  if (::rename(part.c_str(), destination.c_str()) != 0) {
    const int e = errno;
    remove_part_file(part);
    return err(ModpackError::io(destination, writer_errno(e)));
  }
  ExportOutcome outcome;
  outcome.path = destination;
  std::error_code ec;
  const auto size = std::filesystem::file_size(destination, ec);
  // The archive is already in place, so an unreadable size does not fail the export.
  outcome.bytes = ec ? 0 : size;
  outcome.linked = linked.size();
  outcome.packed = embedded.size();
  log::info(kWriterLog, "整合包已导出",
            {{"format", std::string(format_name(options.format))}, {"file", destination.string()},
             {"bytes", std::to_string(outcome.bytes)}, {"linked", std::to_string(outcome.linked)},
             {"packed", std::to_string(outcome.packed)}});
  return outcome;
}

}  // namespace launcher_core::modpack::pack_export
