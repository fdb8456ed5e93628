#include "support/zip_files.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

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

#include <zlib.h>

namespace orvi_test {

namespace {

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// `data` deflated with the window bits given: -15 a raw stream, 31 a gzip one.
std::string deflated_with(const std::string& data, int window_bits) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string raw_deflate(const std::string& data) { return deflated_with(data, -15); }
std::string gzip_bytes(const std::string& data) { return deflated_with(data, 31); }

void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
  std::string body;
  std::string central;
  bool need_zip64 = entries.size() > 0xFFFF;
  for (const auto& e : entries) {
    const bool deflated = e.deflate || e.deflated;
    const std::string stored = e.deflated ? *e.deflated : e.deflate ? raw_deflate(e.data) : e.data;
    const uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const uint64_t size = e.declared_size.value_or(e.data.size());
    const uint32_t version = e.zip64 ? 45 : 20;
    need_zip64 = need_zip64 || e.zip64;
    std::string extra;
    if (e.zip64) {
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, stored.size());
    }
    const uint64_t offset = body.size();
    auto header = [&](std::string& out, bool central_record) {
      put32(out, central_record ? 0x02014b50 : 0x04034b50);
      if (central_record) put16(out, (3u << 8) | version);
      put16(out, version);
      put16(out, e.encrypted ? 1 : 0);
      put16(out, deflated ? 8 : 0);
      put16(out, 0);
      put16(out, 0x21);
      put32(out, crc);
      put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(stored.size()));
      put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
      put16(out, static_cast<uint32_t>(e.name.size()));
      put16(out, static_cast<uint32_t>(extra.size()));
      if (central_record) {
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.unix_mode.value_or(0100644) << 16);
        put32(out, static_cast<uint32_t>(offset));
      }
      out += e.name;
      out += extra;
    };
    header(body, false);
    body += stored;
    header(central, true);
  }
  const uint64_t cd_offset = body.size();
  std::string out = body + central;
  if (need_zip64) {
    const uint64_t record = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  const uint32_t small_count = need_zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size());
  put16(out, small_count);
  put16(out, small_count);
  put32(out, need_zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
  put32(out, need_zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(cd_offset));
  put16(out, 0);
  write_file(path, out);
}

RawZipEntry crc_broken_entry(std::string name, uint64_t zeros) {
  static std::mutex lock;
  static std::map<uint64_t, std::pair<std::string, uint32_t>> made;  // size: deflated, true CRC
  std::lock_guard held(lock);
  auto found = made.find(zeros);
  if (found == made.end()) {
    const std::string data(static_cast<size_t>(zeros), '\0');
    const auto crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    found = made.emplace(zeros, std::pair{raw_deflate(data), crc}).first;
  }
  RawZipEntry e;
  e.name = std::move(name);
  e.deflated = found->second.first;
  e.declared_size = zeros;
  e.crc = found->second.second ^ 1u;
  return e;
}

void write_broken_nested_jars_mod(const std::filesystem::path& path, size_t per_list, const ZipEntries& after) {
  constexpr uint64_t kNested = 16 * 1024 * 1024;
  std::vector<RawZipEntry> entries;
  std::string fabric = R"({"id":"hostile","version":"1.0","jars":[)";
  std::string quilt = R"({"quilt_loader":{"id":"hostile","jars":[)";
  std::string jarjar = R"({"jars":[)";
  for (size_t i = 0; i < per_list; ++i) {
    const std::string n = std::to_string(i);
    const std::string sep = i ? "," : "";
    fabric += sep + R"({"file":"META-INF/jars/a)" + n + R"(.jar"})";
    quilt += sep + R"("META-INF/jars/b)" + n + R"(.jar")";
    jarjar += sep + R"({"path":"META-INF/jars/c)" + n + R"(.jar"})";
    for (const char* list : {"a", "b", "c"})
      entries.push_back(crc_broken_entry("META-INF/jars/" + std::string(list) + n + ".jar", kNested));
  }
  for (const auto& [name, bytes] : after) {
    fabric += std::string(fabric.ends_with("[") ? "" : ",") + R"({"file":")" + name + R"("})";
    entries.push_back({name, bytes});
  }
  entries.push_back({"fabric.mod.json", fabric + "]}", true});
  entries.push_back({"quilt.mod.json", quilt + "]}}", true});
  entries.push_back({"META-INF/jarjar/metadata.json", jarjar + "]}", true});
  write_raw_zip(path, entries);
}

RawZipEntry link_entry(std::string name, std::string target) {
  RawZipEntry e;
  e.name = std::move(name);
  e.data = std::move(target);
  e.unix_mode = 0120777;
  return e;
}

std::vector<RawZipEntry> many_entries(uint64_t count, const std::string& prefix) {
  std::vector<RawZipEntry> out(count);
  for (uint64_t i = 0; i < count; ++i) out[i].name = prefix + std::to_string(i);
  return out;
}

}  // namespace orvi_test
