// The registrations, creators, casts and copies of the save-data classes,
// Class361 with its session creator, and the session save context's attach,
// over the type registry and objects in a heap.
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/save_data_classes.h"
#include "guest/script/flow/save_data_objects.h"
#include "guest/script/routines.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/save/title_data.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
namespace scr = ::corvale::guest::script::classes::routine;
using save::SaveDataElement;
using save::SessionSaveContext;

// A non-zero pattern, so a test can tell a field the constructor set to 0 from one it left alone.
// The SaveDataElement case below relies on both kinds.
constexpr u8 kFill = 0xCD;

// Shared by the class tests and, through SaveContextAttachTest, by the attach tests. Type
// registrations are observed through `registered` and memory requests through `requests`. Both
// lists keep growing during a test, so a test clears them just before the step it wants to look
// at.
class SaveDataClassesTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    // The real registration body is kept and run from inside the fake, so types still land in the
    // registry while the call is noted. Replacing it outright would leave the getters without
    // descriptors to return.
    PPCFunc* body = env.LinkedBody(AddressOf(cr::RegisterType));
    env.FakeAt(AddressOf(cr::RegisterType)).Does([this, body](PPCContext& c, u8* b) {
      // r5 and r10 carry the third and eighth arguments, matching the places of `id` and `flags`
      // in the Register helper's call.
      registered.emplace_back(c.r5.u32, c.r10.u32);
      body(c, b);
    });
  }
  const core::TypeDescriptor& Type(u32 type) { return g.At<core::TypeDescriptor>(type); }
  u32 Types() { return g.Read<u32>(guest::core::title::kTypeCount); }
  // A class registered under `parent` (a descriptor).
  u32 Register(u32 id, u32 parent) { return g.Call(cr::RegisterType, 0u, 0u, id, parent, 0u, 0u, 0u, 0u); }
  // An object whose slot 0 answers `type`.
  u32 ObjectOf(u32 type, u32 size = 96) {
    // The object has no class data of its own: its type is whatever the fake in slot 0 of its
    // table answers. The rest of the block is zero, including the owner word at +4, which the copy
    // test depends on.
    const u32 answer = env.AddFake("type").Returns(type).address();
    const u32 object = Zeroed(size);
    g.Write<u32>(object, Table({{0, answer}}));
    return object;
  }
  // A creation context whose allocator hands out blocks filled with kFill,
  // or nothing when `fail` is set; each request is noted as (size, alignment).
  u32 Context() {
    const u32 alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      // The request is noted before `fail` is looked at, so a refused allocation still shows the
      // size and alignment that were asked for.
      requests.emplace_back(c.r4.u32, c.r5.u32);
      if (fail) {
        c.r3.u64 = 0;
        return;
      }
      // The size and alignment of the request are passed on to the heap, which is what lets the
      // creator test check the address of the object against its alignment.
      const u32 block = Zeroed(c.r4.u32, c.r5.u32);
      std::memset(g.Host(block), kFill, c.r4.u32);
      c.r3.u64 = block;
    }).address();
    const u32 allocator = Zeroed(16);
    // The allocation entry is slot 4 of the allocator's table, and the creators find the allocator
    // itself at +40 of the context. The Class361 session test reads that word back to give a
    // session the same allocator.
    g.Write<u32>(allocator, Table({{4, alloc}}));
    const u32 context = Zeroed(64);
    g.Write<u32>(context + 40, allocator);
    return context;
  }

  std::vector<std::pair<u32, u32>> registered;  // id, flags
  std::vector<std::pair<u32, u32>> requests;    // size, alignment
  bool fail = false;
};

// ---------------------------------------------------------------------------
// Registrations

