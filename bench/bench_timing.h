#pragma once

// Side-by-side timing for the benchmarks that compare a routine with a peer
// doing the same work, and the verdicts drawn from it.
//
// The machine that runs them is shared: other programs take the cores, the
// caches and the memory bandwidth at any moment. A trial is therefore timed
// on the CPU time that the work itself used (the thread's, for work done on
// the timing thread; the process's and its waited-for children's, for work
// done on other threads or by other programs), with the wall time beside it,
// and lasts tens of milliseconds, so that being put off a core, an
// interruption or the clock's resolution do not count; a trial of rounds
// runs both sides in alternating slices of about a millisecond, so that both
// meet the same load; the verdict is the median of many per-trial ratios.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// A loop that a goal holds to another is a function of its own, each
// starting a 256-byte block, so that every link lays each side out alike and
// no loop crosses a 4 KiB page. How a loop that makes calls lies across the
// processor's 64-byte lines decides whether it can fall into a slower mode,
// a cycle more a call, which a process then keeps for long stretches or to
// its end; a loop across a page's end costs a cycle more a call in every
// run (the direct call's loop, 1.64 ns a call where it crossed the page and
// 1.37 ns where it did not, in every link that put it there). Inlined where
// a trial runs it, such a loop moves with the code linked before it (by 16
// bytes on a link padded by 16) and with any change of the code around it.
// Every timed loop is shorter than 256 bytes, so that a block holds it
// whole. The loops lie in a code section of their own, so that the rest of
// the program's code lies as it would without them:
// [[gnu::noinline, BENCH_TIMED_LOOP]].
#define BENCH_TIMED_LOOP gnu::section(".text.timed_loops"), gnu::aligned(256)

// Where in its 64-byte lines a loop's code lies decides, on some processors,
// how fast the loop runs: on a processor of 16 cores at 2.8 GHz, every
// stretch of code between two taken branches that reaches across a 64-byte
// line cost a cycle more a pass (the host pointer call's loop took 4 cycles
// a call at 12 of 16 places in its block and 5 at the other 4, the direct
// call's 4 at 7 places and 5 at 9), so that one fixed place times a loop's
// luck there as much as its code. A loop held to another by a goal may
// therefore be timed in copies, one for each of kPlacements places
// kPlacementStep bytes apart (a template of the place, its code after the
// entry moved on by PlaceCode), a round running the next copy in turn
// (InTurn): each side's time is then its time over every place in a line
// where its code can lie.

namespace corvale::bench {

// Exit status of every benchmark.
inline constexpr int kGoalsMet = 0;    // every goal met (or the benchmark sets none)
inline constexpr int kGoalMissed = 1;  // the run worked and a goal was missed
inline constexpr int kUsageExit = 2;   // asked for help, or bad arguments
inline constexpr int kRunFailed = 3;   // the sides disagree, a guest call trapped, a tool is missing...

// The places of a placed loop's copies: 16 places 4 bytes apart, the whole
// of a 64-byte line.
inline constexpr int kPlacements = 16;
inline constexpr int kPlacementStep = 4;

// The start of a placed copy's code, `kAt` bytes on from its entry (a jump
// over them): put first in the copy's function.
template <int kAt>
[[gnu::always_inline]] inline void PlaceCode() {
  asm volatile("jmp 1f\n\t.skip %c0, 0xcc\n1:" : : "i"(kAt));
}

// A placed loop's copies by place: the functions Loop::At<kAt> for every
// place.
template <class Loop, int... k>
constexpr auto PlacedCopies(std::integer_sequence<int, k...>) {
  return std::array{&Loop::template At<k * kPlacementStep>...};
}
template <class Loop>
constexpr auto PlacedCopies() {
  return PlacedCopies<Loop>(std::make_integer_sequence<int, kPlacements>{});
}

// The copies of a placed loop in turn, the next copy at every call.
template <class Copies>
class InTurn {
 public:
  explicit constexpr InTurn(const Copies& copies) : copies_(copies) {}
  auto Next() {
    const auto copy = copies_[next_];
    next_ = (next_ + 1) % copies_.size();
    return copy;
  }

