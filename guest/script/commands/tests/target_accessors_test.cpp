// The handle-table reference (holder, entry selection, class check, the
// stored handle), the indexed typed-target reference (texts, handle pair,
// child and query, each with and without a target) and the registry removal
// op.
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;

// Nothing is allocated at these addresses. The fakes hand them on and the tests compare them, so
// each has a value of its own.
constexpr u32 kHolder = 0x40A00000, kEntry = 0x40E00000, kWanted = 0x40770000;

// Fakes the chain behind the reference: the holder is resolved, the entry selection is evaluated
// into a value record, the record gives two indexes, and these look up the entry whose class is
// then checked. Storing goes from the record straight to the table update. The defaults describe a
// successful run, and a test changes one answer at a time.
class HandleTableRefTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    holder = &env.FakeAt(AddressOf(sr::ResolveSelectorContext), "holder").Returns(kHolder);
    entry_ref = &env.FakeAt(AddressOf(sr::ElementRefEvaluate), "entry ref").Does([this](PPCContext& c, u8*) {
      // Reads both words of the record before filling them. The record belongs to the caller, so
      // this checks that the accessor clears it and passes no leftovers on.
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the value record is cleared first";
      g.Write<u32>(c.r4.u32, 0x00090001);
      g.Write<u32>(c.r4.u32 + 4, 0x77);
    });
    // Expects the first word that the entry fake wrote, which ties the two calls together, and
    // answers 2 and 5, two different indexes, so a swap would show in the lookup.
    indexes = &env.FakeAt(AddressOf(er::ResolveHandleFromQuery), "indexes").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r4.u32), 0x00090001u) << "the evaluated record selects the entry";
      g.Write<s32>(c.r6.u32, 2);
      g.Write<s32>(c.r7.u32, 5);
    });
    lookup = &env.FakeAt(AddressOf(er::LookupTwoLevelTableEntry), "lookup").Returns(kEntry);
    kind = &env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind").Returns(1);
    update = &env.FakeAt(AddressOf(guest::script::keys::routine::UpdateHandleTableEntry), "update")
                  .Does([this](PPCContext& c, u8*) {
                    // Read while the call runs, because the recorded call keeps the record's
                    // address and not its contents.
                    updated_value = g.Read<u32>(c.r4.u32);
                    c.r3.u64 = 1;
                  });
    reference = env.Alloc(64);
  }

  FakeFunction *holder = nullptr, *entry_ref = nullptr, *indexes = nullptr, *lookup = nullptr, *kind = nullptr;
  FakeFunction* update = nullptr;
  u32 reference = 0, updated_value = 0;
};

TEST_F(HandleTableRefTest, GetObjectAnswersTheEntryOfTheWantedClass) {
  struct Case {
    std::string name;
    u32 holder, entry, kind, expect;
    size_t evaluations, kind_checks;
  };
  // The answer 0x100 has a low byte of 0 and so means no, although the whole word is not zero.
  // Without an entry the class is not asked, and without a holder nothing after it is.
  const Case cases[] = {
      {"the entry, of the class", kHolder, kEntry, 1, kEntry, 1, 1},
      {"the class answer is a byte", kHolder, kEntry, 0x100, 0, 1, 1},
      {"an entry of another class", kHolder, kEntry, 0, 0, 1, 1},
      {"no entry", kHolder, 0, 1, 0, 1, 0},
      {"no holder: nothing evaluated", 0, kEntry, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holder->Returns(c.holder);
    lookup->Returns(c.entry);
    kind->Returns(c.kind);
    // Calls add up over the rows, so each row compares with the counts from before its own call.
    const size_t evaluations = entry_ref->calls().size(), checks = kind->calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::HandleTableRefGetObject), reference, 0x5Au, kWanted), c.expect);
    EXPECT_EQ(entry_ref->calls().size() - evaluations, c.evaluations);
    EXPECT_EQ(kind->calls().size() - checks, c.kind_checks);
  }
  // The last calls come from different rows: the holder was asked in the last one, the entry
  // selection ended with the row that has no entry, and the class check with the row before that.
  EXPECT_EQ(holder->calls().back().r[0], reference + 32);
  EXPECT_EQ(entry_ref->calls().back().r[0], reference + 8);
  EXPECT_EQ(indexes->calls().back().r[0], kHolder);
  EXPECT_EQ(indexes->calls().back().r[2], 0x5Au) << "the accessor's own r4 is handed on";
  EXPECT_EQ((std::vector<u64>{lookup->calls().back().r[0], lookup->calls().back().r[1], lookup->calls().back().r[2]}),
            (std::vector<u64>{kHolder, 2, 5}));
  EXPECT_EQ(kind->calls().back().r[0], kEntry);
  EXPECT_EQ(kind->calls().back().r[1], kWanted);
}

