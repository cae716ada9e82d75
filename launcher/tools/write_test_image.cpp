// Writes the test game (launcher/testing/test_game.h) as a disc image, for
// runs of the program that install it:
//   write_test_image <output file>
#include <cstdio>

#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_test_image <output file>\n");
    return 2;
  }
  if (!corvale::launcher::testing::WriteTestGameImage(argv[1])) {
    std::fprintf(stderr, "write_test_image: couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
