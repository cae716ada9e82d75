// The game executable's entry: the only place that joins the title and the
// launcher. It hands the title's application the launcher's part of the
// configuration and runs the launcher's flow over it.
#include "launcher/launcher_main.h"
#include "title/entry.h"
#include "title/guest_image.h"

int main(int argc, char** argv) {
  return corvale::RunEntry(argc, argv, corvale::PpcImageDescriptor, corvale::launcher::Main,
                           corvale::launcher::RegisterLauncherSettings);
}

// Ask switchable-graphics drivers for the discrete GPU.
extern "C" {
[[gnu::visibility("default"), gnu::used]] int NvOptimusEnablement = 1;
[[gnu::visibility("default"), gnu::used]] int AmdPowerXpressRequestHighPerformance = 1;
}
