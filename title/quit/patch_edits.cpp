/*
 * Edits serialised object graphs in memory while keeping their absolute references valid. The
 * lowest layer reads and writes big-endian words and recognises markers; on it stand insertion,
 * removal and slice copying, which re-target references, and a search that insists on a unique
 * match. CloneMenuItem and AddStringTableEntry combine these to build a new menu item from a
 * template and to grow a string table. Most edits check the expected bytes first and throw
 * PatchError on a mismatch. Some have already changed the buffer by then, so a buffer must be
 * discarded after a throw.
 */
#include "title/quit/patch_edits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace corvale::quit::data {

// A const at namespace scope is local to its file by default; the extern declarations in the
// header are what let other files link to these.
const Id8 kTextTableA = {0x66, 0x75, 0x25, 0xCB, 0xED, 0x84, 0xE6, 0x0C};
const Id8 kTextTableB = {0x4F, 0xC9, 0xE1, 0x9D, 0x55, 0x78, 0xC8, 0x1D};
const Id8 kOptionsDialogId = {0xD8, 0x95, 0x3A, 0xFA, 0xA8, 0x72, 0xDE, 0x3E};
const Id8 kYesNoDialogId = {0xFD, 0xE6, 0xD6, 0x72, 0x7C, 0x8E, 0x67, 0x27};
const Id8 kTextTableC = {0xD0, 0x30, 0xF7, 0x94, 0xD2, 0x6F, 0x8D, 0x39};

