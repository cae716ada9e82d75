// Class786's versioned Load over chunk files that the test writes and the
// core runtime's real stream and chunk reader read, and its sized form; the
// base level and the handle's loader are fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

// Checks Class786's two serialized forms by calling the guest routines at kLoad and kSerialize and
// comparing the journal of faked callees with the expected lines. The versioned form reads a real
// stream, so the test can also see where the read position ends up. The sized form runs with the
// chunk reader's begin and end faked, which makes the nesting of its blocks visible in the
// journal. Fakes have to be in place before env.Call; the journal and guest memory are compared
// afterwards.
constexpr u32 kLoad = 0x8210D5A0, kSerialize = 0x8210D528;
constexpr u32 kBase = AddressOf(guest::objects::routine::RootObjectLoad);
constexpr u32 kHandleLoad = AddressOf(guest::world::routine::ObjectHandleLoad);

using Class786LoadTest = ChunkFileTest<RenderTest>;

TEST_F(Class786LoadTest, Version1LoadsTheHandleAfterTheBaseAndOtherVersionsSkipTheChunkUnchanged) {
  struct Case {
    u32 version, base_answer, result;
  };
  // The rows part two ways to fail: with version 2 or 0 not even the base is called, while {1, 0,
  // 0} calls the base, gets 0 and stops before the handle at +8.
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 0}, Case{0, 1, 0}, Case{1, 0, 0}}) {
    Image image;
    const u32 end = image.Chunk(c.version, {0x12, 0x34, 0x56, 0x78});
    const u32 handle = Open(image);
    const u32 object = env.Alloc(16), context = 0x0C0C0C0C;
    g.Write<u32>(object + 8, 0xAAAA0008);
    g.Write<u32>(object + 12, 0xAAAA000C);
    journal.clear();
    Track(kBase, 3, c.base_answer);
    Track(kHandleLoad, 1);
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, context), c.result) << "version " << c.version;
    std::vector<std::string> expected;
    if (c.version == 1) expected.push_back(Line(kBase, {object, handle, context}));
    if (c.result == 1) expected.push_back(Line(kHandleLoad, {object + 8}));
    EXPECT_EQ(journal, expected) << "version " << c.version;
    if (c.result == 0) {
      EXPECT_EQ(Tell(handle), end + 4) << "version " << c.version << ": the stream is past the chunk and its trailer";
      EXPECT_EQ(g.Read<u32>(object + 8), 0xAAAA0008u);
    }
    EXPECT_EQ(g.Read<u32>(object + 12), 0xAAAA000Cu) << "the word at +12 is never loaded";
  }
}

TEST_F(Class786LoadTest, TheSizedFormFramesAnEmptyBaseBlockTheHandleTargetAndTheTraceWord) {
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 target = AddressOf(guest::core::routine::SerializeHandleTarget);
  const u32 hook = AddressOf(guest::script::routine::EmptyHook);
  std::vector<u32> readers;
  F(begin).Does([&](PPCContext& c, u8*) {
    readers.push_back(c.r3.u32);
    journal.push_back("begin " + std::to_string(readers.size() - 1) + " " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  // Readers are known by their place in the begin order, since the routine chooses their
  // addresses. The scan logs a line per match, so two nested readers at one address would show up
  // as an extra end line.
  F(end).Does([&](PPCContext& c, u8*) {
    for (size_t i = 0; i < readers.size(); ++i) {
      if (readers[i] == c.r3.u32) journal.push_back("end " + std::to_string(i));
    }
  });
  Track(target, 2);
  Track(hook, 2);
  const u32 object = env.Alloc(16), handle = env.Alloc(16);
  g.Write<u32>(object + 12, 0x0000ABCD);
  env.Call(kSerialize, object, handle);
  ASSERT_EQ(readers.size(), 2u);
  // The second block opens and closes inside the first with nothing between, and what follows goes
  // through readers[0], the outer one.
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 0 " + Hex(handle) + " 00000001", "begin 1 " + Hex(handle) + " 00000001",
                                               "end 1", Line(target, {object + 8, readers[0]}),
                                               Line(hook, {readers[0], 0x0000ABCD}), "end 0"}));
}

}  // namespace
}  // namespace corvale::guest::render