TEST_F(HandleTableRefTest, SetObjectStoresTheObjectsHandle) {
  const u32 object = LiveObject(0x00030008);
  struct Case {
    std::string name;
    u32 holder, object, answer;
    u32 expect_handle;
    bool updates;
  };
  // A null object is not an error: the table is still updated, with handle 0. The table's own
  // answer is passed back as it is, so 0 there looks the same to the caller as a missing holder.
  const Case cases[] = {
      {"an object: its handle", kHolder, object, 1, 0x00030008, true},
      {"a null object clears the entry", kHolder, 0, 1, 0, true},
      {"the table's answer comes back", kHolder, object, 0, 0x00030008, true},
      {"no holder", 0, object, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holder->Returns(c.holder);
    // Replaces the fake from SetUp so that the answer varies by row; it still has to copy the
    // record's first word for the check below.
    update->Does([this, answer = c.answer](PPCContext& ctx, u8*) {
      updated_value = g.Read<u32>(ctx.r4.u32);
      ctx.r3.u64 = answer;
    });
    const size_t updates = update->calls().size(), evaluations = entry_ref->calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::HandleTableRefSetObject), reference, c.object), c.holder != 0 ? c.answer : 0);
    ASSERT_EQ(update->calls().size() - updates, c.updates ? 1u : 0u);
    EXPECT_EQ(entry_ref->calls().size() - evaluations, c.updates ? 1u : 0u);
    if (!c.updates) continue;
    const auto& call = update->calls().back();
    EXPECT_EQ(call.r[0], kHolder);
    // The same word the entry fake wrote, so the update gets the evaluated record and not a
    // cleared one.
    EXPECT_EQ(updated_value, 0x00090001u);
    EXPECT_EQ(call.r[2], c.expect_handle);
    EXPECT_EQ(call.r[3], 1u);
  }
}

constexpr u32 kTargetType = 0x406B0000;

// IndexedTargetRef: +8 the target record, +44 the index switch, +48 the index.
class IndexedTargetRefTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    // Narrow text, which the accessor has to widen when there is no target. It is given some
    // letters here so that the copy and its cut can be seen.
    env.PutTitleText(guest::core::title::kEmptyText, "Unnamed");
    env.FakeAt(AddressOf(sr::Class6B1A8F96GetType)).Returns(kTargetType);
    target_ref = &env.FakeAt(AddressOf(sr::ResolveObjectParam), "target").Returns(0);
    own_text = &env.FakeAt(AddressOf(sr::GetTargetPointerOrDefault), "own text");
    child = &env.FakeAt(AddressOf(er::ReplaceElementText), "child").Returns(0x40C10000);
    query = &env.FakeAt(AddressOf(sr::QueryTargetByElement), "query").Returns(0x40C20000);
    reference = env.Alloc(64);
    target = env.Alloc(512);
    const u32 texts = Array({WideText(u"first"), WideText(u"second")});
    // A readable text sits where index 2 would land, so an index check that is off by one yields
    // this text and fails the test, where a zero word might pass as empty.
    g.Write<u32>(texts + 8, WideText(u"past the end"));  // the word after the array
    g.Write<u32>(target + 328, texts);
    own_text->Returns(WideText(u"own"));
    buffer = env.Alloc(64);
  }
  u32 WideText(std::u16string_view text) {
    // Two bytes for each character and two more for the terminator. The terminator is not written
    // here, so the memory from Alloc must start out as zeros.
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), text[i]);
    return at;
  }
  // Reads up to the terminator but no more than 32 characters, the size of the buffer, so a
  // missing terminator gives a wrong text and not an endless loop.
  std::u16string Buffer() {
    std::u16string out;
    for (u32 at = buffer; g.Read<u16>(at) != 0 && out.size() < 32; at += 2) out.push_back(g.Read<u16>(at));
    return out;
  }
  void Index(u32 index_switch, s32 index) {
    g.Write<u32>(reference + 44, index_switch);
    g.Write<s32>(reference + 48, index);
  }

  FakeFunction *target_ref = nullptr, *own_text = nullptr, *child = nullptr, *query = nullptr;
  u32 reference = 0, target = 0, buffer = 0;
};

