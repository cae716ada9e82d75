// The world entity's event entry point, copy, destructor, member visit and
// attachment to its owner's definition, over synthetic entities and owners in
// a heap whose neighbours are recording fakes.
#include <bit>
#include <functional>
#include <map>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/handles.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/class142.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

using flow::WorldObject;
using W = flow::WorldObject;

// Put into the first word of the event arguments before a call, to see whether the entry point
// replaced it with the entity's address.
constexpr u32 kSender = 0x5E5D;
// The bit a member visit sets in an object's word at +56 to mark it as visited.
constexpr u32 kMask = 0x00100000;

// Builds entities with the real constructor and then swaps in small test tables, so calls through
// a table land in fakes that write to calls. Objects a test wants to recognise in that journal are
// entered in names.
class WorldEntityTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    // Stands in slot 6 of the entity's table. A copy reaches its attachment through that slot, so
    // the copy tests see the call without running the attachment itself.
    attach = &env.AddFake("attach").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("attach {} {}", c.r4.u32 == heap ? "heap" : fmt::format("{:X}", c.r4.u32), c.r5.u32));
    });
    // Journals a deletion and frees nothing, so a test can still read the object and find its name
    // afterwards.
    deleted = env.AddFake("deleted").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("delete {} {}", Name(c.r3.u32), c.r4.u32));
    }).address();
    // The fake in slot 36 answers the word its second argument points at, so a lookup through the
    // node gets that word back unchanged.
    node_table = Table({{36, env.AddFake("node key").Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r4.u32); }).address()}});
  }
  std::string Name(u32 object) {
    const auto it = names.find(object);
    return it != names.end() ? it->second : fmt::format("{:X}", object);
  }
  u32 NewEntity(u32 index) {
    const u32 e = Zeroed(flow::kEntitySize);
    // The constructor writes the entity's own table pointer, so the test table has to be stored
    // after it, and likewise the node's table.
    flow::WorldEntityConstruct(g, e, 0x4444);
    g.Write<u32>(e, Table({{6, attach->address()}}));
    g.Write<u32>(e + offsetof(W, part), node_table);
    Live(e, index);
    return e;
  }
  // An object of the heap with a table whose slot 9 journals its deletion.
  u32 Token(const std::string& name, u32 size = 128) {
    const u32 t = Zeroed(size);
    g.Write<u32>(t, Table({{9, deleted}}));
    // The address is the key, so two tokens may share a name: the attachment tests call each
    // instance they make "instance".
    names[t] = name;
    return t;
  }
  u32 Word(u32 object, size_t offset) { return g.Read<u32>(object + static_cast<u32>(offset)); }
  void Set(u32 object, size_t offset, u32 value) { g.Write<u32>(object + static_cast<u32>(offset), value); }

  FakeFunction* attach = nullptr;
  u32 deleted = 0, node_table = 0;
  std::map<u32, std::string> names;
};

// ---------------------------------------------------------------------------
// The event entry point

