#include "launcher/sources/probe.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/folder_source.h"
#include "launcher/sources/game_lookup.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kExecutableChunk = 0x100000;
constexpr uint64_t kIsoDescriptorOffset = 0x8000;
constexpr uint64_t kIsoScanBytes = 0x200000;
// Where the first place a disc's file system may begin ends: the volume
// descriptor's sector at 64 KiB of an image of the game's part alone.
constexpr uint64_t kFirstVolumePlaceEnd = 0x10000 + 2048;
constexpr uint32_t kExecutionInfoKey = 0x00040006;
constexpr uint64_t kMaxHeaderRecords = 4096;

constexpr std::string_view kCopyAgain = "Copy it again from where you made it.";

ProbeResult Verdict(ProbeVerdict verdict, std::string headline, std::string detail) {
  ProbeResult result;
  result.verdict = verdict;
  result.headline = std::move(headline);
  result.detail = std::move(detail);
  return result;
}

ProbeResult NotADisc() {
  return Verdict(ProbeVerdict::NotXbox360Disc, "This isn't a copy of an Xbox 360 disc.",
                 "Choose the .iso file you made from your Corvale disc.");
}

ProbeResult PlayStation3Disc() {
  return Verdict(ProbeVerdict::PlayStation3, "This is the PlayStation 3 version of Corvale.",
                 "This only works with the Xbox 360 version. The PS3 version can't be used.");
}

ProbeResult Unreadable(std::string headline, std::string detail) {
  return Verdict(ProbeVerdict::Unreadable, std::move(headline), std::move(detail));
}

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
         static_cast<uint32_t>(p[3]);
}

