/*
 * Keeps window geometry in one JSON file, as a map from label to entry. Loading and saving both
 * start from load_all, which turns a failed read or parse into an empty map. Loading then answers
 * with the defaults, and saving writes a map that holds just the new entry.
 */
#include "app/window/window_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/logging.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_app::window {

namespace {

// The launcher's own small file, read through the bounded reader (a FIFO or a huge file placed
// under its name is not read).
std::optional<std::string> read_text(const std::filesystem::path& file) {
  // The limit is 1 << 20 = 1,048,576 bytes.
  auto bytes = launcher_core::fs::read_regular_file(file, 1 << 20);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

WindowStates load_all(const std::filesystem::path& file) {
  auto text = read_text(file);
  if (!text) return {};
  auto states = launcher_core::json::from_json_lenient<WindowStates>(*text);
  // Only text that fails to parse is logged; a file that can't be read, such as on a first run,
  // has already returned quietly.
  if (!states) {
    log_warn("launcher_app_lib::window", "窗口状态文件读不出来，用默认大小",
             {debug_field("path", file.string()), debug_field("error", states.error().to_string())});
    return {};
  }
  return std::move(states).value();
}

}  // namespace

WindowGeometry load_window_geometry(const std::filesystem::path& file, const std::string& label) {
  auto states = load_all(file);
  auto it = states.find(label);
  if (it == states.end()) return WindowGeometry{};
  WindowGeometry g = it->second;
  // Each side is raised on its own: a stored 800 x 700 loads as 960 x 700. Saving applies no
  // minimum. The cast gives std::max two arguments of one type.
  g.width = std::max(g.width, static_cast<std::int32_t>(kMinWidth));
  g.height = std::max(g.height, static_cast<std::int32_t>(kMinHeight));
  return g;
}

launcher_core::Status<std::string> save_window_geometry(const std::filesystem::path& file, const std::string& label,
                                                        const WindowGeometry& geometry) {
  // The write replaces the whole file, so the entries already there must be read first.
  auto states = load_all(file);
  states[label] = geometry;
  if (auto written = launcher_core::fs::atomic::atomic_write(file, launcher_core::json::to_json_pretty(states));
      !written) {
    return launcher_core::err(written.error().to_string());
  }
  return launcher_core::ok_unit();
}

}  // namespace launcher_app::window
