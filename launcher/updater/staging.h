#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "launcher/common/result.h"
#include "launcher/download_progress.h"
#include "launcher/install/hash.h"
#include "launcher/updater/check.h"

namespace corvale::launcher {

// Download and staging: fetch the package a successful check found, prove it
// against the signed feed (size, SHA-256), and unpack exactly the files the
// feed lists into root/.update/staged, proving each of them too. Nothing in
// the program folder is touched.

// Pieces in which files are read for hashing.
inline constexpr uint64_t kHashPieceSize = uint64_t{1} << 20;

// SHA-256 of a whole file, read in 1 MiB pieces into one buffer, and its size.
// The reader's message when it cannot be opened; "read error" for a failed read.
Result<Sha256Bytes> HashFile(const std::filesystem::path& path, uint64_t& size);

std::filesystem::path UpdateFolder(const UpdaterContext& ctx);  // root/.update
std::filesystem::path StagedFolder(const UpdaterContext& ctx);  // root/.update/staged

// `relative` ('/' separated) joined under `base`, refused with "'{}' leads
// through a symbolic link" (the joined path) when any existing component below
// `base` is a link: moves and writes must stay inside the folder they name.
// Missing components are fine.
Result<std::filesystem::path> PathWithoutLinks(const std::filesystem::path& base, std::string_view relative);

// Deletes a folder with everything in it; errors are ignored.
void RemoveTree(const std::filesystem::path& folder);

// Downloads root/.update/download/{version}.zip (through ".part" while it
// arrives), proves it, empties "staged" and unpacks the listed files into it.
// `progress` (may be empty) gets the bytes received and the signed package
// size; false stops the download. Messages: "nothing to download",
// "download: ...", "the downloaded package doesn't match the signed checksum",
// "the package isn't a valid zip", "damaged zip", "'{}' appears twice in the
// package", "can't create '{}': {}", "can't unpack '{}'", "'{}' in the package
// doesn't match the signed checksum" (also as soon as an entry unpacks to more
// than its signed size), "'{}' is missing from the package"; a failed
// write's with the system's error.
WriteResult<void> DownloadAndStage(const UpdaterContext& ctx, const CheckResult& check,
                                   const StagingProgress& progress);

}  // namespace corvale::launcher