TEST_F(SaveDataClassesTest, TheSevenClassesRegisterOnceUnderTheirParents) {
  // `getter` and `parent` are both guest addresses of type getters, not descriptors, so the
  // parent's descriptor has to be fetched by a call in the loop.
  struct Case {
    const char* name;
    u32 getter, id, parent, flags;  // flags 0: the parent's
  };
  const Case cases[] = {
      {"ClassB48D79DF", AddressOf(sr::ClassB48D79DFGetType), 0xB48D79DF, AddressOf(cr::SharedBaseGetType), 5},
      {"Class7ABC85D2", AddressOf(sr::Class7ABC85D2GetType), 0x7ABC85D2, AddressOf(cr::SharedBaseGetType), 0},
      {"SaveDataElement", AddressOf(sr::Class502GetType), 502, AddressOf(cr::CoreObjectGetType), 0},
      {"SessionSaveContext", AddressOf(sr::Class435GetType), 435, AddressOf(cr::RootObjectGetType), 0},
      {"WorldEntity", AddressOf(sr::Class140GetType), 140, AddressOf(cr::SharedBaseGetType), 4},
      {"Class6B1A8F96", AddressOf(sr::Class6B1A8F96GetType), 0x6B1A8F96, AddressOf(sr::BaseClassAGetType), 0},
      {"Class582", AddressOf(sr::Class582GetType), 582, AddressOf(sr::FamilyF13BaseGetType), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    const u32 parent = env.Call<u32>(c.parent);
    // The count is taken after both getters have run, since a first call may register the class
    // and its ancestors. From here on, the second call of the same getter must return the same
    // descriptor and leave the count unchanged.
    const u32 count = Types();
    EXPECT_EQ(u32{Type(type).id}, c.id);
    EXPECT_EQ(u32{Type(type).parent}, parent);
    EXPECT_EQ(u32{Type(type).flags}, c.flags != 0 ? c.flags : u32{Type(parent).flags});
    // Both words are inherited from the parent whether or not the class brings flags of its own.
    EXPECT_EQ(u32{Type(type).word_a}, u32{Type(parent).word_a});
    EXPECT_EQ(u32{Type(type).word_b}, u32{Type(parent).word_b});
    EXPECT_EQ(u32{Type(type).creator}, 0u);  // the creators have no guest address
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_EQ(Types(), count) << "registered once";
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(SaveDataClassesTest, HolderClassesTakeFlag0x10FromTheirTargetAndClass361RegistersUnderTheRoot) {
  struct Case {
    const char* name;
    u32 target;
    std::function<u32(Guest&)> getter;
    u32 id;
  };
  const Case cases[] = {{"Class156", AddressOf(sr::Class155GetType), flow::Class156GetType, 156},
                        {"Class713", AddressOf(scr::Class712GetType), flow::Class713GetType, 713}};
  const u32 root = g.Call(cr::RootObjectGetType);
  u32 id = 9000;
  for (const Case& c : cases) {
    // The target's flags are 4 and then 5 because bit 0 alone decides. With 4 the bit is clear and
    // the holder registers with flags 0; with 5 it is set and the holder registers with 0x10.
    for (const u32 flags : {4u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(flags));
      // The pre-increment gives the four targets the ids 9001 to 9004, so no round reuses the
      // descriptor of an earlier one with other flags.
      const u32 target = g.Call(cr::RegisterType, 0u, 0u, ++id, root, 0u, 0u, 0u, flags);
      env.FakeAt(c.target).Returns(target);
      // Cleared after the target is registered, so that what follows in the list comes from the
      // holder's getter. The getter must go through RegisterType again on its second round, or the
      // new target's flags would not show.
      registered.clear();
      const u32 type = c.getter(g);
      ASSERT_NE(type, 0u);
      EXPECT_EQ(u32{Type(type).parent}, g.Call(cr::CoreAuxGetType));
      ASSERT_FALSE(registered.empty());
      // The last entry is compared, not the first, because the getter may register ancestors
      // before the class itself.
      EXPECT_EQ(registered.back(), (std::pair<u32, u32>{c.id, (flags & 1) ? 0x10u : 0u}));
    }
  }
  const u32 type = flow::Class361GetType(g);
  EXPECT_EQ(u32{Type(type).id}, 361u);
  EXPECT_EQ(u32{Type(type).parent}, root);
  EXPECT_EQ(flow::Class361GetTypeThunk(g, 0), type);
  EXPECT_EQ(flow::Class156GetTypeThunk(g, 0), flow::Class156GetType(g));
  EXPECT_EQ(flow::Class713GetTypeThunk(g, 0), flow::Class713GetType(g));
}

// ---------------------------------------------------------------------------
// Creators

// A class table of the test's own, and a creator over it.
constexpr u32 kTestTable = 0x82007400;
// Binds the test's table address so that a creator taking a table fits the same three-argument
// shape as the plain creators. The table passed here lets the creator go ahead; the constructors
// store the title datum instead, which is why the cases expect the title constants and not
// kTestTable.
std::function<u32(Guest&, u32, u32)> Over(u32 (*create_over)(Guest&, u32, u32, u32)) {
  return [create_over](Guest& g, u32 context, u32 owner) { return create_over(g, kTestTable, context, owner); };
}

TEST_F(SaveDataClassesTest, CreatorsAllocateTheirSizeAndConstructOrWriteNothing) {
  // The owner answers type 0, so a constructor that asks for its owner's class finds none. Its 256
  // bytes also cover the word at +248 that a Class361 constructor deals with.
  const u32 owner = ObjectOf(0, 256);
  struct Case {
    const char* name;
    std::function<u32(Guest&, u32, u32)> create;
    u32 size, alignment;
    std::function<void(u32)> expect;  // the new object's class-specific words
  };
  const Case cases[] = {
      {"Class7ABC85D2", flow::Class7ABC85D2Create, 464, 16,
       [&](u32 o) { EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass7ABC85D2Vtable); }},
      // The classes whose tables are not known, over tables of the test's
      // own: their constructors store the class's datum.
      {"SaveDataElement", Over(flow::SaveDataElementCreateOver), 592, 4,
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o), save::title::kSaveDataElementVtable);
         // Read with the two lines after it and the kFill line, this pins the exact width of the
         // stores. For example, the byte at 8 is cleared while 9 keeps the fill, and the halfword
         // at 48 is cleared while 50 keeps it. A constructor that cleared the whole block would
         // fail.
         for (const u32 at : {8u, 576u}) EXPECT_EQ(g.Read<u8>(o + at), 0u) << at;
         for (const u32 at : {44u, 46u, 48u, 304u}) EXPECT_EQ(g.Read<u16>(o + at), 0u) << at;
         for (const u32 at : {560u, 564u, 568u, 572u, 588u}) EXPECT_EQ(g.Read<u32>(o + at), 0u) << at;
         // The rest of the block is not cleared.
         for (const u32 at : {9u, 43u, 50u, 303u, 306u, 559u, 577u, 587u}) EXPECT_EQ(g.Read<u8>(o + at), kFill) << at;
       }},
      {"SessionSaveContext", flow::SessionSaveContextCreate, 136, 4,
       [&](u32 o) {
         // The selection starts at -1, no entry, since 0 would be a valid position. The word after
         // `elements` points back to the new context itself.
         EXPECT_EQ(g.Read<s32>(o + offsetof(SessionSaveContext, save_list_selection)), -1);
         EXPECT_EQ(g.Read<u32>(o + offsetof(SessionSaveContext, elements) + 4), o);
       }},
      {"Class6B1A8F96", Over(flow::Class6B1A8F96CreateOver), 496, 16,
       [&](u32 o) { EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass6B1A8F96Vtable); }},
      {"ClassB48D79DF", [](Guest& gg, u32 c, u32 o) { return flow::ClassB48D79DFCreateOver(gg, kTestTable, kTestTable + 0x40, c, o); },
       sizeof(flow::ClassB48D79DF), 16,
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClassB48D79DFVtable);
         // The object holds a second table pointer at +144 for its embedded record, which is why
         // its creator takes two table addresses.
         EXPECT_EQ(g.Read<u32>(o + 144), guest::script::title::kClassB48D79DFRecordVtable);
       }},
      {"WorldEntity", Over(flow::Class140CreateOver), flow::kEntitySize, flow::kEntityAlignment,
       [&](u32 o) { EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass140Vtable); }},
      {"Class582", Over(flow::Class582CreateOver), 16, 4,
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass582Vtable);
         EXPECT_EQ(g.Read<u32>(o + 8) | g.Read<u32>(o + 12), 0u);
       }},
      {"Class713", Over(flow::Class713CreateOver), 16, 4,
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass713Vtable);
         EXPECT_EQ(g.Read<u32>(o + 12), 0u);
       }},
      {"Class361", Over(flow::Class361CreateOver), flow::kClass361Size, 4,
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass361Vtable);
         EXPECT_EQ(g.Read<s32>(o + 24), -1);
       }},
      {"Class156", flow::Class156Create, 16, 4, [&](u32 o) { EXPECT_EQ(g.Read<u32>(o + 12), 0u); }},
  };
  const u32 context = Context();
  // ClassB48D79DF's constructor asks its own object for its type (through
  // the table it has just stored, the datum): a table at the datum whose
  // slot 0 answers no class stands for the class's own here.
  g.Write<u32>(kNoTable, env.AddFake("no class").Returns(0).address());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    // The failing round comes first, while `requests` is still empty, so the list must hold
    // exactly one entry. A creator that ignored the null block would then write its fields through
    // address 0. The second round runs the same creator with memory to spare.
    fail = true;
    EXPECT_EQ(c.create(g, context, owner), 0u);
    EXPECT_EQ(requests, (std::vector<std::pair<u32, u32>>{{c.size, c.alignment}}));
    fail = false;
    const u32 object = c.create(g, context, owner);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(object % c.alignment, 0u);
    // Shared by the whole table: whichever class is made, the owner goes into the word at +4.
    EXPECT_EQ(g.Read<u32>(object + 4), owner);
    if (c.expect) c.expect(object);
    EXPECT_TRUE(env.traps().empty());
  }
  EXPECT_TRUE(env.traps().empty());
}

