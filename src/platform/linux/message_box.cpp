/*
 * Writes the message to stderr as "title [tag]: text", with a tag for errors and warnings; no
 * window opens and nothing waits for the user.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>

namespace launcher_platform {

void show_message_box(std::string_view title, std::string_view text, MessageIcon icon) {
  std::string line;
  line.append(title);
  if (icon == MessageIcon::Error) line.append(" [错误]");
  else if (icon == MessageIcon::Warning) line.append(" [警告]");
  line.append(": ");
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace launcher_platform
