#include "app/services/dialogs.h"

#include "platform/dialogs.h"

namespace launcher_app::services {

namespace dialogs = launcher_platform::dialogs;

launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_dialog_path(DialogKind kind) {
  dialogs::Answer answer;
  switch (kind) {
    case DialogKind::GameDir: answer = dialogs::pick_folder("选择游戏目录（放版本、模组、存档的地方）"); break;
    case DialogKind::LinkedRoot: answer = dialogs::pick_folder("选择别的启动器的 .minecraft 文件夹"); break;
    case DialogKind::BackupDir: answer = dialogs::pick_folder("选择世界备份文件夹"); break;
    case DialogKind::ForeignInstance:
      answer = dialogs::pick_folder("选择别的启动器的实例文件夹（或者放实例的文件夹）");
      break;
    case DialogKind::Modpack:
      answer = dialogs::pick_file({"选择要导入的整合包", dialogs::FileFilter{"整合包（Modrinth .mrpack、CurseForge .zip）", {"mrpack", "zip"}}, ""});
      break;
    case DialogKind::Image:
      answer = dialogs::pick_file({"选一张图当这个世界的背景", dialogs::FileFilter{"图片（PNG、JPG）", {"png", "jpg", "jpeg"}}, ""});
      break;
    case DialogKind::ClaimFiles:
      answer = launcher_core::err(std::string("这种选择窗口要用多选的方式打开"));
      break;
    case DialogKind::ExportPack:
    case DialogKind::ShareCard:
      answer = launcher_core::err(std::string("这种窗口要用保存的方式打开"));
      break;
    case DialogKind::Java:
      // On Linux the program is bin/java, a file name without an ending.
      answer = dialogs::pick_file({"选择 Java（Java 文件夹里 bin 下面的 java）", dialogs::FileFilter{"Java 程序（java）", {}, {"java"}}, ""});
      break;
  }
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(answer.error()));
  if (!answer.value()) return std::optional<std::filesystem::path>{};
  const std::filesystem::path& path = *answer.value();
  if (!path.is_absolute()) {
    return launcher_core::err(AppError::make("dialog.failed", "选中的路径无法使用").with_detail("不是本机的绝对路径：" + path.string()));
  }
  return std::optional<std::filesystem::path>{path};
}

launcher_core::Result<std::optional<std::vector<std::filesystem::path>>, AppError> await_dialog_paths(
    DialogKind kind, const std::optional<std::filesystem::path>& start_folder) {
  using Paths = std::vector<std::filesystem::path>;
  dialogs::FileDialog dialog;
  switch (kind) {
    case DialogKind::ClaimFiles:
      dialog = {"选择下载好的文件（可以多选）", dialogs::FileFilter{"模组、材质包、光影", {"jar", "zip"}}, "", start_folder};
      break;
    default: return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail("这种选择窗口不能多选"));
  }
  auto answer = dialogs::pick_files(dialog);
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(answer.error()));
  if (!answer.value()) return std::optional<Paths>{};
  Paths out;
  for (const auto& p : *answer.value())
    if (p.is_absolute()) out.push_back(p);
  return std::optional<Paths>{std::move(out)};
}

launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_save_path(DialogKind kind,
                                                                                    const SaveForm& form) {
  if (kind != DialogKind::ExportPack && kind != DialogKind::ShareCard) {
    return launcher_core::err(AppError::make("dialog.failed", "打开保存窗口失败").with_detail("这种窗口不是保存窗口"));
  }
  const bool card = kind == DialogKind::ShareCard;
  dialogs::FileDialog dialog{card ? "保存世界分享卡片" : "导出整合包",
                             dialogs::FileFilter{form.filter_name, {form.extension}, {}}, form.default_name,
                             form.start_folder};
  auto answer = dialogs::save_file(dialog);
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开保存窗口失败").with_detail(answer.error()));
  if (!answer.value()) return std::optional<std::filesystem::path>{};
  const std::filesystem::path& path = *answer.value();
  if (!path.is_absolute() || path.filename().empty()) {
    return launcher_core::err(AppError::make("dialog.failed", card ? "选中的保存路径无效" : "选中的位置无法使用")
                                  .with_detail("不是本机的绝对路径：" + path.string()));
  }
  return std::optional<std::filesystem::path>{path};
}

}  // namespace launcher_app::services
