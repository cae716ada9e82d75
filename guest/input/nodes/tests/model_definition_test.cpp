// Model definitions: binding to synthetic models (first bind, rebind to fewer
// parts, stale handle, the keep flag, the name-to-bone map), the part records'
// names, the model file's record readers, the member walk and destruction.
#include <cstring>
#include <map>

#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

// Runs the definition routines on guest memory built by hand, then reads that memory back to judge
// them. The fixture's constructor replaces the array resizes and the bone lookup with small
// working doubles, so a bind runs to its end without the real array code. Build lays out a model
// and a definition that names it by handle, and Bind then runs the routine on both, so Build has
// to come first. A test that binds again changes the model in between and compares addresses,
// names and the two logs, resized and deleted.
constexpr u32 kMissingText = guest::core::title::kNoObjectText;

// Bytes in the model file's layout, read back by the chunk-reader doubles.
struct ModelFile {
  // Grows as a test appends, while cursor marks how far the doubles have read. Writing and reading
  // can therefore be mixed, as long as a reader's bytes are appended before it is called.
  std::vector<u8> bytes;
  size_t cursor = 0;
  // Most significant byte first, whatever the host's own order: 0x00030004 is stored as 00 03 00
  // 04.
  void Word(u32 v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<u8>(v >> s));
  }
  void Float(float f) { Word(std::bit_cast<u32>(f)); }
  void Byte(u8 b) { bytes.push_back(b); }
  // The text goes in without a terminator, so the leading length is what tells a reader where it
  // stops. The two halves share one word: 3 and 4 become 0x00030004.
  void Name(const std::string& text, u16 a, u16 b) {
    Word(static_cast<u32>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    Word(static_cast<u32>(a) << 16 | b);
  }
  // Undoes Word. The at() call throws past the end, so a reader that takes too much stops the test
  // instead of getting made-up values.
  u32 TakeWord() {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | bytes.at(cursor++);
    return v;
  }
};

class ModelDefinitionTest : public ModelTest {
 protected:
  ModelDefinitionTest() {
    env.PutTitleText(kMissingText, "<none>");
    // These are the bit patterns of 0.5 and 2.0. They differ so that a record with the two scales
    // swapped would be noticed.
    env.PutTitle<u32>(guest::core::title::kDepthOffsetScale2, 0x3F000000);
    env.PutTitle<u32>(guest::core::title::kDepthOffsetScale1, 0x40000000);
    // r3 is the address of the field that holds the array, not the array itself, so the double can
    // store the new data pointer there. Shrinking from three elements to one keeps element 0 and
    // logs elements 1 and 2 as deleted. A count of 0 logs each non-null element and leaves the
    // field null.
    env.FakeAt(AddressOf(guest::core::routine::ResizeOwnedPtrArray)).Does([this](PPCContext& c, u8*) {
      const u32 field = c.r3.u32, count = c.r4.u32, old = g.Read<u32>(field);
      resized.push_back({field, count});
      const u32 fresh = count == 0 ? 0 : Array(count, 4);
      for (u32 i = 0; i < Count(old); ++i) {
        const u32 element = g.Read<u32>(old + 4 * i);
        if (i < count) {
          g.Write<u32>(fresh + 4 * i, element);
        } else if (element != 0) {
          deleted.push_back(element);
        }
      }
      g.Write<u32>(field, fresh);
    });
    // Rows that existed before keep their 40 bytes and added rows are copied from the fill block
    // in r5. The field gets a new address even when the count is unchanged, so callers must read
    // it again.
    env.FakeAt(AddressOf(guest::input::routine::RawArray40Resize)).Does([this](PPCContext& c, u8*) {
      const u32 field = c.r3.u32, count = c.r4.u32, fill = c.r5.u32, old = g.Read<u32>(field);
      const u32 fresh = count == 0 ? 0 : Array(count, 40);
      for (u32 i = 0; i < count; ++i) {
        std::memcpy(g.Host(fresh + 40 * i), g.Host(i < Count(old) ? old + 40 * i : fill), 40);
      }
      g.Write<u32>(field, fresh);
    });
    // The fill value is passed by address, so it is read through r5 for each added entry. Unlike
    // the two resizes above, this one also answers 1 in r3.
    env.FakeAt(AddressOf(guest::input::routine::U16ArrayResize)).Does([this](PPCContext& c, u8*) {
      const u32 field = c.r3.u32, count = c.r4.u32, old = g.Read<u32>(field);
      const u32 fresh = count == 0 ? 0 : Array(count, 2);
      for (u32 i = 0; i < count; ++i) {
        g.Write<u16>(fresh + 2 * i, i < Count(old) ? g.Read<u16>(old + 2 * i) : g.Read<u16>(c.r5.u32));
      }
      g.Write<u32>(field, fresh);
      c.r3.u64 = 1;
    });
    // Searches from the index in r5 and stops at the first match, so the lowest bone wins among
    // equal names. The result is sign-extended to 64 bits so that "not found" reads as -1 at
    // either register width.
    env.FakeAt(AddressOf(guest::render::routine::FindResourceEntryByName)).Does([this](PPCContext& c, u8*) {
      const u32 model_object = c.r3.u32, name = c.r4.u32;
      const u32 bones = g.Read<u32>(model_object + offsetof(ModelDefinition, bones));
      s32 found = -1;
      // A zero length skips the search; otherwise an empty name would match a bone whose text is
      // empty.
      if (g.Read<s16>(name + 36) != 0) {
        for (u32 i = c.r5.u32; i < Count(bones) && found < 0; ++i) {
          if (Text(bones + 128 * i + 80) == Text(name)) found = static_cast<s32>(i);
        }
      }
      c.r3.u64 = static_cast<u64>(static_cast<s64>(found));
    });
    // An object given this table reports its own address when slot 9 is called on it, which makes
    // a virtual delete visible in the same log the resize double uses.
    destroyed_table = Table({{9, env.AddFake("slot9").Does([this](PPCContext& c, u8*) {
                                     deleted.push_back(c.r3.u32);
                                   }).address()}});
  }

