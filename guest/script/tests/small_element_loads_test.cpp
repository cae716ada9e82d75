// Class131's and Class55D40D7C's loads on archive images written by the
// core's writer, and Class55D40D7C's construction and destructor body.
#include <initializer_list>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kFill = 0xEEEEEEEE;
constexpr u32 kClass131LoadSized = 0x8217F788;
constexpr u32 kClass131Load = 0x8217F828;
constexpr u32 kClass55LoadSized = 0x8217F978;
constexpr u32 kClass55Load = 0x8217FA00;

class SmallElementLoadsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    after_load = &env.AddFake("after load");
    vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 6, after_load->address());
  }
  // An object of fill words with the test's table and leaves embedded at
  // the offsets given, each holding its offset as its value.
  u32 NewObject(std::initializer_list<u32> leaves) {
    const u32 object = world.Alloc(world.ArenaOf(heap), 160);
    for (u32 b = 0; b < 160; b += 4) g.Write<u32>(object + b, kFill);
    g.Write<u32>(object, vtable);
    for (const u32 at : leaves) {
      g.Write<u32>(object + at, kLeafVtable);
      g.Write<u32>(object + at + kLeafValue, at);
    }
    return object;
  }
  void Note(u32 address, const std::string& name, u32 result = 1) {
    env.FakeAt(address, name).Does([this, name, result](PPCContext& c, u8*) {
      log.events.push_back(name + " " + std::to_string(c.r3.u32 - object));
      c.r3.u64 = result;
    });
  }

  guest::testing::FakeFunction* after_load = nullptr;
  u32 vtable = 0, object = 0;
};

// Versions 1 and 2 with the base answering 1, version 2 with the base
// answering 0, versions 0 and 3: the flag only from version 2, the holder's
// own chunk, the after-load slot with (heap, 0); a refused chunk leaves the
// object as it was and the stream at the chunk's end.
TEST_F(SmallElementLoadsTest, Class131TakesVersions1And2AndTheFlagFromVersion2) {
  struct Case {
    u32 version;
    u32 base;
    bool loads;
  };
  const Case cases[] = {{1, 1, true}, {2, 1, true}, {2, 0, false}, {0, 1, false}, {3, 1, false}};
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.version);
    w.Word(0x11);
    w.Word(0x22);
    w.Word(0x3F800000);
    if (c.version >= 2) w.Byte(1);
    LeafChunk(w, 0x77);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    const std::string what = "v" + std::to_string(c.version) + " base " + std::to_string(c.base);
    object = NewObject({108});
    Note(AddressOf(guest::render::routine::LoadVersion2WithScalar), "base", c.base);
    log.events.clear();
    const size_t runs = after_load->calls().size();
    EXPECT_EQ(env.Call<u32>(kClass131Load, object, handle, heap) & 0xFF, c.loads ? 1u : 0u) << what;
    std::vector<std::string> want;
    if (c.version == 1 || c.version == 2) want.push_back("base 0");
    if (c.loads) want.push_back("leaf 119 loaded");
    EXPECT_EQ(log.events, want) << what;
    EXPECT_EQ(g.Read<u32>(object + 92), c.loads ? 0x11u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 96), c.loads ? 0x22u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 100), c.loads ? 0x3F800000u : kFill) << what;
    EXPECT_EQ(g.Read<u8>(object + 104), c.loads && c.version == 2 ? 1u : 0xEEu) << what;
    ASSERT_EQ(after_load->calls().size(), runs + (c.loads ? 1 : 0)) << what;
    if (c.loads) {
      EXPECT_EQ(after_load->calls().back().r[1], heap) << what;
      EXPECT_EQ(after_load->calls().back().r[2], 0u) << what;
    }
  }
  EXPECT_EQ(NextWord(handle), kMarker) << "every chunk ended at its end word";
}

// Version 1 with the base answering 1 and 0, version 2: the record at +32
// and the reference at +68 load their own chunks after the base.
TEST_F(SmallElementLoadsTest, Class55D40D7CTakesVersion1AfterItsBase) {
  struct Case {
    u32 version;
    u32 base;
    bool loads;
  };
  const Case cases[] = {{1, 1, true}, {1, 0, false}, {2, 1, false}};
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.version);
    LeafChunk(w, 0x32);
    LeafChunk(w, 0x68);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    const std::string what = "v" + std::to_string(c.version) + " base " + std::to_string(c.base);
    object = NewObject({32, 68});
    Note(AddressOf(guest::script::routine::LoadVersion2Object), "base", c.base);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kClass55Load, object, handle, heap) & 0xFF, c.loads ? 1u : 0u) << what;
    std::vector<std::string> want;
    if (c.version == 1) want.push_back("base 0");
    if (c.loads) want.insert(want.end(), {"leaf 50 loaded", "leaf 104 loaded"});
    EXPECT_EQ(log.events, want) << what;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The sized forms: Class131's base, its four words to the hook, then the
