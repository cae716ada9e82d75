// Class103, the bound node holder: its versioned Load on archive images
// from the core's writer (versions 8 to 12, the dropped words and bools, the
// node refreshed only for a live target, and only when one was made) and its bind against recording
// node services (a kept node, a made node, a dropped node, the limit's cap,
// the member pair of a Class29 node).
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/bound_node_holder.h"
#include "guest/script/routines.h"
#include "guest/script/tests/member_load_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Written after each chunk of the archive and read back with NextWord, so a Load that consumes too
// few or too many words of its chunk shows at once.
constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kCeiling = 0x82007C00;  // the title's cap of the limit
// Guest addresses that SetUp puts into slots 5, 6, 13 and 26 of the shared vtable, so that calls
// through the vtable end up in the journal under the names given to Note.
constexpr u32 kNodeLoad = 0x823F5E00, kObjectBind = 0x823F5E04, kObjectNamed = 0x823F5E08, kNodeRefresh = 0x823F5E0C;
constexpr u32 kClass179Getter = AddressOf(guest::script::routine::Class179GetType), kClass179Type = 0x4D000179;

class BoundNodeHolderTest : public MemberLoadTest {
 protected:
  void SetUp() override {
    MemberLoadTest::SetUp();
    env.PutTitle<float>(kCeiling, 2.0f);
    // The number after the name matches the count of argument words in the expected events: "base"
    // with 2 appears as "base {O} {H}", and "mode" with 3 as "mode {N} {H} 1".
    Note(AddressOf(guest::core::routine::LoadNameAndFlags), "base", 2, 1);
    Note(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "target", 1);
    Note(AddressOf(guest::core::routine::CreateObjectFromStream), "node", 4);
    Note(AddressOf(guest::render::routine::SpatialNodeSetLinkedObject), "mode", 3);
    Note(kNodeLoad, "node load", 3);
    Note(kObjectBind, "bind", 3);
    Note(kObjectNamed, "named", 1);
    Note(kNodeRefresh, "refresh matrix", 1);
    Note(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach", 1);
    Note(AddressOf(guest::script::routine::SetAttachedNodeEnabledC), "enable", 2);
    // The default matrix: every word 0x3F800000.
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 64; i += 4) g.Write<u32>(c.r3.u32 + i, 0x3F800000);
    });
    // Just the first word of the matrix is logged. That is enough to tell the sources apart:
    // 40000000 from a Node, 3F800000 from the default matrix, 0 from the made node of the bind
    // test.
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this](PPCContext& c, u8*) {
      log.events.push_back("matrix " + Hex(g.Read<u32>(c.r4.u32)));
    });
    // The target makes `made` (the slot drops its node for no target).
    env.FakeAt(AddressOf(guest::objects::routine::InstanceSlotRebind)).Does([this](PPCContext& c, u8*) {
      log.events.push_back("rebind " + Hex(c.r5.u32));
      // r6 points at the holder's node slot. The fake fills it as the service would, so the tests
      // can read the result of a rebind from +92 of the holder.
      g.Write<u32>(c.r6.u32, c.r5.u32 != 0 ? made : 0);
    });
    // The cast succeeds for one node alone. class29_node stays 0 until the last test sets it, so
    // the other binds take the path of a node that is not a Class29.
    env.FakeAt(AddressOf(guest::render::routine::Class29DynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == class29_node ? c.r3.u32 : 0;
    });
    // One vtable of 32 slots serves holders, targets and nodes alike. The events still tell them
    // apart because each logs the object it was called on.
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 5, kNodeLoad);
    g.Write<u32>(vtable + 4 * 6, kObjectBind);
    g.Write<u32>(vtable + 4 * 13, kObjectNamed);
    g.Write<u32>(vtable + 4 * 26, kNodeRefresh);
  }
  // Makes an object that a handle can be resolved to: the handle is stored at +68 and the object's
  // address in the handle table at the same index. A handle such as 0x00E20031 has the index 0x31
  // but an upper half that +68 does not hold, so it stands for a dead target.
  u32 Live(u32 index, u32 size = 256) {
    const u32 o = env.Alloc(size);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 68, 0x00E10000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, o);
    return o;
  }
  u32 Handle(u32 o) { return g.Read<u32>(o + 68); }
  // The maker at +240 is what Bind compares with the target to decide whether the node is kept.
  // The matrix at +128 gets the pattern 0x40000000, 0x40000004 and so on, which marks it as coming
  // from an existing node.
  u32 Node(u32 maker) {
    const u32 n = env.Alloc(272);
    g.Write<u32>(n, vtable);
    g.Write<u32>(n + 240, maker);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(n + 128 + i, 0x40000000 + i);
    return n;
  }
  // A bare holder. The tests fill in the target handle at +88, the node at +92, the limit at +96
  // and the enabled byte at +100 before they bind it.
  u32 Holder() {
    const u32 o = env.Alloc(104);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 4, 0);
    return o;
  }
  // The events with each token replaced by its value in hexadecimal.
  static std::vector<std::string> Filled(std::vector<std::string> events,
                                         const std::vector<std::pair<std::string, u32>>& tokens) {
    // Guest addresses are known at run time only, so the expected events carry tokens. The inner
    // loop replaces repeated tokens too, and it ends because a hexadecimal value cannot contain
    // the braces of a token.
    for (std::string& e : events) {
      for (const auto& [token, value] : tokens) {
        for (size_t p; (p = e.find(token)) != std::string::npos;) e.replace(p, token.size(), Hex(value));
      }
    }
    return events;
  }
  u32 vtable = 0, made = 0, class29_node = 0;
};

