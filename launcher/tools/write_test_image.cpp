// Writes the test game (launcher/testing/test_game.h) as a disc image, or as
// a folder of its files, for runs of the program that install or play it:
//   write_test_image <output file>
//   write_test_image --folder <output folder>
//   write_test_image --damage <file on the disc> <output file>
//   write_test_image --doubled <output file>
//   write_test_image --empty <file on the disc> <output file>
//   write_test_image --replace <file on the disc> <file of its new bytes> <output file>
// --damage writes the image with one bit of that file's data flipped;
// --doubled with its root folder listing the executable twice; --empty with
// that file empty; --replace with that file holding the other file's bytes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  namespace testing = corvale::launcher::testing;
  const auto is = [&](const char* option, int count) { return argc == count && std::strcmp(argv[1], option) == 0; };
  const bool folder = is("--folder", 3);
  const bool damage = is("--damage", 4);
  const bool doubled = is("--doubled", 3);
  const bool empty = is("--empty", 4);
  const bool replace = is("--replace", 5);
  if (argc != 2 && !folder && !damage && !doubled && !empty && !replace) {
    std::fprintf(stderr,
                 "usage: write_test_image [--folder | --damage <file on the disc> | --doubled | --empty <file on the "
                 "disc> | --replace <file on the disc> <file of its new bytes>] <output>\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  if (folder) {
    testing::WriteTestGameFolder(output);
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (replace) {
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "write_test_image: couldn't read %s\n", argv[3]);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const bool written = damage    ? testing::WriteDamagedTestGameImage(output, argv[2])
                       : doubled ? testing::WriteTestGameImageWithDoubledEntry(output)
                       : empty || replace ? testing::WriteTestGameImageWithFile(output, argv[2], std::move(bytes))
                                          : testing::WriteTestGameImage(output);
  if (!written) {
    std::fprintf(stderr, "write_test_image: couldn't write %s%s%s\n", output, argc > 3 ? " changing " : "",
                 argc > 3 ? argv[2] : "");
    return 1;
  }
  return 0;
}
