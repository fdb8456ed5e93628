// The image scheme's token map: local pictures are handed to the interface as a URL that names
// only a random token ("/qorn-image/<token>" on the browser bridge; 32 hex digits of a random
// version-4 UUID) that a path keeps for the run, however it is spelt; the scheme's handler serves
// registered tokens only and refuses everything else with 404.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "core/image/thumbnail.h"

namespace launcher_app::services {

inline constexpr std::string_view kImagePathPrefix = "/qorn-image/";

class ImageTokens {
 public:
  // The URL of a picture; a path registered before keeps its token.
  std::string url_for(const std::filesystem::path& file);
  std::optional<std::filesystem::path> lookup(std::string_view token) const;

 private:
  mutable std::mutex mutex_;  // guards: by_token_, by_path_
  std::map<std::string, std::filesystem::path, std::less<>> by_token_;
  std::map<std::filesystem::path, std::string> by_path_;
};

// The URL of a picture through the state's token map (built by the setup step).
std::string image_url(const AppState& state, const std::filesystem::path& file);

// Answers one request of the image scheme ("<token>?w=<width>"): 404 for a token that is not
// registered, else as launcher_core::image::serve_image. Blocking.
launcher_core::image::ImageAnswer serve_image_request(const AppState& state, std::string_view path_and_query);

}  // namespace launcher_app::services
