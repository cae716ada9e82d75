// The versioned loads of the world entity, ClassB48D79DF and Class129 on
// archives written by the core's archive writer: the versions each takes,
// the fields of each version, the fields left as they were when a chunk is
// refused and the stream at each chunk's end.
#include <bit>
#include <functional>

#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/save_data_objects.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/world_entity_fixture.h"

namespace corvale::guest::script::testing {
namespace {

using W = flow::WorldObject;
using B = flow::ClassB48D79DF;

// Written just after the outermost chunk. NextWord reading it back after a load shows that the
// load left the stream at that chunk's end, whether it took the chunk or refused it.
constexpr u32 kMarker = 0x5E5E5E5E;
// Stored in fields before a load, so that a field the load leaves alone can be told from one it
// sets, even to zero.
constexpr u32 kUntouched = 0xEEEEEEEE;

u32 Bits(float f) { return std::bit_cast<u32>(f); }

class SaveObjectLoadTest : public WorldEntityWorld {
 protected:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    attach = Slot("attach");
    node_load = Slot("node load");
    record_load = Slot("record load");
    named = env.AddFake("named").address();
    // The matrix reaches this fake as its second argument, in r4. The 16 words are copied out as
    // raw bits during the call, so the test can compare them exactly afterwards, and the clear
    // keeps just the last matrix set.
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this](PPCContext& c, u8*) {
      matrix.clear();
      for (u32 at = 0; at < 64; at += 4) matrix.push_back(g.Read<u32>(c.r4.u32 + at));
    });
  }
  // A virtual slot that journals its two arguments after the object (the
  // heap named as such).
  u32 Slot(const std::string& name) {
    // r3, the object, is left out of the journal. An entry reads as the slot's name and two values
    // in hex, such as "attach heap 0", and the heap's address becomes a word so that expectations
    // need not know it.
    return env.AddFake(name).Does([this, name](PPCContext& c, u8*) {
      const auto text = [&](u32 v) { return v == heap ? std::string("heap") : fmt::format("{:X}", v); };
      calls.push_back(fmt::format("{} {} {}", name, text(c.r4.u32), text(c.r5.u32)));
    }).address();
  }
  // The value Begin returns must go to the matching End, so nested chunks are written by nesting
  // the bodies.
  static void Chunk(Writer& w, u32 version, const std::function<void()>& body) {
    const size_t c = w.Begin(version);
    body();
    w.End(c);
  }
  // The managed base part: a version-1 chunk holding the name chunk; a
  // version-3 chunk is refused.
  static void Base(Writer& w, bool ok, const std::string& name) {
    // The name chunk inside is the same in both cases, so the outer version alone makes the base
    // part fail.
    Chunk(w, ok ? 1 : 3, [&] { Chunk(w, 1, [&] { w.Name(name); }); });
  }
  // An object array of one element: the count, then the element's class id, then its own chunk.
  // Leaves reads the value back from the loaded array.
  static void LeafArray(Writer& w, u32 value) {
    w.Word(1);
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }
  // The field holds the address of a counted array; the words returned are the array's, not the
  // object's.
  std::vector<u32> At(u32 object, size_t offset) { return Words(g.Read<u32>(object + static_cast<u32>(offset))); }

  u32 attach = 0, node_load = 0, record_load = 0, named = 0;
  std::vector<u32> matrix;
};

// ---------------------------------------------------------------------------
// The world entity

