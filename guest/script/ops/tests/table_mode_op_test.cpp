// Class780 over recording elements and neighbours: the op body by mode (the
// record index and handle checks, the range checks with NaN, the slot
// select and the count product pinned against a double-precision
// reference), the description by mode, the member visit; and, over archives
// from the archive writer, both loads by version, the copy and destruction.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/ops/tests/op_run_fixture.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kElementVtable;
using testing::Writer;

// Runs one guest op through its title addresses and judges it by what it calls. Fakes at the
// neighbouring routines and the recording operands write to one shared journal, so a single string
// list pins both which steps ran and their order. The first fixture builds the op word by word and
// points handles at fake objects; the second has the guest create the op, then feeds it archives
// laid out by version. Title words and the journal outlive a call, so loops over cases must reset
// what they compare.
constexpr u32 kModeTest = 0x8220D140, kDescribe = 0x8220D190, kExecute = 0x8220D450, kVisit = 0x8220D8C0;
constexpr u32 kAssign = 0x8220DD30, kLoad = 0x8220DED8, kDelete = 0x8220E058, kCreate = 0x82221CD8;
constexpr u32 kRecords = 0x82450938, kSlots = 0x8244E238;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// NaN is folded to one spelling because the formatter may print a sign for it, which would make
// the expected journal text depend on the NaN's bits.
std::string Text(float v) { return std::isnan(v) ? "nan" : fmt::format("{}", v); }

class Class780Test : public testing::OpRunTest {
 protected:
  // The frequency of 4 is the factor behind the expected counts: a Z of 3.0 gives 4 x 3.0 = 12.
  // The tick scale of 0.5 does not enter them.
  void SetUp() override {
    OpRunTest::SetUp();
    g.Write<s32>(guest::core::title::kTimebaseFrequency, 4);
    g.Write<float>(guest::core::title::kTickScale, 0.5f);
    // Takes the handle count in r4 and the array in r5, and prints the handles in hex, so 0x10003
    // appears as 10003.
    env.FakeAt(0x8210DE48, "attach").Does([this](PPCContext& c, u8*) {
      std::string handles;
      for (u32 i = 0; i < c.r4.u32; ++i) handles += fmt::format(" {:x}", g.Read<u32>(c.r5.u32 + 4 * i));
      journal.push_back(fmt::format("attach {}{}", Record(c.r3.u32), handles));
    });
    env.FakeAt(0x820EAC60, "targets").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("targets {} {} {}", Record(c.r3.u32), Text(c.f[1]), Text(c.f[2])));
    });
    // Journals slot, r4, count, r7 and value in that order; "slot 31 1 12 0 0.5" therefore means
    // count 12 and value 0.5, with r4 at 1 and r7 at 0.
    env.FakeAt(0x820EA9E8, "transition").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("transition {} {} {} {} {}", Slot(c.r3.u32), c.r4.u32, c.r6.s32, c.r7.u32, Text(c.f[1])));
    });
    env.FakeAt(0x8210DBA0, "apply a").Does([this](PPCContext& c, u8*) { journal.push_back(fmt::format("apply a {} {}", c.r3.s32, c.r4.s32)); });
    env.FakeAt(0x8210DC40, "apply b").Does([this](PPCContext& c, u8*) { journal.push_back(fmt::format("apply b {} {}", c.r3.s32, c.r4.s32)); });
  }

  // Turns an address back into an index by the 80-byte stride. The division drops any remainder,
  // so an address inside a record prints the same as its start.
  static std::string Record(u32 at) { return fmt::format("record {}", (at - kRecords) / 80); }
  static std::string Slot(u32 at) { return fmt::format("slot {}", (at - kSlots) / 60); }

  // A live object behind handle 0x10000 | index.
  u32 Handle(u32 index) {
    // A handle counts as live when the table entry at its low part leads to an object whose word
    // at +68 equals the whole handle. Adding 0x10000 to a returned handle keeps the entry but
    // breaks that match, which is how the tests make stale ones: 0x10005 becomes 0x20005.
    const u32 object = env.Alloc(72);
    g.Write<u32>(object, kElementVtable);
    const u32 handle = 0x10000 | index;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    // Registered under its address so that fakes given the object in r3 can name it, as they do
    // operands.
    elements[object] = {fmt::format("object {}", index), 0.0f, 0, {}};
    return handle;
  }

  struct Operands {
    std::optional<float> p{}, x{}, y{}, z{};  // E24, E28, E32, E36; none: absent
  };
  u32 Op(u32 mode, u32 index, const std::vector<u32>& handles, const Operands& o) {
    // The four offsets are the member slots. Those with no value in the operands stay as NewOp
    // leaves them, which is how the absent cases arise.
    const u32 op = NewOp(40, {24, 28, 32, 36});
    g.Write<u32>(op + 12, mode);
    // An empty list is stored as a null array pointer, not as an array of length zero.
    g.Write<u32>(op + 16, handles.empty() ? 0 : Array(handles));
    g.Write<u32>(op + 20, index);
    const std::pair<u32, std::optional<float>> slots[] = {{24, o.p}, {28, o.x}, {32, o.y}, {36, o.z}};
    const char* names[] = {"P", "X", "Y", "Z"};
    for (u32 i = 0; i < 4; ++i) {
      if (slots[i].second) g.Write<u32>(op + slots[i].first, NewElement(names[i], *slots[i].second));
    }
    return op;
  }
};

