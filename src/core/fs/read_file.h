// The one way to read a whole file that a player or another program can place (the launcher's
// state files, a settings file the player picked, another launcher's instance, a world, an
// options.txt): opening never waits (a FIFO or a device answers at once), only a regular file is
// read, and at most a given number of bytes, so a stray special or huge file cannot hang or flood
// the launcher. The last path component is not followed when it is a link unless the caller
// reads a folder where links are expected (another launcher's files, a game folder); the file a
// followed link reaches passes the same checks (a link to /dev/zero is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.h"

namespace launcher_core::fs {

struct ReadFileError {
  enum class Kind {
    NotFound,    // nothing at the path
    NotRegular,  // a folder, a link, a FIFO, a device, a socket
    TooLarge,    // more than the limit
    Io,          // the operating system refused (permissions, I/O)
  };
  Kind kind;
  std::filesystem::path path;
  std::error_code source;  // Io: the operating system's error
  std::size_t limit = 0;   // TooLarge: the limit in bytes

  // "不是普通文件", "文件太大（超过 N 字节）" or the operating system's text.
  std::string to_string() const;
};

// Whether a link as the last path component is refused or followed to what it names.
enum class LastLink { Refuse, Follow };

// Reads the whole regular file at `path` when it holds at most `max_bytes` bytes.
Result<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                     LastLink last_link = LastLink::Refuse);

// The error as a system error code for callers that report one: NotFound is
// no_such_file_or_directory, Io the system's error, NotRegular and TooLarge codes of this
// module whose messages read "不是普通文件" and "文件太大".
std::error_code to_error_code(const ReadFileError& e);

// The code `to_error_code` gives a file that is not a regular file (to compare against).
std::error_code not_regular_file_error();

// The first free name "<path>.corrupt-<ms>" from `unix_ms` on, or the text of the error that
// stopped the search (a name that cannot be checked).
Result<std::filesystem::path, std::string> free_corrupt_backup_path(const std::filesystem::path& path,
                                                                    std::uint64_t unix_ms);

// Moves a file that could not be read to "<path>.corrupt-<unix_ms>" (the next free millisecond
// when that name is taken; an earlier backup is never replaced), so that nothing writes over it.
// Returns the backup path, or the text of the error that stopped it (also when a backup name
// cannot be checked).
Result<std::filesystem::path, std::string> move_aside_as_corrupt(const std::filesystem::path& path,
                                                                 std::uint64_t unix_ms);

}  // namespace launcher_core::fs