// The classes whose tables are not known make nothing: their creators ask
// no memory and answer 0. Their constructors build the object over the
// table datum.
TEST_F(SaveDataClassesTest, CreatorsOfClassesWhoseTablesAreNotKnownAskNoMemory) {
  const u32 owner = ObjectOf(0, 256), context = Context();
  // The last entry has a known main table but no record table. One missing table is enough to make
  // the creator refuse.
  const std::pair<const char*, std::function<u32(Guest&, u32, u32)>> creators[] = {
      {"ClassB48D79DF", flow::ClassB48D79DFCreate}, {"WorldEntity", flow::Class140Create}, {"Class582", flow::Class582Create},
      {"Class713", flow::Class713Create},           {"Class361", flow::Class361Create},
      {"SaveDataElement", flow::SaveDataElementCreate}, {"Class6B1A8F96", flow::Class6B1A8F96Create},
      {"ClassB48D79DF's record", [](Guest& gg, u32 c, u32 o) { return flow::ClassB48D79DFCreateOver(gg, kTestTable, kNoTable, c, o); }},
  };
  for (const auto& [name, create] : creators) {
    SCOPED_TRACE(name);
    requests.clear();
    EXPECT_EQ(create(g, context, owner), 0u);
    // Answering 0 would not be enough on its own: the table has to be checked before the allocator
    // is called, or the block would be left without an owner.
    EXPECT_TRUE(requests.empty());
  }
  const u32 o582 = Zeroed(16), o713 = Zeroed(16);
  // Filled beforehand so that the two zero words expected at +8 and +12 must come from the
  // constructor and not from the fresh block.
  std::memset(g.Host(o582), 0xCC, 16);
  flow::Class582Construct(g, o582, owner);
  EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(o582), g.Read<u32>(o582 + 4), g.Read<u32>(o582 + 8), g.Read<u32>(o582 + 12)}),
            (std::array<u32, 4>{guest::script::title::kClass582Vtable, owner, 0, 0}));
  EXPECT_EQ(flow::Class713Construct(g, o713, owner, 1), o713);
  EXPECT_EQ(g.Read<u32>(o713), guest::script::title::kClass713Vtable);
  EXPECT_EQ(g.Read<u32>(o713 + 4), owner);
  // The constructor's last argument, 1 here, ends up in the byte at +8.
  EXPECT_EQ(g.Read<u8>(o713 + 8), 1u);
  EXPECT_EQ(g.Read<u32>(o713 + 12), 0u);
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// Casts and copies

