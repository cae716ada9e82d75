// Node trees: mode durations, attachment matrices, channel tables, attached
// nodes and bound instances.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "guest/script/services/nodes.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using namespace node;

// Drives the guest's node routines on structures laid out by hand in guest memory, then reads back
// the words the routines leave there. Where a routine calls out through a function table or a
// known address, a fake sits at that place and records its arguments, so call order and counts can
// be checked as well as memory. One fixture supplies node building and sibling linking; the
// attachment and bound instance fixtures build on it with scripted models, templates and
// instances. Fields a test does not write are relied on to read as zero, meaning no link or no
// flag.
constexpr s32 kMin = std::numeric_limits<s32>::min();

class NodesTest : public testing::ObjectWorldTest {
 protected:
  // Only three fields are written. The rest of the 800 bytes stay zero, so a new node has no
  // parent, children, model or channels until a test links them.
  u32 Node(u32 flags = 0, s32 elapsed = 0, s32 duration = 0) {
    const u32 n = env.Alloc(800);
    g.Write<u32>(n + offsetof(SpatialNode, flags), flags);
    g.Write<s32>(n + offsetof(SpatialNode, elapsed), elapsed);
    g.Write<s32>(n + offsetof(SpatialNode, duration), duration);
    return n;
  }
  // Links `children` under `parent` as a sibling ring.
  void Adopt(u32 parent, const std::vector<u32>& children) {
    // The list must hold at least one child, since front() is read without a check.
    g.Write<u32>(parent + offsetof(SpatialNode, first_child), children.front());
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + offsetof(SpatialNode, parent), parent);
      // The modulo closes the ring: three children link 0 to 1 to 2 and back to 0, and a single
      // child links to itself. A walk therefore has to stop on returning to the first child or on
      // a count, never on a null link.
      g.Write<u32>(children[i] + offsetof(SpatialNode, next_sibling), children[(i + 1) % children.size()]);
    }
  }
  float F(u32 at) { return g.Read<float>(at); }
};

