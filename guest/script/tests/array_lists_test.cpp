// Lists of counted arrays in the loading world's heap: the text-block resize
// (same count, grow, shrink, counts that cannot be had), the three list
// copies (in place, reallocated, onto themselves, without room), the
// raw-word list load and the name tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::lists {
namespace {

namespace sr = guest::script::routine;

class ArrayListsTest : public script::testing::ManagedObjectsTest {
 protected:
  // A counted array of `n` 512-byte blocks, block i starting with unit `first + i`.
  u32 Blocks(u32 n, u16 first) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 512 * n);
    g.Write<u32>(block, n);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u16>(block + 4 + 512 * i, static_cast<u16>(first + i));
      g.Write<u16>(block + 4 + 512 * i + 2, 0);
    }
    return block + 4;
  }
  std::u16string Text(u32 at) {
    std::u16string t;
    for (u32 i = 0; i < 300; ++i) {
      const u16 u = g.Read<u16>(at + 2 * i);
      if (u == 0) break;
      t.push_back(u);
    }
    return t;
  }
  u32 WText(const std::u16string& t) {
    const u32 at = New(2 * static_cast<u32>(t.size()) + 2);
    for (size_t i = 0; i <= t.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < t.size() ? t[i] : 0);
    return at;
  }
};

TEST_F(ArrayListsTest, TextBlockListsResizeWithTheirOwnCopiesOfTheFill) {
  const u32 list = New(4), fill = New(4);
  g.Write<u32>(fill, Blocks(2, 0x41));
  g.Write<u32>(list, Array({Blocks(1, 0x61)}));
  const u32 before = g.Read<u32>(list), in_use = InUse();
  EXPECT_EQ(TextBlockListResize(g, list, 1, fill), 1u);
  EXPECT_EQ(g.Read<u32>(list), before) << "the same count keeps the list";
  EXPECT_EQ(InUse(), in_use) << "and allocates nothing";

  EXPECT_EQ(TextBlockListResize(g, list, 3, fill), 1u);
  std::vector<u32> rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Text(rows[0]), u"a");
  for (const u32 grown : {rows[1], rows[2]}) {
    ASSERT_EQ(g.Read<u32>(grown - 4) & 0x3FFFFFFF, 2u);
    EXPECT_EQ(Text(grown), u"A");
    EXPECT_EQ(Text(grown + 512), u"B");
    EXPECT_NE(grown, g.Read<u32>(fill));
  }
  EXPECT_NE(rows[1], rows[2]) << "each new element is its own copy";

  EXPECT_EQ(TextBlockListResize(g, list, 1, fill), 1u);
  rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0]), u"a");
  EXPECT_EQ(InUse(), in_use) << "the dropped elements and the old lists are freed";

  // A count past 32 bits of memory keeps the list; -1 empties it.
  EXPECT_EQ(TextBlockListResize(g, list, 0x7FFFFFFF, fill), 0u);
  EXPECT_EQ(Elements(g.Read<u32>(list)).size(), 1u);
  EXPECT_EQ(TextBlockListResize(g, list, -1, fill), 1u);
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_TRUE(env.traps().empty());
}

// The three copies differ only in their element copy: each case makes a
// source element and reads an element back as words. The raw-word and U16
// copies run through their guest addresses, as the scene renderer's Class29
// copy and the U16 grid's copy reach them.
struct CopyCase {
  const char* name;
  void (*assign)(Guest& g, u32 destination, u32 source);
  u32 address;  // 0: called as a host function
};
const CopyCase kCopies[] = {{"float", FloatArrayListAssign, 0},
                            {"raw", nullptr, AddressOf(sr::OwnedArrayAssign)},
                            {"u16", nullptr, AddressOf(sr::CopyRecordAt12)}};

