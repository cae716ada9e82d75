// Link records and their owners on object graphs in guest memory: the
// record's constructor, copy, visit and root-name walk; the owner's chain
// search, relink and reverse lookup; Class182's construction, destruction,
// copy, visit, sized pass and element table; owner-chain checks and the
// binding of a reference's data; the record's loads from archive images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/link_records.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

using guest::testing::FakeFunction;
using script::testing::ScriptLoadTest;
using script::testing::Writer;
using Ref = Ptr<core::HandleRef>;

// The vtables live at spare addresses which SetUp fills. A record built by the constructor
// instance below carries kRecordVtable, so virtual calls on it end in the routines this fixture
// chose.
constexpr u32 kRecordVtable = 0x82007C00;
constexpr u32 kTargetVtable = 0x82007C80;

// Spare fixture addresses of the routines no title address names.
constexpr u32 kConstruct = 0x823F4000;
constexpr u32 kVisit = 0x823F4008;
constexpr u32 kRootName = 0x823F400C;
constexpr u32 kFindLinked = 0x823F4010;
constexpr u32 kRelink = 0x823F4014;
constexpr u32 kFindLinker = 0x823F4018;
constexpr u32 kCopyFrom = 0x823F401C;
constexpr u32 kOwnerVisit = 0x823F4020;
constexpr u32 kOwnerSized = 0x823F4024;
constexpr u32 kChainContains = 0x823F4028;
constexpr u32 kRecordSized = 0x823F4034;
constexpr u32 kRecordLoad = 0x823F4038;
constexpr u32 kRecordDelete = 0x823F403C;
// These registrations repeat the addresses of the constants above as literals. A change to one has
// to be made in the other as well, or env.Call on the constant reaches a different routine or
// none.
GUEST_FUNCTION(0x823F4000, LinkRecordConstruct<kRecordVtable>);
GUEST_FUNCTION(0x823F4008, LinkRecordVisitMembers);
GUEST_FUNCTION(0x823F400C, LinkRecordRootName);
GUEST_FUNCTION(0x823F4010, FindLinkedElementRef);
GUEST_FUNCTION(0x823F4014, LinkRecordOwnerRelink);
GUEST_FUNCTION(0x823F4018, LinkRecordOwnerFindLinker);
GUEST_FUNCTION(0x823F401C, Class182CopyFrom);
GUEST_FUNCTION(0x823F4020, Class182VisitMembers);
GUEST_FUNCTION(0x823F4024, Class182LoadSized);
GUEST_FUNCTION(0x823F4028, OwnerChainContains);
GUEST_FUNCTION(0x823F4034, LinkRecordLoadSized);
GUEST_FUNCTION(0x823F4038, LinkRecordLoad);
GUEST_FUNCTION(0x823F403C, LinkRecordDeletingDestructor);

// The record class's clone (record, heap, owner) for the owners' copies.
u32 RecordClone(Guest& g, u32 record, u32 heap, u32 owner) {
  // Memory comes from the arena named at +40 of the heap, through its allocation virtual, so that
  // a clone lives in the heap the copying owner passes in.
  const u32 copy = g.CallVirtual<u32>(g.Read<u32>(heap + 40), core::kArenaSlotAlloc, u32{sizeof(LinkRecord)}, 4u, 0u, 0u);
  // A failed allocation has to leave here, as the constructor would otherwise write its fields at
  // address 0.
  if (copy == 0) return 0;
  // Construction comes before the assignment: it sets the vtable and the new owner and empties the
  // array at +60, so the assignment starts from a valid empty record and not from whatever the
  // allocation held.
  ConstructLinkRecord(g, copy, owner, kRecordVtable);
  return LinkRecordAssign(g, copy, record);
}
constexpr u32 kRecordClone = 0x823F4040;
GUEST_FUNCTION(0x823F4040, RecordClone);

// These are called at their title addresses, so a test can also put a fake at the same address and
// see other routines arrive there.
constexpr u32 kResolveForOwner = AddressOf(routine::ResolveReferenceForOwner);
constexpr u32 kBind = AddressOf(routine::BindReferenceData);
constexpr u32 kClass182Construct = 0x821D0E20;
constexpr u32 kClass182Destroy = 0x821D1400;
constexpr u32 kBuildTable = 0x821D1580;

