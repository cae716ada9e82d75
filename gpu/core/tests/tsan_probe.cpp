// A deliberate data race of our own for the thread-sanitizer runs: two
// threads add to one counter without a lock. CTest expects the sanitizer's
// report of it, which shows that the runs' suppressions (of the graphics
// driver libraries) leave a race in our code reported.

#include <cstdio>
#include <thread>

namespace {

int g_counter = 0;

__attribute__((noinline)) void UnguardedIncrement() {
  for (int i = 0; i < 1000; ++i) ++g_counter;
}

}  // namespace

int main() {
  std::thread first(UnguardedIncrement);
  std::thread second(UnguardedIncrement);
  first.join();
  second.join();
  std::printf("counter %d\n", g_counter);
  return 0;
}