// holder; Class55D40D7C's reference at +8 through the embedded-object
// level, then the record and the second reference. The stream ends at the
// writer's block end.
TEST_F(SmallElementLoadsTest, SizedFormsPassTheirMembersInOrder) {
  Writer w;
  w.Header();
  for (int i = 0; i < 2; ++i) {
    w.BeginSized();
    w.EndSized();
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  Note(AddressOf(guest::render::routine::LoadSizedWithScalar), "base");
  Note(AddressOf(guest::script::routine::EmptyHook), "hook");
  object = NewObject({108});
  env.Call(kClass131LoadSized, object, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"base 0", "hook 92", "hook 96", "hook 100", "hook 104", "leaf 108 sized"}));
  log.events.clear();
  object = NewObject({8, 32, 68});
  env.Call(kClass55LoadSized, object, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 8 sized", "leaf 32 sized", "leaf 68 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

// A new object's three members point, not owned, at the object (the record
// at itself); the destructor body resets the second reference first and the
// first one last, and leaves the root table in every member.
TEST_F(SmallElementLoadsTest, Class55D40D7CIsBuiltPointingAtItselfAndReleasedFromTheBack) {
  const u32 made = env.Call<u32>(0x821D4010, heap, 0x4444u);
  ASSERT_NE(made, 0u);
  struct Word {
    u32 offset, value;
  };
  const Word words[] = {{0, guest::script::title::kClass55D40D7CVtable},
                        {4, 0x4444},
                        {8, guest::script::title::kElementRefVtable},
                        {12, made},
                        {16, 0},
                        {20, 0},
                        {24, 0},
                        {28, made | members::kUnsetTag},
                        {32, guest::script::title::kRefRecordCVtable},
                        {36, made},
                        {40, (made + 32) | members::kUnsetTag},
                        {44, 1},
                        {52, 0},
                        {56, 0},
                        {64, 0},
                        {68, guest::script::title::kElementRefVtable},
                        {72, made},
                        {76, 0},
                        {80, 0},
                        {84, 0},
                        {88, made | members::kUnsetTag}};
  for (const Word& word : words) EXPECT_EQ(g.Read<u32>(made + word.offset), word.value) << word.offset;
  for (const u32 at : {48u, 60u}) {
    EXPECT_EQ(g.Read<u8>(made + at), 1u) << at;
    EXPECT_EQ(g.Read<u8>(made + at + 1), 0u) << at;
  }

  std::vector<u32> resets;
  env.FakeAt(AddressOf(guest::core::routine::OwnedPtrReset)).Does([&](PPCContext& c, u8*) { resets.push_back(c.r3.u32 - made); });
  env.Call(AddressOf(guest::script::routine::Class55D40D7CDestroyBody), made);
  EXPECT_EQ(resets, (std::vector<u32>{88, 40, 28}));
  for (const u32 at : {0u, 8u, 32u, 68u}) EXPECT_EQ(g.Read<u32>(made + at), guest::core::title::kRootVtable) << at;
}

// The keyed-source containers and the pair table, chunk version 1: the
// group's filter reference with its word, the set's and the host's word
// after their bases, the owned arrays in order, the host's after-load slot
// with (heap, 0). Another version, or a base that answers 0, leaves the
// object as it was and the stream at the chunk's end.
TEST_F(SmallElementLoadsTest, ContainersAndPairTablesLoadTheirWordsAndArraysFromVersion1) {
  struct Case {
    const char* what;
    u32 load;
    u32 base;  // 0: no base level
    u32 version;
    u32 base_answer;
    u32 word_at;  // 0: no raw word
    std::vector<std::string> events;
    bool after_load;
  };
  const u32 kName = AddressOf(guest::core::routine::LoadNameChunk);
  const u32 kContainer = AddressOf(guest::core::routine::LoadNameAndFlags);
  const Case cases[] = {
      {"group", 0x821A8C90, 0, 1, 1, 0, {"filter 12", "array 20"}, false},
      {"group v2", 0x821A8C90, 0, 2, 1, 0, {}, false},
      {"set", 0x821A8F78, kName, 1, 1, 52, {"base 0", "array 56", "array 64"}, false},
      {"set, base refused", 0x821A8F78, kName, 1, 0, 0, {"base 0"}, false},
      {"host", 0x821A9448, kContainer, 1, 1, 92, {"base 0", "array 96", "array 104", "array 112"}, true},
      {"host v2", 0x821A9448, kContainer, 2, 1, 0, {}, false},
      {"pair table", 0x8217BA08, kName, 1, 1, 0, {"base 0", "array 48"}, false},
      {"pair table v0", 0x8217BA08, kName, 0, 1, 0, {}, false},
  };
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.version);
    const bool loads = c.version == 1 && c.base_answer == 1;
    if (c.word_at != 0 || !loads) w.Word(0x5150 + c.version);  // a refused chunk's content is passed over
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  Note(AddressOf(guest::core::routine::LoadOwnedPtrArray), "array");
  env.FakeAt(AddressOf(guest::script::routine::ReadObjectRefAndU32), "filter").Does([this](PPCContext& c, u8*) {
    log.events.push_back("filter " + std::to_string(c.r4.u32 - object));
  });
  for (const Case& c : cases) {
    if (c.base != 0) Note(c.base, "base", c.base_answer);
    object = NewObject({});
    log.events.clear();
    const size_t runs = after_load->calls().size();
    const bool loads = c.version == 1 && c.base_answer == 1;
    EXPECT_EQ(env.Call<u32>(c.load, object, handle, heap) & 0xFF, loads ? 1u : 0u) << c.what;
    EXPECT_EQ(log.events, c.events) << c.what;
    for (u32 at = 8; at < 160; at += 4) {
      EXPECT_EQ(g.Read<u32>(object + at), at == c.word_at ? 0x5151u : kFill) << c.what << " +" << at;
    }
    ASSERT_EQ(after_load->calls().size(), runs + (c.after_load ? 1 : 0)) << c.what;
    if (c.after_load) {
      EXPECT_EQ(after_load->calls().back().r[1], heap);
      EXPECT_EQ(after_load->calls().back().r[2], 0u);
    }
  }
  EXPECT_EQ(NextWord(handle), kMarker) << "every chunk ended at its end word";
}

