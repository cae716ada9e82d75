#pragma once

// The command line of every benchmark: optional positional arguments, each a
// number in a range or a text, and the usage printed for "--help" and for
// anything it cannot read.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/personality.h>
#include <unistd.h>
#endif

#include "bench/bench_timing.h"

namespace corvale::bench {

struct Argument {
  const char* name;
  const char* meaning;
  bool is_text;
  long long number;  // a number's value (its default until read)
  long long least;
  long long most;
  long long check;   // a number's value in a check run
  std::string text;                  // a text's value (its default until read)
  std::vector<std::string> choices;  // the texts allowed; empty: any
};

// A number argument; a check run takes `check` (by default the least).
inline Argument Number(const char* name, const char* meaning, long long fallback, long long least, long long most) {
  return {name, meaning, false, fallback, least, most, least, {}, {}};
}
inline Argument Number(const char* name, const char* meaning, long long fallback, long long least, long long most,
                       long long check) {
  return {name, meaning, false, fallback, least, most, check, {}, {}};
}
// A text argument; a check run takes its default.
inline Argument Text(const char* name, const char* meaning, std::string fallback,
                     std::vector<std::string> choices = {}) {
  return {name, meaning, true, 0, 0, 0, 0, std::move(fallback), std::move(choices)};
}
// The trial count that every comparing benchmark takes.
inline Argument Trials(long long fallback) {
  return Number("trials", "trials, each timing both sides once; the verdict is the median of their ratios", fallback, 3,
                100001);
}

inline void PrintUsage(const char* program, const char* about, std::span<const Argument> arguments) {
  const char* slash = std::strrchr(program, '/');
  std::fprintf(stderr, "usage: %s", slash != nullptr ? slash + 1 : program);
  for (const Argument& a : arguments) std::fprintf(stderr, " [%s]", a.name);
  std::fprintf(stderr, "\n%s\n", about);
  for (const Argument& a : arguments) {
    std::fprintf(stderr, "  %-10s %s ", a.name, a.meaning);
    if (!a.is_text) {
      std::fprintf(stderr, "(%lld to %lld, default %lld)\n", a.least, a.most, a.number);
    } else if (!a.choices.empty()) {
      std::fprintf(stderr, "(");
      for (size_t i = 0; i < a.choices.size(); ++i) std::fprintf(stderr, "%s%s", i ? " or " : "", a.choices[i].c_str());
      std::fprintf(stderr, ", default %s)\n", a.text.c_str());
    } else {
      std::fprintf(stderr, "(default %s)\n", a.text.empty() ? "none" : a.text.c_str());
    }
  }
  std::fprintf(stderr,
               "  --check    alone: a check run, every side run briefly with the least arguments and its results\n"
               "             checked, no verdict drawn (exit %d when the run worked)\n",
               kGoalsMet);
  std::fprintf(stderr, "Exit status: %d every goal met, %d a goal missed, %d this usage, %d the run failed.\n", kGoalsMet,
               kGoalMissed, kUsageExit, kRunFailed);
}

// Whether the command line asks for a check run ("--check" alone); then
// the run is marked one (CheckRun).
inline bool ReadCheckRun(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--check") != 0) return false;
  detail::check_run = true;
  return true;
}

// Starts the benchmark again, once, with address-space randomisation off, so
// that every run times its code at the same addresses: some of the guest
// benchmarks take a quarter longer, or over twice as long, in some randomised
// layouts than in others, a spread between runs of one binary that the
// median of one run's trials cannot take out. A process already without
// randomisation (a second start, or one under `setarch -R`, as a profiler
// should run it) goes on; where the start fails it goes on in its own layout
// and says so.
inline void RunInTheFixedLayout(char** argv) {
#if defined(__linux__)
  const int current = personality(0xffffffff);
  if (current == -1 || (current & ADDR_NO_RANDOMIZE) != 0) return;
  if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) != -1) {
    execv("/proc/self/exe", argv);
    personality(static_cast<unsigned long>(current));
  }
  std::fprintf(stderr, "%s: timed in a randomised address layout (%s): a verdict near its goal may differ between runs\n",
               argv[0], std::strerror(errno));
#else
  (void)argv;
#endif
}

// Reads argv[1...] into `arguments` in order; those left out keep their
// defaults. "-h", "--help" or any other word starting with '-', a number
// that is not one or lies outside its range, a text not among its choices,
// or more words than arguments print the usage and give false: the caller
// returns kUsageExit. "--check" alone makes a check run (CheckRun) of every
// argument's check value. The benchmark first starts again in the fixed
// layout (RunInTheFixedLayout).
inline bool ReadArguments(int argc, char** argv, const char* about, std::span<Argument> arguments) {
  RunInTheFixedLayout(argv);
  if (ReadCheckRun(argc, argv)) {
    for (Argument& a : arguments) {
      if (!a.is_text) a.number = a.check;
    }
    return true;
  }
  bool ok = static_cast<size_t>(argc - 1) <= arguments.size();
  for (int i = 1; ok && i < argc; ++i) {
    const char* word = argv[i];
    Argument& a = arguments[static_cast<size_t>(i - 1)];
    if (word[0] == '-' || word[0] == '\0') {
      ok = false;
    } else if (a.is_text) {
      ok = a.choices.empty() || std::find(a.choices.begin(), a.choices.end(), word) != a.choices.end();
      if (ok) a.text = word;
    } else {
      char* end = nullptr;
      errno = 0;
      const long long value = std::strtoll(word, &end, 10);
      ok = errno == 0 && *end == '\0' && value >= a.least && value <= a.most;
      if (ok) a.number = value;
    }
    if (!ok && std::strcmp(word, "-h") != 0 && std::strcmp(word, "--help") != 0) {
      std::fprintf(stderr, "%s: can't read \"%s\"\n", argv[0], word);
    }
  }
  if (!ok && static_cast<size_t>(argc - 1) > arguments.size()) std::fprintf(stderr, "%s: too many arguments\n", argv[0]);
  if (!ok) PrintUsage(argv[0], about, arguments);
  return ok;
}

// The main of a benchmark whose only argument is its trial count: reads it
// and gives run(trials)'s exit status.
template <class Run>
int MainWithTrials(int argc, char** argv, const char* about, long long trials, Run&& run) {
  Argument arguments[] = {Trials(trials)};
  if (!ReadArguments(argc, argv, about, arguments)) return kUsageExit;
  return run(static_cast<int>(arguments[0].number));
}

}  // namespace corvale::bench
