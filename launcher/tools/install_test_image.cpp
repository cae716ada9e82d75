// Installs a disc image with the program's disc manifest the way the install
// wizard does, and prints what that leaves behind, so that runs on two systems
// can be compared line by line:
//   install_test_image <disc image> <work folder>
// Three jobs run: a check of the image itself (an image install), a copy into
// <work folder>/game (a copy install), and a check of that copy as a player's
// folder after one file was changed and one removed (a folder install). Each
// prints its result, its install record, and the copy's marker and the hashes
// of every file in it. The image's and the folders' paths are printed as
// <image>, <game> and the record's time as <time> once they are checked to be
// the ones expected; any other value is printed as it is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/install/hash.h"
#include "launcher/install/install_job.h"
#include "launcher/install/install_record.h"
#include "launcher/install/journal.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/folder_source.h"

namespace {

namespace fs = std::filesystem;
using namespace corvale::launcher;

// The largest file hashed (the test game's files are small).
constexpr uint64_t kMaxFileBytes = 256u << 20;

std::string_view StateName(InstallJobState state) {
  switch (state) {
    case InstallJobState::kIdle:
      return "idle";
    case InstallJobState::kRunning:
      return "running";
    case InstallJobState::kDamaged:
      return "damaged";
    case InstallJobState::kDone:
      return "done";
    case InstallJobState::kCancelled:
      return "cancelled";
    case InstallJobState::kFailed:
      return "failed";
  }
  return "unknown";
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : " ") + text;
  return joined;
}

// The file's size, XXH3-128 and SHA-256, or why it can't be read.
std::string FileHashes(const fs::path& path) {
  Result<std::vector<uint8_t>> bytes = ReadFileCapped(path, kMaxFileBytes);
  if (!bytes) return "unreadable: " + bytes.error();
  return fmt::format("{} {} {}", bytes->size(), Xxh128(*bytes).ToHex(), HexEncode(Sha256Digest(*bytes)));
}

// Every file under `folder`, by its "/"-separated path, in byte order.
void PrintFolder(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) paths.push_back(WideToUtf8(it->path().lexically_relative(folder).generic_u8string()));
  }
  if (error) std::printf("  listing failed\n");
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) std::printf("  %s %s\n", path.c_str(), FileHashes(folder / Utf8ToWide(path)).c_str());
}

InstallResult RunJob(InstallJobSpec spec) {
  InstallJob job(std::move(spec));
  job.Start();
  while (!job.IsFinished() && job.State() != InstallJobState::kDamaged) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return job.Snapshot();
}

void PrintResult(const InstallResult& result) {
  std::printf("result %s\n", std::string(StateName(result.state)).c_str());
  if (!result.message.empty()) std::printf("  message %s\n", result.message.c_str());
  std::printf("  files %llu bytes %llu extra %llu resumed %u override %u\n",
              static_cast<unsigned long long>(result.files), static_cast<unsigned long long>(result.bytes),
              static_cast<unsigned long long>(result.extra_files), result.resumed, result.override_accepted);
  std::printf("  mismatched [%s]\n  missing [%s]\n", Joined(result.mismatched).c_str(), Joined(result.missing).c_str());
}