TEST_F(BoundNodeHolderTest, LoadTakesVersionsNineToElevenAndPassesOverTheRest) {
  struct Case {
    u32 version;
    bool live_target;
    std::vector<std::string> events;
    bool node = true;  // false: the node's class made no object, the slot stays empty
  } cases[] = {
      {8, true, {}},
      {9, true, {"base {O} {H}", "target {A}", "node {R} 7000 {O} {N}", "mode 4A E10031 0", "node load 4A {H} 7000", "bind {O} 7000 0"}},
      {10, false, {"base {O} {H}", "target {A}", "node {R} 7000 {O} {N}", "bind {O} 7000 0"}},
      {11, true, {"base {O} {H}", "target {A}", "node {R} 7000 {O} {N}", "mode 4A E10031 0", "node load 4A {H} 7000", "bind {O} 7000 0"}},
      {12, true, {}},
      {11, true, {"base {O} {H}", "target {A}", "node {R} 7000 {O} {N}", "bind {O} 7000 0"}, false},
  };
  Writer w;
  w.Header();
  for (const Case& k : cases) {
    const size_t at = w.Begin(k.version);
    w.Word(0x3FC00000);  // the limit, 1.5
    // The chunk's layout depends on its version: 9 has two extra words and a byte after the limit,
    // 10 has the byte, 11 has the limit alone. Versions 8 and 12 carry a word that Load has to
    // pass over with the rest of the chunk.
    if (k.version == 9) w.Word(0xD1D1D1D1), w.Word(0xD2D2D2D2);
    if (k.version == 9 || k.version == 10) w.Byte(1);
    if (k.version == 8 || k.version == 12) w.Word(0xCDCD);
    w.End(at);
    w.Word(kMarker);
  }
  // All cases share one archive and are read one after another, so the second loop has to visit
  // them in the order in which the first loop wrote them.
  const u32 handle = Open(w);
  for (const Case& k : cases) {
    log.events.clear();
    const u32 object = NewObject(104);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 88, k.live_target ? Handle(Live(0x31)) : 0x00E20031);
    // The routine that creates the node is just journalled and fills nothing in, so the slot is
    // set beforehand: 0x4A is the guest address of a node, 0 means that none was made.
    g.Write<u32>(object + 92, k.node ? 0x4A : 0);
    // The node needs a vtable because Load calls its slot 5, the "node load" event, when both the
    // target and the node exist.
    g.Write<u32>(0x4A, vtable);  // the node
    const bool taken = k.version >= 9 && k.version <= 11;
    EXPECT_EQ(flow::Class103Load(g, object, handle, 0x7000), taken ? 1u : 0u) << k.version;
    std::vector<std::string> events = Filled(k.events, {{"{A}", object + 88}, {"{O}", object}, {"{H}", handle}, {"{N}", object + 92}});
    for (std::string& e : events) {
      // The reader's text comes from the fixture and is not a plain word like the other tokens, so
      // it is put in separately from Filled.
      if (const size_t p = e.find("{R}"); p != std::string::npos) e.replace(p, 3, Reader(handle));
    }
    EXPECT_EQ(log.events, events) << k.version;
    // 0x3FC00000 is 1.5f, the limit written above. For versions 8 and 12 the field has to keep the
    // fill pattern, which shows that Load refused the chunk before touching the member.
    EXPECT_EQ(g.Read<u32>(object + 96), taken ? 0x3FC00000u : kMemberFill) << k.version;
    EXPECT_EQ(NextWord(handle), kMarker) << k.version << ": the stream goes on after the chunk";
  }
}

