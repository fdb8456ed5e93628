/*
 * Points XDG_DATA_HOME at one temporary folder, made on the first call and shared by later ones.
 */
#include "support/trash_home.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace orvi_test {

const std::filesystem::path& trash_data_home() {
  static TempDir dir;
  static const bool set = [] {
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    return true;
  }();
  (void)set;
  return dir.path();
}

}  // namespace orvi_test