// Builds small graphs of owners and records by raw offsets. An owner keeps its own handle at +68,
// its parent's handle at +88, a link at +92 and +96, owned arrays at +100 (the records), +108 and
// +116, and its element table at +124. A record keeps its owner at +4, its name at +8, its id at
// +48, its link {owner handle, element id} at +52 and an owned array at +60.
class LinkRecordsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The position in the list is the virtual slot: clone in slot 1, the sized pass in 4, the load
    // in 5, deletion in 9 and the visit in 11. Owned arrays reach their elements through these
    // slots, so an entry in the wrong place makes a copy or a visit call address 0.
    env.PutTitleVtable(kRecordVtable, {0, kRecordClone, 0, 0, kRecordSized, kRecordLoad, 0, 0, 0, kRecordDelete, 0, kVisit});
    env.PutTitleVtable(kTargetVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, visit_.address()});
    // The log keeps the visited object (r3) and the object it was reached from (r5), which lets
    // the tests compare order and origin in one list.
    visit_.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("visit {:X} from {:X}", c.r3.u32, c.r5.u32)); });
  }

  // A Class182 owner in the heap, entered at handle slot `slot`.
  u32 NewOwner(u32 slot, u32 flags = 0x10) {
    // Owners are allocated in the heap's own arena because the arrays they grow and the records
    // they clone use that heap as well.
    const u32 owner = world.Alloc(world.ArenaOf(heap), 128);
    env.Call(kClass182Construct, owner, 0x4444u);
    // Bit 0x10 is on by default: a child builds its element table from a parent only when the
    // parent has this flag. Passing 0 gives an owner that children cannot inherit from.
    g.Write<u32>(owner + 56, flags);
    // Entering comes after construction, since the constructor clears the handle at +68. The other
    // way round, the owner would sit in the table without knowing its handle and would resolve as
    // dead.
    Enter(owner, slot);
    return owner;
  }
  u32 Enter(u32 object, u32 slot, u32 generation = 1) {
    // The generation starts at bit 17, bit 16 is set, and the slot fills the low bits: slot 20
    // with generation 1 gives 0x30014. Adding 1 << 17 gives 0x50014, the same slot in another
    // generation, which is how the tests make a stale handle.
    const u32 handle = (generation << 17) | 0x10000 | slot;
    // A slot that is used again is simply overwritten. As the generation defaults to 1, the
    // earlier object's handle then finds the new one.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    return handle;
  }
  u32 HandleOf(u32 object) const { return g.Read<u32>(object + 68); }
  // A link record appended to the owner's records; its id names its index.
  u32 AddRecord(u32 owner, const std::string& name = "") {
    const u32 record = world.Alloc(world.ArenaOf(heap), sizeof(LinkRecord));
    // The constructor already sets a link: if the owner has a live parent at this moment, +52
    // receives the parent's handle. Tests that want an unlinked record therefore clear +52 or give
    // the owner its parent later.
    env.Call(kConstruct, record, owner);
    for (size_t i = 0; i < name.size(); ++i) g.Write<u8>(record + 8 + static_cast<u32>(i), name[i]);
    // The count is taken before the append, so it equals the index the record is about to get: the
    // first record has id 0x00050000, the third 0x00050002. An owner without an array yet counts
    // as 0.
    const u32 index = CountedArrayCount(g, g.Read<u32>(owner + 100));
    g.Write<u32>(record + 48, 0x00050000 | index);
    g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 100), record);
    return record;
  }
  // Copies the handle and the id as they stand now, so the target owner must already be entered
  // and the target record must already have its id.
  static void Link(Guest& g, u32 record, u32 to_owner, u32 to_record) {
    g.Write<u32>(record + 52, g.Read<u32>(to_owner + 68));
    g.Write<u32>(record + 56, g.Read<u32>(to_record + 48));
  }
  Ref NewRef(u32 handle, u32 key) {
    const Ref ref(env.Alloc(8));
    g[ref] = {handle, key};
    return ref;
  }
  Ref RefTo(u32 owner, u32 record) { return NewRef(HandleOf(owner), g.Read<u32>(record + 48)); }
  std::pair<u32, u32> Pair(u32 at) const { return {g.Read<u32>(at), g.Read<u32>(at + 4)}; }
  // The table's pairs as {object, index}.
  std::vector<std::pair<u32, s32>> Table(u32 owner) const {
    // Each pair takes 8 bytes, the object and then a signed index, where -1 stands in a pair that
    // is not built. An owner without a table yields an empty list.
    std::vector<std::pair<u32, s32>> out;
    const u32 data = g.Read<u32>(owner + 124);
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back({g.Read<u32>(data + 8 * i), g.Read<s32>(data + 8 * i + 4)});
    return out;
  }
  // An object with nothing but a vtable, whose visit slot is the logging fake. Its 128 bytes leave
  // room for the handle that Enter writes at +68.
  u32 Target() {
    const u32 t = env.Alloc(128);
    g.Write<u32>(t, kTargetVtable);
    return t;
  }
  // Stops at the terminator or after 36 bytes, which is the room between the name at +8 and the
  // next field at +44.
  std::string NameAt(u32 name) const {
    std::string s;
    for (u32 i = 0; i < 36 && g.Read<u8>(name + i) != 0; ++i) s += static_cast<char>(g.Read<u8>(name + i));
    return s;
  }

  // Both fakes are members with initialisers, so they exist before SetUp runs and it can put the
  // visit's address into the vtables.
  FakeFunction& visit_ = env.FakeAt(0x823F40F0, "visit");
  FakeFunction& callback_ = env.FakeAt(0x823F40F4, "callback");
};

// ---------------------------------------------------------------------------
// Link records

TEST_F(LinkRecordsTest, TheConstructorLinksToALiveParentOnly) {
  const u32 parent = NewOwner(20);
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    const u32 owner = NewOwner(21);
    // The dead case keeps the parent in its slot and changes the generation in the handle, so the
    // constructor must compare the whole handle with the one the object carries, and not merely
    // find a filled slot.
    g.Write<u32>(owner + 88, live ? HandleOf(parent) : (HandleOf(parent) + (1u << 17)));
    const u32 record = env.Alloc(sizeof(LinkRecord));
    // The fill makes a field that the constructor forgets show up as 0xCDCDCDCD, where fresh
    // memory might happen to read as zero.
    for (u32 b = 0; b < sizeof(LinkRecord); b += 4) g.Write<u32>(record + b, 0xCDCDCDCD);
    env.Call(kConstruct, record, owner);
    EXPECT_EQ(g.Read<u32>(record), kRecordVtable);
    EXPECT_EQ(g.Read<u32>(record + 4), owner);
    EXPECT_EQ(g.Read<u8>(record + 8), 0);
    EXPECT_EQ(g.Read<u16>(record + 44), 0);
    EXPECT_EQ(g.Read<u16>(record + 46), 0);
    EXPECT_EQ(g.Read<u32>(record + 48), 0u);
    EXPECT_EQ(g.Read<u32>(record + 52), live ? HandleOf(parent) : 0u);
    EXPECT_EQ(Pair(record + 56), (std::pair<u32, u32>{0, 0}));
    // The word after the array pointer names the array's owner, here the record itself.
    EXPECT_EQ(g.Read<u32>(record + 64), record);
  }
}

TEST_F(LinkRecordsTest, Class181sCopyCopiesTheNameAndLinkAndClonesTheOwnedArray) {
  // Through Class181's copy virtual, over its cast.
  constexpr u32 kClass181CopyFrom = 0x82203C80, kClass181Cast = 0x82200BA8;
  // The empty fake leaves r3 as it came in, so the cast returns the object it was given.
  env.FakeAt(kClass181Cast, "cast").Does([](PPCContext&, u8*) {});  // the source is the record
  const u32 owner = NewOwner(20);
  const u32 source = AddRecord(owner, "source");
  g.Write<u32>(source + 52, 0x11111111);
  g.Write<u32>(source + 56, 0x22222222);
  // The leaf carries the value 7, by which the clone can be recognised although it lies at a
  // different address.
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(source + 60), NewLeaf(7, heap, source));
  const u32 destination = AddRecord(owner);
  EXPECT_EQ(env.Call<u32>(kClass181CopyFrom, destination, source), destination);
  EXPECT_EQ(NameAt(destination + 8), "source");
  EXPECT_EQ(g.Read<u32>(destination + 48), g.Read<u32>(source + 48));
  EXPECT_EQ(Pair(destination + 52), (std::pair<u32, u32>{0x11111111, 0x22222222}));
  const u32 copied = g.Read<u32>(destination + 60), original = g.Read<u32>(source + 60);
  ASSERT_NE(copied, 0u);
  ASSERT_NE(copied, original);
  // The array block and its element must both be new; sharing the element would leave two records
  // owning one leaf.
  EXPECT_NE(g.Read<u32>(copied), g.Read<u32>(original));
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(copied) + script::testing::kLeafValue), 7u);
  // The array's owner word must still name the destination: a plain copy of all fields would have
  // replaced it with the source.
  EXPECT_EQ(g.Read<u32>(destination + 64), destination);
}

