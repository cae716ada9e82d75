#pragma once

// The title's opens of its front-end files redirected to the patched copies
// served under "patch:".

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"

namespace qel::kernel {
class Kernel;
}  // namespace qel::kernel

namespace corvale::quit {

// Lower case, '/' as '\', the "d:\" or "game:\" prefix removed; any other
// path (another device, or none) gives the empty text.
std::string NormalizeTitlePath(std::string_view path);

// Normalised title-relative path -> guest address of the NUL-terminated
// "patch:\<path>" text the open is sent to.
using RedirectTable = std::map<std::string, std::uint32_t, std::less<>>;

// Replaces the table whole (at each title launch, before guest code runs); an
// empty table means the patch is not active.
void SetRedirectTable(RedirectTable table);
// The redirected guest path of a normalised path, if it is served.
std::optional<std::uint32_t> FindRedirect(std::string_view normalized);
bool RedirectActive();

// The files served from the patch folder, in order, as the title spells them;
// the front-end map only when the quit items are on.
std::vector<std::string> ServedFiles(bool menu_items);

// Serves a built patch folder to the title: the folder becomes the "patch"
// device, each served file's "patch:\<name>" text gets a guest block of its
// own, and the redirect table is replaced by the new one. On an error the table
// is left empty (blocks taken stay allocated) and the error says what failed.
qel::Expected<void> ServePatchFolder(qel::kernel::Kernel& kernel, const std::filesystem::path& folder,
                                     bool menu_items);

}  // namespace corvale::quit
