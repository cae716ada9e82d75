// What reading a setting costs on a guest thread every frame, against the
// plain host reads it stands for (see kAbout).
//   build/default/bench/corvale_bench_settings [trials]
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "title/corvale_settings.h"

namespace corvale {
namespace {

// Times loops of setting reads against loops of plain host reads in three comparisons: an int
// setting and an atomic at rest, the same pair while two threads keep storing, and a string
// setting against a copied string. Run uses the same two read lambdas for the first two
// comparisons, so what changes between them is the writer threads. Those threads are stopped and
// joined before the string comparison, so they take no time from it.
constexpr char kAbout[] =
    "What reading a setting costs on a guest thread every frame, 1,000 reads a round: a scalar value in\n"
    "effect against a load of a plain atomic int, also while another thread stores into each (the setting\n"
    "through its text, the atomic the value parsed from the same text of a second settings object, so both\n"
    "are written at the same pace); a string against a copy of a string under a mutex. No goal: figures\n"
    "only.";

constexpr int kReads = 1000;

template <class T>
void Keep(const T& value) {
  // The empty asm takes the value's address and declares memory changed, so the compiler has to
  // produce the value here and can't drop the read as unused.
  asm volatile("" ::"g"(&value) : "memory");
}

int Run(int trials) {
  CorvaleSettings settings;
  std::atomic<int> plain{70};
  auto read_setting = [&] {
    for (int i = 0; i < kReads; ++i) Keep(settings.fov.Get());
  };
  auto read_plain = [&] {
    for (int i = 0; i < kReads; ++i) Keep(plain.load(std::memory_order_acquire));
  };
  // Taken from the plain loop and used again with the writers running, so the quiet and the
  // storing figures rest on the same number of rounds.
  const int rounds = bench::RoundsLasting(read_plain);
  const auto quiet = bench::MedianRatio(read_setting, read_plain, rounds, trials);

  std::atomic<bool> stop{false};
  CorvaleSettings second;
  std::thread setting_writer([&] {
    // Relaxed order is enough: the flag ends the loop and publishes no other data.
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      (void)settings.fov.SetText(qel::kLayerPlayer, i % 2 ? "70" : "80");
    }
  });
  std::thread plain_writer([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      (void)second.fov.SetText(qel::kLayerPlayer, i % 2 ? "70" : "80");
      // The value comes from this thread's own settings object, so the thread doesn't touch the
      // setting being timed.
      plain.store(second.fov.Get(), std::memory_order_release);
    }
  });
  const auto storing = bench::MedianRatio(read_setting, read_plain, rounds, trials);
  // Set before the joins, because both writers loop until they see it.
  stop = true;
  setting_writer.join();
  plain_writer.join();

  (void)settings.autoplay.SetText(qel::kLayerPlayer, "scripts/a-script-with-a-longer-name.txt");
  // At 39 characters the text is too long for the inline buffer of the common standard libraries,
  // so each copy of it also allocates.
  const std::string text = "scripts/a-script-with-a-longer-name.txt";
  std::mutex text_lock;
  auto read_string = [&] {
    for (int i = 0; i < kReads; ++i) Keep(settings.autoplay.Get());
  };
  auto copy_string = [&] {
    for (int i = 0; i < kReads; ++i) {
      std::lock_guard lock(text_lock);
      std::string copy = text;
      Keep(copy);
    }
  };
  const auto strings = bench::MedianRatio(read_string, copy_string, bench::RoundsLasting(copy_string), trials);

  std::printf("int setting: %.2f ns a read, atomic int %.2f ns\n", quiet.a_ns / kReads, quiet.b_ns / kReads);
  bench::Report("int setting / atomic int", quiet, bench::NoGoal());
  std::printf("while another thread stores: %.2f ns a read, atomic int %.2f ns\n", storing.a_ns / kReads,
              storing.b_ns / kReads);
  bench::Report("int setting / atomic int, while stored into", storing, bench::NoGoal());
  std::printf("string setting: %.2f ns a read, string copy under a mutex %.2f ns\n", strings.a_ns / kReads,
              strings.b_ns / kReads);
  bench::Report("string setting / string copy under a mutex", strings, bench::NoGoal());
  return bench::kGoalsMet;
}

}  // namespace
}  // namespace corvale

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::kAbout, 101, corvale::Run);
}