TEST_F(WorldEntityTest, TheEntryPointRunsTheFirstMatchingHandlerElseTheTargetRecord) {
  // A handler entry runs as the float source it is, at the source step's
  // address: here a kind-2 source takes the event (no value), any other
  // refuses.
  struct Entry {
    const char* name;
    u32 code;
    // Written to the entry's +16 as 2 or 5; the source fake reads it back to decide whether it
    // takes the event.
    bool takes;  // kind 2, else kind 5
  };
  struct Case {
    // Used as the trace text, so a failure names the case it came from.
    const char* what;
    bool live_owner, active;
    u8 use_handlers;
    std::vector<Entry> entries;
    // Names of the entries expected to run, with the answer in want: kDefault (0.25) when no
    // evaluation takes place, or the 4.0 the evaluation fake returns.
    std::vector<std::string> runs;
    bool evaluated;
    float want;
  };
  // The event key is {0x1234, 7}, so entries with code 7 match and B with code 8 does not. In the
  // fourth case B is passed over, A1 takes the event and A2 is never reached. In the fifth A1
  // refuses, and the target record is evaluated without trying A2.
  const Case cases[] = {
      {"a dead owner answers the default", false, true, 1, {{"A", 7, true}}, {}, false, kDefault},
      {"an inactive entity answers the default", true, false, 1, {{"A", 7, true}}, {}, false, kDefault},
      {"no entry with the key: the target record answers", true, true, 1, {{"B", 8, true}}, {}, true, 4.0f},
      {"two entries of one key: only the first runs, and its taking answers the default", true, true, 1,
       {{"B", 8, true}, {"A1", 7, true}, {"A2", 7, true}}, {"A1"}, false, kDefault},
      {"a refusing entry ends the search", true, true, 1, {{"A1", 7, false}, {"A2", 7, true}}, {"A1"}, true, 4.0f},
      {"without handlers the table is never read", true, true, 0, {{"A", 7, true}}, {}, true, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 owner = Zeroed(268);
    const u32 owner_handle = Live(owner, 30);
    const u32 entity = NewEntity(31);
    // Adding 0x20000 gives a handle under which no object was entered, so the owner does not
    // resolve although its block still exists.
    g.Write<u32>(entity + offsetof(W, attached), c.live_owner ? owner_handle : owner_handle + 0x20000);
    std::vector<u32> entries;
    std::map<u32, Entry> by_address;
    for (const Entry& e : c.entries) {
      const u32 entry = Zeroed(32);
      // The words at +8 and +12 are compared with the two words of the key. The first is the same
      // for each entry here, so the code alone decides a match.
      g.Write<u32>(entry + 8, 0x1234);
      g.Write<u32>(entry + 12, e.code);
      g.Write<u32>(entry + 16, e.takes ? 2 : 5);
      entries.push_back(entry);
      by_address[entry] = e;
    }
    g.Write<u32>(entity + offsetof(W, handlers), Counted(entries));
    // With a net mode of 0 the entity is active whichever participant it belongs to. With 1, its
    // participant 3 differs from the local participant 1, which makes it inactive.
    g.Write<u32>(guest::core::title::kNetModeWord, c.active ? 0 : 1);
    g.Write<s8>(entity + offsetof(W, participant), 3);
    g.Write<s32>(guest::script::title::kLocalParticipant, 1);
    const u32 key = Zeroed(8), args = Zeroed(32), params = Zeroed(96);
    g.Write<u32>(key, 0x1234);
    g.Write<u32>(key + 4, 7);
    g.Write<u32>(args, kSender);
    // A recognisable mark: it must read 1 while an entry runs, and 0x33 again both when the target
    // record is evaluated and after the call.
    g.Write<u8>(args + 24, 0x33);
    g.Write<u32>(guest::core::title::kScriptRunMode, 1);
    calls.clear();
    std::vector<u32> ran;
    // Installed anew for each case because the lambda refers to locals of this turn of the loop,
    // such as args, params and ran.
    env.FakeAt(AddressOf(routine::EvaluateFloatSource)).Does([&](PPCContext& p, u8*) {
      ran.push_back(p.r3.u32);
      EXPECT_EQ(p.r4.u32, args);
      EXPECT_EQ(p.r5.u32, params);
      EXPECT_EQ(g.Read<u8>(args + 24), 1u) << "an entry runs with the arguments marked";
      // Both answers are non-zero as words. 0x101 has a low byte of 1 and takes the event; 0x100
      // has a low byte of 0 and refuses it, so a test of the whole word would accept both.
      p.r3.u64 = g.Read<u32>(p.r3.u32 + 16) == 2 ? 0x101 : 0x100;  // only the low byte counts
    });
    std::vector<u8> handled_at_evaluation;
    FakeFunction& evaluate = env.FakeAt(AddressOf(routine::EvaluateInWorldContext)).Does([&](PPCContext& p, u8*) {
      // The target record lies inside the entity and is handed over by address.
      EXPECT_EQ(p.r3.u32, entity + offsetof(W, hook_slot));
      handled_at_evaluation.push_back(g.Read<u8>(p.r5.u32 + 24));
      // The float answer travels in the first floating-point register, not in r3.
      p.f[1] = 4.0;
    });
    // Calls are compared before and after, so evaluations of the earlier cases do not enter this
    // one's count.
    const size_t before = evaluate.calls().size();
    EXPECT_EQ(g.Call(routine::ResolveHandleAt88, entity, c.use_handlers, key, args, params), c.want);
    std::vector<std::string> runs;
    // Goes through the entries by address, not in the order they ran; no case wants more than one
    // name.
    for (const auto& [entry, e] : by_address) {
      if (std::find(ran.begin(), ran.end(), entry) != ran.end()) runs.push_back(e.name);
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(evaluate.calls().size() - before, c.evaluated ? 1u : 0u);
    if (c.evaluated) {
      EXPECT_EQ(handled_at_evaluation, std::vector<u8>{0x33});
    }
    // The entity is written only once the owner resolves and the entity is active; the two early
    // answers leave kSender in place.
    EXPECT_EQ(g.Read<u32>(args), c.live_owner && c.active ? entity : kSender) << "the entity is stored into the arguments";
    EXPECT_EQ(g.Read<u8>(args + 24), 0x33u);
  }
}

// ---------------------------------------------------------------------------
// Copy

// The copy's grid lists are assigned by the array list's assignment at its
// own address, handed the two members.
TEST_F(WorldEntityTest, ACopyAssignsItsGridThroughTheListAssignment) {
  // The matrix and naming routines are silenced here, since this test looks at the list assignment
  // alone.
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix));
  // Answers an address 304 bytes into the object handed in, which lets the next test recognise the
  // matrix argument as source + 304.
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique));
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::OwnedArrayAssign), "list assignment").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 source = NewEntity(43), destination = NewEntity(44);
  g.Call(guest::script::classes::routine::WorldEntityAssign, destination, source);
  const u32 at = offsetof(flow::EntityLinks, grid);
  // Each side is the address of the member that holds the list, not the list itself, since the
  // assignment has to replace the destination's word.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{destination + at, source + at}}));
}

