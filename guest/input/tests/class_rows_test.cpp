// The controller-element classes' registrations, creators, type thunks and
// extra-word accessors; their Loads over chunk files of every version and
// their sized forms' handle visits; Class442's member visitor; the record
// reader, the handle forwarder, the profile reset and the tick forwarder.
#include <functional>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/world/tests/load_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input {
namespace {

using world::testing::ChunkLoadTest;
using world::testing::FormatField;
using world::testing::Writer;
using F = FormatField;

// Adds a fake allocator to the chunk-file fixture. Each call to Heap makes a new fake and points
// `alloc` at it, so a test sees only the calls made through its latest heap.
class InputClassRowsTest : public ChunkLoadTest {
 protected:
  // An arena whose Alloc answers `block`; the heap record holds it at +40.
  u32 Heap(u32 block) {
    alloc = &env.AddFake("alloc").Returns(block);
    const u32 table = env.Alloc(32);
    // All eight table entries lead to the same fake, so these tests do not depend on which slot a
    // creator calls.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(table + 4 * i, alloc->address());
    const u32 arena = env.Alloc(16);
    g.Write<u32>(arena, table);
    const u32 heap = env.Alloc(64);
    g.Write<u32>(heap + 40, arena);
    return heap;
  }
  // Null until Heap has run. After a call with a second heap it no longer refers to the first
  // heap's allocator.
  guest::testing::FakeFunction* alloc = nullptr;
};

TEST_F(InputClassRowsTest, GettersRegisterByIdUnderTheirParents) {
  // One answer serves every registration, including those of parent classes, so 0x5000 is also
  // what a getter receives as its parent's record.
  auto& registered = env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Returns(0x5000);
  struct Case {
    u32 getter, id, creator, word_a, word_b, flags;
  };
  const Case cases[] = {{0x820F0758, 67, 0x820F06F0, 0x820051E8, 0x820051DC, 0},
                        {0x820F0888, 56, 0x820F0820, 0, 0, 0},
                        {0x820F16C8, 443, 0x820F1628, 0, 0, 0},
                        {0x820F17A0, 442, 0x820F1738, 0x82005238, 0x82005230, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(c.getter), 0x5000u);
    // Parents may register through the same fake while the getter runs, so the getter's own
    // registration is the last one and not necessarily the only one.
    const auto& call = registered.calls().back();
    EXPECT_EQ(call.r[2], c.id);
    EXPECT_EQ(call.r[3], 0x5000u) << "the parent's record";
    EXPECT_EQ(call.r[4], c.creator);
    EXPECT_EQ(call.r[5], c.word_a);
    EXPECT_EQ(call.r[6], c.word_b);
    EXPECT_EQ(call.r[7], c.flags) << c.id;
  }
}

TEST_F(InputClassRowsTest, CreatorsAllocateAndConstructOrAnswerZero) {
  struct Case {
    u32 creator, size, alignment, constructor;
  };
  const Case cases[] = {{0x820F06F0, 176, 16, 0x820BB7A0}, {0x820F0820, 144, 16, 0x820BF710},
                        {0x820F1738, 100, 4, 0x820BC048}};
  for (const Case& c : cases) {
    auto& constructor = env.FakeAt(c.constructor);
    const u32 block = env.Alloc(c.size);
    // Heap(block) is evaluated before the creator runs, so `alloc` already refers to the fake that
    // this call uses and its first entry can be read below.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(block), 0x0D0Eu), block);
    EXPECT_EQ(alloc->calls()[0].r[1], c.size);
    EXPECT_EQ(alloc->calls()[0].r[2], c.alignment);
    ASSERT_EQ(constructor.calls().size(), 1u);
    EXPECT_EQ(constructor.calls()[0].r[0], block);
    EXPECT_EQ(constructor.calls()[0].r[1], 0x0D0Eu);
    // A fresh heap answers 0. The constructor count must stay at 1, or the creator would be
    // constructing at address 0.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0D0Eu), 0u);
    EXPECT_EQ(constructor.calls().size(), 1u);
  }
}

TEST_F(InputClassRowsTest, Class443IsBuiltByItsCreator) {
  // Two different values let the checks below tell which constant each float field was loaded
  // from.
  env.PutTitle<float>(0x82000A0C, 0.25f);
  env.PutTitle<float>(0x82000A10, 1.0f);
  const u32 block = env.Alloc(48);
  // Every word starts as 0xEEEEEEEE, so a field the creator leaves alone can be told from one it
  // sets to zero.
  for (u32 i = 0; i < 48; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x820F1628, Heap(block), 0x0D0Eu), block);
  EXPECT_EQ(alloc->calls()[0].r[1], 48u);
  EXPECT_EQ(alloc->calls()[0].r[2], 16u);
  EXPECT_EQ(g.Read<u32>(block), 0x820039E8u);
  EXPECT_EQ(g.Read<u32>(block + 4), 0x0D0Eu);
  EXPECT_EQ(g.Read<u32>(block + 8), 0u);
  // Only the byte at +12 is checked; nothing is claimed about the three bytes after it.
  EXPECT_EQ(g.Read<u8>(block + 12), 0);
  for (const u32 at : {16u, 20u, 24u, 32u, 36u}) EXPECT_EQ(g.Read<float>(block + at), 0.25f) << at;
  // The word at +28 lies between initialised floats but is not written, so code that reads it must
  // set it first.
  EXPECT_EQ(g.Read<u32>(block + 28), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<float>(block + 40), 1.0f);
  EXPECT_EQ(env.Call<u32>(0x820F1628, Heap(0), 0x0D0Eu), 0u);
}

