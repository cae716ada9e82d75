// The base and member loaders, sized passes, the list-block loads and the
// member-class check, on archive images written by the core's writer.
#include <functional>

#include "guest/script/tests/script_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {
namespace {

// Written behind the chunks under test. Reading it back with NextWord shows that a load or pass
// stopped exactly at the end of its data, also after a refused version.
constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kObjectSize = 256;

class LoadersTest : public ScriptLoadTest {
 protected:
  // A zeroed object in the heap.
  u32 NewObject() {
    const u32 object = world.Alloc(world.ArenaOf(heap), kObjectSize);
    for (u32 b = 0; b < kObjectSize; b += 4) g.Write<u32>(object + b, 0);
    return object;
  }
  // An embedded leaf (its table and value) at `at`.
  void Embed(u32 at, u32 value) {
    // The table word sends virtual calls on the embedded member to the leaf's routines, and the
    // value becomes part of the logged name: value 16 is reported as "leaf 16 sized".
    g.Write<u32>(at, kLeafVtable);
    g.Write<u32>(at + kLeafValue, value);
  }
  // A fake at a base level's address that answers `base_ok`.
  void FakeBase(u32 address) {
    // base_ok is read when the fake runs, not when it is installed, so a test can switch the base
    // from success to failure between two loads. The event is logged before the answer, so a
    // failing base leaves its trace too.
    env.FakeAt(address, "base").Does([this](PPCContext& c, u8*) {
      log.events.push_back("base");
      c.r3.u64 = base_ok ? 1 : 0;
    });
  }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0}); }
  u32 base_ok = 1;
  u32 handle_ = 0;
};

TEST_F(LoadersTest, OpBaseTakesTheDisabledBoolAndKeepsTheRestOfTheLink) {
  Writer w;
  w.Header();
  for (const u8 flag : {u8{0}, u8{1}}) {
    const size_t c = w.Begin(3);
    const size_t root = w.Begin(1);
    w.End(root);
    w.Byte(flag);
    w.End(c);
  }
  // A refused chunk with a body: the word 0xBAD has to be stepped over, otherwise the read of the
  // marker at the end would return it.
  const size_t old = w.Begin(2);
  w.Word(0xBAD);
  w.End(old);
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  const u32 op = NewObject();
  // The last digit 3 is binary 0011: flag 0 turns it into 0010 and flag 1 back into 0011. The
  // remaining digits are a pattern that has to survive both loads.
  g.Write<u32>(op + 8, 0x12345673);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ScriptOpLoadBase), op, handle, 0u) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u32>(op + 8), 0x12345672u) << "bool 0 clears the disabled bit only";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ScriptOpLoadBase), op, handle, 0u) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u32>(op + 8), 0x12345673u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ScriptOpLoadBase), op, handle, 0u) & 0xFF, 0u) << "version 2 is refused";
  EXPECT_EQ(g.Read<u32>(op + 8), 0x12345673u);
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(LoadersTest, MemberChunkLeavesAnOwnedLoadedElementOrANotOwnedKey) {
  Writer w;
  w.Header();
  size_t c = w.Begin(1);
  // The class id in front of the leaf's chunk tells the loader what to create. The second chunk
  // has kNoClassId in this place and no leaf chunk behind it.
  w.Word(kLeafClassId);
  LeafChunk(w, 0x77);
  w.End(c);
  c = w.Begin(4);  // the nested version is not checked
  w.Word(core::kNoClassId);
  w.End(c);
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 holder = NewObject();
  const u32 outer = ReaderOver(handle);
  // A set low bit marks the slot's content as a key that is not owned. The key here is the
  // holder's own address, so the check below can find it again at +4 of the created element.
  g.Write<u32>(holder + 16, holder | 1);
  env.Call(AddressOf(guest::script::routine::LoadVersionedMemberChunk), holder + 16, outer);
  const u32 element = g.Read<u32>(holder + 16);
  ASSERT_NE(element, 0u);
  EXPECT_EQ(element & 1, 0u) << "owned";
  EXPECT_EQ(g.Read<u32>(element + kLeafValue), 0x77u);
  EXPECT_EQ(g.Read<u32>(element + 4), holder) << "created for the slot's key";

  g.Write<u32>(holder + 20, 0x5000 | 1);
  env.Call(AddressOf(guest::script::routine::LoadVersionedMemberChunk), holder + 20, outer);
  EXPECT_EQ(g.Read<u32>(holder + 20), 0x5001u) << "no object: the key, not owned";
  EXPECT_EQ(NextWord(handle), kMarker);
}

