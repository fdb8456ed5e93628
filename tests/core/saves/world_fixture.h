// Worlds built at test time: a level.dat written through the NBT codec and gzip, plus files.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <string>

#include "core/sync/nbt.h"
#include "support/temp_dir.h"

namespace orvi_test::worlds {

inline std::string gzip_bytes(const std::string& raw) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, raw.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// level.dat bytes of {"": {Data: data}}.
inline std::string level_dat_bytes(launcher_core::sync::TagCompound data) {
  launcher_core::sync::TagCompound root;
  root.emplace("Data", launcher_core::sync::Tag(std::move(data)));
  return gzip_bytes(launcher_core::sync::nbt_write_root(launcher_core::sync::Tag(std::move(root))).value());
}

// saves/<folder> with a level.dat naming it `name` and a region file.
inline std::filesystem::path make_world(const std::filesystem::path& game_dir, const std::string& folder,
                                        const std::string& name = "World", const std::string& region = "chunks") {
  const auto dir = game_dir / "saves" / folder;
  launcher_core::sync::TagCompound data;
  data.emplace("LevelName", launcher_core::sync::Tag(std::string(name)));
  write_file(dir / "level.dat", level_dat_bytes(std::move(data)));
  write_file(dir / "region" / "r.0.0.mca", region);
  return dir;
}

}  // namespace orvi_test::worlds