TEST_F(InputClassRowsTest, ThunksAndAccessorsAnswerTheirGettersRecords) {
  struct Case {
    u32 entry, getter, offset;  // offset 0: the record itself
  };
  const Case cases[] = {{0x820F09D8, 0x820BB8B0, 0},  {0x820F28A8, 0x820EA0C8, 0},  {0x820F34A8, 0x820E9D88, 0},
                        {0x820F07D0, 0x820F0758, 20}, {0x820F07F8, 0x820F0758, 24}, {0x820F1AC8, 0x820F17A0, 20},
                        {0x820F1AF0, 0x820F17A0, 24}, {0x820F28B0, 0x820EA0C8, 20}, {0x820F28D8, 0x820EA0C8, 24},
                        {0x820F34B0, 0x820E9D88, 20}, {0x820F34D8, 0x820E9D88, 24}};
  const u32 record = env.Alloc(44);
  // Distinct marks show which word an accessor read: 0x820F07D0 must answer 0xA20 from +20, and
  // 0x820F07F8 must answer 0xB24 from +24.
  g.Write<u32>(record + 20, 0xA20);
  g.Write<u32>(record + 24, 0xB24);
  for (const Case& c : cases) {
    // Replacing the getter keeps real registration out of this test and hands each entry the same
    // prepared record.
    env.FakeAt(c.getter).Returns(record);
    const u32 expected = c.offset == 0 ? record : g.Read<u32>(record + c.offset);
    EXPECT_EQ(env.Call<u32>(c.entry), expected) << std::hex << c.entry;
  }
}

// ---------------------------------------------------------------------------
// Loads

struct LoadCase {
  // Used only to label failures, together with the version.
  const char* name;
  u32 load, sized;
  bool container;
  // Accepted versions, both ends included. `first` has to be at least 1, because the loop starts
  // at first - 1 and the type is unsigned.
  u32 first, last;
  // Drives both sides of the check: Body writes the chunk from it, and ExpectFields compares the
  // loaded object with it.
  std::vector<FormatField> format;
  // Negative when the load must not call slot 6; otherwise an accepted load must call it exactly
  // once. The value itself is not compared in this test.
  int slot6_flag;
  // Offsets within the object, listed in the order in which they must be visited.
  std::vector<u32> handles;  // the sized form's visits
};

class InputLoadsTest : public InputClassRowsTest {};

