// The unary element classes, the two-reference elements, Class163 and
// Class121 through their guest addresses: both load forms over archives
// written by the core's writer, copies, destructors, descriptions and
// display texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/small_class_virtuals.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;

// Written after the last chunk of an archive. Reading it back at the end shows that the loads
// together consumed exactly their own chunks.
constexpr u32 kMarker = 0x5E5E5E5E;
// Fills new objects, so a member that a load or method left alone still reads as this value.
constexpr u32 kFill = 0xEEEEEEEE;
// These four are the base-level loads the cases name. The tests put fakes at their addresses,
// which lets a case decide whether the base succeeds and shows when it was called.
constexpr u32 kRootBase = AddressOf(guest::objects::routine::RootObjectLoad);
constexpr u32 kVersion1Base = AddressOf(guest::render::routine::LoadVersion1Chunk);
constexpr u32 kEmptySized = AddressOf(guest::script::routine::LoadEmptySizedChunk);
constexpr u32 kNodeSized = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);

class UnaryElementsTest : public ScriptLoadTest {
 protected:
  // Takes the block from the arena of the fixture's heap and fills it whole, vtable word included.
  // The size should be a multiple of 4, since the fill goes word by word.
  u32 NewObject(u32 size = 32) {
    const u32 o = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(o + b, kFill);
    return o;
  }
  // A member reader that takes one word of the chunk and notes it.
  void Reads(u32 address, const char* what) {
    env.FakeAt(address).Does([this, what](PPCContext& c, u8* b) {
      // Works on the registers of the running call, so reading the word advances the same reader
      // that the tested load is using.
      Guest guest(c, b);
      const u32 member = c.r3.u32, word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
      // The member is noted by its offset from the current object, so a test must set that member
      // before it starts the load.
      events.push_back(fmt::format("{} +{} {}", what, member - object, guest.Read<u32>(word)));
    });
  }
  void Notes(u32 address, const char* what, u64 result = 0) {
    env.FakeAt(address).Does([this, what, result](PPCContext& c, u8*) {
      events.push_back(what);
      // Sets the result register, which the versioned loads take as the base's success or failure.
      c.r3.u64 = result;
    });
  }
  std::string Narrow(u32 text) { return reinterpret_cast<const char*>(g.Host(text)); }
  std::u16string Wide(u32 text) {
    std::u16string out;
    // Reading stops at the terminator, or after 512 characters when there is none, so a text
    // without an end fails a comparison and doesn't run on through memory.
    for (u32 i = 0; i < 512; ++i) {
      const u16 c = g.Read<u16>(text + 2 * i);
      if (c == 0) break;
      out.push_back(static_cast<char16_t>(c));
    }
    return out;
  }

  std::vector<std::string> events;
  u32 object = 0;
};

// ---------------------------------------------------------------------------
// Versioned loads: the class's version over its base level, the members in
// file order (words read in place, children and owned objects by their
// readers); another version and a failing base are skipped whole.