TEST_F(WorldEntityTest, ACopyTakesTheSourcesStateReattachesAndThenNamesItselfAfterTheSource) {
  // Lets the fakes write offsets from the destination, which is a new block in each round; it is
  // set before the copy starts.
  u32 base_address = 0;
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this, &base_address](PPCContext& c, u8*) {
    calls.push_back(fmt::format("set matrix +{} {:X}", c.r3.u32 - base_address, c.r4.u32));
  });
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique)).Does([this, &base_address](PPCContext& c, u8*) {
    calls.push_back(fmt::format("unique +{} {:X}", c.r3.u32 - base_address, c.r4.u32));
  });
  for (const bool live_owner : {true, false}) {
    SCOPED_TRACE(live_owner ? "live owner" : "dead owner");
    calls.clear();
    const u32 owner = Zeroed(268);
    const u32 owner_handle = Live(owner, 40);
    const u32 source = NewEntity(41), destination = NewEntity(42);
    base_address = destination;
    std::strcpy(reinterpret_cast<char*>(g.Host(source + 8)), "source");
    // Without a live owner the handle is simply 0. The copy takes it over as it is, and the name
    // step at the end falls away.
    g.Write<u32>(source + offsetof(W, attached), live_owner ? owner_handle : 0);
    g.Write<u32>(source + offsetof(W, flags), 0x1234);
    g.Write<u32>(source + offsetof(W, tracked), 0x77);
    // The source's four bytes are 1, 2, 3 and 4. The first three arrive; the 4 at +147 must not
    // replace the destination's 0x99.
    for (u32 i = 0; i < 4; ++i) g.Write<u8>(source + 144 + i, static_cast<u8>(1 + i));
    g.Write<s8>(source + offsetof(W, selected_child), 5);
    g.Write<u32>(source + offsetof(W, category), 0x156);
    g.Write<u32>(source + offsetof(W, target_ref), 0x128);
    g.Write<u32>(source + offsetof(W, target_ref_word), 0x132);
    // A list with one array in it. The list assignment is not faked in this test, so both levels
    // really are copied.
    g.Write<u32>(source + offsetof(flow::EntityLinks, grid), Counted({Counted({0x51, 0x52})}));
    // All low bits are set beforehand, so the 0 expected below shows that the copy clears the
    // destination's flags and does not just skip them.
    g.Write<u32>(destination + offsetof(W, flags), 0xFFFF);
    g.Write<u8>(destination + 147, 0x99);
    EXPECT_EQ(g.Call(guest::script::classes::routine::WorldEntityAssign, destination, source), destination);
    EXPECT_EQ(reinterpret_cast<const char*>(g.Host(destination + 8)), std::string("source"));
    EXPECT_EQ(Word(destination, offsetof(W, attached)), Word(source, offsetof(W, attached)));
    EXPECT_EQ(Word(destination, offsetof(W, flags)), 0u) << "the state flags are never copied";
    EXPECT_EQ(Word(destination, offsetof(W, tracked)), 0x77u);
    EXPECT_EQ(g.Read<u8>(destination + 144), 1u);
    EXPECT_EQ(g.Read<u8>(destination + 145), 2u);
    EXPECT_EQ(g.Read<u8>(destination + 146), 3u);
    EXPECT_EQ(g.Read<u8>(destination + 147), 0x99u) << "+147 is not copied";
    EXPECT_EQ(g.Read<u8>(destination + 148), 0xFFu);
    EXPECT_EQ(Word(destination, offsetof(W, category)), 0x156u);
    EXPECT_EQ(Word(destination, offsetof(W, target_ref)), 0x128u);
    EXPECT_EQ(Word(destination, offsetof(W, target_ref_word)), 0x132u);
    const u32 list = Word(destination, offsetof(flow::EntityLinks, grid));
    ASSERT_EQ(core::CountedArrayCount(g, list), 1u);
    // The contents are compared, not the addresses, because the copy has arrays of its own.
    EXPECT_EQ(Words(g.Read<u32>(list)), (std::vector<u32>{0x51, 0x52}));
    // The order matters: the matrix is set first, then the attachment runs with the heap, and the
    // unique name is made last from the source's name at +8.
    std::vector<std::string> want = {fmt::format("set matrix +176 {:X}", source + 304), "attach heap 1"};
    if (live_owner) want.push_back(fmt::format("unique +0 {:X}", source + 8));
    EXPECT_EQ(calls, want);
  }
  // Onto itself nothing is done.
  const u32 entity = NewEntity(43);
  // A real copy would clear this word, so finding 0x1234 again shows that the self-assignment
  // returned early.
  g.Write<u32>(entity + offsetof(W, flags), 0x1234);
  calls.clear();
  EXPECT_EQ(g.Call(guest::script::classes::routine::WorldEntityAssign, entity, entity), entity);
  EXPECT_EQ(Word(entity, offsetof(W, flags)), 0x1234u);
  EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------------------
// Destructor

TEST_F(WorldEntityTest, TheDestructorMovesTheCursorsAndTheRingHeadOffTheEntity) {
  // Cursor A starts on the entity in each case, while cursor B and the ring head start on it or on
  // the third entity. A value that must not change therefore reads as third.
  struct Case {
    const char* what;
    int ring;        // entities in the ring, the destroyed one first; 0: never linked
    bool is_head;
    u32 cursor_b;    // 0: the entity, 1: another entity
    int want_head;   // -1: 0, 0: unchanged (another), 1: the successor
    int want_cursor;  // -1: 0, 0: unchanged, 1: the successor
  };
  // In the ring entity, other, third the successor is other. When the entity is alone it is its
  // own successor, so the head and the cursors become 0. A never-linked entity leaves the head
  // alone but still gives up both cursors.
  const Case cases[] = {
      {"the only entity of the ring", 1, true, 0, -1, -1},
      {"the head of a longer ring", 3, true, 0, 1, 1},
      {"an entity inside the ring", 3, false, 1, 0, 0},
      {"a never-linked entity", 0, false, 0, 0, -1},
  };
  // The base destructor is silenced; the entity's words stay readable for the checks after the
  // call.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 entity = NewEntity(50), other = NewEntity(51), third = NewEntity(52);
    std::vector<u32> ring = {entity, other, third};
    // Keeps the first c.ring entities; with 0 nothing is linked and the loop below does not run.
    ring.resize(static_cast<size_t>(c.ring));
    for (size_t i = 0; i < ring.size(); ++i) {
      // The remainder closes the ring: with three entities third points on to the first, and with
      // one the entity points to itself both ways.
      g.Write<u32>(ring[i] + offsetof(W, next_in_ring), ring[(i + 1) % ring.size()]);
      g.Write<u32>(ring[i] + offsetof(flow::EntityLinks, ring_back), ring[(i + ring.size() - 1) % ring.size()]);
    }
    g.Write<u32>(guest::script::title::kObjectRing, c.is_head ? entity : third);
    flow::EntityCursorA() = entity;
    flow::EntityCursorB() = c.cursor_b == 0 ? entity : third;
    flow::WorldEntityDestroy(g, entity);
    // The expected place for whatever pointed at the entity; 0 where no other entity remains in a
    // ring with it.
    const u32 successor = c.ring > 1 ? other : 0;
    const u32 head = g.Read<u32>(guest::script::title::kObjectRing);
    EXPECT_EQ(head, c.want_head < 0 ? 0u : c.want_head == 0 ? third : successor);
    EXPECT_EQ(flow::EntityCursorB(), c.want_cursor < 0 ? 0u : c.want_cursor == 0 ? third : successor);
    EXPECT_EQ(flow::EntityCursorA(), successor) << "cursor A follows the same rule";
    EXPECT_EQ(Word(entity, offsetof(W, next_in_ring)), 0u);
    EXPECT_EQ(Word(entity, offsetof(flow::EntityLinks, ring_back)), 0u);
    if (c.ring == 3) {
      // The neighbours close the gap: third, which stood before the entity, and other, which stood
      // after it, now point at each other.
      EXPECT_EQ(Word(other, offsetof(flow::EntityLinks, ring_back)), third);
      EXPECT_EQ(Word(third, offsetof(W, next_in_ring)), other);
    }
  }
  // Clears the cursors so that neither is left pointing at an entity of this test.
  flow::EntityCursorA() = flow::EntityCursorB() = 0;
}