TEST_F(InputLoadsTest, EveryVersionAroundTheAcceptedOnesAndTheSizedVisits) {
  env.FakeAt(0x8216B560).Returns(1);  // the raw-block level: read, nothing of its own here
  env.FakeAt(0x8216B518);             // its sized form
  // The four-word class changes with its version: versions 1 and 2 carry an extra word that is
  // dropped, and version 4 adds the handle at +104. Version 3 has neither, and gets a test of its
  // own below.
  const LoadCase cases[] = {
      {"Class443", 0x820F19F0, 0x820F1968, false, 1, 1,
       {{8, 4, 0, 0xFFFF, F::kRef}, {12, 1, 0, 0xFFFF, F::kBool}, {16, 12}, {32}, {36}, {40}}, -1, {8}},
      {"Class442", 0x820F1B88, 0x820F1B18, true, 6, 6, {{88, 4, 0, 0xFFFF, F::kRef}, {92}}, 0, {88}},
      {"four words", 0x820F2990, 0x820F2900, true, 1, 4,
       {{88}, {92}, {96}, {100}, {0, 4, 1, 2, F::kDrop}, {104, 4, 4, 0xFFFF, F::kRef}}, 0, {104}},
      {"handle and word", 0x820F2B28, 0x820F2AD0, false, 1, 1, {{12}, {8, 4, 0, 0xFFFF, F::kRef}}, -1, {8}},
      {"raw block", 0x820F2CB0, 0x820F2BB8, false, 1, 1, {{12, 4, 0, 0xFFFF, F::kRef}}, -1, {12}},
  };
  for (const LoadCase& c : cases) {
    // Tries one version below and one above the accepted range. For 1 to 4 that means 0 to 5, and
    // for Class442, which accepts only 6, it means 5, 6 and 7.
    for (u32 version = c.first - 1; version <= c.last + 1; ++version) {
      Writer w;
      w.Header();
      const size_t end = w.Begin(version);
      Body(w, c.format, version);
      w.End(end);
      // The position just past the chunk. The word written next belongs to no chunk, so a load
      // that reads too far ends up beyond `after` while still inside the file.
      const u32 after = static_cast<u32>(w.bytes.size());
      w.Word(0xFEEDFACE);
      const u32 handle = Open(w);
      const u32 object = Object(160);
      // The slot-6 fake keeps its log across cases, so only the difference made by this one load
      // is compared.
      const size_t binds = slot6->calls().size();
      const bool accepted = version >= c.first && version <= c.last;
      // Only the low byte of the result is compared, so the upper bits of the returned register do
      // not matter.
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0xC0C0u) & 0xFF, accepted ? 1u : 0u) << c.name << " v" << version;
      ExpectFields(object, c.format, version, accepted, c.name);
      // Holds for refused versions as well: a load that rejects a chunk still has to leave the
      // file at its end, or whatever follows would be read from the middle of it.
      EXPECT_EQ(Tell(handle), after) << c.name << " v" << version;
      EXPECT_EQ(slot6->calls().size() - binds, accepted && c.slot6_flag >= 0 ? 1u : 0u) << c.name;
      Close(handle);
    }
    Writer w;
    w.Header();
    const u32 handle = Open(w);
    const u32 object = Object(160);
    // The loads above may have logged visits of their own, so the log is emptied before the sized
    // form runs.
    handle_visits.clear();
    // The file holds nothing but its header here. The sized form only reports the addresses of its
    // handle fields and needs no chunk to read from.
    env.Call(c.sized, object, handle);
    std::vector<u32> expected;
    for (const u32 at : c.handles) expected.push_back(object + at);
    EXPECT_EQ(handle_visits, expected) << c.name;
    Close(handle);
  }
}

// A version-3 chunk of the four-word class has room for more than it reads:
// the load moves to the chunk's end instead of reading a handle.
TEST_F(InputLoadsTest, FourWordsVersionThreePassesOverTheRestOfItsChunk) {
  Writer w;
  w.Header();
  const size_t end = w.Begin(3);
  // Six words follow, of which four are read: 0x88, 0x92, 0x96 and 0x100 go to +88, +92, +96 and
  // +100. The other two, 0x104 and 0x1234, are the rest that has to be skipped.
  for (const u32 word : {0x88u, 0x92u, 0x96u, 0x100u, 0x104u, 0x1234u}) w.Word(word);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  const u32 handle = Open(w);
  const u32 object = Object(160);
  EXPECT_EQ(env.Call<u32>(0x820F2990, object, handle, 0u), 1u);
  EXPECT_EQ(g.Read<u32>(object + 100), 0x100u);
  // Had the load treated the chunk like version 4, the word 0x104 would have been taken as a
  // handle for this field.
  EXPECT_EQ(g.Read<u32>(object + 104), world::testing::kUntouched);
  EXPECT_EQ(Tell(handle), after);
  Close(handle);
}

