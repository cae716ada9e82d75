/*
 * Mounts a temporary folder as "game:" on a new kernel, writes images into its data subfolder and
 * opens them through the guest's own stream handle routine. Construction must have succeeded
 * before images are opened, and teardown runs in the reverse order: stream slots, kernel, folder.
 */
#include "guest/core/testing/archive_writer.h"

#include <system_error>

#include <unistd.h>

#include "guest/core/archive.h"
#include "guest/core/stream.h"
#include "guest/core/routines.h"
#include "runtime/base/testing/files.h"

namespace corvale::guest::core::testing {

namespace fs = std::filesystem;

ArchiveFiles::ArchiveFiles(GuestEnvironment& env, const std::string& tag) : env_(env) {
  auto created = qel::kernel::Kernel::Create(env.memory());
  if (!created) return;
  folder_ = fs::temp_directory_path() / ("guest-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(folder_);
  fs::create_directories(folder_ / "data");
  // The member is set after the mount succeeds, so ready() stays false when an earlier step fails.
  if (!(*created)->file_system().Mount("game", folder_)) return;
  kernel_ = std::move(*created);
  ResetStreamSlots(env.g());
}

ArchiveFiles::~ArchiveFiles() {
  if (kernel_) CloseStreamSlotsAtExit(env_.g());
  kernel_.reset();
  // The error_code overload reports a failed removal here instead of throwing from the destructor.
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void ArchiveFiles::WriteFile(const std::string& name, const std::vector<u8>& bytes) {
  qel::testing::WriteFile(folder_ / "data" / name, bytes);
}

u32 ArchiveFiles::OpenArchive(const std::vector<u8>& bytes, const std::string& name) {
  // Each unnamed image gets a file of its own: the streams opened earlier may
  // still hold theirs open, which Windows does not let a writer replace.
  const std::string file = name.empty() ? "image" + std::to_string(++unnamed_) + ".arc" : name;
  WriteFile(file, bytes);
  const u32 handle = env_.Alloc(sizeof(StreamHandle));
  return env_.Call<u32>(AddressOf(guest::core::routine::StreamHandleOpenArchive), handle, env_.AddText("game:/data/" + file)) ? handle : 0;
}

}  // namespace corvale::guest::core::testing