TEST_F(NodesTest, ScaleByRatioAsTheGuestDividesIt) {
  struct Case {
    s32 a, b, c, want;
  };
  // The product is cut to 32 bits before the division, which truncates toward zero: -7 * 2 / 4
  // gives -3, and 0x10000 * 0x10000 wraps to 0. A zero divisor gives 0. The minimum divided by -1
  // stays the minimum, which plain C++ division could not be asked for because the quotient does
  // not fit.
  for (const Case c : {Case{10, 6, 3, 20}, Case{-7, 2, 4, -3}, Case{5, 9, 0, 0}, Case{kMin, 1, -1, kMin},
                       Case{0x10000, 0x10000, 1, 0}, Case{0x40000000, 2, -1, kMin}, Case{kMin, -1, 1, kMin}}) {
    EXPECT_EQ(ScaleByRatio(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
  }
}

TEST_F(NodesTest, ModeDurations) {
  struct Case {
    const char* what;
    u32 routine;
    u32 flags;
    s32 elapsed, old_duration, duration;
    u32 want_flags;
    s32 want_elapsed;
  };
  // With a mode bit (0x400 or 0x800) already set, elapsed keeps its proportion: 5 of 10 becomes 5
  // * 20 / 10 = 10 of 20. With neither set, elapsed restarts at 0. A leaves 0x400 set and B 0x800,
  // each clearing the other's bit, while a duration of zero or less clears both. Unrelated bits
  // such as 0x1 survive.
  const Case cases[] = {
      {"no mode bits", AddressOf(guest::script::routine::SetModeDurationA), 0x1, 50, 10, 20, 0x401, 0},
      {"scaled", AddressOf(guest::script::routine::SetModeDurationA), 0x800, 5, 10, 20, 0x400, 10},
      {"B mode", AddressOf(guest::script::routine::SetModeDurationB), 0x400, 5, 10, 20, 0x800, 10},
      {"zero duration clears the bits", AddressOf(guest::script::routine::SetModeDurationB), 0xC00, 5, 10, 0, 0, 0},
      {"negative duration", AddressOf(guest::script::routine::SetModeDurationA), 0x400, 4, 2, -1, 0, -2},
      {"old duration 0", AddressOf(guest::script::routine::SetModeDurationA), 0x400, 5, 0, 20, 0x400, 0},
      {"minimum over -1", AddressOf(guest::script::routine::SetModeDurationA), 0x400, kMin, -1, 1, 0x400, kMin},
      {"skipped by A", AddressOf(guest::script::routine::SetModeDurationA), 0x404, 5, 10, 20, 0x404, 5},
      {"not skipped by B", AddressOf(guest::script::routine::SetModeDurationB), 0x404, 5, 10, 20, 0x804, 10},
  };
  for (const Case& c : cases) {
    const u32 n = Node(c.flags, c.elapsed, c.old_duration);
    // The last argument is the child flag; 0 keeps the change to this one node.
    env.Call(c.routine, n, c.duration, u8{0});
    EXPECT_EQ(g.Read<u32>(n + offsetof(SpatialNode, flags)), c.want_flags) << c.what;
    EXPECT_EQ(g.Read<s32>(n + offsetof(SpatialNode, elapsed)), c.want_elapsed) << c.what;
    // A node skipped by A must keep its old duration as well as its flags and elapsed time. B
    // ignores the skip bit, so the expectation depends on the routine and not on the flags alone.
    EXPECT_EQ(g.Read<s32>(n + offsetof(SpatialNode, duration)), c.flags & kSkipDuration && c.routine == AddressOf(guest::script::routine::SetModeDurationA)
                                              ? c.old_duration
                                              : c.duration)
        << c.what;
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NodesTest, DurationsReachOwnChildrenUpToTheBound) {
  const u32 root = Node();
  std::vector<u32> children;
  // One more than the bound of 1,000, so that exactly one child lies past it.
  for (u32 i = 0; i < 1001; ++i) children.push_back(Node());
  Adopt(root, children);
  const u32 stranger = Node();
  // Must follow Adopt, which writes every child's parent. The ring still passes through this node,
  // so the walk has to compare parents rather than trust ring membership.
  g.Write<u32>(children[1] + offsetof(SpatialNode, parent), stranger);  // in the ring, but another node's child
  env.Call(AddressOf(guest::script::routine::SetModeDurationA), root, s32{30}, u8{1});
  EXPECT_EQ(g.Read<s32>(children[0] + offsetof(SpatialNode, duration)), 30);
  EXPECT_EQ(g.Read<s32>(children[1] + offsetof(SpatialNode, duration)), 0);
  EXPECT_EQ(g.Read<s32>(children[999] + offsetof(SpatialNode, duration)), 30);
  // The foreign child uses up one of the 1,000 steps. Children 0 and 2 to 1000 are exactly 1,000
  // own children, so a bound that counted only updated ones would have reached this one.
  EXPECT_EQ(g.Read<s32>(children[1000] + offsetof(SpatialNode, duration)), 0);  // past the first 1,000

  // Without recursion the children are left alone.
  env.Call(AddressOf(guest::script::routine::SetModeDurationB), root, s32{40}, u8{0});
  EXPECT_EQ(g.Read<s32>(children[0] + offsetof(SpatialNode, duration)), 30);
}

TEST_F(NodesTest, DeepChainsStopAtTheDepthBound) {
  // Each node is the only child of the one before it, so the index in the chain equals the depth
  // below the root.
  std::vector<u32> chain = {Node()};
  for (u32 i = 1; i < 300; ++i) {
    chain.push_back(Node());
    Adopt(chain[i - 1], {chain[i]});
  }
  env.Call(AddressOf(guest::script::routine::SetModeDurationB), chain[0], s32{9}, u8{1});
  EXPECT_EQ(g.Read<s32>(chain[0] + offsetof(SpatialNode, duration)), 9);
  // The root counts as the first of 256 levels, so index 255 is the last one changed and 256 the
  // first left alone.
  EXPECT_EQ(g.Read<s32>(chain[255] + offsetof(SpatialNode, duration)), 9);
  EXPECT_EQ(g.Read<s32>(chain[256] + offsetof(SpatialNode, duration)), 0);
  EXPECT_EQ(g.Read<s32>(chain[299] + offsetof(SpatialNode, duration)), 0);

  // The attachment search answers not found below the bound.
  const u32 key = env.Alloc(64);
  // A nonzero length keeps the search off the empty key path, which answers with the node's own
  // matrix and never asks the model.
  g.Write<u16>(key + offsetof(AttachmentKey, length), 3);
  FakeFunction& find = env.AddFake("find").Returns(static_cast<u32>(-1));
  FakeFunction& fetch = env.AddFake("fetch");
  // The model field holds the address of the function table itself. Word 36 is the lookup that
  // turns a key into an index, and word 37 fetches the matrix for an index.
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(table + 4 * 36, find.address());
  g.Write<u32>(table + 4 * 37, fetch.address());
  for (const u32 n : chain) {
    g.Write<u32>(n + offsetof(SpatialNode, model), table);
    // Children without this mark are passed over, so every node needs it for the depth bound to be
    // what ends the search.
    g.Write<u32>(n + offsetof(SpatialNode, flags), kSearched);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindAttachmentMatrix), chain[0], key, u8{1}, env.Alloc(64)), 0u);
  // One lookup for each level from 0 to 255. Without the bound there would be 300.
  EXPECT_EQ(find.calls().size(), 256u);
}

// Gives each node its own lookup and fetch fakes, so the marker left in the destination tells
// which node answered.
class AttachmentTest : public NodesTest {
 protected:
  // A node whose model finds `index` for the key and writes `marker` when
  // asked for its matrix.
  u32 Searchable(s32 index, u32 marker) {
    const u32 n = Node(kSearched);
    FakeFunction& find = env.AddFake().Returns(static_cast<u32>(index));
    // The fetch can be called with index -1 when the lookup failed, so the fake notes the call but
    // writes a matrix only for an index of 0 or more. Here r4 carries the index and r5 the
    // destination.
    FakeFunction& fetch = env.AddFake().Does([this, marker](PPCContext& c, u8*) {
      fetched.push_back(marker);
      if (static_cast<s32>(c.r4.u32) >= 0) g.Write<u32>(c.r5.u32, marker);
    });
    const u32 table = env.Alloc(4 * 40);
    g.Write<u32>(table + 4 * 36, find.address());
    g.Write<u32>(table + 4 * 37, fetch.address());
    g.Write<u32>(n + offsetof(SpatialNode, model), table);
    return n;
  }
  // Markers in the order the fetches ran. It builds up over a whole test, so a second search needs
  // it cleared first.
  std::vector<u32> fetched;
};

TEST_F(AttachmentTest, EmptyKeyAnswersTheNodesOwnRefreshedMatrix) {
  FakeFunction& refresh = env.AddFake("refresh");
  // The lookup would answer -1, so a result of 1 below can only come from the empty key path.
  const u32 n = Searchable(-1, 1);
  const u32 table = g.Read<u32>(n + offsetof(SpatialNode, model));
  g.Write<u32>(table + 4 * 26, refresh.address());
  g.Write<u16>(n + offsetof(SpatialNode, spatial_flags), 0x0004);
  // Sixteen different words, so a copy that is short or out of order shows up.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(n + offsetof(SpatialNode, world_matrix) + i, 0x100 + i);
  const u32 key = env.Alloc(64), out = env.Alloc(64);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindAttachmentMatrix), n, key, u8{1}, out), 1u);
  for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(g.Read<u32>(out + i), 0x100 + i);
  EXPECT_EQ(refresh.calls().size(), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetRefreshedSubobject), n), n + offsetof(SpatialNode, world_matrix));
  // The fake refresh never clears 0x0004 itself, so the direct call before this still refreshes.
  // With the bit cleared by hand the next call adds none, and the total stays at 2.
  g.Write<u16>(n + offsetof(SpatialNode, spatial_flags), 0);
  env.Call<u32>(AddressOf(guest::script::routine::GetRefreshedSubobject), n);
  EXPECT_EQ(refresh.calls().size(), 2u);
}