TEST_F(UnaryElementsTest, VersionedLoadsTakeTheirVersionAndReadTheMembersInFileOrder) {
  struct Case {
    const char* what;
    u32 load, version, base;
    std::vector<std::pair<u32, char>> fields;  // offset, 'w' word / 'c' child / 'o' owned object
  };
  // The fields are listed in file order, which isn't always offset order: Class293 reads +24
  // before +20, and Class296 reads +12 before +8.
  const Case cases[] = {
      {"Class370", 0x821783D8, 1, kVersion1Base, {{8, 'w'}}},
      {"Class452", 0x82178470, 1, kRootBase, {{8, 'c'}, {12, 'w'}}},
      {"Class388", 0x821786C8, 3, kVersion1Base, {{8, 'w'}, {12, 'c'}, {16, 'w'}}},
      {"Class293", 0x82178C40, 1, kRootBase, {{8, 'c'}, {12, 'c'}, {16, 'w'}, {24, 'o'}, {20, 'w'}}},
      {"Class296", 0x821790E8, 1, kRootBase, {{12, 'w'}, {8, 'c'}}},
      {"Class248", 0x8217AF70, 10, kRootBase, {{12, 'w'}, {8, 'c'}}},
      {"Class163", 0x82182238, 2, kRootBase, {{8, 'c'}, {12, 'w'}}},
      {"two references", 0x8217C400, 1, kVersion1Base, {{8, 'w'}, {12, 'c'}, {16, 'o'}}},
  };
  // Both fakes take exactly one word, so a child or an owned object costs the same in the archive
  // as a plain word and one writer loop serves the fields of every kind.
  Reads(AddressOf(guest::script::routine::LoadVersionedMemberChunk), "child");
  Reads(AddressOf(guest::core::routine::InstantiateOwnedRef), "object");
  struct Chunk {
    u32 version, base;
    bool loads;
  };
  const auto chunks_of = [](const Case& c) {
    const u32 other = c.version == 1 ? 2 : 1;
    // Three chunks for each class: its own version over a working base, a wrong version, and its
    // own version over a failing base. Class388, with version 3, gets 3, 1 and 3.
    return std::vector<Chunk>{{c.version, 1, true}, {other, 1, false}, {c.version, 0, false}};
  };
  // One archive: every case's three chunks, then the marker.
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    for (const Chunk& k : chunks_of(c)) {
      const size_t at = w.Begin(k.version);
      // The numbers follow the file position, not the offset. For Class293 the word at +20 is the
      // fifth field, so it must read 104.
      for (u32 i = 0; i < c.fields.size(); ++i) w.Word(100 + i);
      w.End(at);
    }
  }
  w.Word(kMarker);
  // One handle is used for the whole run, so the loops below must take the chunks in the order
  // they were written.
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Chunk& k : chunks_of(c)) {
      // Shows version and base as one number in a failure, for example 31 for version 3 with a
      // working base.
      SCOPED_TRACE(k.version * 10 + k.base);
      object = NewObject();
      events.clear();
      Notes(c.base, "base", k.base);
      // The result counts by its low byte. A chunk that isn't accepted must answer 0 and still
      // leave the reader at the next chunk, or the following cases would read wrong words.
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, heap) & 0xFF, k.loads ? 1u : 0u);
      std::vector<std::string> want;
      // A chunk of another version is turned down before the base is asked, while a failing base
      // is of course called and so does appear.
      if (k.version == c.version) want.push_back("base");
      for (u32 i = 0; i < c.fields.size(); ++i) {
        const auto [offset, kind] = c.fields[i];
        if (kind == 'w') {
          // After a rejected chunk the word must still hold the fill, so nothing may be stored
          // before the version and the base have been accepted.
          EXPECT_EQ(g.Read<u32>(object + offset), k.loads ? 100 + i : kFill) << "+" << offset;
        } else if (k.loads) {
          want.push_back(fmt::format("{} +{} {}", kind == 'c' ? "child" : "object", offset, 100 + i));
        }
      }
      EXPECT_EQ(events, want);
    }
  }
  EXPECT_EQ(NextWord(handle), kMarker) << "each chunk ends after its trailing word";
}

// ---------------------------------------------------------------------------
// Sized loads: the base level, then the members in the versioned order;
// scalars go to the trace hook only, children to their own blocks, an owned
// object (a borrowed one as null) straight into the outer block.

