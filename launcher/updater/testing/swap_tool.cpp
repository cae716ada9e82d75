// Swaps a staged update into a program folder the way the update-apply thread
// does, and can stop dead (SIGKILL) right after any journal write or file
// step, so that tests can start the program over every state a cut-off update
// leaves.
//
// Usage: launcher_update_swap_tool <program folder> <from version> <to version>
//            <kill after this many journal writes and file steps, 0: never> [--remove <path>]... <path>...
// Each listed path must be staged under <program folder>/.update/staged/.
// Exit code 0 when the swap ran to its end, 1 when it failed, 2 for bad usage.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/files.h"
#include "launcher/install/hash.h"
#include "launcher/updater/apply.h"
#include "launcher/updater/check.h"
#include "launcher/updater/feed.h"
#include "launcher/updater/staging.h"

namespace {

std::atomic<int> g_events{0};
int g_kill_after = 0;

void CountEvent(const char* what) {
  if (++g_events == g_kill_after) {
    std::fprintf(stderr, "swap tool: killed after %s\n", what);
    ::kill(::getpid(), SIGKILL);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvale::launcher;
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <program folder> <from> <to> <kill after> [--remove <path>]... <path>...\n",
                 argv[0]);
    return 2;
  }
  UpdaterContext ctx;
  ctx.root = argv[1];
  const std::optional<Version> from = Version::Parse(argv[2]);
  const std::optional<Version> to = Version::Parse(argv[3]);
  if (!from || !to) {
    std::fprintf(stderr, "swap tool: bad version\n");
    return 2;
  }
  ctx.version = *from;
  g_kill_after = std::atoi(argv[4]);
  UpdateFeed feed;
  feed.version = *to;
  for (int i = 5; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--remove" && i + 1 < argc) {
      feed.remove.emplace_back(argv[++i]);
      continue;
    }
    const std::filesystem::path staged = StagedFolder(ctx) / std::string(argument);
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(staged, kMaxFeedFileSize);
    if (!bytes) {
      std::fprintf(stderr, "swap tool: %s\n", bytes.error().c_str());
      return 2;
    }
    feed.files.push_back({std::string(argument), bytes->size(), Sha256Digest(*bytes)});
  }
  if (g_kill_after > 0) testing::SetSwapHook(CountEvent);
  const WriteResult<void> applied = ApplyStagedUpdate(ctx, feed);
  if (!applied) {
    std::fprintf(stderr, "swap tool: %s\n", applied.error().message.c_str());
    return 1;
  }
  return 0;
}
