#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/install/manifest.h"
#include "launcher/testing/xdvdfs_writer.h"

namespace corvale::launcher::testing {

// The test game: a small made-up disc whose files tests write out as folders
// and disc images. The repository's disc manifest (launcher/data) lists it;
// tools/write_test_manifest regenerates that file from here.
struct TestGameFile {
  std::string path;  // "/"-separated, as on the disc
  std::vector<uint8_t> bytes;
};

// Every file of the test disc, in path byte order. Contents are a fixed
// function of the path and size, the same on every run.
const std::vector<TestGameFile>& TestGameFiles();

// The manifest of the test disc: every file except those under its skip
// prefix "$SystemUpdate/".
DiscManifest TestGameManifest();

// The system's words for errno, as a file operation just left it.
std::string ErrnoText();

// Writes the test disc's files into a folder (created when missing). Empty
// when every file was written, else what could not be and why.
std::string WriteTestGameFolder(const std::filesystem::path& folder);

// Adds every file of the test disc to an image writer.
void AddTestGame(XdvdfsWriter& writer);

// Writes the test disc as an Xbox disc image with its partition at `base`;
// false when it can't be written.
bool WriteTestGameImage(const std::filesystem::path& path, uint64_t base = 0);

// The test disc with the file `replaced` holding `bytes` in place of its
// own (of any size, none too); false also when the disc has no such file.
bool WriteTestGameImageWithFile(const std::filesystem::path& path, std::string_view replaced, std::vector<uint8_t> bytes);

// The same with one bit of a file's data flipped (by default the
// executable's): a copy damaged on the way, every file there with its size.
// False also when the disc has no such file.
bool WriteDamagedTestGameImage(const std::filesystem::path& path, std::string_view damaged = "default.xex");

// The test disc with every name on it in capital letters ("DEFAULT.XEX",
// "SOUNDS/MUSIC.XWB"), as the disc's file system may spell them; the
// manifest keeps its own spelling.
bool WriteTestGameImageInCapitals(const std::filesystem::path& path);

// The test disc whose root folder lists the executable twice: the disc's own
// and, named "DEFAULT.XEX", a copy with one bit flipped, which comes first in
// the image when `other_first` is set.
bool WriteTestGameImageWithDoubledEntry(const std::filesystem::path& path, bool other_first = false);

}  // namespace corvale::launcher::testing