TEST_F(LinkRecordsTest, TheVisitReportsTheRecordThenItsLiveLinkAndItsElements) {
  const u32 owner = NewOwner(20);
  const u32 record = AddRecord(owner);
  const u32 linked = Target();
  const u32 element = Target();
  Enter(linked, 30);
  g.Write<u32>(record + 52, HandleOf(linked));
  // The null element comes first, which shows that the walk steps over an empty entry and goes on
  // instead of stopping there.
  for (const u32 e : {0u, element}) g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(record + 60), e);
  callback_.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("callback {:X} {:X}", c.r3.u32, c.r4.u32)); });
  // 0x9999 is a context word that the callback gets back as its first argument, ahead of the
  // record.
  env.Call(kVisit, record, 0u, 0x9999u, callback_.address(), 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 9999 {:X}", record),
                                                  fmt::format("visit {:X} from {:X}", linked, record),
                                                  fmt::format("visit {:X} from {:X}", element, record)}));
  // A stale link and no callback: only the element.
  log.events.clear();
  // The target is still in slot 30, but the handle's generation no longer matches, so the link
  // must count as dead.
  g.Write<u32>(record + 52, HandleOf(linked) + (1u << 17));
  env.Call(kVisit, record, 0u, 0x9999u, 0u, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("visit {:X} from {:X}", element, record)}));
}

TEST_F(LinkRecordsTest, TheRootNameFollowsTheLinksToTheLastRecordAndEndsOnACycle) {
  const u32 a = NewOwner(20), b = NewOwner(21), c = NewOwner(22);
  const u32 ra = AddRecord(a, "a"), rb = AddRecord(b, "b"), rc = AddRecord(c, "c");
  g.Write<u32>(ra + 52, 0);
  // The result is the guest address of the name inside a record, so a record without a link
  // answers with its own +8.
  EXPECT_EQ(env.Call<u32>(kRootName, ra), ra + 8) << "a link of {0, 0}";
  Link(g, ra, b, rb);
  Link(g, rb, c, rc);
  EXPECT_EQ(env.Call<u32>(kRootName, ra), rc + 8);
  // c links back to a: the walk ends at its step limit on one of the cycle's records.
  Link(g, rc, a, ra);
  // Which record the limit stops on depends on the number of steps, so the test accepts the three
  // names in the cycle and asks mainly that the call returns.
  const u32 name = env.Call<u32>(kRootName, ra);
  EXPECT_TRUE(name == ra + 8 || name == rb + 8 || name == rc + 8);
}