TEST_F(IndexedTargetRefTest, CopyTextTakesTheIndexedTextOrTheDefault) {
  struct Case {
    std::string name;
    bool has_target;
    u32 index_switch;
    s32 index, size;
    std::u16string expect;
  };
  // The size counts characters and includes the terminator: 4 leaves room for "sec", 5 for "Unna"
  // and 1 for nothing but the terminator. An index outside the two texts gives an empty text; it
  // does not fall back to the target's own.
  const Case cases[] = {
      {"text 0", true, 1, 0, 32, u"first"},
      {"text 1, cut to the size", true, 1, 1, 4, u"sec"},
      {"an index at the count: empty", true, 1, 2, 32, u""},
      {"index -1: empty", true, 1, -1, 32, u""},
      {"no index: the target's own text", true, 0, 1, 32, u"own"},
      {"a switch other than 1: no index", true, 2, 0, 32, u"own"},
      {"no target: the default text widened", false, 1, 0, 32, u"Unnamed"},
      {"no target, cut to the size", false, 0, 0, 5, u"Unna"},
      {"no target, size 1", false, 0, 0, 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_ref->Returns(c.has_target ? target : 0);
    Index(c.index_switch, c.index);
    // Filled with nonzero characters, so a terminator found later must have been written by this
    // call.
    for (u32 i = 0; i < 64; i += 2) g.Write<u16>(buffer + i, 0xFFFF);
    env.Call(AddressOf(routine::IndexedTargetRefCopyText), reference, buffer, c.size);
    EXPECT_EQ(Buffer(), c.expect);
    EXPECT_EQ(g.Read<u16>(buffer + 2 * static_cast<u32>(c.expect.size())), 0u) << "terminated";
  }
  const auto& call = target_ref->calls().back();
  EXPECT_EQ((std::vector<u64>{call.r[0], call.r[1], call.r[2]}), (std::vector<u64>{reference + 8, kTargetType, 1}));
  EXPECT_EQ(own_text->calls().back().r[0], target);
}

TEST_F(IndexedTargetRefTest, TheHandlePairResolvesOrIsZero) {
  LiveObject(0x00020003);
  // The second word of the pair. It is copied beside the handle at +312, but only if that handle
  // resolves.
  g.Write<u32>(target + 316, 0x00000044);
  struct Case {
    std::string name;
    bool has_target;
    u32 handle;
    u64 expect;
  };
  // The guest is big-endian, so the handle is the upper half of the 64-bit value and the word
  // after it the lower. The stale handle shares its low half with the live one and differs in the
  // high half, so matching the low half is not enough.
  const Case cases[] = {
      {"a live pair", true, 0x00020003, 0x0002000300000044ull},
      {"a stale handle: zeros", true, 0x00070003, 0},
      {"no handle: zeros", true, 0, 0},
      {"no target: zeros", false, 0x00020003, 0},
  };
  const u32 out = env.Alloc(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_ref->Returns(c.has_target ? target : 0);
    g.Write<u32>(target + 312, c.handle);
    // A pattern that is not zero shows that the failing rows really write both words.
    g.Write<u64>(out, 0xDDDDDDDDDDDDDDDDull);
    env.Call(AddressOf(routine::IndexedTargetRefGetTargetHandlePair), reference, out);
    EXPECT_EQ(g.Read<u64>(out), c.expect);
  }
}

TEST_F(IndexedTargetRefTest, ChildAndQueryHandTheIndexOnOrMinusOne) {
  struct Member {
    const char* name;
    u32 address;
    FakeFunction* fake;
    u32 answer;
  };
  // Both accessors follow the same rules, so the rows run against each with the fake it should
  // reach. The answers differ, which would expose a mix-up of the two.
  const Member members[] = {
      {"GetChild", AddressOf(routine::IndexedTargetRefGetChild), child, 0x40C10000},
      {"QueryByElement", AddressOf(routine::IndexedTargetRefQueryByElement), query, 0x40C20000},
  };
  struct Case {
    std::string name;
    bool has_target;
    u32 index_switch;
    s32 index, expect_index;
  };
  // Unlike the text copy, these do not check the index: -4 is handed on unchanged. The value -1
  // stands for no index when the switch is off. Without a target nothing is called and the answer
  // is 0.
  const Case cases[] = {
      {"the index", true, 1, 3, 3},
      {"a negative index as it is", true, 1, -4, -4},
      {"no index: -1", true, 0, 3, -1},
      {"no target", false, 1, 3, 0},
  };
  for (const Member& m : members) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      target_ref->Returns(c.has_target ? target : 0);
      Index(c.index_switch, c.index);
      const size_t calls = m.fake->calls().size();
      EXPECT_EQ(env.Call<u32>(m.address, reference, 0x5Bu), c.has_target ? m.answer : 0u);
      ASSERT_EQ(m.fake->calls().size() - calls, c.has_target ? 1u : 0u);
      if (!c.has_target) continue;
      const auto& call = m.fake->calls().back();
      EXPECT_EQ(call.r[0], target);
      EXPECT_EQ(call.r[1], 0x5Bu);
      EXPECT_EQ(static_cast<s32>(call.r[2]), c.expect_index);
    }
  }
}

