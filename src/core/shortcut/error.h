// The failure of building or writing a desktop shortcut or its icon.
#pragma once

#include <string>

namespace launcher_core::shortcut {

struct ShortcutError {
  enum class Kind {
    TooLong,  // a text does not fit the file format
    Icon,     // the world picture cannot be read or decoded (`cause`: the codec's error)
    Write,    // the file cannot be written (`cause`: the file-system error)
  };
  Kind kind = Kind::Write;
  std::string cause;

  // "快捷方式里的文字太长", "世界图标读不了" or "写快捷方式失败".
  std::string to_string() const;
};

}  // namespace launcher_core::shortcut
