// tintshade's passes over one degree (four tiles) with levels, as a run writes them (every file's
// new content beside the old one, flushed and renamed over it at the end, under the run's locks)
// against the same passes writing the files in place, as they do without a run. Target: within
// 1.25 times.
//
// Each iteration times both sides one after the other, each on a fresh copy of the same database
// (warm in the page cache), so that load from other processes falls on both alike; the ratio is
// that of the two best times. Both sides must leave the same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "corners.h"
#include "preflight.h"
#include "programs.h"
#include "testsupport/Files.h"
#include "trn_color_post.h"
#include "trn_elevation_post.h"
#include "trn_levels.h"
#include "trn_shading.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.25;
constexpr uint8_t kShadeColors[kShadeColorsSize] = {0, 180, 195, 190, 0, 125, 155, 150};
// -124 to -123 and 48 to 49, as tintshade's corners make them.
const Corners kDegree{-124, 49, -123, 49, -124, 48, -123, 48};

double best_staged = std::numeric_limits<double>::infinity();
double best_direct = std::numeric_limits<double>::infinity();

// tintshade's phases 2, 3, 5 and 6 in the current directory.
bool Passes() {
  return kDegree.Run(trn_shading, kShadeColors, 14.5) == 0 &&
         kDegree.Run(trn_elevation_post) == 0 &&
         kDegree.Run(trn_color_post, 2.5, kColorPostPaletteB) == 0 && kDegree.Run(trn_levels) == 0;
}

void Fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::copy("database", dir, fs::copy_options::recursive);
}

std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = kyte::testsupport::ReadFile(entry.path());
  return files;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TintshadeStagedAgainstInPlace(benchmark::State& state) {
  for (auto _ : state) {
    Fresh("direct");
    Fresh("staged");
    const QuietStdout quiet;
    {
      const kyte::testsupport::CurrentDir inside("direct");
      const Clock::time_point start = Clock::now();
      if (!Passes()) {
        state.SkipWithError("the passes failed in place");
        return;
      }
      best_direct = std::min(best_direct, Since(start));
    }
    {
      const kyte::testsupport::CurrentDir inside("staged");
      const Clock::time_point start = Clock::now();
      RunEnd end;
      if (!CheckTintshadeFiles(kDegree, true) || !Passes() || end.Finish(0) != 0) {
        state.SkipWithError("the passes failed in a run");
        return;
      }
      const double run = Since(start);
      best_staged = std::min(best_staged, run);
      state.SetIterationTime(run);
    }
  }
  if (Contents("direct") != Contents("staged")) {
    state.SkipWithError("the run left other files than the passes in place");
    return;
  }
  state.counters["best_staged_ms"] = best_staged * 1e3;
  state.counters["best_in_place_ms"] = best_direct * 1e3;
  state.counters["ratio"] = best_staged / best_direct;
}

BENCHMARK(BM_TintshadeStagedAgainstInPlace)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchDirectory dir("tintshade_bench");
  // The database: gridforge's over the degree, from the bundled grid.
  fs::create_directory("database");
  fs::copy_file(BUNDLED_GRID, "database/g.i16");
  {
    const kyte::testsupport::CurrentDir inside("database");
    const QuietStdout quiet;
    std::vector<std::string> words = {"gridforge", "g.i16", "48", "49",  "-124",
                                      "-123",      "46",    "30", "14.5"};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    if (RunGridforge(static_cast<int>(words.size()), args.data()) != 0) return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (best_direct < std::numeric_limits<double>::infinity())
    std::printf("tintshade in a run / in place (best of each): %.2f (target: at most %g)\n",
                best_staged / best_direct, kTarget);
  return 0;
}
