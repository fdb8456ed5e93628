// The interface files compiled into the executable: each is stored gzip-compressed together with
// its content type. The table is generated at build time from the Vite output (`ui/`); the shell
// serves it from memory.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher_app::shell {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-abc123.js"
  std::string_view content_type;  // "text/html; charset=utf-8"
  const unsigned char* gzip_data;
  std::size_t gzip_size;
  std::size_t size;  // uncompressed length
};

using AssetTable = std::span<const EmbeddedAsset>;

// The asset for a request path ("/" means "/index.html"); none when absent.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// Inflates one asset's gzip data; none when the data is damaged.
std::optional<std::string> gunzip_asset(const EmbeddedAsset& asset);

}  // namespace launcher_app::shell

// Defined by the generated asset library linked into the executable.
namespace launcher_ui {
launcher_app::shell::AssetTable embedded_assets();
}