TEST_F(SaveDataClassesTest, CastsTakeExactAndDerivedObjectsAndCopiesTakeOnlyThose) {
  const u32 root = g.Call(cr::RootObjectGetType);
  // A sibling registered straight under the root: it shares an ancestor with the tested classes
  // but does not derive from them, so casts must refuse it.
  const u32 unrelated = ObjectOf(Register(9100, root));
  struct Case {
    const char* name;
    std::function<u32(Guest&)> getter;
    std::function<u32(Guest&, u32)> cast;
    std::function<u32(Guest&, u32, u32)> copy;
    u32 size;
    std::vector<u32> copied;  // the word or byte offsets the copy takes
  };
  // Class361's cast and copy are reached as guest routines, the other two classes' as direct
  // functions. These wrappers give both the same shape for the table below.
  const auto cast361 = [](Guest& gg, u32 o) { return gg.Call(scr::Class361DynamicCast, o); };
  const auto copy361 = [](Guest& gg, u32 o, u32 s) { return gg.Call(scr::Class361CopyFrom, o, s); };
  std::vector<u32> all361;
  // Starts at 8 because the table at +0 and the owner at +4 are not copied. Offsets 33 to 35 and
  // 59 are left out of the expectations.
  for (u32 at = 8; at < flow::kClass361Size; ++at) {
    if ((at < 33 || at > 35) && at != 59) all361.push_back(at);  // bytes between its byte and word members stay
  }
  const Case cases[] = {
      {"Class156", flow::Class156GetType, flow::Class156DynamicCast, flow::Class156CopyFrom, 16, {8, 12, 13, 14, 15}},
      {"Class713", flow::Class713GetType, flow::Class713DynamicCast, flow::Class713CopyFrom, 16, {8, 12, 13, 14, 15}},
      {"Class361", flow::Class361GetType, cast361, copy361, flow::kClass361Size, all361},
  };
  u32 id = 9200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 type = c.getter(g);
    // `derived` gets a new class registered under the tested one, with ids from 9201 on, so the
    // cast has to walk up to a parent to accept it.
    const u32 exact = ObjectOf(type, c.size), derived = ObjectOf(Register(++id, type), c.size);
    // Must follow the getter and Register calls above, which add entries themselves; otherwise the
    // check after the null cast would fail for the wrong reason.
    registered.clear();
    EXPECT_EQ(c.cast(g, 0), 0u);
    EXPECT_TRUE(registered.empty()) << "a null object asks no getter";
    EXPECT_EQ(c.cast(g, unrelated), 0u);
    EXPECT_EQ(c.cast(g, exact), exact);
    EXPECT_EQ(c.cast(g, derived), derived);
    // A copy from the same class takes its members; the table and the owner
    // stay. A source of another class copies nothing.
    for (u32 at = 4; at < c.size; ++at) g.Write<u8>(derived + at, static_cast<u8>(at));
    const u32 table = g.Read<u32>(exact);
    // The refused copy runs first, while the target is still zero from +4 on; after the accepted
    // copy there would be nothing left to compare with. Both return the target, so the result does
    // not tell whether anything was copied.
    EXPECT_EQ(c.copy(g, exact, unrelated), exact);
    for (u32 at = 4; at < c.size; ++at) ASSERT_EQ(g.Read<u8>(exact + at), 0u) << at;
    EXPECT_EQ(c.copy(g, exact, derived), exact);
    EXPECT_EQ(g.Read<u32>(exact), table);
    EXPECT_EQ(g.Read<u32>(exact + 4), 0u);
    for (const u32 at : c.copied) EXPECT_EQ(g.Read<u8>(exact + at), static_cast<u8>(at)) << at;
  }
}