TEST_F(AttachmentTest, SearchGoesThroughMarkedOwnChildren) {
  const u32 key = env.Alloc(64);
  g.Write<u16>(key + offsetof(AttachmentKey, length), 4);
  const u32 root = Searchable(-1, 1);
  // All three models would find the key. Only the mark and the parent link decide which one is
  // asked.
  const u32 unmarked = Searchable(2, 2), other = Searchable(3, 3), found = Searchable(4, 4);
  g.Write<u32>(unmarked + offsetof(SpatialNode, flags), 0);
  Adopt(root, {unmarked, other, found});
  // Has to come after Adopt, which would otherwise set the parent back to root.
  g.Write<u32>(other + offsetof(SpatialNode, parent), Node());
  const u32 out = env.Alloc(64);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindAttachmentMatrix), root, key, u8{1}, out), 1u);
  EXPECT_EQ(g.Read<u32>(out), 4u);
  // The root's failed lookup is not followed by a fetch when a child answers, so only marker 4
  // appears.
  EXPECT_EQ(fetched, std::vector<u32>{4});

  // Without the child search the model's own answer stands (not found).
  fetched.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindAttachmentMatrix), root, key, u8{0}, out), 0u);
  // With the child flag off the root's fetch does run, with index -1, and the search still returns
  // 0.
  EXPECT_EQ(fetched, std::vector<u32>{1});
}

