// The version JSON: the document `versions/<id>/<id>.json` that describes one game version (its
// libraries, command-line template, client jar, asset index, logging configuration, Java
// requirement and the version it completes). `parse_version_json` reads any such document, from
// the official metadata, a loader installer or another launcher's folder, in one pass straight
// into the record, with the strict rules of version files; a failure is `MetaError::Parse`
// carrying the reader's message and position. The record is only read, never written back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "core/meta/library.h"
#include "core/net/net_error.h"
#include "base/result.h"

namespace launcher_core::meta {

// The value of a conditional argument: one text, or a list of texts (possibly empty).
struct ArgValue {
  std::variant<std::string, std::vector<std::string>> value;
  // The arguments it contributes, in order.
  std::vector<std::string> items() const;
  bool operator==(const ArgValue&) const = default;
};
bool orvi_json_read(json::Reader& r, ArgValue& v);
void orvi_json_write(json::Writer& w, const ArgValue& v);

struct ConditionalArgument {
  std::vector<Rule> rules;
  ArgValue value;
  bool operator==(const ConditionalArgument&) const = default;
};
ORVI_JSON_RECORD(ConditionalArgument, "ConditionalArgument", ORVI_FIELD(rules, "rules"),
                 ORVI_FIELD(value, "value"))

// One element of `arguments.game` or `arguments.jvm`: a plain text or a conditional argument.
// An element that fits neither form is "data did not match any variant of untagged enum Argument".
struct Argument {
  std::variant<std::string, ConditionalArgument> form;
  bool operator==(const Argument&) const = default;
};
bool orvi_json_read(json::Reader& r, Argument& v);
void orvi_json_write(json::Writer& w, const Argument& v);

struct Arguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;
  bool operator==(const Arguments&) const = default;
};
ORVI_JSON_RECORD(Arguments, "Arguments", ORVI_FIELD(game, "game", json::kDefault),
                 ORVI_FIELD(jvm, "jvm", json::kDefault))

struct AssetIndexRef {
  std::string id;
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<uint64_t> total_size;
  bool operator==(const AssetIndexRef&) const = default;
};
ORVI_JSON_RECORD(AssetIndexRef, "AssetIndexRef", ORVI_FIELD(id, "id"), ORVI_FIELD(url, "url"),
                 ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty), ORVI_FIELD(size, "size", json::kSkipIfEmpty),
                 ORVI_FIELD(total_size, "totalSize", json::kSkipIfEmpty))

struct VersionDownloads {
  std::optional<Artifact> client;
  std::optional<Artifact> client_mappings;
  bool operator==(const VersionDownloads&) const = default;
};
ORVI_JSON_RECORD(VersionDownloads, "VersionDownloads", ORVI_FIELD(client, "client", json::kSkipIfEmpty),
                 ORVI_FIELD(client_mappings, "client_mappings", json::kSkipIfEmpty))

struct JavaVersionReq {
  std::optional<std::string> component;
  uint32_t major_version = 0;
  bool operator==(const JavaVersionReq&) const = default;
};
ORVI_JSON_RECORD(JavaVersionReq, "JavaVersionReq", ORVI_FIELD(component, "component", json::kSkipIfEmpty),
                 ORVI_FIELD(major_version, "majorVersion"))

struct LoggingFile {
  std::string id;  // the file name under assets/log_configs
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  bool operator==(const LoggingFile&) const = default;
};
ORVI_JSON_RECORD(LoggingFile, "LoggingFile", ORVI_FIELD(id, "id"), ORVI_FIELD(url, "url"),
                 ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty), ORVI_FIELD(size, "size", json::kSkipIfEmpty))

struct LoggingClient {
  std::string argument;  // the JVM argument; "${path}" stands for the local file
  LoggingFile file;
  std::optional<std::string> type;
  bool operator==(const LoggingClient&) const = default;
};
ORVI_JSON_RECORD(LoggingClient, "LoggingClient", ORVI_FIELD(argument, "argument"), ORVI_FIELD(file, "file"),
                 ORVI_FIELD(type, "type", json::kSkipIfEmpty))

