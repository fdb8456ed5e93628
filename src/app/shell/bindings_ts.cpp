#include "app/shell/bindings_ts.h"

#include <algorithm>
#include <sstream>

namespace launcher_app::shell {

namespace {

std::string to_camel(const std::string& name, char sep) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == sep) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string ts_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ts_doc_comment(const std::string& doc, const std::string& indent) {
  if (doc.empty()) return "";
  std::string safe;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc.compare(i, 2, "*/") == 0) {
      safe += "* /";
      ++i;
    } else if (doc[i] == '\n') {
      safe += "\n" + indent + " *";
    } else {
      safe += doc[i];
    }
  }
  // A documentation line carries its own blank after the comment marker.
  if (doc.find('\n') != std::string::npos) return indent + "/**\n" + indent + " *" + safe + "\n" + indent + " */\n";
  return indent + (safe.front() == ' ' ? "/**" : "/** ") + safe + " */\n";
}

std::string snake_to_camel(const std::string& name) { return to_camel(name, '_'); }
std::string kebab_to_camel(const std::string& name) { return to_camel(name, '-'); }

std::string render_typescript_bindings(const TsCatalog& catalog) {
  std::ostringstream ts;
  ts << "// Generated from the launcher's command registry by orvi-bindgen. Do not edit.\n\n"
        << catalog.app_error << "\n\n"
        "export type Outcome<T> = { status: \"ok\"; data: T } | { status: \"error\"; error: unknown };\n\n"
        "export interface EventAccessor<T> {\n"
        "  listen(handler: (payload: T) => void): Promise<() => void>;\n"
        "  once(handler: (payload: T) => void): Promise<() => void>;\n"
        "  emit(payload: T): Promise<void>;\n"
        "  emitTo(target: string, payload: T): Promise<void>;\n}\n\n"
        "export interface Transport {\n"
        "  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;\n"
        "  wrap<T>(call: Promise<T>): Promise<Outcome<T>>;\n"
        "  event<T>(name: string): EventAccessor<T>;\n}\n\n";
  for (const auto& d : catalog.declarations) ts << d << "\n\n";

  ts << "export const commandNames = [\n";
  for (const auto& c : catalog.commands) ts << "  " << ts_string(c.name) << ",\n";
  ts << "] as const;\n\nexport type CommandName = (typeof commandNames)[number];\n\n";

  ts << "export function createCommands(t: Transport) {\n  return {\n";
  for (const auto& c : catalog.commands) {
    ts << ts_doc_comment(c.doc, "    ");
    ts << "    " << snake_to_camel(c.name) << ": (";
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      if (i) ts << ", ";
      ts << snake_to_camel(c.params[i].name) << ": " << c.params[i].ts_type;
    }
    ts << "): Promise<" << (c.fallible ? "Outcome<" + c.result_ts + ">" : c.result_ts) << "> => ";
    std::string args = "{";
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      args += (i ? ", " : " ") + snake_to_camel(c.params[i].name);
    }
    args += c.params.empty() ? "}" : " }";
    const std::string call = "t.invoke<" + c.result_ts + ">(" + ts_string(c.name) + ", " + args + ")";
    ts << (c.fallible ? "t.wrap(" + call + ")" : call) << ",\n";
  }
  ts << "  };\n}\n\nexport type Commands = ReturnType<typeof createCommands>;\n\n";

  std::vector<TsEvent> events = catalog.events;
  std::sort(events.begin(), events.end(),
            [](const TsEvent& a, const TsEvent& b) { return kebab_to_camel(a.name) < kebab_to_camel(b.name); });
  ts << "export const eventNames = [\n";
  for (const auto& e : catalog.events) ts << "  " << ts_string(e.name) << ",\n";
  ts << "] as const;\n\nexport function createEvents(t: Transport) {\n  return {\n";
  for (const auto& e : events) {
    ts << "    " << kebab_to_camel(e.name) << ": t.event<" << e.payload_ts << ">(" << ts_string(e.name) << "),\n";
  }
  ts << "  };\n}\n\nexport type Events = ReturnType<typeof createEvents>;\n";
  return ts.str();
}

}  // namespace launcher_app::shell