TEST_F(BoundNodeHolderTest, BindKeepsRemakesOrDropsTheNodeAndCapsItsScalar) {
  // A NaN limit has to end as the cap of 2.0, so the comparison in Bind must choose the cap when
  // it is unordered.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool live_target, has_node, kept, stale_matrix, enabled;
    float limit, scalar;
    std::vector<std::string> events;
  } cases[] = {
      {"a node of the target: kept, mode 1", true, true, true, false, false, 5.0f, 2.0f,
       {"mode {N} {H} 1", "matrix 40000000", "attach {N}", "named {O}"}},
      {"a stale matrix is refreshed first", true, true, true, true, false, 1.0f, 1.0f,
       {"refresh matrix {N}", "mode {N} {H} 1", "matrix 40000000", "attach {N}", "named {O}"}},
      {"a node of another maker: remade, the old matrix kept", true, true, false, false, false, nan, 2.0f,
       {"rebind {T}", "matrix 40000000", "attach {M}", "named {O}"}},
      {"no node: made with the default matrix", true, false, false, false, true, 0.5f, 0.5f,
       {"rebind {T}", "matrix 3F800000", "attach {M}", "named {O}", "enable {O} 1"}},
      {"a dead target: the node is dropped", false, true, false, false, true, 1.0f, 0.0f, {"rebind 0", "enable {O} 1"}},
  };
  for (const Case& k : cases) {
    log.events.clear();
    const u32 target = Live(0x40), object = Holder();
    // The dead handle has the live object's index 0x40 but another upper half. Bind therefore has
    // to compare the whole handle and not just find an object in the table.
    g.Write<u32>(object + 88, k.live_target ? Handle(target) : 0x00E20040);
    g.Write<float>(object + 96, k.limit);
    g.Write<u8>(object + 100, k.enabled ? 1 : 0);
    // The node must exist before Bind runs, since the rebind fake hands it out. Its matrix is
    // zeroed so that a logged 40000000 or 3F800000 cannot have come from the new node itself.
    made = Node(target);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(made + 128 + i, 0);
    // 0x1234 is a maker other than the target, which makes Bind replace the node while carrying
    // its matrix over to the new one.
    const u32 node = k.has_node ? Node(k.kept ? target : 0x1234) : 0;
    // The bit 0x0004 in the halfword at +200 marks the matrix as stale. Bind then has to call the
    // node's slot 26 before it reads the matrix, or it would pass on old values.
    if (k.stale_matrix) g.Write<u16>(node + 200, 0x0004);
    g.Write<u32>(object + 92, node);
    // The target's name.
    const char name[] = "Lantern";
    for (u32 i = 0; i < sizeof(name); ++i) g.Write<u8>(target + 8 + i, static_cast<u8>(name[i]));
    g.Write<s16>(target + 44, 7);
    flow::Class103Bind<kCeiling>(g, object, 0x7000);
    const u32 now = g.Read<u32>(object + 92);
    const std::vector<std::string> events =
        Filled(k.events, {{"{N}", node}, {"{H}", g.Read<u32>(object + 88)}, {"{T}", target}, {"{M}", made}, {"{O}", object}});
    EXPECT_EQ(log.events, events) << k.name;
    // With a dead target the slot is emptied and there is no node left to inspect. The "enable"
    // event is still expected in that case, so Bind must not return early when the target is
    // missing.
    if (!k.live_target) {
      EXPECT_EQ(now, 0u) << k.name;
      continue;
    }
    EXPECT_EQ(now, k.kept ? node : made) << k.name;
    // The node's scalar is the smaller of the limit and the cap: 5.0 becomes 2.0, while 0.5 stays
    // 0.5.
    EXPECT_EQ(g.Read<float>(now + 196), k.scalar) << k.name;
    EXPECT_EQ(g.Read<u16>(now + 200) & 0x00E0, 0x00E0) << k.name;
    // Bind copies the target's name at +8 and its halfword at +44 into the same offsets of the
    // holder.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(object + 8))), "Lantern") << k.name;
    EXPECT_EQ(g.Read<s16>(object + 44), 7) << k.name;
  }
}

