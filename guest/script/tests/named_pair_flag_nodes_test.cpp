// The named-pair flag nodes Class240 and Class229 and the holder node
// Class364: flag setters, construction and destruction, loads over written
// chunks, sized passes, the value name, visits, copies and describe texts
// with the title texts set to test strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

// Entry addresses in guest memory. The tests run these routines through env.Call, except the Cast
// ones, which the copy test hands to Answer so that a copy receives its source from there.
constexpr u32 kClass240Construct = 0x821F7940, kClass240Sized = 0x821F7B20, kClass240SetFlags = 0x821F7E10;
constexpr u32 kClass240Load = 0x821F7EB8, kClass240Describe = 0x821F8160, kClass240Visit = 0x821F8310;
constexpr u32 kClass240Delete = 0x821F8B00, kClass240CopyVirtual = 0x82224238, kClass240Cast = 0x82219FA0;
constexpr u32 kClass229Construct = 0x821F8B50, kClass229SetFlags = 0x821F8C90, kClass229Sized = 0x821F8D08;
constexpr u32 kClass229Load = 0x821F8E10, kClass229FormatValueName = 0x821F9048, kClass229Describe = 0x821F92E0;
constexpr u32 kClass229Visit = 0x821F94F0, kClass229Delete = 0x821F99C0, kClass229CopyVirtual = 0x82224280;
constexpr u32 kClass229Cast = 0x82219FF0;
constexpr u32 kClass364Construct = 0x821FB408, kClass364Describe = 0x821FB4E0, kClass364Sized = 0x821FB568;
constexpr u32 kClass364Load = 0x821FB650, kClass364Visit = 0x821FB9F8, kClass364Delete = 0x821FBDA8;
constexpr u32 kClass364CopyVirtual = 0x82224640, kClass364Cast = 0x8221A3B0;

// The vtable a node must carry once its delete routine is done, whether or not the node was freed
// as well.
constexpr u32 kRoot = guest::core::title::kRootVtable;
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
constexpr u32 kOwnedPtrReset = AddressOf(guest::core::routine::OwnedPtrReset);
constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
constexpr u32 kCopyMemory = AddressOf(guest::console::routine::CopyMemory);
constexpr u32 kDestroyOwnedPair = AddressOf(guest::script::routine::DestroyOwnedPair);
constexpr u32 kHolderBody = AddressOf(guest::script::routine::RefHolderDestroyBody);
constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);

// Shared base of the tests below. A test builds a node with Node, overwrites single fields by byte
// offset, calls a guest routine by address, and then compares raw memory or the journal of tracked
// calls. The offsets are the object layout itself, so a change of layout has to be carried through
// each table that uses them.
class NamedPairFlagNodesTest : public NodeTextTest {
 protected:
  // The 0xEE fill comes before construction, so bytes that the constructor leaves alone stay
  // recognisable; the layout test relies on this for the name texts. The constructor must return
  // the object's own address. The default owner is the value which that test expects at +4.
  u32 Node(u32 construct, u32 size, u32 owner = 0x4F000040) {
    const u32 o = env.Alloc(size);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(o + i, 0xEE);
    EXPECT_EQ(env.Call<u32>(construct, o, owner), o);
    return o;
  }
  // The zero in the first byte makes the buffer an empty text, so what a describe writes is the
  // whole of what Text reads back.
  u32 Buffer() {
    const u32 b = env.Alloc(2048);
    g.Write<u8>(b, 0);
    return b;
  }
  std::vector<u8> Bytes(u32 at, u32 n) {
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u8>(at + i));
    return out;
  }
  // An element owned by no one else: a vtable of fakes, its category word clear.
  u32 Element(u32 vtable) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e, vtable);
    return e;
  }
};

// ---------------------------------------------------------------------------
// Flag setters

TEST_F(NamedPairFlagNodesTest, Class240FlagBitsFollowTheModeKindAndElementGuards) {
  // The three states of the word at +280: zero, the node's own address with the low bit set (what
  // the constructor leaves there), and a plain address. The first two both count as having no
  // element.
  constexpr u32 kEmpty = 0, kTagged = 1, kOwned = 2;
  // `flags` is the word before the call, `bits` the argument and `on` the choice between setting
  // and clearing. A refused request is dropped whole: mode 2 lets 0x18 through, but 0x19 changes
  // nothing because it contains 0x01. Exclusion works on the old flags: 0x06 with 0x01 set gives
  // 0x07, then loses 0x02 and ends as 0x05. Clearing skips the guards: 0x1F without 0x1A is 0x05,
  // even in mode 2 with no element.
  const struct Case {
    u32 mode, kind, element, flags, bits;
    u8 on;
    u32 expected;
  } cases[] = {
      // Each bit alone, and the five at once, on an open node.
      {0, 1, kOwned, 0, 0x01, 1, 0x01},      {0, 1, kOwned, 0, 0x02, 1, 0x02},
      {0, 1, kOwned, 0, 0x04, 1, 0x04},      {0, 1, kOwned, 0, 0x08, 1, 0x08},
      {0, 1, kOwned, 0, 0x10, 1, 0x10},      {0, 1, kOwned, 0x02, 0x19, 1, 0x19},
      // 0x01 and 0x02 exclude each other.
      {0, 1, kOwned, 0x06, 0x01, 1, 0x05},   {0, 1, kOwned, 0x05, 0x02, 1, 0x06},
      // Mode 2 refuses 0x01, 0x02 and 0x04, not 0x08 or 0x10.
      {2, 1, kOwned, 0, 0x01, 1, 0},         {2, 1, kOwned, 0, 0x02, 1, 0},
      {2, 1, kOwned, 0, 0x04, 1, 0},         {2, 1, kOwned, 0, 0x18, 1, 0x18},
      {2, 1, kOwned, 0, 0x19, 1, 0},
      // Modes 3 and 4 and kind 0 refuse 0x02 only.
      {3, 1, kOwned, 0, 0x02, 1, 0},         {4, 1, kOwned, 0, 0x02, 1, 0},
      {3, 1, kOwned, 0, 0x01, 1, 0x01},      {0, 0, kOwned, 0, 0x02, 1, 0},
      {0, 0, kOwned, 0, 0x05, 1, 0x05},
      // 0x08 and 0x10 need an element at +280.
      {0, 1, kEmpty, 0, 0x08, 1, 0},         {0, 1, kTagged, 0, 0x10, 1, 0},
      {0, 1, kTagged, 0, 0x19, 1, 0},        {0, 1, kTagged, 0, 0x05, 1, 0x05},
      // Clearing is never refused and excludes nothing.
      {2, 0, kEmpty, 0x1F, 0x1A, 0, 0x05},   {0, 1, kOwned, 0x1F, 0x01, 0, 0x1E},
  };
  const u32 element = env.Alloc(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " kind " << c.kind << " element " << c.element << " flags "
                                    << c.flags << " bits " << c.bits << " on " << int{c.on});
    const u32 o = Node(kClass240Construct, 296);
    g.Write<u32>(o + 8, c.mode);
    g.Write<u32>(o + 264, c.kind);
    // These fields are written after construction, which would otherwise overwrite them, and
    // before the setter, which reads them as its guards.
    g.Write<u32>(o + 280, c.element == kEmpty ? 0 : c.element == kTagged ? (o | 1) : element);
    g.Write<u32>(o + 292, c.flags);
    env.Call(kClass240SetFlags, o, c.bits, u32{c.on});
    EXPECT_EQ(g.Read<u32>(o + 292), c.expected);
  }
}

