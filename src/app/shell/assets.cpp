/*
 * Finds an embedded interface file by its exact path and inflates its gzip data in one pass, into
 * a buffer of the length recorded in the table.
 */
#include "app/shell/assets.h"

#include <zlib.h>

namespace launcher_app::shell {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& a : table) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::optional<std::string> gunzip_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  z_stream zs{};
  // The added 16 makes zlib expect a gzip header and trailer instead of its own format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(asset.gzip_data);
  zs.avail_in = static_cast<uInt>(asset.gzip_size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && zs.total_out == asset.size;
  inflateEnd(&zs);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace launcher_app::shell
