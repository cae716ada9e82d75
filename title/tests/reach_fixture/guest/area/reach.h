#pragma once

namespace corvale::guest::area {

int Helper(int x);
int Reached(int y);
int Started(int y);
int OnlyInUnreached(int z);
int CalledByUnreached(int z);
int Unreached(int q);
int Listed(int w);

}  // namespace corvale::guest::area
