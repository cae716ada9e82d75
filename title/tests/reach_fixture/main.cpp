// The fixture program's entry: it reaches one function of the fixture area.
#include "title/tests/reach_fixture/guest/area/reach.h"

int main(int argc, char**) { return corvale::guest::area::Reached(argc); }
