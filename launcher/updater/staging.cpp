/*
 * Downloads an update package, proves it against the signed feed and unpacks the listed files into
 * the staged folder. Data passes two gates: the whole package is hashed before it gets its final
 * name, then each file is hashed while it is unpacked. Paths are walked for symbolic links before
 * anything is written or deleted below them. Success means that every file in the feed is staged.
 * The installed files are not touched here, and the journal is not written.
 */
#include "launcher/updater/staging.h"

#include <zip.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

// `size` is set only on success, so a caller must look at the result first. An empty file skips
// the loop and gives the digest of no bytes.
Result<Sha256Bytes> HashFile(const fs::path& path, uint64_t& size) {
  FileReader reader;
  if (Result<void> opened = reader.Open(path); !opened) return Fail(opened.error());
  const uint64_t total = static_cast<uint64_t>(reader.Size());
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(total, kHashPieceSize)));
  Sha256 sha;
  for (uint64_t offset = 0; offset < total;) {
    // The last piece is whatever remains: a file of two and a half pieces takes three reads.
    const uint64_t piece = std::min(total - offset, kHashPieceSize);
    if (!reader.ReadAt(offset, buffer.data(), piece)) return Fail("read error");
    sha.Update(buffer.data(), static_cast<size_t>(piece));
    offset += piece;
  }
  size = total;
  return sha.Final();
}

fs::path UpdateFolder(const UpdaterContext& ctx) { return UpdateWorkFolder(ctx.root); }

fs::path StagedFolder(const UpdaterContext& ctx) { return JoinWidePath(UpdateFolder(ctx), "staged"); }

// Builds the path one component at a time and looks at each before going deeper. For "a/b" it
// checks base/a, then base/a/b; `base` itself isn't checked.
Result<fs::path> PathWithoutLinks(const fs::path& base, std::string_view relative) {
  fs::path path = base;
  bool checking = true;
  size_t start = 0;
  // The `<=` lets an empty `relative` pass through once and return `base`. After the last
  // component `start` is one past the size, which ends the loop.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    // Empty components, from a doubled, leading or trailing slash, add nothing to the path.
    if (end > start) {
      path = JoinWidePath(path, Utf8ToWide(relative.substr(start, end - start)));
      // Below a missing component nothing can be a link yet.
      std::error_code missing;
      const fs::file_status status = checking ? os::LinkStatus(path, missing) : fs::file_status();
      if (checking && (missing || !fs::exists(status))) checking = false;
      if (checking && fs::is_symlink(status)) {
        return Fail(fmt::format("'{}' leads through a symbolic link", WideToUtf8(path)));
      }
    }
    start = end + 1;
  }
  return path;
}

