// The game as the player's activity in the Discord desktop client, over the client's local IPC
// socket only (no network, no library): a handshake with the launcher's application id, the
// activity set once when the game starts, cleared and the socket closed after it has exited.
// Every failure is silent; no client running means no presence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/local_stream.h"

namespace launcher_core::launch::discord {

// The launcher's Discord application id (the handshake's client_id).
inline constexpr std::string_view kApplicationId = "1318547209338343424";

struct PresenceInput {
  std::string instance_name;
  std::string game_version;
  std::optional<std::string> loader;
};

struct Connection {
  launcher_platform::local_stream::Stream stream;
  uint64_t start_seconds = 0;
};

// "Minecraft <version>", with " (<loader>)" when the loader text is there and not empty.
std::string status_text(const PresenceInput& input);
// One frame: little-endian opcode and length, then the payload.
std::string frame(uint32_t opcode, std::string_view payload);

// The sockets to try, in order: discord-ipc-0 to -9 in the runtime folder and in the folders of
// the packaged clients below it.
std::vector<std::filesystem::path> ipc_candidates(const std::filesystem::path& runtime_dir);

std::optional<Connection> set_presence(const PresenceInput& input, const std::vector<std::filesystem::path>& candidates,
                                       uint32_t pid, const Clock& clock);
void clear_presence(Connection& connection, uint32_t pid, const Clock& clock);

}  // namespace launcher_core::launch::discord
