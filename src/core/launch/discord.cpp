/*
 * Shows the running game in Discord by exchanging small framed JSON messages with the local
 * client. set_presence connects to the first candidate socket that answers, sends the handshake
 * and then the activity, and returns the open Connection. The caller keeps that until the game
 * ends and gives it to clear_presence, which removes the activity and closes the stream.
 */
#include "core/launch/discord.h"

#include <chrono>

namespace launcher_core::launch::discord {

namespace {

// Passed to the header read and the body read separately, so one frame can use it twice.
constexpr auto kReplyWait = std::chrono::milliseconds(2000);

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Lowest byte first, whatever the machine's own order: 258 gives 02 01 00 00.
void put_le(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// Needs at least four bytes. The uint8_t cast stops a high byte from being sign-extended over the
// others.
uint32_t get_le(std::string_view s) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[size_t(i)]);
  return v;
}

// Writes a frame and reads the reply (not interpreted; read failures ignored).
bool write_frame(launcher_platform::local_stream::Stream& s, uint32_t opcode, std::string_view payload) {
  if (!s.write_all(frame(opcode, payload))) return false;
  auto header = s.read_exact(8, kReplyWait);
  if (!header) return true;
  const uint32_t length = get_le(std::string_view(*header).substr(4));
  // Takes the body off the stream so that the next reply starts at its header. The bound limits
  // how much a reply can make this read.
  if (length >= 1 && length <= 65536) (void)s.read_exact(length, kReplyWait);
  return true;
}

}  // namespace

std::string status_text(const PresenceInput& input) {
  std::string s = "Minecraft " + input.game_version;
  if (input.loader && !input.loader->empty()) s += " (" + *input.loader + ")";
  return s;
}

std::string frame(uint32_t opcode, std::string_view payload) {
  std::string out;
  put_le(out, opcode);
  put_le(out, uint32_t(payload.size()));
  out += payload;
  return out;
}

std::vector<std::filesystem::path> ipc_candidates(const std::filesystem::path& runtime_dir) {
  std::vector<std::filesystem::path> out;
  // Tries all three folders for one number before the next number, giving 30 paths.
  for (int n = 0; n <= 9; ++n) {
    const std::string name = "discord-ipc-" + std::to_string(n);
    out.push_back(runtime_dir / name);
    out.push_back(runtime_dir / "snap.discord" / name);
    out.push_back(runtime_dir / "app" / "com.discordapp.Discord" / name);
  }
  return out;
}

std::optional<Connection> set_presence(const PresenceInput& input, const std::vector<std::filesystem::path>& candidates,
                                       uint32_t pid, const Clock& clock) {
  std::optional<launcher_platform::local_stream::Stream> stream;
  for (const auto& path : candidates) {
    stream = launcher_platform::local_stream::connect(path);
    if (stream) break;
  }
  if (!stream) return std::nullopt;
  // Opcode 0 is the handshake, which must come before any command; 1 carries a command and 2
  // closes.
  if (!write_frame(*stream, 0, R"({"client_id":)" + json_string(kApplicationId) + R"(,"v":1})")) return std::nullopt;
  const uint64_t now_ms = clock.now_unix_ms();
  // Discord gets the start in whole seconds, while the nonce keeps the milliseconds: 5999 gives
  // start 5 and nonce "orvi-5999".
  const uint64_t start = now_ms / 1000;
  const std::string payload = R"({"args":{"activity":{"details":)" + json_string(input.instance_name) +
                              R"(,"state":)" + json_string(status_text(input)) + R"(,"timestamps":{"start":)" +
                              std::to_string(start) + R"(}},"pid":)" + std::to_string(pid) +
                              R"(},"cmd":"SET_ACTIVITY","nonce":"orvi-)" + std::to_string(now_ms) + R"("})";
  (void)write_frame(*stream, 1, payload);
  return Connection{std::move(*stream), start};
}

// A SET_ACTIVITY without an "activity" member clears the one shown. The connection cannot be used
// again afterwards.
void clear_presence(Connection& connection, uint32_t pid, const Clock& clock) {
  (void)write_frame(connection.stream, 1,
                    R"({"args":{"pid":)" + std::to_string(pid) + R"(},"cmd":"SET_ACTIVITY","nonce":"orvi-clear-)" +
                        std::to_string(clock.now_unix_ms()) + R"("})");
  (void)write_frame(connection.stream, 2, "{}");
  connection.stream.close();
}

}  // namespace launcher_core::launch::discord
