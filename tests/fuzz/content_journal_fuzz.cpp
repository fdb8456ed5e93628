// Fuzz target for the content change journal (`Orvi/journal.json`), which a crash leaves behind
// and the next start reads back: a journal that reads must write back to text that reads the same;
// whatever the file holds, the recovery never crashes, never touches anything outside the
// instance and its store, and leaves no journal behind unless it reports the change as pending.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "core/content/journal.h"
#include "core/content/store.h"

namespace {

namespace content = launcher_core::content;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// sandbox/{game/inst, game/.qorn-store, outside.txt}; the store holds "stored" under its SHA-1,
// the one the corpus's take steps name.
struct JournalSandbox {
  std::filesystem::path top;
  std::filesystem::path inst;
  std::filesystem::path store;
  JournalSandbox() {
    top = std::filesystem::temp_directory_path() / ("orvi-journal-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(top);
    inst = top / "game" / "inst";
    store = top / "game" / ".qorn-store";
    put(top / "outside.txt", "outside");
    put(store / "objects" / "ab" / "ab514b9a49fba12b7f30c6780f4398fe0100a38d", "stored");
  }
  ~JournalSandbox() { std::filesystem::remove_all(top); }
  std::set<std::string> top_entries() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
      const auto rel = e.path().lexically_relative(top).string();
      if (rel.rfind("game/inst", 0) != 0 && rel.rfind("game/.qorn-store", 0) != 0) out.insert(rel);
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JournalSandbox box;
  static const std::set<std::string> kOutside = box.top_entries();
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto journal = launcher_core::json::from_json<content::Journal>(text)) {
    const std::string written = launcher_core::json::to_json(*journal);
    auto again = launcher_core::json::from_json<content::Journal>(written);
    check(again.ok(), "a written journal reads");
    check(again->steps == journal->steps && again->summary == journal->summary, "the journal reads back equal");
    check(launcher_core::json::to_json(*again) == written, "the second write is identical");
  }

  std::filesystem::remove_all(box.inst);
  put(box.inst / "mods" / "a.jar", "a");
  put(box.inst / "mods" / "b.jar.disabled", "b");
  put(box.inst / "Orvi" / "content.json", "{}\n");
  put(content::journal_path(box.inst), text);
  launcher_core::ManualClock clock;
  auto recovered = content::recover_journal(content::ContentPaths{box.inst, box.store}, clock);
  check(slurp(box.top / "outside.txt") == "outside", "nothing outside the instance changes");
  check(box.top_entries() == kOutside, "nothing appears outside the instance and its store");
  if (recovered) check(!content::journal_pending(box.inst), "a recovered or set-aside journal is gone");
  else check(recovered.error().kind == content::ContentError::Kind::Pending, "a failed recovery is pending");
  return 0;
}