bool StartsWith(const uint8_t* bytes, std::string_view prefix) {
  return std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

bool Contains(std::span<const uint8_t> bytes, std::string_view needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Whether the file reaches past the first place a disc's file system may
// begin and holds only zeros up to there: a copy stopped near its start in a
// file made full size beforehand, or padded out after.
bool ZerosWhereADiscBegins(FileReader& file) {
  std::vector<uint8_t> start(kFirstVolumePlaceEnd);
  // (A read past the file's end fails.)
  return file.ReadAt(0, start.data(), start.size()) &&
         std::all_of(start.begin(), start.end(), [](uint8_t b) { return b == 0; });
}

// Recognises a file that holds no Xbox file system by its first bytes and its
// ISO 9660 volume descriptor.
ProbeResult ProbeOtherFile(FileReader& file) {
  const uint64_t length = static_cast<uint64_t>(file.Size());
  if (length == 0) {
    return Verdict(ProbeVerdict::NotXbox360Disc, "This file is empty.",
                   "It has nothing in it, as a copy or a download that never started leaves its file. Choose the "
                   ".iso file you made from your Corvale disc.");
  }
  uint8_t head[64] = {};
  (void)file.ReadAt(0, head, std::min<uint64_t>(length, sizeof(head)));
  if (length >= 4) {
    if (StartsWith(head, "PK\x03\x04") ||
        (length >= 6 && (StartsWith(head, "7z\xBC\xAF\x27\x1C") || StartsWith(head, "Rar!\x1A\x07")))) {
      return Verdict(ProbeVerdict::Archive, "This is a compressed (zipped) file.",
                     std::string(ThisPlatformTexts().archive_advice));
    }
    if (StartsWith(head, "\x7FPKG")) {
      return Verdict(ProbeVerdict::PlayStation3, "This is from the PlayStation 3 version.",
                     "This only works with the Xbox 360 version of Corvale: The Return of Tobin Crask.");
    }
    if (StartsWith(head, "CON ") || StartsWith(head, "LIVE") || StartsWith(head, "PIRS")) {
      return Verdict(ProbeVerdict::Xbox360Download, "This is an Xbox 360 download, not the disc.",
                     "This needs a copy of the Xbox 360 disc, as an .iso file.");
    }
    if (StartsWith(head, "XEX2")) {
      return Verdict(ProbeVerdict::NotXbox360Disc, "This is just one file from the game.",
                     "Choose the .iso file of the whole disc instead (or the whole folder it came from).");
    }
  }
  std::vector<uint8_t> descriptor(2048);
  if (!file.ReadAt(kIsoDescriptorOffset, descriptor.data(), descriptor.size()) ||
      std::memcmp(descriptor.data() + 1, "CD001", 5) != 0) {
    if (ZerosWhereADiscBegins(file)) {
      return Verdict(ProbeVerdict::Incomplete, "This game file is incomplete.",
                     fmt::format("It's {}, but it holds only zeros where a disc's contents begin, so the download or "
                                 "copy probably stopped near its start. {}",
                                 DriveSizeText(length), kCopyAgain));
    }
    return NotADisc();
  }
  if (StartsWith(descriptor.data() + 40, "PS3VOLUME")) return PlayStation3Disc();
  std::vector<uint8_t> start(std::min<uint64_t>(length, kIsoScanBytes));
  if (file.ReadAt(0, start.data(), start.size()) && (Contains(start, "PS3_DISC.SFB") || Contains(start, "PS3_GAME"))) {
    return PlayStation3Disc();
  }
  return Verdict(ProbeVerdict::VideoPartitionOnly,
                 "This copy only has the \"play this disc on Xbox 360\" message, not the game.",
                 fmt::format("{} {}", ThisPlatformTexts().video_partition_only,
                             "See \"How do I get my game file?\" for the ways to make a full copy of your disc."));
}

// Whether the source lists every file of the manifest with the manifest's
// size: the layout of this game's disc. Another version of the game differs
// in it; a copy damaged on the way does not. With `but_the_entry`, the
// executable's own size is not asked (it is known to be wrong).
bool HasTheGamesLayout(const GameSource& source, const DiscManifest& manifest, bool but_the_entry = false) {
  std::unordered_map<std::string, uint64_t> sizes;
  for (const SourceFile& file : source.Files()) sizes.emplace(ToLowerAscii(file.path), file.size);
  for (const ManifestFile& file : manifest.Files()) {
    if (manifest.IsSkipped(file.path)) continue;
    const auto found = sizes.find(ToLowerAscii(file.path));
    if (found == sizes.end()) return false;
    if (found->second != file.size && !(but_the_entry && StringEquals(file.path, manifest.entry))) return false;
  }
  return true;
}

// A disc image of the disc's size whose end holds only zeros where the
// game's data should be: a download or copy that stopped part way in a file
// made full size beforehand (many downloaders do), or padded out after. The
// listed files are looked at from the one that ends furthest into the image
// back: one whose last byte isn't a zero shows the data reaches it; one that
// ends in a zero is read whole (a disc's own file may end so), and one that
// the disc never holds so was cut. A file that matches and holds other bytes
// than zeros shows the data reaches it too; one of zeros alone can't tell a
// cut, and the one before it is looked at. The cut file's path; none when the
// data reaches the end.
std::optional<std::string> ZeroFilledEnd(GameSource& source, const DiscManifest& manifest) {
  struct Listed {
    const SourceFile* file;
    const ManifestFile* in_manifest;
  };
  std::vector<Listed> listed;
  for (const SourceFile& file : source.Files()) {
    if (file.size == 0) continue;
    const ManifestFile* in_manifest = manifest.IsSkipped(file.path) ? nullptr : manifest.Find(file.path);
    if (in_manifest != nullptr && in_manifest->size == file.size) listed.push_back({&file, in_manifest});
  }
  // Of files that end together (one listed inside another's bytes), the
  // first listed is looked at first.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.file->offset + a.file->size > b.file->offset + b.file->size;
  });
  std::vector<uint8_t> buffer;
  for (const auto& [file, in_manifest] : listed) {
    uint8_t end = 0;
    // A read that fails is said where the install reads the file.
    if (!source.ReadAt(*file, file->size - 1, &end, 1) || end != 0) return std::nullopt;
    buffer.resize(std::min<uint64_t>(file->size, kExecutableChunk));
    Xxh128Stream hash = Xxh128Stream::Create();
    bool only_zeros = true;
    for (uint64_t done = 0; done < file->size;) {
      const uint64_t piece = std::min<uint64_t>(file->size - done, buffer.size());
      if (!source.ReadAt(*file, done, buffer.data(), piece)) return std::nullopt;
      hash.Update(buffer.data(), piece);
      only_zeros = only_zeros && std::all_of(buffer.begin(), buffer.begin() + piece, [](uint8_t b) { return b == 0; });
      done += piece;
    }
    if (!in_manifest->Accepts(hash.Digest())) return file->path;
    if (!only_zeros) return std::nullopt;
  }
  return std::nullopt;
}