// Each marked own child is searched through the search at its own address,
// handed (child, key, the child flag, destination), until one answers 1.
TEST_F(AttachmentTest, ChildrenAreSearchedThroughTheSearchsAddress) {
  // Taken before the fake is installed at the same address. The real body can then be run
  // directly, while the calls it makes for children go through the address and land in the fake.
  PPCFunc* const search = env.LinkedBody(AddressOf(guest::script::routine::FindAttachmentMatrix));
  ASSERT_NE(search, nullptr);
  const u32 key = env.Alloc(64), out = env.Alloc(64);
  g.Write<u16>(key + offsetof(AttachmentKey, length), 4);
  const u32 root = Searchable(-1, 1), a = Searchable(-1, 2), b = Searchable(-1, 3), c3 = Searchable(-1, 4);
  Adopt(root, {a, b, c3});
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(guest::script::routine::FindAttachmentMatrix), "child search").Does([&](PPCContext& c, u8*) {
    // The flag is a byte argument, so only the low 8 bits of r5 are compared.
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32 & 0xFF, c.r6.u32});
    c.r3.u64 = c.r3.u32 == b ? 1 : 0;
  });
  // The body is called without the environment's argument passing, so the four arguments go into
  // r3 to r6 by hand.
  g.ctx.r3.u64 = root, g.ctx.r4.u64 = key, g.ctx.r5.u64 = 1, g.ctx.r6.u64 = out;
  search(g.ctx, env.base());
  EXPECT_EQ(g.ctx.r3.u32, 1u);
  // The second child answers 1, which ends the loop: c3 is never asked.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{a, key, 1, out}, {b, key, 1, out}}));
}

