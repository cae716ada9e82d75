// The quad descriptor's, Class797's and the wrapped Load, and Class20's own
// block, over chunk files that the test writes, read by the core runtime's
// stream and chunk reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using core::testing::Writer;
using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Writes small chunk archives, opens them through the core runtime's stream code and runs the
// guest loaders on them. Nested loaders are mostly replaced by fakes that take one word from the
// chunk, which keeps the stream position meaningful without their real data. A test then checks
// the loaded fields and compares Tell with the archive's size, to see whether the chunk was taken
// whole. Open must come before Tell and Close, and it sets the size that belongs to the newest
// archive. The last test leaves archives aside and covers construction and copying.
constexpr u32 kQuadLoad = 0x821382F0, kClass797Load = 0x82137F30, kWrappedLoad = 0x821363C8;
// A marker that no archive here contains, so a field the loader skipped can be told from one it
// set to zero.
constexpr u32 kUntouched = 0xEEEEEEEE;

class ChunkLoadTest : public GuestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // An object record is one word here, read through the reader.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      // The faked routine gets the destination in r3 and the reader in r4, but ReadU32 wants the
      // reader first, hence the swapped order.
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    // The answer 1 lets the base level's load succeed. The fake is kept so that a test can count
    // its calls.
    container = &env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
  }
  u32 Open(const Writer& w) {
    size = static_cast<u32>(w.bytes.size());
    // The running number gives each archive its own file name, so the cases of one test do not
    // overwrite each other.
    return files.OpenArchive(w.bytes, "q" + std::to_string(opened++) + ".arc");
  }
  // The handle points at a word that holds the stream, so both Tell and Close load that word
  // before they call.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }
  u32 Object(u32 bytes) {
    const u32 object = env.Alloc(bytes);
    // Filling starts at offset 4, so the object's first word keeps what Alloc gave it.
    for (u32 at = 4; at < bytes; at += 4) g.Write<u32>(object + at, kUntouched);
    return object;
  }

  core::testing::ArchiveFiles files{env, "render-quad-loads"};
  unsigned opened = 0;
  u32 size = 0;
  FakeFunction* container = nullptr;
};

