/*
 * Builds an ISO 9660 image in memory and writes it to disk. AddFile and AddFolder only grow a tree
 * of nodes under root_; nothing has a place in the image until Write runs. Write then lays out the
 * tree in passes: it numbers the folders, sizes their record areas, gives folders and then files
 * their sectors, and fills a zeroed buffer. The order matters, because a record holds its target's
 * sector and size, which must be settled before the first record is written.
 */
#include "launcher/testing/iso9660_writer.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace corvale::launcher::testing {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSector = Iso9660Writer::kSectorBytes;
constexpr uint32_t kDescriptorSector = 16;
// 2026-01-01 00:00:00 UTC, as a directory record dates a file.
constexpr uint8_t kRecordDate[7] = {126, 1, 1, 0, 0, 0, 0};

// The Put helpers overwrite bytes in place and never grow the string, so `out` must already reach
// past the end of the field.
void PutLittle16(std::string& out, size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}
void PutBig16(std::string& out, size_t at, uint16_t value) {
  out[at] = static_cast<char>(value >> 8);
  out[at + 1] = static_cast<char>(value & 0xFF);
}
void PutLittle32(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutBig32(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}
// The "both-byte orders" fields: little-endian, then big-endian.
void PutBoth16(std::string& out, size_t at, uint16_t value) {
  PutLittle16(out, at, value);
  PutBig16(out, at + 2, value);
}
void PutBoth32(std::string& out, size_t at, uint32_t value) {
  PutLittle32(out, at, value);
  PutBig32(out, at + 4, value);
}
// Pads with spaces and cuts text longer than `width`; an empty text fills the whole field with
// spaces.
void PutText(std::string& out, size_t at, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? text[i] : ' ';
}

// A directory record's length for an identifier: even, with a padding byte
// after an identifier of even length.
uint32_t RecordLength(size_t identifier) { return static_cast<uint32_t>(33 + identifier + (identifier % 2 == 0)); }

// How a child is named in its folder's records: a file's name carries its
// version (and a dot when it has no extension).
std::string Identifier(const std::string& name, bool folder) {
  // "README.TXT" becomes "README.TXT;1", "README" becomes "README.;1", and a folder's name stays
  // as it is.
  if (folder) return name;
  return name + (name.find('.') == std::string::npos ? ".;1" : ";1");
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// Walks the path one slash at a time and creates the folders that don't exist yet. A path added
// twice keeps the bytes given last.
void Iso9660Writer::AddFile(std::string_view path, std::string bytes) {
  Node* folder = &root_;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    // A name not seen before yields a null pointer here, held by reference so that the new folder
    // lands in the tree.
    std::unique_ptr<Node>& child = folder->children[std::string(path.substr(start, slash - start))];
    if (!child) {
      child = std::make_unique<Node>(true);
      child->parent = folder;
    }
    folder = child.get();
    start = slash + 1;
  }
  std::unique_ptr<Node>& file = folder->children[std::string(path.substr(start))];
  file = std::make_unique<Node>(false);
  file->parent = folder;
  file->bytes = std::move(bytes);
}

void Iso9660Writer::AddFolder(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are skipped because AddFile makes those that hold files; an empty folder is
    // therefore left out of the image.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    AddFile(Upper(fs::relative(entry.path(), folder).generic_string()),
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
}

// Numbers, sizes and sectors are worked out afresh on each call, so files may be added between two
// calls. Returns false when the file could not be opened or written.
bool Iso9660Writer::Write(const fs::path& path) {
  // The folders in path-table order (breadth first, by name), numbered from 1.
  std::vector<Node*> folders;
  std::deque<Node*> queue{&root_};
  // The root is its own parent: its ".." record and its path-table entry then need no special
  // case.
  root_.parent = &root_;
  while (!queue.empty()) {
    Node* folder = queue.front();
    queue.pop_front();
    folders.push_back(folder);
    folder->number = static_cast<uint32_t>(folders.size());
    for (auto& [name, child] : folder->children) {
      if (child->is_folder) queue.push_back(child.get());
    }
  }
  // Each folder's records: "." and "..", then its children, none across a sector.
  for (Node* folder : folders) {
    // "." and ".." have one-byte identifiers, so they take 2 * 34 = 68 bytes.
    uint32_t used = 2 * RecordLength(1);
    for (auto& [name, child] : folder->children) {
      const uint32_t length = RecordLength(Identifier(name, child->is_folder).size());
      // With 2048-byte sectors, a 46-byte record at offset 2040 would end at 2086, so it moves to
      // 2048. The pass that writes the records must skip in the same way, or they would outgrow
      // the size reserved here.
      if (used % kSector + length > kSector) used += kSector - used % kSector;
      used += length;
    }
    folder->size = (used + kSector - 1) / kSector * kSector;
  }
  // The folders' names in the path tables; the root's is one zero byte.
  std::vector<std::string> names(folders.size());
  // A node doesn't store its name, so it is looked up by pointer among the parent's children.
  for (size_t i = 1; i < folders.size(); ++i) {
    for (auto& [name, child] : folders[i]->parent->children) {
      if (child.get() == folders[i]) names[i] = name;
    }
  }
  names[0] = std::string(1, '\0');
  uint32_t table_bytes = 0;
  // An entry is 8 bytes and the name, padded to an even length: a three-letter name takes 8 + 3 +
  // 1 = 12.
  for (const std::string& name : names) table_bytes += static_cast<uint32_t>(8 + name.size() + name.size() % 2);
  const uint32_t table_sectors = std::max<uint32_t>(1, (table_bytes + kSector - 1) / kSector);
  // The two descriptors take sectors 16 and 17, so the first table starts at 18.
  const uint32_t little_table = kDescriptorSector + 2;
  const uint32_t big_table = little_table + table_sectors;
  uint32_t next = big_table + table_sectors;
  for (Node* folder : folders) {
    folder->sector = next;
    next += folder->size / kSector;
  }
  for (Node* folder : folders) {
    for (auto& [name, child] : folder->children) {
      if (child->is_folder) continue;
      child->sector = next;
      child->size = static_cast<uint32_t>(child->bytes.size());
      // An empty file still takes one sector, so no two files share a start.
      next += std::max<uint32_t>(1, (child->size + kSector - 1) / kSector);
    }
  }
  const uint32_t total_sectors = next;
  std::string image(static_cast<size_t>(total_sectors) * kSector, '\0');

  // Returns the record's length so that the caller can step to the next one. The length is stored
  // in a single byte, which holds identifiers of up to 221 characters.
  const auto put_record = [&image](size_t at, const std::string& identifier, const Node& node) {
    const uint32_t length = RecordLength(identifier.size());
    image[at] = static_cast<char>(length);
    PutBoth32(image, at + 2, node.sector);
    PutBoth32(image, at + 10, node.size);
    std::copy(std::begin(kRecordDate), std::end(kRecordDate), image.begin() + static_cast<std::ptrdiff_t>(at + 18));
    image[at + 25] = node.is_folder ? 2 : 0;
    PutBoth16(image, at + 28, 1);
    image[at + 32] = static_cast<char>(identifier.size());
    std::copy(identifier.begin(), identifier.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 33));
    return length;
  };

  // The primary volume descriptor and the set terminator.
  const size_t pvd = static_cast<size_t>(kDescriptorSector) * kSector;
  image[pvd] = 1;
  PutText(image, pvd + 1, "CD001", 5);
  image[pvd + 6] = 1;
  PutText(image, pvd + 8, "", 32);
  PutText(image, pvd + 40, volume_id_, 32);
  PutBoth32(image, pvd + 80, total_sectors);
  PutBoth16(image, pvd + 120, 1);
  PutBoth16(image, pvd + 124, 1);
  PutBoth16(image, pvd + 128, static_cast<uint16_t>(kSector));
  PutBoth32(image, pvd + 132, table_bytes);
  PutLittle32(image, pvd + 140, little_table);
  PutBig32(image, pvd + 148, big_table);
  // The root's record takes 34 bytes, ending at 190, where the text fields start.
  put_record(pvd + 156, std::string(1, '\0'), root_);
  // 512 + 111 = 623 bytes of spaces, which end at 813, where the dates start.
  PutText(image, pvd + 190, "", 128 * 4 + 37 * 3);
  // A date is 16 digits and a zone byte, left zero here, hence the step of 17.
  for (size_t date : {pvd + 813, pvd + 830}) PutText(image, date, "2026010100000000", 16);
  for (size_t date : {pvd + 847, pvd + 864}) PutText(image, date, "0000000000000000", 16);
  image[pvd + 881] = 1;
  const size_t terminator = pvd + kSector;
  image[terminator] = static_cast<char>(255);
  PutText(image, terminator + 1, "CD001", 5);
  image[terminator + 6] = 1;

  // Both path tables.
  size_t little = static_cast<size_t>(little_table) * kSector;
  size_t big = static_cast<size_t>(big_table) * kSector;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& name = names[i];
    // The tables differ only in the byte order of their numbers, so the name goes into both alike.
    for (size_t* at : {&little, &big}) {
      image[*at] = static_cast<char>(name.size());
      std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(*at + 8));
    }
    PutLittle32(image, little + 2, folders[i]->sector);
    PutLittle16(image, little + 6, static_cast<uint16_t>(folders[i]->parent->number));
    PutBig32(image, big + 2, folders[i]->sector);
    PutBig16(image, big + 6, static_cast<uint16_t>(folders[i]->parent->number));
    little += 8 + name.size() + name.size() % 2;
    big += 8 + name.size() + name.size() % 2;
  }

  // The folders' records and the files' bytes.
  for (Node* folder : folders) {
    size_t at = static_cast<size_t>(folder->sector) * kSector;
    at += put_record(at, std::string(1, '\0'), *folder);
    at += put_record(at, std::string(1, '\1'), *folder->parent);
    for (auto& [name, child] : folder->children) {
      const std::string identifier = Identifier(name, child->is_folder);
      // The skipped bytes stay zero, which tells a reader that the sector has no more records.
      if (at % kSector + RecordLength(identifier.size()) > kSector) at += kSector - at % kSector;
      at += put_record(at, identifier, *child);
      if (!child->is_folder) {
        std::copy(child->bytes.begin(), child->bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(child->sector) * kSector);
      }
    }
  }

  std::error_code ignored;
  fs::remove(path, ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  // Closing first flushes the buffer, so a failed last write also shows in the result.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace corvale::launcher::testing