namespace {

constexpr std::uint8_t kRefMarker = 0xBB;
constexpr std::uint8_t kObjectMarker = 0xBE;

// The position is compared with the size before the subtraction, so a huge pos taken from file
// data cannot wrap round and pass.
bool HasMarker(const Bytes& bytes, std::uint64_t pos, std::uint8_t marker) {
  if (pos > bytes.size() || bytes.size() - pos < 4) return false;
  return bytes[pos] == marker && bytes[pos + 1] == marker && bytes[pos + 2] == marker &&
         bytes[pos + 3] == marker;
}

// Big-endian whatever the host: 00 00 01 2C gives 300. There is no bounds check, so callers must
// first prove that pos + 4 lies within the buffer.
std::uint32_t ReadU32(const Bytes& bytes, std::uint64_t pos) {
  return (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
         (std::uint32_t{bytes[pos + 2]} << 8) | std::uint32_t{bytes[pos + 3]};
}

void WriteU32(Bytes& bytes, std::uint64_t pos, std::uint32_t value) {
  bytes[pos] = static_cast<std::uint8_t>(value >> 24);
  bytes[pos + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[pos + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[pos + 3] = static_cast<std::uint8_t>(value);
}

void AppendU32(Bytes& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  WriteU32(out, out.size() - 4, value);
}

// Targets are 32-bit in the files: a shift that would pass that is refused
// rather than wrapped.
std::uint32_t CheckedTarget(std::uint64_t target) {
  if (target > std::numeric_limits<std::uint32_t>::max()) {
    throw PatchError(fmt::format("reference target {} passes 32 bits", target));
  }
  return static_cast<std::uint32_t>(target);
}

// Four BB bytes can occur by chance in plain data, so a reference counts only if its target lies
// later in the file and starts with an object marker. Twelve bytes must be present: the marker,
// the target and one more word.
bool IsForwardReference(const Bytes& bytes, std::uint64_t pos) {
  if (pos + 12 > bytes.size() || !HasMarker(bytes, pos, kRefMarker)) return false;
  const std::uint64_t target = ReadU32(bytes, pos + 4);
  return target > pos && HasMarker(bytes, target, kObjectMarker);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Bytes ParseHexBytes(std::string_view hex) {
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw PatchError(fmt::format("bad hex run: {}", hex));
    // The first digit is the high half: "4F" gives 4 * 16 + 15 = 79.
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

std::vector<std::uint64_t> FindReferences(const Bytes& bytes) {
  std::vector<std::uint64_t> refs;
  // Each byte offset is tried, since references need not be aligned.
  for (std::uint64_t pos = 0; pos + 12 <= bytes.size(); ++pos) {
    if (IsForwardReference(bytes, pos)) refs.push_back(pos);
  }
  return refs;
}

// Makes room at pos and keeps the graph intact. With 8 bytes inserted at 100, a target of 100
// becomes 108 and one of 99 stays. References inside data are not adjusted, so they must already
// hold their final file offsets.
void InsertBytes(Bytes& bytes, std::uint64_t pos, const Bytes& data) {
  if (pos > bytes.size()) throw PatchError(fmt::format("insert position {} past the end", pos));
  // The targets are rewritten before the bytes move, because FindReferences recognises a reference
  // by the marker at its old target. After the insertion those targets would point at the wrong
  // bytes.
  for (std::uint64_t ref : FindReferences(bytes)) {
    const std::uint64_t target = ReadU32(bytes, ref + 4);
    if (target >= pos) WriteU32(bytes, ref + 4, CheckedTarget(target + data.size()));
  }
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos), data.begin(), data.end());
}

void RemoveBytes(Bytes& bytes, std::uint64_t pos, std::uint64_t count) {
  // Comparing count with what is left after pos avoids a wrapped pos + count.
  if (pos > bytes.size() || count > bytes.size() - pos) {
    throw PatchError(fmt::format("removed range {}+{} past the end", pos, count));
  }
  for (std::uint64_t ref : FindReferences(bytes)) {
    // A reference inside the range disappears with it. Of the others, only targets at or past the
    // end of the range move: removing 8 bytes at 100 turns 120 into 112, while a target of 104 is
    // left as it was.
    if (ref >= pos && ref < pos + count) continue;
    const std::uint64_t target = ReadU32(bytes, ref + 4);
    if (target >= pos + count) WriteU32(bytes, ref + 4, static_cast<std::uint32_t>(target - count));
  }
  if (count != 0) {
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
  }
}

// Makes a copy whose internal references fit a new place. With start 1000, end 1400 and base 5000,
// a target of 1100 becomes 5100, while one of 2000 lies outside the slice and still names the
// original object. Unlike FindReferences, this accepts backward targets too.
Bytes CopySlice(const Bytes& source, std::uint64_t start, std::uint64_t end, std::uint64_t base) {
  if (start > end || end > source.size()) {
    throw PatchError(fmt::format("slice {}..{} outside the file", start, end));
  }
  Bytes copy(source.begin() + static_cast<std::ptrdiff_t>(start),
             source.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::uint64_t j = 0; j + 12 <= copy.size(); ++j) {
    if (!HasMarker(copy, j, kRefMarker)) continue;
    const std::uint64_t target = ReadU32(copy, j + 4);
    // The object marker is looked up in source, because the target is still an offset into the
    // whole file there.
    if (start <= target && target + 4 <= end && HasMarker(source, target, kObjectMarker)) {
      WriteU32(copy, j + 4, CheckedTarget(target - start + base));
    }
  }
  return copy;
}

std::optional<std::uint64_t> FindFirst(const Bytes& bytes, std::uint64_t window_start,
                                       std::uint64_t window_end, const Bytes& run) {
  const std::uint64_t limit = std::min<std::uint64_t>(bytes.size(), window_end);
  // The window start is tested against the limit before the subtraction, which would otherwise
  // wrap for a start past the end.
  if (run.empty() || window_start > limit || limit - window_start < run.size()) return std::nullopt;
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(window_start);
  const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(limit);
  const auto hit = std::search(first, last, run.begin(), run.end());
  if (hit == last) return std::nullopt;
  return static_cast<std::uint64_t>(hit - bytes.begin());
}

std::uint64_t ReplaceUnique(Bytes& bytes, std::uint64_t window_start, std::uint64_t window_end,
                            const Bytes& retail, const Bytes& patched, std::string_view label) {
  // Equal lengths mean no byte after the run moves, so no reference needs a new target.
  if (retail.size() != patched.size()) throw PatchError(std::string(label));
  const auto pos = FindFirst(bytes, window_start, window_end, retail);
  if (!pos) throw PatchError(fmt::format("{}: retail bytes not found", label));
  // The second search starts one byte after the hit, so even an overlapping repeat is refused.
  // Only matches inside the window count.
  if (FindFirst(bytes, *pos + 1, window_end, retail)) {
    throw PatchError(fmt::format("{}: retail bytes not unique", label));
  }
  std::copy(patched.begin(), patched.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*pos));
  return *pos;
}

// The parts add up to 4 + 8 + 4 + 1 + 2 + 1 + 1 = 21 bytes. The entry id is big-endian, so 0x0123
// is stored as 01 23.
Bytes MakeTextRef(const Id8& table_id, std::uint32_t table_number, std::uint16_t entry_id,
                  std::uint8_t entry_index) {
  Bytes out;
  out.reserve(21);
  AppendU32(out, 0x11C);
  out.insert(out.end(), table_id.begin(), table_id.end());
  AppendU32(out, table_number);
  out.push_back(0x00);
  out.push_back(static_cast<std::uint8_t>(entry_id >> 8));
  out.push_back(static_cast<std::uint8_t>(entry_id));
  out.push_back(0x00);
  out.push_back(entry_index);
  return out;
}

Bytes MakeDialogRef(const Id8& dialog_id, std::uint32_t number) {
  Bytes out;
  out.reserve(16);
  AppendU32(out, 0x81);
  out.insert(out.end(), dialog_id.begin(), dialog_id.end());
  AppendU32(out, number);
  return out;
}

void EditLayout(Bytes& bytes, std::uint64_t window_start, std::uint64_t window_end,
                const Bytes& retail, const Bytes& patched, const LayoutValues& values,
                std::string_view label) {
  // With an empty patched run, retail is replaced by itself: the bytes stay the same but the match
  // must still be unique. All offsets below count from the start of this run.
  const std::uint64_t pos = ReplaceUnique(bytes, window_start, window_end, retail,
                                          patched.empty() ? retail : patched, label);
  constexpr std::uint32_t kOne = std::bit_cast<std::uint32_t>(1.0f);
  // The size test covers the furthest word touched, at 49 to 52. The byte at 20 and the two words
  // compared with the raw bits of 1.0f confirm the record's kind before any value is written.
  if (pos + 53 > bytes.size() || bytes[pos + 20] != 5 || ReadU32(bytes, pos + 45) != kOne ||
      ReadU32(bytes, pos + 49) != kOne) {
    throw PatchError(fmt::format("{}: layout", label));
  }
  if (values.first) WriteU32(bytes, pos + 21, *values.first);
  if (values.second) WriteU32(bytes, pos + 25, *values.second);
  if (values.third) WriteU32(bytes, pos + 29, *values.third);
  // This overwrites one of the words just checked, so a later EditLayout on the same record passes
  // only if the value is again 1.0f.
  if (values.fourth) WriteU32(bytes, pos + 49, *values.fourth);
}

// Copies the template out of source and turns the copy into the new item, leaving source
// untouched. The copy is based at 0, so its internal references count from the item's first byte
// and must be re-based before they hold inside a file. The insert_at field is not used here.
ClonedItem CloneMenuItem(const Bytes& source, const MenuItemSpec& spec) {
  ClonedItem result;
  Bytes& item = result.bytes;
  item = CopySlice(source, spec.template_start, spec.template_end, 0);
  static const Bytes kWidgetType = {0x61, 0x11, 0xCC, 0xDB};
  if (item.size() < 4 || !std::equal(kWidgetType.begin(), kWidgetType.end(), item.begin())) {
    throw PatchError(fmt::format("{}: not a template widget", spec.template_name));
  }
  Bytes name_field;
  name_field.reserve(spec.template_name.size() + 5);
  AppendU32(name_field, 0x24);
  name_field.insert(name_field.end(), spec.template_name.begin(), spec.template_name.end());
  // The closing zero stops a longer name that merely begins with template_name from matching.
  name_field.push_back(0x00);
  if (FindFirst(item, 0, item.size(), name_field) != std::optional<std::uint64_t>{40}) {
    throw PatchError(fmt::format("{}: name", spec.template_name));
  }
  // The name field spans bytes 44 to 79, which is 36 bytes; a name of at most 35 leaves a
  // terminating zero.
  if (spec.new_name.size() >= 36) throw PatchError("new item name");
  // The handle is checked before the name is written: the item is a copy, so
  // the order changes nothing but keeps a short item from being written past.
  if (item.size() < 96 || !HasMarker(item, 84, kObjectMarker) ||
      ReadU32(item, 92) != spec.template_handle) {
    throw PatchError(fmt::format("{}: handle", spec.template_name));
  }
  // The whole field is cleared first, so a shorter new name keeps no tail of the old one. Its
  // length follows as a big-endian 16-bit value: 12 characters give 00 0C.
  std::fill(item.begin() + 44, item.begin() + 80, 0);
  std::copy(spec.new_name.begin(), spec.new_name.end(), item.begin() + 44);
  item[80] = static_cast<std::uint8_t>(spec.new_name.size() >> 8);
  item[81] = static_cast<std::uint8_t>(spec.new_name.size());
  WriteU32(item, 92, spec.new_handle);

  EditLayout(item, 0, item.size(), spec.layout_retail, spec.layout_patched, spec.layout, spec.new_name);
  ReplaceUnique(item, 0, item.size(), spec.label_retail, spec.label_patched, "item label");
  if (spec.has_dialog) {
    // Both references are 16 bytes long, as ReplaceUnique requires.
    ReplaceUnique(item, 0, item.size(), MakeDialogRef(kOptionsDialogId, 23784),
                  MakeDialogRef(kYesNoDialogId, 2868), "item dialog");
  }
  static const Bytes kShowDialogHeader = {0x00, 0x00, 0x00, 0x8A, 0xBB, 0xBB, 0xBB, 0xBB};
  const auto show = FindFirst(item, 0, item.size(), kShowDialogHeader);
  if (!show) throw PatchError("item ShowDialog");
  // The offset counts from the start of the item, so the place of insertion must be added to get a
  // file offset.
  result.show_dialog_offset = *show;
  return result;
}

namespace {

// UTF-8 to UTF-16 units as the language files hold them: three-byte forms keep
// 16 bits. A sequence cut short by the end of the text is refused.
std::vector<std::uint16_t> DecodeUnits(std::string_view text) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t follow = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1;
      value = lead & 0x1F;
    } else {
      follow = 2;
      value = lead & 0x0F;
    }
    if (text.size() - i - 1 < follow) throw PatchError("loc entry text");
    // Each following byte adds six bits: C3 A9 starts with 3 and ends as 3 * 64 + 0x29 = 0xE9.
    for (std::size_t k = 1; k <= follow; ++k) {
      value = (value << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    }
    units.push_back(static_cast<std::uint16_t>(value));
    i += 1 + follow;
  }
  return units;
}

}  // namespace

// Finds the table by its unique id, then follows two references behind it: the one at r leads to
// the object at e, the one at r + 12 to the object at n that holds the entry count. The new block
// goes in just before the word preceding e. The table's structure and count are checked before the
// first write.
void AddStringTableEntry(Bytes& bytes, const Id8& table_id, std::string_view text,
                         std::uint16_t entry_id, std::uint32_t expected_count) {
  const Bytes id(table_id.begin(), table_id.end());
  const auto header = FindFirst(bytes, 0, bytes.size(), id);
  if (!header || FindFirst(bytes, *header + 1, bytes.size(), id)) {
    throw PatchError("string table header");
  }
  const std::uint64_t h = *header;
  static const Bytes kRef = {kRefMarker, kRefMarker, kRefMarker, kRefMarker};
  // The window is 8 bytes and the run 4, so the reference may start at h + 12 to h + 16 and
  // nowhere else.
  const auto ref = FindFirst(bytes, h + 12, std::min<std::uint64_t>(bytes.size(), h + 20), kRef);
  if (!ref || *ref + 12 > bytes.size()) throw PatchError("string table block");
  const std::uint64_t r = *ref;
  const std::uint64_t e = ReadU32(bytes, r + 4);
  if (e <= r || !HasMarker(bytes, e, kObjectMarker)) throw PatchError("string table block");
  if (r + 24 > bytes.size() || !HasMarker(bytes, r + 12, kRefMarker)) {
    throw PatchError("string table name block");
  }
  const std::uint64_t n = ReadU32(bytes, r + 16);
  // The count is read at n+4 as well, so n+8 must lie within the file.
  if (n <= r + 12 || n + 8 > bytes.size() || !HasMarker(bytes, n, kObjectMarker)) {
    throw PatchError("string table name block");
  }
  if (ReadU32(bytes, n + 4) != expected_count) throw PatchError("string table entry count");
  if (const std::uint32_t flag = ReadU32(bytes, e - 4); flag != 0 && flag != 0x01000000) {
    throw PatchError("string table trailing flag");
  }

  const std::vector<std::uint16_t> units = DecodeUnits(text);
  // Rounds up to a multiple of four with at least one zero unit at the end: 3 units take 4 places,
  // 4 take 8 and 5 take 8.
  const std::uint32_t unit_count = static_cast<std::uint32_t>(units.size() / 4 * 4 + 4);
  Bytes record;
  AppendU32(record, unit_count);
  for (std::uint32_t k = 0; k < unit_count; ++k) {
    const std::uint16_t unit = k < units.size() ? units[k] : 0;
    record.push_back(static_cast<std::uint8_t>(unit >> 8));
    record.push_back(static_cast<std::uint8_t>(unit));
  }
  record.push_back(static_cast<std::uint8_t>(entry_id >> 8));
  record.push_back(static_cast<std::uint8_t>(entry_id));
  record.push_back(0x00);
  record.push_back(static_cast<std::uint8_t>(expected_count));
  const Bytes tail = ParseHexBytes("FFFFFFFF00000000FFFFFFFF0000000000000000");
  record.insert(record.end(), tail.begin(), tail.end());
  record.resize((record.size() + 3) / 4 * 4, 0);

  // Counts the four leading words, the record and the closing marker. For 8 units the record is 4
  // + 16 + 4 + 20 = 44 bytes and the block 64.
  const std::uint64_t block_size = 16 + record.size() + 4;
  if (block_size % 8 != 0) throw PatchError("loc entry size");
  Bytes block;
  block.reserve(block_size);
  AppendU32(block, 0x87);
  AppendU32(block, 0xBBBBBBBB);
  // Points at the block's own closing marker, as a final file offset because InsertBytes leaves
  // inserted data alone. With e at 1000 and a 64-byte block, the block starts at 996 and the
  // marker lands at 1056; the old object moves to 1064.
  AppendU32(block, CheckedTarget(e - 4 + block_size - 4));
  AppendU32(block, 5);
  block.insert(block.end(), record.begin(), record.end());
  AppendU32(block, 0xBEBEBEBE);

  InsertBytes(bytes, e - 4, block);
  // A name object lying after the insertion point has moved with it.
  const std::uint64_t moved_n = n >= e - 4 ? n + block_size : n;
  WriteU32(bytes, moved_n + 4, expected_count + 1);
  const std::uint64_t again = *FindFirst(bytes, 0, bytes.size(), id);
  // The word after the 8-byte id grows by the inserted size, so 5000 becomes 5064 for a 64-byte
  // block.
  WriteU32(bytes, again + 8, CheckedTarget(ReadU32(bytes, again + 8) + block_size));
}

}  // namespace corvale::quit::data