TEST_F(LinkRecordsTest, FindLinkedElementRefWalksEachChainAndClimbsToTheParent) {
  const u32 top = NewOwner(20), mid = NewOwner(21), owner = NewOwner(22);
  // The parent is set before the owner gets its records, so their constructor links them to mid;
  // the next lines replace or clear those links.
  g.Write<u32>(owner + 88, HandleOf(mid));
  const u32 t0 = AddRecord(top);
  const u32 m0 = AddRecord(mid), m1 = AddRecord(mid);
  const u32 o0 = AddRecord(owner), o1 = AddRecord(owner);
  Link(g, m1, top, t0);
  // Ends o0's chain at once. Without this it would still carry the parent handle it got from the
  // constructor.
  g.Write<u32>(o0 + 52, 0);
  // The chain is o1 to m1 to t0. A search for t0 that starts at the owner must answer with o1, the
  // owner's own element at the near end of the chain, and not with t0.
  Link(g, o1, mid, m1);
  const Ref out(env.Alloc(8));
  struct Case {
    const char* name;
    Ref wanted;
    std::pair<u32, u32> expected;
  } cases[] = {
      {"two links down", RefTo(top, t0), {HandleOf(owner), g.Read<u32>(o1 + 48)}},
      {"the element itself", RefTo(owner, o0), {HandleOf(owner), g.Read<u32>(o0 + 48)}},
      {"found in the parent", RefTo(mid, m0), {HandleOf(mid), g.Read<u32>(m0 + 48)}},
      {"a dead wanted owner", NewRef(HandleOf(top) + (1u << 17), g.Read<u32>(t0 + 48)), {0, 0}},
      {"an id no element carries", NewRef(HandleOf(top), 0x00050007), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marking the pair first proves that a miss writes {0, 0} and does not just leave the output
    // alone.
    g[out] = {0xEEEE, 0xEEEE};
    env.Call(kFindLinked, out.address, owner, c.wanted.address);
    EXPECT_EQ(Pair(out.address), c.expected);
  }
  // A cycle of links that never meets the wanted reference ends with {0, 0}.
  const u32 loop = NewOwner(23);
  const u32 l0 = AddRecord(loop), l1 = AddRecord(loop);
  // l0 and l1 link to each other and the wanted t0 lies outside, so the walk has no natural end
  // and relies on its own bound.
  Link(g, l0, loop, l1);
  Link(g, l1, loop, l0);
  env.Call(kFindLinked, out.address, loop, RefTo(top, t0).address);
  EXPECT_EQ(Pair(out.address), (std::pair<u32, u32>{0, 0}));
}

TEST_F(LinkRecordsTest, RelinkPointsEachLinkAtTheParentsElementOrClearsIt) {
  const u32 top = NewOwner(20), parent = NewOwner(21), owner = NewOwner(22);
  g.Write<u32>(parent + 88, HandleOf(top));
  const u32 t0 = AddRecord(top);
  const u32 p0 = AddRecord(parent);
  // The parent's p0 links to t0, so a search for t0 in the parent finds p0. This is the answer the
  // relink must store for the record that links to t0.
  Link(g, p0, top, t0);
  const u32 linked = AddRecord(owner), unlinked = AddRecord(owner), dead = AddRecord(owner);
  Link(g, linked, top, t0);  // reached through the parent's p0
  // An empty link and a stale one have no target to search for. They receive the parent's handle
  // and keep their id, which is why the ids 0x77 and 0x88 are distinct and appear again below.
  g.Write<u32>(unlinked + 52, 0);
  g.Write<u32>(unlinked + 56, 0x77);
  g.Write<u32>(dead + 52, HandleOf(top) + (1u << 17));
  g.Write<u32>(dead + 56, 0x88);
  // The parent is entered last, after the links have been written by hand, and the relink then
  // works from it.
  g.Write<u32>(owner + 88, HandleOf(parent));
  env.Call(kRelink, owner);
  EXPECT_EQ(Pair(linked + 52), (std::pair<u32, u32>{HandleOf(parent), g.Read<u32>(p0 + 48)}));
  EXPECT_EQ(Pair(unlinked + 52), (std::pair<u32, u32>{HandleOf(parent), 0x77u}));
  EXPECT_EQ(Pair(dead + 52), (std::pair<u32, u32>{HandleOf(parent), 0x88u}));
  // With a dead parent every link is cleared.
  g.Write<u32>(owner + 88, HandleOf(parent) + (1u << 17));
  // The links now name the parent from the first run. With its handle stale there is nothing to
  // attach them to, so both words become 0, including the ids that were kept before.
  env.Call(kRelink, owner);
  for (const u32 r : {linked, unlinked, dead}) EXPECT_EQ(Pair(r + 52), (std::pair<u32, u32>{0, 0}));
}

TEST_F(LinkRecordsTest, FindLinkerNamesTheFirstRecordLinkingToTheKey) {
  const u32 parent = NewOwner(20), owner = NewOwner(21);
  const u32 p0 = AddRecord(parent), p1 = AddRecord(parent);
  (void)p0;
  const u32 o0 = AddRecord(owner), o1 = AddRecord(owner), o2 = AddRecord(owner);
  g.Write<u32>(o0 + 52, 0);
  // Two records link to p1, and the first in array order must win: the answer is index 1 for o1,
  // not 2 for o2.
  Link(g, o1, parent, p1);
  Link(g, o2, parent, p1);
  const u32 key = env.Alloc(8), out = env.Alloc(8);
  // The key is an {object, index} pair, unlike the links, which hold a handle and an id. The
  // routine has to bring both into the same form before it compares them.
  g.Write<u32>(key, parent);
  g.Write<s32>(key + 4, 1);
  g.Write<u32>(out, 0xEEEE);
  // The answer is a byte, so the upper bits of the register are masked off before the comparison.
  EXPECT_EQ(env.Call<u32>(kFindLinker, owner, key, out) & 0xFF, 1u);
  EXPECT_EQ(Pair(out), (std::pair<u32, u32>{owner, 1}));
  // Nothing links to p0; a key that names no element matches no unlinked record.
  g.Write<u32>(out, 0xEEEE);
  // {0, -1} is the pair of something unresolved. It must not match o0, whose empty link has no
  // element either. {parent, 5} lies past the parent's two records.
  for (const std::pair<u32, s32>& k : {std::pair<u32, s32>{parent, 0}, {0, -1}, {parent, 5}}) {
    g.Write<u32>(key, k.first);
    g.Write<s32>(key + 4, k.second);
    EXPECT_EQ(env.Call<u32>(kFindLinker, owner, key, out) & 0xFF, 0u);
    // A miss leaves the caller's pair alone, so callers have to test the answer before they use
    // the pair.
    EXPECT_EQ(g.Read<u32>(out), 0xEEEEu);
  }
}

// The linker found and the owner's own table entries are the pairs that the
// handle pair resolution gives for the element's reference {own handle,
// element id}, written straight into the caller's pair.
TEST_F(LinkRecordsTest, TheLinkerAndTheOwnEntriesTakeTheHandlePairResolutionsPair) {
  const u32 parent = NewOwner(20), owner = NewOwner(21);
  const u32 p0 = AddRecord(parent);
  const u32 o0 = AddRecord(owner), o1 = AddRecord(owner);
  g.Write<u32>(o0 + 52, 0);
  Link(g, o1, parent, p0);
  std::vector<std::pair<u32, u32>> asked;
  std::vector<u32> outs;
  // The fake answers with a pair that matches no object in the graph, so finding {0xAAAA, 7} in a
  // result proves that it came from this routine.
  env.FakeAt(AddressOf(routine::ResolveHandlePair), "pair").Does([&](PPCContext& c, u8*) {
    outs.push_back(c.r3.u32);
    asked.push_back(Pair(c.r4.u32));
    g.Write<u32>(c.r3.u32, 0xAAAA);
    g.Write<s32>(c.r3.u32 + 4, 7);
  });
  const u32 key = env.Alloc(8), out = env.Alloc(8);
  g.Write<u32>(key, parent);
  g.Write<s32>(key + 4, 0);
  EXPECT_EQ(env.Call<u32>(kFindLinker, owner, key, out) & 0xFF, 1u);
  EXPECT_EQ(Pair(out), (std::pair<u32, u32>{0xAAAA, 7}));
  // One call with the caller's own pair as its output: neither a resolution for the other records
  // nor a local copy goes through here.
  EXPECT_EQ(outs, std::vector<u32>{out});
  EXPECT_EQ(asked, (std::vector<std::pair<u32, u32>>{{HandleOf(owner), g.Read<u32>(o1 + 48)}}));
  // An owner without a parent: one resolution per own element, in order.
  asked.clear();
  const u32 alone = NewOwner(22);
  const u32 a0 = AddRecord(alone), a1 = AddRecord(alone);
  env.Call(kBuildTable, alone);
  // Both entries are asked in array order, and each reference is built from the owner's handle and
  // the record's id at +48.
  EXPECT_EQ(asked, (std::vector<std::pair<u32, u32>>{{HandleOf(alone), g.Read<u32>(a0 + 48)}, {HandleOf(alone), g.Read<u32>(a1 + 48)}}));
  EXPECT_EQ(Table(alone), (std::vector<std::pair<u32, s32>>{{0xAAAA, 7}, {0xAAAA, 7}}));
}

// ---------------------------------------------------------------------------
// Class182

TEST_F(LinkRecordsTest, Class182ConstructsEmptyAndDestroysTheTableFirst) {
  // Memory from env and not from the heap is enough here, as the routines that would free it are
  // replaced further down.
  const u32 owner = env.Alloc(128);
  for (u32 b = 0; b < 128; b += 4) g.Write<u32>(owner + b, 0xCDCDCDCD);
  env.Call(kClass182Construct, owner, 0x4444u);
  EXPECT_EQ(g.Read<u32>(owner), guest::script::title::kClass182Vtable);
  EXPECT_EQ(g.Read<u32>(owner + 4), 0x4444u);
  EXPECT_EQ(g.Read<u32>(owner + 68), 0u);
  // The ten words from +88 on: parent and link are 0, then the three arrays are each a null
  // pointer followed by their owner, at +104, +112 and +120, and the table pointer at +124 is 0.
  const std::vector<u32> expected{0, 0, 0, 0, owner, 0, owner, 0, owner, 0};
  for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(g.Read<u32>(owner + 88 + 4 * i), expected[i]) << 88 + 4 * i;

  std::vector<std::string> order;
  // Logs the offset within the owner, so one list shows both the order of the calls and which
  // member each one received.
  auto note = [&](const char* what) {
    return [&, what](PPCContext& c, u8*) { order.push_back(fmt::format("{} +{}", what, c.r3.u32 - owner)); };
  };
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does(note("free"));
  env.FakeAt(AddressOf(guest::core::routine::DeleteOwnedPtrArray)).Does(note("delete"));
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does(note("base"));
  env.Call(kClass182Destroy, owner);
  // The members go in reverse order of their offsets and the base comes last, as its destruction
  // must not run while the arrays still hang on the object.
  EXPECT_EQ(order, (std::vector<std::string>{"free +124", "delete +116", "delete +108", "delete +100", "base +0"}));
  EXPECT_EQ(g.Read<u32>(owner), guest::script::title::kClass182Vtable);
}

TEST_F(LinkRecordsTest, Class182CopyKeepsASelfLinkAndCopiesAnyOtherLink) {
  const u32 other = NewOwner(20);
  for (const bool self : {true, false}) {
    SCOPED_TRACE(self);
    const u32 source = NewOwner(21), copy = NewOwner(22);
    g.Write<u32>(source + 88, 0x1234);
    // A link handle equal to the source's own handle means "myself", so the copy must replace it
    // with its own handle. Any other handle is copied as it stands, and the id at +96 is kept in
    // both cases.
    g.Write<u32>(source + 92, self ? HandleOf(source) : HandleOf(other));
    g.Write<u32>(source + 96, 0x00050003);
    AddRecord(source, "r");
    g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(source + 108), NewLeaf(9, heap, source));
    EXPECT_EQ(env.Call<u32>(kCopyFrom, copy, source), copy);
    EXPECT_EQ(g.Read<u32>(copy + 88), 0x1234u);
    EXPECT_EQ(g.Read<u32>(copy + 92), self ? HandleOf(copy) : HandleOf(other));
    EXPECT_EQ(g.Read<u32>(copy + 96), 0x00050003u);
    // For the records the clone comes from RecordClone in slot 1 of their vtable; the leaf brings
    // its own.
    for (const u32 at : {100u, 108u}) {
      const u32 data = g.Read<u32>(copy + at);
      ASSERT_EQ(CountedArrayCount(g, data), 1u) << at;
      EXPECT_NE(g.Read<u32>(data), g.Read<u32>(g.Read<u32>(source + at))) << "cloned, not shared: +" << at;
    }
    EXPECT_EQ(NameAt(g.Read<u32>(g.Read<u32>(copy + 100)) + 8), "r");
  }
}

