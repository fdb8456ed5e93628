#include "core/instance/foreign_import.h"

#include <cctype>
#include <system_error>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/instance/naming.h"
#include "core/paths.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kForeignLog = "launcher_core::external::foreign";

bool text_contains_ascii_ci(std::string_view text, std::string_view needle) {
  std::string lower(text);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(needle) != std::string::npos;
}

}  // namespace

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
  return "其他启动器";
}

Result<Instance, copy::CopyError> import_foreign_instance(const ForeignImportRequest& req, const MmcReader& read_mmc,
                                                          const copy::CancelCheck& cancelled,
                                                          const copy::ProgressSink& progress, const Clock& clock) {
  const std::string id = unique_instance_folder(req.game_dir, req.name);
  const std::vector<std::string> skip(std::begin(kForeignSkipNames), std::end(kForeignSkipNames));
  ORVI_TRY(copied, copy::copy_folder_to_new_instance(req.game_dir, id, req.game_folder, true, skip, cancelled, progress));
  (void)copied;

  InstanceConfig config = new_instance_config(req.name, req.game_version, req.loader, clock);
  std::optional<MmcImport> mmc;
  if ((req.launcher == external::Launcher::Prism || req.launcher == external::Launcher::MultiMc) && read_mmc) {
    auto read = read_mmc(req.mmc_folder);
    if (!read) {
      log::warn(kForeignLog, "读取 Prism/MultiMC 补丁失败，按普通实例导入",
                {{"error", read.error().to_string()}, {"folder", fs::display_path(req.mmc_folder)}});
    } else {
      mmc = std::move(read).value();
      config.recommended_memory_mb = mmc->recommended_memory_mb;
      config.overrides = normalize_instance_overrides(mmc->overrides);
      if (req.loader && req.loader->kind == LoaderKind::Forge && mmc->patches) {
        for (const auto& p : mmc->patches->patches) {
          const bool forge = p.uid == "net.minecraftforge" || text_contains_ascii_ci(p.uid, "forgepatches");
          const bool has_data = p.main_class || p.minecraft_arguments || !p.libraries.empty() || !p.tweakers.empty() ||
                                !p.maven_files.empty() || p.main_jar;
          if (forge && has_data) {
            config.version_id = req.game_version;
            break;
          }
        }
      }
    }
  }

  auto written = write_new_instance_config(req.game_dir, id, config);
  if (!written) {
    const stdfs::path dir = req.game_dir / "instances" / id;
    std::error_code rm;
    stdfs::remove_all(dir, rm);
    if (rm) log::warn(kForeignLog, "清理导入失败的实例失败", {{"error", rm.message()}, {"dir", fs::display_path(dir)}});
    return err(copy::CopyError::from_instance(written.error()));
  }

  if (mmc) {
    const stdfs::path own = req.game_dir / "instances" / id;
    if (mmc->patches) {
      if (auto saved = write_instance_patches(own, *mmc->patches); !saved) {
        log::warn(kForeignLog, "保存 Prism/MultiMC 补丁失败", {{"error", saved.error().to_string()}, {"to", id}});
      }
    }
    if (mmc->notes) {
      if (auto saved = fs::atomic::atomic_write(own / "Orvi" / "notes.md", *mmc->notes); !saved) {
        log::warn(kForeignLog, "保存 Prism/MultiMC 实例笔记失败", {{"error", saved.error().to_string()}, {"to", id}});
      }
    }
    for (const auto& [source, relative] : mmc->libraries) {
      auto target = paths::join_relative_safe(own / "Orvi" / "libraries", relative);
      if (!target) continue;
      std::error_code ec;
      stdfs::create_directories(target.value().parent_path(), ec);
      stdfs::copy_file(source, target.value(), stdfs::copy_options::overwrite_existing, ec);
      if (ec) {
        log::warn(kForeignLog, "复制 Prism/MultiMC 本地补丁库失败", {{"error", ec.message()}, {"src", fs::display_path(source)}});
      }
    }
  }
  log::info(kForeignLog, "导入了别家的实例",
            {{"launcher", std::string(launcher_display_name(req.launcher))},
             {"to", id},
             {"version", req.game_version},
             {"loader", req.loader ? loader_log_form(*req.loader) : std::string("None")}});
  return std::move(written).value();
}

}  // namespace launcher_core::instance