// The embedded node (+176) is built by Class45's constructor with the entity
// as its owner, and leaves through the node's destructor body.
TEST_F(WorldEntityTest, TheEmbeddedNodeIsAClass45OfTheEntity) {
  // 1.5 in place of 1 shows that the weight is read from the title's constant. It must be stored
  // before the constructor runs.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.5f);
  // Built without NewEntity, which would overwrite the two table pointers checked below.
  const u32 e = Zeroed(flow::kEntitySize);
  flow::WorldEntityConstruct(g, e, 0x4444);
  EXPECT_EQ(g.Read<u32>(e), guest::script::title::kClass140Vtable) << "the entity's own table over the managed object's";
  EXPECT_EQ(g.Read<u32>(e + 176), guest::render::title::kClass45Vtable);
  EXPECT_EQ(g.Read<u32>(e + 176 + 4), e) << "the node's owner is the entity";
  EXPECT_EQ(g.Read<float>(e + 176 + 416), 1.5f) << "the node's weight, the title's one";
}

TEST_F(WorldEntityTest, TheDestructorReleasesTheMembersInOrder) {
  // The fakes refer to this variable and read it at the time of each call. It is 0 while they are
  // installed, and it must hold the entity before the destructor runs.
  u32 entity = 0;
  // Each release routine is replaced by one that only journals, so the order can be read off and
  // the released memory can still be inspected.
  for (const auto& [routine, name] : {std::pair{AddressOf(guest::core::routine::DeleteOwnedPtrArray), "DeleteOwnedPtrArray"},
                                      std::pair{AddressOf(guest::core::routine::FreeCountedArray), "FreeCountedArray"},
                                      std::pair{AddressOf(guest::effects::routine::ReleasePointerArray), "ReleasePointerArray"},
                                      std::pair{AddressOf(guest::objects::routine::ObjectFree), "ObjectFree"},
                                      std::pair{AddressOf(guest::core::routine::FreeToOwningHeap), "FreeToOwningHeap"},
                                      std::pair{AddressOf(guest::render::routine::ResolveHandleChecked), "ResolveHandleChecked"},
                                      std::pair{AddressOf(guest::effects::routine::SlottedNodeDestroyBody), "SlottedNodeDestroyBody"},
                                      std::pair{AddressOf(guest::core::routine::ManagedObjectDestroy), "ManagedObjectDestroy"}}) {
    env.FakeAt(routine, name).Does([this, &entity, name](PPCContext& c, u8*) {
      // An address inside the entity is written as its offset, any other by its name, so a member
      // passed by address is told apart from an object it points to.
      const u32 v = c.r3.u32;
      calls.push_back(v >= entity && v < entity + flow::kEntitySize ? fmt::format("{} +{}", name, v - entity)
                                                                     : fmt::format("{} {}", name, Name(v)));
    });
  }
  entity = NewEntity(60);
  const u32 a = Token("A"), b = Token("B"), motion = Token("motion", 224), block = Token("block", 160), record = Token("record", 200);
  // The destructor hands over an address inside the motion record, at +200, before it frees the
  // record; the extra name makes that readable.
  names[motion + 200] = "motion+200";
  // The second element is 0 and has to be passed over: the journal holds one deletion for this
  // array.
  g.Write<u32>(entity + offsetof(W, child_records), Counted({a, 0}));
  g.Write<u32>(entity + offsetof(W, elements), Counted({b}));
  g.Write<u32>(entity + offsetof(W, motion_record), motion);
  g.Write<u32>(entity + offsetof(W, block160), block);
  g.Write<u32>(entity + offsetof(W, timers), record);
  calls.clear();
  flow::WorldEntityDestroy(g, entity);
  // Owned objects go first, then the arrays and lists from +772 down to +704, then the embedded
  // node, and the base last. Objects held by an array must be deleted before the array goes, since
  // its elements are read to find them.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "delete A 1", "ResolveHandleChecked motion+200", "ObjectFree motion", "ObjectFree block",
                       "FreeToOwningHeap record", "delete B 1", "DeleteOwnedPtrArray +772", "FreeCountedArray +768",
                       "ReleasePointerArray +764", "ReleasePointerArray +756", "ReleasePointerArray +752",
                       "DeleteOwnedPtrArray +740", "DeleteOwnedPtrArray +732", "DeleteOwnedPtrArray +724",
                       "DeleteOwnedPtrArray +712", "DeleteOwnedPtrArray +704", "SlottedNodeDestroyBody +176",
                       "ManagedObjectDestroy +0"}));
  // NewEntity had put a test table here, so this shows that the destructor stores the class's own
  // table again.
  EXPECT_EQ(g.Read<u32>(entity), guest::script::title::kClass140Vtable) << "the entity's own table first";
  // The element itself is cleared after its deletion; the array can still be read because the fake
  // did not free it.
  EXPECT_EQ(g.Read<u32>(Word(entity, offsetof(W, child_records))), 0u);
  EXPECT_EQ(g.Read<u32>(Word(entity, offsetof(W, elements))), 0u);
  for (const size_t at : {offsetof(W, motion_record), offsetof(W, block160), offsetof(W, timers)}) EXPECT_EQ(Word(entity, at), 0u);
  // Empty members are passed over.
  const u32 empty = NewEntity(61);
  calls.clear();
  flow::WorldEntityDestroy(g, empty);
  // Ten arrays and lists, the embedded node and the base make 12.
  EXPECT_EQ(calls.size(), 12u) << "the arrays and lists are handed over even when empty; nothing else runs";
}

// ---------------------------------------------------------------------------
// Member visit