TEST_F(LinkRecordsTest, Class182VisitMarksItselfAndVisitsHandlesThenEveryArray) {
  const u32 owner = NewOwner(20);
  const u32 parent = Target(), link = Target(), a = Target(), b = Target(), c = Target();
  Enter(parent, 30);
  Enter(link, 31);
  g.Write<u32>(owner + 88, HandleOf(parent));
  g.Write<u32>(owner + 92, HandleOf(link));
  // The targets are appended in place of real records: the visit goes through the element's
  // vtable, so the logging fake is all it needs.
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 100), a);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 108), 0u);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 108), b);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 116), c);
  // Clears the flags set by NewOwner, so that the bit found afterwards can only be the mark passed
  // to the visit.
  g.Write<u32>(owner + 56, 0);
  env.Call(kOwnerVisit, owner, 0x00100000u, 0x9999u, 0u, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(owner + 56) & 0x00100000, 0x00100000u) << "marked by the self report";
  std::vector<std::string> expected;
  for (const u32 t : {parent, link, a, b, c}) expected.push_back(fmt::format("visit {:X} from {:X}", t, owner));
  EXPECT_EQ(log.events, expected);
}

TEST_F(LinkRecordsTest, Class182SizedPassTracesEachRecordAndLoadsTheArrays) {
  const u32 owner = NewOwner(20);
  const u32 r0 = AddRecord(owner);
  // The null record makes the two paths visible. The trace gives the count 2, then 1 and the
  // fields for r0, and then just 0 for the empty entry.
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(owner + 100), 0u);
  // The values repeat the decimal offsets as hex digits, so a log line "trace 56" means that the
  // word at +56 was traced.
  g.Write<u32>(r0 + 56, 0x56);
  g.Write<u32>(owner + 96, 0x96);
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    // An address inside the owner's 128 bytes is shown relative to the owner, any other relative
    // to r0, because handles of both objects pass through here.
    events.push_back(fmt::format("handle +{}", c.r3.u32 - (c.r3.u32 >= owner && c.r3.u32 < owner + 128 ? owner : r0)));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("array +{}", c.r3.u32 - owner));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does([&](PPCContext&, u8*) {
    events.push_back("bases");
  });
  Writer w;
  w.Header();
  // A marker word directly after the header: if the pass consumed even one word, the next read
  // would no longer return it.
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  env.Call(kOwnerSized, owner, stream);
  EXPECT_EQ(events, (std::vector<std::string>{"bases", "trace 2", "trace 1", fmt::format("trace {:X}", g.Read<u32>(r0 + 48)),
                                              "handle +52", "trace 56", "trace 0", "handle +88", "handle +92", "trace 96",
                                              "array +100", "array +108", "array +116"}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "the pass reads nothing";
}

TEST_F(LinkRecordsTest, TheElementTableInheritsTheParentsPairsAndLetsLinkersOverrideThem) {
  // Without a parent: the own records in array order, with a gap for a null entry.
  const u32 parent = NewOwner(20);
  const u32 p0 = AddRecord(parent), p1 = AddRecord(parent);
  (void)p0;
  env.Call(kBuildTable, parent);
  // Without a parent to inherit from, pair i is simply {owner, i}.
  EXPECT_EQ(Table(parent), (std::vector<std::pair<u32, s32>>{{parent, 0}, {parent, 1}}));

  // A child: the parent's pairs first, p1 overridden by the child's record
  // that links to it, then the child's own records.
  const u32 child = NewOwner(21);
  g.Write<u32>(child + 88, HandleOf(parent));
  // The constructor links c0 to the parent's handle with id 0. That is not p0's id 0x00050000, so
  // c0 does not override p0 and the table's first pair stays {parent, 0}.
  const u32 c0 = AddRecord(child);
  (void)c0;
  Link(g, AddRecord(child), parent, p1);
  env.Call(kBuildTable, child);
  // Two inherited pairs plus two own ones give four. The record that links to p1 appears twice, as
  // the override at index 1 and as the child's own element at index 3.
  EXPECT_EQ(Table(child), (std::vector<std::pair<u32, s32>>{{parent, 0}, {child, 1}, {child, 0}, {child, 1}}));

  // Called again: pair 0 is filled, nothing changes.
  g.Write<u32>(g.Read<u32>(child + 124) + 8, 0x7777);
  // The changed word is the object of pair 1. A rebuild would put the child back there, so 0x7777
  // surviving shows that the filled pair 0 stopped the build early.
  env.Call(kBuildTable, child);
  EXPECT_EQ(Table(child)[1], (std::pair<u32, s32>{0x7777, 1}));

  // A parent whose flag 0x10 is clear: the child keeps its old table.
  const u32 other = NewOwner(22, 0);
  // The 0 removes the 0x10 flag that NewOwner otherwise sets.
  const u32 orphan = NewOwner(23);
  AddRecord(orphan);
  g.Write<u32>(orphan + 88, HandleOf(other));
  env.Call(kBuildTable, orphan);
  EXPECT_EQ(g.Read<u32>(orphan + 124), 0u);
}

TEST_F(LinkRecordsTest, TheElementTableWritesNoPairPastAFailedResizeAndEndsOnAParentCycle) {
  const u32 owner = NewOwner(20);
  for (int i = 0; i < 3; ++i) AddRecord(owner);
  // The table holds one pair that is not built yet; the resize fails.
  const u32 table = world.Alloc(world.ArenaOf(heap), 32) + 4;
  g.Write<u32>(table - 4, 1);
  g.Write<u32>(table, 0);
  // Object 0 and index -1 mark the pair as not built; a filled first pair would make the routine
  // return before it got to the resize.
  g.Write<s32>(table + 4, -1);
  g.Write<u32>(table + 8, 0xABABABAB);
  g.Write<u32>(owner + 124, table);
  env.FakeAt(AddressOf(guest::render::routine::PairArrayResize)).Returns(0);
  env.Call(kBuildTable, owner);
  // There are three records but the count stays 1 after the failed resize, so one pair is written
  // and the marker at +8, where the second would go, must survive.
  EXPECT_EQ(Table(owner), (std::vector<std::pair<u32, s32>>{{owner, 0}}));
  EXPECT_EQ(g.Read<u32>(table + 8), 0xABABABABu);

  // Two owners that are each other's parent: the build ends.
  env.RestoreLinked(AddressOf(guest::render::routine::PairArrayResize));
  const u32 a = NewOwner(21), b = NewOwner(22);
  g.Write<u32>(a + 88, HandleOf(b));
  g.Write<u32>(b + 88, HandleOf(a));
  // The parent chain has no end here, so returning from this call is the whole check. The real
  // resize was restored first, so that the build is not cut short by the fake's failure.
  env.Call(kBuildTable, a);
  SUCCEED();
}

// ---------------------------------------------------------------------------
// Owner chains and binding

TEST_F(LinkRecordsTest, TheOwnerChainHoldsTheElementsOwnerUpToTheRoot) {
  const u32 grand = NewOwner(20), parent = NewOwner(21), owner = NewOwner(22), stranger = NewOwner(23);
  g.Write<u32>(owner + 88, HandleOf(parent));
  g.Write<u32>(parent + 88, HandleOf(grand));
  const u32 g0 = AddRecord(grand), s0 = AddRecord(stranger), o0 = AddRecord(owner);
  // The routine takes the address of a word holding the owner, not the owner itself. A state
  // record has its owner in its first word, so it can be passed directly in the same way.
  const u32 slot = env.Alloc(4);
  g.Write<u32>(slot, owner);
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(grand, g0).address), 1u) << "two levels up";
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(owner, o0).address), 1u);
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(stranger, s0).address), 0u);
  // The handle is valid but no record of the stranger has this id, so the answer is 0: an element
  // that cannot be found is not the same as one without an owner.
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, NewRef(HandleOf(stranger), 0x00050009).address), 0u);
  // The reference still resolves through the stranger's handle; it is the element's own owner word
  // at +4 that decides, and 0 there counts as belonging to every chain.
  g.Write<u32>(s0 + 4, 0);
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(stranger, s0).address), 1u) << "an element without owner";
  // A cycle of parents: false.
  g.Write<u32>(grand + 88, HandleOf(owner));
  // The owner word has to be restored first, as the answer would otherwise be 1 without a walk
  // along the cycle.
  g.Write<u32>(s0 + 4, stranger);
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(stranger, s0).address), 0u);
  g.Write<u32>(slot, 0);
  EXPECT_EQ(env.Call<u32>(kChainContains, slot, RefTo(owner, o0).address), 0u) << "no owner";
}

