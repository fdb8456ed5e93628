/*
 * Builds a new instance from another launcher's game folder and gathers the notices for the
 * player. import_foreign_instance looks for worlds in use, picks the id, prepares the record and
 * reads the Prism or MultiMC data before anything is copied; its finish_staging step then writes
 * the results into the staging folder just before the rename. A cancel or an unwritten record ends
 * the import, while trouble with patches, notes or libraries is only logged. The notice and the
 * notes line both take their names from shown_jar_mods, so they list the same mods with the same
 * cuts.
 */
#include "core/instance/foreign_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/log.h"
#include "core/fs/beneath.h"
#include "core/fs/atomic.h"
#include "core/fs/remove_tree.h"
#include "core/fs/json_read.h"
#include "core/instance/naming.h"
#include "core/jobs/job_notes.h"
#include "core/local_text.h"
#include "core/paths.h"
#include "core/redact.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kForeignLog = "launcher_core::external::foreign";

// Removes the folder of an import that did not finish, staying within the instances folder as it
// is reached (a linked one too). Set aside first (one rename): what a quit leaves of it is no
// instance, and the next start takes it.
void discard_new_instance(const ForeignImportRequest& req, const std::string& id) {
  // The removal works on what set_aside handed back, not on the path in `instances`, and runs only
  // when there is something to take.
  if (auto aside = fs::set_aside(req.game_dir / "instances" / id, kFailedImportRemoval))
    fs::remove_set_aside({std::move(*aside)}, req.stopping);
}

}  // namespace

