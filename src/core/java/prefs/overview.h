// The Java list of the settings: one row per usable installation, with which one the player chose
// for its major and which one the automatic choice would use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/java/java.h"
#include "core/java/prefs/prefs.h"
#include "core/json/json.h"

namespace launcher_core::java::prefs {

// One row of the Java list.
struct JavaEntry {
  std::string id;
  uint32_t major = 0;
  std::string version;
  std::optional<std::string> vendor;  // null when the installation names none
  bool is_64bit = true;
  JavaOrigin origin = JavaOrigin::System;
  std::string location;  // the folder as text, for display only
  bool chosen = false;   // the player's default for its major
  bool auto_ = false;    // what the automatic choice uses for its major
  bool operator==(const JavaEntry&) const = default;
};
ORVI_JSON_RECORD(JavaEntry, "JavaEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(major, "major"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(vendor, "vendor"),
                 ORVI_FIELD(is_64bit, "is64bit"), ORVI_FIELD(origin, "origin"),
                 ORVI_FIELD(location, "location"), ORVI_FIELD(chosen, "chosen"),
                 ORVI_FIELD(auto_, "auto"))

// The Java list of the settings, in the scan's order.
struct JavaOverview {
  std::vector<JavaEntry> entries;
  bool system_ignored = false;  // QORN_IGNORE_SYSTEM_JAVA: only downloaded runtimes are listed
  bool operator==(const JavaOverview&) const = default;
};
ORVI_JSON_RECORD(JavaOverview, "JavaOverview", ORVI_FIELD(entries, "entries"),
                 ORVI_FIELD(system_ignored, "systemIgnored"))

constexpr std::string_view orvi_registry_module(const JavaEntry*) { return "launcher_core::java::prefs"; }
constexpr std::string_view orvi_registry_module(const JavaOverview*) { return "launcher_core::java::prefs"; }
constexpr std::string_view orvi_registry_doc(const JavaEntry*) { return " 设置里 Java 列表的一项。"; }
constexpr std::string_view orvi_registry_doc(const JavaOverview*) { return " 设置里的 Java 列表。"; }

// The rows of a scan's list with the flags from the preferences' defaults.
JavaOverview build_java_overview(std::span<const JavaInstall> scan, const JavaPrefs& prefs,
                                 bool system_ignored);

// The compact JSON form the interface receives.
std::string serialize_java_overview(const JavaOverview& overview);

}  // namespace launcher_core::java::prefs
