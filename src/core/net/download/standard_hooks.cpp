#include "core/net/download/hooks.h"
#include "core/net/download/lane.h"
#include "core/net/segmented/download.h"

namespace launcher_core::net::download {

EngineHooks standard_engine_hooks() {
  EngineHooks h;
  h.segmented = [](Runner& run, const SegmentedCall& call) { return segmented::run_segmented_download(run, call); };
  h.small_file_lane = [](Runner& run, const LaneCall& call) { return run_small_file_lane(run, call); };
  return h;
}

}  // namespace launcher_core::net::download