// The owner's element that links to the reference, where the reference's
// element is one of the owner's line; an element of another line gives
// {0, 0}, even where one of the owner's records links to it.
TEST_F(LinkRecordsTest, ResolvingForTheOwnerGivesItsLinkingElement) {
  const u32 parent = NewOwner(20), owner = NewOwner(21), stranger = NewOwner(22);
  g.Write<u32>(owner + 88, HandleOf(parent));
  const u32 p0 = AddRecord(parent), s0 = AddRecord(stranger), s1 = AddRecord(stranger);
  const u32 o0 = AddRecord(owner), o1 = AddRecord(owner);
  Link(g, o0, parent, p0);
  // o1 does link to s1, so a search of the owner's links alone would find it. The refusal below
  // shows that the chain check comes before that search.
  Link(g, o1, stranger, s1);
  const u32 slot = env.Alloc(4);
  g.Write<u32>(slot, owner);
  const Ref out(env.Alloc(8));
  EXPECT_EQ(env.Call<u32>(kResolveForOwner, slot, RefTo(parent, p0).address, out.address), 1u);
  EXPECT_EQ(Pair(out.address), (std::pair<u32, u32>{HandleOf(owner), g.Read<u32>(o0 + 48)}));
  for (const u32 element : {s0, s1}) {
    SCOPED_TRACE(element == s0 ? "linked from no record" : "linked from the owner's record");
    g[out] = {0xEE, 0xEE};
    EXPECT_EQ(env.Call<u32>(kResolveForOwner, slot, RefTo(stranger, element).address, out.address), 0u);
    EXPECT_EQ(Pair(out.address), (std::pair<u32, u32>{0, 0}));
  }
}

