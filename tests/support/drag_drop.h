// Drops through the test build's bridge seam, as the window delivers them: a drag event posted to
// the launcher, and the `files-dropped` event it answers with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/running_launcher.h"

namespace orvi_test {

// POST /test-seams/drag: one drag event of `kind` ("enter", "drop", ...) with `paths`; the status.
int drag(const RunningLauncher& l, const std::string& kind, const std::vector<std::filesystem::path>& paths = {});

// The payload of the latest `files-dropped` event once more than `drops_before` have come (within
// 30 s; null otherwise).
nlohmann::json last_drop(EventStream& es, size_t drops_before);

}  // namespace orvi_test