class WorldEntityVisitTest : public WorldEntityTest {
 public:
  void SetUp() override {
    WorldEntityTest::SetUp();
    // Doing nothing leaves the object in r3, so each cast succeeds and answers the object it was
    // given.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
    callback = env.AddFake("report").Does([this](PPCContext& c, u8*) {
      // Written as the reporting parent first and the reported object second.
      calls.push_back(fmt::format("report {} {}", Name(c.r3.u32), Name(c.r4.u32)));
    }).address();
    enter = env.AddFake("enter").Does([this](PPCContext& c, u8*) {
      // Shows which object was entered and from where; it neither stamps the object nor goes
      // further into it.
      calls.push_back(fmt::format("enter {} from {}", Name(c.r3.u32), Name(c.r5.u32)));
    }).address();
    // Runs the real visit behind a table slot, so an entity can be entered from another one and
    // the recursion is genuine.
    visiting = env.AddFake("entity visit").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      flow::WorldEntityVisitMembers(guest, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32);
    }).address();
  }
  u32 Target(const std::string& name, u32 index, u32 flags = 0) {
    const u32 t = Zeroed(128);
    // Slot 11 is the slot through which a visit enters a member.
    g.Write<u32>(t, Table({{11, enter}}));
    // The word the stamp lives in; passing kMask makes a target that counts as visited already.
    g.Write<u32>(t + 56, flags);
    names[t] = name;
    handles[name] = Live(t, index);
    return t;
  }
  // 0xCAFE stands for the parent that the entity is reported to; it is given a name, never read as
  // an object.
  void Visit(u32 entity) { flow::WorldEntityVisitMembers(g, entity, kMask, 0xCAFE, callback, 0, 0); }

  u32 callback = 0, enter = 0, visiting = 0;
  std::map<std::string, u32> handles;
};

TEST_F(WorldEntityVisitTest, TheVisitStampsItselfAndEntersOrReportsEachMemberInOrder) {
  names[0xCAFE] = "parent";
  // Each round builds a new entity and new targets, because the first visit leaves its stamp on
  // the entity.
  for (const bool b_stamped : {false, true}) {
    SCOPED_TRACE(b_stamped ? "a stamped member" : "no member stamped");
    calls.clear();
    const u32 entity = NewEntity(70);
    names[entity] = "entity";
    Target("A", 71);
    Target("B", 72, b_stamped ? kMask : 0);
    Target("C", 73);
    Target("D", 74);
    // The block exists, but the handle is moved off it, so the member must be passed over without
    // a line in the journal.
    const u32 dead = Live(Zeroed(128), 75) + 0x20000;
    const u32 e1 = Target("E1", 76), e2 = Target("E2", 77);
    g.Write<u32>(entity + offsetof(W, attached), handles["A"]);
    g.Write<u32>(entity + offsetof(W, target_ref), handles["B"]);
    g.Write<u32>(entity + offsetof(W, tracked), dead);
    // The array's dead handle is skipped and D after it is still visited. The handlers array in
    // the next statement holds plain addresses instead, with a 0 in the middle that is skipped as
    // well.
    g.Write<u32>(entity + offsetof(W, flat_handles), Counted({handles["C"], dead, handles["D"]}));
    g.Write<u32>(entity + offsetof(W, handlers), Counted({e1, 0, e2}));
    Visit(entity);
    // The entity reports itself to its parent before it looks at its members. A member without the
    // stamp is entered and left to report itself; B with the stamp is reported on the entity's
    // behalf and not entered.
    EXPECT_EQ(calls, (std::vector<std::string>{"report parent entity", "enter A from entity",
                                               b_stamped ? "report entity B" : "enter B from entity", "enter C from entity",
                                               "enter D from entity", "enter E1 from entity", "enter E2 from entity"}));
    EXPECT_EQ(g.Read<u32>(entity + 56) & kMask, kMask) << "the entity is stamped as visited";
  }
}

TEST_F(WorldEntityVisitTest, ACycleOfEntitiesEndsAtTheStamp) {
  names[0xCAFE] = "parent";
  const u32 x = NewEntity(80), y = NewEntity(81);
  names[x] = "X";
  names[y] = "Y";
  // Both entities get a table whose slot 11 runs the real visit, so each can be entered from the
  // other.
  for (const u32 e : {x, y}) g.Write<u32>(e, Table({{11, visiting}}));
  // The word at +68 is the object's own handle, used here to attach each entity to the other.
  g.Write<u32>(x + offsetof(W, attached), g.Read<u32>(y + 68));
  g.Write<u32>(y + offsetof(W, attached), g.Read<u32>(x + 68));
  Visit(x);
  // X is stamped and reported, then enters Y, which reports itself to X. Y finds X stamped, so it
  // reports X and does not enter it. Were the stamp set after the members, the two would enter
  // each other without end.
  EXPECT_EQ(calls, (std::vector<std::string>{"report parent X", "report X Y", "report Y X"}));
}

// ---------------------------------------------------------------------------
// Attachment to the owner's definition