TEST_F(LinkRecordsTest, BindingCopiesTheDataOfANewOrForcedReferenceAndClearsAnUnchangedOne) {
  const u32 owner = NewOwner(20);
  const u32 o0 = AddRecord(owner);
  const Ref ref = RefTo(owner, o0);
  // The 176 bytes of the data block are 28 from the source, 84 of parameters from +28, and a
  // 64-byte matrix from +112. The block and the matrix are aligned to 16 for the row copies.
  const u32 record = env.Alloc(36), data = env.Alloc(176, 16), source = env.Alloc(32), floats = env.Alloc(96);
  const u32 matrix = env.Alloc(64, 16);
  // The three inputs use separate value ranges, 0x100, 0x200 and 0x300 plus the byte offset, so a
  // value found in the block tells where it came from.
  for (u32 b = 0; b < 28; b += 4) g.Write<u32>(source + b, 0x100 + b);
  for (u32 b = 0; b < 84; b += 4) g.Write<u32>(floats + b, 0x200 + b);
  for (u32 b = 0; b < 64; b += 4) g.Write<u32>(matrix + b, 0x300 + b);
  // The pointer is 4 bytes past an aligned row. The copy must start at the row itself, so +112 of
  // the block reads 0x300 and not 0x304.
  g.Write<u32>(source + 16, matrix + 4);  // rounded down to its row
  auto reset = [&](u32 with_data) {
    for (u32 b = 0; b < 36; b += 4) g.Write<u32>(record + b, 0);
    for (u32 b = 0; b < 176; b += 4) g.Write<u32>(data + b, 0xCDCDCDCD);
    g.Write<u32>(record, owner);
    // Writes the same reference as the current one at +8, which is what makes the binding below
    // count as unchanged.
    g[Ref(record + 8)] = g[ref];
    g.Write<u32>(record + 32, with_data ? data : 0);
  };
  // Unchanged and not forced: the binding is cleared and the data left alone.
  reset(1);
  // Plants an old pending binding, so that the zero pair shows it was really cleared.
  g.Write<u32>(record + 16, 0x55);
  env.Call(kBind, record, ref.address, source, floats, 0x42u, 0u);
  EXPECT_EQ(Pair(record + 16), (std::pair<u32, u32>{0, 0}));
  EXPECT_EQ(g.Read<s32>(record + 28), -1);
  EXPECT_EQ(g.Read<u32>(data), 0xCDCDCDCDu);
  // Forced: bound and copied, the matrix pointer turned to the block's own rows.
  reset(1);
  env.Call(kBind, record, ref.address, source, floats, 0x42u, 1u);
  EXPECT_EQ(Pair(record + 16), Pair(ref.address));
  EXPECT_EQ(g.Read<u32>(record + 28), 0x42u);
  EXPECT_EQ(g.Read<u32>(data), 0x100u);
  EXPECT_EQ(g.Read<u32>(data + 24), 0x118u);
  EXPECT_EQ(g.Read<u32>(data + 28), 0x200u);
  // The block must point to its own copy of the matrix; keeping the source's pointer would tie it
  // to memory the caller may reuse.
  EXPECT_EQ(g.Read<u32>(data + 16), data + 112);
  EXPECT_EQ(g.Read<u32>(data + 112), 0x300u);
  // The last word of the matrix: 0x300 plus offset 60 is 0x33C, so all four rows were copied.
  EXPECT_EQ(g.Read<u32>(data + 172), 0x33Cu);
  // A source without matrix: +16 of the block is 0. Without a block only the binding.
  g.Write<u32>(source + 16, 0);
  reset(1);
  env.Call(kBind, record, ref.address, source, floats, 0x42u, 1u);
  EXPECT_EQ(g.Read<u32>(data + 16), 0u);
  // With no data block at +32 there is nowhere to copy to, and the new count 0x43 shows that the
  // binding itself still happened.
  reset(0);
  env.Call(kBind, record, ref.address, source, floats, 0x43u, 1u);
  EXPECT_EQ(g.Read<u32>(record + 28), 0x43u);
  // No source block (an op run outside any evaluation): its part of the data
  // block is cleared, without a matrix; the parameters are still copied.
  reset(1);
  env.Call(kBind, record, ref.address, 0u, floats, 0x42u, 1u);
  // The loop includes +16, so the matrix pointer is cleared along with the rest and cannot point
  // to rows that were not copied.
  for (u32 b = 0; b < 28; b += 4) EXPECT_EQ(g.Read<u32>(data + b), 0u) << b;
  EXPECT_EQ(g.Read<u32>(data + 28), 0x200u);
  EXPECT_EQ(g.Read<u32>(data + 112), 0xCDCDCDCDu);
  // No owner: nothing at all.
  reset(1);
  // Without an owner the routine returns before it touches the count, which stays at the 0 from
  // the reset and does not become -1 as in the cancelled case.
  g.Write<u32>(record, 0);
  env.Call(kBind, record, ref.address, source, floats, 0x42u, 1u);
  EXPECT_EQ(g.Read<u32>(record + 28), 0u);
}

// The owner's reference is asked of the routine at its own address, with the
// record, the reference and a local pair: what it writes there is what is
// bound, and a refusal binds nothing.
TEST_F(LinkRecordsTest, BindingAsksTheOwnersReferenceOfItsOwnRoutine) {
  const u32 record = env.Alloc(36), floats = env.Alloc(96);
  const Ref ref = NewRef(0x00210005, 7);
  std::vector<std::vector<u32>> heard;
  u32 resolves = 1;
  env.FakeAt(kResolveForOwner, "resolve for owner").Does([&](PPCContext& c, u8*) {
    // The fourth entry point into the pair is read before the fake writes to it, so the list shows
    // what the caller passed in.
    heard.push_back({c.r3.u32, c.r4.u32, g.Read<u32>(c.r5.u32), g.Read<u32>(c.r5.u32 + 4)});
    g.Write<u32>(c.r5.u32, 0x00C10009);
    g.Write<u32>(c.r5.u32 + 4, 3);
    c.r3.u64 = resolves;
  });
  for (const u32 answer : {0u, 1u}) {
    heard.clear();
    resolves = answer;
    for (u32 b = 0; b < 36; b += 4) g.Write<u32>(record + b, 0);
    g.Write<u32>(record, 0x4000);  // an owner; the fake stands for its look-up
    // The call is not forced, and the current reference at +8 is {0, 0}. The resolved pair
    // {0x00C10009, 3} differs from it and therefore counts as new.
    env.Call(kBind, record, ref.address, 0u, floats, 0x42u, 0u);
    EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{record, ref.address, 0, 0}})) << "a local pair starts empty";
    // The bound pair is the resolved one and not the reference passed in; with answer 0 the
    // written pair must be ignored.
    EXPECT_EQ(Pair(record + 16), (answer != 0 ? std::pair<u32, u32>{0x00C10009, 3} : std::pair<u32, u32>{0, 0}));
    EXPECT_EQ(g.Read<u32>(record + 28), answer != 0 ? 0x42u : 0u);
  }
}