TEST_F(NodesTest, ChannelsAndTheirTargets) {
  // The title constant that supplies the -1.0 expected below in the channel's third word and, on a
  // restart, in its first.
  env.PutTitle<float>(0x82000A0C, -1.0f);
  const u32 object = env.Alloc(600);
  const u32 channels = env.Alloc(32 * 4);
  g.Write<u32>(object + offsetof(SpatialNode, channels), channels);
  // A channel takes 32 bytes, so channel 2 starts at byte 64; its flags are the 16-bit word at
  // +24.
  const u32 c2 = channels + 64;
  env.Call(AddressOf(guest::script::routine::SetChannelEnabled), object, u32{2}, u8{1}, u32{0});
  EXPECT_EQ(g.Read<u16>(c2 + 24), 0x1);
  EXPECT_EQ(g.Read<u16>(object + offsetof(SpatialNode, node_flags)), 0x10);
  // Disabling clears 0x1, and the nonzero last argument sets 0x2. The value 5 itself is not stored
  // in the flags.
  env.Call(AddressOf(guest::script::routine::SetChannelEnabled), object, u32{2}, u8{0}, u32{5});
  EXPECT_EQ(g.Read<u16>(c2 + 24), 0x2);

  g.Write<float>(c2, 3.0f);
  env.Call(AddressOf(guest::script::routine::SetChannelTarget), object, u32{2}, 8.0f);
  EXPECT_EQ(F(c2), 3.0f);
  EXPECT_EQ(F(c2 + 4), 8.0f);
  EXPECT_EQ(F(c2 + 8), -1.0f);
  // Adds 0x4, the restart request. Setting a target with it present puts the first word back to
  // -1.0 and uses the bit up, taking the flags from 0x7 to 0x3; without it, the first word kept
  // its 3.0 above.
  g.Write<u16>(c2 + 24, 0x7);
  env.Call(AddressOf(guest::script::routine::SetChannelTarget), object, u32{2} | 0x80000000u, 9.0f);  // high bits masked off
  EXPECT_EQ(F(c2), -1.0f);  // restart
  EXPECT_EQ(F(c2 + 4), 9.0f);
  EXPECT_EQ(g.Read<u16>(c2 + 24), 0x3);

  // No channel array: nothing is written anywhere.
  const u32 bare = env.Alloc(600);
  env.Call(AddressOf(guest::script::routine::SetChannelEnabled), bare, u32{1}, u8{1}, u32{1});
  env.Call(AddressOf(guest::script::routine::SetChannelTarget), bare, u32{1}, 2.0f);
  // Covers the node flags too: enabling a channel does not even set 0x10 when there is no array.
  for (u32 i = 0; i < 600; i += 4) ASSERT_EQ(g.Read<u32>(bare + i), 0u) << i;
}