  // Layout of a 40-byte name: text from +0, length as 16 bits at +36. Clearing first supplies the
  // terminating zero and removes an older, longer name. Text past +36 would be overwritten by the
  // length, and past 40 it would run into the next field.
  static void PutName(Guest& g, u32 at, const std::string& text) {
    std::memset(g.Host(at), 0, 40);
    std::memcpy(g.Host(at), text.data(), text.size());
    g.Write<s16>(at + 36, static_cast<s16>(text.size()));
  }
  // The stride is the size of the whole element and the offset is where the name sits in it, so
  // one helper serves bones (128, +80), locators (160, +0), items (240, +0) and plain name lists
  // (40, +0).
  u32 Names(const std::vector<std::string>& names, u32 stride, u32 offset) {
    const u32 data = Array(static_cast<u32>(names.size()), stride);
    for (size_t i = 0; i < names.size(); ++i) PutName(g, data + stride * static_cast<u32>(i) + offset, names[i]);
    return data;
  }
  // Bones and items are indexes into the model's arrays. A test may put an index there that names
  // nothing, such as 7 or 0xFFFFFFFF.
  struct Part {
    std::string name;
    std::vector<u32> bones, items;
  };
  // Replaces the model's whole part array, so a test can call it again between two binds. It
  // writes through model_object, which must already exist. An empty index list is stored as a null
  // pointer rather than as an array of count 0.
  void SetParts(const std::vector<Part>& parts) {
    const u32 data = Array(static_cast<u32>(parts.size()), 128);
    for (size_t i = 0; i < parts.size(); ++i) {
      const u32 part = data + 128 * static_cast<u32>(i);
      PutName(g, part, parts[i].name);
      g.Write<u32>(part + 116, parts[i].bones.empty() ? 0 : Words(parts[i].bones));
      g.Write<u32>(part + 120, parts[i].items.empty() ? 0 : Words(parts[i].items));
    }
    g.Write<u32>(model_object + offsetof(ModelDefinition, parts), data);
  }
  // A model with bones root/arm/leg, locators L0/L1, items hat/cape and the
  // given parts; a definition naming it, with two locator objects in place.
  void Build(const std::vector<Part>& parts) {
    model_object = Live(432, 0x10005);
    g.Write<u32>(model_object + offsetof(ModelDefinition, bones), Names({"root", "arm", "leg"}, 128, 80));
    g.Write<u32>(model_object + offsetof(ModelDefinition, locators), Names({"L0", "L1"}, 160, 0));
    g.Write<u32>(model_object + offsetof(ModelDefinition, items), Names({"hat", "cape"}, 240, 0));
    SetParts(parts);
    def = env.Alloc(168);
    g.Write<u32>(def + definition::kModel, 0x10005);
    const u32 locators = Array(2, 4);
    // The locator objects exist before the bind, which is expected to write the model's locator
    // names into them at +32.
    for (u32 i = 0; i < 2; ++i) g.Write<u32>(locators + 4 * i, env.Alloc(96));
    g.Write<u32>(def + definition::kLocators, locators);
    // Covers the outcomes of a lookup: "leg" and "root" are bones, the second name is empty, and
    // "tail" is no bone even where a part has that name.
    g.Write<u32>(def + definition::kNames, Names({"leg", "", "tail", "root"}, 40, 0));
  }
  // Reads the array pointer afresh on each call, because a resize moves the array while the
  // records it points to stay put.
  u32 Record(u32 i) const { return g.Read<u32>(g.Read<u32>(def + definition::kParts) + 4 * i); }
  std::vector<std::string> NameList(u32 data) const {
    std::vector<std::string> out;
    for (u32 i = 0; i < Count(data); ++i) out.push_back(Text(data + 40 * i));
    return out;
  }
  // The heap argument leads to the fixture's allocator, so what the bind allocates through it is
  // counted in allocations and can be made to fail.
  void Bind() { env.Call(AddressOf(guest::input::routine::Class44BindModel), def, heap); }

