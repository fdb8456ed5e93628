/*
 * Collects files sent in pieces into a folder per batch, and runs the steps of such uploads in
 * order. `begin` makes the folder and the map entry, `append` writes each piece at the recorded
 * end of its file, and `finish` trades the entry for the paths and a hold on the folder. An open
 * batch is a plain record without such a hold, so erasing it deletes nothing by itself. `post`
 * queues a step on its lane and `drain` empties that lane outside the lock.
 */
#include "core/drops/upload.h"

#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "core/fs/remove_tree.h"
#include "core/drops/records.h"
#include "core/paths.h"

namespace launcher_core::drops {

namespace {

constexpr size_t kMaxOpenBatches = 8;
constexpr uint32_t kMaxUploadFiles = 64;

UploadRefusal refusal(unsigned status, std::string message) { return UploadRefusal{status, std::move(message)}; }

}  // namespace

Result<std::string, UploadRefusal> DropUploads::begin(const std::filesystem::path& tmp_dir,
                                                      const FolderDeleter& deleter) {
  std::string id = new_drop_token();
  const std::filesystem::path dir = tmp_dir / id;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(refusal(500, "建不了上传文件夹：" + ec.message()));
  std::filesystem::path forgotten;
  {
    std::lock_guard lock(mu_);
    // Makes room before the insert, so at most 8 batches stay open: with serials 3 to 10 held, the
    // next `begin` forgets 3.
    if (batches_.size() >= kMaxOpenBatches) {
      auto oldest = batches_.begin();
      for (auto it = batches_.begin(); it != batches_.end(); ++it)
        if (it->second.serial < oldest->second.serial) oldest = it;
      forgotten = oldest->second.dir;
      batches_.erase(oldest);
    }
    batches_.emplace(id, Batch{dir, {}, 0, ++serial_});
  }
  // Called after the lock is released, so a deleter that works at once does not hold up other
  // uploads.
  if (!forgotten.empty()) deleter(forgotten);
  return id;
}

Status<UploadRefusal> DropUploads::append(std::string_view batch, uint32_t index, std::string_view name,
                                               uint64_t offset, std::string_view bytes) {
  if (index >= kMaxUploadFiles) return err(refusal(413, "一次最多上传 64 个文件"));
  auto safe = paths::push_safe_segment(name);
  if (!safe) return err(refusal(400, safe.error().to_string()));
  std::lock_guard lock(mu_);  // one batch's pieces are written one at a time, in order
  auto it = batches_.find(batch);
  if (it == batches_.end()) return err(refusal(404, "没有这次上传，请重新选择文件"));
  Batch& b = it->second;
  if (b.bytes + bytes.size() > budget_) return err(refusal(413, "上传的文件加起来太大了"));
  auto found = b.files.find(index);
  if (found == b.files.end()) {
    if (offset != 0) return err(refusal(409, "文件要从头传"));
    const std::filesystem::path sub = b.dir / std::to_string(index);
    std::error_code ec;
    std::filesystem::create_directory(sub, ec);
    if (ec) return err(refusal(500, "建不了上传文件夹：" + ec.message()));
    // Recorded with size 0 before the write: if the first piece fails, it can be sent again at
    // offset 0, which truncates the file.
    found = b.files.emplace(index, File{std::string(name), sub / *safe, 0}).first;
  } else if (found->second.name != name || found->second.size != offset) {
    return err(refusal(409, "上传的片段接不上"));
  }
  File& f = found->second;
  std::ofstream out(f.path, std::ios::binary | (offset == 0 ? std::ios::trunc : std::ios::app));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show up just here; the stream is tested after
  // it.
  out.close();
  if (!out) return err(refusal(500, "写不进上传的文件（磁盘满了？）"));
  f.size += bytes.size();
  b.bytes += bytes.size();
  return ok_unit();
}

Result<DropUploads::Finished, UploadRefusal> DropUploads::finish(std::string_view batch, FolderDeleter deleter) {
  std::lock_guard lock(mu_);
  auto it = batches_.find(batch);
  if (it == batches_.end()) return err(refusal(404, "没有这次上传，请重新选择文件"));
  std::vector<std::filesystem::path> paths;
  for (const auto& [index, f] : it->second.files) paths.push_back(f.path);
  Finished out{std::move(paths), UnpackFolder(it->second.dir, std::move(deleter))};
  batches_.erase(it);
  return out;
}

void UploadLanes::post(const Spawner& spawn, std::string lane, std::function<void()> step) {
  {
    std::lock_guard lock(mu_);
    // A lane already in the map has a drain at work, so a second one must not be started: two
    // would run its steps side by side.
    auto [it, fresh] = waiting_.try_emplace(lane);
    it->second.push_back(std::move(step));
    if (!fresh) return;  // the lane's drain takes it in turn
  }
  if (!spawn) return drain(lane);
  spawn([this, lane = std::move(lane)] { drain(lane); });
}

void UploadLanes::drain(const std::string& lane) {
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(mu_);
      auto it = waiting_.find(lane);
      // The empty check and the erase share one lock with `post`: a new step either lands before
      // the check and is run here, or finds no lane and starts a fresh drain.
      if (it->second.empty()) {
        waiting_.erase(it);
        return;
      }
      step = std::move(it->second.front());
      it->second.pop_front();
    }
    // A step answers its own failures; one that throws must not stop its lane.
    try {
      step();
    } catch (const std::exception& e) {
      log::error("launcher_core::drops", "上传的一步出错了", {{"error", e.what()}});
    } catch (...) {
      log::error("launcher_core::drops", "上传的一步出错了");
    }
  }
}

}  // namespace launcher_core::drops