TEST_F(NamedPairFlagNodesTest, Class229FlagBitsFollowTheKind) {
  // Kinds 3 and 4 refuse 0x02, 0x08 and 0x10 but accept 0x01; kinds 0 to 2 are open in these
  // cases. 0x02 and 0x04 exclude each other: 0x03 with 0x0C set gives 0x0F, then loses 0x02 and
  // ends as 0x0D. Clearing is not guarded by the kind: 0x1F without 0x16 leaves 0x09 in kind 3.
  const struct Case {
    u32 kind, flags, bits;
    u8 on;
    u32 expected;
  } cases[] = {
      {0, 0x04, 0x02, 1, 0x02}, {1, 0x04, 0x02, 1, 0x02}, {2, 0x04, 0x02, 1, 0x02}, {3, 0x04, 0x02, 1, 0x04},
      {4, 0x04, 0x02, 1, 0x04}, {1, 0x02, 0x04, 1, 0x04}, {2, 0x03, 0x0C, 1, 0x0D}, {0, 0, 0x10, 1, 0x10},
      {4, 0, 0x10, 1, 0},       {3, 0, 0x08, 1, 0},       {3, 0x02, 0x01, 1, 0x03}, {4, 0, 0x01, 1, 0x01},
      {3, 0x1F, 0x16, 0, 0x09}, {0, 0x06, 0x02, 0, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " flags " << c.flags << " bits " << c.bits << " on " << int{c.on});
    const u32 o = Node(kClass229Construct, 272);
    g.Write<u32>(o + 256, c.kind);
    g.Write<u32>(o + 268, c.flags);
    env.Call(kClass229SetFlags, o, c.bits, u32{c.on});
    EXPECT_EQ(g.Read<u32>(o + 268), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Construction and destruction

TEST_F(NamedPairFlagNodesTest, ConstructorsBuildTheLayoutsAndFreshNodesReleaseNothing) {
  const u32 kRefSlot = guest::script::title::kRefSlotVtable, kElementRef = guest::script::title::kElementRefVtable;
  const u32 kKind = guest::script::title::kOwnedRefKindVtable, kHolder = guest::script::title::kRefHolderVtable;
  struct Word {
    u32 at, value;  // value relative to the object: `self` adds the object's address
    bool self;
  };
  // A standard RefParam at `k`.
  auto ref_param = [&](u32 k) {
    // With `self` set, k | 1 stands for the part's own address with the low bit set, the mark of
    // an empty reference. For k = 12 the words at +20 and +52 both hold the node's address plus
    // 13. This works because the offsets are multiples of 4, so the low bit is free.
    return std::vector<Word>{{k, kRefSlot, false}, {k + 4, 0, true}, {k + 8, k | 1, true}, {k + 16, 0, false},
                             {k + 20, kElementRef, false}, {k + 24, k, true}, {k + 32, 0, false}, {k + 36, 0, false},
                             {k + 40, k | 1, true}};
  };
  // Five words, 20 bytes: the slot at +100 of Class240 ends exactly where its holder begins at
  // +120.
  auto ref_slot = [&](u32 k) {
    return std::vector<Word>{{k, kKind, false}, {k + 4, 0, true}, {k + 8, k | 1, true}, {k + 12, 7, false}, {k + 16, 0, false}};
  };
  // Covers the holder's three head words only. A RefParam follows 12 bytes in, which is why the
  // copy test adds 12 to a holder's offset.
  auto holder = [&](u32 k) { return std::vector<Word>{{k, kHolder, false}, {k + 4, 0, true}, {k + 8, 0, false}}; };
  // `released` runs from the highest offset to the lowest, the reverse of the layout: Class240
  // starts with e288 and ends with p12. The names are missing from it because they are held inline
  // and have nothing to release.
  const struct Case {
    const char* name;
    u32 construct, del, size, vtable;
    std::vector<std::vector<Word>> parts;
    std::vector<u32> names;  // offsets of the empty names
    std::vector<std::string> released;  // release order: "p" RefParam, "h" holder, "e" element, "s" reference slot, at +N
  } cases[] = {
      {"Class240", kClass240Construct, kClass240Delete, 296, title::kClass240Vtable,
       {ref_param(12), ref_param(56), ref_slot(100), holder(120),
        {{8, 0, false}, {216, 1, true}, {260, 1, true}, {264, 0, false}, {268, 0, false}, {272, 0, false}, {276, 1, true},
         {280, 1, true}, {284, 1, true}, {288, 1, true}, {292, 0, false}}},
       {176, 220},
       {"e288", "e284", "e280", "e276", "e260", "e216", "h120", "s100", "p56", "p12"}},
      {"Class229", kClass229Construct, kClass229Delete, 272, title::kClass229Vtable,
       {ref_param(8), ref_param(52), ref_slot(96), holder(116),
        {{252, 0, false}, {256, 3, false}, {260, 1, true}, {264, 1, true}, {268, 0, false}}},
       {172, 212},
       {"e264", "e260", "h116", "s96", "p52", "p8"}},
      {"Class364", kClass364Construct, kClass364Delete, 172, title::kClass364Vtable,
       {ref_param(8), holder(92), {{148, 0, false}, {152, 0, false}, {156, 1, true}, {160, 1, true}, {164, 1, true}}},
       {52},
       {"e164", "e160", "e156", "h92", "p8"}},
  };
  // Track's second argument is the number of call arguments recorded, so it must match the number
  // of values in the expected Line.
  Track(kFree, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = Node(c.construct, c.size);
    EXPECT_EQ(g.Read<u32>(o), c.vtable);
    EXPECT_EQ(g.Read<u32>(o + 4), 0x4F000040u);
    for (const auto& part : c.parts) {
      for (const Word& w : part) EXPECT_EQ(g.Read<u32>(o + w.at), w.self ? (o + w.value) : w.value) << "+" << w.at;
    }
    for (const u32 at : c.names) {
      EXPECT_EQ(g.Read<u8>(o + at), 0) << "+" << at;
      EXPECT_EQ(g.Read<u8>(o + at + 1), 0xEE) << "only the first text byte is cleared";
      // One 32-bit read covers both halfwords behind the text: the length at +36 and the one at
      // +38.
      EXPECT_EQ(g.Read<u32>(o + at + 36), 0u) << "+" << at;
    }
    // The two flags are single bytes, while the Word table compares 32 bits at a time, so they are
    // checked apart from it.
    if (c.construct == kClass364Construct) {
      EXPECT_EQ(g.Read<u8>(o + 168), 0);
      EXPECT_EQ(g.Read<u8>(o + 169), 0);
    }
    // A fresh node releases nothing; only the node itself is freed.
    journal.clear();
    // The second argument decides whether the memory is released after destruction: 1 yields the
    // single free line, while the 0 passed in the second loop yields none although the free
    // routine is still tracked.
    EXPECT_EQ(env.Call<u32>(c.del, o, 1u), o);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kFree, {o})}));
    EXPECT_EQ(g.Read<u32>(o), kRoot);
  }
  // The release order, with the releasing routines tracked.
  Track(kOwnedPtrReset, 1);
  // Tracking of the releasing routines begins only after the first loop, whose journal may hold
  // nothing but the free. The second loop then sees a call for each member, including those whose
  // reference is empty.
  Track(kDestroyOwnedPair, 1);
  Track(kHolderBody, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = Node(c.construct, c.size);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.del, o, 0u), o);
    std::vector<std::string> expected;
    for (const std::string& r : c.released) {
      const u32 at = static_cast<u32>(std::stoul(r.substr(1)));
      switch (r[0]) {
        case 'e': expected.push_back(Line(kOwnedPtrReset, {o + at})); break;
        // A slot's reference word lies 8 bytes in, so "s100" expects a reset at +108, the word the
        // constructor filled with the node's address plus 101.
        case 's': expected.push_back(Line(kOwnedPtrReset, {o + at + 8})); break;
        case 'h': expected.push_back(Line(kHolderBody, {o + at})); break;
        // A RefParam, like a holder, appears as one call on its start address; resets of the
        // references inside it are not expected as lines of their own.
        case 'p': expected.push_back(Line(kDestroyOwnedPair, {o + at})); break;
      }
    }
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(g.Read<u32>(o), kRoot);
  }
}

