/*
 * Maps content kinds to folder names, builds content errors and words them in Chinese. The
 * factories fill the fields their kind uses, some adding a wording key and its values for the
 * interface; to_string later picks the sentence by kind and fills it from those fields. The two
 * wordings are independent: to_string does not look at the wording fields, so a changed text may
 * need both sides changed.
 */
#include "core/content/records.h"

#include "base/error_of.h"
#include "core/content/side_files.h"
#include "core/fs/json_read.h"

namespace launcher_core::content {

std::string_view kind_folder(ContentKind kind) {
  switch (kind) {
    case ContentKind::Mod: return "mods";
    case ContentKind::Shader: return "shaderpacks";
    case ContentKind::ResourcePack: return "resourcepacks";
  }
  // Reached only by a value outside the enumeration, which falls back to the mod folder.
  return "mods";
}

// A failure with its own text is the library's, not the system's, so it is never taken for a
// missing file, whatever its code.
bool IoFailure::not_found() const { return text.empty() && fs::is_not_found_error(code); }

using CKind = ContentError::Kind;

ContentError ContentError::message(std::string t) { return error_of<ContentError>(CKind::Message, &ContentError::text, std::move(t)); }
// The kind stays Message, so to_string returns the text unchanged; only the wording tells a
// refusal from a plain message.
ContentError ContentError::refusal(std::string t, std::string wording, std::map<std::string, std::string> args) {
  return error_of<ContentError>(CKind::Message, &ContentError::text, std::move(t), &ContentError::wording,
                                std::move(wording), &ContentError::wording_args, std::move(args));
}
ContentError ContentError::unsafe_path(paths::SafePathError e) {
  // The name is copied before the error is moved away below; building this map later would read a
  // moved-from string.
  std::map<std::string, std::string> args{{"name", e.text}};
  return error_of<ContentError>(CKind::UnsafePath, &ContentError::path_error, std::move(e), &ContentError::wording,
                                std::string("bad_name"), &ContentError::wording_args, std::move(args));
}
ContentError ContentError::not_found(std::string file_name) {
  std::map<std::string, std::string> args{{"name", file_name}};
  return error_of<ContentError>(CKind::NotFound, &ContentError::text, std::move(file_name), &ContentError::wording,
                                std::string("not_found"), &ContentError::wording_args, std::move(args));
}
// Pass the name without ".disabled", since the sentence adds the suffix itself: "a.jar" is shown
// as "a.jar" and "a.jar.disabled". No wording is set.
ContentError ContentError::twin(std::string file_name) {
  return error_of<ContentError>(CKind::Twin, &ContentError::text, std::move(file_name));
}
ContentError ContentError::io(std::filesystem::path p, IoFailure s) {
  std::map<std::string, std::string> args{{"path", fs::display_path(p)}};
  return error_of<ContentError>(CKind::Io, &ContentError::path, std::move(p), &ContentError::source, std::move(s),
                                &ContentError::wording, std::string("file"), &ContentError::wording_args,
                                std::move(args));
}
ContentError ContentError::write(fs::atomic::JsonWriteError e) {
  return error_of<ContentError>(CKind::Write, &ContentError::write_error, std::move(e), &ContentError::wording,
                                std::string("save"));
}
ContentError ContentError::read(fs::JsonReadError e) {
  return error_of<ContentError>(CKind::Read, &ContentError::read_error, std::move(e));
}
// Both arguments are plain strings, so a swap would compile: the summary comes first here,
// although the sentence shows the reason first.
ContentError ContentError::reverted(std::string s, std::string r) {
  return error_of<ContentError>(CKind::Reverted, &ContentError::summary, std::move(s), &ContentError::reason, std::move(r));
}
ContentError ContentError::not_reverted(std::string r) {
  return error_of<ContentError>(CKind::NotReverted, &ContentError::reason, std::move(r));
}
ContentError ContentError::pending(std::string s, std::string r) {
  return error_of<ContentError>(CKind::Pending, &ContentError::summary, std::move(s), &ContentError::reason, std::move(r));
}

ContentError content_folder_in_the_way(const std::string& file_name) {
  return ContentError::refusal("实例里已经有一个叫「" + file_name + "」的文件夹", "folder_taken", {{"name", file_name}});
}

std::string ContentError::to_string() const {
  switch (kind) {
    case CKind::Http: return "网络请求失败";
    case CKind::Api: return "Modrinth 返回的数据有问题：" + text;
    case CKind::NoCurseForgeKey:
      return "这个启动器没有配置 CurseForge 的 API Key，用不了 CurseForge 的内容（Modrinth 不受影响）";
    case CKind::CurseForgeDenied:
      return "CurseForge 拒绝了启动器的请求（" + text + "）：API Key 可能无效、被撤销，或者没有这项权限";
    case CKind::CurseForge: return "CurseForge 返回的数据有问题：" + text;
    case CKind::NoCompatibleVersion: return project + " 没有适用于 Minecraft " + game_version + " 的版本";
    case CKind::NeedsLoader: return "原版实例不能装模组或光影，请新建一个 NeoForge 实例";
    case CKind::UnsafePath: return path_error.to_string();
    case CKind::Download:
      // A cancelled download hides the count; otherwise a failed_files of 2 gives "有 2 个文件下载失败".
      return download_cancelled ? std::string("下载已取消") : "有 " + std::to_string(failed_files) + " 个文件下载失败";
    case CKind::Write: return "保存文件失败";
    case CKind::Read: return "读取内容记录失败";
    case CKind::NotFound: return "找不到文件 " + text;
    case CKind::Message: return text;
    case CKind::Io: return "文件操作失败：" + fs::display_path(path);
    // The sentence tells the player the instance is unchanged, so this kind fits only a change
    // whose undo succeeded; a failed undo is NotReverted.
    case CKind::Reverted: return reason + "。「" + summary + "」没做成，实例保持原样";
    case CKind::NotReverted: return reason + "。没改完，退回改之前时也出了问题，下次打开启动器会再试";
    case CKind::Pending:
      return "这个实例上次「" + summary + "」没做完，退回时出了问题：" + reason +
             "。关掉可能占着文件的程序（游戏、杀毒软件）后再试";
    case CKind::Twin:
      return "「" + text + "」和「" + text + std::string(kDisabledSuffix) +
             "」同时存在，分不清要改哪一个：先在文件夹里去掉其中一个再试";
  }
  // Each kind returns above, so only a value outside the enumeration gets here and shows its raw
  // text.
  return text;
}

}  // namespace launcher_core::content
