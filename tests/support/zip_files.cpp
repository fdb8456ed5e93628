#include "support/zip_files.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"

namespace orvi_test {

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  std::filesystem::create_directories(path.parent_path());
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_GUESS);
      continue;
    }
    // libzip copies nothing until zip_close, so the buffer must stay: keep it in the source.
    // An empty entry has no buffer to hand over (libzip would not free one of length zero).
    void* copy = content.empty() ? nullptr : malloc(content.size());
    if (copy) memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(za, copy, content.size(), copy ? 1 : 0);
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
}

std::string zip_bytes(const ZipEntries& entries) {
  TempDir dir;
  write_zip(dir / "a.zip", entries);
  return read_file(dir / "a.zip");
}

}  // namespace orvi_test
