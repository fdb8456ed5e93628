// Java installations and their identity: where an installation was found, the record of one
// usable installation, the comparison key of Java paths, the short id by which the interface,
// the commands and the instance settings name an installation, and the order of Java version
// texts. Everything here is pure and never fails.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::java {

// Where an installation was found; the first source of the scan order wins for a folder found
// through several sources.
enum class JavaOrigin { Downloaded, Manual, Official, System };
ORVI_JSON_ENUM(JavaOrigin, {JavaOrigin::Downloaded, "downloaded"}, {JavaOrigin::Manual, "manual"},
               {JavaOrigin::Official, "official"}, {JavaOrigin::System, "system"})

constexpr std::string_view orvi_registry_module(const JavaOrigin*) { return "launcher_core::java"; }
constexpr std::string_view orvi_registry_doc(const JavaOrigin*) {
  return " 这个 Java 是从哪来的（决定界面上能不能删、能不能移除）。";
}

// One usable installation as the probe found it.
struct JavaInstall {
  std::filesystem::path home;      // exactly as its source named it
  std::filesystem::path java_exe;  // home joined with the host's Java executable
  std::string version;             // JAVA_VERSION of the release file, e.g. 21.0.7 or 1.8.0_392
  std::optional<std::string> vendor;  // IMPLEMENTOR, absent when missing or empty
  uint32_t major = 0;
  bool is_64bit = true;
  JavaOrigin origin = JavaOrigin::System;

  bool operator==(const JavaInstall&) const = default;
};

// The comparison key of a Java path: the text (invalid sequences as U+FFFD), full Unicode lower
// case, every '/' as '\', trailing '\' removed. Two paths denote the same installation exactly
// when their keys are equal.
std::string java_path_key(const std::filesystem::path& path);

// 12 lower-case hex digits: the first 6 bytes of the SHA-1 of the path's key.
std::string java_id(const std::filesystem::path& home);

// Orders two Java version texts piece by piece (pieces split at '.', '_', '-', '+'; a piece that
// is not a run of digits fitting 64 bits counts as 0; a prefix is the lesser).
std::strong_ordering compare_java_versions(std::string_view a, std::string_view b);

}  // namespace launcher_core::java