TEST_F(SaveObjectLoadTest, TheWorldEntityTakesVersions13To17) {
  const u32 owner = Zeroed(268);
  const u32 owner_handle = Live(owner, 120);
  struct Case {
    u32 version;
    bool base;
  };
  // Versions 12 and 18 sit just outside the accepted range, and the last case pairs an accepted
  // version with a refused base part.
  for (const Case c : {Case{12, true}, {13, true}, {14, true}, {15, true}, {16, true}, {17, true}, {18, true}, {17, false}}) {
    SCOPED_TRACE(fmt::format("version {}{}", c.version, c.base ? "" : ", failing base"));
    const u32 v = c.version;
    const bool live_owner = v == 17;
    const u32 entity = Zeroed(flow::kEntitySize);
    flow::WorldEntityConstruct(g, entity, 0x4444);
    // The tables are put in after construction, so the virtual calls made by the load land in the
    // journaling fakes: slot 6 of the entity and slot 5 of its part.
    g.Write<u32>(entity, Table({{6, attach}, {13, named}}));
    g.Write<u32>(entity + offsetof(W, part), Table({{5, node_load}}));
    for (const size_t at : {offsetof(W, attached), offsetof(W, tracked), offsetof(W, category), offsetof(W, target_ref),
                            offsetof(W, target_ref_word)}) {
      g.Write<u32>(entity + static_cast<u32>(at), kUntouched);
    }
    // One word covers the four bytes +144 to +147, which are checked one by one after an accepted
    // load.
    g.Write<u32>(entity + 144, kUntouched);
    Writer w;
    w.Header();
    Chunk(w, v, [&] {
      Base(w, c.base, "entity");
      // Only version 17 names the live owner. The other versions carry a handle that is expected
      // to resolve to no object, which shows as 0 in the flag step below.
      w.Word(live_owner ? owner_handle : owner_handle + 0x20000);
      if (v <= 15) w.Byte(0xD1);
      w.Word(0x136);
      // Versions before 17 hold three bytes here and version 17 holds four. The third one, 0x46,
      // therefore ends at +147 for the older versions, with +146 set to 0, but at +146 for version
      // 17.
      for (const u8 b : {0x44, 0x45, 0x46}) w.Byte(b);
      if (v == 17) w.Byte(0x47);
      w.Word(0x156);
      // Version 13 has two extra words here, version 14 has one and later versions have none. A
      // load that skipped the wrong number would read the floats that follow out of step.
      if (v == 13) w.Word(0xDDDD0013);
      if (v <= 14) w.Word(0xDDDD0014);
      // Four groups of three floats. The first, 7 8 9, is the position; the next three become rows
      // 0, 1 and 2 of the matrix.
      for (const float f : {7.0f, 8.0f, 9.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 10.0f, 11.0f, 12.0f}) w.Word(Bits(f));
      LeafArray(w, 5);
      if (v >= 16) {
        w.Word(0x128);
        w.Word(0x132);
      } else {
        for (int dropped = 0; dropped < 2; ++dropped) {
          w.Word(0x0BAD);
          w.Word(0xDDDD);
        }
      }
      // A list holding one array of two words: the outer count, the inner count, then the words.
      w.Word(1);
      w.Word(2);
      w.Word(0xA1);
      w.Word(0xA2);
    });
    w.Word(kMarker);
    const u32 handle = Open(w);
    // Cleared just before the load, so that the journal holds nothing from the construction or
    // from an earlier case.
    calls.clear();
    object_record_heaps.clear();
    const bool accepted = c.base && v >= 13 && v <= 17;
    EXPECT_EQ(flow::WorldEntityLoad(g, entity, handle, heap), accepted ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream is at the chunk's end";
    // A refused chunk must leave the fields as they were and make no journaled call, even where
    // the version was good and only the base part failed.
    if (!accepted) {
      EXPECT_EQ(g.Read<u32>(entity + offsetof(W, tracked)), kUntouched);
      EXPECT_EQ(g.Read<u32>(entity + 144), kUntouched);
      EXPECT_EQ(g.Read<u32>(entity + offsetof(W, handlers)), 0u);
      EXPECT_EQ(calls, std::vector<std::string>{});
      Close(handle);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(entity + offsetof(W, tracked)), 0x136u);
    EXPECT_EQ(g.Read<u8>(entity + 144), 0x44u);
    EXPECT_EQ(g.Read<u8>(entity + 145), 0x45u);
    EXPECT_EQ(g.Read<u8>(entity + 146), v == 17 ? 0x46u : 0u);
    EXPECT_EQ(g.Read<u8>(entity + 147), v == 17 ? 0x47u : 0x46u) << "older chunks keep in +146 what +147 holds now";
    EXPECT_EQ(g.Read<u32>(entity + offsetof(W, category)), 0x156u);
    // Each row is three floats and a fourth word, 0 for rows 0 to 2 and 1.0 for row 3.
    const std::vector<u32> want_matrix = {Bits(1), Bits(2), Bits(3), 0, Bits(4), Bits(5), Bits(6), 0,
                                          Bits(10), Bits(11), Bits(12), 0, Bits(7), Bits(8), Bits(9), Bits(1.0f)};
    EXPECT_EQ(matrix, want_matrix) << "the position first, into row 3";
    EXPECT_EQ(Leaves(g.Read<u32>(entity + offsetof(W, handlers))), std::vector<u32>{5});
    EXPECT_EQ(g.Read<u32>(entity + offsetof(W, target_ref)), v >= 16 ? 0x128u : kUntouched);
    EXPECT_EQ(g.Read<u32>(entity + offsetof(W, target_ref_word)), v >= 16 ? 0x132u : kUntouched);
    EXPECT_EQ(object_record_heaps.size(), v >= 16 ? 0u : 2u) << "the old reference pairs are read and dropped";
    const u32 list = g.Read<u32>(entity + offsetof(flow::EntityLinks, grid));
    // The next line follows the list's first element, so the count must hold before it is read.
    ASSERT_EQ(core::CountedArrayCount(g, list), 1u);
    EXPECT_EQ(Words(g.Read<u32>(list)), (std::vector<u32>{0xA1, 0xA2}));
    // The order is part of the check: the flag step with the owner, then the node's own load from
    // the same stream, then the attach.
    const std::string flag_step =
        fmt::format("ApplyFlagMode {:08X} {:08X} 0", entity + 176, live_owner ? owner : 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{flag_step, fmt::format("node load {:X} heap", handle), "attach heap 0"}))
        << "a dead owner still loads the node, with 0 to the flag step";
    Close(handle);
  }
}

