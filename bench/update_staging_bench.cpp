// Downloading and staging an update package over loopback HTTPS against
// curl, sha256sum and unzip (see kAbout).
//   build/default/bench/corvale_bench_update_staging [MiB] [trials]
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "launcher/common/files.h"
#include "launcher/install/hash.h"
#include "launcher/updater/staging.h"
#include "launcher/updater/testing/https_server.h"

namespace {

namespace fs = std::filesystem;
using namespace corvale::launcher;
namespace bench = corvale::bench;

// Measures the updater's download and staging of a package against a shell command that does the
// same work with common tools. MakePackage writes random files, zips them and fills in the feed
// with their sizes and digests; main then serves the archive from a local HTTPS server. Both timed
// closures fetch that one URL path, the tools through curl and the updater through its transport.
// The package and feed must be complete before the server gets the bytes and the check result gets
// its copy of the feed.
constexpr char kAbout[] =
    "Downloading and staging an update package over loopback HTTPS: the updater's DownloadAndStage\n"
    "(download, SHA-256 of the package, unpacking with the per-file SHA-256) against `curl`, `sha256sum`\n"
    "and `unzip` plus `sha256sum` of the unpacked files, on the same package (four files of random bytes,\n"
    "compressed) from the same server, timed on the CPU time of the process (the server's thread too) and\n"
    "its children. Goal: at least 0.8 times the speed of the tools.";

// Builds package.zip in `folder` from four files of size / 4 bytes each and describes it in
// `feed`; 200 MiB gives files of 52,428,800 bytes. The feed's entries use the names inside the
// archive (bin/file0 to bin/file3), while the sources lie directly in `folder`. False means that a
// step failed and the feed may be only partly filled.
bool MakePackage(const fs::path& folder, uint64_t size, UpdateFeed& feed) {
  constexpr int kFiles = 4;
  int error = 0;
  zip_t* archive = zip_open((folder / "package.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "bin/file" + std::to_string(i);
    const fs::path source = folder / ("file" + std::to_string(i));
    // The last argument differs for each file, from 1 to 4.
    if (!corvale::bench::WriteRandomFile(source, size / kFiles, i + 1)) return false;
    uint64_t file_size = 0;
    const Result<Sha256Bytes> digest = HashFile(source, file_size);
    if (!digest) return false;
    feed.files.push_back({name, file_size, *digest});
    // Only names the file as a source: libzip reads it when the archive is closed, so it must stay
    // in place until then. A length of -1 means up to the file's end.
    zip_source_t* data = zip_source_file(archive, source.c_str(), 0, -1);
    if (data == nullptr || zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns a source only once zip_file_add has succeeded, so after a failed add it
      // is still this code's to free. A null source is accepted here.
      zip_source_free(data);
      zip_discard(archive);
      return false;
    }
  }
  // The archive is written to disk here, so the package's size and digest can be taken only after
  // this call.
  if (zip_close(archive) != 0) return false;
  uint64_t package_size = 0;
  const Result<Sha256Bytes> digest = HashFile(folder / "package.zip", package_size);
  if (!digest) return false;
  // Must be newer than the context's 1.0.0 set in main, so that the feed describes an upgrade.
  feed.version = *Version::Parse("1.1.0");
  feed.package = {"package.zip", package_size, *digest};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument arguments[] = {bench::Number("MiB", "size of the package", 200, 1, 8192), bench::Trials(7)};
  if (!bench::ReadArguments(argc, argv, kAbout, arguments)) return bench::kUsageExit;
  const uint64_t mib = static_cast<uint64_t>(arguments[0].number);
  const int trials = static_cast<int>(arguments[1].number);
  bench::ScratchFolder scratch("corvale-staging-bench");
  if (scratch.path().empty()) return bench::kRunFailed;
  const fs::path made = scratch.path() / "made";
  fs::create_directories(made);
  std::printf("making a package of %llu MiB\n", static_cast<unsigned long long>(mib));
  UpdateFeed feed;
  // The shift turns MiB into bytes: 200 becomes 209,715,200.
  if (!MakePackage(made, mib << 20, feed)) {
    std::fprintf(stderr, "can't make the package\n");
    return bench::kRunFailed;
  }
  auto server = testing::TestHttpsServer::Start(scratch.path());
  if (!server) {
    std::fprintf(stderr, "the HTTPS server did not start: %s\n", server.error().c_str());
    return bench::kRunFailed;
  }
  // The cap is 8 GiB; the 64-bit type is needed because 8 << 30 does not fit in an int.
  Result<std::vector<uint8_t>> package = ReadFileCapped(made / "package.zip", uint64_t{8} << 30);
  if (!package) return bench::kRunFailed;
  (*server)->Set("/rel/package.zip", std::string(package->begin(), package->end()));
  package->clear();
  package->shrink_to_fit();

  DefaultTransport transport;
  UpdaterContext ctx;
  ctx.root = scratch.path() / "program";
  // The context holds a pointer to the local transport, which therefore has to live as long as the
  // timed runs.
  ctx.transport = &transport;
  ctx.version = *Version::Parse("1.0.0");
  CheckResult check;
  check.status = CheckStatus::kAvailable;
  check.feed = feed;
  check.feed_location = (*server)->Url("/rel/");

  const fs::path peer = scratch.path() / "peer";
  // The peer folder is removed first, so that unzip never finds files of an earlier trial and asks
  // about overwriting them. The && chain stops at the first failing tool and gives a nonzero
  // status; curl's -f makes an HTTP error count as such a failure, and --cacert lets it accept the
  // test server's certificate.
  const std::string command =
      "rm -rf '" + peer.string() + "' && mkdir -p '" + peer.string() + "' && cd '" + peer.string() +
      "' && curl -sSf --cacert '" + (*server)->CertificateFile().string() + "' -o package.zip '" +
      (*server)->Url("/rel/package.zip") + "' && sha256sum package.zip >/dev/null && unzip -q package.zip -d out" +
      " && sha256sum out/bin/* >/dev/null";
  // The ratio is the tools' time over ours: our speed over theirs.
  const auto r = bench::MedianOfTrials(
      [&] { return bench::TimedRun([&] { return std::system(command.c_str()) == 0; }); },
      [&] {
        // The closure's bool tells TimedRun whether the staging worked; the message is printed
        // here because the result does not leave the closure.
        return bench::TimedRun([&] {
          const WriteResult<void> staged = DownloadAndStage(ctx, check, {});
          if (!staged) std::fprintf(stderr, "staging failed: %s\n", staged.error().message.c_str());
          return staged.has_value();
        });
      },
      trials, bench::Clock::kProcessCpu);
  if (!r) {
    std::fprintf(stderr, "a run failed (are curl, unzip and sha256sum installed?)\n");
    return bench::kRunFailed;
  }
  // The compressed package's size serves both throughput figures. The tools were passed first, so
  // a_ns is theirs and b_ns the updater's: 2.0 s against 2.5 s gives a ratio of 0.8, just enough
  // for the goal.
  const double mb = static_cast<double>(feed.package.size) / (1 << 20);
  std::printf("DownloadAndStage:                     %.3f s (%.0f MiB/s)\n", r->b_ns * 1e-9, mb / (r->b_ns * 1e-9));
  std::printf("curl + sha256sum + unzip + sha256sum: %.3f s (%.0f MiB/s)\n", r->a_ns * 1e-9, mb / (r->a_ns * 1e-9));
  return bench::Report("speed of DownloadAndStage / the tools'", *r, bench::AtLeast(0.8)) ? bench::kGoalsMet
                                                                                            : bench::kGoalMissed;
}
