#pragma once

// Byte edits of the title's serialised front-end files (its map, game data and
// language files), held whole in memory. The files are object graphs: an
// object starts with BE BE BE BE; a reference is BB BB BB BB followed by the
// big-endian absolute offset of the object it points to. Every check throws
// PatchError; only the builder of the patched files catches it.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::quit::data {

using Bytes = std::vector<std::uint8_t>;

class PatchError : public std::runtime_error {
 public:
  explicit PatchError(std::string message) : std::runtime_error(std::move(message)) {}
};

using Id8 = std::array<std::uint8_t, 8>;

// The fixed string tables and dialogs the patches name.
extern const Id8 kTextTableA;       // front-end texts: Quit Game, the question, PC Settings
extern const Id8 kTextTableB;       // receives Quit to Desktop
extern const Id8 kOptionsDialogId;  // opened by the main menu's Options item
extern const Id8 kYesNoDialogId;    // DG_YesNo
extern const Id8 kTextTableC;       // the Controller Layout item's label

// Each pair of hex digits becomes one byte; a final odd digit is ignored.
// A non-hex digit is a PatchError (the runs are fixed texts of this program).
Bytes ParseHexBytes(std::string_view hex);

// Positions of every forward reference, increasing.
std::vector<std::uint64_t> FindReferences(const Bytes& bytes);

// Inserts data at pos, moving the targets of references at or past pos.
void InsertBytes(Bytes& bytes, std::uint64_t pos, const Bytes& data);
// Removes count bytes at pos, moving the targets of references past the range.
void RemoveBytes(Bytes& bytes, std::uint64_t pos, std::uint64_t count);
// Copies source[start, end) with its internal references re-based on base.
Bytes CopySlice(const Bytes& source, std::uint64_t start, std::uint64_t end, std::uint64_t base);

// First position p >= window_start with p + size(run) <= min(size, window_end)
// holding run; an empty run is never found.
std::optional<std::uint64_t> FindFirst(const Bytes& bytes, std::uint64_t window_start,
                                       std::uint64_t window_end, const Bytes& run);

// Replaces the one occurrence of retail in the window by patched; returns its position.
std::uint64_t ReplaceUnique(Bytes& bytes, std::uint64_t window_start, std::uint64_t window_end,
                            const Bytes& retail, const Bytes& patched, std::string_view label);

// A 21-byte text reference and a 16-byte dialog reference.
Bytes MakeTextRef(const Id8& table_id, std::uint32_t table_number, std::uint16_t entry_id,
                  std::uint8_t entry_index);
Bytes MakeDialogRef(const Id8& dialog_id, std::uint32_t number);

// Four optional raw 32-bit layout values.
struct LayoutValues {
  std::optional<std::uint32_t> first;
  std::optional<std::uint32_t> second;
  std::optional<std::uint32_t> third;
  std::optional<std::uint32_t> fourth;
};

struct MenuItemSpec {
  std::uint64_t template_start = 0;
  std::uint64_t template_end = 0;
  std::uint64_t insert_at = 0;
  std::string template_name;
  std::string new_name;
  std::uint32_t template_handle = 0;
  std::uint32_t new_handle = 0;
  Bytes layout_retail;
  Bytes layout_patched;
  Bytes label_retail;
  Bytes label_patched;
  LayoutValues layout;
  bool has_dialog = false;
};

struct ClonedItem {
  Bytes bytes;
  std::uint64_t show_dialog_offset = 0;
};

ClonedItem CloneMenuItem(const Bytes& source, const MenuItemSpec& spec);

// Finds the layout record through its unique 16-byte handle run in the window
// (replacing the run by patched unless patched is empty), checks it is an
// edited kind and writes the present values.
void EditLayout(Bytes& bytes, std::uint64_t window_start, std::uint64_t window_end,
                const Bytes& retail, const Bytes& patched, const LayoutValues& values,
                std::string_view label);

// Adds one entry with a UTF-8 text to a language file's string table, whose
// entry count must be expected_count.
void AddStringTableEntry(Bytes& bytes, const Id8& table_id, std::string_view text,
                         std::uint16_t entry_id, std::uint32_t expected_count);

}  // namespace corvale::quit::data
