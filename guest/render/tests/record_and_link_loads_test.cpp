// The renderable links', Class24's, Class5245EFE1's, the container record's
// and the loadable value's loads over chunk files that the test writes and
// the real stream and chunk reader read, with the base levels, member
// readers and after-load slots as fakes; the limited vector's raw read; the
// type words and empty methods of the range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RecordAndLinkLoadsTest = ChunkFileTest<RenderTest>;

// Loads are checked by writing a small chunk file, opening it through the real stream code and
// running the guest load over an object filled with a marker. The routines that a load calls are
// replaced by fakes that write a line to the journal, so the order and the arguments of the calls
// are compared as a list of text lines. Object bytes and the stream's position are checked
// separately. The remaining tests apply the journal to the sized forms, and check the limited
// vector's words and the small accessors directly.
constexpr u32 kContainer = AddressOf(guest::core::routine::LoadNameAndFlags);
constexpr u32 kAfterLoad = 0x82381500;  // the objects' slot 6

struct Raw {
  // `offset` counts from the start of the object; `bytes` is how much the load copies there from
  // the chunk's body.
  u32 offset, bytes;
};
struct Reader {
  // A member reader is called with the address of the member, object plus `offset`, and nothing
  // else is checked.
  u32 offset, routine;
};
struct LoadCase {
  // `base` is the routine that a load calls first, with its own three arguments; an answer of 0
  // from it ends the load.
  u32 load, version, base;
  std::vector<Raw> raws;        // read in this order, after the readers that come before them
  std::vector<Reader> readers;  // member readers
  bool readers_first;
  // Whether the load finishes by calling the object's slot 6.
  bool after_load;
};

TEST_F(RecordAndLinkLoadsTest, EachLoadReadsItsVersionAndSkipsOthersWithTheObjectUnchanged) {
  // The container record first: RenderLinkB's case puts a fake at its address.
  const LoadCase cases[] = {
      {0x820BEBE0, 1, kContainer, {{88, 8}, {96, 8}}, {}, false, false},                                    // ContainerRecord
      {0x82136448, 1, 0x821333F0, {}, {}, false, false},                                                   // RenderLinkA
      {0x82137928, 1, kContainer, {{92, 4}}, {{88, 0x82123988}}, true, true},                               // Class24
      {0x82138C70, 1, 0x820BEBE0, {{104, 1}, {105, 1}}, {{108, AddressOf(guest::render::routine::ReadRawArrayA)}}, false, true},  // RenderLinkB
      {0x82138DD8, 1, kContainer, {}, {{88, 0x82123820}}, true, false},                                     // Class5245EFE1
      {0x820BE660, 2, 0x820BE440, {}, {}, false, false},                                                   // LoadableValue
  };
  for (const LoadCase& c : cases) {
    struct Version {
      u32 version, base_answer;
    };
    // The right version, the one above, the one below, and the right one with a base that fails.
    // For a version 2 load these are 2, 3, 1 and 2 again.
    for (const Version v : {Version{c.version, 1}, Version{c.version + 1, 1}, Version{c.version - 1, 1}, Version{c.version, 0}}) {
      Image image;
      std::vector<u8> body;
      u8 next = 0x41;
      for (const Raw& r : c.raws) {
        // The bytes count up from 0x41, so a swapped or shifted field shows. The first case
        // expects 0x41 to 0x48 at +88 and 0x49 to 0x50 at +96.
        for (u32 i = 0; i < r.bytes; ++i) body.push_back(next++);
      }
      const u32 end = image.Chunk(v.version, body);
      const u32 handle = Open(image);
      const u32 object = env.Alloc(128), table = env.Alloc(32), context = 0x0C0C;
      // The fill comes first because the table pointer then replaces its first word.
      for (u32 i = 0; i < 128; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
      g.Write<u32>(object, table);
      g.Write<u32>(table + 24, F(kAfterLoad).address());
      journal.clear();
      Track(c.base, 3, v.base_answer);
      Track(kAfterLoad, 3);
      // These fakes take nothing from the stream, so the chunk's body holds just the raw bytes.
      for (const Reader& r : c.readers) Track(r.routine, 1);
      const bool loads = v.version == c.version && v.base_answer != 0;
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, context), loads ? 1u : 0u) << Hex(c.load) << " v" << v.version;
      std::vector<std::string> expected;
      // A wrong version is turned away before the base is called, which leaves the journal empty.
      // A failing base leaves its own line and no more.
      if (v.version == c.version) expected.push_back(Line(c.base, {object, handle, context}));
      if (loads) {
        for (const Reader& r : c.readers) expected.push_back(Line(r.routine, {object + r.offset}));
        // The last argument here is 0, not the context that the base was given.
        if (c.after_load) expected.push_back(Line(kAfterLoad, {object, handle, 0}));
      }
      EXPECT_EQ(journal, expected) << Hex(c.load) << " v" << v.version;
      // The stream must stand behind the chunk in all four runs, so a refused load does not upset
      // the reading of what follows.
      EXPECT_EQ(Tell(handle), end + 4) << Hex(c.load) << " v" << v.version << ": past the chunk";
      next = 0x41;
      for (const Raw& r : c.raws) {
        for (u32 i = 0; i < r.bytes; ++i, ++next) {
          EXPECT_EQ(g.Read<u8>(object + r.offset + i), loads ? next : 0xEE) << Hex(c.load) << " v" << v.version << " +" << r.offset + i;
        }
      }
      EXPECT_EQ(g.Read<u32>(object + 4), 0xEEEEEEEEu);
    }
  }
}