// The base part's load is given the load context with the object and the
// stream; its refusal refuses the entity's chunk.
TEST_F(SaveObjectLoadTest, TheWorldEntityBasePartTakesTheLoadContext) {
  guest::testing::FakeFunction& base = env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags), "base").Returns(0);
  const u32 entity = Zeroed(flow::kEntitySize);
  flow::WorldEntityConstruct(g, entity, 0x4444);
  Writer w;
  w.Header();
  // The faked base reads nothing, so 0x1234 is still unread when it refuses. Finding the marker
  // next shows that the entity's load itself moves on to the chunk's end.
  Chunk(w, 17, [&] { w.Word(0x1234); });
  w.Word(kMarker);
  const u32 handle = Open(w);
  EXPECT_EQ(flow::WorldEntityLoad(g, entity, handle, heap), 0u);
  EXPECT_EQ(NextWord(handle), kMarker);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[0], entity);
  EXPECT_EQ(base.calls()[0].r[1], handle);
  EXPECT_EQ(base.calls()[0].r[2], heap);
  Close(handle);
}

// ---------------------------------------------------------------------------
// ClassB48D79DF and Class129

class ClassB48D79DFLoadTest : public SaveObjectLoadTest {
 protected:
  // The size lets the Class129 test reserve its longer object, whose leading part is built here as
  // a ClassB48D79DF.
  u32 NewObject(u32 size = sizeof(B)) {
    const u32 object = Zeroed(size);
    // The class's table is not known and stands at 0: the constructor's own
    // type query (its record's owner search) goes through slot 0 there, the
    // managed object's as the fixture fakes it.
    g.Write<u32>(guest::script::title::kClassB48D79DFVtable, g.Read<u32>(guest::core::title::kManagedObjectVtable));
    flow::ClassB48D79DFConstruct(g, object, 0);
    g.Write<u32>(object, Table({{6, attach}, {13, named}}));
    g.Write<u32>(object + offsetof(B, record), Table({{5, record_load}}));
    g.Write<u32>(object + offsetof(B, options), kUntouched);
    // A list that is already filled tells the outcomes apart: version 2 must replace it with 0x124
    // rather than add to it, while version 1 and a refused chunk must keep 0x999.
    g.Write<u32>(object + offsetof(B, handles124), Counted({0x999}));
    return object;
  }
  // A ClassB48D79DF chunk; versions 2 and later hold +124 and +128.
  static void Fields(Writer& w, u32 v, bool base, u32 count136) {
    Chunk(w, v, [&] {
      Base(w, base, "save data");
      w.Word(0x88);
      w.Word(0x92);
      w.Word(0x96);
      LeafArray(w, 1);
      LeafArray(w, 2);
      w.Word(2);
      w.Word(0x116);
      w.Word(0x117);
      w.Word(1);
      w.Word(1);
      w.Word(0x120);
      if (v >= 2) {
        w.Word(1);
        w.Word(0x124);
        LeafArray(w, 3);
      }
      // Only a count is stored, with no elements after it. The load is expected to make that many
      // zero words, so 3 gives 0, 0, 0 and 0 gives an empty array.
      w.Word(count136);
    });
  }
  void ExpectFields(u32 object, u32 v, u32 count136) {
    EXPECT_EQ(g.Read<u32>(object + offsetof(B, options)), 0x88u);
    EXPECT_EQ(g.Read<u32>(object + offsetof(B, word92)), 0x92u);
    EXPECT_EQ(g.Read<u32>(object + offsetof(B, related)), 0x96u);
    EXPECT_EQ(Leaves(g.Read<u32>(object + offsetof(B, children_a))), std::vector<u32>{1});
    EXPECT_EQ(Leaves(g.Read<u32>(object + offsetof(B, children_b))), std::vector<u32>{2});
    EXPECT_EQ(At(object, offsetof(B, handles116)), (std::vector<u32>{0x116, 0x117}));
    const u32 list = g.Read<u32>(object + offsetof(B, word_arrays));
    // A failed assertion here leaves only this helper; the calling test carries on with its own
    // checks.
    ASSERT_EQ(core::CountedArrayCount(g, list), 1u);
    EXPECT_EQ(Words(g.Read<u32>(list)), std::vector<u32>{0x120});
    EXPECT_EQ(At(object, offsetof(B, handles124)), std::vector<u32>{v >= 2 ? 0x124u : 0x999u}) << "version 1 keeps +124";
    EXPECT_EQ(Leaves(g.Read<u32>(object + offsetof(B, children_c))), v >= 2 ? std::vector<u32>{3} : std::vector<u32>{});
    EXPECT_EQ(At(object, offsetof(B, run_words)), std::vector<u32>(count136, 0u));
  }
};

