// The effect runtime's small record routines and the class rows beside them:
// the effect-record resize over a real binned heap, the other routines and
// rows over journalling fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::ClassRowTest;

// Calls effect-runtime routines at their guest addresses through env.Call and judges them by what
// they leave in guest memory and by the calls they make. The resize test works on arrays from a
// heap built for the test, and keeps its own copy of the records because a resize can free the
// array it replaces. The later tests put fakes in place of called routines before the call: Track
// enters a call and its arguments in the journal, while Answer sets a return value without a
// journal line. Tests that reuse the journal clear it between phases.
constexpr u32 kEffectRecordArrayResize = AddressOf(routine::EffectRecordArrayResize);
constexpr u32 kRecordWithArraysBLoad = AddressOf(routine::RecordWithArraysBLoad);
constexpr u32 kActiveRingActivate = AddressOf(routine::ActiveRingActivate);
constexpr u32 kStaticRecordTableTeardown = AddressOf(routine::StaticRecordTableTeardown);
// Class rows.
constexpr u32 kClass764GetType = 0x82134780;
constexpr u32 kClass15Type = 0x82134670;
constexpr u32 kClass474Cast = 0x82134070;
constexpr u32 kClass42Cast = 0x821342A0;
constexpr u32 kClass770CopyFrom = 0x821347F8;
constexpr u32 kClass697CopyFrom = 0x821349F8;
constexpr u32 kClass633DeletingDestructor = 0x82132008;
constexpr u32 kClass93CopyFrom = 0x821256D8;

// Size and stride of one effect record in bytes: record i starts at Data(slot) + 112 * i, so
// record 2 starts at +224.
constexpr u32 kRecord = 112;

// Resizes go through a slot, a guest word holding the address of a counted array or 0 when there
// is none. The helpers take the slot or a record address, so a test can follow the array when it
// moves.
class EffectRecordResizeTest : public core::testing::HeapTest {
 protected:
  void SetUp() override { arena = world.ArenaOf(world.NewBinnedHeap(0x20000)); }

  // Every byte of a record is seed + its offset.
  void Fill(u32 record, u8 seed) {
    // At any one offset two seeds give two different bytes, so a record taken from the wrong index
    // or from the default shows up. Seed 0x20 puts 0x30 at +16, while the default's 0x80 puts 0x90
    // there.
    for (u32 i = 0; i < kRecord; ++i) g.Write<u8>(record + i, static_cast<u8>(seed + i));
  }
  // The bytes a resize carries (+0..+1 and +16..+103) equal those of `source`.
  void ExpectCarried(u32 record, u32 source) {
    // Bytes 2..15 and 104..111 are left uncompared, so a pass says nothing about them.
    for (u32 i = 0; i < kRecord; ++i) {
      if (i < 2 || (i >= 16 && i < 104)) {
        EXPECT_EQ(g.Read<u8>(record + i), g.Read<u8>(source + i)) << "byte " << i;
      }
    }
  }
  // Read afresh on each use, since a resize may put another array's address in the slot.
  u32 Data(u32 slot) { return g.Read<u32>(slot); }
  u32 Count(u32 slot) { return CountedArrayCount(g, Data(slot)); }

  u32 arena = 0;
};

