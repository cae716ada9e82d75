/*
 * Builds the input files for the tests. The map and game data are zero-filled buffers of the
 * retail sizes in which only records that matter to the recipe are filled in, while a language
 * file is just two small string tables. Helpers write big-endian words, references and records at
 * given offsets, and the builders place them. A reference holds an offset from the start of its
 * own file, and the object it leads to begins with a marker word.
 */
#include "title/quit/tests/retail_files.h"

#include <bit>
#include <fstream>
#include <string>

#include "title/quit/patch_store.h"

namespace corvale::quit::data::testing {

void Put32(Bytes& b, uint64_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t Get32(const Bytes& b, uint64_t pos) {
  // Widening a byte to unsigned 32 bits before the shift keeps a top byte of 0x80 or more from
  // overflowing a signed int.
  return (uint32_t{b[pos]} << 24) | (uint32_t{b[pos + 1]} << 16) | (uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}

namespace {

using L = RetailLayout;

void PutBytes(Bytes& b, uint64_t pos, const Bytes& data) { std::copy(data.begin(), data.end(), b.begin() + pos); }
void PutRef(Bytes& b, uint64_t pos, uint32_t target) {
  Put32(b, pos, 0xBBBBBBBB);
  Put32(b, pos + 4, target);
}
void PutObject(Bytes& b, uint64_t pos) { Put32(b, pos, 0xBEBEBEBE); }

// An editable layout record: its handle run, kind 5 and the two 1.0 floats.
void PutLayout(Bytes& b, uint64_t pos, const char* run) {
  PutBytes(b, pos, ParseHexBytes(run));
  b[pos + 20] = 5;
  Put32(b, pos + 45, std::bit_cast<uint32_t>(1.0f));
  Put32(b, pos + 49, std::bit_cast<uint32_t>(1.0f));
}

void PutWidget(Bytes& b, uint64_t start, const std::string& name, uint32_t handle) {
  Put32(b, start, 0x6111CCDB);
  Put32(b, start + 40, 0x24);
  PutBytes(b, start + 44, Bytes(name.begin(), name.end()));
  // The name field runs from +44 up to this length byte at +81, so a name may have at most 37
  // bytes.
  b[start + 81] = static_cast<uint8_t>(name.size());
  PutObject(b, start + 84);
  Put32(b, start + 92, handle);
}

void PutShowDialog(Bytes& b, uint64_t pos, uint32_t target) {
  Put32(b, pos, 0x8A);
  PutRef(b, pos + 4, target);
  // With a zero target there is no object to mark, and the marker would land on the first word of
  // the file.
  if (target != 0) PutObject(b, target);
}

}  // namespace

Bytes SyntheticFrontEndMap() {
  Bytes b(L::kMapSize, 0);
  Put32(b, 6'161'489, 4);
  Put32(b, 5'367'061, 12);
  const uint64_t t = L::kQuitGameTemplate;
  PutWidget(b, t, "Options", 0x5C3D0006);
  PutLayout(b, t + 100, "25c3000130d3000025c3000125c30001");
  PutBytes(b, t + 200, MakeTextRef(kTextTableA, 856, 421, 2));
  PutShowDialog(b, t + L::kQuitGameShowDialog, static_cast<uint32_t>(t + 800));
  PutBytes(b, t + 320, MakeDialogRef(kOptionsDialogId, 23784));
  PutRef(b, L::kMapCrossRef, L::kMapCrossTarget);
  PutObject(b, L::kMapCrossTarget);
  PutLayout(b, L::kNewLayout, "6a69000b5c3d00060000000000000000");
  PutLayout(b, L::kSelectMapLayout, "5c3d00066a69000b5c3d00065c3d0006");
  PutLayout(b, L::kCreditsLayout, "30d3000025c3000130d3000030d30000");
  b[5'764'812] = 5;
  Put32(b, 5'764'845, 0x3F8CCCCD);
  b[5'367'380] = 5;
  Put32(b, 5'367'389, std::bit_cast<uint32_t>(-196.5f));
  Put32(b, 4'777'040, 13'652);
  PutWidget(b, 6'585'092, "Btn_Debug", 0x1234);
  PutObject(b, 6'586'132);
  Put32(b, 5'367'245, 8);
  return b;
}

Bytes SyntheticGameData() {
  Bytes b(L::kGameSize, 0);
  PutBytes(b, L::kDefaultText, MakeTextRef(kTextTableB, 756, 14131, 4));
  Put32(b, 11'086'244, 0xC9895DEF);
  Put32(b, 11'090'728, 0xC9895DEF);
  Put32(b, 39'609'405, 6);
  Put32(b, 39'603'788, 12);
  PutLayout(b, L::kQuitLayout, "1b3b0008047b0009000000001b3b0008");
  // The pause item must end up with these two values, which come from this Quit layout and not
  // from the Restart template it is copied from.
  Put32(b, L::kQuitLayout + 21, L::kQuitFirst);
  Put32(b, L::kQuitLayout + 29, L::kQuitThird);

  // The pause menu's Restart item: the template of Quit to Desktop. Its
  // ShowDialog op at 184 is the one the host later finds at 40,232,392.
  const uint64_t r = L::kRestartTemplate;
  PutWidget(b, r, "Restart", 0x1B3B0008);
  PutLayout(b, r + L::kRestartLayout, "047b00092cd1000a047b0009047b0009");
  PutBytes(b, r + 160, MakeTextRef(kTextTableB, 756, 9895, 1));
  PutShowDialog(b, r + 184, static_cast<uint32_t>(r + 3000));
  PutBytes(b, r + 440, MakeDialogRef(kYesNoDialogId, 2868));
  PutBytes(b, r + L::kRestartQuestion, MakeTextRef(kTextTableB, 756, 14131, 4));
  // This reference leads to the object right behind the action list. When the list is emptied,
  // that object moves up to 4 bytes past the start of the count, and the reference must follow it.
  PutRef(b, r + L::kRestartActions - 12, static_cast<uint32_t>(r + L::kRestartActionsEnd));
  Put32(b, r + L::kRestartActions, 5);
  Put32(b, r + L::kRestartActions + 4, 0x73);
  PutRef(b, r + L::kRestartActions + 8, static_cast<uint32_t>(r + 2000));
  PutObject(b, r + 2000);
  PutObject(b, r + L::kRestartActionsEnd);

  // The pause menu's own Quit confirmation.
  PutShowDialog(b, 40'006'220, 0);
  PutBytes(b, 40'006'476, MakeDialogRef(kYesNoDialogId, 2868));
  PutLayout(b, L::kPauseOptionsLayout, "2cd1000a1b3b00080000000000000000");
  Put32(b, 10'165'016, 14'280);
  Put32(b, 11'084'588, 0x77);
  Put32(b, 11'084'592, 0xBBBBBBBB);

  Put32(b, 11'180'553, 10);
  Put32(b, 11'173'556, 28);
  Put32(b, 11'041'724, 37'764);
  // This op and the object it refers to span 11,228,604 to 13,131,384, the 1,902,780 bytes that
  // the PC Settings item leaves out.
  Put32(b, 11'228'604, 0x76);
  PutRef(b, 11'228'608, 13'131'380);
  PutObject(b, 13'131'380);
  // The target lies 440 bytes after the op; with the target's 4-byte marker that makes the 444
  // bytes copied into the PC Settings item.
  PutShowDialog(b, 40'235'808, 40'236'248);
  PutBytes(b, L::kPauseOptionsDialog, MakeDialogRef(kOptionsDialogId, 23784));

  const uint64_t c = L::kControllerTemplate;
  PutWidget(b, c, "ControllerLayout", 0x14AD000D);
  PutLayout(b, c + 100, "6a3b0007000000006a3b00076a3b0007");
  PutBytes(b, c + 200, MakeTextRef(kTextTableC, 1196, 977, 14));
  PutShowDialog(b, c + 1'910'000, 0);
  PutLayout(b, L::kOptionsFillerLayout, "14ad000d19e3000a572f001419e3000a");
  return b;
}

Bytes SyntheticLanguageFile() {
  Bytes b(120, 0x33);
  // A table takes 48 bytes from h: the one at 8 ends at 56 and the one at 64 ends at 112, so
  // filler lies before, between and behind them.
  const auto table = [&b](uint64_t h, const Id8& id, uint32_t count) {
    PutBytes(b, h, Bytes(id.begin(), id.end()));
    Put32(b, h + 8, 1000);
    PutRef(b, h + 12, static_cast<uint32_t>(h + 44));  // -> entries e
    PutRef(b, h + 24, static_cast<uint32_t>(h + 32));  // -> name n
    PutObject(b, h + 32);
    Put32(b, h + 36, count);
    Put32(b, h + 40, 0);  // trailing flag at e-4
    PutObject(b, h + 44);
  };
  table(8, kTextTableA, 12);
  table(64, kTextTableB, 7);
  return b;
}

uint32_t TableEntryCount(const Bytes& loc, const Id8& table) {
  const auto h = FindFirst(loc, 0, loc.size(), Bytes(table.begin(), table.end()));
  if (!h) return 0;
  // Follows the name reference to reach the count: with the table at 8, the word at 36 gives 40
  // and the count is read at 44.
  return Get32(loc, Get32(loc, *h + 28) + 4);
}

std::vector<Bytes> SyntheticRetailFiles(bool with_map) {
  std::vector<Bytes> files;
  if (with_map) files.push_back(SyntheticFrontEndMap());
  files.push_back(SyntheticGameData());
  for (int i = 0; i < 5; ++i) files.push_back(SyntheticLanguageFile());
  return files;
}

void WriteSyntheticRetail(const std::filesystem::path& folder, bool with_map) {
  const std::vector<std::string> names = PatchInputFiles(with_map);
  const std::vector<Bytes> files = SyntheticRetailFiles(with_map);
  // Names and contents are paired by index, so both lists must keep the same order: map if
  // included, game data, languages.
  for (size_t i = 0; i < names.size(); ++i) {
    const auto path = PatchFilePath(folder, names[i]);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files[i].data()), static_cast<std::streamsize>(files[i].size()));
  }
}

}  // namespace corvale::quit::data::testing