// ---------------------------------------------------------------------------
// Class361 in the session

TEST_F(SaveDataClassesTest, AClass361IsMadeOnlyInASessionAndNamedByItsClass363Manager) {
  EXPECT_EQ(flow::CreateSessionClass361(g, 0), 0u);  // no session
  // In a session, none is made while Class361's table is not known: no
  // memory is asked and nothing attached.
  const u32 session = Zeroed(6440), context = Context();
  // The session supplies the allocator at +5668, so the request list of `context` would show an
  // allocation made through the session.
  g.Write<u32>(session + 5668, g.Read<u32>(context + 40));
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  requests.clear();
  EXPECT_EQ(flow::CreateSessionClass361(g, 0), 0u);
  EXPECT_TRUE(requests.empty());
  // The session is withdrawn before the constructor is tested directly.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);

  // The constructor: the table datum, the owner, the defaults.
  g.Write<float>(guest::core::title::kFloatZero, 0.5f);
  const u32 object = Zeroed(flow::kClass361Size);
  // With every byte set beforehand, a word the constructor skipped would read CCCCCCCC and break
  // the comparison of the whole object.
  std::memset(g.Host(object), 0xCC, flow::kClass361Size);
  EXPECT_EQ(flow::Class361Construct(g, object, 0), object);
  std::vector<u32> words;
  for (u32 at = 0; at < flow::kClass361Size; at += 4) words.push_back(g.Read<u32>(object + at));
  std::vector<u32> want(flow::kClass361Size / 4, 0);
  want[0] = guest::script::title::kClass361Vtable;
  // Words 3 and 17, at +12 and +68, are loaded from the title's float. Giving that datum 0.5
  // instead of its nominal zero separates them from the words that are plainly cleared.
  want[3] = want[17] = std::bit_cast<u32>(0.5f);
  want[6] = 0xFFFFFFFF;
  EXPECT_EQ(words, want);

  // The manager's slot +248 names the new object when owner and parent are
  // both Class363s.
  const u32 manager = Register(363, g.Call(cr::RootObjectGetType));
  // The constructor compares against whatever this getter answers, so it has to name the type
  // registered here before the owners below are examined.
  env.FakeAt(AddressOf(scr::Class363GetType)).Returns(manager);
  const u32 other = Register(9300, g.Call(cr::RootObjectGetType));
  struct Case {
    const char* name;
    u32 owner_type, parent_type;
    bool stored;
  };
  const Case cases[] = {{"both managers", manager, manager, true},
                        {"a parent of another class", manager, other, false},
                        {"an owner of another class", other, manager, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 owner = ObjectOf(c.owner_type, 256), parent = ObjectOf(c.parent_type, 256);
    // The constructor finds the parent through the owner's own owner word at +4. The new object's
    // address goes into the parent's +248, not the owner's, and both links must be of class 363
    // for that to happen.
    g.Write<u32>(owner + 4, parent);
    const u32 made = flow::Class361Construct(g, Zeroed(flow::kClass361Size), owner);
    EXPECT_EQ(g.Read<u32>(made + 4), owner);
    EXPECT_EQ(g.Read<u32>(parent + 248), c.stored ? made : 0u);
    EXPECT_EQ(g.Read<u32>(owner + 248), 0u);
  }
}

// ---------------------------------------------------------------------------
// The session save context's attach

class SaveContextAttachTest : public SaveDataClassesTest {
 public:
  // The context is constructed here, so each test only replaces the arrays it cares about.
  // `creation` is a separate context that supplies the allocator during the attach.
  void SetUp() override {
    SaveDataClassesTest::SetUp();
    config = Zeroed(128);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    context = Zeroed(sizeof(SessionSaveContext));
    save::SessionSaveContextConstruct(g, context, 0);
    creation = Context();
  }
  void TearDown() override {
    // The global is reset before the base teardown, while the guest memory it lives in is still
    // there.
    g.Write<u32>(guest::core::title::kMemoryConfig, 0);
    SaveDataClassesTest::TearDown();
  }
  // The attach uses the sum of these two words as the length of a slot buffer.
  void Capacity(u32 a, u32 b) {
    g.Write<u32>(config + 108, a);
    g.Write<u32>(config + 112, b);
  }
  // A counted array of `count` elements of `size` bytes in the heap, byte k
  // of the data holding `first + k`.
  u32 Array(u32 count, u32 size, u8 first) {
    // The count sits in the word before the data, and the returned address points at the data.
    // Array(4, 1, 10) gives a count of 4 followed by the bytes 10, 11, 12, 13.
    const u32 block = Zeroed(4 + count * size + 4, 4);
    g.Write<u32>(block, count);
    for (u32 k = 0; k < count * size; ++k) g.Write<u8>(block + 4 + k, static_cast<u8>(first + k));
    return block + 4;
  }
  // Fits arrays of one-byte elements, since it reads as many bytes as there are elements.
  std::vector<u8> Bytes(u32 data) {
    std::vector<u8> out;
    for (u32 k = 0; k < core::CountedArrayCount(g, data); ++k) out.push_back(g.Read<u8>(data + k));
    return out;
  }
  u32 Word(size_t offset) { return g.Read<u32>(context + static_cast<u32>(offset)); }
  void Attach() { save::SessionSaveContextAttach(g, context, creation); }

  u32 config = 0, context = 0, creation = 0;
};

TEST_F(SaveContextAttachTest, SlotBuffersTakeTheCapacityAndTheSaveListThreeRecords) {
  // The slot buffers are set once and carried through the cases, so the order of the cases
  // matters. Capacity 6 pads the four bytes with two zeros, 3 then cuts them to 10, 11, 12, and 0
  // empties them. Shrinking first would lose the 13 the first case expects.
  g.Write<u32>(context + offsetof(SessionSaveContext, slots), Counted({Array(4, 1, 10), Array(2, 1, 20)}));
  struct Case {
    const char* name;
    u32 capacity, records;
    std::vector<u8> first_slot;
  };
  const Case cases[] = {
      {"a save list of 5 and a larger capacity", 6, 5, {10, 11, 12, 13, 0, 0}},
      {"a save list of 1 and a shrinking capacity", 3, 1, {10, 11, 12}},
      {"an empty save list and no capacity", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Splits the capacity over both config words so that neither alone gives the right answer: 6
    // becomes 3 and 3, 3 becomes 2 and 1.
    Capacity(c.capacity - c.capacity / 2, c.capacity / 2);
    g.Write<u32>(context + offsetof(SessionSaveContext, save_list), c.records != 0 ? Array(c.records, 24, 100) : 0);
    Attach();
    const u32 slots = Word(offsetof(SessionSaveContext, slots));
    EXPECT_EQ(Bytes(g.Read<u32>(slots)), c.first_slot);
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(slots + 4)), c.capacity);
    EXPECT_EQ(Bytes(Word(offsetof(SessionSaveContext, present))), (std::vector<u8>{0, 0}));
    const u32 list = Word(offsetof(SessionSaveContext, save_list));
    ASSERT_EQ(core::CountedArrayCount(g, list), 3u);
    for (u32 k = 0; k < 3 * 24; ++k) {
      // Three records of 24 bytes make 72. From five records the first 72 bytes survive, 100 to
      // 171; from one, 24 bytes survive and 48 are zero; from none, all 72 are zero.
      ASSERT_EQ(g.Read<u8>(list + k), k < c.records * 24 ? static_cast<u8>(100 + k) : 0u) << k;
    }
    // A list of three stays as it is.
    Attach();
    EXPECT_EQ(Word(offsetof(SessionSaveContext, save_list)), list);
  }
  EXPECT_TRUE(env.traps().empty());
}