// ---------------------------------------------------------------------------
// Loads

class NamedPairFlagNodeLoadTest : public NamedPairFlagNodesTest {
 protected:
  void SetUp() override {
    NamedPairFlagNodesTest::SetUp();
    // The fake base load reads nothing from the stream and only reports success or failure. The
    // lambda looks at base_loads when it is called, so a test can change the answer between two
    // chunks of one archive.
    F(AddressOf(guest::render::routine::LoadVersion1Chunk)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base_loads ? 1 : 0; });
    // Members read nothing; their order goes to `order` as "r+N" (an
    // embedded record's slot 5) and "e+N" (an element chunk). The element
    // chunk at +280 leaves `element_280` in the field.
    record_vtable = env.Alloc(4 * 16);
    // On entry r3 holds the member's address, so subtracting `object` gives its offset: a record
    // at +56 logs "r56". `object` must therefore be the node being loaded, which LoadTarget sees
    // to.
    g.Write<u32>(record_vtable + 4 * members::kSlotLoad, F(0x823FA700).Does([this](PPCContext& c, u8*) {
      order.push_back("r" + std::to_string(c.r3.u32 - object));
    }).address());
    F(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([this](PPCContext& c, u8*) {
      order.push_back("e" + std::to_string(c.r3.u32 - object));
      // Only +280 gets a value, because Class240's flag guards look at that word. The node is
      // constructed with it empty, so old booleans can yield 0x08 and 0x10 only if they are
      // applied after this element has been loaded.
      if (c.r3.u32 == object + 280) g.Write<u32>(c.r3.u32, element_280);
    });
  }
  // A fresh node whose embedded records answer through the record vtable.
  u32 LoadTarget(u32 construct, u32 size, std::initializer_list<u32> records) {
    object = Node(construct, size);
    // The vtables must be replaced after Node has run, since the constructor installs its own in
    // the same words.
    for (const u32 at : records) g.Write<u32>(object + at, record_vtable);
    return object;
  }

  // One archive with a chunk per case, its members written by `body`.
  template <class Case, size_t N, class Body>
  u32 Archive(core::testing::ArchiveFiles& files, const Case (&cases)[N], Body body) {
    core::testing::Writer w;
    w.Header();
    starts.clear();
    ends.clear();
    for (const Case& c : cases) {
      // Taken before Begin, so a later seek lands on the start of the whole chunk and the load
      // reads the version itself. The matching end is taken after End has closed the chunk.
      starts.push_back(static_cast<u32>(w.bytes.size()));
      const size_t end = w.Begin(c.version);
      body(w, c);
      w.End(end);
      ends.push_back(static_cast<u32>(w.bytes.size()));
    }
    return files.OpenArchive(w.bytes);
  }
  // Loads chunk `k` into the load target; every chunk is left at its end,
  // and a refused one reads no member and leaves the node as it was.
  u32 LoadChunk(u32 load, u32 stream, size_t k, u32 size) {
    const std::vector<u8> before = Bytes(object, size);
    order.clear();
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    // Only the low byte of the returned register counts as the answer, hence the mask. The seek
    // before it makes each chunk independent of where the previous load left the stream.
    const u32 result = env.Call<u32>(load, object, stream, env.Alloc(64)) & 0xFF;
    EXPECT_EQ(Tell(stream), ends[k]);
    // Zero comes back for an unknown version and also for a refused base, as in "v11, base
    // refused". In both cases the node must be byte for byte what it was, although the stream has
    // still moved to the chunk's end.
    if (result == 0) {
      EXPECT_TRUE(order.empty());
      EXPECT_EQ(Bytes(object, size), before);
    }
    return result;
  }