// Rejected cases matter as much as accepted ones: the journal shows how far the op got. In mode 2
// an X of 1.5 stops before Y is evaluated, while a Y of -0.5 stops after both; in mode 3 a slot of
// 32.0 stops before Z. NaN passes the mode 2 range checks. Index 9 is accepted and 10 is not, but
// mode 3 runs with index 12 and a stale handle, since neither is checked there.
TEST_F(Class780Test, ExecuteActsByModeAfterItsChecks) {
  // Created once and shared by the cases; the stale one names entry 5, whose object still carries
  // 0x10005.
  const u32 live = Handle(3), other = Handle(4), stale = Handle(5) + 0x10000;
  struct Case {
    const char* what;
    u32 mode, index;
    std::vector<u32> handles;
    Operands o;
    std::vector<std::string> journal;
    // Goes to the word at +4 of record 3; a nonzero value there makes mode 0 skip the attach even
    // though the handle is live.
    u32 attached = 0;
  };
  const Case cases[] = {
      {"mode 1, index 12", 1, 12, {live}, {}, {}},
      {"mode 1, all handles live", 1, 3, {live, other}, {}, {}},
      {"mode 0, a stale handle", 0, 3, {live, stale}, {}, {}},
      {"mode 0, a zero handle", 0, 3, {0}, {}, {}},
      {"mode 0, live handles", 0, 3, {live, other}, {}, {"attach record 3 10003 10004"}},
      {"mode 0, objects attached", 0, 3, {live}, {}, {}, 1},
      {"mode 7, index 12", 7, 12, {}, {0.5f, 0.5f, 0.5f, 1.0f}, {}},
      {"mode 7, index 3", 7, 3, {}, {0.5f, 0.5f, 0.5f, 1.0f}, {}},
      {"mode 2", 2, 9, {}, {{}, 0.25f, 0.75f}, {"X", "Y", "targets record 9 0.25 0.75"}},
      {"mode 2, NaN values", 2, 0, {}, {{}, kNaN, kNaN}, {"X", "Y", "targets record 0 nan nan"}},
      {"mode 2, X above L", 2, 0, {}, {{}, 1.5f, 0.5f}, {"X"}},
      {"mode 2, Y below K", 2, 0, {}, {{}, 0.5f, -0.5f}, {"X", "Y"}},
      {"mode 2, absent values", 2, 0, {}, {}, {"targets record 0 0 0"}},
      {"mode 2, index 10", 2, 10, {}, {{}, 0.5f, 0.5f}, {}},
      {"mode 3, slot 31.9", 3, 12, {stale}, {31.9f, 0.5f, {}, 3.0f}, {"X", "P", "Z", "transition slot 31 1 12 0 0.5"}},
      {"mode 3, slot 32.0", 3, 0, {}, {32.0f, 0.5f, {}, 3.0f}, {"X", "P"}},
      {"mode 3, slot -1.0", 3, 0, {}, {-1.0f, 0.5f, {}, 3.0f}, {"X", "P"}},
      {"mode 3, absent X", 3, 0, {}, {2.0f, {}, {}, 1.0f}, {"P", "Z", "transition slot 2 1 4 0 0"}},
      {"mode 3, absent members", 3, 0, {}, {}, {"transition slot 0 1 0 0 0"}},
      {"mode 3, X NaN", 3, 0, {}, {1.0f, kNaN, {}, 1.0f}, {"X", "P", "Z", "transition slot 1 1 4 0 nan"}},
      {"mode 4", 4, 0, {}, {2.0f, 9.0f, {}, 2.0f}, {"P", "Z", "apply a 2 8"}},
      {"mode 5", 5, 0, {}, {7.0f, {}, {}, 0.25f}, {"P", "Z", "apply b 7 1"}},
      {"mode 5, negative count", 5, 0, {}, {7.0f, {}, {}, -0.25f}, {"P", "Z"}},
      {"mode 5, NaN count source", 5, 0, {}, {7.0f, {}, {}, kNaN}, {"P", "Z"}},
      {"mode 6, slot value", 6, 0, {}, {5.0f, 0.75f}, {"X", "P"}},
      {"mode 6, NaN slot select", 6, 0, {}, {kNaN, 0.75f}, {"X", "P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    // Written for each case, zero included, because the record keeps its contents from one case to
    // the next.
    g.Write<u32>(kRecords + 80 * 3 + 4, c.attached);
    // A marker no case supplies as an operand, so an untouched slot differs from one that was
    // given 0. Slot 5 is the one mode 6 selects with P = 5.0.
    g.Write<float>(kSlots + 60 * 5 + 52, -9.0f);
    const u32 op = Op(c.mode, c.index, c.handles, c.o);
    EXPECT_EQ(env.Call<float>(kExecute, op), 0.0f);
    EXPECT_EQ(journal, c.journal);
    // The expectation is picked by the case's label, so renaming that case means changing this
    // string too. Its X of 0.75 must land at +52, and the other cases must leave -9.0.
    EXPECT_EQ(g.Read<float>(kSlots + 60 * 5 + 52), std::string(c.what) == "mode 6, slot value" ? 0.75f : -9.0f);
  }
  // Runs past mode 7 to show that the answer is 1 for 3 to 6 alone and 0 on both sides.
  for (u32 mode = 0; mode < 9; ++mode) EXPECT_EQ(env.Call<u32>(kModeTest, mode), mode >= 3 && mode <= 6 ? 1u : 0u);
}

// Execute and Describe ask the mode test at its own address, with the mode;
// its answer, not the mode, decides whether the record index is checked.
TEST_F(Class780Test, ExecuteAndDescribeAskTheModeTestAtItsAddress) {
  std::vector<u32> asked;
  u32 answer = 0;
  // Replaces the real test with a chosen answer, which lets mode 2 be sent down either path.
  env.FakeAt(kModeTest, "mode test").Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r3.u32);
    // Sets the full 64-bit register, so no upper bits are left over from the argument.
    c.r3.u64 = answer;
  });
  env.PutTitle<u32>(kElementVtable + 4 * 25, env.AddFake("operand").address());
  for (const u32 a : {0u, 1u}) {
    SCOPED_TRACE(a);
    asked.clear();
    journal.clear();
    answer = a;
    // With answer 0 the index 12 is refused before X is evaluated and the journal stays empty;
    // with answer 1 the same op goes on and leaves entries.
    const u32 op = Op(2, 12, {}, {{}, 0.25f, 0.75f});  // record 12 is past the table
    env.Call<float>(kExecute, op);
    EXPECT_EQ(asked, std::vector<u32>{2});
    EXPECT_EQ(journal.empty(), a == 0) << "the index is checked only on the record path";
    // Emptied between the two calls, so the second check proves that Describe asks for itself,
    // once.
    asked.clear();
    const u32 out = env.Alloc(256);
    g.Write<u8>(out, 0);
    env.Call(kDescribe, op, out);
    EXPECT_EQ(asked, std::vector<u32>{2});
  }
}

