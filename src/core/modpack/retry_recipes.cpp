/*
 * Wraps the pack-file starter so that a retry first looks for its pack on disk and ends with a
 * fixed error when it is gone.
 */
#include "core/modpack/retry_recipes.h"

#include <filesystem>
#include <system_error>

namespace launcher_core::modpack {

jobs::JobError pack_missing_error() {
  return {jobs::JobError::Kind::Starter, "jobs.pack_missing",
          "整合包文件不在原来的位置了，请重新导入", std::nullopt};
}

void add_modpack_file_starter(jobs::RetryStarters& starters,
                              jobs::RecipeStarter<RetryModpackFile> starter) {
  starters.add<RetryModpackFile>(
      std::string(kModpackFileRecipe),
      [starter = std::move(starter)](const RetryModpackFile& r) -> Result<std::string, jobs::JobError> {
        std::error_code ec;
        // With `ec` the check does not throw; a folder, or a path whose status cannot be read,
        // counts as missing too.
        if (!std::filesystem::is_regular_file(std::filesystem::path(r.path), ec))
          return err(pack_missing_error());
        return starter(r);
      });
}

}  // namespace launcher_core::modpack
