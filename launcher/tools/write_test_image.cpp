// Writes the test game (launcher/testing/test_game.h) as a disc image, or as
// a folder of its files, for runs of the program that install or play it:
//   write_test_image <output file>
//   write_test_image --folder <output folder>
//   write_test_image --damage <file on the disc> <output file>
//   write_test_image --doubled <output file>
//   write_test_image --empty <file on the disc> <output file>
//   write_test_image --replace <file on the disc> <file of its new bytes> <output file>
//   write_test_image --help
// The output's folder is made when it is missing; a failure says why. An
// output whose name starts with "-" is taken for an option and refused
// (write it as ./-name).
// --damage writes the image with one bit of that file's data flipped;
// --doubled with its root folder listing the executable twice; --empty with
// that file empty; --replace with that file holding the other file's bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  namespace testing = corvale::launcher::testing;
  constexpr const char* kUsage =
      "usage: write_test_image [--folder | --damage <file on the disc> | --doubled | --empty <file on the disc> | "
      "--replace <file on the disc> <file of its new bytes>] <output>\n";
  const auto is = [&](const char* option, int count) { return argc == count && std::strcmp(argv[1], option) == 0; };
  if (is("--help", 2) || is("-h", 2)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool folder = is("--folder", 3);
  const bool damage = is("--damage", 4);
  const bool doubled = is("--doubled", 3);
  const bool empty = is("--empty", 4);
  const bool replace = is("--replace", 5);
  // The last argument is the output, unless it reads as an option.
  if (argc < 2 || argv[argc - 1][0] == '-' || (argc != 2 && !folder && !damage && !doubled && !empty && !replace)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path output = argv[argc - 1];
  const auto failed = [](const std::string& why) {
    std::fprintf(stderr, "write_test_image: %s\n", why.c_str());
    return 1;
  };
  if (folder) {
    const std::string why = testing::WriteTestGameFolder(output);
    return why.empty() ? 0 : failed(why);
  }
  // The file named must be one of the disc's.
  const char* changed = damage || empty || replace ? argv[2] : nullptr;
  if (changed != nullptr) {
    const auto& files = testing::TestGameFiles();
    if (std::none_of(files.begin(), files.end(), [&](const testing::TestGameFile& f) { return f.path == changed; })) {
      std::string names;
      for (const testing::TestGameFile& f : files) names += (names.empty() ? "" : ", ") + f.path;
      return failed(fmt::format("the disc has no file {}; its files are {}", changed, names));
    }
  }
  std::vector<uint8_t> bytes;
  if (replace) {
    errno = 0;
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) return failed(fmt::format("couldn't read {}: {}", argv[3], testing::ErrnoText()));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The folder it goes into is made when it is missing (a fresh home has no
  // Downloads folder).
  std::error_code made;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), made);
  if (made) {
    return failed(fmt::format("couldn't make the folder {}: {}", output.parent_path().string(), made.message()));
  }
  errno = 0;
  const bool written = damage    ? testing::WriteDamagedTestGameImage(output, argv[2])
                       : doubled ? testing::WriteTestGameImageWithDoubledEntry(output)
                       : empty || replace ? testing::WriteTestGameImageWithFile(output, argv[2], std::move(bytes))
                                          : testing::WriteTestGameImage(output);
  if (!written) return failed(fmt::format("couldn't write {}: {}", output.string(), testing::ErrnoText()));
  return 0;
}
