/*
 * Gives tests a folder of their own and short ways to fill it and look into it. Reading a file or
 * making the empty ones throws on failure, while the listings and counts take error codes: a
 * missing folder looks empty, and a walk cut short returns what it had found.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/uuid.h"
#include "core/fs/set_aside.h"

namespace orvi_test {

// The fresh uuid in the name keeps tests that run at the same time apart.
TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("orvi-test-" + launcher_core::uuid::new_simple());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the missing parent folders first and replaces the content of a file already there. A bare
// name has no parent to make.
void write_file(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// Folders are listed as well as files: a/b.txt gives "a" and "a/b.txt".
std::set<std::string> tree_of(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().lexically_relative(dir).string());
  return out;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// Two folders of three files with ".txt" give d0/f0.txt to d1/f2.txt, six files.
void write_empty_files(const std::filesystem::path& dir, size_t folders, size_t per_folder, std::string_view suffix) {
  for (size_t d = 0; d < folders; ++d) {
    const std::filesystem::path folder = dir / ("d" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < per_folder; ++i) {
      const std::string name = "f" + std::to_string(i) + std::string(suffix);
      const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot make " + (folder / name).string());
      ::close(fd);
    }
  }
}

// The type test follows links, so a link to a regular file counts as one.
size_t files_below(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    n += it->is_regular_file();
  return n;
}

// The name test is the launcher's own, so the count follows its naming.
size_t set_aside_entries(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    n += launcher_core::fs::is_set_aside_name(it->path().filename().string());
  return n;
}

std::set<std::string> listed_worlds(const std::filesystem::path& saves) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from the walk's error, so one entry that cannot be looked into does not end the
    // listing.
    std::error_code lec;
    if (std::filesystem::exists(it->path() / "level.dat", lec) || std::filesystem::exists(it->path() / "level.dat_old", lec))
      out.insert(it->path().filename().string());
  }
  return out;
}

std::set<std::string> incoming_worlds(const std::filesystem::path& saves) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(".qorn-incoming-")) out.insert(it->path().filename().string());
  return out;
}

}  // namespace orvi_test
