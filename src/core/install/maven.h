// Where library files come from: the official library store, the Forge maven and Maven Central,
// the normalisation of a library's own repository base (plain-HTTP and old forms of those hosts
// become their HTTPS bases), and the ordered candidate addresses of one library file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::install {

inline constexpr std::string_view kLibraryStoreBase = "https://libraries.minecraft.net";
inline constexpr std::string_view kForgeMavenBase = "https://maven.minecraftforge.net";
inline constexpr std::string_view kMavenCentralBase = "https://repo1.maven.org/maven2";

// Trims white space and trailing '/', then maps the known plain-HTTP and old forms of the
// library store, the Forge maven and Maven Central to their HTTPS bases (ASCII case ignored).
// Any other text comes back trimmed; a blank text gives "".
std::string normalize_maven_base(std::string_view base);

// The candidate URLs of a library file, without duplicates: the normalised own base + "/" + path
// (when it is not empty), the library store + "/" + path, and, when there is no own base or it is
// on the Forge maven's domain, the Forge maven and Maven Central.
std::vector<std::string> library_download_url(std::optional<std::string_view> own_base,
                                              std::string_view relative_path);

}  // namespace launcher_core::install