TEST_F(ChunkLoadTest, QuadDescriptorsOfEachVersionFillTheirFieldsAndOldTexelRectanglesAreConverted) {
  float texels[2] = {0, 0};
  // The sizes are captured by reference, so each case can change the image without a new fake. A
  // width of 0 stands for a missing texture and makes the routine answer 0.
  env.FakeAt(AddressOf(guest::input::routine::GetLinkedImageSize)).Does([&texels](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<float>(c.r4.u32, texels[0]);
    guest.Write<float>(c.r4.u32 + 4, texels[1]);
    c.r3.u64 = texels[0] != 0 ? 1 : 0;
  });
  struct Case {
    const char* name;
    u32 version;
    bool texture;
    float u0, v0, u1, v1;  // what +108..+120 hold afterwards
  };
  // The image is 256 by 128, so the version 3 rectangle 64, 32, 128, 96 becomes 64/256, 32/128,
  // 128/256 and 96/128. Without an image there is nothing to divide by and the texels stay as
  // read. From version 4 on the numbers are kept even when an image is linked.
  const Case cases[] = {
      {"version 3 with a texture", 3, true, 0.25f, 0.25f, 0.5f, 0.75f},
      {"version 3 without a texture", 3, false, 64, 32, 128, 96},
      {"version 4 stores fractions", 4, true, 64, 32, 128, 96},
      {"version 5", 5, true, 64, 32, 128, 96},
      {"version 6 reads as 5", 6, true, 64, 32, 128, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texels[0] = c.texture ? 256 : 0;
    texels[1] = c.texture ? 128 : 0;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    const u32 uv[4] = {0x42800000, 0x42000000, 0x43000000, 0x42C00000};  // 64, 32, 128, 96
    // Up to version 4 the fields lie directly in the chunk with the orientation first. Later
    // versions put tile size and origin in a nested chunk and the orientation last. Both layouts
    // carry the same values, so one set of checks serves all cases.
    if (c.version <= 4) {
      w.Word(2);                        // orientation
      w.Word(0x40800000);               // tile width 4
      w.Word(0x40000000);               // tile depth 2
      w.Word(0x0B1EC700);               // the queue's record
      for (const u32 word : uv) w.Word(word);
      w.Word(0x41200000);               // origin x 10
      w.Word(0x41A00000);               // origin z 20
    } else {
      const size_t inner = w.Begin(1);  // the base level's chunk: tile size and origin
      for (const u32 word : {0x40800000u, 0x40000000u, 0x41200000u, 0x41A00000u}) w.Word(word);
      // The nested chunk must be ended before the next word is written, or that word would count
      // as part of the base level.
      w.End(inner);
      w.Word(0x0B1EC700);
      for (const u32 word : uv) w.Word(word);
      w.Word(2);
    }
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(128);
    // The fake's call list grows over all cases, so the count before the load is needed to see
    // this load's share.
    const size_t containers = container->calls().size();
    EXPECT_EQ(env.Call<u32>(kQuadLoad, object, handle, 0u), 1u);
    EXPECT_EQ(Tell(handle), size);
    EXPECT_EQ(container->calls().size() - containers, 1u) << "the base level once";
    EXPECT_EQ(g.Read<float>(object + 88), 4.0f);
    EXPECT_EQ(g.Read<float>(object + 92), 2.0f);
    EXPECT_EQ(g.Read<float>(object + 96), 10.0f);
    EXPECT_EQ(g.Read<float>(object + 100), 20.0f);
    EXPECT_EQ(g.Read<u32>(object + 104), 0x0B1EC700u);
    EXPECT_EQ(g.Read<float>(object + 108), c.u0);
    EXPECT_EQ(g.Read<float>(object + 112), c.v0);
    EXPECT_EQ(g.Read<float>(object + 116), c.u1);
    EXPECT_EQ(g.Read<float>(object + 120), c.v1);
    EXPECT_EQ(g.Read<u32>(object + 124), 2u);
    Close(handle);
  }
}

TEST_F(ChunkLoadTest, Class797ReadsItsVersionsAndTheWrappedLoadNeedsVersionOneAndItsBase) {
  env.FakeAt(AddressOf(guest::render::routine::ReadRawArrayA)).Does([](PPCContext& c, u8* base) {
    Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  for (const u32 version : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(version);
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    // Version 4 carries both words although it is refused, so the loader has real content to pass
    // over and must still leave both fields at 0.
    if (version >= 2) w.Word(0xA11A7000);
    if (version >= 3) w.Word(0x0B1EC700);
    w.End(end);
    const u32 handle = Open(w);
    // A plain Alloc is used instead of the marker fill, because the fields a version lacks are
    // expected to read 0.
    const u32 object = env.Alloc(16);  // as the creator leaves it
    const bool accepted = version >= 1 && version <= 3;
    EXPECT_EQ(env.Call<u32>(kClass797Load, object, handle, 0u), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    EXPECT_EQ(g.Read<u32>(object + 8), accepted && version >= 2 ? 0xA11A7000u : 0u);
    EXPECT_EQ(g.Read<u32>(object + 12), accepted && version >= 3 ? 0x0B1EC700u : 0u);
    Close(handle);
  }
  u32 base_answer = 1;
  // This fake reads nothing from the stream, so the word written for it stays unread. That makes
  // the end position show whether the loader closed the chunk early or skipped to its end.
  FakeFunction& base = env.FakeAt(AddressOf(guest::effects::routine::LoadPointerArrayMemberV1)).Does([&base_answer](PPCContext& c, u8*) {
    c.r3.u64 = base_answer;
  });
  struct Case {
    u32 version, base;
    bool loaded, base_called;
  };
  // The three cases are success, a base that fails, and a version refused before the base is
  // called. The second returns 0 although its version is right.
  for (const Case& c : {Case{1, 1, true, true}, Case{1, 0, false, true}, Case{2, 1, false, false}}) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.base));
    base_answer = c.base;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    w.Word(0xD0D0D0D0);  // the base's data (not read by its fake)
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = env.Alloc(16), context = 0x1234;
    const size_t calls = base.calls().size();
    EXPECT_EQ(env.Call<u32>(kWrappedLoad, object, handle, context), c.loaded ? 1u : 0u);
    ASSERT_EQ(base.calls().size() - calls, c.base_called ? 1u : 0u);
    if (c.base_called) {
      // The loader's third argument has to reach the base unchanged.
      EXPECT_EQ(base.calls().back().r[2], context);
    }
    if (c.loaded) {
      EXPECT_LT(Tell(handle), size) << "an accepted chunk is closed where its reads ended";
    } else {
      EXPECT_EQ(Tell(handle), size) << "a refused chunk is passed over";
    }
    Close(handle);
  }
}

TEST_F(ChunkLoadTest, Class20BlockReadsItsMembersWhenPresentAndKeepsTheStreamInStepWithoutMemory) {
  const u32 context = env.Alloc(64), heap = env.Alloc(16), table = env.Alloc(32);
  bool refuse = false;
  std::vector<u32> sizes;
  // Stands in for the heap's allocation method, with the requested size in r4. The loader reaches
  // it from context + 40 through the heap's first word to the table's entry at +16.
  FakeFunction& allocate = env.AddFake("allocate").Does([&](PPCContext& c, u8*) {
    sizes.push_back(c.r4.u32);
    c.r3.u64 = refuse ? 0 : env.Alloc(c.r4.u32);
  });
  g.Write<u32>(table + 16, allocate.address());
  g.Write<u32>(heap, table);
  g.Write<u32>(context + 40, heap);
  FakeFunction& enter = env.FakeAt(AddressOf(guest::core::routine::ScopeSuspendGuardConstruct));
  FakeFunction& leave = env.FakeAt(AddressOf(guest::core::routine::ScopeSuspendGuardDestroy));
  // The four arrays, the created object and the record: one word each here.
  env.FakeAt(AddressOf(guest::effects::routine::RecordWithArraysBLoad)).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  // Here the reader comes in r3 and the destination in r6, unlike in the other nested loaders.
  env.FakeAt(AddressOf(guest::core::routine::CreateAndLoadObject)).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, c.r6.u32);
  });
  // The word goes to +24 of the record, so the first 24 bytes keep what the loader itself put
  // there.
  FakeFunction& record_load = env.FakeAt(AddressOf(guest::render::routine::GpuBlockRecordLoad)).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32 + 24);
  });
  std::vector<u32> freed;
  // The word behind r3 is noted only to count releases; nothing is freed.
  env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([&](PPCContext& c, u8* b) {
    freed.push_back(Guest(c, b).Read<u32>(c.r3.u32));
  });
  struct Case {
    const char* name;
    u32 version;
    u8 present;
    bool refuse;
  };
  const Case cases[] = {
      {"version 0 is passed over", 0, 1, false},
      {"present flag 0", 1, 0, false},
      {"present flag 1", 1, 1, false},
      {"a later version reads the same", 2, 1, false},
      {"no memory for the record", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refuse = false;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    w.Byte(c.present);
    // With the flag at 0 no member data follows, so a loader that read on would run past the
    // chunk. The version 0 case does write the members, and they must be skipped.
    if (c.present != 0) {
      w.Word(0xA0A0A0A0);  // the arrays
      w.Word(0x0B1EC700);  // the created object
      for (const u32 word : {0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u}) w.Word(word);  // vector and float
      w.Word(0x5EC0BD00);  // the record
    }
    w.End(end);
    const u32 handle = Open(w);
    // Refusal starts only once the archive is open, so it affects nothing but the load under test.
    refuse = c.refuse;
    sizes.clear();
    freed.clear();
    const u32 object = Object(432);
    const size_t records = record_load.calls().size();
    env.Call(AddressOf(guest::render::routine::Class20LoadMembers), object, handle, context);
    EXPECT_EQ(Tell(handle), size) << "the chunk is taken whole";
    EXPECT_EQ(enter.calls().back().r[1], context);
    // Equal counts show that the guard is also left on the paths that end early: version 0, flag 0
    // and a refused allocation.
    EXPECT_EQ(enter.calls().size(), leave.calls().size());
    const bool read = c.version != 0 && c.present != 0;
    EXPECT_EQ(g.Read<u32>(object + 400), read ? 0xA0A0A0A0u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 420), read ? 0x0B1EC700u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 384), read ? 0x3F800000u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 396), read ? 0x40800000u : kUntouched);
    // When the allocation fails the record is still read, into a temporary one, so that the stream
    // moves past its data.
    EXPECT_EQ(record_load.calls().size() - records, read ? 1u : 0u) << "the record is read with or without memory";
    if (!read) {
      EXPECT_EQ(g.Read<u32>(object + 416), kUntouched);
      continue;
    }
    // Exactly one request of 56 bytes is made, and the refused case makes it too.
    EXPECT_EQ(sizes, std::vector<u32>{56});
    const u32 record = g.Read<u32>(object + 416);
    if (c.refuse) {
      EXPECT_EQ(record, 0u);
      // The temporary record does not outlive the load, so its four arrays must be released there.
      // On success nothing is released, as the object keeps the record.
      EXPECT_EQ(freed.size(), 4u) << "the frame record's arrays are released";
      continue;
    }
    ASSERT_NE(record, 0u);
    for (u32 at = 0; at < 24; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
    EXPECT_EQ(g.Read<u32>(record + 24), 0x5EC0BD00u);
    EXPECT_TRUE(freed.empty());
  }
}