// The sized form of Class76's subclass: Class76's own sized form inside its
// block, then only the handle at +104 is visited.
TEST_F(InputLoadsTest, TheClass76SubclassRunsItsBaseThenVisitsItsHandle) {
  std::vector<std::string> journal;
  env.FakeAt(0x820BEB68, "Class76 sized").Does([&](PPCContext& c, u8*) {
    journal.push_back("base " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  // Logs the address of the handle field and not the handle stored there, so it can be compared
  // directly with object + 104.
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    journal.push_back("handle " + std::to_string(c.r3.u32));
  });
  const u32 handle = OpenUnaligned(8);
  const u32 object = Object(128);
  env.Call(0x820F2DE0, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{"base " + std::to_string(object) + " " + std::to_string(handle),
                                               "handle " + std::to_string(object + 104)}));
  EXPECT_EQ(Tell(handle), 16u) << "aligned, nothing read";
  Close(handle);
}

// ---------------------------------------------------------------------------
// Member visitor and small methods

TEST_F(InputClassRowsTest, Class442ReportsAMarkedMemberOrDescendsIntoAnother) {
  auto& own_step = env.FakeAt(0x82092990, "own step");
  auto& callback = env.AddFake("callback");
  auto& member_visit = env.AddFake("member visit");
  u32 shared_answer = 0;
  // The answer is switched per case through `shared_answer`, which is captured by reference. A
  // successful cast gives back the address it was asked about.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = shared_answer != 0 ? c.r3.u32 : 0;
  });
  const u32 member = env.Alloc(112);
  const u32 member_table = env.Alloc(64);
  // All sixteen slots lead to one fake, so a call through any of them counts as entering the
  // member.
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(member_table + 4 * i, member_visit.address());
  g.Write<u32>(member, member_table);
  // The member carries its full handle at +68, and the low half, 3, selects the table entry set on
  // the next line. The handle 0x00070003 finds the same entry but does not match this word, so it
  // counts as dead.
  g.Write<u32>(member + 68, 0x00060003);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, member);
  struct Case {
    u32 handle;
    bool shared;
    u32 category;
    u32 callback;
    int reported, descended;
  };
  const u32 mask = 0x00300000;
  const Case cases[] = {
      {0x00060003, true, 0x00100000, callback.address(), 1, 0},  // marked: reported
      {0x00060003, true, 0x00100000, 0, 0, 0},                   // marked, no callback: nothing
      {0x00060003, true, 0x00400000, callback.address(), 0, 1},  // other category: descends
      {0x00060003, false, 0x00100000, callback.address(), 0, 1}, // not shared: descends
      {0x00070003, true, 0x00100000, callback.address(), 0, 0},  // dead: nothing
  };
  for (const Case& c : cases) {
    const size_t reports = callback.calls().size(), descents = member_visit.calls().size();
    shared_answer = c.shared;
    // The low bits 0x55 lie outside the mask and must not influence the choice. 0x00100000 shares
    // a bit with 0x00300000, while 0x00400000 does not.
    g.Write<u32>(member + 56, c.category | 0x55);
    const u32 object = env.Alloc(100);
    g.Write<u32>(object + 88, c.handle);
    env.Call(0x820F1818, object, mask, 0x9000u, c.callback, 0xC1u, 0xC2u);
    // Each case uses a new object, so this proves that the class's own step ran even when the
    // handle is dead or there is no callback.
    EXPECT_EQ(own_step.calls().back().r[0], object);
    EXPECT_EQ(callback.calls().size() - reports, static_cast<size_t>(c.reported)) << std::hex << c.category;
    // Stops the test on a mismatch, because the block below reads the last recorded call and would
    // look at an older one or none.
    ASSERT_EQ(member_visit.calls().size() - descents, static_cast<size_t>(c.descended)) << std::hex << c.category;
    if (c.reported) {
      EXPECT_EQ(callback.calls().back().r[0], object);
      EXPECT_EQ(callback.calls().back().r[1], member);
      EXPECT_EQ(callback.calls().back().r[2], 0xC1u);
    }
    if (c.descended) {
      const auto& call = member_visit.calls().back();
      EXPECT_EQ(call.r[0], member);
      EXPECT_EQ(call.r[1], mask);
      // The visiting object is passed on as the parent, in the place where the caller gave 0x9000.
      // That incoming value does not reach the member.
      EXPECT_EQ(call.r[2], object);
      EXPECT_EQ(call.r[4], 0xC1u);
      EXPECT_EQ(call.r[5], 0xC2u);
    }
  }
}