// The pair binding, version 3 only: the first pair, the object reference,
// the first flag, the second pair, the second flag, in the file's order.
TEST_F(SmallElementLoadsTest, PairBindingsReadTheirPairsReferenceAndFlagsFromVersion3) {
  Writer w;
  w.Header();
  for (const u32 version : {3u, 2u}) {
    const size_t at = w.Begin(version);
    w.Word(0x11);
    w.Word(0x12);
    w.Byte(1);
    w.Word(0x21);
    w.Word(0x22);
    w.Byte(0);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "reference").Does([this](PPCContext& c, u8*) {
    log.events.push_back("reference " + std::to_string(c.r3.u32 - object));
    g.Write<u32>(c.r3.u32, 0x0BEC7);
  });
  object = NewObject({});
  EXPECT_EQ(env.Call<u32>(0x8217C8C0, object, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"reference 24"}));
  const std::pair<u32, u32> words[] = {{8, 0x11}, {12, 0x12}, {16, 0x21}, {20, 0x22}, {24, 0x0BEC7}};
  for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(object + at), value) << at;
  EXPECT_EQ(g.Read<u8>(object + 28), 1u);
  EXPECT_EQ(g.Read<u8>(object + 29), 0u);

  object = NewObject({});
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(0x8217C8C0, object, handle, heap) & 0xFF, 0u) << "version 2";
  EXPECT_TRUE(log.events.empty());
  for (u32 at = 8; at < 32; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kFill) << at;
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The sized forms of the containers, the pair table, the pair binding and
// the pair entry: bases, plain members to the hook, references and arrays
// through their own passes, in order; each block ends at its end.
TEST_F(SmallElementLoadsTest, ContainerAndPairSizedFormsPassTheirMembersInOrder) {
  struct Case {
    const char* what;
    u32 sized;
    u32 base;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"group", 0x821A8C30, 0, {"handle 12", "hook 16", "array 20"}},
      {"set", 0x821A8F00, AddressOf(guest::script::routine::LoadEmptySizedChunk), {"base 0", "hook 52", "array 56", "array 64"}},
      {"host", 0x821A93C0, AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
       {"base 0", "hook 92", "array 96", "array 104", "array 112"}},
      {"pair table", 0x8217C9D0, AddressOf(guest::script::routine::LoadEmptySizedChunk), {"base 0", "array 48"}},
      {"pair binding", 0x8217C848, 0, {"hook 8", "handle 24", "hook 28", "hook 16", "hook 29"}},
      {"pair entry", 0x8217B988, 0, {"hook 24", "hook 2", "hook 8", "hook 16"}},
  };
  Writer w;
  w.Header();
  for (size_t i = 0; i < std::size(cases); ++i) {
    w.BeginSized();
    w.EndSized();
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  Note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array");
  Note(AddressOf(guest::core::routine::SerializeHandleTarget), "handle");
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "hook").Does([this](PPCContext& c, u8*) {
    const u32 traced = c.r3.u32;
    log.events.push_back("hook " + std::to_string(traced >= object ? traced - object : traced));
  });
  for (const Case& c : cases) {
    if (c.base != 0) Note(c.base, "base");
    object = NewObject({});
    log.events.clear();
    env.Call(c.sized, object, handle);
    EXPECT_EQ(log.events, c.events) << c.what;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script::testing