  // Field address and requested count for each pointer-array resize, in call order.
  std::vector<std::pair<u32, u32>> resized;
  std::vector<u32> deleted;
  u32 destroyed_table = 0, model_object = 0, def = 0;
};

TEST_F(ModelDefinitionTest, FirstBindBuildsCompanionRecordsNamesAndBoneMap) {
  // The index lists are out of order and hold bad entries on purpose: 2, 0 must give "leg", "root"
  // in that order, and 7 lies past the three bones.
  Build({{"body", {2, 0}, {0xFFFFFFFF, 1}}, {"tail", {1, 7}, {}}});
  Bind();

  const u32 companion = g.Read<u32>(def + definition::kCompanion);
  ASSERT_NE(companion, 0u);
  // The companion points back to the definition in word 1 and holds its own address in word 3.
  const u32 expected[7] = {guest::input::title::kClass569Vtable, def, 0, companion, 1, 0, 0};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(g.Read<u32>(companion + 4 * i), expected[i]) << "word " << i;

  const u32 locators = g.Read<u32>(def + definition::kLocators);
  EXPECT_EQ(Text(g.Read<u32>(locators) + 32), "L0");
  EXPECT_EQ(Text(g.Read<u32>(locators + 4) + 32), "L1");

  ASSERT_EQ(Count(g.Read<u32>(def + definition::kParts)), 2u);
  const u32 body = Record(0), tail = Record(1);
  EXPECT_EQ(g.Read<u32>(body), guest::input::title::kPartRecordVtable);
  EXPECT_EQ(g.Read<u32>(body + 4), def);
  EXPECT_EQ(Text(body + 8), "body");
  EXPECT_EQ(g.Read<s16>(body + 44), 4);
  EXPECT_EQ(g.Read<s32>(body + 56), 10);
  EXPECT_EQ(g.Read<u32>(body + 60), 0x3F000000u);
  EXPECT_EQ(g.Read<u32>(body + 64), 0x40000000u);
  EXPECT_EQ(NameList(g.Read<u32>(body + 48)), (std::vector<std::string>{"leg", "root"}));
  // The item index 0xFFFFFFFF still takes up a row, so later names keep the position of their
  // index in the part.
  EXPECT_EQ(NameList(g.Read<u32>(body + 52)), (std::vector<std::string>{"<none>", "cape"}));
  // A bone index past the model's bones gets the fixed text; no items, no array.
  EXPECT_EQ(NameList(g.Read<u32>(tail + 48)), (std::vector<std::string>{"arm", "<none>"}));
  EXPECT_EQ(g.Read<u32>(tail + 52), 0u);

  const u32 map = g.Read<u32>(def + definition::kBoneMap);
  // The map runs parallel to the definition's names: entry i holds the bone index for name i, or
  // 0xFFFF.
  ASSERT_EQ(Count(map), 4u);
  const u16 bones[4] = {2, 0xFFFF, 0xFFFF, 0};  // leg, empty name, absent, root
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u16>(map + 2 * i), bones[i]) << "name " << i;
}

