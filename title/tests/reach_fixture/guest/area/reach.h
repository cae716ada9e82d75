#pragma once

namespace corvale::guest::area {

int Helper(int x);
int Reached(int y);
int Started(int y);
int OnlyInUnreached(int z);
int CalledByUnreached(int z);
int Unreached(int q);
int Listed(int w);

// A header's inline function: its copies are the compiler's, not counted.
[[gnu::noinline]] inline int Twice(int v) { return v * 2; }

}  // namespace corvale::guest::area