struct Logging {
  std::optional<LoggingClient> client;
  bool operator==(const Logging&) const = default;
};
ORVI_JSON_RECORD(Logging, "Logging", ORVI_FIELD(client, "client", json::kSkipIfEmpty))

struct VersionJson {
  std::string id;
  std::optional<std::string> inherits_from;
  std::optional<std::string> type;
  std::optional<std::string> main_class;
  std::optional<std::string> minecraft_arguments;
  std::optional<Arguments> arguments;
  std::vector<Library> libraries;
  std::optional<AssetIndexRef> asset_index;
  std::optional<std::string> assets;
  std::optional<VersionDownloads> downloads;
  std::optional<JavaVersionReq> java_version;
  std::optional<Logging> logging;
  std::optional<std::string> release_time;
  std::optional<std::string> jar;
  bool operator==(const VersionJson&) const = default;
};
ORVI_JSON_RECORD(VersionJson, "VersionJson", ORVI_FIELD(id, "id"),
                 ORVI_FIELD(inherits_from, "inheritsFrom", json::kSkipIfEmpty),
                 ORVI_FIELD(type, "type", json::kSkipIfEmpty),
                 ORVI_FIELD(main_class, "mainClass", json::kSkipIfEmpty),
                 ORVI_FIELD(minecraft_arguments, "minecraftArguments", json::kSkipIfEmpty),
                 ORVI_FIELD(arguments, "arguments", json::kSkipIfEmpty),
                 ORVI_FIELD(libraries, "libraries", json::kDefault),
                 ORVI_FIELD(asset_index, "assetIndex", json::kSkipIfEmpty),
                 ORVI_FIELD(assets, "assets", json::kSkipIfEmpty),
                 ORVI_FIELD(downloads, "downloads", json::kSkipIfEmpty),
                 ORVI_FIELD(java_version, "javaVersion", json::kSkipIfEmpty),
                 ORVI_FIELD(logging, "logging", json::kSkipIfEmpty),
                 ORVI_FIELD(release_time, "releaseTime", json::kSkipIfEmpty),
                 ORVI_FIELD(jar, "jar", json::kSkipIfEmpty))

// The error of version metadata: the manifest, version JSON files and their inheritance.
struct MetaError {
  enum class Kind { Http, NotFound, InvalidId, InvalidPatch, Parse, Checksum, InheritanceLoop, Io };
  Kind kind = Kind::NotFound;
  // NotFound, InvalidId, Parse, Checksum: the version id; InvalidPatch: the description;
  // InheritanceLoop: the chain "a → b → a".
  std::string text;
  std::string expected;  // Checksum
  std::string actual;    // Checksum
  std::filesystem::path path;         // Io
  std::error_code io;                 // Io: the system error
  std::optional<json::Error> parse;   // Parse: the reader's error
  std::optional<net::NetError> http;  // Http

  static MetaError not_found(std::string id);
  static MetaError invalid_id(std::string id);
  static MetaError invalid_patch(std::string description);
  static MetaError parse_error(std::string id, json::Error source);
  static MetaError checksum(std::string id, std::string expected, std::string actual);
  static MetaError inheritance_loop(std::string chain);
  static MetaError io_error(std::filesystem::path path, std::error_code source);
  static MetaError http_error(net::NetError source);

  // The user text: "找不到版本 {}", "版本 {} 的描述文件格式不对", ...; Http: the network error's text.
  std::string to_string() const;
  // The cause's text (the reader's message with its position, the system error, the network
  // error's cause); empty when there is none.
  std::string source_text() const;
};

// Reads one version JSON document. `id` only labels a failure; the record keeps the document's
// own `id`.
Result<VersionJson, MetaError> parse_version_json(std::string_view id, std::string_view bytes);

}  // namespace launcher_core::meta
