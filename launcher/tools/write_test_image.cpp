// Writes the test game (launcher/testing/test_game.h) as a disc image, or as
// a folder of its files, for runs of the program that install or play it:
//   write_test_image <output file>
//   write_test_image --folder <output folder>
#include <cstdio>
#include <cstring>

#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  const bool folder = argc == 3 && std::strcmp(argv[1], "--folder") == 0;
  if (argc != 2 && !folder) {
    std::fprintf(stderr, "usage: write_test_image [--folder] <output>\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  if (folder) {
    corvale::launcher::testing::WriteTestGameFolder(output);
    return 0;
  }
  if (!corvale::launcher::testing::WriteTestGameImage(output)) {
    std::fprintf(stderr, "write_test_image: couldn't write %s\n", output);
    return 1;
  }
  return 0;
}
