// The surface holders, each called through its guest address: versioned
// loads over chunk files that the real stream and chunk reader read (the
// base level and the object reads fakes), the sized forms' order, the
// surface drops and releases over the real handle table, the destructors,
// Class643's visitor, getter and creator, and Class288's copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
// Joins the chunk file helpers to the render fixture, so a load can read real bytes while the
// calls it makes are journaled.
class SurfaceHoldersTest : public ChunkFileTest<RenderTest> {
 protected:
  // An object of 0xEE bytes with the constructor's +117/+118 and mode.
  u32 Blank(u32 size = 144) {
    // The fill makes a field that a load did not write recognisable by its 0xEE bytes. The loop
    // writes whole words, so the size must be a multiple of 4 and large enough to hold word +120.
    const u32 o = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(o + i, 0xEEEEEEEE);
    g.Write<u8>(o + 117, 1);
    g.Write<u8>(o + 118, 1);
    g.Write<u32>(o + 120, 0);
    return o;
  }
};

constexpr u32 kUnbind = AddressOf(guest::platform::routine::UnbindTextureSlots);
constexpr u32 kBaseLoad = AddressOf(guest::objects::routine::RecordLevelLoad);
constexpr u32 kReadObject = AddressOf(guest::core::routine::ReadObjectInOwnerHeap);

// Appends the word with its highest byte first, the order the chunk reader expects: 0x101 becomes
// 00 00 01 01.
void Put32(std::vector<u8>& b, u32 w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (24 - 8 * i)));
}

// Both classes accept versions 1 to 4. Versions 0 and 5 bracket that range: the load must answer
// 0, leave the object as it was and still move the stream to the same place past the chunk.
TEST_F(SurfaceHoldersTest, Class640And642LoadEachVersionAndSkipTheRest) {
  struct Case {
    const char* name;
    u32 load;
    std::vector<u32> words;  // offsets of the u32 fields in chunk order after the owned flag
    // One version per class carries an extra byte after the words. When that byte is 1, the mode
    // read from the chunk is replaced by borrowed_mode.
    u32 extra_version, borrowed_mode;
  };
  // For Class640 the words 5, 0x101, 0x102, 0x103 and 0x104 must land at +120, +124, +132, +136
  // and +112. The values differ, so two swapped fields would show.
  const Case cases[] = {
      {"Class640", 0x82105B30, {120, 124, 132, 136, 112}, 2, 3},
      {"Class642", 0x82105E60, {120, 128, 132, 112}, 1, 2},
  };
  for (const Case& c : cases) {
    for (u32 version = 0; version <= 5; ++version) {
      for (const u8 extra : {u8{0}, u8{1}}) {
        // An extra byte of 1 has a meaning in just one version, so each class runs seven cases:
        // six versions with 0 and that one again with 1.
        if (extra == 1 && version != c.extra_version) continue;
        const bool loads = version >= 1 && version <= 4;
        std::vector<u8> body{1};  // owned flag
        for (size_t i = 0; i < c.words.size(); ++i) Put32(body, i == 0 ? 5 : 0x100 + static_cast<u32>(i));
        if (version == c.extra_version) body.push_back(extra);
        // Version 4 appends the bytes for +117 and +118. Blank sets both to 1, so the 0 read into
        // +117 is what proves the bytes were taken.
        if (version == 4) body.insert(body.end(), {0, 1});
        Image image;
        const u32 end = image.Chunk(version, body);
        const u32 handle = Open(image);
        const u32 object = Blank();
        journal.clear();
        // The base level is faked to answer 1, which lets the load go on, and consumes nothing
        // from the stream; the body therefore starts directly with the owned flag.
        Track(kBaseLoad, 3, 1);
        Track(kReadObject, 1);
        const std::string at = std::string(c.name) + " v" + std::to_string(version) + " extra " + std::to_string(extra);
        EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0x0C0Cu), loads ? 1u : 0u) << at;
        EXPECT_EQ(Tell(handle), end + 4) << at;
        EXPECT_EQ(journal.size(), loads ? 3u : 0u) << at << ": the base and the two object reads";
        if (!loads) {
          EXPECT_EQ(g.Read<u8>(object + 116), 0xEE) << at;
          EXPECT_EQ(g.Read<u32>(object + 120), 0u) << at;
          continue;
        }
        EXPECT_EQ(journal[1], Line(kReadObject, {object + 108})) << at;
        EXPECT_EQ(g.Read<u8>(object + 116), 1) << at;
        // The mode 5 from the chunk survives unless the extra byte is 1, when it becomes 3 for
        // Class640 and 2 for Class642.
        const u32 mode = extra == 1 ? c.borrowed_mode : 5;
        EXPECT_EQ(g.Read<u32>(object + c.words[0]), mode) << at;
        for (size_t i = 1; i < c.words.size(); ++i) EXPECT_EQ(g.Read<u32>(object + c.words[i]), 0x100 + i) << at;
        EXPECT_EQ(g.Read<u8>(object + 117), version == 4 ? 0 : 1) << at << ": read from version 4 on";
        EXPECT_EQ(g.Read<u8>(object + 118), 1) << at;
      }
    }
  }
  // A failing base level leaves the fields and ends at the chunk's end.
  Image image;
  // The body is shorter than a full version 4 one. That does no harm here, as the load must stop
  // at the failed base level and skip to the chunk's end without reading the fields.
  const u32 end = image.Chunk(4, {1, 0, 0, 0, 9});
  const u32 handle = Open(image);
  const u32 object = Blank();
  Track(kBaseLoad, 3, 0);
  EXPECT_EQ(env.Call<u32>(0x82105B30, object, handle, 0u), 0u);
  EXPECT_EQ(Tell(handle), end + 4);
  EXPECT_EQ(g.Read<u8>(object + 116), 0xEE);
}

