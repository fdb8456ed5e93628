/*
 * Reads zip archives through libzip and serves their entries by index or by name, with names
 * turned into UTF-8 and '/' separators. ZipReader::open hands out a reader that owns the libzip
 * handle; entry fills its table on demand, and find builds its name index from that table. Data
 * leaves through stream, which enforces the size limits for both read and extract_entry_to_file.
 * Since even lookups fill these caches, a reader used from several threads needs a lock outside
 * it.
 */
#include "core/content/archives/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "core/fs/beneath.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

// Code page 437, bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Handles code points up to U+FFFF, which covers the table above. U+00E9 takes the middle branch
// and gives C3 A9; U+2591 takes the last and gives E2 96 91.
void cp437_append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Lets a unique_ptr close an opened entry on each return path; unique_ptr does not call it for
// null.
struct ZipEntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_reader_text(zip_error_t* e) { return zip_error_strerror(e); }

}  // namespace

std::string decode_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char b : raw) cp437_append_utf8(out, b < 0x80 ? char32_t(b) : kCp437High[b - 0x80]);
  return out;
}

// Decided for the name as a whole, never byte by byte. Bytes 63 61 66 82 are not valid UTF-8, so
// they are read as code page 437, where 82 gives U+00E9. Plain ASCII is the same either way.
std::string decode_entry_name(std::string_view raw) {
  return text::is_valid_utf8(raw) ? std::string(raw) : decode_cp437(raw);
}

std::string normalize_entry_name(std::string_view raw) {
  std::string name = decode_entry_name(raw);
  // Done after decoding. A backslash is plain ASCII and never part of a longer UTF-8 character, so
  // the byte-wise replacement cannot damage one.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

Result<ZipReader, ZipOpenError> ZipReader::open(const std::filesystem::path& path) {
  // Below a held stage folder the archive is reached through the hold, never through a link or a
  // mount put in place of a folder on the way (fs/beneath.h).
  auto opened = fs::beneath::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  while (!opened && opened.error() == std::errc::interrupted) opened = fs::beneath::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return err(ZipOpenError{ZipOpenError::Kind::Io, opened.error(), opened.error().message()});
  // From here the descriptor is closed by hand on failure, until zip_fdopen succeeds and the
  // libzip handle owns it.
  const int fd = opened.value().release();
  struct stat st;
  // O_NONBLOCK above lets the open return at once on a pipe; this test then turns away what is not
  // a regular file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::error_code ec = std::make_error_code(std::errc::invalid_argument);
    ::close(fd);
    return err(ZipOpenError{ZipOpenError::Kind::Io, ec, "不是普通文件"});
  }
  int code = 0;
  zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!z) {
    ::close(fd);
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // Copied into a string before zip_error_fini, which may free the text libzip returned.
    std::string text = zip_reader_text(&ze);
    // Separates a disk that could not be read from a file that is not a usable zip;
    // install_world_archive shows them as Io and BadArchive.
    const bool io = code == ZIP_ER_READ || code == ZIP_ER_OPEN || code == ZIP_ER_SEEK;
    // May be zero when libzip has no system error to give. EIO then stands in, so that an Io error
    // never carries a code that reads as success.
    const int sys = zip_error_code_system(&ze);
    zip_error_fini(&ze);
    return err(ZipOpenError{io ? ZipOpenError::Kind::Io : ZipOpenError::Kind::NotZip,
                            io ? std::error_code(sys ? sys : EIO, std::generic_category()) : std::error_code{},
                            std::move(text)});
  }
  const zip_int64_t n = zip_get_num_entries(z, 0);
  // A negative count becomes zero, as the cast would otherwise turn it into a huge number.
  return ZipReader(z, n < 0 ? 0 : static_cast<uint64_t>(n));
}

ZipReader::ZipReader(zip* archive, uint64_t count) : archive_(archive), count_(count) {
  // The table of entries is only made for archives within the limit; larger ones are refused.
  if (count_ <= kMaxArchiveEntries) entries_.resize(count_);
}
// Leaves the source without a handle, so its destructor discards nothing and the archive is
// released once.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      count_(other.count_),
      entries_(std::move(other.entries_)),
      by_name_(std::move(other.by_name_)) {}
ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    // The old handle is released before it is overwritten. The self-assignment test above keeps
    // the reader from discarding the archive it is about to keep.
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    count_ = other.count_;
    entries_ = std::move(other.entries_);
    by_name_ = std::move(other.by_name_);
  }
  return *this;
}
ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

void ZipReader::load(uint64_t index) {
  // Grows only for a reader over the limit or an index past the count. Growing may move the table
  // and leave earlier references from entry dangling; within the limit they stay valid.
  if (index >= entries_.size()) entries_.resize(index + 1);
  if (entries_[index]) return;
  ZipEntry e;
  zip_stat_t st;
  zip_stat_init(&st);
  // The raw flag asks for the name's bytes undecoded, leaving the choice of encoding to
  // decode_entry_name. If the call fails, the entry is stored with an empty name.
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) == 0) {
    if ((st.valid & ZIP_STAT_NAME) && st.name) e.raw = st.name;
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
  }
  e.name = normalize_entry_name(e.raw);
  e.is_folder = !e.raw.empty() && (e.raw.back() == '/' || e.raw.back() == '\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  // Unix archives keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, whose type
  // bits 0xA000 mean a symbolic link. Entries marked for another system are not read this way.
  if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    e.is_link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  entries_[index] = std::move(e);
}