TEST_F(UnaryElementsTest, SizedLoadsPassTheirMembersInOrderAndEndWhereTheBlocksEnd) {
  const u32 owned = env.Alloc(16);
  struct Case {
    const char* what;
    u32 sized, base;
    std::vector<std::string> events;
  };
  // The traced numbers come from the fill below, 0xC0 plus the offset: C8 is the word at +8, CC at
  // +12, D0 at +16 and D4 at +20.
  const Case cases[] = {
      {"Class388", 0x82178650, kNodeSized, {"base", "trace C8", "member +12", "trace D0"}},
      {"Class293", 0x82178B90, kEmptySized,
       {"base", "member +8", "member +12", "trace D0", fmt::format("object {:X}", owned), "trace D4"}},
      {"Class296", 0x82179070, kEmptySized, {"base", "trace CC", "member +8"}},
      {"Class396", 0x821792C8, kEmptySized, {"base", "member +8", "trace CC"}},
      {"Class248", 0x8217AEF8, kEmptySized, {"base", "trace CC", "member +8"}},
      {"Class163", 0x821821C0, kEmptySized, {"base", "member +8", "trace CC"}},
      {"two references", 0x8217C378, kNodeSized, {"base", "trace C8", "member +12", "object 0"}},
  };
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([this](PPCContext& c, u8*) {
    events.push_back(fmt::format("member +{}", c.r3.u32 - object));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([this](PPCContext& c, u8*) {
    // Records the object handed over, not where it is kept, so a borrowed reference shows up as 0.
    events.push_back(fmt::format("object {:X}", c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  Writer w;
  w.Header();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The blocks are empty because the member loaders are faked and take nothing; what counts is
    // that each load opens and closes its own block.
    w.BeginSized();
    w.EndSized();
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    object = NewObject();
    for (u32 b = 8; b < 32; b += 4) g.Write<u32>(object + b, 0xC0 + b);
    g.Write<u32>(object + 24, owned);
    // The low bit marks the reference at +16 as borrowed, and the load must then pass on 0. The
    // next line restores a plain 0xD0 for the classes that keep a word there.
    g.Write<u32>(object + 16, 0xD0 | 1);  // a borrowed reference where the class has one
    if (std::string(c.what) != "two references") g.Write<u32>(object + 16, 0xD0);
    events.clear();
    Notes(c.base, "base");
    env.Call(c.sized, object, handle);
    EXPECT_EQ(events, c.events) << c.what;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// ---------------------------------------------------------------------------
// Copies: words as they are, references through the owned-pointer
// assignment, so a reference not owned stays not owned (nothing cloned) and
// an owned one is cloned; Class233's copy casts first and copies nothing from another class.

TEST_F(UnaryElementsTest, CopiesCarryOwnershipMarksWithTheirReferences) {
  struct Case {
    const char* what;
    u32 assign;
    std::vector<u32> words, slots;
  };
  // Words are copied as they stand; slots are references in the order they must be assigned. The
  // first slot of each row is given a borrowed reference.
  const Case cases[] = {
      {"Class293", 0x82178FB0, {16, 20}, {8, 12, 24}},
      {"Class278", 0x82179AC0, {8, 12, 16, 20}, {24}},
      {"two references", 0x8217C6A0, {8}, {12, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 source = NewObject(), copy = NewObject();
    for (const u32 at : c.words) g.Write<u32>(source + at, 0x100 + at);
    // The destination's references start out as borrowed pointers to itself, so the assignment has
    // a valid old value and nothing to release.
    for (const u32 at : c.slots) g.Write<u32>(copy + at, copy | 1);
    // The first reference borrowed, the others owned leaves.
    const u32 borrowed = NewLeaf(1);
    g.Write<u32>(source + c.slots[0], borrowed | 1);
    // Each owned leaf carries its slot's offset as its value, so a clone can be traced back to the
    // slot it came from.
    for (size_t i = 1; i < c.slots.size(); ++i) g.Write<u32>(source + c.slots[i], NewLeaf(c.slots[i]));
    // Forgets what was logged while the leaves were set up, leaving the copy's own events.
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(c.assign, copy, source), copy);
    for (const u32 at : c.words) EXPECT_EQ(g.Read<u32>(copy + at), 0x100 + at);
    EXPECT_EQ(g.Read<u32>(copy + c.slots[0]) & 1, 1u) << "a reference not owned is not owned in the copy";
    std::vector<std::string> clones;
    for (size_t i = 1; i < c.slots.size(); ++i) {
      const u32 made = g.Read<u32>(copy + c.slots[i]);
      EXPECT_EQ(made & 1, 0u);
      // An owned reference must lead to a new object. Sharing the source's leaf would give it two
      // owners, and both would delete it.
      EXPECT_NE(made, g.Read<u32>(source + c.slots[i]));
      EXPECT_EQ(g.Read<u32>(made + kLeafValue), c.slots[i]);
      clones.push_back(fmt::format("clone {}", c.slots[i]));
    }
    // Class293 expects clones for 12 and 24, in that order. Class278 has a single slot, and that
    // one is borrowed, so its list is empty.
    EXPECT_EQ(log.events, clones);
  }

  // Class233's copy: a Class233 source is copied, any other object is not.
  auto& type = env.AddFake("Class233 type").Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Call<u32>(0x821A59D8); });
  env.PutTitleVtable(0x8200AAD0, {type.address()});
  const u32 class233 = env.Call<u32>(0x821A5958, heap, 0x4444u);
  const u32 other = NewLeaf(9);
  const u32 copy = env.Call<u32>(0x821A5958, heap, 0x4444u);
  g.Write<u32>(class233 + 8, 0x77);
  guest::script::elements::Class233CopyFrom(g, copy, class233);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x77u);
  EXPECT_EQ(g.Read<u32>(copy + 12) & 1, 1u) << "the source's self reference is not owned";
  // Overwritten first, so that a copy from the leaf would be visible: the word must still be 0x55
  // afterwards.
  g.Write<u32>(copy + 8, 0x55);
  guest::script::elements::Class233CopyFrom(g, copy, other);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x55u);
}

// ---------------------------------------------------------------------------
// Destruction: owned references released in the class's order (borrowed
// ones left alone), the root table last; the object freed on flag bit 0 only.

TEST_F(UnaryElementsTest, DestructorsReleaseInOrderAndFreeOnlyOnFlagBitZero) {
  auto& freed = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  struct Case {
    const char* what;
    u32 routine;
    bool deleting;
    u32 own_vtable;  // a body that stores its own table first (0: none)
    std::vector<u32> released;
  };
  // The offsets are in the order of release, which runs from the highest member down to the
  // lowest.
  const Case cases[] = {
      {"Class293 body", 0x82178B40, false, 0, {24, 12, 8}},
      {"Class293 delete", 0x82179020, true, 0, {24, 12, 8}},
      {"Class278 body", 0x82179B20, false, 0x8200A9C4, {24}},
      {"two references delete", 0x8217C6F8, true, 0, {16, 12}},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      // A plain destructor body takes no flags, so a second run with 1 would test nothing new.
      if (!c.deleting && flags == 1) continue;
      SCOPED_TRACE(fmt::format("{} flags {}", c.what, flags));
      object = NewObject();
      for (const u32 at : c.released) g.Write<u32>(object + at, NewLeaf(at));
      const u32 borrowed = NewLeaf(99);
      // Where there are several references the second is made borrowed. For Class293 that is the
      // one at +12, so the leaves at 24 and 8 are deleted and the borrowed one stays out of the
      // log.
      if (c.released.size() > 1) g.Write<u32>(object + c.released[1], borrowed | 1);
      log.events.clear();
      const size_t frees = freed.calls().size();
      if (c.deleting) {
        EXPECT_EQ(env.Call<u32>(c.routine, object, flags), object);
      } else {
        env.Call(c.routine, object);
      }
      std::vector<std::string> want;
      for (size_t i = 0; i < c.released.size(); ++i) {
        if (i != 1) want.push_back(fmt::format("leaf {} deleted", c.released[i]));
      }
      EXPECT_EQ(log.events, want);
      // Whatever table the object had before, its first word must be the root's once destruction
      // is done. Here it starts as the fill.
      EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
      bool freed_object = false;
      // Looks through the calls made since this case began for the object's own address, so that a
      // freed leaf isn't taken for the object.
      for (size_t i = frees; i < freed.calls().size(); ++i) freed_object |= freed.calls()[i].r[0] == object;
      EXPECT_EQ(freed_object, flags == 1);
    }
  }

  // A fresh Class233 points at itself, not owned, through both references:
  // deleting it releases neither.
  const u32 fresh = env.Call<u32>(0x821A5958, heap, 0x4444u);
  EXPECT_EQ(g.Read<u32>(fresh + 8), 0u);
  // Address plus 1: a reference to the object itself with the not-owned mark. Without the mark the
  // destructor would try to delete the object from within its own destruction.
  EXPECT_EQ(g.Read<u32>(fresh + 12), fresh | 1);
  EXPECT_EQ(g.Read<u32>(fresh + 16), fresh | 1);
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(0x8217C6F8, fresh, 0u), fresh);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(g.Read<u32>(fresh), guest::core::title::kRootVtable);

  // Class121: its table, the managed-object destructor, freed on bit 0.
  auto& managed = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy), "managed");
  for (const u32 flags : {0u, 1u}) {
    object = NewObject(92);
    const size_t frees = freed.calls().size();
    env.Call(0x82182468, object, flags);
    // Checked first because the next line takes the last recorded call, which needs at least one.
    ASSERT_FALSE(managed.calls().empty());
    EXPECT_EQ(managed.calls().back().r[0], object);
    EXPECT_EQ(g.Read<u32>(object), guest::script::title::kFloatMemberObjectCVtable);
    // The managed destructor is a fake, so the one possible free is that of the object: none for
    // flags 0, one for flags 1.
    EXPECT_EQ(freed.calls().size() - frees, flags);
  }
}

