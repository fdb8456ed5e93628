// Files uploaded from the browser page, where the page cannot name a path: each upload is a batch
// with its own folder `<drops tmp>/<32 hex>/`, its files sent in pieces and appended in order, at
// most 64 files and one drop's byte budget in all. Finishing a batch gives the files' paths, which
// then take the road of files dropped on the window, and a hold on the folder: it goes with the
// last thing that still uses the files (an offer to a claim, the drop's items, their install). Names are single safe path segments, each
// file in its own numbered sub-folder, so two files of the same name stay apart. Thread-safe.
// `UploadLanes` runs the steps of uploads beside their caller, one batch's steps in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/drops/unpack_folder.h"

namespace launcher_core::drops {

// Why a piece was refused: the HTTP status to answer and the player's sentence.
struct UploadRefusal {
  unsigned status = 400;
  std::string message;
};

class DropUploads {
 public:
  explicit DropUploads(uint64_t byte_budget = 4'294'967'296ull) : budget_(byte_budget) {}

  // A new batch and its folder below `tmp_dir` (the drops folder of the current game directory);
  // the oldest open batch is forgotten beyond 8, its folder handed to `deleter` (the launcher's
  // removes it in the background and stops on a quit).
  Result<std::string, UploadRefusal> begin(const std::filesystem::path& tmp_dir, const FolderDeleter& deleter);
  // Appends `bytes` to file `index` of the batch. The first piece (offset 0) names the file; a
  // later piece must carry the same name and continue exactly where the file ends.
  Status<UploadRefusal> append(std::string_view batch, uint32_t index, std::string_view name, uint64_t offset,
                                     std::string_view bytes);
  struct Finished {
    std::vector<std::filesystem::path> paths;  // in index order
    UnpackFolder folder;                       // the batch's folder: deleted when its last hold goes
  };
  // Ends the batch: its files and a hold on its folder, which whoever takes the files keeps until
  // they are done with. An unknown batch is refused.
  Result<Finished, UploadRefusal> finish(std::string_view batch, FolderDeleter deleter = background_deleter());

 private:
  struct File {
    std::string name;
    std::filesystem::path path;
    uint64_t size = 0;
  };
  struct Batch {
    std::filesystem::path dir;
    std::map<uint32_t, File> files;
    uint64_t bytes = 0;
    uint64_t serial = 0;
  };
  uint64_t budget_;
  std::mutex mu_;  // guards: batches_, serial_
  std::map<std::string, Batch, std::less<>> batches_;
  uint64_t serial_ = 0;
};

// Runs each step through the spawner (on the calling thread without one). Steps of the same lane
// (a batch) run one after another in the order they were posted, so a piece is never written
// before the piece sent ahead of it nor a batch finished before its last piece; steps of other
// lanes run beside them. A lane is forgotten once its steps are done.
class UploadLanes {
 public:
  void post(const Spawner& spawn, std::string lane, std::function<void()> step);

 private:
  void drain(const std::string& lane);

  std::mutex mu_;  // guards: waiting_ (a lane present there has a drain running)
  std::map<std::string, std::deque<std::function<void()>>, std::less<>> waiting_;
};

}  // namespace launcher_core::drops