// A handle record's initialiser takes, for its key, the reference of the
// record's target (its owner) when the owner's line of parents holds the
// key's element, and empties its pair otherwise.
TEST_F(LinkRecordsTest, AHandleRecordTakesItsOwnersReferenceForItsKey) {
  constexpr u32 kInitHandleRecord = 0x822084B0;
  const u32 parent = NewOwner(20), owner = NewOwner(21), stranger = NewOwner(22);
  g.Write<u32>(owner + 88, HandleOf(parent));
  const u32 p0 = AddRecord(parent), s0 = AddRecord(stranger);
  const u32 o0 = AddRecord(owner);
  // The owner's o0 links to the parent's p0, so the key p0 comes back as o0, the element that
  // stands for it in the owner.
  Link(g, o0, parent, p0);
  env.Call(kBuildTable, owner);
  struct Case {
    const char* what;
    Ref key;
    std::pair<u32, u32> pair;
  };
  const Case cases[] = {
      {"the parent's element", RefTo(parent, p0), {HandleOf(owner), g.Read<u32>(o0 + 48)}},
      {"another line's element", RefTo(stranger, s0), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 record = env.Alloc(32);
    env.Call(kInitHandleRecord, record, HandleOf(owner), c.key.address);
    // The routine is given a handle but stores the resolved object, and does so even when the
    // key's element is refused.
    EXPECT_EQ(g.Read<u32>(record), owner);
    EXPECT_EQ(Pair(record + 16), c.pair);
  }
}

// A keyed entry of kind 2 or 3 binds its target into the manager (a state
// record) as the pending state: the owner's reference, the count, and the
// arguments and parameters in the data block; the current state again,
// unforced (kind 2), cancels the pending one; kind 3 forces it.
TEST_F(LinkRecordsTest, AKeyedEntryBindsItsTargetAsTheManagersPendingState) {
  constexpr u32 kRunKeyedEntry = 0x82208240;
  constexpr u32 kCountVtable = 0x82007D80;
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 2);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  // The count object is evaluated through slot 13 of its vtable and returns its result in f1. 3.0
  // at a frequency of 2 is stored as 6 ticks.
  FakeFunction& evaluate = env.AddFake("count").Does([](PPCContext& c, u8*) { c.f[1] = 3.0; });
  env.PutTitleVtable(kCountVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, evaluate.address()});
  const u32 count = env.Alloc(16);
  g.Write<u32>(count, kCountVtable);
  const u32 owner = NewOwner(20);
  const u32 o0 = AddRecord(owner);
  const Ref target = RefTo(owner, o0);
  const u32 manager = env.Alloc(36), data = env.Alloc(176, 16);
  const u32 args = env.Alloc(28), params = env.Alloc(96), result = env.Alloc(4);
  // The word at +16 is the matrix pointer, so it must be 0 here: the pattern value 0x110 would be
  // followed as an address.
  for (u32 b = 0; b < 28; b += 4) g.Write<u32>(args + b, b == 16 ? 0 : 0x100 + b);
  for (u32 b = 0; b < 84; b += 4) g.Write<u32>(params + b, 0x200 + b);
  g.Write<u32>(manager, owner);
  g.Write<u32>(manager + 32, data);
  // Builds an entry with just the fields these kinds need: the kind at +16, the target's reference
  // at +32 and the count object at +40.
  const auto entry = [&](u32 kind) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + 16, kind);
    g[Ref(e + 32)] = g[target];
    g.Write<u32>(e + 40, count);
    return e;
  };
  EXPECT_EQ(env.Call<u32>(kRunKeyedEntry, entry(2), manager, args, params, result) & 0xFF, 1u);
  EXPECT_EQ(Pair(manager + 16), Pair(target.address));
  EXPECT_EQ(g.Read<u32>(manager + 28), 6u) << "the count: 3 times the tick rate 2";
  EXPECT_EQ(g.Read<u32>(data), 0x100u);
  EXPECT_EQ(g.Read<u32>(data + 24), 0x118u);
  EXPECT_EQ(g.Read<u32>(data + 16), 0u) << "arguments without a matrix";
  EXPECT_EQ(g.Read<u32>(data + 28), 0x200u) << "the parameters follow the arguments";
  // Applied (the pending state became the current one): unforced, the
  // same target cancels; forced, it is bound again.
  g[Ref(manager + 8)] = g[target];
  env.Call<u32>(kRunKeyedEntry, entry(2), manager, args, params, result);
  EXPECT_EQ(Pair(manager + 16), (std::pair<u32, u32>{0, 0}));
  EXPECT_EQ(g.Read<s32>(manager + 28), -1);
  // The pending pair was cleared by the call before, so finding it filled again proves that kind 3
  // bound it anew.
  env.Call<u32>(kRunKeyedEntry, entry(3), manager, args, params, result);
  EXPECT_EQ(Pair(manager + 16), Pair(target.address));
  EXPECT_EQ(g.Read<u32>(manager + 28), 6u);
}

// ---------------------------------------------------------------------------
// Loads and deletion

class LinkRecordLoadTest : public LinkRecordsTest {
 protected:
  // The fakes use up exactly as many words as the test's chunk holds for them: one for the name,
  // two for the reference and one for the array. The id between them is read by the load itself.
  void SetUp() override {
    LinkRecordsTest::SetUp();
    // The name chunk, the object reference and the owned array each take one
    // word of the chunk and note it.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameChunk)).Does([this](PPCContext& c, u8* b) {
      // Wraps the context the fake was called with, so that the reads move the same guest stream
      // the load is working on.
      Guest guest(c, b);
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), word);
      log.events.push_back(fmt::format("name {:X}", guest.Read<u32>(word)));
      // Reports the name as loaded, so that the load carries on with the fields after it.
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(guest::script::routine::ReadObjectRefAndU32)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 reader = c.r3.u32, member = c.r4.u32;
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, member);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, member + 4);
    });
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
      log.events.push_back(fmt::format("array {:X}", guest.Read<u32>(word)));
    });
  }
};

TEST_F(LinkRecordLoadTest, VersionOneIsReadAndAnyOtherSkippedWhole) {
  const u32 owner = NewOwner(20);
  // Version 0 is tried as well as 2, so a check that only refuses versions above 1 would fail
  // here.
  for (const u32 version : {1u, 2u, 0u}) {
    SCOPED_TRACE(version);
    log.events.clear();
    const u32 record = AddRecord(owner);
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    // In reading order: the name, the id for +48, the link's handle and id for +52 and +56, and
    // the array.
    for (const u32 word : {0xA0u, 0x00050007u, 0x1234u, 0x5678u, 0xA4u}) w.Word(word);
    w.End(c);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(kRecordLoad, record, stream, heap) & 0xFF, version == 1 ? 1u : 0u);
    if (version == 1) {
      EXPECT_EQ(log.events, (std::vector<std::string>{"name A0", "array A4"}));
      EXPECT_EQ(g.Read<u32>(record + 48), 0x00050007u);
      EXPECT_EQ(Pair(record + 52), (std::pair<u32, u32>{0x1234, 0x5678}));
    } else {
      EXPECT_TRUE(log.events.empty());
      // The owner has no parent, so the constructor left the link at 0, and it must still be 0
      // after a skipped chunk.
      EXPECT_EQ(g.Read<u32>(record + 52), 0u);
    }
    // This holds for refused versions too: a load that returned without skipping the chunk's body
    // would leave the next reader in the middle of it.
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "the stream ends at the chunk's end";
  }
}

TEST_F(LinkRecordLoadTest, TheSizedFormReadsNothingAndTheDestructorKeepsMemoryForFlagsZero) {
  const u32 owner = NewOwner(20);
  const u32 record = AddRecord(owner);
  g.Write<u32>(record + 56, 0x56);
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("handle +{}", c.r3.u32 - record));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("array +{}", c.r3.u32 - record));
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadEmptySizedChunk)).Does([&](PPCContext&, u8*) {
    events.push_back("base");
  });
  Writer w;
  w.Header();
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  env.Call(kRecordSized, record, stream);
  EXPECT_EQ(events, (std::vector<std::string>{"base", fmt::format("trace {:X}", g.Read<u32>(record + 48)), "handle +52",
                                              "trace 56", "array +60"}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);

  // A real leaf goes into the array after the sized pass, so that the destructor has something to
  // free and the trace above stays unaffected.
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(record + 60), NewLeaf(3, heap, record));
  // Taken after the append, so the figure includes the leaf and the array block and has to fall
  // when the destructor releases them.
  const u32 in_use = world.Binned(world.ArenaOf(heap)).in_use;
  // With flags 0 the record is destroyed in place and its address returned, which leaves freeing
  // the memory to the caller.
  EXPECT_EQ(env.Call<u32>(kRecordDelete, record, 0u), record);
  EXPECT_EQ(log.events.back(), "leaf 3 deleted");
  EXPECT_EQ(g.Read<u32>(record + 60), 0u);
  EXPECT_LT(world.Binned(world.ArenaOf(heap)).in_use, in_use) << "the leaf and its array are freed";
  EXPECT_EQ(g.Read<u32>(record + 4), owner) << "the record's memory is kept";
}

}  // namespace
}  // namespace corvale::guest::script::elements