TEST_F(EffectRecordResizeTest, KeepsTheCarriedFieldsFillsFromTheDefaultAndFreesTheOldArray) {
  const u32 slot = world.Alloc(arena, 16);
  g.Write<u32>(slot, 0);
  const u32 fill = world.Alloc(arena, kRecord, 16);
  Fill(fill, 0x80);

  // Null slot to 3, then each record given its own bytes.
  ASSERT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 3, fill), 1u);
  ASSERT_EQ(Count(slot), 3u);
  for (u32 i = 0; i < 3; ++i) ExpectCarried(Data(slot) + kRecord * i, fill);
  // Seeds 0x00, 0x10 and 0x20 replace the default's 0x80 pattern, so later checks can tell a
  // carried record from a newly filled one.
  for (u32 i = 0; i < 3; ++i) Fill(Data(slot) + kRecord * i, static_cast<u8>(0x10 * i));
  const u32 three = Data(slot);
  // The growth below frees the old array, so its bytes have to be saved first to have something to
  // compare with.
  const u32 kept = world.Alloc(arena, 3 * kRecord, 16);
  for (u32 i = 0; i < 3 * kRecord; ++i) g.Write<u8>(kept + i, g.Read<u8>(three + i));

  // The same count changes nothing.
  EXPECT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 3, fill), 1u);
  EXPECT_EQ(Data(slot), three);

  // 3 to 5: records 0..2 carried over, 3 and 4 from the default; 5 to 2.
  ASSERT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 5, fill), 1u);
  ASSERT_EQ(Count(slot), 5u);
  EXPECT_NE(Data(slot), three);
  EXPECT_EQ(Data(slot) % 16, 0u);
  for (u32 i = 0; i < 3; ++i) ExpectCarried(Data(slot) + kRecord * i, kept + kRecord * i);
  for (u32 i = 3; i < 5; ++i) ExpectCarried(Data(slot) + kRecord * i, fill);
  // Shrinking must take records 0 and 1 from the current array: they are compared with the saved
  // bytes, not with the default.
  ASSERT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 2, fill), 1u);
  ASSERT_EQ(Count(slot), 2u);
  for (u32 i = 0; i < 2; ++i) ExpectCarried(Data(slot) + kRecord * i, kept + kRecord * i);
  EXPECT_EQ(world.Check(arena), "");

  // No room: 0, the slot and its records as they were.
  const u32 two = Data(slot);
  // From here the array allocator answers 0. The resize has to ask for the new array before it
  // touches the old one, or the failure would cost the caller its records.
  env.FakeAt(AddressOf(guest::world::routine::AllocateArray112)).Returns(0);
  EXPECT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 4, fill), 0u);
  EXPECT_EQ(Data(slot), two);
  EXPECT_EQ(Count(slot), 2u);
  ExpectCarried(two, kept);

  // A count of 0 or below frees the array and leaves the slot empty.
  env.RestoreLinked(AddressOf(guest::world::routine::AllocateArray112));
  // Each pass needs an array to free, so it first resizes to 2, which allocates again after the
  // slot was emptied; that is why the real allocator is back. The -3 checks that the count is
  // taken as signed: read as unsigned it would be 4294967293 records.
  for (const s32 count : {0, -3}) {
    ASSERT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, 2, fill), 1u);
    ASSERT_EQ(Count(slot), 2u);
    EXPECT_EQ(env.Call<u32>(kEffectRecordArrayResize, slot, count, fill), 1u) << count;
    EXPECT_EQ(Data(slot), 0u) << count;
  }
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

// Adds nothing to ClassRowTest; it gives these tests a suite name of their own.
class EffectRecordRoutinesTest : public ClassRowTest {};

TEST_F(EffectRecordRoutinesTest, TheFourArrayRecordLoadsItsMembersInOrder) {
  const u32 load_pairs = AddressOf(guest::render::routine::LoadPairArrayB);
  const u32 load_vectors = AddressOf(guest::render::routine::LoadTwoVec3Array);
  const u32 load_u16s = AddressOf(guest::script::routine::ChunkReaderReadU16Array);
  // The vector loader is tracked once although it is expected twice below, for +4 and for +12.
  // Comparing the whole journal fixes the order as well as the addresses, which matters because
  // the four loads share one handle.
  for (const u32 at : {load_pairs, load_vectors, load_u16s}) Track(at, 2);
  const u32 record = env.Alloc(16), handle = env.Alloc(16);
  env.Call(kRecordWithArraysBLoad, record, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(load_pairs, {record, handle}), Line(load_vectors, {record + 4, handle}),
                                                Line(load_u16s, {record + 8, handle}),
                                                Line(load_vectors, {record + 12, handle})}));
}

TEST_F(EffectRecordRoutinesTest, ActivationAppendsToTheRingAndUpdatesAtTheObjectsPosition) {
  const u32 update = AddressOf(guest::input::routine::ClaimProbeUpdate);
  Track(update, 2);
  const u32 head = guest::core::title::kListHead;
  // A head of 0 is the empty ring. The first activation must then make the object the head and
  // link it to itself in both directions.
  g.Write<u32>(head, 0);
  const u32 a = env.Alloc(128), b = env.Alloc(128), c = env.Alloc(128);
  env.Call(kActiveRingActivate, a, 7u);
  EXPECT_EQ(g.Read<u32>(head), a);
  EXPECT_EQ(g.Read<u32>(a + 120), a);
  EXPECT_EQ(g.Read<u32>(a + 124), a);
  env.Call(kActiveRingActivate, b, 8u);
  env.Call(kActiveRingActivate, c, 9u);
  // Walking +120 from the head meets them in activation order, +124 backwards.
  EXPECT_EQ(g.Read<u32>(head), a);
  // Appending c to the ring of a and b changes four links: b's next and a's previous become c, and
  // c gets a as next and b as previous. The head stays at a.
  EXPECT_EQ(g.Read<u32>(a + 120), b);
  EXPECT_EQ(g.Read<u32>(b + 120), c);
  EXPECT_EQ(g.Read<u32>(c + 120), a);
  EXPECT_EQ(g.Read<u32>(a + 124), c);
  EXPECT_EQ(g.Read<u32>(c + 124), b);
  EXPECT_EQ(g.Read<u32>(b + 124), a);
  // The second argument of the activation is kept at +112 of the object.
  EXPECT_EQ(g.Read<u32>(c + 112), 9u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(update, {a, a + 96}), Line(update, {b, b + 96}),
                                                Line(update, {c, c + 96})}));
}