const ZipEntry& ZipReader::entry(uint64_t index) {
  load(index);
  return *entries_[index];
}

std::optional<uint64_t> ZipReader::find(std::string_view name) {
  if (!by_name_) {
    by_name_.emplace();
    const uint64_t n = std::min(count_, kMaxArchiveEntries);
    by_name_->reserve(n);
    // try_emplace keeps the first of several entries with the same name. Keys are normalized
    // names, so a lookup needs '/' and the exact case.
    for (uint64_t i = 0; i < n; ++i) by_name_->try_emplace(entry(i).name, i);
  }
  auto it = by_name_->find(std::string(name));
  if (it == by_name_->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ZipReader::check_open(uint64_t index) {
  // Opens the entry and closes it again without reading. This catches what libzip cannot open,
  // such as an unsupported compression method; damaged data shows only in stream.
  std::unique_ptr<zip_file_t, ZipEntryCloser> f(zip_fopen_index(archive_, index, 0));
  if (!f) return zip_reader_text(zip_get_error(archive_));
  return std::nullopt;
}

Result<uint64_t, EntryReadError> ZipReader::stream(uint64_t index, uint64_t budget, size_t buffer_size,
                                                   const std::function<bool(std::string_view)>& sink) {
  const uint64_t declared = entry(index).size;
  std::unique_ptr<zip_file_t, ZipEntryCloser> f(zip_fopen_index(archive_, index, 0));
  if (!f) return err(EntryReadError{EntryReadError::Kind::Open, zip_reader_text(zip_get_error(archive_))});
  // At least one byte, since a read into an empty buffer returns 0 and would look like the end of
  // the entry.
  std::string buffer(std::max<size_t>(buffer_size, 1), '\0');
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buffer.data(), buffer.size());
    if (n < 0) return err(EntryReadError{EntryReadError::Kind::Read, zip_reader_text(zip_file_get_error(f.get()))});
    if (n == 0) break;
    const auto got = static_cast<uint64_t>(n);
    // Our own count: the declared size and the caller's budget are checked before the chunk
    // is handed over, so a lying entry never writes more than it may.
    if (total + got > declared || total + got > budget)
      return err(EntryReadError{EntryReadError::Kind::TooLarge, "解压出来的数据超过了上限"});
    // With 100,000 bytes declared and a buffer of 65,536, a full first chunk leaves room for
    // 34,464 more; one byte beyond that ends as TooLarge before the sink sees its chunk.
    total += got;
    // The sink gives only yes or no, so whoever supplied it must keep the cause, as
    // extract_entry_to_file does in write_error.
    if (!sink(std::string_view(buffer.data(), static_cast<size_t>(n))))
      return err(EntryReadError{EntryReadError::Kind::Sink, {}});
  }
  return total;
}

std::optional<std::string> ZipReader::read(std::string_view name, uint64_t limit) {
  auto index = find(name);
  // Missing, too large, a link or failing later in stream: the caller gets the same nullopt.
  // Testing the declared size first also bounds the reserve below by `limit`.
  if (!index || entry(*index).size > limit || entry(*index).is_link) return std::nullopt;
  std::string out;
  out.reserve(static_cast<size_t>(entry(*index).size));
  auto got = stream(*index, limit, 65536, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (!got) return std::nullopt;
  return out;
}

Result<uint64_t, ExtractError> extract_entry_to_file(ZipReader& archive, uint64_t index,
                                                     const std::filesystem::path& target, uint64_t& budget,
                                                     size_t buffer_size) {
  // Carries the system code with the Sink kind, the pair extract_world_entries turns into an Io
  // error.
  auto io_failure = [](std::error_code ec) {
    return err(ExtractError{EntryReadError{EntryReadError::Kind::Sink, ec.message()}, ec});
  };
  std::error_code ec;
  // Archives may list a file without listing its folder, so the parents are made here.
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return io_failure(ec);
  int fd = -1;
  do {
    // O_NOFOLLOW refuses a link standing at the target's own name. O_TRUNC means a second entry
    // with the same path replaces the first one's content.
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_failure(std::error_code(errno, std::generic_category()));
  std::error_code write_error;
  auto got = archive.stream(index, budget, buffer_size, [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error = std::error_code(errno, std::generic_category());
        return false;
      }
      // write may take fewer bytes than asked, so the rest goes round again: of 65,536 with 40,000
      // taken, 25,536 remain.
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  });
  // Closed before looking at the result, so failures do not leak the descriptor. Its own result
  // matters as well, because some file systems report a failed write only on close.
  const bool closed = ::close(fd) == 0;
  if (!got) {
    if (got.error().kind == EntryReadError::Kind::Sink) return io_failure(write_error);
    return err(ExtractError{std::move(got.error()), {}});
  }
  if (!closed) return io_failure(std::error_code(errno, std::generic_category()));
  // Charged only on success, by the bytes really written and not the declared size. After a
  // failure the budget is unchanged and the partial file stays for the caller to remove.
  budget -= *got;
  return *got;
}

}  // namespace launcher_core::content::archives
