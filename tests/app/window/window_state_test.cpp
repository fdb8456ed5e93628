// ".window-state.json": defaults when missing or damaged, the minimum size enforced, other
// windows' entries kept on save.
#include "app/window/window_state.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using namespace launcher_app::window;

TEST(WindowState, RoundTripsAndFallsBackToTheDefaults) {
  orvi_test::TempDir dir;
  const auto file = dir / ".window-state.json";
  EXPECT_EQ(load_window_geometry(file, "main"), WindowGeometry{});  // missing

  orvi_test::write_file(file, "{ not json");
  EXPECT_EQ(load_window_geometry(file, "main"), WindowGeometry{});  // damaged

  orvi_test::write_file(file, R"({"other":{"width":400,"height":300}})");
  WindowGeometry g;
  g.width = 1300;
  g.height = 820;
  g.x = 40;
  g.y = -10;
  g.maximized = true;
  ASSERT_TRUE(save_window_geometry(file, "main", g));
  EXPECT_EQ(load_window_geometry(file, "main"), g);
  EXPECT_NE(orvi_test::read_file(file).find("\"other\""), std::string::npos);

  // Too small for the interface: raised to the minimum; keys not written keep their defaults.
  orvi_test::write_file(file, R"({"main":{"width":500,"height":300}})");
  const auto small = load_window_geometry(file, "main");
  EXPECT_EQ(small.width, kMinWidth);
  EXPECT_EQ(small.height, kMinHeight);
  EXPECT_TRUE(small.decorated);
  EXPECT_FALSE(small.x);
}

}  // namespace