TEST_F(EffectRecordRoutinesTest, TeardownReleasesTheStaticObjectThenEachRecordInAddressOrder) {
  const u32 release = AddressOf(guest::input::routine::ChannelSetReleaseSurfaces);
  const u32 free = AddressOf(guest::core::routine::PhysicalFree);
  const u32 reset = AddressOf(guest::platform::routine::EnvSlotRecordReset);
  for (const u32 at : {release, free, reset}) Track(at, 1);
  // The journal is compared as a whole, so the static object's release has to come before the
  // first record is touched.
  std::vector<std::string> expected{Line(release, {guest::core::title::kJobs})};
  for (u32 i = 0; i < 10; ++i) {
    const u32 record = guest::core::title::kRecords + 112 * i;
    // A different word at +52 in each record ties the free to its record: for i = 3 the free must
    // get 0x5003, followed by a reset of the record at +336. The word has to be read before the
    // reset, which is given the whole record.
    g.Write<u32>(record + 52, 0x5000 + i);
    expected.push_back(Line(free, {0x5000 + i}));
    expected.push_back(Line(reset, {record}));
  }
  env.Call(kStaticRecordTableTeardown);
  EXPECT_EQ(journal, expected);
}

// ---------------------------------------------------------------------------
// Class rows

TEST_F(EffectRecordRoutinesTest, Class764RegistersOnceUnderClass406WithCoreAuxsFlag) {
  // The getter keeps the registered type in this word. Zero makes it register, so the loop clears
  // the word before each case.
  const u32 cache = 0x8244FC70;
  const u32 register_type = AddressOf(guest::core::routine::RegisterType);
  struct Case {
    u32 parent_flags, core_aux_flags, flags;
  };
  // The parent's flags do not decide: CoreAux's do.
  for (const Case& c : {Case{0, 1, 0x10}, Case{1, 0, 0}, Case{1, 3, 0x10}}) {
    SCOPED_TRACE(::testing::Message() << "parent " << c.parent_flags << " CoreAux " << c.core_aux_flags);
    journal.clear();
    g.Write<u32>(cache, 0);
    const u32 parent = Descriptor(c.parent_flags), core_aux = Descriptor(c.core_aux_flags);
    Answer(0x8210FD10, parent);
    Answer(AddressOf(guest::core::routine::CoreAuxGetType), core_aux);
    // Eight arguments are journalled and 0x7640 is returned. The two getters are set up with
    // Answer, which leaves the registration as the one expected line.
    Track(register_type, 8, 0x7640);
    EXPECT_EQ(env.Call<u32>(kClass764GetType), 0x7640u);
    // The second call has to be served from the cached word: the journal below holds one
    // registration for two calls.
    EXPECT_EQ(env.Call<u32>(kClass764GetType), 0x7640u);
    EXPECT_EQ(journal, (std::vector<std::string>{
                           Line(register_type, {0x82006A0C, 0, 764, parent, 0x82134718, 0, 0, c.flags})}));
    EXPECT_EQ(g.Read<u32>(cache), 0x7640u);
  }
}

TEST_F(EffectRecordRoutinesTest, TypeVirtualAndCastsAskTheirClassesGetters) {
  Answer(0x82124038, 0x1500);
  // The object argument is a made-up number, so the result must come from the getter alone.
  EXPECT_EQ(env.Call<u32>(kClass15Type, 0x9999u), 0x1500u);

  const u32 is_kind_of = AddressOf(guest::core::routine::IsKindOf);
  for (const auto& [cast, getter] : {std::pair{kClass474Cast, 0x821244F0u}, std::pair{kClass42Cast, 0x82125480u}}) {
    SCOPED_TRACE(Hex(cast));
    // Each getter answers its own address plus 1, so a cast that asked the other class's getter
    // would pass a different type to IsKindOf.
    Answer(getter, getter + 1);
    const u32 object = env.Alloc(16);
    for (const u32 kind : {1u, 0u}) {
      journal.clear();
      Track(is_kind_of, 2, kind);
      // A cast returns the object itself when IsKindOf answers nonzero, and 0 otherwise.
      EXPECT_EQ(env.Call<u32>(cast, object), kind != 0 ? object : 0u);
      EXPECT_EQ(journal, (std::vector<std::string>{Line(is_kind_of, {object, getter + 1})}));
    }
    journal.clear();
    EXPECT_EQ(env.Call<u32>(cast, 0u), 0u);
    EXPECT_TRUE(journal.empty()) << "a null object is no kind of anything";
  }
}

