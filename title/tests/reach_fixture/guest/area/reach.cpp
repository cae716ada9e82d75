// The reach census's fixture program: what its entry and its start reach,
// what only an unreached function reaches (one of them of internal linkage,
// one a header's inline function), what is inlined into each, and a
// function the list of reasons gives.
#include "title/tests/reach_fixture/guest/area/reach.h"

namespace corvale::guest::area {

int Helper(int x) { return x * 3 + 1; }
int Reached(int y) { return Helper(y) + Helper(y + 5); }
int Started(int y) { return Reached(y) * 2; }

int OnlyInUnreached(int z) { return z * z * 7; }
[[gnu::noinline]] int CalledByUnreached(int z) { return z * 11 + 3; }
namespace {
// Of internal linkage: its symbol is local to the object.
[[gnu::noinline]] int LocalToTheObject(int z) { return z * 13 - 5; }
}  // namespace
int Unreached(int q) {
  // Halve's address makes a copy of its own in this object.
  int (*const volatile halve)(int) = &Halve;
  return OnlyInUnreached(q) - OnlyInUnreached(q + 1) + CalledByUnreached(q) + Twice(q) + Thrice(q) +
         LocalToTheObject(q) + halve(q);
}

int Listed(int w) { return w - 9; }

}  // namespace corvale::guest::area
