/*
 * Writes pack archives through libzip and can afterwards patch one size field in the finished
 * file, which libzip itself would always state truthfully. Any libzip failure surfaces as an
 * exception.
 */
#include "support/pack_files.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace orvi_test {

void write_pack(const std::filesystem::path& path, const std::vector<PackEntry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_int64_t index = -1;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // libzip reads the buffer only at zip_close and then releases it with free, so it gets a
      // malloc copy; an empty entry passes null and nothing to free.
      void* copy = e.content.empty() ? nullptr : malloc(e.content.size());
      if (copy) memcpy(copy, e.content.data(), e.content.size());
      zip_source_t* src = zip_source_buffer(za, copy, e.content.size(), copy ? 1 : 0);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      // A successful add hands the source over to the archive; only after a failed one is it still
      // ours to free.
      if (index < 0) zip_source_free(src);
      else if (e.stored) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (index < 0) {
      zip_discard(za);
      throw std::runtime_error("zip add failed");
    }
    if (e.unix_mode) {
      const zip_uint8_t opsys = e.made_on_dos ? ZIP_OPSYS_DOS : ZIP_OPSYS_UNIX;
      // The Unix mode sits in the upper 16 bits of the attributes: 0120777 is 0xA1FF and becomes
      // 0xA1FF0000.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, opsys, *e.unix_mode << 16);
    }
  }
  // The archive is written here, and a failed close leaves the handle open, so it has to be
  // discarded.
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
}

void set_stated_size(const std::filesystem::path& path, const std::string& entry_name, uint32_t size) {
  std::string bytes = read_file(path);
  // Central directory headers: signature PK\1\2, uncompressed size at offset 24, name length at
  // 28, the name at 46.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const auto u16 = [&](size_t o) { return static_cast<uint8_t>(bytes[o]) | (static_cast<uint8_t>(bytes[o + 1]) << 8); };
    const size_t name_len = u16(at + 28);
    if (bytes.compare(at + 46, name_len, entry_name) != 0) continue;
    // Little-endian, lowest byte first: 300 is stored as 2c 01 00 00. The local header and the
    // data stay as they were.
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    write_file(path, bytes);
    return;
  }
  throw std::runtime_error("entry not in central directory: " + entry_name);
}

nlohmann::json modern_mrpack_index(const std::string& version) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Pack"},
          {"files", nlohmann::json::array()}, {"dependencies", {{"minecraft", kModernId}}}};
}

}  // namespace orvi_test
