#pragma once

namespace corvale::guest::area {

int Helper(int x);
int Reached(int y);
int Started(int y);
int OnlyInUnreached(int z);
int CalledByUnreached(int z);
int Unreached(int q);
int InLocalOnly(int z);
int Listed(int w);
int InSplitOnly(int z);
int Folded(int z);
int FoldedUnlisted(int z);

// A header's inline functions (weak symbols, a copy in each object that
// uses one): one that only an unreached function calls is counted, under
// this file; one that the entry calls, or holds inlined in its own object,
// is reached.
[[gnu::noinline]] inline int Twice(int v) { return v * 2; }
[[gnu::noinline]] inline int Thrice(int v) { return v * 3; }
[[gnu::always_inline]] inline int Halve(int v) { return v / 2; }

}  // namespace corvale::guest::area
