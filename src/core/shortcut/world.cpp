#include "core/shortcut/world.h"

#include <zlib.h>

#include <cstdint>

#include "core/fs/read_file.h"
#include "core/text/unicode.h"

namespace launcher_core::shortcut {

namespace {

constexpr size_t kMaxDatBytes = 8u << 20;
constexpr size_t kMaxInflatedBytes = 32u << 20;
constexpr int kMaxNbtDepth = 64;

std::optional<std::string> gunzip(std::string_view in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kMaxInflatedBytes) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// A bounds-checked reader of big-endian NBT.
struct Nbt {
  std::string_view d;
  size_t p = 0;
  bool ok = true;

  bool need(size_t n) {
    if (!ok || d.size() - p < n) ok = false;
    return ok;
  }
  uint64_t num(int bytes) {
    if (!need(size_t(bytes))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[p++]);
    return v;
  }
  std::string_view str() {
    const size_t n = num(2);
    if (!need(n)) return {};
    std::string_view s = d.substr(p, n);
    p += n;
    return s;
  }
  void skip_array(int elem) {
    const auto len = static_cast<int32_t>(num(4));
    if (len < 0 || !need(size_t(len) * elem)) {
      ok = false;
      return;
    }
    p += size_t(len) * elem;
  }
  void skip(int type, int depth) {
    if (depth > kMaxNbtDepth) ok = false;
    if (!ok) return;
    switch (type) {
      case 1: num(1); break;
      case 2: num(2); break;
      case 3: case 5: num(4); break;
      case 4: case 6: num(8); break;
      case 7: skip_array(1); break;
      case 8: str(); break;
      case 9: {
        const int elem = int(num(1));
        const auto len = static_cast<int32_t>(num(4));
        if (len < 0) ok = false;
        for (int32_t i = 0; ok && i < len; ++i) skip(elem, depth + 1);
        break;
      }
      case 10:
        while (ok) {
          const int t = int(num(1));
          if (t == 0) break;
          str();
          skip(t, depth + 1);
        }
        break;
      case 11: skip_array(4); break;
      case 12: skip_array(8); break;
      default: ok = false;
    }
  }
  // Walks a compound's entries; `f(type, name)` returns true when it consumed the payload.
  template <class F>
  void entries(int depth, F&& f) {
    while (ok) {
      const int t = int(num(1));
      if (!ok || t == 0) return;
      const std::string_view name = str();
      if (!f(t, name)) skip(t, depth + 1);
    }
  }
};

}  // namespace

paths::PathResult world_folder_path(const std::filesystem::path& game_dir, std::string_view world) {
  return paths::join_relative_safe(game_dir / "saves", world);
}

std::optional<std::string> level_name_from_dat(std::string_view gzipped) {
  auto raw = gunzip(gzipped);
  if (!raw) return std::nullopt;
  Nbt r{*raw};
  if (r.num(1) != 10) return std::nullopt;
  r.str();
  std::optional<std::string> found;
  r.entries(0, [&](int type, std::string_view name) {
    if (type != 10 || name != "Data" || found) return false;
    r.entries(1, [&](int t, std::string_view key) {
      if (t != 8 || key != "LevelName") return false;
      found = std::string(r.str());
      return true;
    });
    return true;
  });
  if (!found) return std::nullopt;
  std::string name(text::trim(text::from_utf8_lossy(*found)));
  if (name.empty()) return std::nullopt;
  return name;
}

std::string read_level_name(const std::filesystem::path& game_dir, std::string_view world) {
  if (auto folder = world_folder_path(game_dir, world)) {
    if (auto bytes = fs::read_regular_file(*folder / "level.dat", kMaxDatBytes)) {
      if (auto name = level_name_from_dat(*bytes)) return *name;
    }
  }
  return std::string(world);
}

}  // namespace launcher_core::shortcut
