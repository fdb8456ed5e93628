// A world's own cover choices (`launcher_core::saves::cover`), each a read-change-write of the
// instance's custom.json that keeps the members it does not own as they were: the background the
// player picked (a copy in Orvi/covers/custom named "<world key>-<ms>.<png|jpg>", its fit), and
// the lock that keeps one automatic cover in place. A replaced or cleared picture is deleted only
// after the index stops naming it; a name read from the index is joined safely or left alone.
// The world is named by its folder exactly as given. Blocking; the callers hold the instance's
// covers lock around each call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/saves/cover.h"

namespace launcher_core::saves::cover {

// Copies a checked picture as the world's background (its fit from the picture, an earlier fit
// not kept) and gives the fit stored. A failure leaves no copy behind.
Result<ImageFit, CoverError> set_world_background(const std::filesystem::path& instance_dir, std::string_view folder,
                                                  const std::filesystem::path& picked, uint64_t now_ms);

// The background's fit changed; false when the world has no background. Nothing is written when
// the fit is already that one.
Result<bool, CoverError> set_world_background_fit(const std::filesystem::path& instance_dir, std::string_view folder,
                                                  ImageFit fit);

// The world's background removed (entry, then picture); false when it had none (nothing written).
Result<bool, CoverError> clear_world_background(const std::filesystem::path& instance_dir, std::string_view folder);

// One automatic cover as the world's cover dialog lists it.
struct AutoCoverListing {
  AutoCover cover;
  bool active = false;  // the cover in effect
  bool locked = false;
};
inline constexpr size_t kAutoCoversListed = 5;
// The five newest automatic covers of the world. The lock is in force when it names one of all the
// world's covers; that one is then in effect, else the one pick_auto_cover chooses. An unreadable
// index reads as no lock.
std::vector<AutoCoverListing> list_world_auto_covers(const std::filesystem::path& instance_dir, std::string_view folder);

struct AutoCoverLockError {
  enum class Kind { NotACover, Cover };
  Kind kind = Kind::NotACover;
  CoverError cover;  // Cover: LoadIndex or Save
};
// Locks the named file of the world's automatic folder (it must be a file with a cover's name) and
// removes the world's background, whose picture goes once the index is saved.
Status<AutoCoverLockError> lock_auto_cover(const std::filesystem::path& instance_dir, std::string_view folder,
                                           std::string_view file);
// Back to the automatic choice; false when there was no lock (nothing written).
Result<bool, CoverError> unlock_auto_cover(const std::filesystem::path& instance_dir, std::string_view folder);

}  // namespace launcher_core::saves::cover