ProbeResult ZeroFilled(std::string_view path) {
  return Verdict(ProbeVerdict::Incomplete, "This game file is incomplete.",
                 fmt::format("It's as large as the disc, but its end holds only zeros where the game's files should "
                             "be ({} among them), so the download or copy probably stopped part way. {}",
                             path, kCopyAgain));
}

// The source's executable can't be used: it is empty, or reading it failed
// (at its start, or on the way through). The texts name the file as the
// source spells it; a source that holds the rest of this game's files as the
// disc has them is a damaged copy of it.
ProbeResult UnusableEntry(const GameSource& source, const DiscManifest& manifest, const SourceFile& entry,
                          bool is_disc_image, bool empty, bool stopped_part_way, std::string_view name) {
  const std::string whose = fmt::format("{} {}, the game's main program,", is_disc_image ? "The disc image's" : "The folder's",
                                        entry.path);
  std::string detail;
  if (empty) {
    detail = is_disc_image ? fmt::format("{} has nothing in it: the copy didn't finish or was cut short. {}", whose,
                                         kCopyAgain)
                           : fmt::format("{} has nothing in it. Copy the game's files into the folder again from "
                                         "your disc, then choose the folder again.",
                                         whose);
  } else if (stopped_part_way) {
    detail = fmt::format("{} couldn't be read all the way through: it may be damaged. {}", whose, kCopyAgain);
  } else {
    detail = is_disc_image
                 ? fmt::format("{} couldn't be read: the disc image may be damaged or still copying. {}", whose, kCopyAgain)
                 : fmt::format("{} couldn't be read. Check the folder is still there and try again.", whose);
  }
  // The heading names the file or folder the player chose, when it is known.
  const std::string headline =
      name.empty() ? fmt::format("{} {}.", entry.path, empty ? "is empty" : "couldn't be read")
                   : fmt::format("The {} {} has {}.", is_disc_image ? "game file" : "folder", name,
                                 empty ? fmt::format("an empty {}", entry.path)
                                       : fmt::format("a {} that can't be read", entry.path));
  ProbeResult result = Unreadable(headline, std::move(detail));
  result.damaged_copy = HasTheGamesLayout(source, manifest, true);
  return result;
}

// A name that the source holds twice, ASCII letter case ignored, in one of
// its folders: two files, a file and a folder, or two folders (as the later
// entry spells the path up to that name).
struct DoubledName {
  std::string path;
  bool first_is_folder = false;
  bool second_is_folder = false;
};

// The first name that the source holds twice in one folder, every component
// of every path compared ASCII letter case ignored (as the disc's file system
// and a case-blind install folder compare them); none when every name is held
// once. Two files of one path would both be copied to one place, the one
// checked here perhaps not the one that stays; a file and a folder of one
// name can't both be there.
std::optional<DoubledName> FirstDoubledName(const GameSource& source) {
  struct Held {
    std::string spelling;
    bool is_folder;
  };
  std::unordered_map<std::string, Held> held;  // by the lower-cased path up to a name
  for (const SourceFile& file : source.Files()) {
    const std::string lower = ToLowerAscii(file.path);
    for (size_t end = 0; end != std::string::npos;) {
      end = file.path.find('/', end + 1);
      const bool is_folder = end != std::string::npos;
      const size_t length = is_folder ? end : file.path.size();
      const std::string_view spelling = std::string_view(file.path).substr(0, length);
      const auto [it, added] = held.try_emplace(lower.substr(0, length), Held{std::string(spelling), is_folder});
      if (added) continue;
      // One folder holding several files is the same folder each time.
      if (is_folder && it->second.is_folder && it->second.spelling == spelling) continue;
      return DoubledName{std::string(spelling), it->second.is_folder, is_folder};
    }
  }
  return std::nullopt;
}

