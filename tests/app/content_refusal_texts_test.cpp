// What an English player reads when the launcher refuses a content change: each refusal, made by the
// content library the way a command meets it, keeps the code its command table names and is worded
// with its cause and what to do (the file named), never as the bare "The content change failed.".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/services/content.h"
#include "app/services/worlds.h"
#include "core/content/changes.h"
#include "core/content/restore.h"
#include "core/content/rollback.h"
#include "core/content/snapshot.h"
#include "core/claims/claim.h"
#include "core/claims/scan.h"
#include "core/drops/install_content.h"
#include "core/saves/backup_index.h"
#include "support/english_text.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using content::ContentKind;
using launcher_app::services::app_error_from_content_error;

namespace {

struct Refusal {
  const char* what;
  std::function<launcher_core::Status<content::ContentError>(const content::ContentPaths&)> make;
  std::string english;  // a part of the English text that tells the cause and what to do
  std::string code = "content.failed";
};

}  // namespace

TEST(ContentRefusalTexts, EachRefusalSaysItsCauseAndWhatToDoInEnglish) {
  orvi_test::TempDir dir;
  // A wait for a file still to be collected, ended by a close or by a cancel.
  const auto wait_for_claims = [&](bool closed) {
    namespace claims = launcher_core::claims;
    claims::ClaimOpening o;
    o.id = "c1";
    o.job_id = "j1";
    o.title = launcher_core::shown_text("装模组", "jobText.title.named", {{"name", "装模组"}});
    o.entries.push_back({claims::ManualFile{}, claims::ClaimState::waiting()});
    o.store_dir = dir / "claim-store";
    claims::Claim claim(std::move(o));
    claim.with_state([closed](claims::Claim::State& s) { s.closed = closed; });
    launcher_core::jobs::CancelToken token;
    if (!closed) token.cancel();
    return claims::wait_for_claims(claim, token);
  };
  const content::ContentPaths paths{dir / "i", dir / ".qorn-store", {}};
  orvi_test::write_file(paths.root / "mods" / "twin.jar", "T1");
  orvi_test::write_file(paths.root / "mods" / "twin.jar.disabled", "T2");
  std::filesystem::create_directories(paths.root / "shaderpacks" / "folder");
  const auto status = [](auto result) -> launcher_core::Status<content::ContentError> {
    if (!result) return launcher_core::err(result.error());
    return launcher_core::ok_unit();
  };
  const Refusal refusals[] = {
      {"a mod under both names",
       [&](const auto& p) { return status(content::set_content_enabled(p, ContentKind::Mod, {"twin.jar"}, false)); },
       "Both \"twin.jar\" and \"twin.jar.disabled\" are in the folder", "content.twin_files"},
      {"a missing file",
       [&](const auto& p) { return status(content::remove_content(p, ContentKind::Mod, {"gone.jar"})); },
       "The file \"gone.jar\" is not in the instance"},
      {"a bad name",
       [&](const auto& p) { return status(content::remove_content(p, ContentKind::Mod, {"a/b.jar"})); },
       "\"a/b.jar\" cannot be used"},
      {"a folder pack removed",
       [&](const auto& p) { return content::remove_content_item(p, ContentKind::Shader, "folder"); },
       "delete it by hand"},
      {"a folder pack locked",
       [&](const auto& p) { return content::set_content_locked(p, ContentKind::Shader, "folder", true); },
       "only files can have their version locked"},
      {"an unknown change undone",
       [&](const auto& p) { return content::rollback_history_entry(p, "0123"); },
       "no longer in the change history"},
      {"a return with no state kept",
       [&](const auto& p) {
         content::FileHashes hashes;
         return status(content::snapshot::restore_saved_snapshot(p, hashes));
       },
       "no saved state to go back to"},
      {"a dropped file whose name is not UTF-8",
       [&](const auto& p) {
         orvi_test::write_file(dir / "drop" / "\xff.jar", "J");
         return status(launcher_core::drops::install_dropped_content(p, {{dir / "drop" / "\xff.jar", std::nullopt, ContentKind::Mod}}));
       },
       "rename the file"},
      {"missing files asked for after their collecting ended",
       [&](const auto&) { return status(wait_for_claims(true)); }, "has ended"},
      {"missing files asked for after a cancel", [&](const auto&) { return status(wait_for_claims(false)); },
       "was cancelled"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    const auto refused = r.make(paths);
    ASSERT_FALSE(refused);
    const auto error = app_error_from_content_error(refused.error());
    EXPECT_EQ(error.code, r.code);
    const std::string english = orvi_test::english_text(error.local_text(), error.message);
    EXPECT_NE(english.find(r.english), std::string::npos) << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  }
}

// A file the content library cannot read or rename is "content.failed" in a change and
// "content.file_failed" in an install plan; both name the file in English.
TEST(ContentRefusalTexts, AFailedFileOperationNamesItsFileUnderItsCommandsCode) {
  const auto failed = content::ContentError::io("/g/mods/a.jar", std::make_error_code(std::errc::permission_denied));
  const struct {
    launcher_app::AppError error;
    const char* code;
  } cases[] = {
      {app_error_from_content_error(failed), "content.failed"},
      {launcher_app::services::app_error_from_plan_error(failed), "content.file_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.code, c.code);
    const std::string english = orvi_test::english_text(c.error.local_text(), c.error.message);
    EXPECT_NE(english.find("A file operation failed: /g/mods/a.jar"), std::string::npos) << english;
  }
}

// A backup found damaged while it is being made is told as a backup not kept, a damaged one met
// otherwise as a backup not restored.
TEST(ContentRefusalTexts, ADamagedBackupIsToldByWhatWasBeingDone) {
  using launcher_app::services::BackupWork;
  const auto damaged = launcher_core::saves::BackupError::corrupt("条目超过 200000 个，不像一个世界");
  const struct {
    BackupWork work;
    const char* says;
    const char* never;
  } cases[] = {
      {BackupWork::Make, "so it was not kept", "restored"},
      {BackupWork::Other, "so it was not restored", "not kept"},
  };
  for (const auto& c : cases) {
    const auto error = launcher_app::services::app_error_from_backup_error(damaged, c.work);
    EXPECT_EQ(error.code, "backup.damaged");
    const std::string english = orvi_test::english_text(error.local_text(), error.message);
    EXPECT_NE(english.find(c.says), std::string::npos) << english;
    EXPECT_EQ(english.find(c.never), std::string::npos) << english;
  }
}
