// The shared Load levels of the script node and parameter classes over
// archives that the test writes and the core's real stream and chunk reader
// read: each accepted version, a refused one and a failing parent level,
// where the stream ends and which fields are stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

using core::testing::Writer;

constexpr u32 kVersion1Chunk = 0x820D3428;
// Each name ending in Sized is the form that LoadSized runs: it takes no context and must neither
// read the stream nor change the object.
constexpr u32 kFiveFloats = 0x820D3990, kFiveFloatsSized = 0x820D3900;
constexpr u32 kScriptNodeWordSized = 0x820D46E8;
constexpr u32 kScriptNodeBase = 0x820D6738, kScriptNodeBaseSized = 0x820D66E0;
constexpr u32 kClass91Load = 0x820D8690;
constexpr u32 kClass627Load = 0x820DA0A8, kClass627Sized = 0x820DA008;
constexpr u32 kOverContainer = 0x820D9BC8, kOverContainerSized = 0x820D9B70;
constexpr u32 kFloatObjectLoad = 0x820D88F0, kFloatObjectSized = 0x820D8830;
constexpr u32 kFloatObjectConstruct = 0x820D8748;
// Fills object memory before a load, so a field that still holds it was not written; a single
// untouched byte reads as 0xEE.
constexpr u32 kUntouched = 0xEEEEEEEE;

// Each test writes nested chunks with Writer, opens them as a real archive and runs one guest Load
// on a marked object. The helpers check the stream position, while the tests check the answer, the
// fields and the after-load calls. The answer of the container level comes from base, which a test
// sets before loading.
class SpatialNodeLoadsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // The object-container level reads nothing here; its answer is the test's.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base; });
    // Records r3, r4 and r5 of each call, which are the object, the context and the third
    // argument.
    after_load = &env.AddFake("after load");
    after_load->Does([this](PPCContext& c, u8*) { after_load_args.push_back({c.r3.u32, c.r4.u32, c.r5.u32}); });
    // Every slot holds the same fake, so a virtual call through any of the 16 is recorded, though
    // not which slot it used.
    vtable = env.Alloc(4 * 16);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(vtable + 4 * i, after_load->address());
  }

  // Marks each word after the first as untouched; word 0 must be the table, as the after-load call
  // goes through it.
  u32 Object(u32 size) {
    const u32 object = env.Alloc(size);
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    return object;
  }
  // Keeps the image length for the later position checks, so it must run before them. The counter
  // gives each archive in a test its own name.
  u32 Open(const Writer& w) {
    size = static_cast<u32>(w.bytes.size());
    return files.OpenArchive(w.bytes, "l" + std::to_string(opened++) + ".arc");
  }
  // The first word of the handle is the stream that the core routines take.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  // Reads up to the zero byte, so the text in guest memory must be terminated.
  std::string Text(u32 at) {
    std::string text;
    for (u8 ch; (ch = g.Read<u8>(at)) != 0; ++at) text.push_back(static_cast<char>(ch));
    return text;
  }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }

  // Runs a versioned Load over the image; the stream must end after the
  // outer chunk's trailing word whatever the answer.
  u32 Load(u32 routine, u32 object, const Writer& w) {
    // The position is checked for refused loads too: a Load that answers 0 still has to move past
    // the whole outer chunk.
    const u32 handle = Open(w);
    EXPECT_NE(handle, 0u);
    const u32 result = env.Call<u32>(routine, object, handle, kContext);
    EXPECT_EQ(Tell(handle), size) << "the stream sits after the chunk's trailing word";
    Close(handle);
    return result;
  }
  // Runs a sized form: no field changes and the stream ends where it began.
  void LoadSized(u32 routine, u32 object, u32 bytes) {
    // A byte copy of the object, table pointer included, shows any write at all.
    std::vector<u8> before(bytes);
    for (u32 i = 0; i < bytes; ++i) before[i] = g.Read<u8>(object + i);
    // The archive is only a header, so the position right after opening already equals its length,
    // and any read would move it.
    Writer w;
    w.Header();
    const u32 handle = Open(w);
    env.Call(routine, object, handle);
    EXPECT_EQ(Tell(handle), size) << "a sized form reads nothing";
    Close(handle);
    for (u32 i = 0; i < bytes; ++i) ASSERT_EQ(g.Read<u8>(object + i), before[i]) << "byte +" << i;
  }

  // The chunks below the word level: the scalar level (version 2, the
  // container level reading nothing, one f32) and the word level.
  static void ScalarChunk(Writer& w, u32 scalar, u32 version = 2) {
    const size_t e = w.Begin(version);
    w.Word(scalar);
    w.End(e);
  }
  // Writes the scalar level (1.0f) nested inside, then one word. Versions from 22 up, including
  // the refused 23, get the real word, so a refusal depends on the version and not on missing
  // data.
  static void WordChunk(Writer& w, u32 version, u32 word) {
    const size_t e = w.Begin(version);
    ScalarChunk(w, 0x3F800000);
    if (version >= 22) {
      w.Word(word);
    } else {
      w.Word(0xBADBAD00 + version);  // data of an older layout, passed over
    }
    w.End(e);
  }

  // Passed as the Load's third argument and expected again as the second argument of the
  // after-load call.
  static constexpr u32 kContext = 0x0C0C0C0C;
  core::testing::ArchiveFiles files{env, "spatial-node-loads"};
  unsigned opened = 0;
  u32 vtable = 0, size = 0, base = 1;
  guest::testing::FakeFunction* after_load = nullptr;
  std::vector<std::vector<u32>> after_load_args;
};

