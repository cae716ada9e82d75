// The versioned loads of the slot-record and reference-slot nodes over
// chunks the test writes: every class at the edges of its version window,
// the older inline forms, the version-2 mode numberings with their discarded
// fields, and Class151's version-2 constant with a failing allocator.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::nodes {
namespace {

constexpr u32 kClass536 = 0x821FE3E0, kClass584 = 0x821FE5A8, kClass497 = 0x821FEB68, kClass145 = 0x821FEFA0;
constexpr u32 kClass146 = 0x821FF420, kClass151 = 0x821FF688, kClass148 = 0x821FFB10;
// Fills the object before a load, so a field the load leaves alone can be told from one it writes,
// even one it writes as zero.
constexpr u32 kUntouched = 0x5A5A5A5A;
constexpr u32 kObjectRead = 0x00B1EC70;

// Base and member loads are replaced by fakes that log their calls, which leaves the class's own
// reads and the order of its steps to check. The logs give offsets from `object`, so a test has to
// set it before calling a load.
class SlotRecordLoadsTest : public guest::testing::ClassRowTest {
 protected:
  u32 Tell(u32 stream) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(stream)); }
  void SetUp() override {
    ClassRowTest::SetUp();
    // These fakes answer success and read nothing from the stream, so a chunk's payload holds just
    // the words the class reads itself. `base` is captured by value so that each fake logs its own
    // address.
    for (const u32 base : {AddressOf(guest::render::routine::LoadVersion1Chunk),
                           AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase)}) {
      F(base).Does([this, base](PPCContext& c, u8*) {
        bases.push_back(base);
        c.r3.u64 = 1;
      });
    }
    // The third argument is logged too, because it differs by class: Class151 passes 4 where the
    // other slot records pass 3.
    F(AddressOf(guest::script::routine::LoadRefRecordMember)).Does([this](PPCContext& c, u8*) {
      members.push_back("record +" + std::to_string(c.r3.u32 - object) + " from " + std::to_string(c.r5.u32));
    });
    F(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([this](PPCContext& c, u8*) {
      members.push_back("chunk +" + std::to_string(c.r3.u32 - object));
    });
    // Writes a known word through its target, so the test can check that the older form's object
    // lands at +24.
    F(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([this](PPCContext& c, u8*) {
      members.push_back("object +" + std::to_string(c.r3.u32 - object));
      g.Write<u32>(c.r3.u32, kObjectRead);
    });
  }
  std::vector<u32> bases;
  std::vector<std::string> members;
  u32 object = 0;
};

