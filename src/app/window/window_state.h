// `.window-state.json` in the data folder: the main window's size, place, maximised, decorated
// and full-screen state, kept across runs and across a release of the interface. Visibility is
// never stored: a window always starts hidden until the interface reports ready. A missing or
// damaged file gives the configured defaults; sizes below the window's minimum are raised to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_app::window {

inline constexpr int kDefaultWidth = 1180;
inline constexpr int kDefaultHeight = 760;
inline constexpr int kMinWidth = 960;
inline constexpr int kMinHeight = 620;

struct WindowGeometry {
  std::int32_t width = kDefaultWidth;
  std::int32_t height = kDefaultHeight;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool operator==(const WindowGeometry&) const = default;
};
ORVI_JSON_RECORD(WindowGeometry, "WindowGeometry", ORVI_FIELD(width, "width", launcher_core::json::kDefault),
                 ORVI_FIELD(height, "height", launcher_core::json::kDefault),
                 ORVI_FIELD(x, "x", launcher_core::json::kDefault | launcher_core::json::kSkipIfEmpty),
                 ORVI_FIELD(y, "y", launcher_core::json::kDefault | launcher_core::json::kSkipIfEmpty),
                 ORVI_FIELD(maximized, "maximized", launcher_core::json::kDefault),
                 ORVI_FIELD(fullscreen, "fullscreen", launcher_core::json::kDefault),
                 ORVI_FIELD(decorated, "decorated", launcher_core::json::kDefault))

// The file: one entry per window label ("main").
using WindowStates = std::map<std::string, WindowGeometry>;

// The stored geometry of `label`, or the defaults (missing file, damaged file, unknown label).
WindowGeometry load_window_geometry(const std::filesystem::path& file, const std::string& label);

// Stores `geometry` for `label`, keeping the other labels' entries; written atomically.
launcher_core::Status<std::string> save_window_geometry(const std::filesystem::path& file, const std::string& label,
                                                        const WindowGeometry& geometry);

}  // namespace launcher_app::window
