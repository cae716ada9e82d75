#pragma once

#include <string_view>

#include "launcher/install/manifest.h"

namespace corvale::launcher {

// The disc manifest built into the program, parsed once on first use (safe
// when several threads ask at once) and kept until the process ends. A build
// whose own manifest does not parse cannot install or verify anything: the
// process ends at once.
const DiscManifest& EmbeddedDiscManifest();

// The manifest's text as built in. Which file it is is chosen when the build is
// configured (CORVALE_DISC_MANIFEST).
std::string_view EmbeddedDiscManifestText();

}  // namespace corvale::launcher