TEST_F(NodesTest, AttachedNodeAndLinkWords) {
  std::vector<std::string> journal;
  FakeFunction& slot13 = env.AddFake().Does([&](PPCContext& c, u8*) {
    journal.push_back("13 " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetOwner)).Does([&](PPCContext& c, u8*) {
    journal.push_back("owner " + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeMarkMoved)).Does([&](PPCContext&, u8*) { journal.push_back("moved"); });
  const u32 state = env.Alloc(200);
  // The word at +104 of the global state object is what the routine hands on as the owner.
  g.Write<u32>(state + 104, 77);
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  const u32 attached = Object({{13, &slot13}});
  const u32 object = env.Alloc(200);
  g.Write<u32>(object + 92, attached);
  env.Call(AddressOf(guest::script::routine::SetAttachedNodeEnabledC), object, u8{1});
  env.Call(AddressOf(guest::script::routine::SetAttachedNodeEnabledC), object, u8{0});
  // Enabling sets the owner before calling slot 13. Disabling calls slot 13 with its two arguments
  // swapped and then marks the node moved, without touching the owner.
  EXPECT_EQ(journal, (std::vector<std::string>{"owner 77", "13 3 0", "13 0 3", "moved"}));
  EXPECT_EQ(g.Read<u8>(object + 100), 0);
  const u32 lone = env.Alloc(200);
  env.Call(AddressOf(guest::script::routine::SetAttachedNodeEnabledC), lone, u8{1});
  // The enabled byte is stored even with no attached node; only the calls are left out, so the
  // journal stays at four entries.
  EXPECT_EQ(g.Read<u8>(lone + 100), 1);
  EXPECT_EQ(journal.size(), 4u);

  struct Case {
    u32 a, b;
    bool copied;
  };
  // Both words must pass for the copy to happen; with either one zero the destination stays
  // untouched.
  for (const Case c : {Case{1, 0x20, true}, Case{0, 0x20, false}, Case{1, 0, false}}) {
    const u32 o = env.Alloc(600), d = env.Alloc(64);
    g.Write<u32>(o + 496, c.a);
    g.Write<u32>(o + 24, c.b);
    g.Write<u32>(o + 504, 5);
    g.Write<u32>(o + 512, 6);
    env.Call(AddressOf(guest::script::routine::CopyTwoLinkWords), o, d);
    // The words cross over: +504 goes to +40 and +512 to +36. The different values 5 and 6 would
    // expose a straight copy.
    EXPECT_EQ(g.Read<u32>(d + 40), c.copied ? 5u : 0u);
    EXPECT_EQ(g.Read<u32>(d + 36), c.copied ? 6u : 0u);
  }
}

class BoundInstanceTest : public NodesTest {
 protected:
  void SetUp() override {
    deleted = &env.AddFake("delete");
    started = &env.AddFake("start");
    creator = &env.AddFake("create").Does([this](PPCContext& c, u8*) {
      // The arguments are saved before r3 is overwritten, because r3 carries both the first
      // argument and the result.
      created.push_back({c.r3.u32, c.r4.u32});
      c.r3.u64 = next_instance;
    });
  }
  u32 Instance() { return Object({{9, deleted}, {6, started}}); }
  // A template whose slot 13 answers a table with the creator at +16 (or 0).
  u32 Template(bool with_creator) {
    const u32 functions = env.Alloc(32);
    // Left out, the word stays 0, which is how a template says it has no creator.
    if (with_creator) g.Write<u32>(functions + 16, creator->address());
    FakeFunction& table = env.AddFake().Returns(functions);
    return Object({{13, &table}});
  }
  FakeFunction* deleted = nullptr;
  FakeFunction* started = nullptr;
  FakeFunction* creator = nullptr;
  std::vector<std::pair<u32, u32>> created;
  // What the creator fake returns next. Tests set it before each call that may create, and 0 plays
  // a creator that fails.
  u32 next_instance = 0;
};

TEST_F(BoundInstanceTest, ReplacementKeepsCreatesOrClears) {
  // Both variants go through the same steps; they differ in where the instance records its
  // template.
  for (const auto& [routine, offset] : {std::pair{AddressOf(guest::script::routine::ReplaceBoundInstance), offsetof(BoundInstanceA, template_object)},
                                        std::pair{AddressOf(guest::script::routine::ReplaceBoundInstanceB), offsetof(BoundInstanceB, template_object)}}) {
    const u32 slot = env.Alloc(4);
    const u32 tmpl = Template(true);
    // Empty slot: created, its template recorded, started.
    next_instance = Instance();
    env.Call(routine, u32{0x5000}, u32{0x6000}, tmpl, slot);
    EXPECT_EQ(g.Read<u32>(slot), next_instance);
    // This record is what the next call compares with its template to decide between keeping and
    // replacing.
    EXPECT_EQ(g.Read<u32>(next_instance + offset), tmpl);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (std::pair<u32, u32>{0x5000, 0x6000}));
    ASSERT_EQ(started->calls().size(), 1u);
    EXPECT_EQ(started->calls()[0].r[1], 0x5000u);
    EXPECT_EQ(started->calls()[0].r[2], 1u);
    // The same template: only started again.
    env.Call(routine, u32{0x5000}, u32{0x6000}, tmpl, slot);
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(started->calls().size(), 2u);
    EXPECT_TRUE(deleted->calls().empty());
    // A template without a creator: the old instance goes, nothing is made.
    env.Call(routine, u32{0x5000}, u32{0x6000}, Template(false), slot);
    EXPECT_EQ(deleted->calls().size(), 1u);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    // A creator that makes nothing leaves the slot empty.
    next_instance = 0;
    env.Call(routine, u32{0x5000}, u32{0x6000}, tmpl, slot);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    // Still 2: neither a template without a creator nor a creator returning 0 leads to a start
    // call on a null instance.
    EXPECT_EQ(started->calls().size(), 2u);
    // Template 0 deletes what is bound.
    next_instance = Instance();
    env.Call(routine, u32{0x5000}, u32{0x6000}, tmpl, slot);
    env.Call(routine, u32{0x5000}, u32{0x6000}, u32{0}, slot);
    EXPECT_EQ(deleted->calls().size(), 2u);
    EXPECT_EQ(deleted->calls().back().r[1], 1u);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    EXPECT_TRUE(env.traps().empty());
    // SetUp replaces the fakes but not this list, so it is emptied here for the second variant's
    // count of 1.
    created.clear();
    env.Call(routine, u32{0x5000}, u32{0x6000}, u32{0}, slot);  // nothing bound: nothing to do
    EXPECT_EQ(deleted->calls().size(), 2u);
    // Fresh fakes start with empty call logs, so the second variant's counts begin at zero again.
    SetUp();
  }
}

}  // namespace
}  // namespace corvale::guest::script