TEST_F(SurfaceHoldersTest, Class643LoadsItsTwoObjectsFromVersion1Only) {
  // The bodies are empty because the class has no plain fields, and the faked object reads take no
  // bytes.
  for (u32 version : {1u, 2u, 0u}) {
    Image image;
    const u32 end = image.Chunk(version, {});
    const u32 handle = Open(image);
    const u32 object = Blank(124);
    journal.clear();
    Track(kBaseLoad, 3, 1);
    Track(kReadObject, 1);
    EXPECT_EQ(env.Call<u32>(0x82106458, object, handle, 0u), version == 1 ? 1u : 0u) << version;
    EXPECT_EQ(Tell(handle), end + 4);
    if (version == 1) {
      // Three lines are the base level and the two object reads, which must come in the order
      // +108, +112.
      ASSERT_EQ(journal.size(), 3u);
      EXPECT_EQ(journal[1], Line(kReadObject, {object + 108}));
      EXPECT_EQ(journal[2], Line(kReadObject, {object + 112}));
    } else {
      EXPECT_TRUE(journal.empty()) << version;
    }
  }
}

// The sized forms take no chunk version as input: they pass the current one to the begin call and
// then list their members. Class640 and Class642 therefore include +117 and +118, which belong to
// version 4.
TEST_F(SurfaceHoldersTest, SizedFormsPassTheMembersOfTheCurrentVersionInOrder) {
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 base = AddressOf(guest::objects::routine::RecordLevelLoadSized);
  const u32 handle_target = AddressOf(guest::core::routine::SerializeHandleTarget);
  const u32 hook = AddressOf(guest::script::routine::EmptyHook);
  struct Case {
    u32 sized, version;
    // The flag tells which fake must see the member: true for a handle, false for a plain value.
    // The second handle of the first two rows, +128 and +124, is the offset absent from the word
    // lists of the load test.
    std::vector<std::pair<bool, u32>> members;  // handle?, offset
  };
  const Case cases[] = {
      {0x82105A60, 4, {{true, 108}, {false, 116}, {false, 120}, {false, 124}, {true, 128}, {false, 132}, {false, 136},
                       {false, 112}, {false, 117}, {false, 118}}},
      {0x82105DA0, 4, {{true, 108}, {false, 116}, {false, 120}, {true, 124}, {false, 128}, {false, 132}, {false, 112},
                       {false, 117}, {false, 118}}},
      {0x821063E8, 1, {{true, 108}, {true, 112}}},
  };
  for (const Case& c : cases) {
    journal.clear();
    // The version travels in r5 of the begin call.
    F(begin).Does([&](PPCContext& ctx, u8*) { journal.push_back("begin " + Hex(ctx.r5.u32)); });
    F(end).Does([&](PPCContext&, u8*) { journal.push_back("end"); });
    F(base).Does([&](PPCContext&, u8*) { journal.push_back("base"); });
    const u32 object = 0x40100000;
    // The fakes receive a member's address, and taking the object's address off turns it back into
    // the offset listed in the row.
    F(handle_target).Does([&](PPCContext& ctx, u8*) { journal.push_back("handle " + std::to_string(ctx.r3.u32 - object)); });
    F(hook).Does([&](PPCContext& ctx, u8*) { journal.push_back("value " + std::to_string(ctx.r3.u32 - object)); });
    env.Call(c.sized, object, 0x0D0Du);
    std::vector<std::string> want{"begin " + Hex(c.version), "base"};
    for (const auto& [is_handle, offset] : c.members) want.push_back((is_handle ? "handle " : "value ") + std::to_string(offset));
    want.push_back("end");
    // One comparison covers the members, their order, and that begin and base come first and end
    // last.
    EXPECT_EQ(journal, want) << Hex(c.sized);
  }
}