// Every element is reset and named after its position. An empty position
// stays empty while the element's table is not known: no element is made
// and no memory asked, as when the allocation fails.
TEST_F(SaveContextAttachTest, EveryElementIsResetAndNamedAfterItsPosition) {
  static_assert(save::title::kSaveDataElementVtable == kNoTable, "the test stands while the table is not known");
  Capacity(0, 0);
  // A value group whose element attaches with the creation context.
  const u32 attach = env.AddFake("attach").Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("attach {:X} {}", c.r4.u32, c.r5.u32));
  }).address();
  const u32 group = Zeroed(32);
  g.Write<u32>(group, Table({{6, attach}}));
  // The null group ahead of the real one must be skipped, and the single recorded call shows that
  // the walk goes on past it.
  g.Write<u32>(context + offsetof(SessionSaveContext, handle_groups_b), Counted({0, group}));
  // Four positions, position 2 empty; the count word carries both flag bits.
  std::vector<u32> kept;
  for (u32 i = 0; i < 3; ++i) {
    const u32 e = Zeroed(sizeof(SaveDataElement));
    save::SaveDataElementStart(g, e, context);
    // A non-zero checksum makes the reset visible, since a freshly started element might already
    // hold 0.
    g.Write<u32>(e + offsetof(SaveDataElement, checksum), 0x5555);
    kept.push_back(e);
  }
  const u32 elements = Counted({kept[0], 0, kept[1], kept[2]});
  // The top two bits of the count word are flags and have to be masked off. Taken whole, the word
  // would read as 0xC0000004 elements instead of 4.
  g.Write<u32>(elements - 4, 4 | 0xC0000000);
  g.Write<u32>(context + offsetof(SessionSaveContext, elements), elements);
  Attach();
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("attach {:X} 1", creation)}));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(g.Read<u32>(elements + 4), 0u);
  // The kept elements 0, 1 and 2 sit at positions 0, 2 and 3, so their names must be 1, 3 and 4.
  // An attach that numbered just the elements it found would name them 1, 2 and 3.
  const u32 positions[] = {0, 2, 3};
  for (u32 k = 0; k < 3; ++k) {
    const u32 i = positions[k];
    SCOPED_TRACE(i);
    const u32 e = g.Read<u32>(elements + 4 * i);
    ASSERT_EQ(e, kept[k]);
    EXPECT_EQ(g.Read<u32>(e + 4), context);
    EXPECT_EQ(g.Read<u32>(e + offsetof(SaveDataElement, checksum)), 0u);  // reset
    const std::string digit = std::to_string(i + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(e + offsetof(SaveDataElement, name)))), digit);
    // Both texts hold the same digit in 16-bit characters, ended by a zero halfword, while `name`
    // is a byte string.
    for (const size_t text : {offsetof(SaveDataElement, first_text), offsetof(SaveDataElement, second_text)}) {
      EXPECT_EQ(g.Read<u16>(e + static_cast<u32>(text)), u16(digit[0]));
      EXPECT_EQ(g.Read<u16>(e + static_cast<u32>(text) + 2), 0u);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
