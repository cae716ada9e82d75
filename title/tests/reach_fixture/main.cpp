// The fixture program's entry: it reaches one function of the fixture area,
// and two of its header's inline functions, one of them inlined here.
#include "title/tests/reach_fixture/guest/area/reach.h"

int main(int argc, char**) {
  using namespace corvale::guest::area;
  return Reached(argc) + Thrice(argc) + Halve(argc);
}
