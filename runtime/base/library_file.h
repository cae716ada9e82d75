#pragma once

// A shared library's file checked before the system loader opens it. The
// loader maps a library's parts straight from its file: one cut short (by an
// interrupted copy or a full disk) still opens, and the process dies with a
// bus error where it first touches a part the file no longer holds. The
// check reads the file's own headers (ELF on Linux, PE on Windows) and
// refuses a file that ends before everything they place in it.

#include <filesystem>

#include "runtime/base/error.h"

namespace qel::platform {

// Refuses (kErrorLibrary) a file whose headers place headers, segments or
// sections past its end, or that is too short for the format's own header,
// with a message that starts with the path and says what is wrong ("... is
// empty", "... is cut short: N of its M bytes are there"). Only the headers
// are read. A file of another format passes: the loader refuses it without
// mapping it. A file that can't be opened or read is refused with the
// system's reason.
Expected<> CheckLibraryFile(const std::filesystem::path& path);

}  // namespace qel::platform