TEST_F(ChunkLoadTest, Class20IsBuiltOnTheManagedFloatObjectAndCopiesShareTheRecordAndObject) {
  // The two constants get different values, so a swap of the fields at +108 and +112 would show.
  env.PutTitle<float>(guest::script::title::kPeriodA, 2.5f);
  env.PutTitle<float>(guest::render::title::kClass20ParamB, -4.0f);
  // The faked base constructor writes nothing, so the fields checked below come from Class20's own
  // constructor.
  FakeFunction& base = env.FakeAt(AddressOf(guest::render::routine::ManagedFloatObjectConstruct));
  const u32 object = Object(432), owner = 0x4321;
  env.Call(AddressOf(guest::render::routine::Class20Construct), object, owner);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[0], object);
  EXPECT_EQ(base.calls()[0].r[1], owner);
  EXPECT_EQ(g.Read<u32>(object), guest::render::title::kClass20Vtable);
  EXPECT_EQ(g.Read<float>(object + 108), 2.5f);
  EXPECT_EQ(g.Read<float>(object + 112), -4.0f);
  // Six words must be zero, among them the record at +416 and the created object at +420.
  for (u32 at = 400; at <= 420; at += 4) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(object + 384), kUntouched) << "the vector is not set here";

  FakeFunction& copy_base = env.FakeAt(AddressOf(guest::objects::routine::SmallRecordACopyWithVectors));
  FakeFunction& arrays = env.FakeAt(AddressOf(guest::render::routine::FourArrayRecordAssign));
  const u32 source = Object(432);
  g.Write<u32>(source + 416, 0x5EC0BD00);
  g.Write<u32>(source + 420, 0x0B1EC700);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::Class20CopyFrom), object, source), object);
  EXPECT_EQ((std::vector<u64>{copy_base.calls().back().r[0], copy_base.calls().back().r[1]}), (std::vector<u64>{object, source}));
  // The arrays are handed to their own assign routine with both addresses moved by 400, whereas
  // the record and the created object are copied as plain words. Source and copy therefore point
  // at the same two objects afterwards.
  EXPECT_EQ((std::vector<u64>{arrays.calls().back().r[0], arrays.calls().back().r[1]}), (std::vector<u64>{object + 400, source + 400}));
  EXPECT_EQ(g.Read<u32>(object + 416), 0x5EC0BD00u);
  EXPECT_EQ(g.Read<u32>(object + 420), 0x0B1EC700u);
}

}  // namespace
}  // namespace corvale::guest::render