  // True by default, so only a test about a failing base has to touch it. Class240's test sets it
  // again for each case, which keeps one refusal from leaking into the next chunk.
  bool base_loads = true;
  // `object` and `element_280` are read by the fakes during a load and so must be set before
  // LoadChunk is called.
  u32 record_vtable = 0, object = 0, element_280 = 0;
  std::vector<std::string> order;
  std::vector<u32> starts, ends;
};

// Words are written as 0xW0000000 + offset so a misplaced read shows.
constexpr u32 W(u32 at) { return 0x57000000 + at; }

// Up to version 11 the chunk holds three booleans, which become 0x01, 0x08 and 0x10 in that order:
// 1, 0, 1 gives 0x11. Each passes the guards on its own: in mode 2 three ones give 0x18, whereas a
// single request for 0x19 would be refused whole. Version 12 stores the flag word directly, and
// 0xABC7 comes back unchanged even in mode 2 with +280 empty.
TEST_F(NamedPairFlagNodeLoadTest, Class240TakesVersions9To12AndTurnsOldBooleansIntoFlagBits) {
  core::testing::ArchiveFiles files(env, "script-class240-loads");
  ASSERT_TRUE(files.ready());
  const u32 owned = Element(env.Alloc(64));
  const struct Case {
    const char* name;
    u32 version, mode;
    u8 a, b, c;
    bool element, base;
    u32 result, flags;
  } cases[] = {
      {"v8", 8, 0, 1, 1, 1, true, true, 0, 0},
      {"v9", 9, 0, 1, 0, 1, true, true, 1, 0x11},
      {"v10", 10, 0, 0, 1, 0, true, true, 1, 0x08},
      {"v11", 11, 0, 1, 1, 1, true, true, 1, 0x19},
      {"v11 mode 2", 11, 2, 1, 1, 1, true, true, 1, 0x18},
      {"v11 mode 2, +280 empty", 11, 2, 1, 1, 1, false, true, 1, 0},
      {"v11, base refused", 11, 0, 1, 1, 1, true, false, 0, 0},
      {"v12", 12, 2, 0, 0, 0, false, true, 1, 0x0000ABC7},
      {"v13", 13, 0, 1, 1, 1, true, true, 0, 0},
  };
  // This is the order in the stream, not the order in memory: pairB belongs to +176, pairA to
  // +220, and the word for +268 precedes the one for +264. The refused versions get a body as
  // well, so there is something to skip.
  const u32 stream = Archive(files, cases, [](core::testing::Writer& w, const Case& c) {
    w.Word(c.mode);
    w.Name("pairB");
    w.Name("pairA");
    w.Word(W(268));
    w.Word(W(264));
    if (c.version <= 11) w.Byte(c.a);
    if (c.version <= 11) {
      w.Byte(c.b);
      w.Byte(c.c);
    }
    w.Word(W(272));
    if (c.version == 12) w.Word(c.flags);
  });
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const u32 o = LoadTarget(kClass240Construct, 296, {12, 56, 100, 120});
    // Set after LoadTarget because the empty form is built from the address of the new node.
    element_280 = c.element ? owned : (o | 1);
    base_loads = c.base;
    const u32 result = LoadChunk(kClass240Load, stream, k, 296);
    EXPECT_EQ(result, c.result);
    // LoadChunk has already checked a refused chunk. Testing `result` too avoids a run of
    // misleading field failures when the load itself gave the wrong answer.
    if (result != 1 || c.result != 1) continue;
    // Version 9 knows neither the holder at +120 nor the element at +216. Version 10 adds the
    // first and version 11 the second, each at the end of the order.
    std::vector<std::string> expected = {"r12", "r56", "e260", "e276", "e280", "r100", "e284", "e288"};
    if (c.version >= 10) expected.push_back("r120");
    if (c.version >= 11) expected.push_back("e216");
    EXPECT_EQ(order, expected);
    EXPECT_EQ(g.Read<u32>(o + 8), c.mode);
    for (const u32 at : {264u, 268u, 272u}) EXPECT_EQ(g.Read<u32>(o + at), W(at)) << "+" << at;
    EXPECT_EQ(Text(o + 176), "pairB");
    EXPECT_EQ(Text(o + 220), "pairA");
    EXPECT_EQ(g.Read<u32>(o + 292), c.flags);
  }
  EXPECT_TRUE(env.traps().empty());
}

