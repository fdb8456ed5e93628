// A small stand-in for a coverage-guided fuzzing engine: it replays every file of the corpus
// folder given as the first argument, then feeds mutated copies of them to the target until
// its share of the time has passed: ORVI_FUZZ_SECONDS when set, else the total budget of all
// targets (ORVI_FUZZ_BUDGET seconds, default 60) divided by their number (ORVI_FUZZ_TARGETS).
// A crash or sanitizer report fails the run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> load_corpus(const char* dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (dir == nullptr || !std::filesystem::is_directory(dir, ec)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

std::string mutate(std::string s, std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  static const char kTokens[][8] = {"{", "}", "[", "]", "\"", ":", ",", "\\", "..", "/",
                                    "null", "1e999", "-0", "\\u00", "\xEF\xBB\xBF", "\xC3", "\x00"};
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0: if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng()); break;
      case 1: if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8); break;
      case 2: s.insert(pos, kTokens[rng() % std::size(kTokens)]); break;
      case 3: if (!s.empty()) { size_t a = rng() % s.size(); s.insert(pos, s.substr(a, 1 + rng() % 16)); } break;
      case 4: if (!corpus.empty()) { const auto& o = corpus[rng() % corpus.size()]; s.insert(pos, o.substr(0, rng() % (o.size() + 1))); } break;
      default: s.insert(pos, 1, static_cast<char>(rng() % 128)); break;
    }
  }
  if (s.size() > 1 << 16) s.resize(1 << 16);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  auto corpus = load_corpus(argc > 1 ? argv[1] : nullptr);
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(c.data()), c.size());
  double seconds = 60;
  if (const char* env = std::getenv("ORVI_FUZZ_BUDGET")) seconds = std::atof(env);
  if (const char* env = std::getenv("ORVI_FUZZ_TARGETS"); env && std::atoi(env) > 0) seconds /= std::atoi(env);
  if (const char* env = std::getenv("ORVI_FUZZ_SECONDS")) seconds = std::atof(env);
  std::mt19937_64 rng(0x5eed);
  if (corpus.empty()) corpus.emplace_back();
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 256; ++i, ++runs) {
      auto input = mutate(corpus[rng() % corpus.size()], rng, corpus);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
  std::printf("fuzz: %llu inputs, no crash\n", static_cast<unsigned long long>(runs));
  return 0;
}
