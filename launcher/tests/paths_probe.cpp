// Prints the launcher's folders as this executable sees them, one per line:
// the executable's folder, portable (0 or 1), the config folder, the data folder.
#include <cstdio>

#include "launcher/paths.h"

int main() {
  const corvale::launcher::LauncherPaths paths = corvale::launcher::BuildLauncherPaths();
  std::printf("%s\n%d\n%s\n%s\n", paths.exe_folder.c_str(), paths.portable ? 1 : 0, paths.config_folder.c_str(),
              paths.data_folder.c_str());
  return 0;
}