// These levels have no fields of their own, so the answer depends only on the version of each
// nested chunk and on the container level. One wrong version at any depth makes the whole load
// answer 0.
TEST_F(SpatialNodeLoadsTest, DataLessLevelsAcceptVersionOneOverTheirParents) {
  struct Case {
    const char* name;
    u32 outer, inner, innermost, result;
  };
  // LoadVersion1Chunk over the root level, and the script node base level over it.
  for (const Case c : {Case{"v1 over v1", 1, 1, 0, 1}, Case{"v2", 2, 1, 0, 0}, Case{"root v2", 1, 2, 0, 0}}) {
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.outer);
    const size_t r = w.Begin(c.inner);
    // Chunks are closed from the inside out, so that each outer chunk spans the ones within it.
    w.End(r);
    w.End(e);
    EXPECT_EQ(Load(kVersion1Chunk, Object(16), w), c.result) << c.name;
  }
  // The script node base level over it, and the level over the version-1
  // container level (whose container level reads nothing here).
  for (const u32 routine : {kScriptNodeBase, kOverContainer}) {
    for (const Case c : {Case{"v1/v1/v1", 1, 1, 1, 1}, Case{"v2", 2, 1, 1, 0}, Case{"inner v2", 1, 2, 1, 0},
                         Case{"innermost v3", 1, 1, 3, 0}}) {
      Writer w;
      w.Header();
      const size_t e = w.Begin(c.outer);
      const size_t m = w.Begin(c.inner);
      const size_t r = w.Begin(c.innermost);
      w.End(r);
      w.End(m);
      w.End(e);
      EXPECT_EQ(Load(routine, Object(16), w), c.result) << c.name;
    }
  }
  // The same 1/1/1 chunks were accepted above, so the 0 here can come only from the container
  // level.
  base = 0;
  Writer w;
  w.Header();
  const size_t e = w.Begin(1);
  const size_t m = w.Begin(1);
  const size_t r = w.Begin(1);
  w.End(r);
  w.End(m);
  w.End(e);
  EXPECT_EQ(Load(kOverContainer, Object(16), w), 0u) << "a failing container level";
}

