// The screenshots the game saved for an instance (`launcher_core::saves`): the .png and .jpg files
// (any letter case) of its game directory's "screenshots" folder, each with its name and time,
// newest first. Reading never fails and creates nothing: a missing or unreadable folder has no
// screenshots. Blocking; callers run it on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher_core::saves {

struct Screenshot {
  std::filesystem::path path;
  std::string name;       // the file name, invalid UTF-8 replaced
  double taken_at = 0;    // last write, whole ms since the Unix epoch; 0 for a time before it
};

// The last-write time in whole milliseconds since the Unix epoch, 0 before it.
double file_time_ms(std::filesystem::file_time_type t);

// Newest first; equal times keep the folder listing's order. Every file is returned.
std::vector<Screenshot> list_screenshots(const std::filesystem::path& game_dir);

}  // namespace launcher_core::saves
