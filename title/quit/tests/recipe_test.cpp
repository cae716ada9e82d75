/*
 * Runs the quit recipe over synthetic retail files and checks the bytes it writes, the item
 * positions it returns and the error it raises on input it does not expect. The input is built
 * once and copied for each run, because the recipe edits the buffers in place. Files go by index:
 * the map first if included, then the game data, then five language files. Expected offsets are
 * those of the patched output, so what follows an inserted item is looked up at a shifted place.
 */
#include "title/quit/recipe.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "title/quit/tests/retail_files.h"

namespace corvale::quit::data {
namespace {

using testing::Get32;
using testing::Put32;
using L = testing::RetailLayout;

const std::vector<Bytes>& Retail() {
  static const std::vector<Bytes> files = testing::SyntheticRetailFiles(true);
  return files;
}

std::vector<Bytes> RetailCopy(bool with_map) {
  if (with_map) return Retail();
  // Without the map each index drops by one, so the game data is files[0] and the first language
  // file is files[1].
  return {Retail().begin() + 1, Retail().end()};
}

// The PC Settings item: the template less the removed evaluation op, plus the
// copied pause Options op.
constexpr uint64_t kPcSettingsItemSize = (13'159'096 - 11'227'060) - 1'902'780 + (40'236'252 - 40'235'808);

// The PC Settings item is 1,932,036 - 1,902,780 + 444 = 29,700 bytes long and goes in at
// 13,159,096. Game data offsets below that are the same as in the input; those above it carry the
// added 29,700.
TEST(QuitRecipe, PatchesTheRetailFilesAndGivesThePositions) {
  std::vector<Bytes> files = RetailCopy(true);
  const ItemPositions positions = ApplyQuitRecipe(files, true);
  EXPECT_EQ(positions.main_menu_item_pos, 6'584'448 + L::kQuitGameShowDialog);
  // The PC Settings item goes in before the pause menu's new item.
  EXPECT_EQ(positions.pause_item_pos, 40'236'672 + kPcSettingsItemSize);
  // The evaluation op sits 11,228,604 - 11,227,060 = 1,544 bytes into the template and the copied
  // Options op takes its place, so it lands at 13,159,096 + 1,544.
  EXPECT_EQ(positions.pc_settings_item_pos, 13'160'640u);

  const Bytes& map = files[0];
  // The net change is -180 bytes, so a reference to something behind the edit, such as the cross
  // reference checked below, has to drop by 180 too.
  const int64_t map_growth = 864 - 1'044;
  EXPECT_EQ(map.size(), L::kMapSize + map_growth);
  EXPECT_EQ(Get32(map, 6'161'489), 5u);
  EXPECT_EQ(Get32(map, 5'367'245), 7u);
  // Instance sizes grow by 4,096: 13,652 becomes 17,748 here, and in the game data 14,280 becomes
  // 18,376 and 37,764 becomes 41,860.
  EXPECT_EQ(Get32(map, 4'777'040), 17'748u);
  EXPECT_EQ(Get32(map, 5'764'845), 0x3FD9999Au);
  EXPECT_EQ(Get32(map, 5'367'389), std::bit_cast<uint32_t>(-196.5f - 72.0f));
  EXPECT_EQ(Get32(map, L::kMapCrossRef + 4), L::kMapCrossTarget + map_growth);
  // The new item: its name, handle and label, its ShowDialog re-based on where it lies.
  const uint64_t item = 6'584'448;
  EXPECT_EQ(std::string(map.begin() + item + 44, map.begin() + item + 52), "QuitGame");
  EXPECT_EQ(Get32(map, item + 92), 0x618F000Au);
  // The target word lies 8 bytes into the op. The template's op pointed 800 bytes past the
  // template's start, so the copy must point 800 bytes past its own.
  EXPECT_EQ(Get32(map, positions.main_menu_item_pos + 8), item + 800);
  EXPECT_TRUE(FindFirst(map, item, item + 864, MakeDialogRef(kYesNoDialogId, 2868)));
  EXPECT_TRUE(FindFirst(map, item, item + 864, MakeTextRef(kTextTableA, 856, 20849, 12)));
  EXPECT_TRUE(FindFirst(map, 6'161'500, 6'163'480, ParseHexBytes("30d30000618f000a30d3000030d30000")));
  EXPECT_EQ(Get32(map, L::kSelectMapLayout + 25), 0xC0400000u);

  const Bytes& game = files[1];
  // The YES action list shrinks to its 4-byte zero count, so the item is 3,416 bytes less the rest
  // of the list, and what follows the list, the layout included, lies that much earlier.
  const uint64_t pause_item_size = 3'416 - (L::kRestartActionsEnd - L::kRestartActions - 4);
  EXPECT_EQ(game.size(), L::kGameSize + pause_item_size + kPcSettingsItemSize);
  EXPECT_EQ(Get32(game, 39'603'788 + kPcSettingsItemSize), 13u);
  EXPECT_EQ(Get32(game, 39'609'405 + kPcSettingsItemSize), 7u);
  EXPECT_EQ(Get32(game, 10'165'016), 18'376u);
  EXPECT_EQ(Get32(game, 11'180'553), 11u);
  EXPECT_EQ(Get32(game, 11'173'556), 29u);
  EXPECT_EQ(Get32(game, 11'041'724), 41'860u);
  // The pause item: copied Quit layout values, emptied YES list, question text.
  const uint64_t pause = 40'236'488 + kPcSettingsItemSize;
  EXPECT_EQ(std::string(game.begin() + pause + 44, game.begin() + pause + 57), "QuitToDesktop");
  const uint64_t layout = pause + L::kRestartLayout - (L::kRestartActionsEnd - L::kRestartActions - 4);
  EXPECT_EQ(Get32(game, layout + 21), L::kQuitFirst);
  EXPECT_EQ(Get32(game, layout + 29), L::kQuitThird);
  EXPECT_EQ(Get32(game, pause + L::kRestartActions), 0u);
  EXPECT_EQ(Get32(game, pause + L::kRestartActions + 4), 0xBEBEBEBEu);
  // The reference ahead of the list points to the object behind it, which now begins directly
  // after the zero count.
  EXPECT_EQ(Get32(game, pause + L::kRestartActions - 8), pause + L::kRestartActions + 4);
  EXPECT_TRUE(FindFirst(game, pause, pause + pause_item_size, MakeTextRef(kTextTableA, 856, 20851, 13)));
  EXPECT_TRUE(FindFirst(game, 11'085'600, 11'085'868, MakeTextRef(kTextTableA, 856, 20851, 13)));
  // The PC Settings item holds the pause Options op, its reference re-based.
  const uint64_t pc = positions.pc_settings_item_pos;
  EXPECT_EQ(Get32(game, pc), 0x8Au);
  EXPECT_EQ(Get32(game, pc + 8), pc + (40'236'248 - 40'235'808));
  EXPECT_EQ(Get32(game, 13'159'096 + 92), 0x5177001Cu);

  for (size_t i = 2; i < files.size(); ++i) {
    EXPECT_EQ(testing::TableEntryCount(files[i], kTextTableA), 15u) << i;
    EXPECT_EQ(testing::TableEntryCount(files[i], kTextTableB), 8u) << i;
  }
}

TEST(QuitRecipe, WithoutTheItemsOnlyTheOptionsAndTextsChange) {
  std::vector<Bytes> files = RetailCopy(false);
  files[0].push_back(0);  // the game data size is not compared
  const ItemPositions positions = ApplyQuitRecipe(files, false);
  EXPECT_EQ(positions.main_menu_item_pos, 0u);
  EXPECT_EQ(positions.pause_item_pos, 0u);
  EXPECT_EQ(positions.pc_settings_item_pos, 13'160'640u);
  EXPECT_EQ(files[0].size(), L::kGameSize + 1 + kPcSettingsItemSize);
  // The count keeps its input value of 12 because no pause item is added; only its place shifts,
  // by the PC Settings item.
  EXPECT_EQ(Get32(files[0], 39'603'788 + kPcSettingsItemSize), 12u);
  EXPECT_EQ(testing::TableEntryCount(files[1], kTextTableA), 15u);
}

TEST(QuitRecipe, TheFrenchQuestionHoldsANoBreakSpace) {
  const auto& fre = kQuitTexts[1];
  EXPECT_EQ(fre.folder, "fre");
  EXPECT_EQ(fre.question.find("{nbsp}"), std::string_view::npos);
  EXPECT_NE(fre.question.find("bureau\u00A0?"), std::string_view::npos);
}

struct Mutation {
  const char* message;
  size_t file;  // in the with-map order
  std::function<void(Bytes&)> change;
};

TEST(QuitRecipe, EachStepRefusesWhatItChecksWithItsLabel) {
  const uint64_t r = L::kRestartTemplate;
  const uint64_t c = L::kControllerTemplate;
  // Some rows write the value the recipe itself would leave, such as 29 in the options counts or 7
  // in the pause counts, so input that already carries the edit is refused. The rows that plant
  // 0x8A and 0xBBBBBBBB put another ShowDialog op ahead of the real one, which changes the
  // position found.
  const Mutation mutations[] = {
      {"front end map size", 0, [](Bytes& b) { b.push_back(0); }},
      {"front end counts", 0, [](Bytes& b) { Put32(b, 5'367'061, 11); }},
      {"Options: handle", 0, [](Bytes& b) { Put32(b, L::kQuitGameTemplate + 92, 1); }},
      {"New: retail bytes not found", 0, [](Bytes& b) { b[L::kNewLayout] = 0; }},
      {"Select Map: layout", 0, [](Bytes& b) { b[L::kSelectMapLayout + 20] = 4; }},
      {"Credits: retail bytes not found", 0, [](Bytes& b) { b[L::kCreditsLayout + 3] = 1; }},
      {"frame scale", 0, [](Bytes& b) { Put32(b, 5'764'845, 0x3F800000); }},
      {"footer position", 0, [](Bytes& b) { Put32(b, 5'367'389, std::bit_cast<uint32_t>(-196.0f)); }},
      {"main menu instance size", 0, [](Bytes& b) { Put32(b, 4'777'040, 13'653); }},
      {"Btn_Debug widget", 0, [](Bytes& b) { b[6'585'092 + 44] = 'b'; }},
      {"game data size", 1, [](Bytes& b) { b.pop_back(); }},
      {"DG_YesNo default text: retail bytes not found", 1, [](Bytes& b) { b[L::kDefaultText + 20] = 5; }},
      {"DG_YesNo answers", 1, [](Bytes& b) { Put32(b, 11'090'728, 0); }},
      {"pause counts", 1, [](Bytes& b) { Put32(b, 39'609'405, 7); }},
      {"Quit layout", 1, [](Bytes& b) { b[L::kQuitLayout + 20] = 4; }},
      {"Restart: name", 1, [r](Bytes& b) { b[r + 44] = 'r'; }},
      {"question: retail bytes not found", 1, [r](Bytes& b) { b[r + L::kRestartQuestion] = 1; }},
      {"YES actions", 1, [r](Bytes& b) { Put32(b, r + L::kRestartActions - 8, 1); }},
      {"Quit: retail bytes not unique", 1,
       [](Bytes& b) {
         // A second copy of the record makes the search ambiguous, and the recipe must stop
         // instead of picking one of the two.
         std::copy_n(b.begin() + L::kQuitLayout, 60, b.begin() + 40'150'000);
       }},
      {"Options: retail bytes not found", 1, [](Bytes& b) { b[L::kPauseOptionsLayout + 1] = 0; }},
      {"pause instance size", 1, [](Bytes& b) { Put32(b, 10'165'016, 0); }},
      {"pause Quit / Restart ShowDialog(DG_YesNo)", 1, [](Bytes& b) { b[40'006'480] = 0; }},
      {"DG_YesNo switch handler", 1, [](Bytes& b) { Put32(b, 11'084'588, 0x78); }},
      {"Quit to Desktop position", 1, [r](Bytes& b) { Put32(b, r + 100, 0x8A); Put32(b, r + 104, 0xBBBBBBBB); }},
      {"options counts", 1, [](Bytes& b) { Put32(b, 11'173'556, 29); }},
      {"Controller Layout evaluation", 1, [](Bytes& b) { Put32(b, 13'131'380, 0); }},
      {"pause Options ShowDialog", 1, [](Bytes& b) { b[L::kPauseOptionsDialog + 15] = 0; }},
      {"ControllerLayout: not a template widget", 1, [c](Bytes& b) { Put32(b, c, 0); }},
      {"PC Settings ShowDialog", 1, [c](Bytes& b) { Put32(b, c + 1'000, 0x8A); Put32(b, c + 1'004, 0xBBBBBBBB); }},
      {"Options filler: retail bytes not found", 1, [](Bytes& b) { b[L::kOptionsFillerLayout] = 0; }},
      {"string table entry count", 2, [](Bytes& b) { Put32(b, 8 + 36, 11); }},
      {"string table trailing flag", 6, [](Bytes& b) { Put32(b, 64 + 40, 0x02000000); }},
  };
  for (const Mutation& m : mutations) {
    // A fresh copy for each row keeps its edit the only difference from accepted input, so the
    // message shows which check caught it.
    std::vector<Bytes> files = RetailCopy(true);
    m.change(files[m.file]);
    try {
      ApplyQuitRecipe(files, true);
      ADD_FAILURE() << m.message << ": accepted";
    } catch (const PatchError& error) {
      EXPECT_STREQ(error.what(), m.message);
    }
  }
}

}  // namespace
}  // namespace corvale::quit::data