// ---------------------------------------------------------------------------
// Descriptions into the caller's text, over test texts of the title data.

class UnaryDescribeTest : public UnaryElementsTest {
 protected:
  void SetUp() override {
    UnaryElementsTest::SetUp();
    namespace t = guest::script::title;
    // Short texts, different for each label, make the pieces of a description easy to tell apart.
    // The closing format takes a further text, here the dot, which is why most results end in a
    // bracket and a dot.
    for (const auto& [at, text] : std::vector<std::pair<u32, const char*>>{
             {t::kClass452Label, "L452("}, {t::kClass503Label, "L503("}, {t::kClass296Label, "L296("},
             {t::kClass396Label, "L396("}, {t::kClass388Label, "L388("}, {t::kClass293Label, "L293("},
             {t::kClass293Separator, ","}, {t::kClass248Label, "L248("}, {t::kClass248Closing, "]"},
             {t::kClass163Label, "L163("}, {t::kPlaceholderText, "-"}, {t::kNullReferenceText, "null"},
             {t::kStatusNodeECodeTwoFormat, "two"}, {t::kClosingArgumentFormat, ")%s"},
             {guest::core::title::kLanguageUnknownText, "."}, {guest::core::title::kNoObjectText, "none"}}) {
      env.PutTitleText(at, text);
    }
    vtable = env.Alloc(4 * 32);
    // The describe, name and value methods are slots 25, 7 and 13, that is byte offsets 100, 28
    // and 52 of the table. The other slots aren't given a routine.
    g.Write<u32>(vtable + 4 * 25, describe.address());
    g.Write<u32>(vtable + 4 * 7, name.address());
    g.Write<u32>(vtable + 4 * 13, value.address());
  }
  u32 Child() {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, vtable);
    return e;
  }
  std::string Describe(u32 routine, u32 of) {
    const u32 text = env.Alloc(512);
    // The buffer starts as a one-character text with its terminator, so a result that lacks the
    // leading mark shows that the routine overwrote the text when it should have appended.
    std::memcpy(g.Host(text), "<", 2);
    env.Call(routine, of, text);
    return Narrow(text);
  }

  u32 vtable = 0;
  FakeFunction& describe = env.AddFake("describe").Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText("child"));
  });
  // Unlike the describe fake, this one writes its text to the start of the buffer, six bytes with
  // the terminator.
  FakeFunction& name = env.AddFake("name").Does([](PPCContext& c, u8* b) { std::memcpy(b + c.r4.u32, "named", 6); });
  // Answers 0.0 unless a test sets another number; its call list also shows whether a child was
  // evaluated at all.
  FakeFunction& value = env.AddFake("value").ReturnsFloat(0.0);
};