TEST_F(ModelDefinitionTest, RebindToFewerPartsDeletesTheRestAndRefillsKeptRecords) {
  Build({{"body", {0}, {}}, {"tail", {1}, {}}, {"wing", {2}, {}}});
  Bind();
  const u32 companion = g.Read<u32>(def + definition::kCompanion);
  const u32 body = Record(0), tail = Record(1), wing = Record(2);
  for (const u32 r : {body, tail, wing}) g.Write<u32>(r, destroyed_table);  // deletion shows in the log
  // Taken after the first bind. The array doubles do not use the heap's allocator, so a higher
  // count later would mean a new record or companion.
  const size_t made = allocations.size();

  SetParts({{"torso", {2, 1}, {0}}});
  Bind();
  EXPECT_EQ(g.Read<u32>(def + definition::kCompanion), companion);
  ASSERT_EQ(Count(g.Read<u32>(def + definition::kParts)), 1u);
  // Slot 0 still holds the same record, now with the new part's name and lists, so pointers to it
  // held elsewhere survive a rebind.
  EXPECT_EQ(Record(0), body);
  EXPECT_EQ(Text(body + 8), "torso");
  EXPECT_EQ(NameList(g.Read<u32>(body + 48)), (std::vector<std::string>{"leg", "arm"}));
  EXPECT_EQ(NameList(g.Read<u32>(body + 52)), (std::vector<std::string>{"hat"}));
  // The resize double and slot 9 write to one log, so a record deleted a second time by the bind
  // itself would appear here twice.
  EXPECT_EQ(deleted, (std::vector<u32>{tail, wing}));
  EXPECT_EQ(allocations.size(), made + 0) << "kept records are refilled, not made again";
}

TEST_F(ModelDefinitionTest, StaleHandleEmptiesTheOwnedArraysAndKeepsTheRest) {
  Build({{"body", {0}, {}}});
  Bind();
  const u32 companion = g.Read<u32>(def + definition::kCompanion);
  const u32 names = g.Read<u32>(def + definition::kNames), map = g.Read<u32>(def + definition::kBoneMap);
  // The handle table still leads from 0x10005 to this object by its low 16 bits, but the object
  // now carries 0x20005. The mismatch is what makes the definition's handle stale.
  g.Write<u32>(model_object + 68, 0x20005);  // the handle no longer names the model
  resized.clear();
  Bind();
  // Both arrays are resized to 0, locators before parts. Clearing the log beforehand keeps the
  // first bind's resizes out of this comparison.
  EXPECT_EQ(resized, (std::vector<std::pair<u32, u32>>{{def + definition::kLocators, 0}, {def + definition::kParts, 0}}));
  EXPECT_EQ(g.Read<u32>(def + definition::kParts), 0u);
  EXPECT_EQ(g.Read<u32>(def + definition::kCompanion), companion);
  EXPECT_EQ(g.Read<u32>(def + definition::kNames), names);
  EXPECT_EQ(g.Read<u32>(def + definition::kBoneMap), map);
}

TEST_F(ModelDefinitionTest, ModelFlaggedToKeepLeavesEveryBinding) {
  Build({{"body", {0}, {}}});
  Bind();
  const u32 body = Record(0);
  // The parts change before the second bind, so one that ignored the flag would show as two
  // records and the name "torso".
  SetParts({{"torso", {1}, {}}, {"tail", {}, {}}});
  g.Write<u32>(model_object + offsetof(ModelDefinition, flags), 0x8);
  resized.clear();
  Bind();
  EXPECT_TRUE(resized.empty());
  EXPECT_EQ(Count(g.Read<u32>(def + definition::kParts)), 1u);
  EXPECT_EQ(Text(body + 8), "body");
}