TEST_F(ArrayListsTest, ListCopiesReuseEqualCountsReallocateOthersAndIgnoreThemselves) {
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.name);
    const auto assign = [&](u32 d, u32 s) {
      if (c.address == 0) return c.assign(g, d, s);
      if (c.address == AddressOf(sr::CopyRecordAt12)) {
        EXPECT_EQ(env.Call<u32>(c.address, d, s), d) << "the U16 copy answers its destination";
      } else {
        env.Call(c.address, d, s);
      }
    };
    const bool halves = std::string(c.name) == "u16";
    const auto element = [&](std::vector<u32> v) {
      if (!halves) return Array(v);
      const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 2 * static_cast<u32>(v.size()));
      g.Write<u32>(block, static_cast<u32>(v.size()));
      for (size_t i = 0; i < v.size(); ++i) g.Write<u16>(block + 4 + 2 * static_cast<u32>(i), static_cast<u16>(v[i]));
      return block + 4;
    };
    const auto values = [&](u32 array) {
      std::vector<u32> v;
      for (u32 i = 0; array != 0 && i < (g.Read<u32>(array - 4) & 0x3FFFFFFF); ++i) {
        v.push_back(halves ? g.Read<u16>(array + 2 * i) : g.Read<u32>(array + 4 * i));
      }
      return v;
    };
    const u32 dst = New(4), src = New(4);
    g.Write<u32>(src, Array({element({1, 2}), element({3})}));
    g.Write<u32>(dst, Array({element({7, 8}), element({9, 9, 9})}));
    const u32 block = g.Read<u32>(dst), kept = g.Read<u32>(block);
    assign(dst, src);
    EXPECT_EQ(g.Read<u32>(dst), block) << "equal counts keep the list block";
    EXPECT_EQ(g.Read<u32>(block), kept) << "and an element of the same length";
    std::vector<u32> rows = Elements(g.Read<u32>(dst));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(values(rows[0]), (std::vector<u32>{1, 2}));
    EXPECT_EQ(values(rows[1]), (std::vector<u32>{3}));

    // Another count: a new list, each element copied at its own length.
    g.Write<u32>(src, Array({element({4}), element({}), element({5, 6, 7})}));
    assign(dst, src);
    rows = Elements(g.Read<u32>(dst));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(values(rows[0]), (std::vector<u32>{4}));
    EXPECT_EQ(values(rows[1]), (std::vector<u32>{}));
    EXPECT_EQ(values(rows[2]), (std::vector<u32>{5, 6, 7}));
    EXPECT_NE(rows[2], Elements(g.Read<u32>(src))[2]);

    // Onto itself, or from a member sharing the list: nothing changes.
    const u32 alias = New(4), list = g.Read<u32>(dst);
    g.Write<u32>(alias, list);
    const u32 in_use = InUse();
    assign(dst, dst);
    assign(dst, alias);
    EXPECT_EQ(g.Read<u32>(dst), list);
    EXPECT_EQ(values(Elements(g.Read<u32>(dst))[2]), (std::vector<u32>{5, 6, 7}));
    EXPECT_EQ(InUse(), in_use);

    // No room for the new list: the destination is left empty.
    env.FakeAt(AddressOf(sr::NewPointerArray)).Returns(0);
    g.Write<u32>(src, Array({element({1})}));
    assign(dst, src);
    EXPECT_EQ(g.Read<u32>(dst), 0u);
    env.RestoreLinked(AddressOf(sr::NewPointerArray));
    // An empty source empties the destination.
    g.Write<u32>(dst, Array({element({1})}));
    g.Write<u32>(src, 0);
    assign(dst, src);
    EXPECT_EQ(Elements(g.Read<u32>(dst)).size(), 0u);
  }
  EXPECT_EQ(U16ArrayListAssign(g, 0x1000, 0x1000), 0x1000u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ArrayListsTest, RawListsLoadEachArrayOrRefuseACountTheFileCannotHold) {
  std::vector<u32> read;
  env.FakeAt(AddressOf(guest::render::routine::ReadRawArrayA)).Does([&](PPCContext& c, u8*) {
    const u32 slot = c.r3.u32, handle = g.Read<u32>(c.r4.u32);  // before the nested read reuses the registers
    read.push_back(slot);
    const u32 word = NextWord(handle);
    g.Write<u32>(slot, Array({word}));
  });
  script::testing::Writer w;
  w.Header();
  w.Word(2);
  w.Word(0xA);
  w.Word(0xB);
  w.Word(0x40000000);  // more arrays than the rest holds
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  ASSERT_NE(stream, 0u);
  const u32 reader = ReaderOver(stream), list = New(4);
  RawArrayListLoad(g, list, reader);
  std::vector<u32> rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(read, (std::vector<u32>{g.Read<u32>(list), g.Read<u32>(list) + 4}));
  EXPECT_EQ(Elements(rows[0]), (std::vector<u32>{0xA}));
  EXPECT_EQ(Elements(rows[1]), (std::vector<u32>{0xB}));
  RawArrayListLoad(g, list, reader);
  EXPECT_EQ(g.Read<u32>(list), 0u) << "the damaged count creates no array";
  EXPECT_EQ(read.size(), 2u);
  EXPECT_NE(NextWord(stream), 0x5E5E5E5Eu) << "and the stream is at its end";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ArrayListsTest, NameTablesHoldEachObjectsTextOrTheDefaultName) {
  // Handles 1 and 2 name objects with texts, 3 an object without one; any
  // other handle is dead.
  const std::u16string long_name(300, u'x');
  std::map<u32, u32> objects;
  for (const auto& [handle, text] : std::vector<std::pair<u32, u32>>{{1, WText(u"left")}, {2, WText(long_name)}, {3, 0}}) {
    objects[handle] = New(28);
    g.Write<u32>(objects[handle] + 24, text);
  }
  env.FakeAt(AddressOf(sr::ObjectHandleTableResolveTyped)).Does([&](PPCContext& c, u8*) {
    const auto it = objects.find(g.Read<u32>(c.r3.u32));
    c.r3.u64 = it != objects.end() ? it->second : 0;
  });
  const auto group = [&](std::vector<u32> handles) {
    const u32 items = world.Alloc(world.ArenaOf(heap), 4 + 8 * static_cast<u32>(handles.size()));
    g.Write<u32>(items, static_cast<u32>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) {
      g.Write<u32>(items + 4 + 8 * static_cast<u32>(i), handles[i]);
      g.Write<u32>(items + 8 + 8 * static_cast<u32>(i), 0);
    }
    const u32 record = New(16);
    g.Write<u32>(record + 12, items + 4);
    return record;
  };
  const u32 dst = New(4), src = New(4);
  g.Write<u32>(src, Array({group({1, 9, 2, 3}), group({})}));
  BuildNameTables(g, dst, src);
  const std::vector<u32> tables = Elements(g.Read<u32>(dst));
  ASSERT_EQ(tables.size(), 2u);
  const u32 t = tables[0];
  ASSERT_EQ(g.Read<u32>(t - 4) & 0x3FFFFFFF, 4u);
  const std::u16string fallback = Text(guest::script::title::kDefaultName);
  EXPECT_EQ(Text(t), u"left");
  EXPECT_EQ(Text(t + 512), fallback) << "a dead handle";
  EXPECT_EQ(Text(t + 1024), long_name.substr(0, 255)) << "cut to 255 units";
  EXPECT_EQ(g.Read<u16>(t + 1024 + 510), 0u) << "and its terminator, inside the block";
  EXPECT_EQ(Text(t + 1536), fallback) << "an object without a text";
  EXPECT_EQ(tables[1] == 0 ? 0u : g.Read<u32>(tables[1] - 4) & 0x3FFFFFFF, 0u) << "an empty group, an empty table";

  g.Write<u32>(src, 0);
  BuildNameTables(g, dst, src);
  EXPECT_EQ(Elements(g.Read<u32>(dst)).size(), 0u) << "no groups, no tables";
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::lists
