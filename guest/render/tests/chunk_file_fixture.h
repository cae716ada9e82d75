#pragma once

// Chunk files that a test writes and the core runtime's real stream and
// chunk reader read: big-endian images, the mounted folder and stream
// handles at a position.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render::testing {

inline constexpr u32 kTrailer = 0x7EA11E55;

// Big-endian chunk images.
struct Image {
  std::vector<u8> bytes;
  void Word(u32 w) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(w >> (24 - 8 * i)));
  }
  void Byte(u8 b) { bytes.push_back(b); }
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  // One chunk of `version` holding `body`; answers the position of its end word.
  u32 Chunk(u32 version, const std::vector<u8>& body, u32 end_override = 0) {
    Word(0xAAAAAAAA);
    const size_t end_at = bytes.size();
    Word(0);
    Word(version);
    bytes.insert(bytes.end(), body.begin(), body.end());
    Align();
    const u32 end = static_cast<u32>(bytes.size());
    const u32 stored = end_override != 0 ? end_override : end;
    for (int i = 0; i < 4; ++i) bytes[end_at + i] = static_cast<u8>(stored >> (24 - 8 * i));
    Word(kTrailer);
    return end;
  }
};

template <class Base = guest::testing::GuestTest>
class ChunkFileTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    auto created = qel::kernel::Kernel::Create(this->env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    folder = std::filesystem::temp_directory_path() /
             ("guest-render-chunks-" + std::to_string(::getpid()) + "-" + std::to_string(++Folders()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
    core::ResetStreamSlots(this->g);
  }
  void TearDown() override {
    core::CloseStreamSlotsAtExit(this->g);
    kernel.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    Base::TearDown();
  }

  // Writes the image as a file, opens it and answers a stream handle at
  // `start`. The stream opened before is closed: the slots are few.
  u32 Open(const Image& image, u32 start = 0) {
    if (open_stream != 0) this->env.Call(AddressOf(guest::core::routine::BlockStreamClose), open_stream);
    const std::string name = "c" + std::to_string(files++) + ".arc";
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    const u32 handle = this->env.Alloc(sizeof(core::StreamHandle));
    const u32 slot = this->env.template Call<u32>(AddressOf(guest::core::routine::FileOpen), this->env.AddText("game:/%s"),
                                                  this->env.AddText(name));
    EXPECT_NE(slot, 0u);
    this->g.template Write<u32>(handle, slot);
    open_stream = slot;
    this->env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, start);
    return handle;
  }
  u32 Tell(u32 handle) {
    return this->env.template Call<u32>(AddressOf(guest::core::routine::Stream_Tell), this->g.template Read<u32>(handle));
  }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::filesystem::path folder;
  unsigned files = 0;
  u32 open_stream = 0;

 private:
  static unsigned& Folders() {
    static unsigned n = 0;
    return n;
  }
};

}  // namespace corvale::guest::render::testing
