/*
 * Builds a tree of named nodes in memory and turns it into an Xbox disc image in one call to
 * Write. Adding files and folders only changes the tree; Write sorts each folder, lays out its
 * table, gives out sectors and only then opens the output. Layout is finished before the first
 * byte is written because entries hold the sectors of tables and files that come later. The hooks
 * run after layout, so what they change doesn't move anything. Positions are recorded during
 * layout and can be asked for afterwards.
 */
#include "launcher/testing/xdvdfs_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "os/files.h"

namespace corvale::launcher::testing {

namespace {

constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
// Leaves out the terminating zero, giving 20 bytes, so the root's sector and size can follow at
// offsets 20 and 24.
constexpr size_t kMagicBytes = sizeof(kMagic) - 1;
constexpr uint64_t kEntryHeaderBytes = 14;
// One below the 16-bit maximum, because 0xFFFF is what the 0xFF filling of a table reads as.
constexpr uint64_t kMaxLinkUnits = 0xFFFE;

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounded up to 4 because links count 4-byte units: "default.xex" needs 14 + 11 = 25 bytes and
// takes 28.
uint64_t EntryBytes(const std::string& name) { return (kEntryHeaderBytes + name.size() + 3) & ~uint64_t{3}; }

uint64_t SectorsFor(uint64_t bytes) { return (bytes + XdvdfsWriter::kSectorBytes - 1) / XdvdfsWriter::kSectorBytes; }

// Where each entry of one table goes: a balanced tree laid out root first, so
// the middle name sits at byte 0; no entry crosses a sector.
struct TableLayout {
  std::vector<uint64_t> offsets;
  std::vector<uint16_t> left;
  std::vector<uint16_t> right;
  uint64_t size = 0;  // rounded up to whole sectors
  bool fits = true;   // every offset can be written in a 16-bit link
};

// The names must already be sorted, since the tree is made by halving the range. Three names go
// down as middle, first, last. A link of 0 can mean "none" because byte 0 holds the root, which no
// entry links to.
TableLayout LayOutTable(const std::vector<const std::string*>& names) {
  TableLayout layout;
  layout.offsets.resize(names.size());
  layout.left.resize(names.size());
  layout.right.resize(names.size());
  uint64_t cursor = 0;
  auto place = [&](auto& self, size_t lo, size_t hi) -> uint16_t {
    if (lo >= hi) return 0;
    const size_t mid = lo + (hi - lo) / 2;
    const uint64_t bytes = EntryBytes(*names[mid]);
    // An entry that would cross a sector starts the next one: at 2,040, 28 bytes don't fit, so the
    // cursor moves to 2,048.
    if (cursor % XdvdfsWriter::kSectorBytes + bytes > XdvdfsWriter::kSectorBytes) {
      cursor = SectorsFor(cursor) * XdvdfsWriter::kSectorBytes;
    }
    const uint64_t offset = cursor;
    cursor += bytes;
    layout.offsets[mid] = offset;
    layout.left[mid] = self(self, lo, mid);
    layout.right[mid] = self(self, mid + 1, hi);
    // Past this point the cast below cuts the link short, so the caller has to check fits before
    // using the layout.
    if (offset / 4 > kMaxLinkUnits) layout.fits = false;
    return static_cast<uint16_t>(offset / 4);
  };
  place(place, 0, names.size());
  layout.size = SectorsFor(cursor) * XdvdfsWriter::kSectorBytes;
  return layout;
}

// Writes at an absolute position; the gaps stay holes where the file system has them.
bool WriteAll(std::FILE* file, const void* data, uint64_t size, uint64_t position) {
  if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return std::fwrite(data, 1, size, file) == size;
}

}  // namespace

// Walks down from the root, making each missing folder; an empty path gives the root itself.
XdvdfsWriter::Node& XdvdfsWriter::FolderAt(std::string_view path) {
  Node* node = &root_;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::unique_ptr<Node>& child = node->children[{std::string(path.substr(start, slash - start)), true}];
    if (!child) child = std::make_unique<Node>(true);
    node = child.get();
    start = slash + 1;
  }
  return *node;
}