// In version 7 the byte before the kind becomes 0x01 and the byte after it 0x02, and 0x10 is added
// without being stored. Kind 1 with both bytes set thus gives 0x13. Kind 3 refuses 0x02 and 0x10,
// which leaves 0x01. Version 8 takes its flag word as stored, so kind 4 keeps 0xF00D, and it is
// also the version that loads the holder at +116.
TEST_F(NamedPairFlagNodeLoadTest, Class229TakesVersions7And8AndImpliesBit10ForFlagKinds) {
  core::testing::ArchiveFiles files(env, "script-class229-loads");
  ASSERT_TRUE(files.ready());
  const struct Case {
    const char* name;
    u32 version, kind;
    u8 a, b;
    u32 result, flags;
  } cases[] = {
      {"v6", 6, 1, 1, 1, 0, 0},
      {"v7 kind 1", 7, 1, 1, 1, 1, 0x13},
      {"v7 kind 3", 7, 3, 1, 1, 1, 0x01},
      {"v7 kind 2, no booleans", 7, 2, 0, 0, 1, 0x10},
      {"v8", 8, 4, 0, 0, 1, 0x0000F00D},
      {"v9", 9, 1, 1, 1, 0, 0},
  };
  const u32 stream = Archive(files, cases, [](core::testing::Writer& w, const Case& c) {
    w.Word(W(252));
    w.Name("one");
    w.Name("zero");
    if (c.version == 7) w.Byte(c.a);
    w.Word(c.kind);
    if (c.version == 7) w.Byte(c.b);
    if (c.version == 8) w.Word(c.flags);
  });
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const u32 o = LoadTarget(kClass229Construct, 272, {8, 52, 96, 116});
    const u32 result = LoadChunk(kClass229Load, stream, k, 272);
    EXPECT_EQ(result, c.result);
    if (result != 1 || c.result != 1) continue;
    std::vector<std::string> expected = {"r8", "r52", "r96", "e260", "e264"};
    if (c.version == 8) expected.push_back("r116");
    EXPECT_EQ(order, expected);
    EXPECT_EQ(g.Read<u32>(o + 252), W(252));
    EXPECT_EQ(g.Read<u32>(o + 256), c.kind);
    EXPECT_EQ(Text(o + 172), "one");
    EXPECT_EQ(Text(o + 212), "zero");
    EXPECT_EQ(g.Read<u32>(o + 268), c.flags);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NamedPairFlagNodeLoadTest, Class364TakesVersions4And5AndVersion4KeepsTheFlags) {
  core::testing::ArchiveFiles files(env, "script-class364-loads");
  ASSERT_TRUE(files.ready());
  const struct Case {
    const char* name;
    u32 version, result;
  } cases[] = {{"v3", 3, 0}, {"v4", 4, 1}, {"v5", 5, 1}, {"v6", 6, 0}};
  const u32 stream = Archive(files, cases, [](core::testing::Writer& w, const Case& c) {
    w.Name("holder");
    w.Word(W(148));
    w.Word(W(152));
    if (c.version == 5) {
      w.Byte(1);
      w.Byte(0);
    }
  });
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const u32 o = LoadTarget(kClass364Construct, 172, {8, 92});
    // Neither the constructor nor a version 5 chunk produces these two values. If they survive,
    // the version 4 load did not write the flags at all, not even a default.
    g.Write<u8>(o + 168, 0x77);
    g.Write<u8>(o + 169, 0x66);
    const u32 result = LoadChunk(kClass364Load, stream, k, 172);
    EXPECT_EQ(result, c.result);
    if (result != 1 || c.result != 1) continue;
    EXPECT_EQ(order, (std::vector<std::string>{"r8", "r92", "e156", "e160", "e164"}));
    EXPECT_EQ(Text(o + 52), "holder");
    EXPECT_EQ(g.Read<u32>(o + 148), W(148));
    EXPECT_EQ(g.Read<u32>(o + 152), W(152));
    EXPECT_EQ(g.Read<u8>(o + 168), c.version == 5 ? 1 : 0x77);
    EXPECT_EQ(g.Read<u8>(o + 169), c.version == 5 ? 0 : 0x66);
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// Sized passes

TEST_F(NamedPairFlagNodesTest, SizedPassesReadNothingOfTheirOwnAndEndWithTheBlock) {
  core::testing::ArchiveFiles files(env, "script-named-pair-sized");
  ASSERT_TRUE(files.ready());
  constexpr u32 kBase = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);
  // Both are captured by reference and set for each case before the sized pass runs; the hooks use
  // them to turn addresses into offsets.
  u32 object = 0, size = 0;
  std::vector<std::string> order;
  // The base and the members read nothing; the trace hook sees names
  // (their address first, "n+N") and words ("w+N", written as W(N)); a byte
  // reaches it as the word it starts ("b").
  F(kBase).Does([&](PPCContext& c, u8*) { order.push_back(c.r3.u32 == object ? "base" : "base?"); });
  F(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([&](PPCContext& c, u8*) {
    order.push_back("e" + std::to_string(c.r3.u32 - object));
  });
  F(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    // The hook gets no type, so the entry is told from its arguments. An r3 inside the node is a
    // name's address. Otherwise r4 holds the value: 0x57000108 has the upper half 0x5700 and the
    // lower half 0x108, which logs "w264". Anything else is taken for a byte.
    if (c.r3.u32 >= object && c.r3.u32 < object + size) {
      order.push_back("n" + std::to_string(c.r3.u32 - object));
    } else {
      order.push_back((c.r4.u32 >> 16) == 0x5700 ? "w" + std::to_string(c.r4.u32 & 0xFFFF) : std::string("b"));
    }
  });
  const u32 record_vtable = env.Alloc(4 * 16);
  g.Write<u32>(record_vtable + 4 * members::kSlotLoadSized, F(0x823FA704).Does([&](PPCContext& c, u8*) {
    order.push_back("r" + std::to_string(c.r3.u32 - object));
  }).address());
  // `records` receive the fake vtable and `words` the values W(at). A word missing from `words`
  // would keep what the constructor stored and show up as "b" instead of its offset.
  const struct Case {
    const char* name;
    u32 construct, sized, size;
    std::vector<u32> records, words;
    std::vector<std::string> expected;
  } cases[] = {
      {"Class240", kClass240Construct, kClass240Sized, 296, {12, 56, 100, 120}, {8, 264, 268, 272, 292},
       {"base", "w8", "r12", "r56", "n176", "n220", "e260", "w268", "e276", "e280", "w264", "r100", "e284", "w272", "e288",
        "r120", "e216", "w292"}},
      {"Class229", kClass229Construct, kClass229Sized, 272, {8, 52, 96, 116}, {252, 256, 268},
       {"base", "r8", "r52", "r96", "w252", "n172", "n212", "w256", "e260", "e264", "r116", "w268"}},
      {"Class364", kClass364Construct, kClass364Sized, 172, {8, 92}, {148, 152},
       {"base", "r8", "n52", "r92", "w148", "w152", "e156", "e160", "e164", "b", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A byte, then the pass's block (empty: aligned on entry and on exit).
    core::testing::Writer w;
    w.Header();
    w.Byte(0x11);
    w.BeginSized();
    w.EndSized();
    const u32 stream = files.OpenArchive(w.bytes);
    ASSERT_NE(stream, 0u);
    // Position 9 is odd, so the pass must align the stream before it reaches its block. Ending
    // exactly at the file's size shows that the block was closed and aligned again.
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), 9u);
    object = Node(c.construct, c.size);
    size = c.size;
    for (const u32 at : c.records) g.Write<u32>(object + at, record_vtable);
    for (const u32 at : c.words) g.Write<u32>(object + at, W(at));
    order.clear();
    env.Call(c.sized, object, stream);
    EXPECT_EQ(order, c.expected);
    EXPECT_EQ(Tell(stream), static_cast<u32>(w.bytes.size()));
  }
}