// A refusal at any level, be it this one, the scalar or the container, must leave all six fields
// untouched.
TEST_F(SpatialNodeLoadsTest, FiveFloatsGoToTheirFieldsInStreamOrder) {
  struct Case {
    const char* name;
    u32 version, scalar_version, base, result;
  };
  for (const Case c : {Case{"v1", 1, 2, 1, 1}, Case{"v2", 2, 2, 1, 0}, Case{"scalar v1", 1, 1, 1, 0},
                       Case{"container fails", 1, 2, 0, 0}}) {
    // The container fake reads base when it is called, so setting it before Load is enough.
    base = c.base;
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    ScalarChunk(w, 0x40000000, c.scalar_version);
    for (u32 i = 1; i <= 5; ++i) w.Word(0x11111111 * i);
    w.End(e);
    const u32 object = Object(112);
    EXPECT_EQ(Load(kFiveFloats, object, w), c.result) << c.name;
    const bool stored = c.result == 1;
    EXPECT_EQ(g.Read<u32>(object + 88), stored ? 0x40000000u : kUntouched) << c.name;
    // The second and third words cross over: 0x22222222 goes to +100 and 0x33333333 to +96.
    const u32 at[] = {92, 100, 96, 104, 108};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(object + at[i]), stored ? 0x11111111 * (i + 1) : kUntouched) << c.name;
  }
  LoadSized(kFiveFloatsSized, Object(112), 112);
  LoadSized(kScriptNodeWordSized, Object(440), 440);
  LoadSized(kScriptNodeBaseSized, Object(16), 16);
  LoadSized(kOverContainerSized, Object(16), 16);
}

TEST_F(SpatialNodeLoadsTest, Class91AndClass627AcceptTheirVersionWindows) {
  struct Case {
    const char* name;
    u32 word_version, version, result;
    bool stored;
  };
  // The word level alone.
  for (const Case c : {Case{"21", 21, 0, 1, false}, Case{"22", 22, 0, 1, true}, Case{"23", 23, 0, 0, false}}) {
    // Version 21 is accepted although its word is passed over, so a result of 1 does not mean that
    // +92 was stored.
    Writer w;
    w.Header();
    WordChunk(w, c.word_version, 0x01020304);
    const u32 object = Object(96);
    EXPECT_EQ(Load(kClass91Load, object, w), c.result) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 92), c.stored ? 0x01020304u : kUntouched) << c.name;
  }
  // Class627 over it: versions 1-4 hold nothing of the level, 6 one more
  // flag byte that is dropped; over a refused word level every version fails.
  for (const Case c : {Case{"3", 22, 3, 1, false}, Case{"4", 22, 4, 1, false}, Case{"5", 22, 5, 1, true},
                       Case{"6", 22, 6, 1, true}, Case{"7", 22, 7, 1, true}, Case{"8", 22, 8, 0, false},
                       Case{"7 over word 23", 23, 7, 0, false}, Case{"5 over word 21", 21, 5, 1, true}}) {
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    WordChunk(w, c.word_version, 0x01020304);
    // Version 8 gets the full data as well, so it is refused for its version alone. In the last
    // case the word level is version 21, accepted without storing, and the outer level still
    // stores its own data.
    if (c.version >= 5) {
      w.Word(0xA0A0A0A0);
      // Any nonzero byte becomes 1. No padding follows it: the next word starts at the very next
      // byte.
      w.Byte(7);  // the flag, stored as 1
      // The stream order differs from the field order here: the flag goes to +104 and the word
      // after it to +100.
      w.Word(0xB0B0B0B0);
      w.Word(0x3F000001);
      w.Word(0x3F000002);
      w.Word(0x3F000003);
      if (c.version == 6) w.Byte(1);  // the version-6 flag, dropped
    } else {
      w.Word(0xBADBAD00);
    }
    w.End(e);
    const u32 object = Object(120);
    // The list grows over the cases, so it is emptied before each load.
    after_load_args.clear();
    EXPECT_EQ(Load(kClass627Load, object, w), c.result) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 96), c.stored ? 0xA0A0A0A0u : kUntouched) << c.name;
    EXPECT_EQ(g.Read<u8>(object + 104), c.stored ? 1u : 0xEEu) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 100), c.stored ? 0xB0B0B0B0u : kUntouched) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 116), c.stored ? 0x3F000003u : kUntouched) << c.name;
    const std::vector<std::vector<u32>> slot6 =
        c.stored ? std::vector<std::vector<u32>>{{object, kContext, 1}} : std::vector<std::vector<u32>>{};
    EXPECT_EQ(after_load_args, slot6)
        << c.name << ": the after-load slot runs only for the versions with data";
  }
  LoadSized(kClass627Sized, Object(120), 120);
}

