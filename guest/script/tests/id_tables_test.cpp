// Id tables, key lists, key-pair scans and slot-keyed members over counted
// arrays: the default entry, stale ids, the count word's top bits read
// masked or as a signed count, and the first match winning.
#include <gtest/gtest.h>

#include <vector>

#include "guest/script/tests/object_world.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;

class IdTablesTest : public testing::ObjectWorldTest {
 protected:
  u32 Entry(u32 at, u32 word, u32 at2 = 0, u32 word2 = 0) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + at, word);
    if (at2 != 0) g.Write<u32>(e + at2, word2);
    return e;
  }
};

TEST_F(IdTablesTest, IdTablesFindByTheLowBitsCheckTheWholeIdAndAnswerTheDefaultEntry) {
  struct Table {
    u32 find, contains, remove, array, default_entry, id_word;
  };
  const Table tables[] = {
      {AddressOf(routine::IdTableFind), 0, AddressOf(routine::IdTableRemove), 96, 112, 8},
      {AddressOf(routine::IdTableFindObject), AddressOf(routine::IdTableContainsObject), AddressOf(routine::IdTableRemoveObject), 136, 144, 56},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.array);
    const u32 owner = env.Alloc(256);
    EXPECT_EQ(env.Call<u32>(t.find, owner, 0x7FFFFFFFu), owner + t.default_entry) << "null array";
    const u32 a = Entry(t.id_word, 0x00050000), b = Entry(t.id_word, 0x00070002);
    // Slot 1 empty, slot 2 holds b; the count word's header bits are not
    // part of the count.
    g.Write<u32>(owner + t.array, Counted({a, 0, b}, 0xC0000000));
    struct Case {
      u32 id, want;
    };
    const Case cases[] = {{0x00050000, a}, {0x00070002, b}, {0x00060002, 0} /* stale: slot reused */, {0x00050001, 0},
                          {0x00000003, 0} /* past the count */, {0, 0}, {0x7FFFFFFF, owner + t.default_entry}};
    for (const Case& c : cases) {
      EXPECT_EQ(env.Call<u32>(t.find, owner, c.id), c.want) << std::hex << c.id;
      if (t.contains != 0) {
        EXPECT_EQ(env.Call<u32>(t.contains, owner, c.id), c.want != 0 ? 1u : 0u) << std::hex << c.id;
      }
    }
    // Removal empties the slot and keeps the count; an entry whose slot is
    // past the count changes nothing.
    env.Call(t.remove, owner, b);
    EXPECT_EQ(env.Call<u32>(t.find, owner, 0x00070002u), 0u);
    const u32 data = g.Read<u32>(owner + t.array);
    EXPECT_EQ(g.Read<u32>(data - 4), 0xC0000003u);
    const u32 far = Entry(t.id_word, 0x00010009);
    g.Write<u32>(data + 12, 0x5A5A5A5A);  // the word after the array
    env.Call(t.remove, owner, far);
    EXPECT_EQ(g.Read<u32>(data + 12), 0x5A5A5A5Au);
    EXPECT_EQ(g.Read<u32>(data), a);
  }
}

TEST_F(IdTablesTest, KeyListsAnswerTheLowestIndexReadingTheirCountsTheirOwnWay) {
  const u32 table = env.Alloc(160);
  const u32 x = Entry(8, 40), y = Entry(8, 41);
  struct Case {
    const char* name;
    u32 bits;
    s32 keyed, a, b;  // index of key 41 in +108, of 7 in +116 and +124
  };
  const Case cases[] = {{"plain", 0, 1, 1, 0},
                        {"bit 30: masked in the key lists", 0x40000000, 1, 1, 0},
                        {"bit 31: masked in the key lists, a negative keyed count", 0x80000000, -1, 1, 0}};
  for (const Case& c : cases) {
    // The keyed list is read whole: with bit 30 it would run far past its
    // data, so that case gives it no header bits.
    g.Write<u32>(table + 108, Counted({x, y, y}, c.bits == 0x40000000 ? 0 : c.bits));
    g.Write<u32>(table + 116, Counted({3, 7, 7}, c.bits));
    g.Write<u32>(table + 124, Counted({7, 7}, c.bits));
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyedObject), table, 41u), c.keyed) << c.name;
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyA), table, 7u), c.a) << c.name;
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyB), table, 7u), c.b) << c.name;
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyA), table, 9u), -1) << c.name;
  }
  g.Write<u32>(table + 108, 0);
  g.Write<u32>(table + 116, 0);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyedObject), table, 41u), -1) << "no list";
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::IndexOfKeyA), table, 7u), -1) << "no list";
}

TEST_F(IdTablesTest, KeyPairScansSkipNullsTakeTheFirstMatchAndTreatATopBitAsEmpty) {
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 1);
  g.Write<u32>(key + 4, 2);
  const u32 miss = Entry(8, 1, 12, 3), hit = Entry(8, 1, 12, 2), later = Entry(8, 1, 12, 2);
  struct Scan {
    u32 address, array;
    bool entry;  // answers the entry, else 1
  };
  const Scan scans[] = {{AddressOf(routine::HasEntryWithKeyPair), 128, true},
                        {AddressOf(routine::HasKeyPairEntryAt20), 20, false},
                        {AddressOf(routine::HasKeyPairEntryAt64), 64, false},
                        {AddressOf(routine::HasKeyPairEntryAt112), 112, false}};
  struct Case {
    std::vector<u32> entries;
    u32 bits;
    u32 found;
  };
  const Case cases[] = {{{miss, 0, hit, later}, 0, hit}, {{miss}, 0, 0}, {{hit}, 0x80000000, 0}, {{}, 0, 0}};
  for (const Scan& s : scans) {
    for (const Case& c : cases) {
      const u32 owner = env.Alloc(160);
      g.Write<u32>(owner + s.array, Counted(c.entries, c.bits));
      const u32 want = c.found == 0 ? 0 : (s.entry ? c.found : 1);
      EXPECT_EQ(env.Call<u32>(s.address, owner, key), want) << s.array << " " << c.entries.size();
    }
    EXPECT_EQ(env.Call<u32>(s.address, env.Alloc(160), key), 0u) << "no array";
  }
}

TEST_F(IdTablesTest, SlotKeyedMembersAnswerTheMemberOffsetPlacesOn) {
  const u32 owner = env.Alloc(128);
  const u32 keyed = Entry(52, 0x00030001), next = Entry(52, 0), last = Entry(52, 0x00040003);
  g.Write<u32>(owner + 96, Counted({0x1111, keyed, next, last}));
  struct Case {
    u32 key;
    s32 offset;
    u32 want;
  };
  const Case cases[] = {
      {0x00030001, 0, keyed}, {0x00030001, 1, next}, {0x00030001, 2, last},
      {0x00030001, 3, 0},   // past the count
      {0x00030001, -1, 0x1111},  // the word before the keyed member
      {0x00030001, -2, 0},  // before the array
      {0x00040003, 1, 0},   // the last member has no next one
      {0x00050001, 0, 0},   // stale key
      {0x00000002, 0, 0},   // slot 2 carries no key
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindMemberBySlotKey), owner, c.key, c.offset), c.want) << std::hex << c.key << " " << std::dec << c.offset;
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::HasMemberBySlotKey), owner, c.key, c.offset), c.want != 0 ? 1u : 0u) << std::hex << c.key;
  }
  g.Write<u32>(g.Read<u32>(owner + 96) - 4, 0x80000004);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindMemberBySlotKey), owner, 0x00030001u, 0), 0u) << "a set bit 31 is a negative count";
}

}  // namespace
}  // namespace corvale::guest::script
