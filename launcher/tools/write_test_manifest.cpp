// Writes the disc manifest of the test game (launcher/testing/test_game.h):
//   write_test_manifest <output file>
// The repository's launcher/data/test-disc.manifest is this program's output.
#include <cstdio>

#include "launcher/common/files.h"
#include "launcher/install/manifest.h"
#include "launcher/testing/test_game.h"

int main(int argc, char** argv) {
  using namespace corvale::launcher;
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_test_manifest <output file>\n");
    return 2;
  }
  WriteResult<void> written =
      WriteFileAtomic(argv[1], WriteDiscManifest(testing::TestGameManifest()), corvale::os::MissingFolder::kMake);
  if (!written) {
    std::fprintf(stderr, "write_test_manifest: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