TEST_F(UnaryDescribeTest, DescriptionsFollowTheirClassesShape) {
  const u32 child = Child();
  struct Case {
    const char* what;
    u32 describe;
    std::vector<std::pair<u32, u32>> words;
    const char* text;
  };
  // The word at +8 picks Class388's text: 0 the null text, 1 the child, 2 the fixed text. In
  // Class293 the word at +20 chooses the first part: 0 describes the child at +8, 1 names the
  // object at +24, and a +24 with its low bit set counts as no object.
  const Case cases[] = {
      {"Class452 empty", 0x821785B8, {{8, 0}}, "<L452(-)."},
      {"Class452 unset", 0x821785B8, {{8, 1}}, "<L452(-)."},
      {"Class452", 0x821785B8, {{8, child}}, "<L452(child)."},
      {"Class503", 0x82178AA8, {{8, child}}, "<L503(child)."},
      {"Class296", 0x82179230, {{8, child}}, "<L296(child)."},
      {"Class396", 0x821793E0, {{8, 0}}, "<L396(-)."},
      {"Class163", 0x82182378, {{8, 0}}, "<L163(-)."},
      {"Class388 mode 0", 0x82178930, {{8, 0}, {12, child}}, "<L388(null)."},
      {"Class388 mode 1", 0x82178930, {{8, 1}, {12, child}}, "<L388(child)."},
      {"Class388 mode 2", 0x82178930, {{8, 2}, {12, child}}, "<L388(two)."},
      {"Class388 mode 1 empty", 0x82178930, {{8, 1}, {12, 0}}, "<L388(-)."},
      {"Class293 child A", 0x82178E70, {{8, child}, {12, 0}, {20, 0}, {24, child}}, "<L293(child,-)."},
      {"Class293 named object", 0x82178E70, {{8, child}, {12, child}, {20, 1}, {24, child}}, "<L293(named,child)."},
      {"Class293 no object", 0x82178E70, {{8, child}, {12, child}, {20, 1}, {24, child | 1}}, "<L293(none,child)."},
      {"Class248 mode 0", 0x8217B0F0, {{8, child}, {12, 0}}, "<L248(child]."},
      {"Class248 mode 1", 0x8217B0F0, {{8, child}, {12, 1}}, "<."},
  };
  for (const Case& c : cases) {
    // A new object for each row, so words the row doesn't list hold the fill and not something
    // from the row before.
    object = NewObject();
    for (const auto& [at, word] : c.words) g.Write<u32>(object + at, word);
    EXPECT_EQ(Describe(c.describe, object), c.text) << c.what;
  }
  // A freshly created Class452 describes as its label, the placeholder and
  // the closing.
  EXPECT_EQ(Describe(0x821785B8, env.Call<u32>(0x8219FFD8, heap, 0x4444u)), "<L452(-).");
}

