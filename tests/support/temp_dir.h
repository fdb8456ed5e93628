// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace orvi_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
// What lies under `dir`, each path relative to it (links not followed).
std::set<std::string> tree_of(const std::filesystem::path& dir);
// The names of the entries directly in `dir`.
std::set<std::string> names_in(const std::filesystem::path& dir);
// `folders` folders d0, d1, ... in `dir`, each with `per_folder` empty files f0<suffix>, f1<suffix>, ...
// (a large tree made quickly); the number of regular files below a folder.
void write_empty_files(const std::filesystem::path& dir, size_t folders, size_t per_folder, std::string_view suffix = {});
size_t files_below(const std::filesystem::path& dir);
// The entries directly in `dir` that a removal set aside and has not removed yet.
size_t set_aside_entries(const std::filesystem::path& dir);
// The folders of a saves folder that the game would list as worlds (each holding a "level.dat" or
// a "level.dat_old"), hidden ones included; and its incoming folders (a world being placed).
std::set<std::string> listed_worlds(const std::filesystem::path& saves);
std::set<std::string> incoming_worlds(const std::filesystem::path& saves);

}  // namespace orvi_test
