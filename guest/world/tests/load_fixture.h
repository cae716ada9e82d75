#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

// Loads of world classes over chunk files that a test writes and the core
// runtime's real stream and chunk reader read: a chunk writer for the shared
// base levels, objects with a recording virtual table, the object container's
// Load and the object reference reader as fakes (a reference is one word of
// the stream here), and the handle visits of sized forms.
namespace corvale::guest::world::testing {

using core::testing::Writer;

inline constexpr u32 kUntouched = 0xEEEEEEEE;
inline constexpr u32 kLoadObjectContainer = 0x82099D58;

// A field of a chunk format as the test writes it: `size` bytes from
// `first` to `last` (chunk versions); bools are one byte, references and
// dropped words one word, a float array a count and two floats.
struct FormatField {
  enum Kind : u8 { kPlain, kBool, kRef, kDrop, kNoObject, kFloatArray };
  u32 offset = 0;
  u32 size = 4;
  u32 first = 0;
  u32 last = 0xFFFF;
  Kind kind = kPlain;
  bool Holds(u32 version) const { return version >= first && version <= last; }
};

// The value a test writes for a field in a version: distinct per offset,
// byte and version, so a field read from the wrong place shows.
inline u8 FieldByte(u32 offset, u32 version, u32 i) { return static_cast<u8>(0x11 + offset * 7 + version * 13 + i * 3); }

class ChunkLoadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    env.FakeAt(kLoadObjectContainer).Does([this](PPCContext& c, u8*) {
      container_calls.push_back(c.r5.u32);
      c.r3.u64 = container_answer;
    });
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext& c, u8*) {
      handle_visits.push_back(c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace hook");
    slot6 = &env.AddFake("slot 6");
    vtable = env.Alloc(4 * 64);
    for (u32 i = 0; i < 64; ++i) g.Write<u32>(vtable + 4 * i, slot6->address());
  }

  void TearDown() override { EXPECT_TRUE(env.traps().empty()) << "a call reached an unbound guest address"; }

  // An object of `size` bytes filled with kUntouched, its table at +0.
  u32 Object(u32 size) {
    const u32 object = env.Alloc(size);
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    return object;
  }

  u32 Open(const Writer& image) {
    return files.OpenArchive(image.bytes, "c" + std::to_string(opened++) + ".arc");
  }
  // A file of `words` filler words, its position at 13: a sized form aligns
  // it to 16.
  u32 OpenUnaligned(int words) {
    Writer w;
    w.Header();
    for (int i = 0; i < words; ++i) w.Word(0x51515151);
    const u32 handle = Open(w);
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), 13u);
    return handle;
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }

  // Base levels as nested chunks: the scalar level (f32 +88, version 2) and
  // the word level over it (version 22 holds the word +92).
  static void Scalar(Writer& w, u32 value88, u32 version = 2) {
    const size_t end = w.Begin(version);
    w.Word(value88);
    w.End(end);
  }
  static void WordLevel(Writer& w, u32 value88, u32 value92, u32 version = 22) {
    const size_t end = w.Begin(version);
    Scalar(w, value88);
    if (version == 22) w.Word(value92);
    w.End(end);
  }

  // The body of `format` for `version`.
  static void Body(Writer& w, std::span<const FormatField> format, u32 version) {
    for (const FormatField& f : format) {
      if (!f.Holds(version)) continue;
      if (f.kind == FormatField::kBool) {
        w.Byte(1);
      } else if (f.kind == FormatField::kDrop) {
        w.Word(0xD0D0D0D0);
      } else if (f.kind == FormatField::kNoObject) {
        w.Word(0xFFFFFFFF);  // the typed-object loader's "no object" class id
      } else if (f.kind == FormatField::kFloatArray) {
        w.Word(2), w.Word(0x3F800000), w.Word(0x40000000);  // a count, then the floats
      } else {
        for (u32 i = 0; i < f.size; ++i) w.Byte(FieldByte(f.offset, version, i));
      }
    }
  }

  // Checks each field of `format`: read in `version` when `read`, else
  // untouched. A field listed twice is checked against its last copy.
  void ExpectFields(u32 object, std::span<const FormatField> format, u32 version, bool read,
                    const std::string& what, std::span<const u32> skip = {}) {
    std::vector<u8> expected(4096, 0xEE);
    std::vector<bool> checked(4096, false);
    for (const FormatField& f : format) {
      if (f.kind == FormatField::kDrop || f.kind == FormatField::kNoObject || f.kind == FormatField::kFloatArray) {
        continue;  // read by a routine of its own
      }
      const u32 n = f.kind == FormatField::kBool ? 1 : f.size;
      for (u32 i = 0; i < n; ++i) {
        checked[f.offset + i] = true;
        if (read && f.Holds(version)) expected[f.offset + i] = f.kind == FormatField::kBool ? 1 : FieldByte(f.offset, version, i);
      }
    }
    for (const u32 at : skip) {
      for (u32 i = 0; i < 4; ++i) checked[at + i] = false;
    }
    for (u32 at = 0; at < expected.size(); ++at) {
      if (!checked[at]) continue;
      EXPECT_EQ(g.Read<u8>(object + at), expected[at]) << what << " v" << version << " byte +" << at;
    }
  }

  core::testing::ArchiveFiles files{env, "world-class-loads"};
  unsigned opened = 0;
  u32 container_answer = 1;
  std::vector<u32> container_calls;
  std::vector<u32> handle_visits;
  guest::testing::FakeFunction* slot6 = nullptr;
  u32 vtable = 0;
};

}  // namespace corvale::guest::world::testing