ProbeResult DoubledPath(const DoubledName& doubled, bool is_disc_image) {
  const bool files = !doubled.first_is_folder && !doubled.second_is_folder;
  const bool folders = doubled.first_is_folder && doubled.second_is_folder;
  const std::string_view two = files ? "two files" : folders ? "two folders" : "a file and a folder";
  if (is_disc_image) {
    return Verdict(ProbeVerdict::DuplicateName, fmt::format("This disc image lists {} twice.", doubled.path),
                   fmt::format("A folder in it holds {} named {}, which the disc never has, so it can't be told "
                               "which one is the game's. Make a new copy of the disc image from your disc, then choose "
                               "the new file.",
                               two, doubled.path));
  }
  const std::string_view are = files ? "Two files are" : folders ? "Two folders are" : "A file and a folder are";
  return Verdict(ProbeVerdict::DuplicateName, fmt::format("This folder has {} twice.", doubled.path),
                 fmt::format("{} named {}, with only capital letters different, so it can't be told which "
                             "one is the game's. Keep only the one from your disc, then choose the folder again, or "
                             "choose the .iso file.",
                             are, doubled.path));
}

// A path that is neither a file nor a folder: a pipe, a socket or a device,
// said as what it is.
ProbeResult NotAFile(fs::file_type type, const fs::path& path) {
  const std::string name = WideToUtf8(path.filename().empty() ? path : path.filename());
  constexpr std::string_view kChoose =
      "Choose the .iso file you made from your Corvale disc, or the folder of its files.";
  switch (type) {
    case fs::file_type::fifo:
      return Unreadable(fmt::format("{} is a pipe, not a file.", name),
                        fmt::format("A pipe only passes on what another program writes into it, so the game can't "
                                    "be checked or installed from it. {}",
                                    kChoose));
    case fs::file_type::socket:
      return Unreadable(fmt::format("{} is a socket, not a file.", name),
                        fmt::format("A socket is a connection between programs and holds no game. {}", kChoose));
    case fs::file_type::block:
    case fs::file_type::character:
      return Unreadable(fmt::format("{} is a device, not a file.", name),
                        fmt::format("The game is installed from a copy of your disc saved as a file, not from a "
                                    "drive or device itself. {}",
                                    kChoose));
    default:
      return Unreadable(fmt::format("{} isn't a file or a folder.", name), std::string(kChoose));
  }
}

}  // namespace

XexInfo ReadXexInfo(std::span<const uint8_t> bytes) {
  if (bytes.size() < 24 || !StartsWith(bytes.data(), "XEX2")) return {};
  const uint64_t count = Be32(bytes.data() + 20);
  if (count == 0 || count > kMaxHeaderRecords || bytes.size() < 24 + 8 * count) return {};
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* record = bytes.data() + 24 + 8 * i;
    if (Be32(record) != kExecutionInfoKey) continue;
    // The offset is a 32-bit value from the file; the sum is taken in 64 bits
    // so that an offset near 2^32 cannot wrap around to a small one.
    const uint64_t offset = Be32(record + 4);
    if (bytes.size() < offset + 16) return {};
    const uint8_t* block = bytes.data() + offset;
    return {.title_id = Be32(block + 12), .media_id = Be32(block), .exe_version = Be32(block + 4), .found = true};
  }
  return {};
}