// ---------------------------------------------------------------------------
// Display texts in 16-bit characters.

TEST_F(UnaryDescribeTest, InertTextMethodsAskTheirSourceAndLeaveEverythingUntouched) {
  const u32 inert[] = {0x82178510, 0x82178780, 0x82178880, 0x82178A00, 0x82178D10,
                       0x82179188, 0x82179340, 0x821A5A48, 0x821A5A98};
  auto& source = env.FakeAt(AddressOf(guest::objects::routine::ReturnZero), "source");
  // Run with both answers of the source, because neither may lead to any output.
  for (const u64 answer : {0u, 1u}) {
    source.Returns(answer);
    for (const u32 routine : inert) {
      SCOPED_TRACE(fmt::format("{:08X} answer {}", routine, answer));
      object = NewObject();
      // A working child is supplied so that a method which did evaluate it would be caught by the
      // check on the value fake.
      g.Write<u32>(object + 8, Child());
      const u32 buffer = env.Alloc(64);
      std::memset(g.Host(buffer), 0xAB, 64);
      const size_t asked = source.calls().size();
      env.Call(routine, object, buffer, 32u);
      // Exactly one question to the source is the only effect expected from these methods.
      EXPECT_EQ(source.calls().size(), asked + 1);
      for (u32 b = 0; b < 64; ++b) ASSERT_EQ(g.Read<u8>(buffer + b), 0xABu) << b;
      // Starts at +12 because +8 holds the child written above.
      for (u32 b = 12; b < 32; b += 4) EXPECT_EQ(g.Read<u32>(object + b), kFill);
      EXPECT_TRUE(value.calls().empty()) << "the child is not evaluated";
    }
  }
}