TEST_F(InputClassRowsTest, TheRecordReaderTakesTwoHalvesThenTheVectors) {
  // The vector reader is replaced, so any movement in the file comes from the record reader alone.
  auto& vectors = env.FakeAt(0x820B35D8, "vectors");
  Writer w;
  w.Header();
  w.Half(0x1234), w.Half(0x5678), w.Word(0x9ABCDEF0);
  const u32 handle = Open(w);
  const u32 record = env.Alloc(48);
  env.Call(0x820F0A38, record, handle);
  EXPECT_EQ(g.Read<u16>(record), 0x1234);
  EXPECT_EQ(g.Read<u16>(record + 2), 0x5678);
  // The header takes 8 bytes and the two halves 4, which gives 12. The word 0x9ABCDEF0 is still
  // unread and left for the vector reader, which gets the same file handle.
  EXPECT_EQ(Tell(handle), 12u);
  ASSERT_EQ(vectors.calls().size(), 1u);
  EXPECT_EQ(vectors.calls()[0].r[0], record + 16);
  EXPECT_EQ(vectors.calls()[0].r[1], handle);
  // The second form works on the same layout and must also pass record + 16, although it is given
  // 0x7000 in place of an open file.
  auto& traced = env.FakeAt(0x820B3580, "traced vectors");
  env.Call(0x820F09E0, record, 0x7000u);
  EXPECT_EQ(traced.calls()[0].r[0], record + 16);
  Close(handle);
}

TEST_F(InputClassRowsTest, TheHandleForwarderReplacesOnlyTheFirstArgument) {
  auto& evaluate = env.FakeAt(0x820BEA68, "evaluate");
  const u32 target = env.Alloc(112);
  g.Write<u32>(target + 68, 0x00090004);  // another generation: no liveness check
  // The low half of a handle is its table index, so 0x00010004 leads to entry 4 even though the
  // target itself carries 0x00090004.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 4, target);
  struct Case {
    u32 handle, expected;
  };
  // A null handle is still forwarded, with 0 as the first argument; the call is not skipped.
  for (const Case c : {Case{0x00010004, target}, Case{0, 0}}) {
    const u32 object = env.Alloc(16);
    g.Write<u32>(object + 12, c.handle);
    env.Call(0x820F2C88, object, 0x44u, 0x55u, 1.5f);
    const auto& call = evaluate.calls().back();
    EXPECT_EQ(call.r[0], c.expected);
    EXPECT_EQ(call.r[1], 0x44u);
    EXPECT_EQ(call.r[2], 0x55u);
    // The float travels in its own register file, so replacing the first integer argument must not
    // shift it. 1.5 is exact in both single and double precision, which allows a plain comparison.
    EXPECT_EQ(call.f[0], 1.5);
  }
}

// (out, object): the value reader runs on the live target of the handle at
// +12; a dead or null handle gives 0 without asking it.
TEST_F(InputClassRowsTest, TheHandleTargetsValueOrZero) {
  // Writes through its first argument, because the result is returned by way of an out address and
  // not in a register.
  auto& value = env.FakeAt(0x820BE960, "value").Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, 0x4242); });
  const u32 target = env.Alloc(112);
  g.Write<u32>(target + 68, 0x00010006);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 6, target);
  struct Case {
    u32 handle, expected;
  };
  // The second handle selects entry 6 like the first, but its upper half is 2 where the target has
  // 1, so it is treated as dead.
  for (const Case c : {Case{0x00010006, 0x4242}, Case{0x00020006, 0}, Case{0, 0}}) {
    const u32 object = env.Alloc(16), out = env.Alloc(4);
    g.Write<u32>(object + 12, c.handle);
    // Filled beforehand so that a 0 read back shows the routine stored it. A caller may therefore
    // pass uninitialised memory.
    g.Write<u32>(out, 0xEEEEEEEE);
    const size_t asked = value.calls().size();
    EXPECT_EQ(env.Call<u32>(0x820F2D40, out, object), out);
    EXPECT_EQ(g.Read<u32>(out), c.expected) << std::hex << c.handle;
    EXPECT_EQ(value.calls().size() - asked, c.expected != 0 ? 1u : 0u);
    if (c.expected != 0) {
      EXPECT_EQ(value.calls().back().r[1], target);
    }
  }
}

