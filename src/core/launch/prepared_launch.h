// What the game sessions take from preparation: the prepared launch (prepared.h), the launch
// error (error.h), the authorisation test every checkpoint repeats, and the two errors the launch
// stage itself raises.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "core/jobs/cancel.h"
#include "core/launch/error.h"
#include "core/launch/prepared.h"

namespace launcher_core::launch {

// The test made at every checkpoint against `current_generation` (the process start repeats it
// under the generation's lock).
std::optional<AuthorizationFailure> test_authorization(const LaunchAuthorization& auth, uint64_t current_generation,
                                                       const jobs::CancelToken& token, const Clock& clock);

inline LaunchError auth_error(AuthorizationFailure f) { return LaunchError{f}; }
inline LaunchError process_error(std::string what) { return LaunchError{ProcessIoError{{}, std::move(what), {}}}; }

}  // namespace launcher_core::launch
