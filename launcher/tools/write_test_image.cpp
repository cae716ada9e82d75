// Writes the test game (launcher/testing/test_game.h) as a disc image, or as
// a folder of its files, for runs of the program that install or play it:
//   write_test_image <output file>
//   write_test_image --folder <output folder>
//   write_test_image --damage <file on the disc> <output file>
//   write_test_image --doubled <output file>
// --damage writes the image with one bit of that file's data flipped;
// --doubled with its root folder listing the executable twice.
#include <cstdio>
#include <cstring>

#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  const bool folder = argc == 3 && std::strcmp(argv[1], "--folder") == 0;
  const bool damage = argc == 4 && std::strcmp(argv[1], "--damage") == 0;
  const bool doubled = argc == 3 && std::strcmp(argv[1], "--doubled") == 0;
  if (argc != 2 && !folder && !damage && !doubled) {
    std::fprintf(stderr, "usage: write_test_image [--folder | --damage <file on the disc> | --doubled] <output>\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  if (folder) {
    corvale::launcher::testing::WriteTestGameFolder(output);
    return 0;
  }
  const bool written = damage    ? corvale::launcher::testing::WriteDamagedTestGameImage(output, argv[2])
                       : doubled ? corvale::launcher::testing::WriteTestGameImageWithDoubledEntry(output)
                                 : corvale::launcher::testing::WriteTestGameImage(output);
  if (!written) {
    std::fprintf(stderr, "write_test_image: couldn't write %s%s%s\n", output, damage ? " damaging " : "",
                 damage ? argv[2] : "");
    return 1;
  }
  return 0;
}
