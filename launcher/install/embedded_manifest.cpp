/*
 * Views the generated bytes without copying them and parses that view into a function-local static
 * that later calls share.
 */
#include "launcher/install/embedded_manifest.h"

#include <cstdlib>

#include "launcher/log.h"

namespace corvale::launcher {

namespace detail {
// Generated at build time from the configured manifest file.
extern const char kEmbeddedManifestText[];
extern const size_t kEmbeddedManifestSize;
}  // namespace detail

std::string_view EmbeddedDiscManifestText() {
  // The size bounds the view, so the text needs no closing zero.
  return std::string_view(detail::kEmbeddedManifestText, detail::kEmbeddedManifestSize);
}

const DiscManifest& EmbeddedDiscManifest() {
  static const DiscManifest manifest = [] {
    Result<DiscManifest> parsed = ParseDiscManifest(EmbeddedDiscManifestText());
    if (!parsed) {
      QEL_LOG(g_launcher_log, qel::log::kError, "launcher: the built-in disc manifest doesn't parse: {}",
              parsed.error());
      std::abort();
    }
    // Without the move, returning *parsed would copy the whole manifest.
    return std::move(*parsed);
  }();
  return manifest;
}

}  // namespace corvale::launcher