// Failures are dropped, so callers can use this on a folder that may not exist but don't learn
// whether it is gone.
void RemoveTree(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

namespace {

struct ZipCloser {
  // The archive is only read, so it is discarded rather than closed with zip_close, which is the
  // call that writes changes back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Unpacks one entry into `target`, proving it against `file` on the fly. An
// entry that grows past its signed size stops at once, so a small entry that
// inflates hugely never fills the disk.
WriteResult<void> UnpackEntry(zip_t* archive, zip_uint64_t index, const FeedFile& file, const fs::path& target,
                              std::vector<uint8_t>& buffer) {
  FileWriter writer;
  if (WriteResult<void> created = writer.Create(target); !created) return created;
  const std::string cant_unpack = fmt::format("can't unpack '{}'", file.path);
  const std::string mismatch = fmt::format("'{}' in the package doesn't match the signed checksum", file.path);
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return Fail(cant_unpack);
  Sha256 sha;
  uint64_t written = 0;
  for (;;) {
    // libzip checks the entry's CRC-32 when the read reaches its end, and
    // fails that read on a mismatch.
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return Fail(cant_unpack);
    if (got == 0) break;
    written += static_cast<uint64_t>(got);
    // Tested before the write, so no more than the signed size reaches the disk. With a signed
    // size of 1000 and reads of 700 and 700, the second makes 1400 and fails with 700 bytes
    // written.
    if (written > file.size) return Fail(mismatch);
    sha.Update(buffer.data(), static_cast<size_t>(got));
    if (!writer.Write(buffer.data(), static_cast<uint64_t>(got))) {
      // Picked up right after the failed write, before another file operation can replace it.
      const std::error_code error = os::LastFileError();
      return Fail(cant_unpack, error);
    }
  }
  if (!writer.Close()) {
    const std::error_code error = os::LastFileError();
    return Fail(cant_unpack, error);
  }
  // The loop stops entries that are too long; this catches those that end early or have the right
  // length but other content. The file is already on disk by then, so a failure must stop the
  // staging.
  if (written != file.size || sha.Final() != file.sha256) return Fail(mismatch);
  // An entry made on a system with permission bits keeps its execute bits
  // (never more than rwxr-xr-x); others keep the writer's default.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    // Unix zips keep the mode in the upper 16 bits. The mask drops the file type, the set-id bits
    // and write access for group and others: 0100775 becomes 0755.
    const auto mode = static_cast<fs::perms>((attributes >> 16) & 0755);
    // A mode without owner read, such as 0 when no permissions were stored, is not applied, as it
    // would leave a file its owner can't read.
    if ((mode & fs::perms::owner_read) != fs::perms::none) {
      std::error_code ignored;
      fs::permissions(target, mode, ignored);
    }
  }
  return {};
}

}  // namespace

WriteResult<void> DownloadAndStage(const UpdaterContext& ctx, const CheckResult& check,
                                   const StagingProgress& progress) {
  if (!check.feed) return Fail("nothing to download");
  const UpdateFeed& feed = *check.feed;
  if (ctx.transport == nullptr) return Fail("download: no transport");
  // Must come before the folders are created and the old staged tree is removed, as both would
  // otherwise act through a link. The names have to stay in step with UpdateFolder and
  // StagedFolder.
  for (std::string_view folder : {".update/download", ".update/staged"}) {
    if (Result<fs::path> checked = PathWithoutLinks(ctx.root, folder); !checked) return Fail(checked.error());
  }
  const fs::path download = JoinWidePath(UpdateFolder(ctx), "download");
  const fs::path package = JoinWidePath(download, feed.version.ToString() + ".zip");
  // The package carries this name until its checksum has matched, so a cut-off download is not
  // left under the final name.
  const fs::path partial = fs::path(package).concat(".part");
  std::error_code ignored;
  fs::create_directories(download, ignored);

  const StagingProgressAdapter forward(progress, feed);
  WriteResult<void> downloaded = ctx.transport->Download(ResolveUrl(check.feed_location, feed.package.url), partial,
                                                         feed.package.size, forward);
  if (!downloaded) {
    fs::remove(partial, ignored);
    return Fail("download: " + downloaded.error().message, downloaded.error().error);
  }
  uint64_t size = 0;
  // Hashes what landed on disk rather than relying on the transport's report.
  const Result<Sha256Bytes> digest = HashFile(partial, size);
  if (!digest || size != feed.package.size || *digest != feed.package.sha256) {
    fs::remove(partial, ignored);
    return Fail("the downloaded package doesn't match the signed checksum");
  }
  if (std::error_code moved = os::MoveFileReplacing(partial, package)) {
    return Fail("download: " + moved.message(), moved);
  }

  const fs::path staged = StagedFolder(ctx);
  // Clears what an earlier or failed run left, so the folder holds files of this package only. The
  // failures below rely on this, as they return without cleaning up.
  RemoveTree(staged);
  int zip_error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(WideToUtf8(package).c_str(), ZIP_RDONLY, &zip_error));
  if (!archive) return Fail("the package isn't a valid zip");
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return Fail("damaged zip");
  // Runs parallel to `feed.files`: marks which files were met, to find duplicates in the loop and
  // gaps after it.
  std::vector<bool> seen(feed.files.size(), false);
  // One buffer of 262,144 bytes serves all the entries in turn.
  std::vector<uint8_t> buffer(256 << 10);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The raw name is asked for, without libzip's conversion, because it is matched byte for byte
    // against the feed's paths.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || stat.name == nullptr) {
      return Fail("damaged zip");
    }
    const std::string_view name = stat.name;
    if (name.empty() || name.back() == '/') continue;  // a folder
    size_t match = 0;
    while (match < feed.files.size() && feed.files[match].path != name) ++match;
    if (match == feed.files.size()) continue;  // not listed: neither unpacked nor an error
    // Without this a second entry of the same name would be unpacked over the first.
    if (seen[match]) return Fail(fmt::format("'{}' appears twice in the package", name));
    seen[match] = true;
    const FeedFile& file = feed.files[match];
    // The target is built from the feed's path, and checked per file because the folders below the
    // staged folder appear as the loop goes on.
    Result<fs::path> target = PathWithoutLinks(ctx.root, ".update/staged/" + file.path);
    if (!target) return Fail(target.error());
    fs::create_directories(target->parent_path(), ignored);
    if (WriteResult<void> unpacked =
            UnpackEntry(archive.get(), static_cast<zip_uint64_t>(index), file, *target, buffer);
        !unpacked) {
      return unpacked;
    }
  }
  // Entries that aren't listed were skipped silently, so only this pass shows that the package was
  // complete.
  for (size_t i = 0; i < feed.files.size(); ++i) {
    if (!seen[i]) return Fail(fmt::format("'{}' is missing from the package", feed.files[i].path));
  }
  return {};
}

}  // namespace corvale::launcher
