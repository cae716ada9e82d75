#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "guest/core/archive.h"
#include "guest/kit/testing/guest_environment.h"
#include "runtime/kernel/kernel.h"

// Archive images for tests of loading code: a writer of big-endian archives
// with versioned chunks and sized blocks, and a temporary folder mounted as
// "game:" from which the images are opened as stream handles.
namespace corvale::guest::core::testing {

using guest::testing::GuestEnvironment;

// Big-endian archive images with versioned chunks at absolute positions and
// sized blocks (no header: only alignment on entry and on exit).
struct Writer {
  std::vector<u8> bytes;
  void Word(u32 w) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(w >> (24 - 8 * i)));
  }
  void Half(u16 h) {
    bytes.push_back(static_cast<u8>(h >> 8));
    bytes.push_back(static_cast<u8>(h));
  }
  void Byte(u8 b) { bytes.push_back(b); }
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void PutAt(size_t at, u32 w) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(w >> (24 - 8 * i));
  }
  // A versioned chunk: an ignored word, the end word (patched by End) and the
  // version; End aligns and adds the trailing word.
  size_t Begin(u32 version) {
    Align();
    Word(0xAAAAAAAA);
    const size_t end = bytes.size();
    Word(0);
    Word(version);
    return end;
  }
  void End(size_t end_word) {
    Align();
    PutAt(end_word, static_cast<u32>(bytes.size()));
    Word(0x7EA11E55);
  }
  void BeginSized() { Align(); }
  void EndSized() { Align(); }
  void Name(const std::string& text) {
    Word(static_cast<u32>(text.size()));
    for (char c : text) Byte(static_cast<u8>(c));
    Half(static_cast<u16>(text.size()));
    Half(0);
  }
  void Header(u32 magic = kArchiveMagicFirst, u32 version = 2) {
    Word(magic);
    Word(version);
  }
};

// A kernel over the environment's memory with "game:" mounted on a fresh
// temporary folder; images written to game:/data/ open as stream handles.
class ArchiveFiles {
 public:
  ArchiveFiles(GuestEnvironment& env, const std::string& tag);
  ~ArchiveFiles();
  bool ready() const { return kernel_ != nullptr; }
  const std::filesystem::path& folder() const { return folder_; }

  void WriteFile(const std::string& name, const std::vector<u8>& bytes);
  // Opens an archive image as a stream handle; 0 when it is refused. Without
  // a name the image is written to a file of its own.
  u32 OpenArchive(const std::vector<u8>& bytes, const std::string& name = "");

 private:
  GuestEnvironment& env_;
  std::unique_ptr<qel::kernel::Kernel> kernel_;
  std::filesystem::path folder_;
  int unnamed_ = 0;
};

}  // namespace corvale::guest::core::testing