// Versions 1 and 2 are accepted without storing anything or calling the after-load slot; 0 and 4
// are refused.
TEST_F(SpatialNodeLoadsTest, Class746ReadsItsTwentyOneBytesInVersionThreeOnly) {
  struct Case {
    u32 version, result;
    bool stored;
  };
  for (const Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 1, false}, Case{3, 1, true}, Case{4, 0, false}}) {
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    WordChunk(w, 22, 0x01020304);
    if (c.version == 3) {
      const size_t from = w.bytes.size();
      w.Word(0xA0A0A0A0);
      w.Byte(1);
      for (u32 word : {0xB0B0B0B0u, 0x3F000001u, 0x3F000002u, 0x3F000003u}) w.Word(word);
      // One word, one byte and four words: 4 + 1 + 16 = 21.
      EXPECT_EQ(w.bytes.size() - from, 21u);
    } else {
      // Filler that must not reach the object, but must still be passed over to reach the end of
      // the chunk.
      w.Word(0xBADBAD00);
    }
    w.End(e);
    const u32 object = Object(120);
    after_load_args.clear();
    EXPECT_EQ(Load(0x820DD040, object, w), c.result) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 96), c.stored ? 0xA0A0A0A0u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u8>(object + 104), c.stored ? 1u : 0xEEu) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 100), c.stored ? 0xB0B0B0B0u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 116), c.stored ? 0x3F000003u : kUntouched) << c.version;
    EXPECT_EQ(after_load_args.size(), c.stored ? 1u : 0u) << c.version;
  }
  LoadSized(0x820DCFA0, Object(120), 120);
}