// Each sized pass over members that hold nothing, a borrowed target or an
// owned element: it reads no data and ends where the writer's blocks end.
TEST_F(LoadersTest, SizedPassesEndWhereTheWritersBlocksEnd) {
  struct Case {
    const char* name;
    u32 routine;
    std::function<void(u32 object)> setup;
    std::vector<std::string> events;
    bool takes_reader = false;  // (object + target, reader) rather than (object, handle)
    u32 target = 0;
  };
  // Offset and value are captured by copy because the returned setup runs after this call has
  // ended. The cases pass the same number for both, so the logged name also tells where the member
  // sits.
  const auto leaf_at = [this](u32 offset, u32 value) { return [=, this](u32 o) { Embed(o + offset, value); }; };
  const auto none = [](u32) {};
  // The expected events follow the state of a member slot. Null gives no call, a pointer with the
  // low bit set is borrowed and gives none either, and a plain pointer is owned and gets its sized
  // call. The three "member" cases put the slot at +16 through these states in turn.
  const std::vector<Case> cases = {
      {"op base", AddressOf(guest::script::routine::ScriptOpLoadSizedBase), none, {}},
      {"op level", 0x8216CC10, none, {}},
      {"flag trace", AddressOf(guest::script::routine::LoadSizedFlagTrace), none, {}},
      {"empty chunk", AddressOf(guest::script::routine::LoadEmptySizedChunk), none, {}},
      {"empty level", AddressOf(guest::script::routine::LoadSizedEmptyLevel), none, {}},
      {"over the empty base", 0x8216DEB8, none, {}},
      {"embedded member", 0x8216B600, leaf_at(16, 16), {"leaf 16 sized"}},
      {"dual base", 0x821686C0, leaf_at(88, 88), {"leaf 88 sized"}},
      {"word record", 0x82169A60, none, {}},
      {"container scalar", 0x8216C190, none, {}},
      {"four members",
       0x82169F78,
       [this](u32 o) {
         // Two of the four slots are filled, +92 and +100. +88 and +96 stay null, so the pass has
         // to skip a gap and still reach the member behind it.
         g.Write<u32>(o + 92, NewLeaf(92));
         g.Write<u32>(o + 100, NewLeaf(100));
       },
       {"leaf 92 sized", "leaf 100 sized"}},
      {"children and member", 0x8216AFD8, leaf_at(100, 100), {"leaf 100 sized"}},
      {"keyed list", 0x82174CB0, [this](u32 o) { g.Write<u32>(o + 8, Chain({1, 2})); }, {"leaf 1 sized", "leaf 2 sized"}},
      {"embedded member over two bases", 0x821751A0, leaf_at(88, 88), {"leaf 88 sized"}},
      {"flagged members",
       0x82177530,
       [this](u32 o) {
         for (const u32 at : {96u, 124u, 152u, 184u}) Embed(o + at, at);
       },
       {"leaf 96 sized", "leaf 124 sized", "leaf 152 sized", "leaf 184 sized"}},
      {"children and handle", 0x82177EB0, none, {}},
      {"member: nothing", AddressOf(guest::script::routine::LoadSizedPolymorphicMember), none, {}, true, 16},
      {"member: borrowed", AddressOf(guest::script::routine::LoadSizedPolymorphicMember),
       [this](u32 o) { g.Write<u32>(o + 16, NewLeaf(7) | 1); }, {}, true, 16},
      {"member: owned", AddressOf(guest::script::routine::LoadSizedPolymorphicMember), [this](u32 o) { g.Write<u32>(o + 16, NewLeaf(7)); },
       {"leaf 7 sized"}, true, 16},
      {"list: empty", AddressOf(guest::script::routine::LoadSizedObjectList), none, {}, true, 16},
      {"list: three", AddressOf(guest::script::routine::LoadSizedObjectList), [this](u32 o) { g.Write<u32>(o + 16, Chain({4, 5, 6})); },
       {"leaf 4 sized", "leaf 5 sized", "leaf 6 sized"}, true, 16},
  };
  Writer w;
  w.Header();
  w.Byte(0x11);  // the pass starts off the 4-byte grid
  // Nothing is written inside the block, so a pass that consumed data of its own would miss the
  // marker. One image serves the whole table, as each case opens a new handle and starts from the
  // beginning.
  w.BeginSized();
  w.EndSized();
  w.Word(kMarker);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const u32 object = NewObject();
    c.setup(object);
    ASSERT_EQ(NextByte(handle), 0x11);
    log.events.clear();
    // The member and list passes work on the slot itself, here object + 16, and read through a
    // reader. The others take the object's start and the stream handle.
    if (c.takes_reader) {
      env.Call(c.routine, object + c.target, ReaderOver(handle));
    } else {
      env.Call(c.routine, object, handle);
    }
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(LoadersTest, KeyedListKeepsItsKeyAndGivesAZeroKeyANewOne) {
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 kept = NewObject(), fresh = NewObject();
  // The key is the eight bytes at +20 and +24 taken together. With 0 and 9 its first word is zero
  // but the key is not, so a test of the first word alone would replace it. In the fresh object
  // both words are 0.
  g.Write<u32>(kept + 20, 0);
  g.Write<u32>(kept + 24, 9);
  env.Call(0x82174CB0, kept, handle);
  env.Call(0x82174CB0, fresh, handle);
  EXPECT_EQ(g.Read<u32>(kept + 20), 0u);
  EXPECT_EQ(g.Read<u32>(kept + 24), 9u);
  EXPECT_NE(g.Read<u64>(fresh + 20), 0u);
}

TEST_F(LoadersTest, ListHolderTakesItsObjectListFromVersion2AndAlwaysItsEmbeddedObject) {
  FakeBase(AddressOf(guest::core::routine::LoadVersion1Container));
  // The fake logs but reads nothing, so in the version 2 chunk the leaf's data is still next in
  // the stream when the embedded object is loaded.
  env.FakeAt(0x8209D3A0, "object list").Does([this](PPCContext&, u8*) { log.events.push_back("object list"); });
  Writer w;
  w.Header();
  // 3 and 0 lie on either side of the accepted versions 1 and 2. Both are refused before the base
  // is called, which is why the log below has two "base" entries for four loads.
  for (const u32 version : {1u, 2u, 3u, 0u}) {
    const size_t c = w.Begin(version);
    LeafChunk(w, 0x60 + version);
    w.End(c);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 holder = NewObject();
  Embed(holder + 100, 0);
  std::vector<u32> results;
  for (int i = 0; i < 4; ++i) results.push_back(env.Call<u32>(0x8216B050, holder, handle, 0u) & 0xFF);
  EXPECT_EQ(results, (std::vector<u32>{1, 1, 0, 0}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"base", "leaf 97 loaded", "base", "object list", "leaf 98 loaded"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(LoadersTest, WordRecordLoadsOnlyItsFourteenWords) {
  // The ascending order matters: the check below walks the object once and compares each offset
  // with the next expected entry alone.
  constexpr u32 kWords[] = {8, 12, 16, 24, 28, 32, 40, 60, 80, 100, 104, 108, 112, 116};
  Writer w;
  w.Header();
  size_t c = w.Begin(1);
  for (u32 i = 0; i < 14; ++i) w.Word(0x100 + i);
  w.End(c);
  c = w.Begin(2);
  for (u32 i = 0; i < 14; ++i) w.Word(0x200 + i);
  w.End(c);
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 object = NewObject();
  for (u32 b = 4; b < 128; b += 4) g.Write<u32>(object + b, 0xEEEEEEEE);
  g.Write<u32>(object, kLeafVtable);
  EXPECT_EQ(env.Call<u32>(0x82169B48, object, handle, 0xC0u) & 0xFF, 1u);
  EXPECT_EQ(env.Call<u32>(0x82169B48, object, handle, 0xC0u) & 0xFF, 0u);
  for (u32 b = 4, k = 0; b < 128; b += 4) {
    // k < 14 comes first, so kWords is not read past its end at +120 and +124. For example, +12 is
    // the second entry and must hold 0x101, while +20 is not listed and must keep the pattern.
    const bool listed = k < 14 && kWords[k] == b;
    EXPECT_EQ(g.Read<u32>(object + b), listed ? 0x100 + k : 0xEEEEEEEEu) << "+" << b;
    if (listed) ++k;
  }
  // 257 is 0x101, the second word of the accepted chunk, so the words were in place before the
  // after-load call. The single event shows that the refused load makes no such call.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 257 after load C0 0"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The versioned loads of the list block: each accepts its version, refuses
// another and fails with its base level; a refusal leaves the stream at the
// chunk's end.
TEST_F(LoadersTest, ListBlockLoadsAcceptRefuseAndFailWithTheirBase) {
  // These fakes take nothing from the stream, so the content of each chunk below starts directly
  // with the routine's own members.
  for (const u32 base : {AddressOf(guest::core::routine::LoadNameAndFlags), 0x820A4650u, 0x820A7840u}) FakeBase(base);
  struct Case {
    const char* name;
    u32 routine;
    u32 version;
    std::function<void(Writer&)> content;
    std::function<void(u32 object)> setup;
    std::function<void(u32 object)> check;
  };
  const auto owned_leaf = [this](u32 slot, u32 value) {
    const u32 e = g.Read<u32>(slot);
    EXPECT_NE(e, 0u);
    EXPECT_EQ(e & 1, 0u);
    if (e != 0) {
      EXPECT_EQ(g.Read<u32>(e + kLeafValue), value);
    }
  };
  const std::vector<Case> cases = {
      {"embedded member", 0x82175210, 1, [](Writer& w) { LeafChunk(w, 0x21); },
       [this](u32 o) { Embed(o + 88, 0); }, [this](u32 o) { EXPECT_EQ(g.Read<u32>(o + 88 + kLeafValue), 0x21u); }},
      {"four objects", 0x82175C88, 1,
       [](Writer& w) {
         for (u32 i = 0; i < 4; ++i) {
           // An object held by pointer has its class id in front of its chunk, since it must first
           // be created. The embedded members in the other cases exist already, so their chunks
           // stand alone.
           w.Word(kLeafClassId);
           LeafChunk(w, 0x31 + i);
         }
       },
       [this](u32 o) { g.Write<u32>(o, kLeafVtable); },
       [&, this](u32 o) {
         for (u32 i = 0; i < 4; ++i) owned_leaf(o + 88 + 4 * i, 0x31 + i);
         // The object itself carries the leaf's table and a zero value, hence "leaf 0". Its own
         // after-load call comes last, behind the four members, and receives the handle, which the
         // log prints in hex.
         EXPECT_EQ(log.events.back(), "leaf 0 after load " + fmt::format("{:X}", handle_) + " 0");
       }},
      {"flagged members", 0x82177620, 2,
       [](Writer& w) {
         // The stream order differs from the field order at the end: byte to +88, 1.0f to +92,
         // leaves to +96, +124 and +152, byte to +180, leaf to +184, word to +212, and then the
         // byte to +181.
         w.Byte(1);
         w.Word(0x3F800000);
         for (u32 v : {0x41u, 0x42u, 0x43u}) LeafChunk(w, v);
         w.Byte(1);
         LeafChunk(w, 0x44);
         w.Word(0x45);
         w.Byte(1);
       },
       [this](u32 o) {
         for (const u32 at : {96u, 124u, 152u, 184u}) Embed(o + at, 0);
       },
       [this](u32 o) {
         EXPECT_EQ(g.Read<u8>(o + 88), 1);
         EXPECT_EQ(g.Read<float>(o + 92), 1.0f);
         EXPECT_EQ(g.Read<u32>(o + 124 + kLeafValue), 0x42u);
         EXPECT_EQ(g.Read<u8>(o + 180), 1);
         EXPECT_EQ(g.Read<u32>(o + 184 + kLeafValue), 0x44u);
         EXPECT_EQ(g.Read<u32>(o + 212), 0x45u);
         EXPECT_EQ(g.Read<u8>(o + 181), 1) << "version 2 carries the second byte";
       }},
      {"member chunk", 0x82177D08, 1,
       [](Writer& w) {
         const size_t c = w.Begin(1);
         w.Word(kLeafClassId);
         LeafChunk(w, 0x51);
         w.End(c);
       },
       [this](u32 o) { g.Write<u32>(o + 8, o | 1); }, [&](u32 o) { owned_leaf(o + 8, 0x51); }},
      {"word, member, word", 0x82178058, 2,
       [](Writer& w) {
         w.Word(0x61);
         const size_t c = w.Begin(1);
         w.Word(kLeafClassId);
         LeafChunk(w, 0x62);
         w.End(c);
         w.Word(0x63);
       },
       [this](u32 o) { g.Write<u32>(o + 12, o | 1); },
       [&, this](u32 o) {
         EXPECT_EQ(g.Read<u32>(o + 8), 0x61u);
         owned_leaf(o + 12, 0x62);
         EXPECT_EQ(g.Read<u32>(o + 16), 0x63u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    w.Header();
    // The third chunk has the accepted version again, so its refusal can come from the failing
    // base alone. For the flagged members the three versions are 2, 3 and 2.
    for (const u32 version : {c.version, c.version + 1, c.version}) {
      const size_t chunk = w.Begin(version);
      c.content(w);
      w.End(chunk);
    }
    w.Word(kMarker);
    handle_ = Open(w);
    ASSERT_NE(handle_, 0u);
    const u32 object = NewObject();
    c.setup(object);
    // Set again for each case, because the case before it ended with a failing base.
    base_ok = 1;
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, object, handle_, 0u) & 0xFF, 1u) << "accepted";
    c.check(object);
    EXPECT_EQ(env.Call<u32>(c.routine, object, handle_, 0u) & 0xFF, 0u) << "another version";
    base_ok = 0;
    EXPECT_EQ(env.Call<u32>(c.routine, object, handle_, 0u) & 0xFF, 0u) << "the base fails";
    EXPECT_EQ(NextWord(handle_), kMarker);
    Close(handle_);
  }
}

TEST_F(LoadersTest, FlaggedMembersLoadTheSecondByteOnlyFromVersion2) {
  FakeBase(0x820A4650);
  auto content = [](Writer& w) {
    w.Byte(0);
    w.Word(0);
    for (int i = 0; i < 3; ++i) LeafChunk(w, 1);
    w.Byte(0);
    LeafChunk(w, 1);
    w.Word(0);
  };
  Writer w;
  w.Header();
  size_t c = w.Begin(1);
  content(w);
  w.End(c);
  c = w.Begin(3);
  content(w);
  w.Byte(1);
  w.End(c);
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 object = NewObject();
  for (const u32 at : {96u, 124u, 152u, 184u}) Embed(object + at, 0);
  // A value that is neither 0 nor 1, so a cleared byte and a loaded one would both be noticed.
  g.Write<u8>(object + 181, 0x5A);
  EXPECT_EQ(env.Call<u32>(0x82177620, object, handle, 0u) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u8>(object + 181), 0x5A) << "version 1 leaves it";
  EXPECT_EQ(env.Call<u32>(0x82177620, object, handle, 0u) & 0xFF, 0u) << "version 3 fails";
  EXPECT_EQ(g.Read<u8>(object + 181), 0x5A);
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(LoadersTest, NamedChunkOfVersion2IsSteppedOverWithoutTheNestedLoad) {
  env.FakeAt(AddressOf(guest::core::routine::LoadNameChunk), "name chunk").Does([this](PPCContext& c, u8*) {
    log.events.push_back("name");
    c.r3.u64 = 1;
  });
  Writer w;
  w.Header();
  for (const u32 version : {1u, 2u}) {
    const size_t c = w.Begin(version);
    // The faked name loader does not read this nested chunk. The outer load therefore has to move
    // to the end of its own chunk and cannot rely on where the nested load stopped.
    const size_t inner = w.Begin(1);
    w.End(inner);
    w.End(c);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 object = NewObject();
  EXPECT_EQ(env.Call<u32>(0x8216DF10, object, handle, 0u) & 0xFF, 1u);
  EXPECT_EQ(log.events, std::vector<std::string>{"name"});
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(0x8216DF10, object, handle, 0u) & 0xFF, 0u);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(NextWord(handle), kMarker);
}

// ---------------------------------------------------------------------------
// The four-member class's member check

class EnsureMembersTest : public LoadersTest {
 protected:
  void SetUp() override {
    LoadersTest::SetUp();
    for (u32 i = 0; i < 3; ++i) {
      creators[i] = &env.AddFake(fmt::format("creator {}", i));
      types[i] = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 650u + i, 0u, creators[i]->address(), 0u, 0u, 0u);
      const u32 index = i;
      creators[i]->Does([this, index](PPCContext& c, u8*) {
        log.events.push_back(fmt::format("created {} ({:X}, {:X})", index, c.r3.u32, c.r4.u32));
        // Created members get the values 10 to 12, while those a test hands in get 20 to 22 and
        // the plain leaf gets 30, so a log line tells a kept member from a new one. vtables[index]
        // is filled in further down, which is early enough because it is read when the creator
        // runs.
        const u32 member = NewLeaf(10 + index);
        g.Write<u32>(member, vtables[index]);
        c.r3.u64 = member;
      });
      // Each member class: its own type, the leaf's slots otherwise.
      getters[i] = &env.AddFake(fmt::format("type {}", i));
      getters[i]->Returns(types[i]);
      vtables[i] = 0x82007900 + 0x80 * i;
      // Slot 0 answers the member's own type, slot 6 takes the after-load call and slot 9 the
      // delete. The remaining slots are 0.
      env.PutTitleVtable(vtables[i], {getters[i]->address(), 0, 0, 0, 0, 0, kLeafAfterLoad, 0, 0, kLeafDelete});
    }
    for (u32 i = 0; i < 3; ++i) {
      // This getter at a fixed address says which class a place expects, whereas getters[i] in the
      // table says which class a member has. When both answer the same type, the member is kept;
      // otherwise it is replaced.
      auto& getter = env.FakeAt(kGetters[i], "member class getter");
      getter.Returns(types[i]);
    }
  }
  u32 Member(u32 index) {
    const u32 member = NewLeaf(20 + index);
    g.Write<u32>(member, vtables[index]);
    return member;
  }
  static constexpr u32 kGetters[3] = {0x8209B3A8, 0x82134CA0, 0x82167CA8};
  guest::testing::FakeFunction* creators[3] = {};
  guest::testing::FakeFunction* getters[3] = {};
  u32 types[3] = {};
  u32 vtables[3] = {};
};

TEST_F(EnsureMembersTest, MembersOfTheirClassesAreOnlyCalled) {
  const u32 object = NewObject();
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(object + 88 + 4 * i, Member(i));
  // The fourth member has the plain leaf's table and none of the three registered types. It is not
  // checked against a class, just called.
  g.Write<u32>(object + 100, NewLeaf(30));
  env.Call(0x8216A000, object, 0x1111u, 0x2222u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 20 after load 1111 2222", "leaf 21 after load 1111 2222",
                                                  "leaf 22 after load 1111 2222", "leaf 30 after load 1111 2222"}));
}

TEST_F(EnsureMembersTest, AWrongClassIsReplacedAndAMissingMemberIsMade) {
  const u32 object = NewObject();
  g.Write<u32>(object + 88, Member(1));  // of the second class, at the first place
  g.Write<u32>(object + 92, 0);
  g.Write<u32>(object + 96, Member(2));
  g.Write<u32>(object + 100, NewLeaf(30));
  env.Call(0x8216A000, object, heap, 0x2222u);
  // One place is finished before the next begins: the wrong member is deleted, its successor
  // created and called, and then the check moves on to +92, where there is nothing to delete.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"leaf 21 deleted", fmt::format("created 0 ({:X}, {:X})", heap, object),
                                      fmt::format("leaf 10 after load {:X} 2222", heap),
                                      fmt::format("created 1 ({:X}, {:X})", heap, object),
                                      fmt::format("leaf 11 after load {:X} 2222", heap),
                                      fmt::format("leaf 22 after load {:X} 2222", heap),
                                      fmt::format("leaf 30 after load {:X} 2222", heap)}));
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 88) + kLeafValue), 10u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 92) + kLeafValue), 11u);
}

TEST_F(EnsureMembersTest, AClassWithoutCreatorLeavesItsMemberEmptyAndUncalled) {
  const u32 no_creator = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 660u, 0u, 0u, 0u, 0u, 0u);
  env.FakeAt(kGetters[2], "member class getter").Returns(no_creator);
  const u32 object = NewObject();
  g.Write<u32>(object + 88, Member(0));
  g.Write<u32>(object + 92, Member(1));
  g.Write<u32>(object + 96, 0);
  env.Call(0x8216A000, object, 0x1111u, 0x2222u);
  EXPECT_EQ(g.Read<u32>(object + 96), 0u);
  // The fourth place, +100, was left null by NewObject and is skipped too, so two calls remain.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 20 after load 1111 2222", "leaf 21 after load 1111 2222"}));
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
