#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "launcher/common/files.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// The first file of the source's listing, in listing order, whose path equals
// `path` with ASCII letters compared without regard to case; null when none.
// A linear scan on every call.
const SourceFile* FindGameFile(const GameSource& source, std::string_view path);

// Where the disc file system of an Xbox 360 disc image starts: the first of the
// known partition offsets whose volume descriptor (20 bytes at offset + 0x10000)
// reads "MICROSOFT*XBOX*MEDIA"; nothing when none does. Moves the reader's
// position and nothing else.
std::optional<uint64_t> FindXdvdfsVolume(FileReader& image);

}  // namespace corvale::launcher
