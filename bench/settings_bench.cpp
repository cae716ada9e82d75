// What reading a setting costs on a guest thread every frame: a scalar value
// in effect is one atomic load, also while another thread stores into it; a
// string is copied under the setting's lock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "title/corvale_settings.h"

namespace corvale {
namespace {

void ReadInt(benchmark::State& state) {
  CorvaleSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(settings.fov.Get());
}
BENCHMARK(ReadInt);

void ReadIntWhileStoring(benchmark::State& state) {
  CorvaleSettings settings;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      (void)settings.fov.SetText(qel::kLayerPlayer, i % 2 ? "70" : "80");
    }
  });
  for (auto _ : state) benchmark::DoNotOptimize(settings.fov.Get());
  stop = true;
  writer.join();
}
BENCHMARK(ReadIntWhileStoring);

void ReadString(benchmark::State& state) {
  CorvaleSettings settings;
  (void)settings.autoplay.SetText(qel::kLayerPlayer, "scripts/a-script-with-a-longer-name.txt");
  for (auto _ : state) benchmark::DoNotOptimize(settings.autoplay.Get());
}
BENCHMARK(ReadString);

}  // namespace
}  // namespace corvale
