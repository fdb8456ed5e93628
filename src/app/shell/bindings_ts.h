// The interface's bindings module, written as TypeScript from a description of the commands and
// events. The build runs this through `orvi-bindgen` and hands the file to the interface build, so
// the bindings are never written by hand.
#pragma once

#include <string>
#include <vector>

namespace launcher_app::shell {

struct TsParam {
  std::string name;     // snake_case, as registered
  std::string ts_type;  // TypeScript type of the value
};

struct TsCommand {
  std::string name;  // snake_case command name
  std::vector<TsParam> params;
  std::string result_ts = "null";  // TypeScript type of the success value
  bool fallible = false;           // rejects with AppError: the method resolves to an Outcome
  bool inline_command = false;
  std::string doc;
};

struct TsEvent {
  std::string name;  // kebab-case event name
  std::string payload_ts = "unknown";
};

struct TsCatalog {
  // The error every fallible command may answer with (the registry's description gives it with
  // its documentation).
  std::string app_error = "export interface AppError {\n  code: string;\n  message: string;\n  detail: string | null;\n}";
  std::vector<std::string> declarations;  // TypeScript declarations of the record types
  std::vector<TsCommand> commands;        // registration order
  std::vector<TsEvent> events;
};

std::string snake_to_camel(const std::string& name);  // "sync_apply" -> "syncApply"
std::string kebab_to_camel(const std::string& name);  // "job-updated" -> "jobUpdated"

// A documentation text as a doc comment on its own line ("" for none); the text keeps its leading
// blank, and a line feed in it continues the comment on the next line.
std::string ts_doc_comment(const std::string& doc, const std::string& indent);

std::string render_typescript_bindings(const TsCatalog& catalog);

}  // namespace launcher_app::shell