ProbeResult CheckSourceContents(std::unique_ptr<GameSource> source, const DiscManifest& manifest, bool is_disc_image,
                                std::string_view name) {
  const ManifestFile* listed = manifest.Find(manifest.entry);
  const SourceFile* entry = source->FindFile(manifest.entry);
  if (entry == nullptr) {
    if (source->FindFile("default.xbe")) {
      return Verdict(ProbeVerdict::OriginalXbox, "This is an original Xbox game, not Xbox 360.",
                     "This only works with the Xbox 360 disc of Corvale: The Return of Tobin Crask.");
    }
    if (source->FindFile("PS3_DISC.SFB") || source->FindFile("PS3_GAME/PARAM.SFO") ||
        source->FindFile("USRDIR/EBOOT.BIN")) {
      return PlayStation3Disc();
    }
    if (is_disc_image) {
      return Verdict(ProbeVerdict::NoGame, "This doesn't look like an Xbox 360 game.",
                     "Choose the .iso file you made from your Corvale disc.");
    }
    return Verdict(ProbeVerdict::NoGame, "This folder doesn't have the game in it.",
                   "Choose the folder that has the game's files directly inside it, or the .iso file.");
  }
  if (const std::optional<DoubledName> doubled = FirstDoubledName(*source)) return DoubledPath(*doubled, is_disc_image);
  if (const auto* image = dynamic_cast<const DiscImageSource*>(source.get());
      image != nullptr && image->RequiredSize() > image->ImageSize()) {
    const auto [size, required] = DriveSizeTexts(image->ImageSize(), image->RequiredSize());
    return Verdict(ProbeVerdict::Incomplete, "This game file is incomplete.",
                   fmt::format("It's {} but should be at least {}, so the copy probably didn't finish. {}", size,
                               required, kCopyAgain));
  }

  std::vector<uint8_t> buffer(std::min<uint64_t>(entry->size, kExecutableChunk));
  if (entry->size == 0 || !source->ReadAt(*entry, 0, buffer.data(), buffer.size())) {
    return UnusableEntry(*source, manifest, *entry, is_disc_image, entry->size == 0, false, name);
  }
  const XexInfo xex = ReadXexInfo(buffer);
  if (xex.found && xex.title_id != manifest.title) {
    ProbeResult result = Verdict(ProbeVerdict::OtherGame, "This is a different Xbox 360 game.",
                                 fmt::format("This only works with {}. (Game code {:08X}.)", manifest.name, xex.title_id));
    result.xex = xex;
    return result;
  }

  Xxh128Stream hash = Xxh128Stream::Create();
  for (uint64_t done = 0; done < entry->size;) {
    const uint64_t piece = std::min<uint64_t>(entry->size - done, kExecutableChunk);
    if (!source->ReadAt(*entry, done, buffer.data(), piece)) {
      return UnusableEntry(*source, manifest, *entry, is_disc_image, false, true, name);
    }
    hash.Update(buffer.data(), piece);
    done += piece;
  }
  const bool entry_matches = listed != nullptr && entry->size == listed->size && listed->Accepts(hash.Digest());
  const bool game_layout = !entry_matches && HasTheGamesLayout(*source, manifest);
  if ((entry_matches || game_layout) && dynamic_cast<const DiscImageSource*>(source.get()) != nullptr) {
    if (const std::optional<std::string> lost = ZeroFilledEnd(*source, manifest)) return ZeroFilled(*lost);
  }
  if (entry_matches) {
    ProbeResult result = Verdict(ProbeVerdict::Found, fmt::format("We found your game: {}.", manifest.name), "");
    result.is_disc_image = is_disc_image;
    result.xex = xex;
    result.game_source = std::move(source);
    return result;
  }
  if (game_layout) {
    // Every file is there with its size, but the executable's bytes are not
    // the disc's: the copy was damaged, it is not another version.
    ProbeResult result = Verdict(
        ProbeVerdict::Damaged, "This copy of the game is damaged.",
        fmt::format("Its file {} doesn't match the original disc: some of its bytes changed on the way. A new copy of "
                    "the disc image is needed: make it again from your disc, then choose the new file.",
                    entry->path));
    result.xex = xex;
    result.damaged_copy = true;
    return result;
  }
  if (!xex.found) {
    // Only what was found is said: the executable's start is not that of the
    // console's programs, or it lacks the record that names the game. Which
    // game or version it is can't be told.
    const std::string_view whose = is_disc_image ? "This disc image's" : "This folder's";
    const std::string_view choose = is_disc_image
                                        ? "Choose the .iso file you made from your Corvale disc."
                                        : "Choose the folder that has your Corvale disc's files, or the .iso file.";
    if (buffer.size() < 4 || !StartsWith(buffer.data(), "XEX2")) {
      return Verdict(ProbeVerdict::OtherVersion, fmt::format("{} {} isn't an Xbox 360 program.", whose, entry->path),
                     fmt::format("The game's main program, {}, should begin as every Xbox 360 program does, and this "
                                 "one doesn't. {}",
                                 entry->path, choose));
    }
    return Verdict(ProbeVerdict::OtherVersion, fmt::format("{} {} doesn't say which game it is.", whose, entry->path),
                   fmt::format("It's an Xbox 360 program, but without the record that names its game, which every "
                               "game's program has. {}",
                               choose));
  }
  ProbeResult result = Verdict(ProbeVerdict::OtherVersion, "This is Corvale, but a different version of it.",
                               "It may be from another country, or the copy was changed. This build only works with the "
                               "USA/Europe disc. Press \"Report a problem\" to send us the details so we can look at it.");
  result.xex = xex;
  return result;
}