// Versions 6 to 10 are accepted, and each adds to or changes the layout. Fields missing from an
// older version get a substitute (+104, the seed) or stay untouched (+96, +100, the text).
TEST_F(SpatialNodeLoadsTest, ManagedFloatObjectFollowsItsVersionHistory) {
  struct Case {
    u32 version, result;
  };
  for (const Case c : {Case{5, 0}, Case{6, 1}, Case{7, 1}, Case{8, 1}, Case{9, 1}, Case{10, 1}, Case{11, 0}}) {
    const u32 v = c.version;
    Writer w;
    w.Header();
    const size_t e = w.Begin(v);
    // The four words common to all versions do not go to adjacent fields: the third and fourth
    // land at +108 and +112.
    for (u32 i = 0; i < 4; ++i) w.Word(0x10000000 + i);  // +88, +92, +108, +112
    if (v >= 7) w.Word(0x20000000);                       // +96
    if (v >= 7) w.Word(0x30000000);                       // +100 (and +104 before version 10)
    if (v >= 10) w.Word(0x40000000);                      // +104
    if (v >= 8) w.Word(0x50000000);                       // the seed
    std::string text;
    if (v == 9) {
      // A chunked text longer than the field: its first 255 bytes are kept.
      text.assign(300, 'x');
      for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
      // Version 9 holds its text in a nested chunk, built by hand here: te is the offset of the
      // zero word and is passed to End as the chunk's start. The text length stands just before
      // the characters.
      w.Align();
      w.Word(0xBBBBBBBB);
      const size_t te = w.bytes.size();
      w.Word(0);
      w.Word(1);
      w.Word(static_cast<u32>(text.size()));
      for (char ch : text) w.Byte(static_cast<u8>(ch));
      w.End(te);
      // The field has 256 bytes and the last is the terminator, so 255 of the 300 characters are
      // expected.
      text.resize(255);
    } else if (v >= 10) {
      text = "raw block";
      // From version 10 the text is a fixed block of 256 bytes, padded with zeros and with no
      // length. Version 11 gets the same data, so only its version can refuse it.
      for (u32 i = 0; i < 256; ++i) w.Byte(i < text.size() ? static_cast<u8>(text[i]) : 0);
    }
    w.End(e);
    const u32 object = Object(400);
    EXPECT_EQ(Load(kFloatObjectLoad, object, w), c.result) << "version " << v;
    const bool ok = c.result == 1;
    EXPECT_EQ(g.Read<u32>(object + 88), ok ? 0x10000000u : kUntouched) << "version " << v;
    EXPECT_EQ(g.Read<u32>(object + 112), ok ? 0x10000003u : kUntouched) << "version " << v;
    EXPECT_EQ(g.Read<u32>(object + 96), ok && v >= 7 ? 0x20000000u : kUntouched) << "version " << v;
    EXPECT_EQ(g.Read<u32>(object + 100), ok && v >= 7 ? 0x30000000u : kUntouched) << "version " << v;
    // Versions 7 to 9 have no word for +104 and copy the one read for +100; version 6 leaves both
    // alone.
    EXPECT_EQ(g.Read<u32>(object + 104), ok && v >= 10 ? 0x40000000u : ok && v >= 7 ? 0x30000000u : kUntouched)
        << "version " << v;
    // Versions 6 and 7 carry no seed, so the load puts the constant 0xABCD1234 there.
    EXPECT_EQ(g.Read<u32>(object + 116), !ok ? kUntouched : v >= 8 ? 0x50000000u : 0xABCD1234u) << "version " << v;
    if (ok && v >= 9) {
      EXPECT_EQ(Text(object + 120), text) << "version " << v;
    } else {
      EXPECT_EQ(g.Read<u32>(object + 120), kUntouched) << "version " << v;
    }
    // The text field covers +120 to +375, so this is the first word after it and shows that the
    // 300-character text did not run over.
    EXPECT_EQ(g.Read<u32>(object + 376), kUntouched);
  }
  // A failing container level.
  base = 0;
  // Version 8 is accepted in the loop above, so it is the container level that refuses here,
  // before the first word is stored.
  Writer w;
  w.Header();
  const size_t e = w.Begin(8);
  w.Word(1);
  w.End(e);
  const u32 object = Object(400);
  EXPECT_EQ(Load(kFloatObjectLoad, object, w), 0u);
  EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
  base = 1;
  LoadSized(kFloatObjectSized, Object(400), 400);
}

TEST_F(SpatialNodeLoadsTest, ManagedFloatObjectConstructsItsDefaultsWithAFreshSeed) {
  // The constructor copies these title words, so each gets a distinct value that shows which one a
  // field came from.
  g.Write<u32>(0x82000A0C, 0x0000A0C0);
  g.Write<u32>(0x82004490, 0x00004490);
  g.Write<u32>(0x820019A4, 0x000019A4);
  const u32 a = Object(400), b = Object(400);
  EXPECT_EQ(env.Call<u32>(kFloatObjectConstruct, a, 0x44), a);
  env.Call(kFloatObjectConstruct, b, 0x44);
  // The constructor puts its own table over the test's one.
  EXPECT_EQ(g.Read<u32>(a), 0x82002800u);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x44u);
  // The two untouched entries, +380 and +392, pin down that the constructor leaves those words as
  // they were.
  const std::pair<u32, u32> defaults[] = {{88, 0},          {92, 0x0000A0C0},  {96, 0x00004490}, {100, 0},
                                          {104, 0},         {108, 0x0000A0C0}, {112, 0x0000A0C0}, {376, 0},
                                          {396, 0x000019A4}, {380, kUntouched}, {392, kUntouched}};
  for (const auto& [at, value] : defaults) EXPECT_EQ(g.Read<u32>(a + at), value) << "+" << at;
  // Only the first byte is checked, which is enough for an empty text.
  EXPECT_EQ(g.Read<u8>(a + 120), 0u);
  EXPECT_NE(g.Read<u32>(a + 116), g.Read<u32>(b + 116)) << "each object draws its own seed";
}

}  // namespace
}  // namespace corvale::guest::render
