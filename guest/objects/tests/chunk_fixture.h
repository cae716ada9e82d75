#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects::testing {

using core::testing::Writer;

// A field that a versioned load reads from its chunk: `size` bytes at
// `offset`, or one byte stored as 0 or 1.
struct LoadedField {
  u32 offset;
  u32 size;
  bool flag = false;
};

// One class level's versioned load as the table tests see it: the parent
// level faked at its guest address (0: none), the accepted versions and the
// fields each version reads, in chunk order.
struct LevelLoad {
  const char* name;
  u32 load;
  u32 parent;
  u32 object_size;
  std::vector<u32> accepted;
  std::vector<LoadedField> (*fields)(u32 version);
};

// Loads over chunk files of the test's own making, through the core
// runtime's stream and chunk reader. The trace hook is a recording fake.
class ChunkTest : public KernelTest {
 protected:
  static constexpr u32 kContext = 0x7777;
  static constexpr u8 kSentinel = 0xCD;

  void SetUp() override {
    KernelTest::SetUp();
    trace = &env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace hook");
  }

  u32 Open(const Writer& w) { return OpenHandle("chunk" + std::to_string(files_++), w.bytes); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false); }
  u32 SentinelObject(u32 size) {
    const u32 object = env.Alloc(size);
    std::fill(g.Host(object), g.Host(object) + size, kSentinel);
    return object;
  }
  std::vector<u8> Memory(u32 at, u32 size) { return std::vector<u8>(g.Host(at), g.Host(at) + size); }

  // Runs a level's load over one chunk of `version` (payload: the fields of
  // that version, or of its first accepted version when it is rejected) and
  // checks the answer, the fields read, the bytes left alone and the stream
  // position just past the chunk's trailing word (the file's end for a
  // damaged end word).
  void CheckLoad(const LevelLoad& level, u32 version, bool parent_ok, u32 end_word = 0) {
    SCOPED_TRACE(std::string(level.name) + " version " + std::to_string(version) + (parent_ok ? "" : " parent fails") +
                 (end_word ? " end word " + std::to_string(end_word) : ""));
    const bool version_ok = std::find(level.accepted.begin(), level.accepted.end(), version) != level.accepted.end();
    const bool accepted = version_ok && parent_ok;
    const std::vector<LoadedField> fields = level.fields(version_ok ? version : level.accepted.front());
    Unfake(level.load);
    guest::testing::FakeFunction* parent = nullptr;
    size_t calls_before = 0;
    if (level.parent != 0) {
      parent = &Fake(level.parent).Returns(parent_ok ? 0x101 : 0x100);
      calls_before = parent->calls().size();
    }

    Writer w;
    w.Word(0x11111111);
    const size_t end = w.Begin(version);
    std::vector<u8> expected(level.object_size, kSentinel);
    u8 pattern = 0x40;
    for (const LoadedField& f : fields) {
      for (u32 i = 0; i < f.size; ++i, ++pattern) {
        w.Byte(pattern);
        expected[f.offset + i] = f.flag ? 1 : pattern;
      }
    }
    w.End(end);
    const u32 past_chunk = static_cast<u32>(w.bytes.size());
    w.Word(0x5E5E5E5E);
    if (end_word != 0) w.PutAt(end, end_word);
    const u32 handle = Open(w);
    Seek(handle, 4);
    const u32 object = SentinelObject(level.object_size);

    EXPECT_EQ(env.Call<u32>(level.load, object, handle, kContext) & 0xFF, accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), end_word != 0 ? static_cast<u32>(w.bytes.size()) : past_chunk);
    if (!accepted) expected.assign(level.object_size, kSentinel);
    EXPECT_EQ(Memory(object, level.object_size), expected);
    if (parent != nullptr) {
      ASSERT_EQ(parent->calls().size() - calls_before, version_ok ? 1u : 0u)
          << "the parent level runs for accepted versions only";
      if (version_ok) {
        EXPECT_EQ(parent->calls().back().r[0], object);
        EXPECT_EQ(parent->calls().back().r[1], handle);
      }
    }
    Close(handle);
  }

  // Every version from 0 to one past the last accepted, a failing parent
  // level and two damaged end words.
  void CheckLevel(const LevelLoad& level) {
    const u32 last = *std::max_element(level.accepted.begin(), level.accepted.end());
    for (u32 v = 0; v <= last + 1; ++v) CheckLoad(level, v, true);
    if (level.parent != 0) CheckLoad(level, level.accepted.front(), false);
    CheckLoad(level, last + 1, true, 2);
    CheckLoad(level, last + 1, true, 0x7FFFFFF0);
  }

  // A sized form: from an unaligned position it consumes only the alignment
  // of its blocks and changes nothing in the object.
  void CheckSized(const char* name, u32 load, u32 size) {
    SCOPED_TRACE(name);
    Writer w;
    for (int i = 0; i < 6; ++i) w.Word(0x22222222);
    const u32 handle = Open(w);
    Seek(handle, 6);
    const u32 object = SentinelObject(size);
    env.Call(load, object, handle);
    EXPECT_EQ(Tell(handle), 8u);
    EXPECT_EQ(Memory(object, size), std::vector<u8>(size, kSentinel));
    Close(handle);
  }

  // A recording fake at a guest address, made once per address; Unfake
  // binds the linked body there again.
  guest::testing::FakeFunction& Fake(u32 address) {
    auto& fake = fakes_[address];
    if (fake == nullptr) fake = &env.FakeAt(address);
    return *fake;
  }
  void Unfake(u32 address) {
    if (fakes_.erase(address) != 0) env.RestoreLinked(address);
  }

  guest::testing::FakeFunction* trace = nullptr;

 private:
  int files_ = 0;
  std::map<u32, guest::testing::FakeFunction*> fakes_;
};

}  // namespace corvale::guest::objects::testing