// The record as the wizard writes it, and each of its lines; the paths and
// the time as placeholders when the record read back holds the expected ones.
void PrintRecord(const InstallRecord& record, const fs::path& file, const fs::path& image, const fs::path& game) {
  if (WriteResult<void> written = record.WriteInstallRecord(file); !written) {
    std::printf("record not written: %s\n", written.error().message.c_str());
    return;
  }
  Result<InstallRecord> read = ReadInstallRecord(file);
  if (!read) {
    std::printf("record not read back: %s\n", read.error().c_str());
    return;
  }
  std::printf("record%s\n", *read == record ? "" : " (reads back otherwise)");
  auto placeholder = [&](const fs::path& path) -> std::string {
    if (path == image) return "<image>";
    if (path == game) return "<game>";
    return {};
  };
  Result<std::string> text = ReadTextFileLimited(file, kMaxInstallRecordBytes);
  if (!text) return;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    const std::string key = line.substr(0, line.find(' '));
    std::string shown;
    if (key == "game_path") shown = placeholder(read->game_path);
    if (key == "source") shown = placeholder(read->source);
    if (key == "installed_at" && read->installed_at.size() == 20 && read->installed_at.back() == 'Z') shown = "<time>";
    std::printf("  %s\n", shown.empty() ? line.c_str() : fmt::format("{} = {}", key, shown).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: install_test_image <disc image> <work folder>\n");
    return 2;
  }
  const fs::path image = fs::absolute(Utf8ToWide(argv[1]));
  const fs::path work = fs::absolute(Utf8ToWide(argv[2]));
  const fs::path game = work / "game";
  const DiscManifest& manifest = EmbeddedDiscManifest();
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  std::printf("manifest %s\nimage %s\n", manifest.id.c_str(), FileHashes(image).c_str());

  Result<std::unique_ptr<DiscImageSource>> opened = DiscImageSource::Open(image);
  if (!opened) {
    std::printf("image not opened: %s\n", opened.error().c_str());
    return 1;
  }
  std::printf("image files %zu root %s\n", (*opened)->Files().size(), (*opened)->RootFingerprint().c_str());

  std::printf("\ncheck of the image\n");
  InstallJobSpec check;
  check.source = opened->get();
  check.manifest = &manifest;
  check.verify_only = 1;
  check.source_identity = "image";
  InstallResult result = RunJob(check);
  PrintResult(result);
  PrintRecord(RecordOfInstall(InstallKind::kImage, image, image, manifest.id, result), work / "image-install.toml",
              image, game);

  std::printf("\ncopy of the image\n");
  InstallJobSpec copy = check;
  copy.verify_only = 0;
  copy.target = game;
  copy.source_identity = "image:" + WideToUtf8(image.filename());
  result = RunJob(copy);
  PrintResult(result);
  PrintRecord(RecordOfInstall(InstallKind::kCopy, game, image, manifest.id, result), work / "copy-install.toml", image,
              game);
  Result<std::string> marker = ReadTextFileLimited(game / std::string(kInstallMarkerName), 4096);
  std::printf("marker\n%s", marker ? marker->c_str() : ("  not read: " + marker.error() + "\n").c_str());
  std::printf("files\n");
  PrintFolder(game);
  opened->reset();

  // The copy as a player's folder, with the manifest's first file other than
  // the entry changed in one byte and its last such file gone (a changed
  // entry file fails the whole check instead).
  std::printf("\ncheck of the copy with one file changed and one removed\n");
  std::vector<std::string> others;
  for (const ManifestFile& file : manifest.Files()) {
    if (file.size > 0 && !StringEquals(file.path, manifest.entry)) others.push_back(file.path);
  }
  if (others.size() >= 2) {
    const fs::path changed = game / Utf8ToWide(others.front());
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(changed, kMaxFileBytes);
    if (bytes && !bytes->empty()) {
      bytes->back() ^= 0x5a;
      (void)WriteFileAtomic(changed, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                            corvale::os::MissingFolder::kFail);
    }
    fs::remove(game / Utf8ToWide(others.back()), error);
  }
  fs::remove(game / std::string(kInstallMarkerName), error);
  Result<std::unique_ptr<FolderSource>> folder = FolderSource::Open(game);
  if (!folder) {
    std::printf("folder not opened: %s\n", folder.error().c_str());
    return 1;
  }
  InstallJobSpec folder_check = check;
  folder_check.source = folder->get();
  folder_check.source_identity = "folder";
  result = RunJob(folder_check);
  PrintResult(result);
  PrintRecord(RecordOfInstall(InstallKind::kFolder, game, game, manifest.id, result), work / "folder-install.toml",
              image, game);
  return 0;
}