class WorldEntityAttachTest : public WorldEntityTest {
 public:
  void SetUp() override {
    WorldEntityTest::SetUp();
    // The motion record takes its speed factor from this constant, so it has to be set before an
    // attach.
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    using Owner = ::corvale::guest::script::Class142;
    owner = Zeroed(sizeof(Owner));
    owner_handle = Live(owner, 90);
    model = Token("model");
    factory = Token("factory");
    Set(owner, offsetof(Owner, word88), 0xABCD);
    // The owner holds its model as a handle, while the entity remembers the model it was built for
    // by address, in uses_slots.
    Set(owner, offsetof(Owner, model), Live(model, 91));
    const u32 entry0 = Zeroed(16), entry1 = Zeroed(16);
    g.Write<u32>(entry0 + 8, Live(factory, 92));
    // The first entry finds its factory and the second does not, so one attach goes through both
    // paths.
    g.Write<u32>(entry1 + 8, Live(Zeroed(128), 93) + 0x20000);  // a dead factory
    Set(owner, offsetof(Owner, instances), Counted({entry0, entry1}));
    def0 = Zeroed(16);
    def1 = Zeroed(16);
    // The numbers 7 and 8 turn up again as 16-bit values at +10 of the entity's float records.
    g.Write<u32>(def0 + 12, 7);
    g.Write<u32>(def1 + 12, 8);
    Set(owner, offsetof(Owner, node_entries), Counted({def0, def1}));
    names[entry0] = "e0";
    names[entry1] = "e1";
    const u32 a0 = Zeroed(32), a1 = Zeroed(32), b0 = Zeroed(32);
    names[a0] = "a0";
    names[a1] = "a1";
    names[b0] = "b0";
    // One marked entry is enough for the attach to set 0x100 in the entity's flags.
    g.Write<u32>(a0 + 16, 1);  // marked
    // The entry objects and the companions are made and kept by the bound
    // instance routines; each journals what it was handed.
    const auto bind = [this](const char* what, size_t array) {
      // The entity and its array are looked up when the routine is called, not when the fake is
      // made, since the entity is created further down. The offset is taken from the array's
      // start, so +4 means the second element.
      return [this, what, array](PPCContext& c, u8*) {
        calls.push_back(fmt::format("{} {} {} {} +{}", what, c.r3.u32 == heap ? "heap" : "?", c.r4.u32 == entity ? "entity" : "?",
                                    Name(c.r5.u32), c.r6.u32 - Word(entity, array)));
      };
    };
    env.FakeAt(AddressOf(guest::script::routine::ReplaceBoundInstance)).Does(bind("entry A", offsetof(W, child_records)));
    env.FakeAt(AddressOf(guest::script::routine::ReplaceBoundInstanceB)).Does(bind("entry B", offsetof(W, elements)));
    env.FakeAt(AddressOf(guest::script::routine::EnsureBoundInstance)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("companion {} {} {} {} +{}", c.r3.u32 == heap ? "heap" : "?", c.r4.u32 == entity ? "entity" : "?",
                                  Name(c.r5.u32), Name(c.r6.u32), c.r7.u32 - Word(entity, offsetof(W, companions))));
    });
    Set(owner, offsetof(Owner, list_entries_a), Counted({a0, a1}));
    Set(owner, offsetof(Owner, list_entries_b), Counted({b0}));
    // Two feature bits: 0x10 asks for the block in block160, 0x20 for the entry scan record in
    // timers.
    g.Write<u8>(owner + offsetof(Owner, features), 0x30);
    const u32 holder = Zeroed(16);
    // The floats are stored by their bit patterns because Counted() writes words.
    g.Write<u32>(holder + 12, Counted({std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f)}));
    Set(owner, offsetof(Owner, array_g), Counted({holder}));
    x = Zeroed(128);
    // One live handle and one dead one: the first gets as many counters as its object has, here 3,
    // and the second an empty array.
    Set(owner, offsetof(Owner, handles168), Counted({Live(x, 94), Live(Zeroed(128), 95) + 0x20000}));
    y = Zeroed(128);
    z = Zeroed(128);
    // This bit makes the attach leave the second grid array untouched, whereas y's array is
    // checked against the owner's defaults.
    g.Write<u32>(z + 56, 0x8);
    Set(owner, offsetof(Owner, handles172), Counted({Live(y, 96), Live(z, 97)}));
    p = Zeroed(128);
    hp = Live(p, 98);
    hq = Live(Zeroed(128), 99);
    hr = Live(Zeroed(128), 100);
    Set(owner, offsetof(Owner, mode), 3);

    env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot)).Does([this](PPCContext& c, u8*) {
      // x has three entries, which sizes its counters; y has two, one for each handle in the first
      // grid array.
      c.r3.u64 = c.r3.u32 == x ? 3 : c.r3.u32 == y ? 2 : 0;
    });
    env.FakeAt(AddressOf(guest::script::keys::routine::ResolveHandleInNestedTable)).Does([this](PPCContext& c, u8*) {
      // Makes p the owner's default for the first position of the first table; any other position
      // has none.
      c.r3.u64 = c.r4.u32 == 0 && c.r5.u32 == 0 ? p : 0;
    });
    env.FakeAt(AddressOf(guest::objects::routine::InstanceSlotRebind)).Does([this](PPCContext& c, u8*) {
      const u32 slot = c.r6.u32;
      // A slot that already holds an instance is reported as kept and stays as it is; an empty one
      // gets a new token, so the journal shows whether an attach rebuilt it.
      const bool empty = g.Read<u32>(slot) == 0;
      calls.push_back(fmt::format("rebind {} {}", c.r5.u32 == 0 ? "none" : Name(c.r5.u32), empty ? "new" : "kept"));
      if (empty) {
        const u32 instance = Token("instance");
        g.Write<u32>(slot, instance);
      }
    });
    // Gives the node a table with the deletion slot. The fake is remembered because a later test
    // counts how often it was called.
    vector_nodes = &env.FakeAt(AddressOf(guest::input::routine::VectorNodeConstruct)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, Table({{9, deleted}}));
    });
    env.FakeAt(AddressOf(guest::script::tracks::routine::InitHandleRecord), "init").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("InitHandleRecord +{} {:08X} +{}", c.r3.u32 - entity, c.r4.u32, c.r5.u32 - entity));
    });
    for (const auto& [routine, name] : {std::pair{AddressOf(guest::effects::routine::SetValueAndUpdateTracked), "tracked"},
                                        std::pair{AddressOf(guest::effects::routine::UpdateIndexedHandleObject), "indexed"},
                                        std::pair{AddressOf(guest::render::routine::ResolveHandleChecked), "release"}}) {
      env.FakeAt(routine, name).Does([this, name](PPCContext& c, u8*) {
        // Prints four arguments from r4 on, which for the indexed update are the entity's bytes at
        // +144 to +147.
        calls.push_back(fmt::format("{} {} {} {} {}", name, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32));
      });
    }
    entity = NewEntity(101);
    Set(entity, offsetof(W, attached), owner_handle);
    // The entity starts out built for this same model, so the first attach does not see a change
    // of model.
    Set(entity, offsetof(W, uses_slots), model);
    // 0x8 must survive an attach and 0x40 must not.
    Set(entity, offsetof(W, flags), 0x8 | 0x40);
    for (u32 i = 0; i < 4; ++i) g.Write<u8>(entity + 144 + i, static_cast<u8>(1 + i));
    // hp is the handle of the default p and should become 0; hq and hr name other objects and
    // should stay.
    Set(entity, offsetof(flow::EntityLinks, grid), Counted({Counted({hp, hq}), Counted({hr})}));
  }
  void Attach() { flow::WorldEntityAttach(g, entity, heap); }
  std::vector<std::vector<u32>> List(size_t offset) {
    // The words of the outer array are themselves addresses of counted arrays, so each is read in
    // turn.
    std::vector<std::vector<u32>> out;
    for (const u32 array : Words(Word(entity, offset))) out.push_back(Words(array));
    return out;
  }
  std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : calls) {
      // Looks for the prefix at position 0 only, so "delete" does not pick up a line that has the
      // word further in.
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  u32 owner = 0, owner_handle = 0, model = 0, factory = 0, def0 = 0, def1 = 0, x = 0, y = 0, z = 0, p = 0;
  u32 hp = 0, hq = 0, hr = 0, entity = 0;
  FakeFunction* vector_nodes = nullptr;
};

