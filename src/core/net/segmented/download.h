// The segmented download of one large file from one address: the attempt resumes what an earlier
// attempt left (checked against the sidecar, the segment files and the server's validators),
// sends one ranged probe, splits the file into ranges fetched over several HTTP/1.1 connections
// that ramp up while each step pays off, lets finished connections take over the tails of slow
// ones, and joins the verified segments onto the target. A server that ignores ranges gets the
// file streamed whole. An attempt that stops early writes the sidecar, so the next one fetches
// only what is missing. It plugs into the per-file executor through `EngineHooks::segmented`.
#pragma once

#include "base/asio.h"
#include "core/net/download/executor.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"

namespace launcher_core::net::segmented {

boost::asio::awaitable<download::SegmentedOutcome> run_segmented_download(download::Runner& run,
                                                                          const download::SegmentedCall& call);

}  // namespace launcher_core::net::segmented
