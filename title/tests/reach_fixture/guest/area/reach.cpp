// The reach census's fixture program: what its entry and its start reach,
// what only an unreached function reaches (one of them of internal linkage,
// one a header's inline function), what is inlined into each, and a
// function the list of reasons gives, one split into a hot and a cold
// part, a cold one, a hot one and two inlined only into a caller the
// compiler drops.
#include "title/tests/reach_fixture/guest/area/reach.h"

namespace corvale::guest::area {

namespace {
volatile int offset = 4;
// Of internal linkage, inlined into a reached function (the debug
// information names it by its place, not by its symbol): reached.
[[gnu::always_inline]] inline int Plus(int x) { return x * offset; }
}  // namespace
int Helper(int x) { return x * 3 + 1; }
int Reached(int y) { return Helper(y) + Helper(y + 5) + Plus(y); }
int Started(int y) { return Reached(y) * 2; }

int OnlyInUnreached(int z) { return z * z * 7; }
[[gnu::noinline]] int CalledByUnreached(int z) { return z * 11 + 3; }
int InLocalOnly(int z) { return z * z * 17; }
namespace {
// Of internal linkage: its symbol is local to the object; what it holds
// inlined is reached only if it is.
[[gnu::noinline]] int LocalToTheObject(int z) { return InLocalOnly(z) - 5; }
}  // namespace

// Split into a hot and a cold part (the debug information gives it address
// ranges and no low address) and of internal linkage: what it holds inlined
// is reached only if it is, as for LocalToTheObject.
int InSplitOnly(int z) { return z * z * 19; }
namespace {
[[gnu::noinline]] int SplitLocal(int z) {
  if (z == offset * 1000) [[unlikely]] __builtin_trap();
  return InSplitOnly(z) + 7;
}
}  // namespace

// Each inlined only into Dropped, which the compiler drops once Choose is
// inlined with k = 0: the debug information says that they were inlined,
// not into what. The list names Folded, so it counts; FoldedUnlisted does not.
int Folded(int z) { return Helper(z) + 9; }
int FoldedUnlisted(int z) { return Helper(z) + 10; }
namespace {
int Dropped(int z) { return Folded(z) * 3 + FoldedUnlisted(z + 1); }
int Choose(int k, int q) { return k != 0 ? Dropped(q) : q + 1; }
}  // namespace

// Cold: its section is ".text.unlikely.<symbol>".
[[gnu::cold, gnu::noinline]] int ColdUnreached(int z) { return z * 23 + 1; }
// Hot: its section is ".text.hot.<symbol>".
[[gnu::hot, gnu::noinline]] int HotUnreached(int z) { return z * 29 + 2; }

int Unreached(int q) {
  // Halve's and Plus's addresses make copies of their own in this object.
  int (*const volatile halve)(int) = &Halve;
  int (*const volatile plus)(int) = &Plus;
  return OnlyInUnreached(q) - OnlyInUnreached(q + 1) + CalledByUnreached(q) + Twice(q) + Thrice(q) +
         LocalToTheObject(q) + halve(q) + plus(q) + SplitLocal(q) + Choose(0, q) + ColdUnreached(q) +
         HotUnreached(q);
}

int Listed(int w) { return w - 9; }

}  // namespace corvale::guest::area
