/*
 * Builds the errors the Java commands raise themselves, each with a stable code, a text for the
 * player and, where a folder or cause is known, a detail. Two of them share the code
 * java.delete_failed and differ in wording and detail.
 */
#include "app/commands/java/errors.h"

#include "base/host_profile.h"

namespace launcher_app::commands::java {

// Keeps just the file name of the host profile's path: a value of bin/java would give java.
std::string java_executable_name() {
  return std::filesystem::path(launcher_core::HostProfile::host().java_executable).filename().string();
}

AppError java_not_found() { return AppError::make("java.not_found", "找不到这个 Java 了，请刷新列表"); }

AppError java_invalid(const std::filesystem::path& folder) {
  return AppError::make("java.invalid", "这不是能用的 Java。请选 Java 文件夹里 bin 下面的 " + java_executable_name())
      .with_detail(folder.string());
}

AppError java_busy() { return AppError::make("java.busy", "游戏正在运行，请先退出游戏再删除 Java"); }

AppError java_delete_in_use(const std::string& error) {
  return AppError::make("java.delete_failed", "删除 Java 失败：有文件正被别的程序用着，关掉它再试").with_detail(error);
}

AppError java_delete_task_failed() {
  // Its own wording: the code's plain text is the one of a file in use.
  AppError e = AppError::make("java.delete_failed", "删除 Java 失败");
  // Lets a reader of the error tell this case from java_delete_in_use, which has the same code.
  e.text_args["context"] = "task";
  return e;
}

AppError java_save_failed(const launcher_core::fs::atomic::JsonWriteError& e) {
  return AppError::make("java.save_failed", "保存 Java 设置失败").with_detail(launcher_core::fs::atomic::write_error_detail(e));
}

}  // namespace launcher_app::commands::java
