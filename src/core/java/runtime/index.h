// The official Java runtime index, the file manifest of one runtime and the marker that completes
// a runtime folder. The index (`all.json`) maps a platform key to component names to lists of
// entries, each pointing at a file manifest; the manifest lists every file, folder and link of the
// runtime; the marker `.qorn-runtime.json` is written last into a finished runtime folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/json/json.h"

namespace launcher_core::java::runtime {

// A downloadable file.
struct RemoteFile {
  std::string sha1;  // hexadecimal, its form not checked when read
  uint64_t size = 0;
  std::string url;
};
ORVI_JSON_RECORD(RemoteFile, "RemoteFile", ORVI_FIELD(sha1, "sha1"), ORVI_FIELD(size, "size"),
                 ORVI_FIELD(url, "url"))

struct RuntimeVersion {
  std::string name;
};
ORVI_JSON_RECORD(RuntimeVersion, "RuntimeVersion", ORVI_FIELD(name, "name"))

// One entry of a component's list.
struct RuntimeEntry {
  RemoteFile manifest;
  RuntimeVersion version;
};
ORVI_JSON_RECORD(RuntimeEntry, "RuntimeEntry", ORVI_FIELD(manifest, "manifest"),
                 ORVI_FIELD(version, "version"))

// Component name -> its entries in document order (sorted by name, byte order).
using ComponentTable = std::map<std::string, std::vector<RuntimeEntry>>;

struct FileDownloads {
  std::optional<RemoteFile> raw;  // the file as it is stored; other forms are not used
};
ORVI_JSON_RECORD(FileDownloads, "FileDownloads", ORVI_FIELD(raw, "raw"))

// One entry of a manifest: "file", "directory" or "link" (any other type is skipped).
struct ManifestFile {
  std::string type;
  bool executable = false;
  std::optional<FileDownloads> downloads;
  std::optional<std::string> target;  // "link": relative to the link's folder
};
ORVI_JSON_RECORD(ManifestFile, "ManifestFile", ORVI_FIELD(type, "type"),
                 ORVI_FIELD(executable, "executable", json::kDefault), ORVI_FIELD(downloads, "downloads"),
                 ORVI_FIELD(target, "target"))

// Relative path inside the runtime folder -> entry, sorted by path (a folder before its content).
struct Manifest {
  std::map<std::string, ManifestFile> files;
};
ORVI_JSON_RECORD(Manifest, "Manifest", ORVI_FIELD(files, "files"))

struct RuntimeMarker {
  std::string component;
  std::string version;
  std::string manifest_sha1;
};
ORVI_JSON_RECORD(RuntimeMarker, "RuntimeMarker", ORVI_FIELD(component, "component"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(manifest_sha1, "manifestSha1"))

// The component table of the value under the platform key; nothing when the key was absent.
// Errors carry the reader's message without a position.
Result<std::optional<ComponentTable>, std::string> read_runtime_components(const nlohmann::json* platform_value);

// A downloaded manifest (after its SHA-1 was checked); errors end with " at line L column C".
Result<Manifest, std::string> read_runtime_manifest(std::string_view bytes);

// The five-line marker file, atomically.
std::string runtime_marker_bytes(const RuntimeMarker& marker);
Status<fs::atomic::JsonWriteError> write_runtime_marker(const std::filesystem::path& path,
                                                        const RuntimeMarker& marker);

}  // namespace launcher_core::java::runtime
