#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/uuid.h"

namespace orvi_test {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("orvi-test-" + launcher_core::uuid::new_simple());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::set<std::string> tree_of(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().lexically_relative(dir).string());
  return out;
}

}  // namespace orvi_test
