// Fuzz target for the NBT codec (servers.dat and the other game files come from outside): reading
// never fails by crashing or reading past the input, and whatever reads and writes back reads
// again to the same tree and writes to the same bytes (the second write is a fixed point).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sync/nbt.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "nbt_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace launcher_core::sync;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto root = nbt_read_root(input, 100'000);
  if (!root) return 0;
  auto written = nbt_write_root(Tag(*root));
  if (!written) {
    check(written.error().kind == NbtError::Kind::ArrayNotKept || written.error().kind == NbtError::Kind::StringTooLong,
          "a tree that was read writes back unless it held an array or a string that grew");
    return 0;
  }
  auto again = nbt_read_root(*written);
  check(again.ok(), "written bytes read again");
  check(Tag(*again) == Tag(*root), "the tree survives a round trip");
  check(nbt_write_root(Tag(*again)).value() == *written, "the second write gives the same bytes");
  return 0;
}
