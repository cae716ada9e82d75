// The kit's load tables over chunk files that the test writes and the core
// runtime's real stream and chunk reader read: every version of a synthetic
// class level, rejected versions, a refusing base level, a damaged end word,
// and the sized form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/tests/chunk_file_fixture.h"
#include "runtime/kernel/kernel.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr u32 kBaseLoad = 0x82100680;   // fake: (object, handle, context) -> the test's answer
constexpr u32 kBaseSized = 0x82100688;  // fake: (object, handle)
constexpr u32 kLoad = 0x82100600;
constexpr u32 kSized = 0x82100608;

std::vector<u32>* g_after = nullptr;  // versions the hand-written step saw
void AfterLoad(Guest&, u32, u32, u32, u32, u32 version) { g_after->push_back(version); }

// A class level of version 3 that accepts versions 1-3: a word in every
// version, a pair from 2, three words in 3 only, a flag byte, an object
// reference from 2, and a word that version 1 still carries and nothing keeps.
constexpr LoadField kFields[] = {
    {.offset = 8, .kind = FieldKind::kRaw4},
    {.offset = 12, .kind = FieldKind::kRaw8, .first = 2},
    {.offset = 20, .kind = FieldKind::kRaw12, .first = 3},
    {.offset = 32, .kind = FieldKind::kBool},
    {.offset = 36, .kind = FieldKind::kObjectRef, .first = 2},
    {.offset = 0, .kind = FieldKind::kDiscardWord, .last = 1},
};
constexpr LoadTableRow kRow{.version = 3, .first = 1, .last = 3, .base_load = kBaseLoad, .base_sized = kBaseSized,
                            .fields = kFields, .after_load = &AfterLoad};
GUEST_VERSIONED_LOAD(0x82100600, kRow);
GUEST_SIZED_LOAD(0x82100608, kRow);

// The body of a chunk of each version, as the fields above read it.
std::vector<u8> Body(u32 version) {
  Image b;
  b.Word(0x11111111);
  if (version >= 2) {
    b.Word(0x22222222);
    b.Word(0x23232323);
  }
  if (version >= 3) {
    b.Word(0x33333333);
    b.Word(0x34343434);
    b.Word(0x35353535);
  }
  b.Byte(7);  // the flag: any non-zero byte is 1
  if (version >= 2) b.Word(0x44444444);  // the object reference's record, read by the fake
  if (version <= 1) b.Word(0xD1D1D1D1);  // dropped
  return b.bytes;
}

class LoadTableTest : public ChunkFileTest<> {
 protected:
  void SetUp() override {
    ChunkFileTest::SetUp();
    g_after = &after;
    env.FakeAt(kBaseLoad).Does([this](PPCContext& c, u8*) {
      base_loads.push_back(c.r5.u32);
      c.r3.u64 = base_answer;
    });
    env.FakeAt(kBaseSized).Does([this](PPCContext& c, u8*) { journal.push_back("base " + std::to_string(c.r3.u32)); });
    // The object reference: its record is one word here, read through the
    // reader the load passes on.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext& c, u8*) {
      journal.push_back("handle " + std::to_string(c.r3.u32));
    });
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      journal.push_back("hook " + std::to_string(c.r3.u32));
    });
  }
  void TearDown() override {
    g_after = nullptr;
    ChunkFileTest::TearDown();
  }

  // An object whose every word is the marker.
  u32 Object() {
    const u32 object = env.Alloc(48);
    for (u32 i = 0; i < 48; i += 4) g.Write<u32>(object + i, 0x0B0B0B0B);
    return object;
  }
  std::vector<u32> Words(u32 object) {
    std::vector<u32> words;
    for (u32 i = 0; i < 48; i += 4) words.push_back(g.Read<u32>(object + i));
    return words;
  }

  u32 base_answer = 1;
  std::vector<u32> base_loads;
  std::vector<u32> after;
  std::vector<std::string> journal;
};

TEST_F(LoadTableTest, EveryAcceptedVersionReadsItsFieldsAndEndsAfterTheChunk) {
  constexpr u32 M = 0x0B0B0B0B;
  struct Case {
    u32 version;
    std::vector<u32> words;  // +0 .. +44 after the load
  };
  const Case cases[] = {
      {1, {M, M, 0x11111111, M, M, M, M, M, 0x01000000 | (M & 0xFFFFFF), M, M, M}},
      {2, {M, M, 0x11111111, 0x22222222, 0x23232323, M, M, M, 0x01000000 | (M & 0xFFFFFF), 0x44444444, M, M}},
      {3,
       {M, M, 0x11111111, 0x22222222, 0x23232323, 0x33333333, 0x34343434, 0x35353535, 0x01000000 | (M & 0xFFFFFF),
        0x44444444, M, M}},
  };
  for (const Case& c : cases) {
    Image image;
    image.Word(0x5EED5EED);
    const u32 end = image.Chunk(c.version, Body(c.version));
    image.Word(0xFEEDFACE);
    const u32 handle = Open(image, 4);
    const u32 object = Object();
    after.clear();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0xC0u), 1u) << c.version;
    EXPECT_EQ(Words(object), c.words) << c.version;
    EXPECT_EQ(Tell(handle), end + 4) << c.version << ": the trailer read, nothing past it";
    EXPECT_EQ(after, std::vector<u32>{c.version});
  }
  EXPECT_EQ(base_loads, (std::vector<u32>{0xC0, 0xC0, 0xC0})) << "the base level gets the load context";
}

TEST_F(LoadTableTest, RejectedChunksEndAtTheChunksEndWithTheFieldsUntouched) {
  struct Case {
    const char* what;
    u32 version;
    u32 base;
    bool damaged;
  };
  for (const Case& c : {Case{"version 0", 0, 1, false}, Case{"version 4", 4, 1, false},
                        Case{"the base level refuses", 2, 0, false}, Case{"end word past the file", 9, 1, true}}) {
    base_answer = c.base;
    base_loads.clear();
    after.clear();
    Image image;
    image.Word(0x5EED5EED);
    const u32 end = image.Chunk(c.version, Body(3), c.damaged ? 0x00100000 : 0);
    if (!c.damaged) image.Word(0xFEEDFACE);
    const u32 handle = Open(image, 4);
    const u32 object = Object();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0xC0u), 0u) << c.what;
    EXPECT_EQ(Words(object), Words(Object())) << c.what;
    EXPECT_EQ(Tell(handle), c.damaged ? static_cast<u32>(image.bytes.size()) : end + 4) << c.what;
    EXPECT_TRUE(after.empty()) << c.what;
    EXPECT_EQ(base_loads.size(), c.version >= 1 && c.version <= 3 ? 1u : 0u) << c.what << ": versions first";
  }
}

TEST_F(LoadTableTest, SizedFormAlignsVisitsTheCurrentFieldsAndReadsNothing) {
  Image image;
  for (int i = 0; i < 4; ++i) image.Word(0x12345678);
  const u32 handle = Open(image, 1);
  const u32 object = Object();
  env.Call(kSized, object, handle);
  const auto at = [object](u32 offset) { return std::to_string(object + offset); };
  EXPECT_EQ(journal, (std::vector<std::string>{"base " + at(0), "hook " + at(8), "hook " + at(12), "hook " + at(20),
                                               "hook " + at(32), "handle " + at(36)}))
      << "the version-1 word has no member; the reference goes to the handle visit";
  EXPECT_EQ(Tell(handle), 4u) << "aligned to 4 and nothing read";
  EXPECT_EQ(Words(object), Words(Object()));
}

}  // namespace
}  // namespace corvale::guest::render