TEST_F(BoundNodeHolderTest, AClass29NodeTakesItsMemberPairUnderTheNearestClass179) {
  // The maker's own target (B) carries the value word +116; the Class179
  // owner's target (X) holds the keyed elements.
  const u32 b = Live(0x50), maker = Live(0x51), x = Live(0x52), ancestor = Live(0x53), member = Live(0x54);
  // The maker is the holder's target and itself holds a handle to B. The wanted value 0x99 is
  // reached in two steps, from the holder to the maker and from there to B at +116.
  g.Write<u32>(maker + 88, Handle(b));
  g.Write<u32>(b + 116, 0x99);
  g.Write<u32>(ancestor + 116, Handle(x));
  // An element has two keys at +8 and +12, a value at +24 and at +36 the word that ends up in the
  // node's pair.
  auto element = [&](u32 k1, u32 value, u32 word) {
    const u32 e = env.Alloc(40);
    g.Write<u32>(e + 8, 0xAAAA);
    g.Write<u32>(e + 12, k1);
    g.Write<u32>(e + 24, value);
    g.Write<u32>(e + 36, word);
    return e;
  };
  const u32 elements = env.Alloc(16);
  // The count 3 lies in the word before the first element, and X points past it at +100.
  g.Write<u32>(elements, 3);
  // The first element has the right keys but the value 0x98, the second has the right value but
  // the key 0xBBBC. Just the third matches in all three, so a search that skips one of the
  // comparisons would give 1 or 2 instead of 3.
  g.Write<u32>(elements + 4, element(0xBBBB, 0x98, 1));
  g.Write<u32>(elements + 8, element(0xBBBC, 0x99, 2));
  g.Write<u32>(elements + 12, element(0xBBBB, 0x99, 3));
  g.Write<u32>(x + 100, elements + 4);
  env.FakeAt(kClass179Getter).Returns(kClass179Type);
  env.FakeAt(AddressOf(guest::core::routine::FindFirstOfType)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 == kClass179Type ? ancestor : 0;
  });
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == ancestor && c.r4.u32 == kClass179Type ? 1 : 0;
  });
  env.FakeAt(AddressOf(guest::core::routine::HandleRefGetPart)).Does([&](PPCContext& c, u8*) {
    // The part is found for the exact pair of X's handle and the word 3. The member's byte can
    // thus be set only if the node's pair was filled in correctly first.
    c.r3.u64 = g.Read<u32>(c.r3.u32) == Handle(x) && g.Read<u32>(c.r3.u32 + 4) == 3 ? member : 0;
  });
  const u32 object = Holder();
  g.Write<u32>(object + 88, Handle(maker));
  // The holder's own keys, which have to equal the words at +8 and +12 of an element.
  g.Write<u32>(object + 48, 0xAAAA);
  g.Write<u32>(object + 52, 0xBBBB);
  const u32 node = Node(maker);
  class29_node = node;
  g.Write<u32>(object + 92, node);
  flow::Class103Bind<kCeiling>(g, object, 0x7000);
  EXPECT_EQ(g.Read<u32>(node + 256), Handle(x));
  EXPECT_EQ(g.Read<u32>(node + 260), 3u) << "key and value both match";
  EXPECT_EQ(g.Read<u8>(member + 32), 1u);

  // Without X the pair is emptied.
  g.Write<u32>(ancestor + 116, 0);
  // Reset so that a 1 found below could come only from the second bind.
  g.Write<u8>(member + 32, 0);
  flow::Class103Bind<kCeiling>(g, object, 0x7000);
  EXPECT_EQ(g.Read<u32>(node + 256), 0u);
  EXPECT_EQ(g.Read<u32>(node + 260), 0u);
  EXPECT_EQ(g.Read<u8>(member + 32), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::testing