TEST_F(SlotRecordLoadsTest, EveryClassLoadsItsVersionsAndConvertsItsOlderForms) {
  core::testing::ArchiveFiles files(env, "script-slot-record-loads");
  ASSERT_TRUE(files.ready());
  constexpr u32 kNode = AddressOf(guest::render::routine::LoadVersion1Chunk);
  constexpr u32 kNodeB = AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase);
  // One chunk to write and what loading it should leave behind. `at44` and `at28` default to the
  // fill pattern, so a case that names neither also checks that both fields stay unwritten.
  struct Case {
    const char* name;
    u32 load, base, version;
    std::vector<u32> words;   // the chunk's payload words
    bool discarded = false;   // then a bool and a word the class drops
    u32 result = 1;
    std::vector<std::string> steps{};  // member loads in order
    u32 at44 = kUntouched, at28 = kUntouched;
  };
  // In "Class145 v2 mode 8" the payload is the word 8, a bool and a dropped word; the load turns 8
  // into 3 and stores it at +44. Under version 3 mode 2 is stored as it is, with nothing dropped.
  // Class151 v3 has no payload word, yet +44 must become 6, so the load supplies that value
  // itself. Cases with result 0 lie just outside a class's window and expect no base call and no
  // steps.
  const std::vector<Case> cases = {
      // The reference slot: its older inline form below version 2.
      {"Class536 v1", kClass536, kNodeB, 1, {}, false, 1, {"object +24", "chunk +28", "chunk +32"}},
      {"Class536 v2", kClass536, kNodeB, 2, {}, false, 1, {"slot +8", "chunk +28", "chunk +32"}},
      {"Class536 v3", kClass536, kNodeB, 3, {}, false, 0},
      {"Class584 v1", kClass584, kNode, 1, {0x28}, false, 1, {"object +24", "chunk +32"}, kUntouched, 0x28},
      {"Class584 v2", kClass584, kNode, 2, {0x29}, false, 1, {"slot +8", "chunk +32"}, kUntouched, 0x29},
      {"Class584 v0", kClass584, kNode, 0, {}, false, 0},
      // The slot record: its own chunk from version 3 (Class151: 4).
      {"Class497 v1", kClass497, kNode, 1, {}, false, 0},
      {"Class497 v2", kClass497, kNode, 2, {0x44}, false, 1, {"record +8 from 3", "chunk +48"}, 0x44},
      {"Class497 v3", kClass497, kNode, 3, {0x45}, false, 1, {"record +8 from 3", "chunk +48"}, 0x45},
      {"Class497 v4", kClass497, kNode, 4, {}, false, 0},
      {"Class148 v1", kClass148, kNodeB, 1, {}, false, 0},
      {"Class148 v2", kClass148, kNodeB, 2, {}, false, 1, {"record +8 from 3"}},
      {"Class148 v3", kClass148, kNodeB, 3, {}, false, 1, {"record +8 from 3"}},
      {"Class148 v4", kClass148, kNodeB, 4, {}, false, 0},
      // Class145: version 2's numbering (2 to 7, 5 to 0, above 8 kept) and its dropped fields.
      {"Class145 v1", kClass145, kNodeB, 1, {}, false, 0},
      {"Class145 v2 mode 2", kClass145, kNodeB, 2, {2}, true, 1, {"record +8 from 3"}, 7},
      {"Class145 v2 mode 5", kClass145, kNodeB, 2, {5}, true, 1, {"record +8 from 3"}, 0},
      {"Class145 v2 mode 8", kClass145, kNodeB, 2, {8}, true, 1, {"record +8 from 3"}, 3},
      {"Class145 v2 mode 9", kClass145, kNodeB, 2, {9}, true, 1, {"record +8 from 3"}, 9},
      {"Class145 v3 mode 2", kClass145, kNodeB, 3, {2}, false, 1, {"record +8 from 3"}, 2},
      {"Class145 v4", kClass145, kNodeB, 4, {}, false, 0},
      // Class146: 3 to 1, 6 to 4, above 6 kept.
      {"Class146 v1", kClass146, kNodeB, 1, {}, false, 0},
      {"Class146 v2 mode 3", kClass146, kNodeB, 2, {3}, true, 1, {"record +8 from 3"}, 1},
      {"Class146 v2 mode 6", kClass146, kNodeB, 2, {6}, true, 1, {"record +8 from 3"}, 4},
      {"Class146 v2 mode 7", kClass146, kNodeB, 2, {7}, true, 1, {"record +8 from 3"}, 7},
      {"Class146 v3 mode 6", kClass146, kNodeB, 3, {6}, false, 1, {"record +8 from 3"}, 6},
      {"Class146 v4", kClass146, kNodeB, 4, {}, false, 0},
      // Class151 (versions 3 and 4; version 2 has its own test below).
      {"Class151 v1", kClass151, kNodeB, 1, {}, false, 0},
      {"Class151 v3", kClass151, kNodeB, 3, {}, false, 1, {"record +8 from 4", "chunk +48"}, 6},
      {"Class151 v4", kClass151, kNodeB, 4, {0x51}, false, 1, {"record +8 from 4", "chunk +48"}, 0x51},
      {"Class151 v5", kClass151, kNodeB, 5, {}, false, 0},
  };
  // All chunks go into one archive, and their start and end offsets let the loop seek to each case
  // and check where its load stops.
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    for (const u32 word : c.words) w.Word(word);
    // A load that skipped either dropped field would leave the stream short of the chunk's
    // recorded end.
    if (c.discarded) {
      w.Byte(1);
      w.Word(0xD15CA2D5);
    }
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  // Just the load entry of this table is filled. The version-2 reference slots are expected to
  // call it on the part embedded at +8, which logs "slot +8".
  const u32 slot_vtable = env.Alloc(4 * 16);
  g.Write<u32>(slot_vtable + 4 * members::kSlotLoad, F(0x823FA200).Does([this](PPCContext& c, u8*) {
    members.push_back("slot +" + std::to_string(c.r3.u32 - object));
  }).address());
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    object = env.Alloc(64);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(object + i, kUntouched);
    // Has to follow the fill loop, which would otherwise overwrite the table pointer.
    g.Write<u32>(object + 8, slot_vtable);
    bases.clear();
    members.clear();
    // The result is a bool, so just the low byte of the returned register is compared.
    EXPECT_EQ(env.Call<u32>(c.load, object, stream, env.Alloc(64)) & 0xFF, c.result);
    EXPECT_EQ(Tell(stream), ends[k]) << "every stored field is read, none past the chunk";
    // An unsupported version has to be refused before the base load runs.
    EXPECT_EQ(bases, c.result != 0 ? std::vector<u32>{c.base} : std::vector<u32>{});
    EXPECT_EQ(members, c.steps);
    EXPECT_EQ(g.Read<u32>(object + 44), c.at44);
    EXPECT_EQ(g.Read<u32>(object + 28), c.at28);
    // Of the version-1 cases just Class536 and Class584 succeed. Their slot starts at +8, so these
    // two words are at +20 and +24, the latter being the target logged as "object +24".
    if (c.version == 1 && c.result != 0) {
      EXPECT_EQ(g.Read<u32>(object + 8 + 12), 7u) << "the older form's kind word";
      EXPECT_EQ(g.Read<u32>(object + 8 + 16), kObjectRead);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// Version 2 stores an integer where later versions load a member chunk at +48. A non-zero value
// becomes a 12-byte element holding a table pointer, its owner and the value as a float; zero, or
// a failed allocation, leaves +48 owning nothing.
TEST_F(SlotRecordLoadsTest, Class151Version2TurnsItsIntegerIntoAnOwnedConstant) {
  core::testing::ArchiveFiles files(env, "script-class151-v2");
  ASSERT_TRUE(files.ready());
  const struct {
    const char* name;
    s32 value;
    bool allocates;
    bool previous;  // an owned element at +48 before the load
  } cases[] = {{"-3", -3, true, true}, {"2^24 + 1 rounds to 2^24", 16777217, true, false}, {"0", 0, true, true},
               {"failing allocator", 5, false, true}};
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  for (const auto& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(2);
    w.Word(static_cast<u32>(c.value));
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  const u32 element_vtable = env.Alloc(4 * 16);
  std::vector<u32> deleted;
  // Entry 9 is the element's delete call, and the argument 1 is checked with it. Logging the
  // address shows that the old element is released exactly once.
  g.Write<u32>(element_vtable + 4 * 9, F(0x823FA204).Does([&](PPCContext& c, u8*) {
    deleted.push_back(c.r3.u32);
    EXPECT_EQ(c.r4.u32, 1u);
  }).address());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    object = env.Alloc(64);
    const u32 previous = env.Alloc(16);
    g.Write<u32>(previous, element_vtable);
    g.Write<u32>(previous + 4, 0x4B000010);
    // A set low bit marks a word that owns nothing. In that case no delete may be logged, so the
    // load must test the bit before following the word as a pointer.
    g.Write<u32>(object + 48, c.previous ? previous : (object | 1));
    g.Write<u32>(object + 44, kUntouched);
    // A zero block makes the faked heap answer like an allocator that has run out.
    const u32 block = c.allocates ? env.Alloc(12) : 0;
    const u32 heap = Heap(block);
    deleted.clear();
    journal.clear();
    // Success is expected even when the allocation fails; the loss shows just in the word at +48.
    EXPECT_EQ(env.Call<u32>(kClass151, object, stream, heap) & 0xFF, 1u);
    EXPECT_EQ(Tell(stream), ends[k]);
    EXPECT_EQ(g.Read<u32>(object + 44), 6u);
    EXPECT_EQ(deleted, c.previous ? std::vector<u32>{previous} : std::vector<u32>{});
    if (c.value != 0) {
      // The failing case is included here: 5 is non-zero, so the request for 12 bytes is made and
      // then answered with 0.
      ASSERT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 12, 4, 0, 0})}));
    } else {
      EXPECT_TRUE(journal.empty()) << "a zero value allocates nothing";
    }
    if (c.value != 0 && c.allocates) {
      EXPECT_EQ(g.Read<u32>(object + 48), block);
      EXPECT_EQ(g.Read<u32>(block), 0x82009FE8u);
      // The owner is the object being loaded, not the 0x4B000010 that the replaced element held in
      // the same place.
      EXPECT_EQ(g.Read<u32>(block + 4), object);
      EXPECT_EQ(g.Read<u32>(block + 8), std::bit_cast<u32>(static_cast<float>(c.value)));
    } else {
      // The word is the old element's +4 with the low bit set: 0x4B000010 | 1 = 0x4B000011. It has
      // to be read before the element is deleted.
      EXPECT_EQ(g.Read<u32>(object + 48), 0x4B000011u) << "the released element's key, owning nothing";
    }
  }
  // Fixes the expected bits as literals, since the loop derives them with the host's own
  // conversion. 16777217 needs 25 significant bits and a float holds 24, so the tie goes to the
  // even neighbour 16777216, which is 0x4B800000.
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(-3)), 0xC0400000u);
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(16777217)), 0x4B800000u);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::nodes
