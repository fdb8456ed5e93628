// The Shell Link (.lnk) file of a Windows desktop shortcut, written byte by byte without the
// shell: a 76-byte header, a LinkInfo naming the target by its local path, four StringData texts
// (description, working folder, arguments, icon location), an environment-variable block holding
// the target again, and the terminal block. All numbers little-endian. Build is pure; the write
// goes through the atomic writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/shortcut/error.h"

namespace launcher_core::shortcut {

struct LinkFields {
  std::filesystem::path target;
  std::vector<std::string> arguments;
  std::string working_dir;
  std::string description;
  std::optional<std::filesystem::path> icon;  // none: the target's own icon
};

inline constexpr uint32_t kLinkFlags = 0x2F6;
inline constexpr uint32_t kVolumeIdSize = 17;
inline constexpr uint32_t kEnvBlockSize = 0x314;
inline constexpr size_t kMaxTargetUnits = 259;  // one unit stays for the terminating zero

// UTF-16 code units of a UTF-8 text (invalid bytes and lone surrogates become U+FFFD).
std::u16string to_utf16(std::string_view utf8);
// One byte per code point: ASCII as is, everything else "?".
std::string to_ansi(std::string_view utf8);

// Quotes one argument so that the usual Windows command-line parsing gives it back unchanged.
std::string quote_windows_arg(std::string_view arg);

// The pieces, each appending to `out`.
Status<ShortcutError> write_lnk_info(std::string& out, std::string_view target);
Status<ShortcutError> write_lnk_string(std::string& out, std::string_view text);
void write_env_var_block(std::string& out, std::string_view target);
void write_terminal_block(std::string& out);

// The file's bytes, or TooLong.
Result<std::string, ShortcutError> build_lnk(const LinkFields& fields);
// build_lnk, then the atomic write (missing folders created, an existing file replaced).
Status<ShortcutError> write_shortcut_file(const std::filesystem::path& destination, const LinkFields& fields);

}  // namespace launcher_core::shortcut