TEST_F(ModelDefinitionTest, FailedAllocationLeavesNullRecordsThatLaterStepsSkip) {
  Build({{"body", {0}, {}}});
  // Fails the heap's allocator alone. The array doubles still get memory, so the part array has
  // its one slot and that slot holds null.
  fail_allocations = true;
  Bind();
  EXPECT_EQ(g.Read<u32>(def + definition::kCompanion), 0u);
  EXPECT_EQ(Record(0), 0u);
  // The bone map comes from the names and needs no record, so it is filled even though the
  // companion and the record are missing.
  EXPECT_EQ(Count(g.Read<u32>(def + definition::kBoneMap)), 4u);
}

TEST_F(ModelDefinitionTest, RecordReadersFollowTheFileLayout) {
  ModelFile file;
  env.FakeAt(0x82097060).Does([&](PPCContext& c, u8*) { g.Write<u32>(c.r4.u32, file.TakeWord()); });
  // Turns a non-zero byte into 1, so the 7 written for the item below must arrive as 1.
  env.FakeAt(0x82097168).Does([&](PPCContext& c, u8*) { g.Write<u8>(c.r4.u32, file.bytes.at(file.cursor++) ? 1 : 0); });
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameReadFromChunk)).Does([&](PPCContext& c, u8*) {
    const u32 block = c.r3.u32, length = file.TakeWord();
    for (u32 i = 0; i < length; ++i) g.Write<u8>(block + i, file.bytes.at(file.cursor++));
    const u32 pair = file.TakeWord();
    g.Write<u32>(block + 36, pair);
  });
  // The file holds the translation first, yet it belongs in the last row, at +48. Three words are
  // written per row and the fourth lane is left alone.
  env.FakeAt(0x820E82C0).Does([&](PPCContext& c, u8*) {
    for (const u32 row : {48u, 0u, 16u, 32u}) {
      for (u32 i = 0; i < 3; ++i) g.Write<u32>(c.r3.u32 + row + 4 * i, file.TakeWord());
    }
  });
  const u32 stream = env.Alloc(32);
  // Values count upward across the three records, so a value tells its place in the file and a
  // swapped or skipped field shows at once.
  u32 next = 0x100;
  const auto words = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) file.Word(next++);
  };
  // Each word from the file lands where the layout puts it: value = file order.
  const auto expect = [&](u32 record, std::vector<std::pair<u32, u32>> fields) {
    for (const auto& [at, value] : fields) EXPECT_EQ(g.Read<u32>(record + at), value) << "+" << at;
  };

  // The bone's matrix starts at +16, so the translation 0x100 lands at 16 + 48 = 64 and the first
  // row, 0x103, at +16.
  file.Word(0xB0);
  words(12);  // translation, then three rows
  file.Name("hip", 3, 4);
  const u32 bone = env.Alloc(128);
  env.Call(AddressOf(guest::input::routine::ReadBoneRecord), bone, stream);
  expect(bone, {{0, 0xB0}, {64, 0x100}, {72, 0x102}, {16, 0x103}, {24, 0x105}, {48, 0x109}, {56, 0x10B}});
  EXPECT_EQ(Text(bone + 80), "hip");
  EXPECT_EQ(g.Read<u32>(bone + 116), 0x00030004u);

  // A locator begins with its name, unlike a bone. Its matrix starts at +48, and the nine words
  // after it run from 0x118 at +112 to 0x120 at +152.
  file.Name("eye", 0, 0);
  file.Word(0xC1);
  words(12);
  words(9);
  const u32 locator = env.Alloc(160);
  env.Call(AddressOf(guest::input::routine::ReadLocatorRecord), locator, stream);
  EXPECT_EQ(Text(locator), "eye");
  expect(locator, {{40, 0xC1}, {96, 0x10C}, {48, 0x10F}, {88, 0x117}, {112, 0x118}, {120, 0x11A}, {128, 0x11B},
                   {152, 0x120}});

  // An item has two matrices, at +48 and +112, so their translations 0x121 and 0x12D land at +96
  // and +160. The remaining words start with 0x139 at +176.
  file.Name("hat", 0, 0);
  file.Word(0xD2);
  words(12);
  words(12);
  words(2);
  words(6);
  file.Byte(7);
  const u32 item = env.Alloc(240);
  env.Call(AddressOf(guest::input::routine::ReadItemRecord), item, stream);
  EXPECT_EQ(Text(item), "hat");
  expect(item, {{40, 0xD2}, {96, 0x121}, {48, 0x124}, {160, 0x12D}, {112, 0x130}, {152, 0x138}, {176, 0x139},
                {180, 0x13A}, {192, 0x13B}, {200, 0x13D}, {208, 0x13E}, {216, 0x140}});
  EXPECT_EQ(g.Read<u8>(item + 224), 1);
  // The three readers share one file, so together they must take exactly what was written, with no
  // byte left over.
  EXPECT_EQ(file.cursor, file.bytes.size());
}