TEST_F(EffectRecordRoutinesTest, CopiesTakeTheByteAndWordOfASourceOfTheirClassOnly) {
  // Each copy is paired with the cast it applies to its source; the cast's answer decides whether
  // anything is copied.
  for (const auto& [copy, cast] : {std::pair{kClass770CopyFrom, 0x82133FD0u}, std::pair{kClass697CopyFrom, 0x82134110u}}) {
    SCOPED_TRACE(Hex(copy));
    const u32 destination = env.Alloc(16), source = env.Alloc(16);
    for (u32 i = 0; i < 16; ++i) {
      // 0xEE marks bytes not written. The source holds its own offsets 0..15, so none of its bytes
      // can be mistaken for the mark.
      g.Write<u8>(destination + i, 0xEE);
      g.Write<u8>(source + i, static_cast<u8>(i));
    }
    // Another class: the cast answers 0 and nothing is copied.
    Answer(cast, 0);
    env.Call(copy, destination, source);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u8>(destination + i), 0xEE) << i;
    Answer(cast, source);
    env.Call(copy, destination, source);
    EXPECT_EQ(g.Read<u8>(destination + 8), 8);
    // Source bytes 0C 0D 0E 0F read as one big-endian word.
    EXPECT_EQ(g.Read<u32>(destination + 12), 0x0C0D0E0Fu);
    for (const u32 i : {0u, 4u, 7u, 9u, 11u}) EXPECT_EQ(g.Read<u8>(destination + i), 0xEE) << i;
  }
}

TEST_F(EffectRecordRoutinesTest, Class93CopiesItsMembersFromAClass93Only) {
  constexpr u32 kSize = 312;
  const u32 destination = env.Alloc(kSize), source = env.Alloc(kSize);
  for (u32 i = 0; i < kSize; ++i) {
    g.Write<u8>(destination + i, 0xEE);
    // The offset is cut to a byte, so it wraps after 255: offset 300 holds 0x2C. The check below
    // applies the same cast.
    g.Write<u8>(source + i, static_cast<u8>(i));
  }
  Answer(0x821234D8, 0);  // another class
  env.Call(kClass93CopyFrom, destination, source);
  for (u32 i = 0; i < kSize; ++i) ASSERT_EQ(g.Read<u8>(destination + i), 0xEE) << i;
  Answer(0x821234D8, source);
  env.Call(kClass93CopyFrom, destination, source);
  // Copied: +8..+11, the vectors +16..+63, the floats +80..+199, the record
  // at +200 but its first word (its own copy), +272..+281, +284..+307; +64..+79
  // and the gaps keep their bytes.
  auto copied = [](u32 i) {
    // The ranges are half open. Those left out are 0..7, 12..15, 64..79, 200..203, 282..283 and
    // 308..311.
    return (i >= 8 && i < 12) || (i >= 16 && i < 64) || (i >= 80 && i < 200) || (i >= 204 && i < 282) ||
           (i >= 284 && i < 308);
  };
  for (u32 i = 0; i < kSize; ++i) {
    EXPECT_EQ(g.Read<u8>(destination + i), copied(i) ? static_cast<u8>(i) : 0xEE) << i;
  }
}

TEST_F(EffectRecordRoutinesTest, Class633DeletingDestructorRunsTheBodyAndFreesOnlyWhenAsked) {
  const u32 body = AddressOf(guest::input::routine::EngineHubDestroy);
  const u32 free = AddressOf(guest::objects::routine::ObjectFree);
  Track(body, 1);
  Track(free, 1);
  const u32 object = env.Alloc(32);
  EXPECT_EQ(env.Call<u32>(kClass633DeletingDestructor, object, 0u), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(body, {object})}));
  journal.clear();
  // Flags of 3 set bit 0 along with another bit, and the object is still freed. The body must run
  // before the free, and the object's address is returned in both cases.
  EXPECT_EQ(env.Call<u32>(kClass633DeletingDestructor, object, 3u), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(body, {object}), Line(free, {object})}));
}

}  // namespace
}  // namespace corvale::guest::effects
