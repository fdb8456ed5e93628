/*
 * Checks which folder is reported and whether it counts as custom: a chosen folder that exists
 * wins, then the downloads folder, then none.
 */
#include <gtest/gtest.h>

#include "core/jobs/claim_folder.h"
#include "support/temp_dir.h"

using namespace launcher_core::jobs;
namespace stdfs = std::filesystem;

TEST(ClaimFolder, EffectiveFolderAndInfo) {
  orvi_test::TempDir dir;
  auto chosen = dir / "chosen";
  stdfs::create_directories(chosen);
  orvi_test::write_file(dir / "a-file", "x");
  std::optional<stdfs::path> downloads = dir / "Downloads";

  EXPECT_EQ(build_claim_folder_info(std::nullopt, std::nullopt), (ClaimFolderInfo{std::nullopt, false}));
  EXPECT_EQ(build_claim_folder_info(std::nullopt, downloads),
            (ClaimFolderInfo{downloads->string(), false}));
  EXPECT_EQ(build_claim_folder_info(chosen.string(), downloads), (ClaimFolderInfo{chosen.string(), true}));
  // The flag says that a folder was chosen, not that it is in use: it stays true while the path
  // falls back. A plain file is treated like a deleted folder.
  EXPECT_EQ(build_claim_folder_info((dir / "deleted").string(), downloads),
            (ClaimFolderInfo{downloads->string(), true}));
  EXPECT_EQ(build_claim_folder_info((dir / "a-file").string(), std::nullopt),
            (ClaimFolderInfo{std::nullopt, true}));
  EXPECT_EQ(launcher_core::json::to_json(ClaimFolderInfo{std::nullopt, false}), R"({"path":null,"custom":false})");
}