TEST_F(ModelDefinitionTest, MemberWalkReportsMarkedMembersAndDescendsIntoTheRest) {
  Build({{"body", {0}, {}}});
  Bind();
  std::vector<std::string> walk;
  auto& callback = env.AddFake("callback").Does([&](PPCContext& c, u8*) {
    // Numbers stand in for addresses to keep the log readable: 0 is the model, 1 the part record
    // and 9 something unexpected.
    walk.push_back("edge " + std::to_string(c.r4.u32 == model_object ? 0 : c.r4.u32 == Record(0) ? 1 : 9));
  });
  auto& descend = env.AddFake("descend").Does([&](PPCContext& c, u8*) {
    walk.push_back("walk " + std::to_string(c.r3.u32 == model_object ? 0 : c.r3.u32 == Record(0) ? 1 : 2));
    EXPECT_EQ(c.r5.u32, def);
  });
  env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag)).Does([&](PPCContext&, u8*) { walk.push_back("self"); });
  // Every object counts as shared; the model carries the walk's mark.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  const u32 table = Table({{11, descend.address()}});
  g.Write<u32>(model_object, table);
  // Shares the bit 0x00100000 with the mask passed to the walk, so the model is reported through
  // the callback and not entered. The locator and the record lack the mark and are entered
  // instead.
  g.Write<u32>(model_object + 56, 0x00300000);
  g.Write<u32>(Record(0), table);
  const u32 locators = g.Read<u32>(def + definition::kLocators);
  g.Write<u32>(g.Read<u32>(locators), table);
  // A null locator must be passed over, which is why "walk 2" appears once for the two slots.
  g.Write<u32>(locators + 4, 0);
  env.Call(AddressOf(guest::input::routine::Class44VisitMembers), def, 0x00100000u, 0u, callback.address(), 0u, 0u);
  EXPECT_EQ(walk, (std::vector<std::string>{"self", "edge 0", "walk 2", "walk 1"}));
}

TEST_F(ModelDefinitionTest, DestructorReleasesInReverseOrder) {
  std::vector<std::string> order;
  // Keyed by the field's offset in the definition. An offset not listed yields an empty string,
  // which would break the comparison of the order.
  std::map<u32, std::string> fields = {{160, "map"}, {156, "names"}, {144, "third"}, {136, "parts"},
                                       {128, "locators"}, {96, "handles"}};
  const u32 d = env.Alloc(168);
  // One double stands in for both release routines, so the order is recorded across the two kinds
  // of array.
  for (const u32 routine : {AddressOf(guest::core::routine::FreeCountedArray), AddressOf(guest::core::routine::DeleteOwnedPtrArray)}) {
    env.FakeAt(routine).Does([&, d](PPCContext& c, u8*) { order.push_back(fields[c.r3.u32 - d]); });
  }
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    // By the time the base part is destroyed the object must already carry the root class's table,
    // so that virtual calls from there no longer reach the derived class.
    EXPECT_EQ(g.Read<u32>(c.r3.u32), guest::core::title::kRootClassAVtable);
    order.push_back("base");
  });
  const u32 companion = env.Alloc(28);
  // The companion is deleted through its own table, so it appears in deleted and not in order. Its
  // field must also end up null.
  g.Write<u32>(companion, destroyed_table);
  g.Write<u32>(d + definition::kCompanion, companion);
  env.Call(AddressOf(guest::input::routine::Class44Destroy), d);
  EXPECT_EQ(deleted, (std::vector<u32>{companion}));
  EXPECT_EQ(g.Read<u32>(d + definition::kCompanion), 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"map", "names", "third", "parts", "locators", "handles", "base"}));
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