// Class600's copy takes the other object only when it is a Class600.
TEST_F(InputClassRowsTest, Class600CopiesFromItsOwnClassOnly) {
  const u32 record = env.Alloc(44);
  env.FakeAt(0x820BB8B0, "Class600 type").Returns(record);
  const u32 same = env.Alloc(112), other = env.Alloc(112), object = env.Alloc(112);
  // Answers 1 only for this one object asked about this one record, so the copy also depends on
  // the type check using Class600's own record.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([=](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == same && c.r4.u32 == record ? 1 : 0;
  });
  auto& copy = env.FakeAt(0x820A9CE8, "member copy");
  struct Case {
    u32 source;
    bool copied;
  };
  // The null source takes the same path as a foreign class: the check answers 0 and no member copy
  // is made.
  for (const Case c : {Case{same, true}, Case{other, false}, Case{0, false}}) {
    const size_t copies = copy.calls().size();
    env.Call(0x820F0998, object, c.source);
    ASSERT_EQ(copy.calls().size() - copies, c.copied ? 1u : 0u) << c.source;
    if (c.copied) {
      EXPECT_EQ(copy.calls().back().r[0], object);
      EXPECT_EQ(copy.calls().back().r[1], same);
    }
  }
}

// Class42's destructor body stores its table before releasing its platform
// record and ends in the managed-object base; the deleting destructor of
// the untranslated class frees on bit 0 of its flags only.
TEST_F(InputClassRowsTest, DestructorBodiesAndTheFreeOnBitZero) {
  std::vector<std::string> journal;
  const u32 object = env.Alloc(120);
  env.FakeAt(0x820E3268, "release").Does([&](PPCContext& c, u8*) {
    // The table is read while the release runs, which makes the order visible: a destructor that
    // stored its table later would log "table 0".
    journal.push_back("release " + std::to_string(c.r3.u32 == object) + " table " +
                      std::to_string(g.Read<u32>(object) == 0x82002040));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy), "base").Does([&](PPCContext& c, u8*) {
    journal.push_back("base " + std::to_string(c.r3.u32 == object));
  });
  env.Call(0x820F2868, object);
  // Both entries name the same object, and the base entry must come last, since the base step ends
  // the object's life as this class.
  EXPECT_EQ(journal, (std::vector<std::string>{"release 1 table 1", "base 1"}));

  auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  // Covers bit 0 alone, no bits, another bit alone, and both together: 1 and 3 free the object, 0
  // and 2 do not.
  for (const u32 flags : {1u, 0u, 2u, 3u}) {
    const size_t frees = free.calls().size();
    // The object's address comes back even when its memory has just been freed, so a caller must
    // not read through it.
    EXPECT_EQ(env.Call<u32>(0x820F38B0, object, flags), object);
    ASSERT_EQ(free.calls().size() - frees, flags & 1) << flags;
    if (flags & 1) {
      EXPECT_EQ(free.calls().back().r[0], object);
    }
  }
}

TEST_F(InputClassRowsTest, TheTickForwards) {
  auto& step = env.FakeAt(0x820E3AA0, "frame step");
  // Two different values show that neither argument is dropped, changed or swapped on the way.
  env.Call(0x820F3788, 0x31u, 0x32u);
  ASSERT_EQ(step.calls().size(), 1u);
  EXPECT_EQ(step.calls()[0].r[0], 0x31u);
  EXPECT_EQ(step.calls()[0].r[1], 0x32u);
}

}  // namespace
}  // namespace corvale::guest::input