// ---------------------------------------------------------------------------
// The value name

TEST_F(NamedPairFlagNodesTest, Class229ValueNameTruncatesAndSaturatesOrCopiesTheName) {
  env.PutTitleText(guest::script::ops::title::kNameNumberFormat, "%s=%d");
  double value = 0;
  std::vector<u32> asked;  // the evaluation's second argument
  const u32 vtable = env.Alloc(4 * 32);
  // Slot 13 is the evaluation that the value name calls on an element. The fake returns its result
  // in f1, the floating-point return register, and reads `value` at call time, so each case sets
  // it beforehand.
  g.Write<u32>(vtable + 4 * 13, F(0x823FA710).Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r4.u32);
    c.f[1] = value;
  }).address());
  const u32 element = Element(vtable);
  // A nonzero selector uses the name at +172 and the element at +260, zero those at +212 and +264.
  // The number is cut toward zero, so -2.9 gives -2 and not -3. Beyond the 32-bit range it stops
  // at the nearest limit: 3.0e9 gives 2147483647. NaN gives the lowest value, -2147483648.
  const struct Case {
    const char* name;
    u8 selector;
    bool owned;
    double value;
    std::string expected;  // the output's text; empty for a copied name
  } cases[] = {
      {"no element, pair 1", 1, false, 0, ""},
      {"no element, pair 0 (empty name)", 0, false, 0, ""},
      {"2.9", 1, true, 2.9, "p1%d=2"},
      {"-2.9", 0, true, -2.9, "=-2"},
      {"NaN", 1, true, std::numeric_limits<double>::quiet_NaN(), "p1%d=-2147483648"},
      {"3.0e9", 1, true, 3.0e9, "p1%d=2147483647"},
      {"-3.0e9", 1, true, -3.0e9, "p1%d=-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = Node(kClass229Construct, 272);
    // Pair 1 is named "p1%d" (a '%' that must stay plain), pair 0 is empty.
    Put(o + 172, "p1%d");
    g.Write<u16>(o + 172 + 36, 4);
    // An arbitrary value behind the length. With no element the name is copied as a 40-byte block,
    // and this halfword has to arrive too, which a plain text copy would miss.
    g.Write<u16>(o + 172 + 38, 0xBEEF);
    g.Write<u16>(o + 212 + 36, 0);
    g.Write<u16>(o + 212 + 38, 0x1234);
    // Without this write the field keeps the tagged self address from the constructor, which
    // counts as no element.
    if (c.owned) g.Write<u32>(o + (c.selector != 0 ? 260 : 264), element);
    value = c.value;
    asked.clear();
    const u32 out = env.Alloc(40);
    for (u32 i = 0; i < 40; ++i) g.Write<u8>(out + i, 0xCC);
    env.Call(kClass229FormatValueName, o, out, u32{c.selector});
    if (!c.owned) {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(Bytes(out, 40), Bytes(o + (c.selector != 0 ? 172 : 212), 40)) << "the whole name, as stored";
      continue;
    }
    // One entry means the element was evaluated exactly once, with the output buffer passed along
    // as the second argument.
    EXPECT_EQ(asked, (std::vector<u32>{out}));
    EXPECT_EQ(Text(out), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Visits

TEST_F(NamedPairFlagNodesTest, VisitsTakeTheirMembersInOrderAndSkipUnownedElements) {
  const u32 visit_vtable = env.Alloc(4 * 16);
  // The fake records the target and the mask, so the journal shows which member was entered and
  // that the mask was handed on unchanged.
  g.Write<u32>(visit_vtable + 4 * members::kSlotVisitMembers, Track(0x823FA720, 2).address());
  const u32 callback = Track(0x823FA724, 3).address();
  // An empty body leaves r3 alone. As r3 is both the first argument and the return value, the cast
  // answers with the object it was given.
  F(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});  // every target is a SharedBase
  // Class240 covers three ways of not entering an element: +260 keeps its tagged self address,
  // +284 is zero, and +280 is reported to the callback instead. Class364 gets an owned element at
  // +164 as well, but its expected list stops at m160, since the visit does not go there.
  const struct Case {
    const char* name;
    u32 construct, visit, size;
    std::vector<u32> embedded;
    std::vector<u32> owned;     // elements that are entered
    u32 zero, reported;         // an element word 0, an element in the mask's category (0: none)
    std::vector<std::string> expected;  // "m+N" entered member, "c+N" reported element
  } cases[] = {
      {"Class240", kClass240Construct, kClass240Visit, 296, {12, 56, 100, 120}, {216, 276, 288}, 284, 280,
       {"m12", "m56", "m100", "m120", "m216", "m276", "c280", "m288"}},
      {"Class229", kClass229Construct, kClass229Visit, 272, {8, 52, 96, 116}, {260, 264}, 0, 0,
       {"m8", "m52", "m96", "m116", "m260", "m264"}},
      {"Class364", kClass364Construct, kClass364Visit, 172, {8, 92}, {156, 160, 164}, 0, 0,
       {"m8", "m92", "m156", "m160"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = Node(c.construct, c.size);
    for (const u32 at : c.embedded) {
      g.Write<u32>(o + at, visit_vtable);
      // With a zero category word no bit of the mask matches, so the member is entered and not
      // reported.
      g.Write<u32>(o + at + members::kObjectFlagsOffset, 0);
    }
    std::map<u32, u32> elements;
    for (const u32 at : c.owned) g.Write<u32>(o + at, elements[at] = Element(visit_vtable));
    if (c.zero != 0) g.Write<u32>(o + c.zero, 0);
    if (c.reported != 0) {
      g.Write<u32>(o + c.reported, elements[c.reported] = Element(visit_vtable));
      // 0x00200000 lies within the visit's mask 0x00300000, which sends this element to the
      // callback.
      g.Write<u32>(elements[c.reported] + members::kObjectFlagsOffset, 0x00200000);
    }
    journal.clear();
    env.Call(c.visit, o, 0x00300000u, 0x77u, callback, 0x55u, 0u);
    // The callback is first called for the node itself, with the caller's 0x77 in the parent's
    // place. For a reported element the parent is the node: the arguments are then the node, the
    // element and the same 0x55.
    std::vector<std::string> expected{Line(0x823FA724, {0x77, o, 0x55})};
    for (const std::string& e : c.expected) {
      const u32 at = static_cast<u32>(std::stoul(e.substr(1)));
      // Members found in the map are separate objects, so the expected target is the element's
      // address; the others are embedded and are visited at the node's address plus the offset.
      const u32 target = elements.count(at) != 0 ? elements[at] : o + at;
      expected.push_back(e[0] == 'm' ? Line(0x823FA720, {target, 0x00300000}) : Line(0x823FA724, {o, target, 0x55}));
    }
    EXPECT_EQ(journal, expected);
  }
  // The nesting record outlives a single call, so each visit has to undo what it added. A depth
  // left above zero would carry over into later visits.
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(NamedPairFlagNodesTest, CopyVirtualsAssignEveryMemberAndKeepTheHolderHead) {
  // The tracked routines record their arguments and move no data, so bytes that change in the
  // target can only come from stores made by the copy itself. The check at the end of the loop
  // depends on this: even the names must still hold their old bytes.
  for (const u32 at : {kOwnedPtrAssign, kElementRefAssign, kOwnedRefAssign}) Track(at, 2);
  Track(kCopyMemory, 3);
  // "p" RefParam, "s" reference slot, "h" holder, "n" name, "e" element, "w"
  // a word and "b" a byte copied in place.
  const struct Case {
    const char* name;
    u32 copy, cast, size;
    std::vector<std::string> members;
  } cases[] = {
      {"Class240", kClass240CopyVirtual, kClass240Cast, 296,
       {"w8", "p12", "p56", "s100", "h120", "n176", "e216", "n220", "e260", "w264", "w268", "w272", "e276", "e280", "e284",
        "e288", "w292"}},
      {"Class229", kClass229CopyVirtual, kClass229Cast, 272,
       {"p8", "p52", "s96", "h116", "n172", "n212", "w252", "w256", "e260", "e264", "w268"}},
      {"Class364", kClass364CopyVirtual, kClass364Cast, 172,
       {"p8", "n52", "h92", "w148", "w152", "e156", "e160", "e164", "b168", "b169"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(c.size), s = env.Alloc(c.size);
    // At each offset the two patterns differ by 0x70, also after both wrap past 255. No byte of
    // the source equals its counterpart, so neither a missing nor an extra store can hide.
    for (u32 i = 0; i < c.size; ++i) {
      g.Write<u8>(o + i, static_cast<u8>(0x10 + i));
      g.Write<u8>(s + i, static_cast<u8>(0x80 + i));
    }
    const std::vector<u8> before = Bytes(o, c.size);
    // The copy's argument 0x40404040 is not an object. The copy passes it to the cast and works
    // with what comes back, which is `s` here.
    Answer(c.cast, s);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.copy, o, 0x40404040u), o);
    std::vector<std::string> expected;
    std::vector<u32> copied;  // bytes copied in place
    for (const std::string& m : c.members) {
      const u32 at = static_cast<u32>(std::stoul(m.substr(1)));
      switch (m[0]) {
        case 'p':
        case 'h': {
          // For "h120" the RefParam starts at +132 and its ElementRef at +152. Of the holder's
          // head only the word at +128 is copied; +120 to +127, its vtable and owner, belong to
          // the target and must stay.
          const u32 k = m[0] == 'h' ? at + 12 : at;
          if (m[0] == 'h') {
            for (u32 b = 0; b < 4; ++b) copied.push_back(at + 8 + b);
          }
          // The RefParam's head by the owned reference's assignment at its
          // own address, then its ElementRef.
          expected.push_back(Line(kOwnedRefAssign, {o + k, s + k}));
          expected.push_back(Line(kElementRefAssign, {o + k + 20, s + k + 20}));
          break;
        }
        case 's': expected.push_back(Line(kOwnedRefAssign, {o + at, s + at})); break;
        // The 40 bytes take in the text, the length at +36 and the halfword at +38.
        case 'n': expected.push_back(Line(kCopyMemory, {o + at, s + at, 40})); break;
        case 'e': expected.push_back(Line(kOwnedPtrAssign, {o + at, s + at})); break;
        case 'w':
          for (u32 b = 0; b < 4; ++b) copied.push_back(at + b);
          break;
        case 'b': copied.push_back(at); break;
      }
    }
    EXPECT_EQ(journal, expected);
    // Everything else, the holders' vtable and owner among it, stays.
    for (u32 i = 0; i < c.size; ++i) {
      const bool moved = std::find(copied.begin(), copied.end(), i) != copied.end();
      // A changed byte outside `copied` fails here just as a missing one does, so a new field in a
      // copy must be added to the table above.
      EXPECT_EQ(g.Read<u8>(o + i), moved ? g.Read<u8>(s + i) : before[i]) << "+" << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Describes

class NamedPairFlagNodeDescribeTest : public NamedPairFlagNodesTest {
 protected:
  void SetUp() override {
    NamedPairFlagNodesTest::SetUp();
    namespace st = guest::script::title;
    namespace ct = guest::core::title;
    // The texts are short and mostly distinct, so a describe's output can be read piece by piece:
    // in "{UK}" the U is the unknown-language text and the K the kind text, set in the braces of
    // the head format.
    const std::pair<u32, const char*> texts[] = {
        {ct::kLanguageUnknownText, "U"}, {ct::kEmptyText, ""}, {ct::kPathSeparators, "/"}, {st::kFlagTextFormat, "%s%s"},
        {guest::script::oplike::title::kClass220HeadFormat, "{%s%s}"}, {title::kClass240KindText, "K"},
        {st::kOpenText, "("}, {st::kCloseText, ")"}, {st::kNodeFixedSelectionText, "F"}, {title::kHolderOpenText, "H"},
        {st::kRefModeCloseText, ">"}, {title::kExclusiveFlagFormat, "<%s>"}, {title::kExclusiveFlagSetText, "1"},
        {title::kExclusiveFlagClearText, "2"}, {st::kVariantValueFormat, "[%s]"}, {title::kShownFlagText, "S"},
        {title::kClass229FlagFormat, "#%s"}, {title::kClass229FlagText, "f"}, {title::kClass229Kind0Text, "k0"},
        {title::kClass229Kind1Text, "k1"}, {title::kClass229Kind2Text, "k2"}, {title::kClass229Kind4Text, "k4"},
        {title::kClass364FlagSetText, "Y"}, {title::kClass364FlagClearText, "N"}, {title::kClass364ClosingFormat, "!%s"},
    };
    for (const auto& [at, s] : texts) env.PutTitleText(at, s);
    // The holder's own text.
    F(AddressOf(guest::script::routine::DescribeChildOrNull)).Does([this](PPCContext& c, u8*) {
      holders.push_back(c.r3.u32);
      // Writes at the current end of the text, because the describe hands over a buffer that
      // already holds the pieces before the holder.
      Put(c.r4.u32 + static_cast<u32>(Text(c.r4.u32).size()), "h");
    });
  }
  std::vector<u32> holders;
};

TEST_F(NamedPairFlagNodeDescribeTest, Class240ShowsItsKindAndFlags) {
  // Records answer with their text through slot 14 and elements through slot 25, so the number
  // passed to TextVtable depends on what the field holds.
  const u32 element = Element(TextVtable(25, "e"));
  const u32 long_element = Element(TextVtable(25, std::string(300, 'x')));
  // Kind 0 ends after the head and shows no flags. Kinds 1 to 4 put Q, R, F or the holder in the
  // parentheses; kind 5 puts nothing there. 0x01 shows as <1>, 0x02 as <2>, and with both set <1>
  // wins, as in kind 4 with 0x07. 0x04 puts S in the brackets, while 0x18 shows nowhere. In the
  // last case "b" takes one of the 255 characters, which leaves 254 of the 300 x.
  const struct Case {
    u32 kind, flags, element_b;
    std::string expected;
  } cases[] = {
      {0, 0x07, element, "P/be{U}"},
      {1, 0x01, element, "P/be{UK}(Q<1>[])"},
      {2, 0x02, element, "P/be{UK}(R<2>[])"},
      {3, 0x04, element, "P/be{UK}(F[S])"},
      {4, 0x07, element, "P/be{UK}(Hh><1>[S])"},
      {5, 0x18, element, "P/be{UK}([])"},
      // A local text holds at most 255 characters.
      {0, 0, long_element, "P/b" + std::string(254, 'x') + "{U}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const u32 o = Node(kClass240Construct, 296);
    g.Write<u32>(o + 12, TextVtable(14, "P"));
    g.Write<u32>(o + 56, TextVtable(14, "Q"));
    g.Write<u32>(o + 100, TextVtable(14, "R"));
    Put(o + 176, "b");
    g.Write<u32>(o + 216, c.element_b);
    // Pair A: an empty name and no element give no text at all.
    g.Write<u32>(o + 264, c.kind);
    g.Write<u32>(o + 292, c.flags);
    holders.clear();
    const u32 b = Buffer();
    env.Call(kClass240Describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
    // The holder's text is asked for in kind 4 alone, and with the address of the embedded holder
    // at +120.
    EXPECT_EQ(holders, c.kind == 4 ? std::vector<u32>{o + 120} : std::vector<u32>{});
  }
}

TEST_F(NamedPairFlagNodeDescribeTest, Class229ShowsItsSelectorKindAndFlags) {
  const u32 element = Element(TextVtable(25, "e"));
  // The text after # comes from 0x01 and the kind; kinds 3 and 5 add none. The parentheses follow
  // the selector: 0 gives Q and the second name, 1 gives R, 2 gives F, 3 the holder and 4 nothing.
  // Then 0x02 shows as <1>, 0x04 as <2> and 0x08 as S. Selector 0, kind 5 and flags 0x0F thus give
  // "#f(Q/n0<1>[S])", with <1> winning over <2>.
  const struct Case {
    u32 selector, kind, flags;
    std::string expected;
  } cases[] = {
      {0, 0, 0x01, "P/n1e/#fk0(Q/n0[])"}, {1, 1, 0x02, "P/n1e/#k1(R<1>[])"}, {2, 2, 0x04, "P/n1e/#k2(F<2>[])"},
      {3, 3, 0x08, "P/n1e/#(Hh>[S])"},    {4, 4, 0, "P/n1e/#k4([])"},        {0, 5, 0x0F, "P/n1e/#f(Q/n0<1>[S])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "selector " << c.selector << " kind " << c.kind);
    const u32 o = Node(kClass229Construct, 272);
    g.Write<u32>(o + 8, TextVtable(14, "P"));
    g.Write<u32>(o + 52, TextVtable(14, "Q"));
    g.Write<u32>(o + 96, TextVtable(14, "R"));
    Put(o + 172, "n1");
    g.Write<u32>(o + 260, element);
    Put(o + 212, "n0");
    g.Write<u32>(o + 252, c.selector);
    g.Write<u32>(o + 256, c.kind);
    g.Write<u32>(o + 268, c.flags);
    holders.clear();
    const u32 b = Buffer();
    env.Call(kClass229Describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
    // As in Class240, the holder is described only when it is selected, here by selector 3 at
    // +116.
    EXPECT_EQ(holders, c.selector == 3 ? std::vector<u32>{o + 116} : std::vector<u32>{});
  }
}

TEST_F(NamedPairFlagNodeDescribeTest, Class364ShowsItsFlag) {
  // 0x80 has its low bit clear and still gives Y, so the whole byte is compared with zero and a
  // test of bit 0 alone would not do.
  for (const auto& [flag, expected] : {std::pair<u8, std::string>{1, "PY!U"}, {0, "PN!U"}, {0x80, "PY!U"}}) {
    SCOPED_TRACE(int{flag});
    const u32 o = Node(kClass364Construct, 172);
    g.Write<u32>(o + 8, TextVtable(14, "P"));
    g.Write<u8>(o + 168, flag);
    g.Write<u8>(o + 169, 1);  // the second flag shows nowhere
    const u32 b = Buffer();
    env.Call(kClass364Describe, o, b);
    EXPECT_EQ(Text(b), expected);
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