// Uses this fixture for its environment and object helpers; the handle table fakes play no part.
TEST_F(HandleTableRefTest, NodeUnregisterReleasesTheObjectsNode) {
  auto& release = env.FakeAt(AddressOf(guest::world::routine::ObjectRegistryRelease), "release");
  const u32 services = env.Alloc(1024), op = env.Alloc(64), object = env.Alloc(1024);
  // The registry pointer inside the scene services, expected as the first argument of the release.
  g.Write<u32>(services + 524, 0x40DD0000);
  struct Case {
    std::string name;
    u32 services, object;
    float expect;
    size_t evaluations;
  };
  // The services are checked before the object is evaluated, so without them the script element
  // does not run at all; with them it runs once, even if it names no object.
  const Case cases[] = {
      {"removed", services, object, kK1, 1},
      {"no scene services: the object is not evaluated", 0, object, kK0, 0},
      {"no object", services, 0, kK0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(guest::core::title::kSceneServices, c.services);
    Names(op + 12, c.object);
    ForgetEvaluated();
    const size_t releases = release.calls().size();
    EXPECT_EQ(env.Call<float>(AddressOf(routine::NodeUnregisterOpExecute), op), c.expect);
    EXPECT_EQ(Evaluated().size(), c.evaluations);
    EXPECT_EQ(release.calls().size() - releases, c.expect == kK1 ? 1u : 0u);
  }
  EXPECT_EQ(Evaluated().back(), (std::pair<u32, u32>{op + 12, 1}));
  // One release over the three rows, so the recorded call is the one of the first row. It takes
  // the node inside the object at +176, not the object's own address.
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], 0x40DD0000u);
  EXPECT_EQ(release.calls()[0].r[1], object + 176);
}

}  // namespace
}  // namespace corvale::guest::script::commands
