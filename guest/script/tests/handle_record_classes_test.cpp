// The classes built around an object handle: Class306's, Class241's and
// Class243's loads over written chunks (every version edge), their sized
// passes ending where the writer's blocks end, and Class518's visit of its
// ElementRef and handle record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"

namespace corvale::guest::script::nodes {
namespace {

// The tests call these routines by bare guest address, one sized pass and one load per class, and
// Class518's visit.
constexpr u32 kClass306LoadSized = 0x821F5B90, kClass306Load = 0x821F5BF0, kClass518Visit = 0x821F5DA0;
constexpr u32 kClass241LoadSized = 0x821F69F0, kClass241Load = 0x821F6AC0;
constexpr u32 kClass243LoadSized = 0x821F6C18, kClass243Load = 0x821F6EB8;

using HandleRecordClassesTest = NodeTextTest;

// All cases share one archive. Each is loaded from its own offset into a freshly filled object,
// and three things are compared: the result, the stream position and the order in which nested
// parts were loaded.
TEST_F(HandleRecordClassesTest, LoadsTakeTheirVersionsAndReadTheirFieldsInArchiveOrder) {
  core::testing::ArchiveFiles files(env, "script-handle-record-classes");
  ASSERT_TRUE(files.ready());
  u32 object = 0;
  std::vector<std::string> steps;
  // `object` is captured by reference and replaced for every case, so a step is logged as an
  // offset into the object being loaded at that moment.
  auto step = [&](const char* what, u32 at) { steps.push_back(std::string(what) + " +" + std::to_string(at - object)); };
  // The fakes only log; they take nothing from the stream. That is why the chunks below hold no
  // bytes for the handle or the nested objects.
  F(AddressOf(guest::world::routine::ObjectHandleLoad)).Does([&](PPCContext& c, u8*) { step("handle", c.r3.u32); });
  F(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([&](PPCContext& c, u8*) { step("object", c.r3.u32); });
  const u32 element_ref_vtable = env.Alloc(4 * 16);
  g.Write<u32>(element_ref_vtable + 4 * members::kSlotLoad, F(0x823FA500).Does([&](PPCContext& c, u8*) {
    step("element ref", c.r3.u32);
  }).address());

  // Rejected cases expect result 0 and no steps at all: a bad outer, nested or head version must
  // stop the load before any part is read.
  enum Kind { k306, k241, k243 };
  const struct Case {
    const char* name;
    Kind kind;
    u32 version, inner;  // inner: the nested chunk's version (0: none written)
    u32 result;
    std::vector<std::string> steps;
  } cases[] = {
      {"Class306 v1", k306, 1, 2, 1, {"element ref +8", "object +36"}},
      {"Class306 v2", k306, 2, 2, 0, {}},
      {"Class306 v1, nested v3", k306, 1, 3, 0, {}},
      {"Class241 v9", k241, 9, 7, 0, {}},
      {"Class241 v10", k241, 10, 7, 1, {"handle +8"}},
      {"Class241 v11", k241, 11, 7, 1, {"handle +8"}},
      {"Class241 v12", k241, 12, 7, 1, {"handle +8"}},
      {"Class241 v13", k241, 13, 7, 1, {"handle +8", "object +52"}},
      {"Class241 v13, head v5", k241, 13, 5, 0, {}},
      {"Class241 v14", k241, 14, 7, 0, {}},
      {"Class243 v1", k243, 1, 7, 1, {"handle +8"}},
      {"Class243 v2", k243, 2, 7, 0, {}},
  };
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  // Offsets are noted around the whole outer chunk, so `ends` marks its end whatever the nested
  // chunks contain.
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    if (c.kind == k306) {
      w.End(w.Begin(c.inner));  // the ElementRef's chunk
      const size_t record = w.Begin(2);
      w.Byte(0x31);
      w.Byte(0x32);
      w.Byte(0x33);
      w.End(record);
    } else {
      w.End(w.Begin(c.inner));  // the head's chunk
      if (c.kind == k241) {
        // The first word belongs to +44, the next to +20, and the five floats 1.0 to 5.0 follow up
        // to +40, so archive order differs from field order.
        for (u32 word : {0x44444444u, 0x20202020u, 0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u, 0x40A00000u}) w.Word(word);
        // Version 10 has no byte for +48, and only version 13 carries the word for +56. Writing
        // either for another accepted version would leave the chunk longer than its fields.
        if (c.version >= 11) w.Byte(1);
        if (c.version == 13) w.Word(0x56565656);
      }
    }
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    object = env.Alloc(64);
    // The fill makes an untouched field recognisable: whatever still reads 0x5A was not written by
    // the load.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(object + i, 0x5A5A5A5A);
    g.Write<u32>(object + 8, element_ref_vtable);
    steps.clear();
    // The seek takes the stream held in the archive's first word, while the load takes the archive
    // itself.
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    const u32 load = c.kind == k306 ? kClass306Load : c.kind == k241 ? kClass241Load : kClass243Load;
    // Only the low byte of the returned register is compared.
    EXPECT_EQ(env.Call<u32>(load, object, stream, env.Alloc(64)) & 0xFF, c.result);
    // This holds for rejected versions too: a refused chunk is still skipped to its end, which
    // keeps the archive readable after it.
    EXPECT_EQ(Tell(stream), ends[k]);
    EXPECT_EQ(steps, c.steps);
    if (c.kind == k306 && c.result == 1) {
      EXPECT_EQ(g.Read<u32>(object + 32), 0x3132335Au) << "three bytes, +35 kept";
    }
    if (c.kind == k241) {
      const bool read = c.result == 1;
      // Up to version 11 the archived word is consumed but +44 becomes 0xFFFFFFFF. The word must
      // still be read, or +20 would receive 0x44444444 instead of 0x20202020.
      const u32 word44 = !read ? 0x5A5A5A5A : c.version <= 11 ? 0xFFFFFFFF : 0x44444444;
      EXPECT_EQ(g.Read<u32>(object + 44), word44);
      EXPECT_EQ(g.Read<u32>(object + 20), read ? 0x20202020u : 0x5A5A5A5Au);
      EXPECT_EQ(g.Read<u32>(object + 40), read ? 0x40A00000u : 0x5A5A5A5Au);
      EXPECT_EQ(g.Read<u8>(object + 48), read && c.version >= 11 ? 1 : 0x5A);
      EXPECT_EQ(g.Read<u32>(object + 56), read && c.version == 13 ? 0x56565656u : 0x5A5A5A5Au);
      EXPECT_EQ(g.Read<u32>(object + 12), 0x5A5A5A5Au) << "the head's word is not loaded";
    }
    if (c.kind == k243) {
      // +16 keeps its fill whether version 1 is accepted or version 2 refused.
      EXPECT_EQ(g.Read<u32>(object + 16), 0x5A5A5A5Au);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// Sized passes take no data of their own (flag bytes, words and floats go
// to the trace hook, zero handles have no target): each ends where the
// writer's aligned blocks end, and Class241's steps keep their order.
TEST_F(HandleRecordClassesTest, SizedPassesEndWhereTheWritersBlocksEnd) {
  core::testing::ArchiveFiles files(env, "script-handle-record-sized");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  for (int i = 0; i < 16; ++i) w.Word(0);
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  const u32 element_ref_vtable = env.Alloc(4 * 16);
  g.Write<u32>(element_ref_vtable + 4 * members::kSlotLoadSized, F(0x823FA504).address());
  for (const u32 sized : {kClass306LoadSized, kClass241LoadSized, kClass243LoadSized}) {
    SCOPED_TRACE(::testing::Message() << std::hex << sized);
    const u32 o = env.Alloc(64);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(o + i, 0x01010101);
    g.Write<u32>(o + 8, element_ref_vtable);
    // These are the handle fields, +36 in Class306 and +52 in Class241. The nonzero fill would
    // otherwise name a target to follow.
    for (const u32 at : {36u, 52u}) g.Write<u32>(o + at, 0);
    // Starting at 10, off a four-byte boundary, makes the alignment visible: the pass must move on
    // to 12 and no further.
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), 10u);
    env.Call(sized, o, stream);
    EXPECT_EQ(Tell(stream), 12u);
  }
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  constexpr u32 kHandlePass = AddressOf(guest::core::routine::SerializeHandleTarget);
  constexpr u32 kHead = AddressOf(guest::script::routine::HandleElementBaseLoadSized);
  // Tracking starts only after the loop, so the position checks above ran without it.
  Track(kHook, 2);
  Track(kHandlePass, 1);
  Track(kHead, 1);
  const u32 o = env.Alloc(64);
  const u32 words[] = {20, 24, 28, 32, 36, 40, 44, 48, 56};
  // Each word encodes its own offset, so a journal line tells which field was passed: +44 holds
  // 0x12C and +48 holds 0x130.
  for (const u32 at : words) g.Write<u32>(o + at, 0x100 + at);
  journal.clear();
  env.Call(kClass241LoadSized, o, stream);
  // One head pass, eight hooks, the handle pass and a last hook make 11. The assertion also guards
  // the index into the journal below.
  ASSERT_EQ(journal.size(), 11u);
  // The reader's address is known only at run time, so it is parsed from the first hook line:
  // eight hex digits starting at character 9.
  const u32 reader = std::stoul(journal[1].substr(9, 8), nullptr, 16);
  std::vector<std::string> expected = {Line(kHead, {o})};
  // This is the order in which the load reads the same fields from the archive, with +52 and then
  // +56 last.
  for (const u32 at : {44u, 20u, 24u, 28u, 32u, 36u, 40u, 48u}) expected.push_back(Line(kHook, {reader, 0x100 + at}));
  expected.push_back(Line(kHandlePass, {o + 52}));
  expected.push_back(Line(kHook, {reader, 0x100 + 56}));
  EXPECT_EQ(journal, expected);
}

// The ElementRef and the handle's target share one tracked visit slot, so the first argument tells
// which of them was entered.
TEST_F(HandleRecordClassesTest, Class518VisitsItselfItsElementRefAndTheRecordsLiveHandle) {
  const u32 visit_vtable = env.Alloc(4 * 16);
  g.Write<u32>(visit_vtable + 4 * members::kSlotVisitMembers, Track(0x823FA508, 3).address());
  const u32 callback = Track(0x823FA50C, 3).address();
  const struct {
    const char* name;
    u32 handle;
    bool live;
    bool entered;
  } cases[] = {{"live", 0x00050031, true, true}, {"zero", 0, false, false}, {"stale", 0x00050032, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(80);
    g.Write<u32>(o + 8, visit_vtable);  // the ElementRef
    g.Write<u32>(o + 8 + members::kObjectFlagsOffset, 0);
    g.Write<u32>(o + 32, 7);
    u32 target = 0;
    if (c.handle != 0) {
      target = env.Alloc(80);
      g.Write<u32>(target, visit_vtable);
      g.Write<u32>(target + members::kObjectFlagsOffset, 0);
      // The low 16 bits of a handle select the table slot: 0x00050031 goes to entry 0x31, at byte
      // offset 0xC4.
      g.Write<u32>(guest::core::title::kHandleTable + 4 * (c.handle & 0xFFFF), target);
      // The stale target sits in the right slot but carries 0x00060032 against the record's
      // 0x00050032, so only the comparison of the full handle can reject it.
      g.Write<u32>(target + members::kObjectHandleOffset, c.live ? c.handle : c.handle + 0x10000);
    }
    g.Write<u32>(o + 36, c.handle);
    journal.clear();
    env.Call(kClass518Visit, o, 0x00300000u, 0x60u, callback, 0x61u, 0x62u);
    // The callback sees the object itself first, then the ElementRef is visited. Both visits pass
    // `o` as the third argument, even the one that enters the handle's target.
    std::vector<std::string> expected = {Line(0x823FA50C, {0x60, o, 0x61}), Line(0x823FA508, {o + 8, 0x00300000, o})};
    if (c.entered) expected.push_back(Line(0x823FA508, {target, 0x00300000, o}));
    EXPECT_EQ(journal, expected);
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