TEST_F(WorldEntityAttachTest, AnAttachBuildsThePerInstanceStateFromTheOwner) {
  // Replaces the name given in SetUp; the rebind lines print this shorter one.
  names[factory] = "F";
  Attach();
  // The sum is 0xC118; the 0x40 from SetUp is gone.
  EXPECT_EQ(Word(entity, offsetof(W, flags)), 0x8u | 0x10 | 0x100 | 0xC000) << "0x8 kept, 0x10, the marked entry, mode 3";
  EXPECT_EQ(Matching("ApplyFlagMode"),
            (std::vector<std::string>{fmt::format("ApplyFlagMode {:08X} {:08X} 1", entity + 176, Word(owner, 96))}));
  // The event target record from the owner's handle and the entity's reference.
  EXPECT_EQ(Matching("InitHandleRecord"),
            (std::vector<std::string>{fmt::format("InitHandleRecord +{} 0000ABCD +{}", offsetof(W, hook_slot),
                                                  offsetof(W, target_ref))}));
  EXPECT_EQ(g.Read<u8>(entity + 148), 0xFFu);
  const u32 block = Word(entity, offsetof(W, block160));
  // Stops the test here if there is no block, since the next reads go through its address.
  ASSERT_NE(block, 0u);
  for (u32 at = 0; at < 20; at += 4) EXPECT_EQ(g.Read<u32>(block + at), 0u);
  EXPECT_NE(Word(entity, offsetof(W, timers)), 0u) << "the entry scan record";
  EXPECT_EQ(Matching("indexed"), (std::vector<std::string>{"indexed 1 2 3 4"})) << "no tracked object: the indexed update";
  EXPECT_EQ(Matching("rebind"), (std::vector<std::string>{"rebind F new", "rebind none new"}))
      << "a dead factory rebinds with none";
  EXPECT_EQ(Words(Word(entity, offsetof(W, node_links))).size(), 2u);
  EXPECT_EQ(Words(Word(entity, offsetof(W, companions))).size(), 2u);
  // The entry with the dead factory still gets an instance and with it a companion, in the second
  // place.
  EXPECT_EQ(Matching("companion"),
            (std::vector<std::string>{"companion heap entity e0 instance +0", "companion heap entity e1 instance +4"}));
  const std::vector<u32> entries = Words(Word(entity, offsetof(W, float_records)));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(g.Read<s16>(entries[0] + 10), 7);
  EXPECT_EQ(g.Read<s16>(entries[1] + 10), 8);
  EXPECT_EQ(List(offsetof(W, float_lists)), (std::vector<std::vector<u32>>{{std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f)}}));
  EXPECT_EQ(List(offsetof(W, counters)), (std::vector<std::vector<u32>>{{0, 0, 0}, {}})) << "a dead handle: no words";
  // hp equals the default at its position and becomes 0, hq differs and stays, and {hr} belongs to
  // the flagged z.
  EXPECT_EQ(List(offsetof(flow::EntityLinks, grid)), (std::vector<std::vector<u32>>{{0, hq}, {hr}}))
      << "the owner's default is stored as 0; a flagged handle's array is left as it was";
  // The grid row by row without its zeros: {0, hq} and {hr} give hq, hr.
  EXPECT_EQ(Words(Word(entity, offsetof(W, flat_handles))), (std::vector<u32>{hq, hr}));
  const u32 motion = Word(entity, offsetof(W, motion_record));
  ASSERT_NE(motion, 0u);
  EXPECT_EQ(g.Read<u16>(motion + 102), 0xFFFFu) << "the motion record's defaults: no bone";
  EXPECT_EQ(g.Read<u32>(motion + 212), g.Read<u32>(guest::core::title::kFloatOne)) << "and the unit speed factor";
  EXPECT_EQ(Words(Word(entity, offsetof(W, child_records))).size(), 2u);
  EXPECT_EQ(Words(Word(entity, offsetof(W, elements))).size(), 1u);
  EXPECT_EQ(Matching("entry A"), (std::vector<std::string>{"entry A heap entity a0 +0", "entry A heap entity a1 +4"}));
  EXPECT_EQ(Matching("entry B"), (std::vector<std::string>{"entry B heap entity b0 +0"}));
}

TEST_F(WorldEntityAttachTest, ARepeatedAttachChangesNothing) {
  names[factory] = "F";
  Attach();
  // Three of these words are addresses, so equal values mean that the blocks were kept and not
  // made again.
  const std::vector<size_t> words = {offsetof(W, flags), offsetof(W, block160), offsetof(W, timers), offsetof(W, motion_record)};
  std::vector<u32> before;
  for (const size_t at : words) before.push_back(Word(entity, at));
  const std::vector<u32> instances = Words(Word(entity, offsetof(W, node_links)));
  const std::vector<u32> entries = Words(Word(entity, offsetof(W, float_records)));
  const auto flat = Words(Word(entity, offsetof(W, flat_handles)));
  const auto grid = List(offsetof(flow::EntityLinks, grid));
  // A mark inside the motion record: a record set up again in the same place would lose it, even
  // though its address would match.
  g.Write<u32>(Word(entity, offsetof(W, motion_record)) + 212, 0x5EED);
  calls.clear();
  Attach();
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(Word(entity, words[i]), before[i]) << words[i];
  EXPECT_EQ(Words(Word(entity, offsetof(W, node_links))), instances);
  EXPECT_EQ(Words(Word(entity, offsetof(W, float_records))), entries);
  EXPECT_EQ(Words(Word(entity, offsetof(W, flat_handles))), flat);
  EXPECT_EQ(List(offsetof(flow::EntityLinks, grid)), grid);
  EXPECT_EQ(Matching("rebind"), (std::vector<std::string>{"rebind F kept", "rebind none kept"})) << "the same model keeps its instances";
  // The two calls come from the first attach; clearing calls does not reset the fake's own count.
  EXPECT_EQ(vector_nodes->calls().size(), 2u) << "node entries are made once";
  EXPECT_EQ(g.Read<u32>(Word(entity, offsetof(W, motion_record)) + 212), 0x5EEDu) << "the motion record is made once";
  EXPECT_TRUE(Matching("delete").empty());
}