 private:
  const Copies& copies_;
  size_t next_ = 0;
};

// The length of a trial of the faster side, on the clock it is held to.
inline constexpr double kTrialNanoseconds = 20e6;

// A check run (a benchmark started with --check): every side runs and the
// results are checked as in a timed run, but briefly (one round a trial, the
// fewest trials, the smallest sizes) and no verdict is drawn, so that every
// benchmark can run in a few seconds wherever the tests run, and one that
// aborts or whose sides disagree fails there. Set once, before the run.
namespace detail {
inline bool check_run = false;
}  // namespace detail
inline bool CheckRun() { return detail::check_run; }

// The clocks a trial is timed on. A verdict is drawn from one of them:
// - kThreadCpu, the timing thread's CPU time: work done on the thread that
//   times it (every single-thread comparison);
// - kProcessCpu, the CPU time of the whole process and of the child
//   processes it waited for: work done by other threads (a software GPU's)
//   or other programs (a tool run as the peer);
// - kWall, the wall time: work that waits on the disk, or a time the work
//   measured itself.
enum class Clock { kThreadCpu, kProcessCpu, kWall };

inline const char* ClockName(Clock clock) {
  switch (clock) {
    case Clock::kThreadCpu: return "the thread's CPU time";
    case Clock::kProcessCpu: return "the CPU time of the process and its children";
    case Clock::kWall: return "wall time";
  }
  return "";
}

// A stretch of time on every clock, in nanoseconds. A clock that was not
// read is NaN; a failed trial is Failed().
struct Times {
  double thread_cpu = 0;
  double process_cpu = 0;
  double wall = 0;

  double On(Clock clock) const {
    return clock == Clock::kThreadCpu ? thread_cpu : clock == Clock::kProcessCpu ? process_cpu : wall;
  }
  bool failed() const { return wall < 0; }
  static Times Failed() { return {-1, -1, -1}; }
  // A time the work measured itself (a GPU submission's): wall time only.
  static Times WallOnly(double nanoseconds) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    return nanoseconds < 0 ? Failed() : Times{none, none, nanoseconds};
  }
  Times operator/(double divisor) const {
    return {thread_cpu / divisor, process_cpu / divisor, wall / divisor};
  }
  Times operator*(double factor) const { return {thread_cpu * factor, process_cpu * factor, wall * factor}; }
  Times operator-(const Times& other) const {
    return {thread_cpu - other.thread_cpu, process_cpu - other.process_cpu, wall - other.wall};
  }
  Times& operator+=(const Times& other) {
    thread_cpu += other.thread_cpu;
    process_cpu += other.process_cpu;
    wall += other.wall;
    return *this;
  }
};

namespace detail {
inline double ClockNanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}
inline double ChildrenNanoseconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}
}  // namespace detail

// Reads every clock at its start and gives the time since on each.
class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart() {
    wall_ = std::chrono::steady_clock::now();
    process_ = detail::ClockNanoseconds(CLOCK_PROCESS_CPUTIME_ID) + detail::ChildrenNanoseconds();
    thread_ = detail::ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
  }
  Times Elapsed() const {
    const double thread = detail::ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = detail::ClockNanoseconds(CLOCK_PROCESS_CPUTIME_ID) + detail::ChildrenNanoseconds();
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall_).count();
    return {thread - thread_, process - process_, wall};
  }

 private:
  std::chrono::steady_clock::time_point wall_;
  double process_ = 0;
  double thread_ = 0;
};

// The per-trial ratios of one clock: their median, the 95% interval of that
// median, the middle half and the extremes. The interval holds the order
// statistics around the median that hold the true median with 95%
// confidence whatever the distribution, if the trials are independent; and,
// since they are not on a shared machine (a build or another program loads
// it for many trials on end, and another run of the benchmark meets another
// stretch of load), it is widened to hold the medians of six consecutive
// blocks of the trials too: the true median lies outside the lowest and the
// highest of six independent blocks' medians with a chance of 2/64, and a
// stretch of load that lasts for many trials moves a block's median where
// the trials taken together would hide it.
struct Spread {
  double median = 0;
  double median_low = 0, median_high = 0;
  double low_quartile = 0, high_quartile = 0;
  double best = 0, worst = 0;
  bool known() const { return !std::isnan(median); }
};

