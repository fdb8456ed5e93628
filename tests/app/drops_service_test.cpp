// The drop intake in the application state: with a manual-download claim open, dropped files go
// to the newest claim and nothing is recognised; without one, the drop is read and listed.
#include <gtest/gtest.h>

#include "app/events.h"
#include "app/recording_sink.h"
#include "app/services/claims.h"
#include "app/services/drops.h"
#include "core/claims/service.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace sv = launcher_app::services;

TEST(DropRouting, AnOpenClaimTakesTheDropAndOtherwiseItIsRecognised) {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  state.game_dir.set(tmp / "game");
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  state.events = std::make_shared<launcher_app::events::EventEmitter>(
      std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard()), sink);
  sv::setup_curseforge_and_claims(state, true);

  orvi_test::write_file(tmp / "in/wanted.jar", "wanted bytes");
  launcher_core::claims::ManualFile wanted;
  wanted.project_id = 1;
  wanted.file_id = 10;
  wanted.file_name = "wanted.jar";
  wanted.size = 12;
  wanted.required = true;
  wanted.sha1 = launcher_core::fs::sha1_file(tmp / "in/wanted.jar").value();
  wanted.path = "mods/wanted.jar";
  launcher_core::claims::ClaimRequest request;
  request.job_id = "job";
  request.title = launcher_core::shown_text("安装 P", "jobText.title.installContent", {{"title", "P"}});
  request.files = {wanted};
  request.store_dir = tmp / "game/.qorn-store";
  auto claim = sv::claim_service(state)->start_claim(std::move(request));
  ASSERT_TRUE(claim);

  sv::on_drag_drop(state, sv::DragEventKind::Enter, {tmp / "in/wanted.jar"});
  sv::on_drag_drop(state, sv::DragEventKind::Drop, {tmp / "in/wanted.jar"});
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"file-drag-hover", "true"}));
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"file-drag-hover", "false"}));
  const auto snapshot = sv::claim_service(state)->list();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].entries[0].state.kind, launcher_core::claims::ClaimStateKind::Claimed);

  // The claim closed: the next drop is read and listed.
  claim.reset();
  sink->clear();
  sv::on_drag_drop(state, sv::DragEventKind::Drop, {tmp / "in/wanted.jar"});
  const auto read = sink->events();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1], (std::pair<std::string, std::string>{"files-reading", "true"}));
  EXPECT_EQ(read[2].first, "files-dropped");
  EXPECT_NE(read[2].second.find(R"("name":"wanted.jar")"), std::string::npos) << read[2].second;
}
