// The Discord presence against a fake client on a local socket: the first socket that answers is
// used, the frames carry the documented payloads, and an oversized reply is left unread.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "core/launch/discord.h"
#include "support/temp_dir.h"

using namespace launcher_core::launch::discord;

namespace {

struct Frame {
  uint32_t op;
  std::string payload;
};

// A stream socket may hand over fewer bytes than asked for, so the read is repeated until n bytes
// have arrived. End of stream and a read error both give false, and whatever was read by then is
// dropped. With n of 0 it returns true without reading.
bool read_n(int fd, char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, out + done, n - done);
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// Accepts one client and answers each frame; the first answer announces 70000 payload bytes.
std::vector<Frame> serve_one(int listener) {
  std::vector<Frame> frames;
  int fd = ::accept(listener, nullptr, nullptr);
  bool first = true;
  for (;;) {
    char header[8];
    if (!read_n(fd, header, 8)) break;
    uint32_t op, len;
    std::memcpy(&op, header, 4);
    // A frame starts with two 4-byte numbers in host byte order, the op and then the payload
    // length.
    std::memcpy(&len, header + 4, 4);
    std::string payload(len, '\0');
    if (!read_n(fd, payload.data(), len)) break;
    frames.push_back({op, payload});
    // The first reply keeps the op bytes of a real frame and swaps its length for 70 11 01 00,
    // little-endian 0x00011170, which is 70000. No payload follows, so a client that tried to read
    // it would block.
    const std::string reply = first ? frame(1, "").substr(0, 4) + std::string("\x70\x11\x01\x00", 4) : frame(1, "{}");
    first = false;
    (void)::write(fd, reply.data(), reply.size());
    if (op == 2) break;
  }
  ::close(fd);
  return frames;
}

}  // namespace

TEST(DiscordPresence, TalksToTheFirstSocketThatAnswers) {
  orvi_test::TempDir dir;
  const auto candidates = ipc_candidates(dir.path());
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "discord-ipc-2").string();
  std::strcpy(addr.sun_path, path.c_str());
  // The socket is bound and listening before the client starts, so a connect waits in the backlog
  // even if the thread has not reached accept.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::vector<Frame> frames;
  std::thread server([&] { frames = serve_one(listener); });

  // 1700000123456 ms is cut to 1700000123 whole seconds for the start time, while the nonces keep
  // the full milliseconds.
  launcher_core::ManualClock clock(1'700'000'123'456ULL);
  auto connection = set_presence({"My Pack", "1.20.4", ""}, candidates, 42, clock);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->start_seconds, 1'700'000'123u);
  clear_presence(*connection, 42, clock);
  // The thread fills frames without a lock, so it must have ended before they are read. The op 2
  // frame ends its loop.
  server.join();
  ::close(listener);

  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].op, 0u);
  EXPECT_EQ(frames[0].payload, std::string(R"({"client_id":")") + std::string(kApplicationId) + R"(","v":1})");
  EXPECT_EQ(frames[1].op, 1u);
  EXPECT_EQ(frames[1].payload,
            R"({"args":{"activity":{"details":"My Pack","state":"Minecraft 1.20.4","timestamps":{"start":1700000123}},"pid":42},"cmd":"SET_ACTIVITY","nonce":"orvi-1700000123456"})");
  EXPECT_EQ(frames[2].payload, R"({"args":{"pid":42},"cmd":"SET_ACTIVITY","nonce":"orvi-clear-1700000123456"})");
  EXPECT_EQ(frames[3].op, 2u);
  EXPECT_EQ(frames[3].payload, "{}");

  EXPECT_EQ(status_text({"x", "1.21.1", "NeoForge 21.1.77"}), "Minecraft 1.21.1 (NeoForge 21.1.77)");
  EXPECT_FALSE(set_presence({"x", "1", std::nullopt}, ipc_candidates(dir / "none"), 1, clock));
}
