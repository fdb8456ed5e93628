/*
 * Opens a zip archive through libzip from a file descriptor or from bytes in memory, and reads
 * single entries or lists their names. Both public reads go through read_counted, which reports
 * how many bytes were inflated even when it returns none, so that the budget variant can charge a
 * failed read too. A JarArchive without an open zip answers each read with none and lists no
 * names.
 */
#include "core/content/jar_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

namespace launcher_core::content {

// zip_discard closes the archive without writing anything back and has no failure to report, which
// suits a destructor.
void JarArchive::Closer::operator()(zip* z) const { zip_discard(z); }

std::optional<JarArchive> JarArchive::open_file(const std::filesystem::path& path) {
  // Non-blocking open and a regular-file check first: zip_open would wait on a FIFO forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  int error = 0;
  zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &error);
  // libzip takes over the descriptor only when zip_fdopen succeeds, so it is closed here on
  // failure and must not be closed after success.
  if (!z) {
    ::close(fd);
    return std::nullopt;
  }
  JarArchive out;
  out.zip_.reset(z);
  return out;
}

std::optional<JarArchive> JarArchive::open_bytes(std::string bytes) {
  JarArchive out;
  // The zip source points into this string without copying it (the 0 below leaves freeing to us).
  // Keeping it on the heap means its address stays the same when the JarArchive is moved.
  out.bytes_ = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(out.bytes_->data(), out.bytes_->size(), 0, &error);
  zip_error_fini(&error);
  if (!src) return std::nullopt;
  zip_error_init(&error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!z) {
    // The archive owns the source only once the open has succeeded; until then it has to be freed
    // here.
    zip_source_free(src);
    return std::nullopt;
  }
  out.zip_.reset(z);
  return out;
}

std::optional<std::string> JarArchive::read_entry(std::string_view name, uint64_t cap) const {
  uint64_t inflated = 0;
  return read_counted(name, cap, inflated);
}

std::optional<std::string> JarArchive::read_entry(std::string_view name, uint64_t cap, InflateBudget& budget) const {
  uint64_t inflated = 0;
  // With nothing left in the budget the cap is 0, so only an entry declaring 0 bytes is still
  // opened.
  auto bytes = read_counted(name, std::min(cap, budget.left()), inflated);
  budget.charge(inflated);
  return bytes;
}

std::optional<std::string> JarArchive::read_counted(std::string_view name, uint64_t cap, uint64_t& inflated) const {
  // A name with a NUL inside would be cut by c_str() and could match a different, shorter entry.
  if (!zip_ || name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(zip_.get(), wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > cap) {
    return std::nullopt;
  }
  zip_file_t* f = zip_fopen_index(zip_.get(), zip_uint64_t(index), 0);
  if (!f) return std::nullopt;
  std::string out;
  out.reserve(size_t(st.size));
  char buffer[64 * 1024];
  bool failed = false;
  // Read to the end (that is where the CRC is checked), counting every byte against the cap.
  for (;;) {
    const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    inflated += uint64_t(got);
    // Suppose an entry declares 100 bytes and the first read yields 5,000: it stops here with none
    // returned, yet `inflated` already holds 5,000 for the budget.
    if (out.size() + uint64_t(got) > cap || out.size() + uint64_t(got) > st.size) {
      failed = true;
      break;
    }
    out.append(buffer, size_t(got));
  }
  zip_fclose(f);
  if (failed || out.size() != st.size) return std::nullopt;
  return out;
}

std::vector<JarArchive::EntryName> JarArchive::entry_names() const {
  std::vector<EntryName> out;
  if (!zip_) return out;
  const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip_.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    const char* text = zip_get_name(zip_.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!raw || !text) continue;
    out.push_back({raw, text});
  }
  return out;
}

}  // namespace launcher_core::content