// Works on handles in the real table, so the code under test decides for itself whether a source
// is alive.
class SurfaceDropTest : public RenderTest {
 protected:
  // A live handle for a fresh object in the real handle table.
  u32 LiveHandle(u32 index) {
    // The handle is live because slot and object agree: index 77 gives 0x0005004D, stored at the
    // object's +68, and the slot points back at the object. Indexes must differ within a test, or
    // the later object takes the earlier one's slot.
    const u32 target = env.Alloc(128);
    const u32 handle = 0x00050000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, target);
    g.Write<u32>(target + 68, handle);
    return handle;
  }
};

TEST_F(SurfaceDropTest, DropSurfaceForgetsABorrowedSurfaceAndGivesBackOnlyWhileTheSourceLives) {
  const u32 live = LiveHandle(77);
  const u32 dead = 0x00060000 | 78;  // its slot is empty
  // The surface sits at +140 for the first drop routine and at +136 for the second. kept says
  // whether that word survives, and released whether the unbinding is called; both false means the
  // surface is forgotten without being given back.
  struct Row {
    u32 drop, surface_word, mode;
    u8 owned;
    u32 source;
    bool kept, released;
  };
  // The borrowed mode, 3 for the first routine and 2 for the second, is decided first: the word is
  // cleared whatever the owned flag or the source say. In other modes the surface is given back
  // and cleared just when it is not owned and its source handle is live; otherwise the word stays,
  // so that the destructor can still find it.
  const Row rows[] = {
      {0x82105C90, 140, 3, 0, live, false, false},  // borrowed: forgotten
      {0x82105C90, 140, 3, 1, 0, false, false},
      {0x82105C90, 140, 0, 0, live, false, true},
      {0x82105C90, 140, 0, 0, dead, true, false},
      {0x82105C90, 140, 0, 0, 0, true, false},
      {0x82105C90, 140, 0, 1, live, true, false},  // owned: the destructor's to give back
      {0x82105C90, 140, 2, 0, dead, true, false},  // mode 2 is not Class640's borrowed mode
      {0x82105FB0, 136, 2, 0, dead, false, false},
      {0x82105FB0, 136, 3, 0, live, false, true},
      {0x82105FB0, 136, 0, 0, live, false, true},
      {0x82105FB0, 136, 0, 0, dead, true, false},
  };
  int i = 0;
  for (const Row& r : rows) {
    const u32 object = env.Alloc(144);
    const u32 surface = env.Alloc(800);
    g.Write<u32>(object + 120, r.mode);
    g.Write<u8>(object + 116, r.owned);
    g.Write<u32>(object + 108, r.source);
    g.Write<u32>(object + r.surface_word, surface);
    journal.clear();
    Track(kUnbind, 1);
    env.Call(r.drop, object);
    EXPECT_EQ(g.Read<u32>(object + r.surface_word), r.kept ? surface : 0u) << "row " << i;
    // The whole journal is compared, so a second unbinding of the same surface would fail the row
    // as well.
    EXPECT_EQ(journal, r.released ? std::vector<std::string>{Line(kUnbind, {surface})} : std::vector<std::string>{})
        << "row " << i;
    ++i;
  }
}

