/*
 * Builds the text of a Desktop Entry and stores it without taking over a file that starts another
 * program. Text goes through two layers in a set order: arguments are quoted for the command line,
 * then the whole line is escaped as a value. Recognising an existing file repeats both steps for
 * the target and compares the result, so a change to the quoting also changes which files count as
 * the launcher's own.
 */
#include "core/shortcut/desktop_entry.h"

#include <sys/stat.h>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::shortcut {

namespace {

// The plain name is the first try, so the numbers run from " (2)" to " (100)".
constexpr int kMaxNameTries = 100;
constexpr size_t kMaxReadBytes = 1 << 20;

std::string exec_line(const DesktopEntryFields& fields) {
  std::string exec = quote_exec_arg(fields.target.string());
  for (const auto& a : fields.arguments) {
    exec.push_back(' ');
    exec += quote_exec_arg(a);
  }
  return exec;
}

}  // namespace

std::string quote_exec_arg(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // An empty argument is quoted as well; without the quotes it would vanish from the command line.
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out.push_back('"');
  for (char c : arg) {
    // A percent sign starts a field code in Exec, so it is doubled with or without quotes. The
    // argument 50% $x becomes "50%% \$x", and the value escaping later doubles that backslash.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

std::string escape_entry_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      // A raw line break would end the value and let the rest be read as a new key.
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string build_desktop_entry(const DesktopEntryFields& fields) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + escape_entry_value(fields.name) + "\n";
  if (!fields.description.empty()) out += "Comment=" + escape_entry_value(fields.description) + "\n";
  out += "Exec=" + escape_entry_value(exec_line(fields)) + "\n";
  if (!fields.working_dir.empty()) out += "Path=" + escape_entry_value(fields.working_dir) + "\n";
  if (fields.icon) out += "Icon=" + escape_entry_value(fields.icon->string()) + "\n";
  out += "Terminal=false\n";
  return out;
}

bool desktop_entry_runs(std::string_view text, const std::filesystem::path& target) {
  const std::string prefix = "Exec=" + escape_entry_value(quote_exec_arg(target.string()));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The target must be followed by a space or the end of the line: for /opt/app the line
    // "Exec=/opt/app --x" matches and "Exec=/opt/app2" does not.
    if (line.substr(0, prefix.size()) == prefix && (line.size() == prefix.size() || line[prefix.size()] == ' ')) {
      return true;
    }
    pos = end + 1;
  }
  return false;
}

Result<std::string, ShortcutError> write_desktop_entry(const std::filesystem::path& folder, DesktopEntryFields fields) {
  std::string base = fields.name;
  while (!base.empty() && base.front() == '.') base.erase(0, 1);
  if (base.empty()) base = "Minecraft";
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    const std::filesystem::path file = folder / (name + ".desktop");
    struct stat st;
    // lstat looks at the entry itself, so a link or folder of this name is passed over, not
    // followed. When lstat fails the name is taken as free, and a real problem shows up in the
    // write.
    if (::lstat(file.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) continue;
      auto existing = fs::read_regular_file(file, kMaxReadBytes);
      // A file that cannot be read within kMaxReadBytes counts as foreign and is left alone.
      if (!existing || !desktop_entry_runs(*existing, fields.target)) continue;
    }
    // Only the file name carries the number; the Name key still holds fields.name. A failed write
    // ends the search instead of trying the next number.
    if (auto w = fs::atomic::atomic_write(file, build_desktop_entry(fields)); !w) {
      return err(ShortcutError{ShortcutError::Kind::Write, w.error().to_string() + ": " + w.error().source_text()});
    }
    ::chmod(file.c_str(), 0755);
    return name;
  }
  return err(ShortcutError{ShortcutError::Kind::Write, "no free file name"});
}

}  // namespace launcher_core::shortcut