// Mode 0 evaluates the child (or stands in the title's zero) and gives the
// number text, modes 1-3 the default name text, any other mode an empty
// text; each is the title's empty text here, a test text.
TEST_F(UnaryDescribeTest, Class248DisplayTextByMode) {
  env.PutTitleText(guest::core::title::kEmptyText, "E");
  value.ReturnsFloat(1e20);
  const u32 child = Child();
  struct Case {
    u32 mode, child;
    bool evaluated;
    const char16_t* text;
  };
  // Modes 0 to 3 must give the test text and modes 4 and 5 a bare terminator over the 0xAB fill.
  // The child is evaluated in one row alone: mode 0 with a child present.
  const Case cases[] = {{0, 0, false, u"E"}, {0, child, true, u"E"}, {1, child, false, u"E"}, {2, child, false, u"E"},
                        {3, child, false, u"E"}, {4, child, false, u""}, {5, child, false, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    object = NewObject();
    g.Write<u32>(object + 8, c.child);
    g.Write<u32>(object + 12, c.mode);
    const u32 buffer = env.Alloc(64);
    std::memset(g.Host(buffer), 0xAB, 64);
    // The calls add up over the rows, so the count before the call is taken and the difference
    // checked.
    const size_t evaluated = value.calls().size();
    env.Call(0x8217B010, object, buffer, 16u);
    EXPECT_EQ(Wide(buffer), c.text);
    EXPECT_EQ(value.calls().size() - evaluated, c.evaluated ? 1u : 0u);
  }
}

// The slot name under the low 16 bits of the child's truncated value, at
// most 48 characters with the terminator; a name that is not present gives
// an empty text; a non-zero +12 writes nothing.
TEST_F(UnaryDescribeTest, Class163ShowsTheSlotNameItsChildSelects) {
  const auto put_name = [&](u32 index, const std::string& name) {
    std::vector<u8> bytes(48, 0);
    std::memcpy(bytes.data(), name.data(), std::min<size_t>(48, name.size()));
    // Entries are 48 bytes apart, so index 3 starts at byte 144. The name is padded with zeros, or
    // cut to 48 bytes if it is longer.
    std::memcpy(g.Host(guest::core::title::kSlotNames + 48 * index), bytes.data(), 48);
  };
  put_name(0, "zero");
  put_name(3, "three");
  put_name(5, std::string(48, 'x'));  // fills the whole name, no terminator
  put_name(6, "six");
  // One bit per slot: 0, 3 and 5 are present, which gives 0x29. Slot 6 has a name but no bit, so
  // it must show an empty text.
  g.Write<u16>(guest::core::title::kSlotNameMask, (1u << 0) | (1u << 3) | (1u << 5));
  const u32 child = Child();
  struct Case {
    const char* what;
    u32 child;
    double value;
    u32 word12;
    s32 capacity;
    std::u16string text;
  };
  const std::u16string x47(47, u'x');
  // 3.9 is cut to 3, and 65539 is 0x10003, whose low half is 3 as well. NaN becomes 0x80000000
  // with low half 0, and 1e30 becomes 0x7FFFFFFF with low half 0xFFFF, which names no present
  // slot. A capacity of 4 leaves room for three characters and the terminator.
  const Case cases[] = {
      {"3.9", child, 3.9, 0, 32, u"three"},
      {"65539: low 16 bits", child, 65539.0, 0, 32, u"three"},
      {"no child: the title's zero", 0, 0.0, 0, 32, u"zero"},
      {"NaN: the smallest value", child, std::numeric_limits<double>::quiet_NaN(), 0, 32, u"zero"},
      {"huge: the largest value, not present", child, 1e30, 0, 32, u""},
      {"not present", child, 6.0, 0, 32, u""},
      {"capacity 100 held to 48", child, 5.0, 0, 100, x47},
      {"capacity 4", child, 3.0, 0, 4, u"thr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake's answer is set for each row before the call; the row without a child doesn't
    // depend on it.
    value.ReturnsFloat(c.value);
    object = NewObject();
    g.Write<u32>(object + 8, c.child);
    g.Write<u32>(object + 12, c.word12);
    const u32 buffer = env.Alloc(256);
    std::memset(g.Host(buffer), 0xAB, 256);
    env.Call(0x821822D8, object, buffer, c.capacity);
    EXPECT_EQ(Wide(buffer), c.text);
    // The terminator has to follow directly after the text, for "thr" at byte 6; the buffer was
    // filled with 0xAB, so a zero there must have been written.
    EXPECT_EQ(g.Read<u16>(buffer + 2 * c.text.size()), 0u);
  }
  object = NewObject();
  g.Write<u32>(object + 8, child);
  g.Write<u32>(object + 12, 1);
  const u32 buffer = env.Alloc(64);
  std::memset(g.Host(buffer), 0xAB, 64);
  env.Call(0x821822D8, object, buffer, 32);
  // The first two 16-bit characters still hold the fill, so not even a terminator was written.
  EXPECT_EQ(g.Read<u32>(buffer), 0xABABABABu);
}

// Class121's type virtuals: the descriptor, and its two extra words.
TEST_F(UnaryElementsTest, Class121TypeVirtualsReadItsDescriptor) {
  const u32 type = env.Call<u32>(AddressOf(guest::script::routine::Class121GetType));
  ASSERT_NE(type, 0u);
  // The virtuals are called with a null object, so their answers must come from the class and not
  // from the object passed in.
  EXPECT_EQ(env.Call<u32>(0x82182410, 0u), type);
  // The two extra words are compared with the descriptor's own memory at +20 and +24, so the test
  // holds whatever values the registration put there.
  EXPECT_EQ(env.Call<u32>(0x82182418, 0u), g.Read<u32>(type + 20));
  EXPECT_EQ(env.Call<u32>(0x82182440, 0u), g.Read<u32>(type + 24));
}

}  // namespace
}  // namespace corvale::guest::script::testing
