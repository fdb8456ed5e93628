#include "core/net/download/hooks.h"
#include "core/net/download/lane.h"
#include "core/net/download/services.h"

namespace launcher_core::net::download {

EngineHooks standard_engine_hooks() {
  EngineHooks h;
  // The segmented path belongs to the network stack's services: the engine only asks for it
  // when a context brings them.
  h.segmented = [](Runner& run, const SegmentedCall& call) { return call.ctx->net->run_segmented(run, call); };
  h.small_file_lane = [](Runner& run, const LaneCall& call) { return run_small_file_lane(run, call); };
  return h;
}

}  // namespace launcher_core::net::download