// count = float(R) x Z rounded to single, then truncated. The expected counts
// come from a double-precision reference: 19 x 0x3E21AF28 is 2.99999988 but
// 3.0 in single; 16777217 as a float is 16777216, so x 3 gives 50331648
// where the unconverted factor gives 50331652.
TEST_F(Class780Test, CountIsTheSingleProductOfTheFactorAsAFloat) {
  struct Case {
    s32 r;
    u32 z;
    s32 count;
  };
  // The second case changes the frequency after Execute has already run, so its count also needs
  // the word to be read again on that call.
  for (const Case& c : {Case{19, 0x3E21AF28, 3}, Case{16777217, 0x40400000, 50331648}}) {
    SCOPED_TRACE(c.r);
    journal.clear();
    g.Write<s32>(guest::core::title::kTimebaseFrequency, c.r);
    // Z is given as bits because the rounding case depends on its exact last digit; 0x40400000 is
    // 3.0.
    const u32 op = Op(4, 0, {}, {1.0f, {}, {}, std::bit_cast<float>(c.z)});
    env.Call<float>(kExecute, op);
    // P and Z are journaled first, so the applied count is the last entry.
    EXPECT_EQ(journal.back(), fmt::format("apply a 1 {}", c.count));
  }
}

TEST_F(Class780Test, DescribeShowsTheModesParts) {
  env.PutTitleText(0x82015690, "table(%s)");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
  env.PutTitleText(0x8200A348, "<none>");
  env.PutTitleText(0x82008C6C, ",");
  env.PutTitleText(0x82015688, "[");
  env.PutTitleText(0x8201567C, "..");
  env.PutTitleText(0x82011A28, " x");
  env.PutTitleText(0x8201363C, "s");
  env.PutTitleText(0x8200907C, ";");
  env.PutTitleText(0x82001990, "stale");
  env.PutTitleText(0x82000D54, "zero");
  env.AddFake("describe").Does([](PPCContext&, u8*) {});
  // Appends like the guest's own text routines: it finds the end of what r4 already holds, then
  // writes the name.
  const u32 describe = env.AddFake("operand").Does([this](PPCContext& c, u8*) {
    const std::string name = elements[c.r3.u32].name;
    u32 end = c.r4.u32;
    while (g.Read<u8>(end) != 0) ++end;
    // The bound includes name.size() so that the terminator is written too; without it the next
    // append would not find the end.
    for (size_t i = 0; i <= name.size(); ++i) g.Write<u8>(end + static_cast<u32>(i), i < name.size() ? name[i] : 0);
  }).address();
  env.PutTitle<u32>(kElementVtable + 4 * 25, describe);
  const u32 live = Handle(6);
  // Handle returns the handle and not the object, so the address is fetched back from table entry
  // 6. The text at +8 is what mode 0 shows for a live handle.
  g.Write<char>(g.Read<u32>(guest::core::title::kHandleTable + 4 * 6) + 8, 'N');
  g.Write<u8>(g.Read<u32>(guest::core::title::kHandleTable + 4 * 6) + 9, 0);
  g.Write<u16>(g.Read<u32>(guest::core::title::kHandleTable + 4 * 6) + 44, 1);
  struct Case {
    u32 mode;
    Operands o;
    std::vector<u32> handles;
    std::string text;
  };
  const Operands all{1.0f, 1.0f, 1.0f, 1.0f};
  const Case cases[] = {
      {0, all, {live, 0, live + 0x10000}, "table(?)?,N,zero,stale;"},
      {1, all, {}, "table(?)?,;"},
      {2, all, {}, "table(?)?,[X..Y;"},
      {2, {}, {}, "table(?)?,[<none>..<none>;"},
      {3, all, {}, "table(?)P,X xZs;"},
      {4, all, {}, "table(?)P, xZs;"},
      {5, {}, {}, "table(?)<none>, x<none>s;"},
      {6, all, {}, "table(?)P,X;"},
      {7, all, {}, "table(?)?,;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const u32 op = Op(c.mode, 0, c.handles, c.o);
    const u32 out = env.Alloc(256);
    // The description is appended to the buffer, so it has to start as an empty string.
    g.Write<u8>(out, 0);
    env.Call(kDescribe, op, out);
    std::string text;
    for (u32 i = 0; g.Read<u8>(out + i) != 0; ++i) text += static_cast<char>(g.Read<u8>(out + i));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(Class780Test, VisitTakesTheLiveHandlesThenThePresentElements) {
  std::vector<std::string> visited;
  const u32 visit = env.AddFake("visit").Does([&](PPCContext& c, u8*) { visited.push_back(elements[c.r3.u32].name); }).address();
  // Handle objects and operands share this table, so one fake at entry 11 records both kinds.
  env.PutTitle<u32>(kElementVtable + 4 * 11, visit);
  const u32 callback = env.AddFake("callback").Does([&](PPCContext& c, u8*) {
    visited.push_back(fmt::format("callback {:x}", c.r4.u32));
  }).address();
  // Null and stale handles and the absent X are left out of the visit. What remains follows the op
  // itself in array order, 7 then 9, then in member order.
  const u32 op = Op(0, 0, {Handle(7), 0, Handle(8) + 0x10000, Handle(9)}, {1.0f, {}, 2.0f, 3.0f});
  env.Call(kVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(visited, (std::vector<std::string>{fmt::format("callback {:x}", op), "object 7", "object 9", "P", "Y", "Z"}));
}

// ---------------------------------------------------------------------------

// The handles are object records; here each is a word of the archive that
// the recording record reader stores in its slot.
class Class780LoadTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // The slot arrives in r3 and the reader in r4, so they are passed on in swapped order.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object record").Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
  }
  u32 NewTableOp() { return env.Call<u32>(kCreate, heap, 0x5555u); }
  static void Handles(Writer& w, std::initializer_list<u32> values) {
    w.Word(static_cast<u32>(values.size()));
    for (const u32 v : values) w.Word(v);
  }
  std::vector<u32> HandleValues(u32 op) {
    std::vector<u32> out;
    // The pointer leads to the first handle; the count word sits just before it.
    const u32 data = g.Read<u32>(op + 16);
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
};

// Versions 1 and 5 are refused with nothing changed. Version 2 carries one bare handle and no Y;
// version 3 a counted list and Y; version 4 adds the record index. Older accepted versions leave
// the index at 0x99.
TEST_F(Class780LoadTest, LoadTakesVersionsTwoToFour) {
  struct Case {
    u32 version, result;
    std::vector<u32> handles;
    u32 index, second;
  };
  const Case cases[] = {
      {1, 0, {71, 72}, 0x99, 0},
      {2, 1, {11}, 0x99, 0},
      {3, 1, {11, 12, 13}, 0x99, 32},
      {4, 1, {11, 12, 13}, 7, 32},
      {5, 0, {71, 72}, 0x99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const u32 op = NewTableOp();
    // Gives the op an array before loading, to show that a refused load keeps 71 and 72 and an
    // accepted one replaces them. It comes from the arena of the op's heap.
    const u32 held = world.Alloc(world.ArenaOf(heap), 16);
    g.Write<u32>(held, 2);
    for (u32 i = 0; i < 2; ++i) g.Write<u32>(held + 4 + 4 * i, 71 + i);
    g.Write<u32>(op + 16, held + 4);
    g.Write<u32>(op + 20, 0x99);
    const u32 result = Load(kLoad, op, c.version, [](Writer& w, u32 v) {
      w.Word(5);
      if (v == 2) w.Word(11);
      if (v >= 3) Handles(w, {11, 12, 13});
      if (v == 4) w.Word(7);
      // The number is both member offset and leaf value, so reading 24 back at +24 proves that the
      // chunk reached its own member.
      MemberChunk(w, 24);
      MemberChunk(w, 28);
      if (v >= 3) MemberChunk(w, 32);
      MemberChunk(w, 36);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(HandleValues(op), c.handles);
    EXPECT_EQ(g.Read<u32>(op + 20), c.index);
    // A created op starts in mode 3, which a refused load must leave alone; 5 is the archive's
    // value.
    EXPECT_EQ(g.Read<u32>(op + 12), c.result ? 5u : 3u);
    EXPECT_EQ(Value(op, 24), c.result ? 24u : 0u);
    EXPECT_EQ(Value(op, 28), c.result ? 28u : 0u);
    EXPECT_EQ(Value(op, 32), c.second);
    EXPECT_EQ(Value(op, 36), c.result ? 36u : 0u);
  }
}

TEST_F(Class780LoadTest, VersionTwoReusesAOneElementArray) {
  const u32 op = NewTableOp();
  Load(kLoad, op, 2, [](Writer& w, u32) {
    w.Word(0);
    w.Word(1);
    // Three chunks, not four, because version 2 has none for +32.
    for (u32 i = 0; i < 3; ++i) NoMemberChunk(w);
  });
  const u32 first = g.Read<u32>(op + 16);
  ASSERT_EQ(HandleValues(op), std::vector<u32>{1});
  EXPECT_EQ(Load(kLoad, op, 2, [](Writer& w, u32) {
    w.Word(0);
    w.Word(2);
    for (u32 i = 0; i < 3; ++i) NoMemberChunk(w);
  }), 1u);
  // The same address with a new value shows that the array was overwritten in place.
  EXPECT_EQ(g.Read<u32>(op + 16), first);
  EXPECT_EQ(HandleValues(op), std::vector<u32>{2});
}

// The copy must own its array and operands: contents match the source while the pointers differ.
TEST_F(Class780LoadTest, CopyKeepsHighFlagBitsAndDestructionReleasesTheMembers) {
  const u32 source = NewTableOp();
  Load(kLoad, source, 4, [](Writer& w, u32) {
    w.Word(5);
    Handles(w, {11, 12});
    w.Word(7);
    MemberChunk(w, 24);
    NoMemberChunk(w);
    MemberChunk(w, 32);
    MemberChunk(w, 36);
  });
  g.Write<u32>(source + 8, 0x3);
  const u32 copy = NewTableOp();
  // The target's 0x104 survives and the source's 0x3 is added, giving 0x107.
  g.Write<u32>(copy + 8, 0x104);
  EXPECT_EQ(env.Call<u32>(kAssign, copy, source), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x107u);
  EXPECT_EQ(g.Read<u32>(copy + 12), 5u);
  EXPECT_EQ(g.Read<u32>(copy + 20), 7u);
  EXPECT_NE(g.Read<u32>(copy + 16), g.Read<u32>(source + 16));
  EXPECT_EQ(HandleValues(copy), HandleValues(source));
  for (const u32 at : {24u, 32u, 36u}) {
    EXPECT_EQ(Value(copy, at), at);
    EXPECT_NE(g.Read<u32>(copy + at), g.Read<u32>(source + at));
  }
  // X was absent in the source; the copy marks that by a set low bit in the member word.
  EXPECT_EQ(g.Read<u32>(copy + 28) & 1, 1u);
  // Drops the events of loading and copying, so the list below holds the deletions of this call.
  // They run from the last member back to the first.
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDelete, copy, 0u), copy);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 36 deleted", "leaf 32 deleted", "leaf 24 deleted"}));
  EXPECT_EQ(g.Read<u32>(copy + 16), 0u);
  EXPECT_EQ(g.Read<u32>(copy), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::script::ops
