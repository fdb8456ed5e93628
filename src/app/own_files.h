// What the launcher itself writes at the top of its data folder and of its local-data folder that
// is no player's work: records it makes again, caches, what it fetched or learnt and fetches or
// learns again. Each writer declares its names here beside the code that writes them (a subsystem
// in its `Module`, the start and the shell beside their own writes), and what reads a folder for
// the player's work (app/earlier_data_folder.h) reads these declarations, so a name a writer adds
// is never taken for the player's. The launcher's notes and the temporary names of its writes
// (".qorn-…") are its own everywhere and need no declaration.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace launcher_app {

struct OwnFiles {
  std::vector<std::string_view> data{};   // at the top of the data folder
  std::vector<std::string_view> local{};  // at the top of the local-data folder (the web view's profile)

  OwnFiles& add(const OwnFiles& more) {
    data.insert(data.end(), more.data.begin(), more.data.end());
    local.insert(local.end(), more.local.begin(), more.local.end());
    return *this;
  }
};

// The names in one folder the launcher knows as its own.
inline bool is_own_name(const std::vector<std::string_view>& names, std::string_view name) {
  return name.starts_with(".qorn-") || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace launcher_app