ProbeResult ProbeSource(const fs::path& path, const DiscManifest& manifest) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    // Said as what isn't there, for a path typed in as for one kept from
    // before: the folder on the way that isn't there (a drive that went, a
    // stick pulled, a share unmounted, takes its files with it), or the
    // name in the folder that is.
    const fs::path name = path.filename().empty() ? path : path.filename();
    const fs::path missing = os::FirstMissing(path);
    // (A path that ends in a separator names its folder without it.)
    const bool folder_missing = status.type() == fs::file_type::not_found && missing != path &&
                                !(path.filename().empty() && missing == path.parent_path());
    std::string detail;
    if (folder_missing) {
      detail = fmt::format("The folder {} isn't there. Check the path for a typing mistake, or whether the drive it "
                           "is on is connected.",
                           WideToUtf8(missing));
    } else if (status.type() == fs::file_type::not_found && path.has_parent_path() && !path.filename().empty()) {
      detail = fmt::format("There's nothing named {} in {}. Check the name for a typing mistake; if it was there, it "
                           "may have been moved or deleted.",
                           WideToUtf8(name), WideToUtf8(path.parent_path()));
    } else {
      detail = "It may have been moved or deleted, or the drive it is on may not be connected.";
    }
    return Verdict(ProbeVerdict::NotFound, fmt::format("{} can't be found.", WideToUtf8(name)), std::move(detail));
  }
  if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
    // Opening a pipe waits for a program to write into it, and a device is
    // no copy of the disc: neither is opened.
    return NotAFile(status.type(), path);
  }
  if (fs::is_directory(status)) {
    Result<std::unique_ptr<FolderSource>> folder = FolderSource::Open(path);
    if (!folder) return Unreadable("The folder can't be read.", std::move(folder.error()));
    return CheckSourceContents(std::move(*folder), manifest, false, WideToUtf8(path.filename()));
  }
  FileReader file;
  if (Result<void> opened = file.Open(path); !opened) return Unreadable("The file can't be read.", std::move(opened.error()));
  if (FindXdvdfsVolume(file)) {
    file.Close();
    Result<std::unique_ptr<DiscImageSource>> image = DiscImageSource::Open(path);
    if (!image) return Unreadable("The disc image is damaged or incomplete.", std::move(image.error()));
    return CheckSourceContents(std::move(*image), manifest, true, WideToUtf8(path.filename()));
  }
  return ProbeOtherFile(file);
}

}  // namespace corvale::launcher