// Ownership is the byte at +116. The destructor gives back an owned surface and clears the word
// before it runs the base; a surface that is not owned is left alone, word included.
TEST_F(SurfaceDropTest, DestructorsGiveBackAnOwnedSurfaceAndReleaseVirtualsClearTheirWord) {
  const u32 destroy = AddressOf(guest::core::routine::ManagedObjectDestroy);
  for (const auto& [dtor, word] : {std::pair{0x821059F0u, 140u}, std::pair{0x82105D30u, 136u}}) {
    for (const u8 owned : {u8{0}, u8{1}}) {
      const u32 object = env.Alloc(144);
      const u32 surface = env.Alloc(800);
      g.Write<u8>(object + 116, owned);
      g.Write<u32>(object + word, surface);
      journal.clear();
      Track(kUnbind, 1);
      // Logs the object's first word at the time of the base call, which shows that the destructor
      // had already put the base's vtable there.
      F(destroy).Does([&](PPCContext& c, u8*) { journal.push_back("base " + Hex(g.Read<u32>(c.r3.u32))); });
      env.Call(dtor, object);
      std::vector<std::string> want;
      if (owned) want.push_back(Line(kUnbind, {surface}));
      want.push_back("base " + Hex(guest::core::title::kSmallRecordAVtable));
      EXPECT_EQ(journal, want) << Hex(dtor) << " owned " << int{owned};
      EXPECT_EQ(g.Read<u32>(object + word), owned ? 0u : surface);
    }
  }
  // These three routines each give back a surface and clear its word, at +120, +132 and +108. The
  // value is passed to the faked unbinding and never read through.
  for (const auto& [release, word] : {std::pair{0x821064F0u, 120u}, std::pair{0x82106578u, 132u}, std::pair{0x82106D38u, 108u}}) {
    const u32 object = env.Alloc(144);
    g.Write<u32>(object + word, 0x40200000);
    journal.clear();
    Track(kUnbind, 1);
    env.Call(release, object);
    EXPECT_EQ(g.Read<u32>(object + word), 0u) << Hex(release);
    EXPECT_EQ(journal, std::vector<std::string>{Line(kUnbind, {0x40200000})}) << Hex(release);
  }
}

