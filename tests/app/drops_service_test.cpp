// The drop intake in the application state: with a manual-download claim open, dropped files go
// to the newest claim and nothing is recognised; without one, the drop is read and listed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/events.h"
#include "app/recording_sink.h"
#include "app/services/claims.h"
#include "app/services/drops.h"
#include "core/claims/service.h"
#include "core/drops/unpack_folder.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace sv = launcher_app::services;

TEST(DropRouting, AnOpenClaimTakesTheDropAndOtherwiseItIsRecognised) {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  // The game folder lies inside the temporary folder, so the store and the claimed files under it
  // go with the test.
  state.game_dir.set(tmp / "game");
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  // The emitter shares the sink with the test, which reads back each emitted event as a pair of
  // its name and its JSON text.
  state.events = std::make_shared<launcher_app::events::EventEmitter>(
      std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard()), sink);
  sv::setup_curseforge_and_claims(state, true);

  orvi_test::write_file(tmp / "in/wanted.jar", "wanted bytes");
  launcher_core::claims::ManualFile wanted;
  wanted.project_id = 1;
  wanted.file_id = 10;
  wanted.file_name = "wanted.jar";
  // The file's text "wanted bytes" is 6 + 1 + 5 = 12 bytes, so the size agrees with the hash taken
  // below from the same file.
  wanted.size = 12;
  wanted.required = true;
  wanted.sha1 = launcher_core::fs::sha1_file(tmp / "in/wanted.jar").value();
  wanted.path = "mods/wanted.jar";
  launcher_core::claims::ClaimRequest request;
  request.job_id = "job";
  request.title = launcher_core::shown_text("安装 P", "jobText.title.installContent", {{"title", "P"}});
  request.files = {wanted};
  request.store_dir = tmp / "game/.qorn-store";
  // The returned handle keeps the claim open. It has to stay in a named variable until the reset
  // below, or the drop would find no claim.
  auto claim = sv::claim_service(state)->start_claim(std::move(request));
  ASSERT_TRUE(claim);

  // Enter turns the hover on and Drop turns it off. Exactly two events means that neither
  // "files-reading" nor "files-dropped" was sent for a file the claim took.
  sv::on_drag_drop(state, sv::DragEventKind::Enter, {tmp / "in/wanted.jar"});
  sv::on_drag_drop(state, sv::DragEventKind::Drop, {tmp / "in/wanted.jar"});
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"file-drag-hover", "true"}));
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"file-drag-hover", "false"}));
  const auto snapshot = sv::claim_service(state)->list();
  ASSERT_EQ(snapshot.size(), 1u);
  // Nothing waits before this check, so the file must be claimed by the time on_drag_drop returns.
  EXPECT_EQ(snapshot[0].entries[0].state.kind, launcher_core::claims::ClaimStateKind::Claimed);

  // The claim closed: the next drop is read and listed.
  claim.reset();
  // Without the clear, the two events of the first drop would stay in the sink and the count below
  // would be 5, not 3.
  sink->clear();
  sv::on_drag_drop(state, sv::DragEventKind::Drop, {tmp / "in/wanted.jar"});
  const auto read = sink->events();
  // The event at index 0 counts towards the three but is not compared. The reading notice must
  // come before the list.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1], (std::pair<std::string, std::string>{"files-reading", "true"}));
  EXPECT_EQ(read[2].first, "files-dropped");
  // This searches the raw JSON text, so it depends on compact output with no space after the
  // colon.
  EXPECT_NE(read[2].second.find(R"("name":"wanted.jar")"), std::string::npos) << read[2].second;
}

// Files the browser page uploaded go when their drop is done with them: at once after an open
// claim took its copy, and with the drop's items otherwise.
TEST(DropRouting, UploadedFilesGoWhenTheirDropIsDone) {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  state.game_dir.set(tmp / "game");
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  state.events = std::make_shared<launcher_app::events::EventEmitter>(
      std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard()), sink);
  sv::setup_curseforge_and_claims(state, true);
  // Set before the first upload. It deletes the folder directly within the call, so the existence
  // checks below need no waiting.
  sv::drop_service(state)->deleter = [](const stdfs::path& dir) { launcher_core::drops::delete_unpack_folder(dir); };
  const stdfs::path uploads = tmp / "game/.qorn-store/tmp/drops";
  // Plays the browser's three steps: "start" answers with a batch id, one chunk at offset 0
  // carries all the bytes, and "/done" hands the batch over as a drop. Returns the batch's folder
  // so that the caller can check whether it outlived the drop.
  const auto upload = [&](const std::string& bytes) {
    const auto started = sv::receive_drop_upload(state, "start", "");
    // EXPECT is used because a fatal ASSERT returns void, which a lambda returning a path cannot
    // do.
    EXPECT_TRUE(started) << started.error().message;
    const std::string batch = nlohmann::json::parse(*started)["batch"];
    EXPECT_TRUE(sv::receive_drop_upload(state, batch + "?name=wanted.jar&index=0&offset=0", bytes));
    // Checked before "/done", since finishing the batch may already delete its folder.
    EXPECT_TRUE(stdfs::is_directory(uploads / batch));
    EXPECT_TRUE(sv::receive_drop_upload(state, batch + "/done", ""));
    return uploads / batch;
  };

  launcher_core::claims::ManualFile wanted;
  wanted.project_id = 1;
  wanted.file_id = 10;
  wanted.file_name = "wanted.jar";
  wanted.size = 12;
  wanted.required = true;
  // This copy only supplies the hash. The uploaded file carries the same 12 bytes, which is what
  // lets the claim match it.
  orvi_test::write_file(tmp / "wanted.jar", "wanted bytes");
  wanted.sha1 = launcher_core::fs::sha1_file(tmp / "wanted.jar").value();
  wanted.path = "mods/wanted.jar";
  launcher_core::claims::ClaimRequest request;
  request.job_id = "job";
  request.title = launcher_core::shown_text("安装 P", "jobText.title.installContent", {{"title", "P"}});
  request.files = {wanted};
  request.store_dir = tmp / "game/.qorn-store";
  auto claim = sv::claim_service(state)->start_claim(std::move(request));
  ASSERT_TRUE(claim);
  const stdfs::path offered = upload("wanted bytes");
  EXPECT_EQ(sv::claim_service(state)->list()[0].entries[0].state.kind, launcher_core::claims::ClaimStateKind::Claimed);
  EXPECT_FALSE(stdfs::exists(offered));

  claim.reset();
  // The claim is closed by now, so this batch is listed, and its item keeps the folder in use.
  const stdfs::path listed = upload("another jar");
  EXPECT_TRUE(stdfs::is_directory(listed));  // the listed item still needs it
  std::string token;
  // The sink was never cleared, so the loop walks the events of both uploads and keeps the token
  // of the last "files-dropped".
  for (const auto& [name, data] : sink->events())
    if (name == "files-dropped") token = nlohmann::json::parse(data)["items"][0]["token"];
  ASSERT_FALSE(token.empty());
  // The token names the batch's only item. Once that is discarded nothing needs the folder, and it
  // must be gone when the call returns.
  sv::discard_drops(state, {token});
  EXPECT_FALSE(stdfs::exists(listed));
}
