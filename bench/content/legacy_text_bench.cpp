// Reading an old mcmod.info in its maker's encoding: files of 2 and 8 MiB whose texts several
// legacy encodings accept alike (the bytes B0 A1 are GBK, Big5 and EUC-KR at once), and a Russian
// name behind 2 MiB of description in Windows-1251.
#include <benchmark/benchmark.h>

#include <string>

#include "core/content/archives/metadata.h"

namespace {

namespace archives = launcher_core::content::archives;

std::string repeated(std::string_view piece, size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  return out;
}

void read(benchmark::State& state, const std::string& info) {
  for (auto _ : state) benchmark::DoNotOptimize(archives::read_mcmod_info(info));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * info.size()));
}

void BM_AmbiguousName2MiB(benchmark::State& state) {
  read(state, "[{\"modid\":\"m\",\"name\":\"" + repeated("\xB0\xA1", 2 << 20) + "\"}]");
}
void BM_AmbiguousDescription8MiB(benchmark::State& state) {
  read(state, "[{\"modid\":\"m\",\"name\":\"\xB0\xA1\",\"description\":\"" + repeated("\xB0\xA1", 8 << 20) + "\"}]");
}
void BM_RussianNameAfter2MiBOfDescription(benchmark::State& state) {
  // "Новые блоки и предметы. " and "Моды" in Windows-1251.
  const std::string sentence = "\xCD\xEE\xE2\xFB\xE5 \xE1\xEB\xEE\xEA\xE8 \xE8 \xEF\xF0\xE5\xE4\xEC\xE5\xF2\xFB. ";
  read(state, "[{\"modid\":\"m\",\"description\":\"" + repeated(sentence, 2 << 20) + "\",\"name\":\"\xCC\xEE\xE4\xFB\"}]");
}

}  // namespace

BENCHMARK(BM_AmbiguousName2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmbiguousDescription8MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianNameAfter2MiBOfDescription)->Unit(benchmark::kMillisecond);
