#include "launcher/removal/delete_game_files.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/install/install_record.h"
#include "launcher/install/installed_files.h"
#include "launcher/install/journal.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

DeleteGameFilesResult DeleteGameFiles(const LauncherPaths& paths, const DiscManifest& manifest) {
  DeleteGameFilesResult result;
  const fs::path record_path = InstallRecordPath(paths);
  Result<InstallRecord> record = ReadInstallRecord(record_path);
  if (!record) {
    result.message = fmt::format("no usable install record ({}): nothing deleted", record.error());
    return result;
  }
  result.game_path = record->game_path;
  const std::string folder = WideToUtf8(result.game_path);
  if (record->kind != InstallKind::kCopy) {
    result.code = 11;
    result.message = fmt::format("the game is the player's own {}: not deleted",
                                 record->kind == InstallKind::kImage ? "disc image" : "folder");
    return result;
  }
  if (!HasInstallMarker(result.game_path) && !ReadInstallJournalSummary(result.game_path).valid) {
    result.code = 12;
    result.message = fmt::format("{} isn't an install this game made: not deleted", folder);
    return result;
  }
  result.failed_count = RemoveInstalledFiles(result.game_path, manifest);
  if (result.failed_count > 0) {
    result.code = 13;
    result.message = fmt::format("{} of the game's files in {} couldn't be deleted", result.failed_count, folder);
    return result;
  }
  std::error_code ignored;
  fs::remove(record_path, ignored);
  // The install folder goes too when nothing else is in it (the game's
  // files were all it held): an empty game folder is no use to anyone. One
  // that holds the player's own files stays, with them.
  fs::remove(result.game_path, ignored);
  result.code = 0;
  result.message = fmt::format("deleted the game files in {}", folder);
  return result;
}

int RunDeleteGameFiles(bool game_runs, std::optional<int> holder) {
  if (game_runs) {
    // The running game reads its files: none of them is taken from under it.
    std::fprintf(stderr, "corvale: the game is running%s: nothing deleted. Quit the game, then delete its files again.\n",
                 holder ? fmt::format(" (process {})", *holder).c_str() : "");
    return kDeleteRefusedWhileRunning;
  }
  const DiscManifest& manifest = EmbeddedDiscManifest();
  const DeleteGameFilesResult result = DeleteGameFiles(BuildLauncherPaths(), manifest);
  std::fprintf(stderr, "corvale: %s\n", result.message.c_str());
  return result.code;
}

}  // namespace corvale::launcher
