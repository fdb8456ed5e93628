/*
 * Gives image files URLs that carry a random token instead of a path, and serves requests for
 * them. url_for fills two maps, path to token and token to path; serve_image_request goes back
 * through lookup, so only files that were given a URL can be asked for.
 */
#include "app/services/images.h"

#include "app/services/instances.h"
#include "base/uuid.h"

namespace launcher_app::services {

std::string ImageTokens::url_for(const std::filesystem::path& file) {
  // One lock spans the lookup and both inserts, so a path keeps a single token and the maps stay
  // in step.
  std::lock_guard lock(mutex_);
  auto found = by_path_.find(file);
  if (found != by_path_.end()) return std::string(kImagePathPrefix) + found->second;
  std::string token = launcher_core::uuid::new_simple();
  by_token_.emplace(token, file);
  by_path_.emplace(file, token);
  return std::string(kImagePathPrefix) + token;
}

std::optional<std::filesystem::path> ImageTokens::lookup(std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto found = by_token_.find(token);
  if (found == by_token_.end()) return std::nullopt;
  return found->second;
}

std::string image_url(const AppState& state, const std::filesystem::path& file) {
  // Without the token store the URL is empty.
  return state.images ? state.images->url_for(file) : std::string();
}

launcher_core::image::ImageAnswer serve_image_request(const AppState& state, std::string_view path_and_query) {
  const auto request = launcher_core::image::parse_image_request(path_and_query);
  std::optional<std::filesystem::path> file = state.images ? state.images->lookup(request.token) : std::nullopt;
  // An unknown token and an absent store both end in 404.
  if (!file) return launcher_core::image::ImageAnswer{404, "", ""};
  return launcher_core::image::serve_image(*file, request.width, current_game_dir(state));
}

}  // namespace launcher_app::services