TEST_F(ClassB48D79DFLoadTest, VersionsOneAndTwoAreReadAndOthersSkippedWhole) {
  struct Case {
    u32 version;
    bool base;
    u32 count136;
  };
  // Versions 0 and 3 bracket the accepted pair. Version 1 is given a count of 0, which also covers
  // the empty run of words.
  for (const Case c : {Case{0, true, 3}, {1, true, 0}, {2, true, 3}, {3, true, 3}, {2, false, 3}}) {
    SCOPED_TRACE(fmt::format("version {}{}", c.version, c.base ? "" : ", failing base"));
    const u32 object = NewObject();
    Writer w;
    w.Header();
    Fields(w, c.version, c.base, c.count136);
    w.Word(kMarker);
    const u32 handle = Open(w);
    calls.clear();
    const bool accepted = c.base && (c.version == 1 || c.version == 2);
    EXPECT_EQ(flow::ClassB48D79DFLoad(g, object, handle, heap), accepted ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker);
    if (accepted) {
      ExpectFields(object, c.version, c.count136);
      EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("record load {:X} heap", handle), "attach heap 0"}))
          << "the record's own chunk, then the attach with the context";
    } else {
      EXPECT_EQ(g.Read<u32>(object + offsetof(B, options)), kUntouched);
      EXPECT_EQ(At(object, offsetof(B, handles124)), std::vector<u32>{0x999});
      EXPECT_TRUE(calls.empty());
    }
    Close(handle);
  }
}

TEST_F(ClassB48D79DFLoadTest, Class129TakesVersions11And12OverItsBaseChunk) {
  struct Case {
    u32 version;
    bool base;
  };
  for (const Case c : {Case{10, true}, {11, true}, {12, true}, {13, true}, {12, false}}) {
    SCOPED_TRACE(fmt::format("version {}{}", c.version, c.base ? "" : ", failing base"));
    const u32 object = NewObject(sizeof(flow::Class129));
    // Fills the part from +352 to the end after NewObject has zeroed and built the object, so that
    // a refused load can be seen to write none of these words.
    for (u32 at = offsetof(flow::Class129, word352); at < sizeof(flow::Class129); at += 4) g.Write<u32>(object + at, kUntouched);
    Writer w;
    w.Header();
    Chunk(w, c.version, [&] {
      // The failing base is a whole ClassB48D79DF chunk of version 3, whose own managed base part
      // is good. The refusal thus has to pass from the nested load up to Class129's.
      Fields(w, c.base ? 2 : 3, true, 1);
      w.Word(0x352);
      w.Word(0x356);
      if (c.version == 12) {
        w.Word(0x360);
        w.Word(0x364);
      }
    });
    w.Word(kMarker);
    const u32 handle = Open(w);
    const bool accepted = c.base && (c.version == 11 || c.version == 12);
    EXPECT_EQ(flow::Class129Load(g, object, handle, heap), accepted ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker);
    const flow::Class129& o = g.At(Ptr<flow::Class129>(object));
    EXPECT_EQ(o.word352, accepted ? 0x352u : kUntouched);
    EXPECT_EQ(o.word356, accepted ? 0x356u : kUntouched);
    EXPECT_EQ(o.handle360, accepted && c.version == 12 ? 0x360u : kUntouched) << "version 11 leaves +360 as it was";
    EXPECT_EQ(o.handle364, accepted && c.version == 12 ? 0x364u : kUntouched);
    // The nested chunk is version 2 with a count of 1 whichever outer version is used, so the
    // inherited fields are checked against those values and not against the outer version.
    if (accepted) ExpectFields(object, 2, 1);
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