TEST_F(WorldEntityAttachTest, ANewModelDeletesTheInstancesFirst) {
  names[factory] = "F";
  Attach();
  // The owner's model stays the same, so it now differs from the one the entity remembers, which
  // is what makes the instances stale.
  Set(entity, offsetof(W, uses_slots), Token("another model"));
  calls.clear();
  Attach();
  EXPECT_EQ(Matching("delete instance"), (std::vector<std::string>{"delete instance 1", "delete instance 1"}));
  // Both slots read "new", which shows that the deletion also emptied them before the rebind
  // looked.
  EXPECT_EQ(Matching("rebind"), (std::vector<std::string>{"rebind F new", "rebind none new"}));
}

TEST_F(WorldEntityAttachTest, TheOwnersModeSetsItsStateBits) {
  for (const auto& [mode, bits] : {std::pair{0u, 0x2000u}, {1u, 0x4000u}, {2u, 0x10000u}, {3u, 0xC000u}, {4u, 0u}}) {
    Set(owner, offsetof(Class142, mode), mode);
    // With every bit set beforehand, bits of an earlier mode would show up. Mode 0 must give
    // 0x2118, and mode 4, which has no bits of its own, 0x118.
    Set(entity, offsetof(W, flags), 0xFFFFFFFF);
    Attach();
    EXPECT_EQ(Word(entity, offsetof(W, flags)), 0x8u | 0x10 | 0x100 | bits) << "mode " << mode;
  }
}

TEST_F(WorldEntityAttachTest, BlocksFollowTheOwnersFeatureBits) {
  Attach();
  const u32 record = Word(entity, offsetof(W, timers));
  // Without 0x10 the block goes; without 0x20 the scan record stays as it is.
  g.Write<u8>(owner + offsetof(Class142, features), 0);
  Attach();
  EXPECT_EQ(Word(entity, offsetof(W, block160)), 0u);
  EXPECT_EQ(Word(entity, offsetof(W, timers)), record);
  // A model that no longer resolves frees the block as well.
  g.Write<u8>(owner + offsetof(Class142, features), 0x30);
  Attach();
  // The block has to be back first, or the check after the next attach would prove nothing.
  ASSERT_NE(Word(entity, offsetof(W, block160)), 0u);
  // The feature bits stay at 0x30, so this time the unresolved model is the one reason for the
  // block to go.
  Set(owner, offsetof(Class142, model), 0);
  Attach();
  EXPECT_EQ(Word(entity, offsetof(W, block160)), 0u);
  EXPECT_EQ(Word(entity, offsetof(W, timers)), record) << "a re-attach keeps the entry scan record";
}

TEST_F(WorldEntityAttachTest, AnOwnerThatKeepsItsHandleTablesLeavesTheListButTheFlatHandlesFollowIt) {
  // The same bit that z carries, now on the owner itself: no handle is compared with a default, so
  // hp keeps its value.
  g.Write<u32>(owner + 56, 0x8);
  Attach();
  EXPECT_EQ(List(offsetof(flow::EntityLinks, grid)), (std::vector<std::vector<u32>>{{hp, hq}, {hr}}));
  // The flat list is still gathered from the grid, and with no zero in it hp comes first.
  EXPECT_EQ(Words(Word(entity, offsetof(W, flat_handles))), (std::vector<u32>{hp, hq, hr}));
}

TEST_F(WorldEntityAttachTest, WithoutAnOwnerTheInstanceStateIsReleasedAndTheFlagsAndListsStay) {
  names[factory] = "F";
  Attach();
  // Taken after the first attach, which rewrites the flags, so the comparison below is with the
  // attached state.
  const u32 flags = Word(entity, offsetof(W, flags));
  const auto counters = List(offsetof(W, counters));
  // The entity keeps a handle, but it no longer resolves; the attach has to release what it built
  // and not go by the word being set.
  Set(entity, offsetof(W, attached), owner_handle + 0x20000);
  calls.clear();
  Attach();
  for (const size_t at : {offsetof(W, node_links), offsetof(W, float_records), offsetof(W, child_records), offsetof(W, elements),
                          offsetof(W, float_lists), offsetof(W, block160), offsetof(W, motion_record), offsetof(W, timers)}) {
    // The address words are cleared as well as released, so a later attach finds them empty.
    EXPECT_EQ(Word(entity, at), 0u) << at;
  }
  EXPECT_EQ(Word(entity, offsetof(W, flags)), flags);
  EXPECT_EQ(Words(Word(entity, offsetof(W, companions))).size(), 2u);
  EXPECT_EQ(List(offsetof(W, counters)), counters);
  // The grid keeps the result of the first attach, with the default still stored as 0; without an
  // owner it is not worked out again.
  EXPECT_EQ(List(offsetof(flow::EntityLinks, grid)), (std::vector<std::vector<u32>>{{0, hq}, {hr}}));
  EXPECT_EQ(Words(Word(entity, offsetof(W, flat_handles))), (std::vector<u32>{hq, hr}));
  // The node is still told about the change, with 0 in place of the owner's object.
  EXPECT_EQ(Matching("ApplyFlagMode"), (std::vector<std::string>{fmt::format("ApplyFlagMode {:08X} 00000000 1", entity + 176)}));
}

}  // namespace
}  // namespace corvale::guest::script::testing