inline double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// The blocks of trials whose medians widen the interval, each of at least
// two trials.
inline constexpr size_t kIntervalBlocks = 6;

inline double MedianOfSorted(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}

// `ratios` in the order of their trials.
inline Spread SpreadOf(std::vector<double> ratios) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (ratios.empty() || std::any_of(ratios.begin(), ratios.end(), [](double r) { return std::isnan(r); })) {
    return {none, none, none, none, none, none, none};
  }
  const size_t n = ratios.size();
  // The blocks' medians, from the trials in their order.
  double block_low = std::numeric_limits<double>::infinity(), block_high = -block_low;
  if (n >= 2 * kIntervalBlocks) {
    for (size_t b = 0; b < kIntervalBlocks; ++b) {
      std::vector<double> block(ratios.begin() + static_cast<std::ptrdiff_t>(b * n / kIntervalBlocks),
                                ratios.begin() + static_cast<std::ptrdiff_t>((b + 1) * n / kIntervalBlocks));
      std::sort(block.begin(), block.end());
      block_low = std::min(block_low, MedianOfSorted(block));
      block_high = std::max(block_high, MedianOfSorted(block));
    }
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = MedianOfSorted(ratios);
  // The ranks n/2 -+ 0.98 sqrt(n) (the normal approximation of the binomial).
  const double half_width = 0.98 * std::sqrt(static_cast<double>(n));
  const auto rank = [&](double r) {
    return static_cast<size_t>(std::clamp(std::floor(r), 0.0, static_cast<double>(n - 1)));
  };
  return {median,
          std::min(ratios[rank(static_cast<double>(n) / 2 - half_width)], block_low),
          std::max(ratios[rank(static_cast<double>(n) / 2 + half_width)], block_high),
          Quantile(ratios, 0.25),
          Quantile(ratios, 0.75),
          ratios.front(),
          ratios.back()};
}

// One comparison of a with its peer b: the spread of the per-trial ratios
// a / b on every clock, the clock the verdict is drawn from, and each side's
// median time per trial (or per round) on that clock and on the wall.
struct RatioResult {
  Clock clock = Clock::kThreadCpu;
  Spread ratio;  // on `clock`
  Spread thread_cpu, process_cpu, wall;
  double a_ns = 0, b_ns = 0;            // on `clock`
  double a_wall_ns = 0, b_wall_ns = 0;  // on the wall
  double trial_ms = 0;                  // the median wall time of a trial of both sides
  int trials = 0;
};

// The comparison of the trials' times of a with those of b, trial by trial.
inline RatioResult Compare(const std::vector<Times>& as, const std::vector<Times>& bs, Clock clock,
                           const std::vector<double>& trial_ms = {}) {
  RatioResult r;
  r.clock = clock;
  r.trials = static_cast<int>(std::min(as.size(), bs.size()));
  auto ratios = [&](Clock c) {
    std::vector<double> out;
    for (int i = 0; i < r.trials; ++i) out.push_back(as[i].On(c) / bs[i].On(c));
    return SpreadOf(out);
  };
  auto median = [&](const std::vector<Times>& side, Clock c) {
    std::vector<double> values;
    for (const Times& t : side) values.push_back(t.On(c));
    return SpreadOf(values).median;
  };
  r.thread_cpu = ratios(Clock::kThreadCpu);
  r.process_cpu = ratios(Clock::kProcessCpu);
  r.wall = ratios(Clock::kWall);
  r.ratio = ratios(clock);
  r.a_ns = median(as, clock);
  r.b_ns = median(bs, clock);
  r.a_wall_ns = median(as, Clock::kWall);
  r.b_wall_ns = median(bs, Clock::kWall);
  r.trial_ms = trial_ms.empty() ? 0 : SpreadOf(trial_ms).median;
  return r;
}

