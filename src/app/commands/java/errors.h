// The errors the Java commands raise themselves; the runtime module's errors go through
// services::app_error_from_java_error.
#pragma once

#include <filesystem>
#include <string>

#include "app/error.h"
#include "core/fs/atomic.h"

namespace launcher_app::commands::java {

AppError java_not_found();                                      // "java.not_found"
AppError java_invalid(const std::filesystem::path& folder);     // "java.invalid", the folder as detail
AppError java_busy();                                           // "java.busy"
AppError java_delete_in_use(const std::string& error);          // "java.delete_failed", a file in use
AppError java_delete_task_failed();                             // "java.delete_failed", the deletion's work failed itself
AppError java_save_failed(const launcher_core::fs::atomic::JsonWriteError& e);  // "java.save_failed"

// The name of the Java executable the player is asked to pick ("java" here).
std::string java_executable_name();

}  // namespace launcher_app::commands::java