// Tries each world's lock without taking it, so a running game is not disturbed. A missing `saves`
// gives an empty list, and a listing error ends the loop with the worlds found so far.
std::vector<std::string> worlds_in_use(const stdfs::path& game_folder) {
  std::vector<std::string> out;
  std::error_code ec;
  stdfs::directory_iterator it(game_folder / "saves", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    // is_directory follows links, so a linked world needs the second test to be passed over.
    if (!it->is_directory(st) || it->is_symlink(st)) continue;
    // O_NOFOLLOW refuses a link named session.lock, and O_NONBLOCK keeps the open from waiting if
    // the name is a pipe. A world whose lock file can't be opened counts as not in use.
    const int fd = ::open((it->path() / "session.lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // An open-file-description query sees the game's record lock, whichever process holds it.
    struct flock probe {};
    // A write lock conflicts with read and write locks alike, so either kind is reported. The
    // zeroed start and length cover the whole file, and the open-file-description query needs the
    // zeroed l_pid.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // The query overwrites l_type: F_UNLCK means nothing conflicts, another value describes the
    // lock that is held.
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) out.push_back(it->path().filename().string());
    ::close(fd);
  }
  // Directory order is unspecified; sorting keeps the list in the notice stable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string_view launcher_display_name(external::Launcher l) {
  using L = external::Launcher;
  switch (l) {
    case L::Official: return "官方启动器";
    case L::Pcl: return "PCL";
    case L::Hmcl: return "HMCL";
    case L::Prism: return "Prism";
    case L::MultiMc: return "MultiMC";
    case L::CurseForge: return "CurseForge";
    case L::AtLauncher: return "ATLauncher";
    case L::ModrinthApp: return "Modrinth App";
    case L::Other: return "其他启动器";
  }
  // Reached only by a value outside the enumerators, which the switch has no default for.
  return "其他启动器";
}

ShownJarMods shown_jar_mods(const std::vector<std::string>& names) {
  ShownJarMods out;
  // With 23 names the first 20 are kept and `more` becomes 3; with 20 or fewer it is 0, which
  // callers read as "nothing left off".
  for (size_t i = 0; i < names.size() && i < kJarModNamesShown; ++i) out.names.push_back(redact::take_chars(names[i], kJarModNameChars));
  out.more = names.size() - out.names.size();
  return out;
}

ShownText jar_mods_left_out_notice(const std::vector<std::string>& names) {
  const ShownJarMods shown = shown_jar_mods(names);
  constexpr std::string_view kBefore = "这些 jar 模组（直接并进游戏本体的模组）没有带过来，实例启动时不含它们：";
  if (!shown.more) return listed_text(kBefore, "jobText.notice.jarModsLeftOut", "names", shown.names);
  ShownText out = listed_text(kBefore, "jobText.notice.jarModsLeftOutMore", "names", shown.names);
  // The count goes into the ready-made words and into the arguments of the text key, so both forms
  // must be kept in step.
  out.words += "，另有 " + std::to_string(shown.more) + " 个";
  out.text.args["more"] = std::to_string(shown.more);
  return out;
}

std::string jar_mods_left_out_note(const std::vector<std::string>& names) {
  const ShownJarMods shown = shown_jar_mods(names);
  std::string zh = listed_words(shown.names), en;
  for (const auto& n : shown.names) en += (en.empty() ? "" : ", ") + n;
  if (shown.more) {
    zh += "，另有 " + std::to_string(shown.more) + " 个";
    en += " and " + std::to_string(shown.more) + " more";
  }
  return "未带过来的 jar 模组，实例启动时不含它们：" + zh + "\nJar mods not carried over (the instance launches without them): " + en + "\n";
}

std::optional<std::string> notes_with_jar_mods(std::optional<std::string> notes, const std::vector<std::string>& names) {
  if (names.empty()) return notes;
  const std::string line = jar_mods_left_out_note(names);
  // Without earlier notes the line stands alone. Otherwise its own closing newline and the one
  // added below leave a blank line before the old notes.
  if (!notes || notes->empty()) return line;
  return line + "\n" + *notes;
}

Result<ForeignImported, copy::CopyError> import_foreign_instance(const ForeignImportRequest& req, const MmcReader& read_mmc,
                                                                 const copy::CancelCheck& cancelled,
                                                                 const copy::ProgressSink& progress, const Clock& clock) {
  std::vector<ShownText> notices;
  // Looked at before the copy begins, so a world opened later is not named. Worlds in use bring a
  // notice and don't stop the import.
  if (auto busy = worlds_in_use(req.game_folder); !busy.empty()) {
    notices.push_back(listed_text("复制时这些存档正被别的启动器的游戏使用，可能不完整：", "jobText.notice.worldsInUse",
                                  "names", busy));
  }
  // The id is chosen but not reserved. If the folder appears before the rename, the copy fails
  // instead of replacing it.
  const std::string id = unique_instance_folder(req.game_dir, req.name);

  InstanceConfig config = new_instance_config(req.name, req.game_version, req.loader, clock);
  std::optional<MmcImport> mmc;
  // An empty read_mmc is allowed and skips this part; calling an empty std::function would throw.
  if ((req.launcher == external::Launcher::Prism || req.launcher == external::Launcher::MultiMc) && read_mmc) {
    auto read = read_mmc(req.mmc_folder);
    if (!read) {
      log::warn(kForeignLog, "读取 Prism/MultiMC 补丁失败，按普通实例导入",
                {{"error", read.error().to_string()}, {"folder", fs::display_path(req.mmc_folder)}});
    } else {
      // From here a filled `mmc` tells finish_staging that there are extras to write; after a
      // failed read it stays empty and the import goes on with the plain record.
      mmc = std::move(read).value();
      if (!mmc->refused_jvm_args.empty()) {
        std::string args;
        for (const auto& a : mmc->refused_jvm_args) args += (args.empty() ? "" : " ") + a;
        notices.push_back(shown_text("实例设置里这些 JVM 参数不允许使用，没有带过来：" + args,
                                     "jobText.notice.refusedJvmArgs", {{"args", args}}));
      }
      if (!mmc->jar_mods.empty()) {
        notices.push_back(jar_mods_left_out_notice(mmc->jar_mods));
        // Done before the copy because finish_staging writes mmc->notes: an instance that had no
        // notes gets a notes file once jar mods were left out.
        mmc->notes = notes_with_jar_mods(std::move(mmc->notes), mmc->jar_mods);
      }
      config.recommended_memory_mb = mmc->recommended_memory_mb;
      config.overrides = normalize_instance_overrides(mmc->overrides);
      // A Forge instance whose patches carry Forge starts from the plain game version.
      if (req.loader && req.loader->kind == LoaderKind::Forge && mmc->patches &&
          has_forge_component(mmc->patches->patches))
        config.version_id = req.game_version;
    }
  }
  config.format = kInstanceFormat;
  // Derived after the Forge case above may have set version_id to the plain game version, so it
  // must stay below that block.
  config.version_id = instance_version_id(config);

  // The record, the job's note and what Prism or MultiMC kept go into the staging folder, so the
  // rename publishes the instance whole: a kill at any moment leaves no instance or a whole one.
  const auto finish_staging = [&](const stdfs::path& staging) -> Status<copy::CopyError> {
    // A cancel up to here publishes nothing: the staging folder goes with the failed copy.
    if (cancelled && cancelled()) return err(copy::CopyError::cancelled());
    if (!req.job_id.empty()) jobs::note_job(jobs::instance_job_notes(staging), req.job_id);
    const stdfs::path own = staging / std::string(kOwnFolder);
    // The one write here whose failure ends the copy; the writes after it add extras the instance
    // can be published without.
    if (auto saved = write_instance_config(own / std::string(kConfigFileName), config); !saved)
      return err(copy::CopyError::record_not_written(saved.error()));
    if (!mmc) return ok_unit();
    if (mmc->patches) {
      if (auto saved = write_instance_patches(staging, *mmc->patches); !saved) {
        log::warn(kForeignLog, "保存 Prism/MultiMC 补丁失败", {{"error", saved.error().to_string()}, {"to", id}});
      }
    }
    if (mmc->notes) {
      if (auto saved = fs::atomic::atomic_write(own / "notes.md", *mmc->notes); !saved) {
        log::warn(kForeignLog, "保存 Prism/MultiMC 实例笔记失败", {{"error", saved.error().to_string()}, {"to", id}});
      }
    }
    for (const auto& [source, relative] : mmc->libraries) {
      // The relative path comes from the imported data, so it is joined through the checking
      // helper, and a library whose path is refused is skipped.
      auto target = paths::join_relative_safe(own / "libraries", relative);
      if (!target) continue;
      // Into the held stage: never through a link put in place of a folder made there (fs/beneath.h).
      std::error_code ec = fs::beneath::make_folders(target.value().parent_path());
      // Copied only once its parent folders exist; `ec` carries the failure of either step to the
      // one warning below.
      if (!ec) ec = fs::beneath::copy_file(source, target.value());
      if (ec) {
        log::warn(kForeignLog, "复制 Prism/MultiMC 本地补丁库失败", {{"error", ec.message()}, {"src", fs::display_path(source)}});
      }
    }
    return ok_unit();
  };
  const std::vector<std::string> skip(std::begin(kForeignSkipNames), std::end(kForeignSkipNames));
  // `true` brings the worlds along. finish_staging holds `config`, `mmc` and `id` by reference, so
  // these must stay intact until this call returns.
  ORVI_TRY(copied, copy::copy_folder_to_new_instance(req.game_dir, id, req.game_folder, true, skip, cancelled,
                                                     progress, finish_staging, req.stopping, req.own));
  if (auto left_out = copy::links_left_out_notice(copied.links_left_out)) notices.push_back(std::move(*left_out));
  // Cancelled just as the copy went in: the instance goes again, its note with it.
  if (cancelled && cancelled()) {
    // The instance is already in place by now, so the copy's own staging clean-up no longer covers
    // it and it has to be taken out of `instances` here.
    discard_new_instance(req, id);
    return err(copy::CopyError::cancelled());
  }
  log::info(kForeignLog, "导入了别家的实例",
            {{"launcher", std::string(launcher_display_name(req.launcher))},
             {"to", id},
             {"version", req.game_version},
             {"loader", req.loader ? loader_log_form(*req.loader) : std::string("None")}});
  // `config` is moved only here, after finish_staging has written it, so the caller gets the same
  // record that was stored.
  return ForeignImported{Instance{id, std::move(config)}, std::move(notices)};
}

}  // namespace launcher_core::instance