// Runs one untimed trial of each side, then `trials` trials that each time a
// once and b once: a first in even trials and b first in odd ones, so that
// neither side always runs on caches the other warmed, and both see the same
// machine load. A verdict from the median of the per-trial ratios stays where
// a best-of-n time (one lucky trial of either side) does not. `time_a` and
// `time_b` return the Times of one trial, or Times::Failed() when the run
// failed (and then so does the comparison).
template <class TimeA, class TimeB>
std::optional<RatioResult> MedianOfTrials(TimeA&& time_a, TimeB&& time_b, int trials,
                                          Clock clock = Clock::kThreadCpu) {
  if (time_a().failed() || time_b().failed()) return std::nullopt;
  std::vector<Times> as, bs;
  std::vector<double> trial_ms;
  for (int trial = 0; trial < trials; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    Times ta, tb;
    if (trial % 2 == 0) {
      ta = time_a();
      tb = time_b();
    } else {
      tb = time_b();
      ta = time_a();
    }
    if (ta.failed() || tb.failed()) return std::nullopt;
    as.push_back(ta);
    bs.push_back(tb);
    trial_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return Compare(as, bs, clock, trial_ms);
}

// The Times one call of `run` takes, or Times::Failed() when it returns
// false: a trial timer for MedianOfTrials.
template <class F>
Times TimedRun(F&& run) {
  const Stopwatch watch;
  const bool ok = run();
  const Times elapsed = watch.Elapsed();
  return ok ? elapsed : Times::Failed();
}

// The Times that `rounds` calls of `round` take, per call.
template <class F>
Times TimesPerRound(F& round, int rounds) {
  const Stopwatch watch;
  for (int i = 0; i < rounds; ++i) round();
  return watch.Elapsed() / rounds;
}

// The slices of a trial of rounds: a trial's rounds of each side run in this
// many slices of about a millisecond, the sides taking turns, so that both
// meet the machine as it is in that stretch (a core shared with other
// programs, caches they evicted) rather than one side a quiet moment and the
// other a busy one.
inline constexpr int kSlices = 20;

// One trial of `rounds` rounds of each side in slices, a's slice first when
// `a_first`; the sums of the slices' times, per round.
template <class A, class B>
std::pair<Times, Times> SlicedTrial(A& a, B& b, int rounds, bool a_first) {
  Times ta, tb;
  for (int done = 0, slice = 0; done < rounds; ++slice) {
    const int n = std::min(rounds - done, std::max(1, rounds / kSlices));
    const bool a_now = (slice % 2 == 0) == a_first;
    // Both sides run their n rounds in this slice, in turn.
    for (int side = 0; side < 2; ++side) {
      const Stopwatch watch;
      if ((side == 0) == a_now) {
        for (int i = 0; i < n; ++i) a();
        ta += watch.Elapsed();
      } else {
        for (int i = 0; i < n; ++i) b();
        tb += watch.Elapsed();
      }
    }
    done += n;
  }
  return {ta / rounds, tb / rounds};
}

// Times `rounds` rounds of a against `rounds` rounds of b in each trial, in
// slices (SlicedTrial), on the thread's CPU time; the times are per round.
template <class A, class B>
RatioResult MedianRatio(A&& a, B&& b, int rounds, int trials) {
  SlicedTrial(a, b, std::max(1, rounds / kSlices), true);  // untimed
  std::vector<Times> as, bs;
  std::vector<double> trial_ms;
  for (int trial = 0; trial < trials; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    const auto [ta, tb] = SlicedTrial(a, b, rounds, trial % 2 == 0);
    as.push_back(ta);
    bs.push_back(tb);
    trial_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return Compare(as, bs, Clock::kThreadCpu, trial_ms);
}

// MedianRatio of rounds that each need the same untimed set-up first (marks
// cleared, records reset): `setup` runs before every round of both sides,
// and its own rounds are timed in the same slices, side by side, so that each
// trial's ratio is (a - setup) / (b - setup): the set-up is in neither side.
template <class S, class A, class B>
RatioResult MedianRatioAfterSetup(S&& setup, A&& a, B&& b, int rounds, int trials) {
  auto with_a = [&] {
    setup();
    a();
  };
  auto with_b = [&] {
    setup();
    b();
  };
  SlicedTrial(with_a, with_b, std::max(1, rounds / kSlices), true);  // untimed
  std::vector<Times> as, bs;
  std::vector<double> trial_ms;
  for (int trial = 0; trial < trials; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    const bool a_first = trial % 2 == 0;
    const auto [ta, tb] = SlicedTrial(with_a, with_b, rounds, a_first);
    const auto [ts, unused] = SlicedTrial(setup, setup, rounds, a_first);
    (void)unused;
    as.push_back(ta - ts);
    bs.push_back(tb - ts);
    trial_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return Compare(as, bs, Clock::kThreadCpu, trial_ms);
}

// How many rounds of `round` last at least `nanoseconds` of the thread's CPU
// time (at least one): a trial long enough that the clock's resolution,
// being put off the core and an interruption do not matter, short enough
// that many trials fit in a few seconds.
template <class F>
int RoundsLasting(F&& round, double nanoseconds = kTrialNanoseconds) {
  round();  // warm caches and branch predictors
  int rounds = 1;
  if (CheckRun()) return rounds;
  while (rounds < (1 << 24)) {
    const double each = TimesPerRound(round, rounds).thread_cpu;
    if (each * rounds >= nanoseconds) break;
    const double wanted = nanoseconds / std::max(each, 1.0) * 1.2;
    rounds = static_cast<int>(std::min<double>(wanted, rounds * 16.0)) + 1;
  }
  return rounds;
}

// What a ratio is held to.
struct Goal {
  enum Kind { kNone, kAtMost, kAtLeast } kind;
  double value;
};
inline constexpr Goal AtMost(double value) { return {Goal::kAtMost, value}; }
inline constexpr Goal AtLeast(double value) { return {Goal::kAtLeast, value}; }
inline constexpr Goal NoGoal() { return {Goal::kNone, 0}; }

namespace detail {
inline void PrintSpread(const Spread& s) {
  std::printf("%.3f (median's 95%% interval %.3f-%.3f; middle half %.3f-%.3f, all %.3f-%.3f)", s.median, s.median_low,
              s.median_high, s.low_quartile, s.high_quartile, s.best, s.worst);
}
}  // namespace detail

// Prints the comparison's ratio on its verdict's clock, on the wall beside
// it (or, for a wall-clock verdict, on the CPU time of the process), and the
// verdict; true when the median meets the goal (or there is none). A goal
// inside the 95% interval of the median is noted as too close to call:
// another run may well give the other verdict. A check run's line names its
// goal and draws no verdict: true.
inline bool Report(const char* what, const RatioResult& r, Goal goal) {
  const Spread& s = r.ratio;
  if (CheckRun()) {
    std::printf("%s: checked, %d trials", what, r.trials);
    if (goal.kind != Goal::kNone) std::printf("; goal %s %g not judged in a check run", goal.kind == Goal::kAtMost ? "<=" : ">=", goal.value);
    std::printf("\n");
    return true;
  }
  const bool met = goal.kind == Goal::kNone || (goal.kind == Goal::kAtMost ? s.median <= goal.value : s.median >= goal.value);
  std::printf("%s: ratio ", what);
  detail::PrintSpread(s);
  std::printf(" on %s, %d trials", ClockName(r.clock), r.trials);
  if (r.trial_ms > 0) std::printf(" of %.0f ms", r.trial_ms);
  const Spread& beside = r.clock == Clock::kWall ? r.process_cpu : r.wall;
  if (beside.known()) {
    std::printf("; on %s ", ClockName(r.clock == Clock::kWall ? Clock::kProcessCpu : Clock::kWall));
    detail::PrintSpread(beside);
  }
  if (goal.kind == Goal::kNone) {
    std::printf("; no goal\n");
  } else {
    const bool close = s.median_low <= goal.value && goal.value <= s.median_high;
    std::printf("; goal %s %g: %s%s\n", goal.kind == Goal::kAtMost ? "<=" : ">=", goal.value, met ? "met" : "NOT met",
                close ? " (too close to call: the goal lies within the median's 95% interval)" : "");
  }
  return met;
}

// A guest benchmark whose calls trapped (a call to an address with no
// function, as when a library is missing from the link) timed the slow
// resolve path, not the routine: it reports the first trap and fails.
template <class Environment>
bool NoGuestTraps(const Environment& env) {
  if (env.traps().empty()) return true;
  const auto& first = env.traps().front();
  std::fprintf(stderr, "%zu guest traps while timing; the first: code %u, lr %08X, call to %08X\n", env.traps().size(),
               static_cast<unsigned>(first.code), static_cast<unsigned>(first.lr),
               static_cast<unsigned>(first.miss_target));
  return false;
}

}  // namespace corvale::bench