TEST_F(SurfaceDropTest, Class643VisitsItsHandlesAndSkipsAMarkedMemberWithoutACallback) {
  const u32 invoke = AddressOf(guest::core::routine::InvokeCallbackAndFlag);
  const u32 cast = AddressOf(guest::core::routine::SharedBaseDynamicCast);
  // The empty body leaves r3 as it came in, so the cast answers with its own argument.
  F(cast).Does([](PPCContext&, u8*) {});  // every member is a shared object
  const u32 object = env.Alloc(124);
  const u32 a = LiveHandle(90), b = LiveHandle(91);
  g.Write<u32>(object + 108, a);
  g.Write<u32>(object + 112, b);
  const u32 target_a = g.Read<u32>(guest::core::title::kHandleTable + 4 * 90);
  const u32 target_b = g.Read<u32>(guest::core::title::kHandleTable + 4 * 91);
  const u32 vtable = env.Alloc(64);
  const u32 visit = 0x82380100;
  // Members are visited through the vtable slot at +44, so both targets share a vtable that leads
  // to the journaled address.
  g.Write<u32>(vtable + 44, visit);
  g.Write<u32>(target_a, vtable);
  g.Write<u32>(target_b, vtable);
  // 0x00300000 & 0x00100000 is not 0, so the first target counts as marked and its visit must be
  // left out.
  g.Write<u32>(target_a + 56, 0x00300000);  // marked under the mask
  constexpr u32 kMask = 0x00100000;
  journal.clear();
  Track(invoke, 6);
  Track(visit, 6);
  const u32 callback = 0x82380200;
  Track(callback, 3);
  env.Call(0x82106178, object, kMask, 0x0Au, 0u, 0x0Bu, 0x0Cu);
  // The object reports itself first with the arguments it was given. The visit of the second
  // target then carries the object in place of 0x0A, as the one it was reached from.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(invoke, {object, kMask, 0x0A, 0, 0x0B, 0x0C}),
                                               Line(visit, {target_b, kMask, object, 0, 0x0B, 0x0C})}));
  journal.clear();
  env.Call(0x82106178, object, kMask, 0x0Au, callback, 0x0Bu, 0x0Cu);
  // With a callback, the marked target is reported by a call with the object, the target and 0x0B,
  // still without being visited.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(invoke, {object, kMask, 0x0A, callback, 0x0B, 0x0C}),
                                               Line(callback, {object, target_a, 0x0B}),
                                               Line(visit, {target_b, kMask, object, callback, 0x0B, 0x0C})}));
  // Slot 90 is still filled, but its object holds 0x0005005A at +68 and not 0x0007005A, so the
  // member is skipped like the 0 in the other word. The object's own line is what remains.
  g.Write<u32>(object + 108, 0x00070000 | 90);  // a stale handle is passed by
  g.Write<u32>(object + 112, 0);
  journal.clear();
  env.Call(0x82106178, object, kMask, 0x0Au, callback, 0x0Bu, 0x0Cu);
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(SurfaceDropTest, Class643RegistersAndCreatesAndClass288CopiesOnlyAClass288) {
  ExpectGetterRegistersItsRow({0x82106108, 0x8244EA04, 0x820B6688, 643, 0, 0x821060A0, 0x8200572C, 0x8200571C, 0, 0});
  const u32 block = env.Alloc(128);
  Track(AddressOf(guest::platform::routine::Class643Construct), 2);
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x821060A0, Context(block), 0x0E0Eu), block);
  ASSERT_EQ(journal.size(), 2u);
  // 0x7C is 124, the size of the block asked for and the size the other Class643 tests allocate.
  EXPECT_TRUE(journal[0].ends_with(" 0000007C 00000004 00000000 00000000")) << journal[0];
  EXPECT_EQ(journal[1], Line(AddressOf(guest::platform::routine::Class643Construct), {block, 0x0E0E}));
  journal.clear();
  // When no block is obtained the creator must answer 0 and not run the constructor, so the
  // request is the journal's one line.
  EXPECT_EQ(env.Call<u32>(0x821060A0, Context(0), 0x0E0Eu), 0u);
  EXPECT_EQ(journal.size(), 1u);

  const u32 copy = AddressOf(guest::objects::routine::TintedSurfaceRecordCopyFrom);
  const u32 other = env.Alloc(144), object = env.Alloc(144);
  // The kind check is faked to say no and then yes. The object comes back either way, so the
  // return value does not tell whether a copy was made; the journal does.
  for (const u32 answer : {0u, other}) {
    journal.clear();
    Answer(kIsKindOf, answer != 0 ? 1u : 0u);
    Track(copy, 2);
    EXPECT_EQ(env.Call<u32>(0x82106530, object, other), object);
    EXPECT_EQ(journal, answer != 0 ? std::vector<std::string>{Line(copy, {object, other})} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvale::guest::render