// Puts a fresh node in place of any file already at this path, so the last addition wins and
// references to the earlier node are no longer valid. A folder of the same name has another key
// and stays.
XdvdfsWriter::Node& XdvdfsWriter::Leaf(std::string_view path) {
  const size_t slash = path.rfind('/');
  Node& folder = slash == std::string_view::npos ? root_ : FolderAt(path.substr(0, slash));
  std::unique_ptr<Node>& child = folder.children[{std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)), false}];
  child = std::make_unique<Node>();
  return *child;
}

void XdvdfsWriter::AddFile(std::string_view path, std::vector<uint8_t> bytes) {
  Node& node = Leaf(path);
  node.size = bytes.size();
  node.bytes = std::move(bytes);
}

// With bytes left empty, Write reserves the sectors and records the position but writes no
// contents.
void XdvdfsWriter::AddSizedFile(std::string_view path, uint64_t size) { Leaf(path).size = size; }

void XdvdfsWriter::AddFolder(std::string_view path) { FolderAt(path); }

// Finds nothing before Write has laid out the files, and nothing for folders. Paths are looked up
// exactly as added, letter case included.
std::optional<uint64_t> XdvdfsWriter::PositionOf(std::string_view path) const {
  auto it = positions_.find(std::string(path));
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

bool XdvdfsWriter::Write(const std::filesystem::path& path) {
  struct Folder {
    Node* node;
    std::string path;  // "" for the root, else "a/b"
    std::vector<const std::string*> names;
    std::vector<Node*> children;
    TableLayout layout;
  };
  // Folders in breadth-first order, each table laid out; the tables follow the
  // volume descriptor in that order, then the files' contents in path order.
  std::vector<Folder> folders;
  folders.push_back({&root_, "", {}, {}, {}});
  // The list grows while it is walked, so it is indexed anew each time; a reference to folders[i]
  // could dangle after push_back. The name pointers stay good because map keys don't move.
  for (size_t i = 0; i < folders.size(); ++i) {
    for (auto& [key, child] : folders[i].node->children) {
      folders[i].names.push_back(&key.first);
      folders[i].children.push_back(child.get());
    }
    // Sorted as the disc's tools sort: ASCII letter case ignored.
    std::vector<size_t> order(folders[i].names.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    auto upper = [](const std::string& s) {
      std::string u = s;
      for (char& c : u) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      return u;
    };
    // Names equal but for case keep the map's order: by bytes, then the file before the folder.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return upper(*folders[i].names[a]) < upper(*folders[i].names[b]);
    });
    std::vector<const std::string*> names;
    std::vector<Node*> children;
    for (size_t k : order) {
      names.push_back(folders[i].names[k]);
      children.push_back(folders[i].children[k]);
    }
    folders[i].names = std::move(names);
    folders[i].children = std::move(children);
    folders[i].layout = LayOutTable(folders[i].names);
    // Gives up before the output is opened, so a file already at the path is left as it was.
    if (!folders[i].layout.fits) return false;
    for (size_t k = 0; k < folders[i].children.size(); ++k) {
      if (!folders[i].children[k]->is_folder) continue;
      const std::string child_path = folders[i].path.empty() ? *folders[i].names[k] : folders[i].path + "/" + *folders[i].names[k];
      folders.push_back({folders[i].children[k], child_path, {}, {}, {}});
    }
  }
  uint64_t cursor = kRootSector;
  for (Folder& folder : folders) {
    folder.node->table_size = static_cast<uint32_t>(folder.layout.size);
    // An empty folder takes no sector and is written with sector 0 and size 0.
    folder.node->sector = folder.layout.size == 0 ? 0 : static_cast<uint32_t>(cursor);
    cursor += SectorsFor(folder.layout.size);
  }
  positions_.clear();
  std::vector<std::pair<const Node*, uint64_t>> contents;
  // A second pass, since contents start only after the last table.
  for (Folder& folder : folders) {
    for (size_t k = 0; k < folder.children.size(); ++k) {
      Node* child = folder.children[k];
      if (child->is_folder) continue;
      // Entries store sectors in 32 bits, so a file starting beyond that can't be listed.
      if (cursor > UINT32_MAX) return false;
      child->sector = static_cast<uint32_t>(cursor);
      // An empty file doesn't move the cursor and so shares its sector number with the next file.
      cursor += SectorsFor(child->size);
      const uint64_t position = partition_base_ + uint64_t{child->sector} * kSectorBytes;
      positions_[folder.path.empty() ? *folder.names[k] : folder.path + "/" + *folder.names[k]] = position;
      if (!child->bytes.empty()) contents.push_back({child, position});
    }
  }

  std::FILE* fd = os::OpenFile(path, "wb");
  if (fd == nullptr) return false;
  bool ok = true;

  std::vector<uint8_t> descriptor(kSectorBytes, 0);
  std::memcpy(descriptor.data(), kMagic, kMagicBytes);
  Put32(descriptor.data() + 20, root_.sector);
  Put32(descriptor.data() + 24, root_.table_size);
  // The second copy starts at 2,028 and its 20 bytes end exactly with the sector.
  std::memcpy(descriptor.data() + 0x7EC, kMagic, kMagicBytes);
  if (patch_descriptor) patch_descriptor(descriptor);
  ok = ok && WriteAll(fd, descriptor.data(), descriptor.size(), partition_base_ + kDescriptorSector * kSectorBytes);

  for (Folder& folder : folders) {
    std::vector<uint8_t> table(folder.layout.size, 0xFF);
    for (size_t k = 0; k < folder.children.size(); ++k) {
      const Node& child = *folder.children[k];
      const std::string& name = *folder.names[k];
      XdvdfsRawEntry entry{folder.layout.left[k], folder.layout.right[k], child.sector,
                           static_cast<uint32_t>(child.is_folder ? child.table_size : child.size),
                           static_cast<uint8_t>(child.is_folder ? 0x10 : 0x80), static_cast<uint8_t>(name.size()), name};
      if (patch_entry) patch_entry(folder.path.empty() ? name : folder.path + "/" + name, entry);
      uint8_t* p = table.data() + folder.layout.offsets[k];
      Put16(p, entry.left);
      Put16(p + 2, entry.right);
      Put32(p + 4, entry.sector);
      Put32(p + 8, entry.size);
      p[12] = entry.attributes;
      p[13] = entry.name_length;
      // Fitted to the original name's length, so a longer name from patch_entry can't run into the
      // next entry. entry.name_length is written as the hook left it.
      entry.name.resize(name.size(), '\0');
      std::memcpy(p + kEntryHeaderBytes, entry.name.data(), name.size());
    }
    if (patch_table) patch_table(folder.path, table);
    if (!table.empty()) {
      ok = ok && WriteAll(fd, table.data(), table.size(), partition_base_ + uint64_t{folder.node->sector} * kSectorBytes);
    }
  }
  for (const auto& [node, position] : contents) ok = ok && WriteAll(fd, node->bytes.data(), node->bytes.size(), position);

  const uint64_t end = std::max(partition_base_ + cursor * kSectorBytes, partition_base_ + (kDescriptorSector + 1) * kSectorBytes);
  // Closes even after a failed write, and counts a failed close, when buffered data may first
  // reach the disk.
  ok = std::fclose(fd) == 0 && ok;
  std::error_code resized;
  // Done after closing so that no buffered write follows it. It extends the image over a last
  // sector only partly filled, or a sized file at the end, which nothing has written.
  if (ok) std::filesystem::resize_file(path, image_size.value_or(end), resized);
  ok = ok && !resized;
  return ok;
}

}  // namespace corvale::launcher::testing