TEST_F(RecordAndLinkLoadsTest, SizedFormsFrameTheirBlockAroundTheirMembersAndReadNothing) {
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 members = AddressOf(guest::effects::routine::TraceTriangleList);
  u32 reader = 0;
  // The reader's address is chosen by the routine under test and is known only during this call.
  // It is kept so that the end call can be checked against the same reader.
  F(begin).Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    journal.push_back("begin " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  Track(end, 1);
  Track(members, 2);
  Track(0x820BE370, 2);
  const u32 object = env.Alloc(128), handle = env.Alloc(16);
  env.Call(0x821373F8u, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin " + Hex(handle) + " 00000001", Line(members, {object, reader}),
                                               Line(end, {reader})}));
  journal.clear();
  env.Call(0x820BE608u, object, handle);
  // This form hands its members the handle, where the one above hands them the reader. The second
  // begin has set `reader` anew before this list is built.
  EXPECT_EQ(journal, (std::vector<std::string>{"begin " + Hex(handle) + " 00000002", Line(0x820BE370, {object, handle}),
                                               Line(end, {reader})}));
}

TEST_F(RecordAndLinkLoadsTest, TheLimitedVectorKeepsValuesAtItsLimitsAndZeroesThoseOutside) {
  env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, -1.0f);
  env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, 2.0f);
  // An odd pattern in place of zero shows that the replacement word is fetched from the title's
  // data and is not a built-in 0.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x12345678);
  auto bits = [](float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  // Both limits belong to the range: exactly -1 and exactly 2 are kept, while -1.5 and 2.5 are
  // replaced.
  for (const auto& [value, kept] : {std::pair{-1.0f, true}, {2.0f, true}, {0.5f, true}, {-1.5f, false}, {2.5f, false}}) {
    Image image;
    // Only the fourth word is limited. The third and fifth are 3.0 and 5.0, above the limit of 2,
    // and still arrive unchanged.
    for (const u32 w : {0x3F800000u, 0x40000000u, 0x40400000u, bits(value), 0x40A00000u}) image.Word(w);
    const u32 handle = Open(image);
    const u32 reader = env.Alloc(8);
    g.Write<u32>(reader, handle);
    const u32 record = env.Alloc(32);
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(record + i, 0xEEEEEEEE);
    env.Call(0x820BACE0u, record, reader);
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(record), g.Read<u32>(record + 4), g.Read<u32>(record + 8), g.Read<u32>(record + 12),
                                g.Read<u32>(record + 16), g.Read<u32>(record + 20), g.Read<u32>(record + 24)}),
              (std::vector<u32>{0x3F800000, 0x40000000, 0x40400000, 0xEEEEEEEE, kept ? bits(value) : 0x12345678u, 0x40A00000,
                                0xEEEEEEEE}))
        << value;
    EXPECT_EQ(Tell(handle), 20u);
  }
}

TEST_F(RecordAndLinkLoadsTest, TypeWordsThunkAndEmptyMethods) {
  for (const auto& [routine, getter, word] : {std::tuple{0x820BE348u, 0x820B55D8u, 24u}, std::tuple{0x820BEB18u, 0x820B77A0u, 20u},
                                              std::tuple{0x820BEB40u, 0x820B77A0u, 24u}}) {
    Answer(getter, Descriptor(1, 0xAAAA0020, 0xBBBB0024));
    EXPECT_EQ(env.Call<u32>(routine, 0u), word == 20 ? 0xAAAA0020u : 0xBBBB0024u) << Hex(routine);
    // With no descriptor the routine must answer 0 without reading a word through it.
    Answer(getter, 0);
    EXPECT_EQ(env.Call<u32>(routine, 0u), 0u) << Hex(routine);
  }
  const std::pair<u32, u32> thunk[] = {{0x820BE790, 0x820B5650}};
  ExpectThunksContinueInTheirTargets(thunk);
  // An empty method leaves r3 alone, so its first argument comes back as the result.
  for (const u32 empty : {0x820BA2A8u, 0x820BAE2Cu}) EXPECT_EQ(env.Call<u32>(empty, 0x12345678u), 0x12345678u) << Hex(empty);
}

}  // namespace
}  // namespace corvale::guest::render
