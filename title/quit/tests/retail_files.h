#pragma once

// Synthetic stand-ins of the retail front-end files: zeros except for exactly
// the runs, values, item templates and tables that the recipe checks.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "title/quit/patch_edits.h"

namespace corvale::quit::data::testing {

// Where the generator puts what the checks look for (absolute positions in the
// retail files), so that tests can change one of them.
struct RetailLayout {
  // front-end map
  static constexpr uint64_t kMapSize = 38'374'376;
  static constexpr uint64_t kQuitGameTemplate = 6'576'568;
  static constexpr uint64_t kQuitGameShowDialog = 300;  // in the template
  static constexpr uint64_t kMapCrossRef = 6'000'000;   // -> kMapCrossTarget
  static constexpr uint64_t kMapCrossTarget = 6'590'000;
  static constexpr uint64_t kNewLayout = 6'578'000;
  static constexpr uint64_t kSelectMapLayout = 6'200'000;
  static constexpr uint64_t kCreditsLayout = 6'162'000;
  // game data
  static constexpr uint64_t kGameSize = 68'676'540;
  static constexpr uint64_t kDefaultText = 11'085'700;
  static constexpr uint64_t kQuitLayout = 40'100'000;
  static constexpr uint32_t kQuitFirst = 0x11112222;
  static constexpr uint32_t kQuitThird = 0x33334444;
  static constexpr uint64_t kRestartTemplate = 40'232'208;
  static constexpr uint64_t kRestartLayout = 1'000;    // in the template
  static constexpr uint64_t kRestartQuestion = 500;    // in the template
  static constexpr uint64_t kRestartActions = 600;     // in the template
  static constexpr uint64_t kRestartActionsEnd = 800;  // in the template
  static constexpr uint64_t kPauseOptionsLayout = 40'235'700;
  static constexpr uint64_t kPauseOptionsDialog = 40'235'900;
  static constexpr uint64_t kControllerTemplate = 11'227'060;
  static constexpr uint64_t kOptionsFillerLayout = 11'180'600;
};

Bytes SyntheticFrontEndMap();
Bytes SyntheticGameData();
// A language file with table A holding 12 entries and table B 7.
Bytes SyntheticLanguageFile();

// The count of a string table in a language file.
uint32_t TableEntryCount(const Bytes& loc, const Id8& table);

// The generated files in PatchInputFiles order (the map only when asked).
std::vector<Bytes> SyntheticRetailFiles(bool with_map);
// Writes them under folder as the title's files lie on its disc.
void WriteSyntheticRetail(const std::filesystem::path& folder, bool with_map);

void Put32(Bytes& b, uint64_t pos, uint32_t v);
uint32_t Get32(const Bytes& b, uint64_t pos);

}  // namespace corvale::quit::data::testing
