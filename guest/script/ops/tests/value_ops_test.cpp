// The value ops inside a synthetic evaluation frame: the return value, the
// global commands, the context fields, the variables, the table entry, the
// target call, the label texts, the four-slot op and the matrix record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "guest/kit/counted_array.h"
#include "guest/script/ops/tests/op_run_fixture.h"

namespace corvale::guest::script::ops {
namespace {

// A NaN meets three conversions below with different outcomes: kind 6 of the global commands
// stores INT32_MIN for it, the picked index is refused, and the division guard lets it through,
// since NaN does not compare equal to 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr u32 kValueWord = 0x82419354, kModeFlags = 0x824FA3D4, kGroupWord = 0x824FA3D0;
constexpr u32 kFlagA = 0x825E6539, kFlagB = 0x825E653A, kStatusWord = 0x825E6530, kModeWord = 0x825E6524;
constexpr u32 kGetGlobalContext = 0x820A7220, kRegistryShutdown = 0x82267A68;
constexpr u32 kVectorHolder = 0x824FA3C4, kTable = 0x82419360;

class ValueOpsTest : public testing::OpRunTest {};

// The frame opens with status 0x6 and the op sets bit 0 on top, which gives 0x7. The value is both
// returned and written at record + 4, so the two are checked separately.
TEST_F(ValueOpsTest, TheReturnValueGoesToTheCallerWithTheStopBitAndTheOtherBitsKept) {
  OpenFrame(0x6);
  const u32 op = NewOp(16, {12});
  g.Write<u32>(op + 12, NewElement("value", 2.5f));
  EXPECT_EQ(env.Call<float>(0x82187110, op, 0u), 2.5f);
  EXPECT_EQ(g.Read<float>(record + 4), 2.5f);
  EXPECT_EQ(Status(), 0x7u);
  // Unset: the default value. Without a frame: only returned.
  g.Write<u32>(op + 12, op | 1);
  // Clearing the status word lets the next check prove that the unset op sets bit 0 itself rather
  // than finding it left by the first call.
  g.Write<u32>(record, 0);
  EXPECT_EQ(env.Call<float>(0x82187110, op, 0u), 0.0f);
  EXPECT_EQ(Status(), 1u);
  CloseFrame();
  // The element is now 3.0 while record + 4 still holds 0.0 from the call before, so a write into
  // the closed frame's record would show.
  g.Write<u32>(op + 12, NewElement("value", 3.0f));
  EXPECT_EQ(env.Call<float>(0x82187110, op, 0u), 3.0f);
  EXPECT_EQ(g.Read<float>(record + 4), 0.0f) << "no record is written";
}

// Each row runs one kind against the same starting globals and lists what they must hold
// afterwards, so a kind that also touches another kind's global fails too.
TEST_F(ValueOpsTest, GlobalCommandsByKind) {
  env.FakeAt(kRegistryShutdown, "RegistryShutdown");
  // Kind 12 is the registry's reseed and broadcast, which keeps its own gate.
  guest::testing::FakeFunction& reseed = env.FakeAt(AddressOf(guest::script::routine::ReseedAndBroadcast), "reseed");
  // `value` is the operand and the fields after it are the globals expected after the run. The
  // kind 6 rows pin a truncation towards zero that saturates: 3.9 gives 3, -3.9 gives -3 and 5e9
  // gives INT32_MAX.
  struct Row {
    u32 kind;
    float value;
    s32 value_word;
    u8 flag_a, flag_b;
    u32 mode;
  };
  // Start: value word 77, flags 2/2, status 9, mode 8.
  for (const Row& r : {Row{0, 0, 77, 2, 2, 8}, Row{1, 0, 77, 2, 2, 8}, Row{2, 5.0f, 77, 2, 2, 8}, Row{3, 0, 77, 2, 2, 8},
                       Row{4, 0, 77, 1, 0, 8}, Row{5, 0, 77, 0, 0, 8}, Row{6, 3.9f, 3, 2, 2, 8},
                       Row{6, -3.9f, -3, 2, 2, 8}, Row{6, kNaN, INT32_MIN, 2, 2, 8}, Row{6, 5e9f, INT32_MAX, 2, 2, 8},
                       Row{7, 0, 77, 2, 1, 8}, Row{8, 0, 77, 2, 2, 0}, Row{9, 0, 77, 2, 2, 3}, Row{10, 0, 77, 2, 2, 2},
                       Row{11, 0, 77, 2, 2, 1}, Row{12, 0, 77, 2, 2, 8}, Row{13, 0, 77, 2, 2, 8},
                       Row{14, 0, 77, 2, 2, 8}, Row{15, 0, 77, 2, 2, 8}, Row{20, 0, 77, 2, 2, 8}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << r.kind << " value " << r.value);
    journal.clear();
    // The fake's call list grows over the whole loop, so each row compares with the count taken
    // before its own run.
    const size_t reseeds = reseed.calls().size();
    g.Write<s32>(kValueWord, 77);
    g.Write<u8>(kFlagA, 2);
    g.Write<u8>(kFlagB, 2);
    g.Write<u32>(kStatusWord, 9);
    g.Write<u32>(kModeWord, 8);
    // With 0x4 alone the kind 0 row must leave the word as it is. The run after the loop sets the
    // lower bits as well, and there kind 0 does clear bit 2.
    g.Write<u32>(kModeFlags, 0x4);
    const u32 op = NewOp(24, {16, 20});
    g.Write<u32>(op + 12, r.kind);
    g.Write<u32>(op + 16, NewElement("value", r.value));
    EXPECT_EQ(Class424Execute(g, op), 0.0f);
    EXPECT_EQ(g.Read<s32>(kValueWord), r.value_word);
    EXPECT_EQ(g.Read<u8>(kFlagA), r.flag_a);
    EXPECT_EQ(g.Read<u8>(kFlagB), r.flag_b);
    EXPECT_EQ(g.Read<u32>(kModeWord), r.mode);
    // Kinds 4, 5 and 7 change a flag byte, and with it the status word drops from 9 to 0. Kind 4
    // sets the pair to 1/0, kind 5 to 0/0, and kind 7 sets just the second flag to 1.
    const bool flags_change = r.kind == 4 || r.kind == 5 || r.kind == 7;
    EXPECT_EQ(g.Read<u32>(kStatusWord), flags_change ? 0u : 9u);
    EXPECT_EQ(g.Read<u32>(kModeFlags), 0x4u);
    EXPECT_EQ(reseed.calls().size(), reseeds + (r.kind == 12 ? 1 : 0));
    EXPECT_EQ(journal.size(), r.kind == 2 || r.kind == 6 ? 1u : 0u) << "only kinds 2 and 6 evaluate";
  }
  // Kind 0 with the filter on runs the registry release: the filter off with
  // its companion bits and the group word cleared.
  const u32 op = NewOp(24, {16, 20});
  // 0x11F becomes 0x108: bits 0, 1, 2 and 4 are cleared while bits 3 and 8 survive. The kind at op
  // + 12 is not written here, so this run depends on NewOp leaving it 0.
  g.Write<u32>(kModeFlags, 0x1F | 0x100);
  g.Write<u32>(kGroupWord, 5);
  Class424Execute(g, op);
  EXPECT_EQ(g.Read<u32>(kModeFlags), 0x108u);
  EXPECT_EQ(g.Read<u32>(kGroupWord), 0u);
  // Bound after the real release has been checked, because the fake takes its place. The mode
  // flags are 0x108 by now, so the call counted below shows that kind 0 calls the release even
  // with the filter off; the gate is inside the release.
  guest::testing::FakeFunction& release = env.FakeAt(AddressOf(guest::script::routine::ReleaseRegistryIfActive), "release");
  Class424Execute(g, op);
  EXPECT_EQ(release.calls().size(), 1u) << "kind 0 calls what is bound at the release's address";
}

TEST_F(ValueOpsTest, ContextFieldsByKind) {
  // The large object must reach past +0x140524, the field kind 5 writes, and the holder past the
  // 16 bytes at +928.
  const u32 context = env.Alloc(64), large = env.Alloc(0x140530), holder = env.Alloc(1024);
  env.FakeAt(kGetGlobalContext, "GetGlobalContext").Returns(context);
  g.Write<u32>(context + 44, large);
  g.Write<u32>(kVectorHolder, holder);
  // This is the address rule of PowerPC vector stores, which drop the low four bits. 928 is a
  // multiple of 16, so the rounding matters just when the holder itself is not 16-byte aligned.
  const u32 vector = (holder + 928) & ~15u;
  // `bits` is a raw word, so integer and float fields share one comparison. Kind 0 truncates with
  // a floor of 1: 4.9 gives 4, while 0.5 and -7.0 both give 1. Kind 3 stores the magnitude, so
  // -2.0 gives 2.0.
  struct Row {
    u32 kind;
    float v;
    u32 at;
    u32 bits;
  };
  auto bits = [](float f) { u32 b; std::memcpy(&b, &f, 4); return b; };
  for (const Row& r : {Row{0, 0.5f, context, 1}, Row{0, -7.0f, context, 1}, Row{0, 4.9f, context, 4},
                       Row{1, 2.0f, context + 4, 2}, Row{2, 9.0f, context + 8, 9},
                       Row{3, -2.0f, context + 24, bits(2.0f)}, Row{4, 1.5f, large + 0x140520, bits(1.5f)},
                       Row{5, 2.5f, large + 0x140524, bits(2.5f)}}) {
    SCOPED_TRACE(r.kind);
    // The fill also overwrites the pointer at +44, the last word it covers. That pointer must be
    // restored before the op runs, or kinds 4 and 5 would go through 0xEEEE.
    for (u32 b = 0; b < 48; b += 4) g.Write<u32>(context + b, 0xEEEE);
    g.Write<u32>(context + 44, large);
    const u32 op = NewOp(20, {16});
    g.Write<u32>(op + 12, r.kind);
    g.Write<u32>(op + 16, NewElement("v", r.v));
    EXPECT_EQ(Class612Execute(g, op), 1.0f);
    EXPECT_EQ(g.Read<u32>(r.at), r.bits);
  }
  // Kind 3's vector: {d, d, v, the fourth lane as it was}.
  g.Write<u32>(vector + 12, 0xABCD);
  const u32 op = NewOp(20, {16});
  g.Write<u32>(op + 12, 3);
  g.Write<u32>(op + 16, NewElement("v", -2.0f));
  Class612Execute(g, op);
  // The vector keeps the sign that the magnitude at context + 24 loses: -2.0 lands unchanged in
  // the third lane.
  EXPECT_EQ(g.Read<float>(vector), 0.0f);
  EXPECT_EQ(g.Read<float>(vector + 4), 0.0f);
  EXPECT_EQ(g.Read<float>(vector + 8), -2.0f);
  EXPECT_EQ(g.Read<u32>(vector + 12), 0xABCDu);
  // Without the holder the magnitude is still stored; kind 4 unset stores d.
  g.Write<u32>(kVectorHolder, 0);
  // The field already holds 2.0 from the run before, so it is cleared to show that this run stores
  // it again.
  g.Write<u32>(context + 24, 0);
  Class612Execute(g, op);
  EXPECT_EQ(g.Read<float>(context + 24), 2.0f);
  g.Write<u32>(op + 12, 4);
  g.Write<u32>(op + 16, op | 1);
  g.Write<u32>(large + 0x140520, 0xEEEE);
  Class612Execute(g, op);
  EXPECT_EQ(g.Read<float>(large + 0x140520), 0.0f);
  // Kinds 6 to 9 change nothing and evaluate nothing.
  for (u32 kind : {6u, 7u, 8u, 9u}) {
    journal.clear();
    g.Write<u32>(op + 12, kind);
    g.Write<u32>(op + 16, NewElement("v", 3.0f));
    EXPECT_EQ(Class612Execute(g, op), 1.0f);
    EXPECT_TRUE(journal.empty());
  }
  // A context of 0 (and so no large object) takes nothing.
  env.FakeAt(kGetGlobalContext, "GetGlobalContext").Returns(0);
  for (u32 kind : {0u, 3u, 4u, 5u}) {
    g.Write<u32>(op + 12, kind);
    EXPECT_EQ(Class612Execute(g, op), 1.0f);
  }
}

// Variable n lives at record + 48 + 4 * n, so index 3 is +60 and index 8 is +80. The record ends
// at +84. What is stored is the word given as NewElement's last argument, not the element's float
// value.
TEST_F(ValueOpsTest, VariablesAreStoredInTheCallersRecordWithinItsSlots) {
  OpenFrame();
  const u32 op = NewOp(20, {16});
  g.Write<u32>(op + 12, 3);
  g.Write<u32>(op + 16, NewElement("value", 0.0f, {}, 0xFACE));
  EXPECT_EQ(Class246Execute(g, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(record + 60), 0xFACEu);
  // Index 8 is the record's last word; 9 lies past it: nothing is written.
  g.Write<u32>(op + 12, 8);
  Class246Execute(g, op);
  EXPECT_EQ(g.Read<u32>(record + 80), 0xFACEu);
  // The test does not know what lies behind the record, so it reads the word first and expects the
  // same one after the refused store.
  const u32 beyond = g.Read<u32>(record + 84);
  g.Write<u32>(op + 12, 9);
  EXPECT_EQ(Class246Execute(g, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(record + 84), beyond);
  for (u32 w = 0; w < 84; w += 4) {
    if (w != 60 && w != 80) {
      EXPECT_EQ(g.Read<u32>(record + w), 0u) << w;
    }
  }
  // Unset stores 0; without a frame nothing.
  g.Write<u32>(op + 12, 3);
  g.Write<u32>(op + 16, op | 1);
  Class246Execute(g, op);
  EXPECT_EQ(g.Read<u32>(record + 60), 0u);
  CloseFrame();
  g.Write<u32>(op + 16, NewElement("value", 0.0f, {}, 0xBEEF));
  EXPECT_EQ(Class246Execute(g, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(record + 60), 0u);
}

TEST_F(ValueOpsTest, PickedVariablesTakeTheTruncatedIndexWithinTheList) {
  // The index is truncated before the range test, so -0.5 becomes 0 and picks 0xB0, while -1.0 and
  // 3.0 fall outside the three entries. A successful pick answers 1.0 and a refused one 0.0.
  struct Row {
    float index;
    float result;
    u32 word;
  };
  for (const Row& r : {Row{1.7f, 1.0f, 0xB1}, Row{3.0f, 0.0f, 0}, Row{-0.5f, 1.0f, 0xB0}, Row{-1.0f, 0.0f, 0},
                       Row{kNaN, 0.0f, 0}}) {
    SCOPED_TRACE(r.index);
    OpenFrame();
    const u32 op = NewOp(28, {24});
    // The destination is slot 2, hence the check at record + 48 + 4 * 2 = 56.
    g.Write<u32>(op + 12, 2);
    g.Write<u32>(op + 16, Array({NewElement("0", 0, {}, 0xB0), NewElement("1", 0, {}, 0xB1), NewElement("2", 0, {}, 0xB2)}));
    g.Write<u32>(op + 20, op);
    g.Write<u32>(op + 24, NewElement("index", r.index));
    EXPECT_EQ(Class509Execute(g, op), r.result);
    EXPECT_EQ(g.Read<u32>(record + 56), r.word);
  }
  // An empty entry stores 0; an index past the record or no frame writes
  // nothing and answers d.
  OpenFrame();
  const u32 op = NewOp(28, {24});
  // The index at op + 24 stays as NewOp left it and picks entry 0, the single null one. The preset
  // 0x77 proves that the 0 is stored and not left over.
  g.Write<u32>(op + 16, Array({0}));
  g.Write<u32>(record + 48, 0x77);
  EXPECT_EQ(Class509Execute(g, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(record + 48), 0u);
  g.Write<u32>(op + 16, Array({NewElement("0", 0, {}, 0xB0)}));
  // Slot 12 would be record + 96, beyond the record's 84 bytes.
  g.Write<u32>(op + 12, 12);
  EXPECT_EQ(Class509Execute(g, op), 0.0f);
  CloseFrame();
  g.Write<u32>(op + 12, 0);
  EXPECT_EQ(Class509Execute(g, op), 0.0f);
  EXPECT_EQ(g.Read<u32>(record + 48), 0u);
}

TEST_F(ValueOpsTest, TargetUpdatesByKindWithTheDivisionGuard) {
  // Kinds 0 to 4 assign, add, subtract, multiply and divide; 5 and 7 evaluate both sides and store
  // nothing. `journal` fixes the order: the target's current value comes before the operand, and
  // the assignment does not read it.
  struct Row {
    u32 kind;
    float current, operand;
    bool stores;
    float value;
    std::vector<std::string> journal;
  };
  for (const Row& r : {Row{0, 10, 4, true, 4, {"operand", "store target"}},
                       Row{1, 10, 4, true, 14, {"target", "operand", "store target"}},
                       Row{2, 10, 4, true, 6, {"target", "operand", "store target"}},
                       Row{3, 10, 4, true, 40, {"target", "operand", "store target"}},
                       Row{4, 10, 4, true, 2.5f, {"target", "operand", "store target"}},
                       Row{4, 10, 0, false, 0, {"target", "operand"}},
                       Row{5, 10, 4, false, 0, {"target", "operand"}},
                       Row{7, 10, 4, false, 0, {"target", "operand"}}}) {
    SCOPED_TRACE(r.kind);
    journal.clear();
    stored.clear();
    const u32 op = NewOp(24, {16, 20});
    g.Write<u32>(op + 12, r.kind);
    g.Write<u32>(op + 16, NewElement("target", r.current));
    g.Write<u32>(op + 20, NewElement("operand", r.operand));
    // The op answers its operand, not the result: 10 + 4 stores 14 yet returns 4, and the refused
    // division by 0 returns 0.
    EXPECT_EQ(Class120Execute(g, op), r.operand);
    EXPECT_EQ(journal, r.journal);
    EXPECT_EQ(stored, r.stores ? std::vector<float>{r.value} : std::vector<float>{});
  }
  // A NaN operand still divides; an unset target stores nothing and an
  // unset operand is C0 (kind 0 then stores C0).
  stored.clear();
  u32 op = NewOp(24, {16, 20});
  g.Write<u32>(op + 12, 4);
  g.Write<u32>(op + 16, NewElement("target", 1.0f));
  g.Write<u32>(op + 20, NewElement("operand", kNaN));
  EXPECT_TRUE(std::isnan(Class120Execute(g, op)));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::isnan(stored[0]));
  stored.clear();
  // The new op's target is unset, so the addition has nowhere to store, yet the operand is still
  // evaluated and returned.
  op = NewOp(24, {16, 20});
  g.Write<u32>(op + 12, 1);
  g.Write<u32>(op + 20, NewElement("operand", 2.0f));
  EXPECT_EQ(Class120Execute(g, op), 2.0f);
  EXPECT_TRUE(stored.empty());
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 16, NewElement("target", 1.0f));
  g.Write<u32>(op + 20, op | 1);
  EXPECT_EQ(Class120Execute(g, op), 0.0f);
  EXPECT_EQ(stored, std::vector<float>{0.0f});
}

TEST_F(ValueOpsTest, TableEntriesTargetCallsAndTheInertOp) {
  const u32 table = env.Alloc(8 * 68);
  for (u32 b = 0; b < 8 * 68; b += 4) g.Write<u32>(table + b, 0xEEEE);
  g.Write<u32>(kTable, table);
  // The table has eight entries of 68 bytes with the written word at +48, so index 7.9 truncates
  // to 7 and lands at 68 * 7 + 48 = 524. Indexes 8 and -1 are refused, and so are the values 5 and
  // -1, while 4.2 is stored as 4.
  struct Row {
    float index, value;
    bool stores;
    u32 at;
  };
  for (const Row& r : {Row{7.9f, 4.2f, true, 524}, Row{0.0f, 0.0f, true, 48}, Row{8.0f, 1.0f, false, 0},
                       Row{-1.0f, 1.0f, false, 0}, Row{2.0f, 5.0f, false, 0}, Row{2.0f, -1.0f, false, 0}}) {
    SCOPED_TRACE(::testing::Message() << r.index << " " << r.value);
    // Refilling the word in all eight entries lets the scan below catch a store into the wrong
    // entry as well as a missing one.
    for (u32 n = 0; n < 8; ++n) g.Write<u32>(table + 68 * n + 48, 0xEEEE);
    const u32 op = NewOp(20, {12, 16});
    g.Write<u32>(op + 12, NewElement("index", r.index));
    g.Write<u32>(op + 16, NewElement("value", r.value));
    EXPECT_EQ(Class168Execute(g, op), 0.0f);
    for (u32 n = 0; n < 8; ++n) {
      const bool here = r.stores && 68 * n + 48 == r.at;
      EXPECT_EQ(g.Read<u32>(table + 68 * n + 48), here ? static_cast<u32>(r.value) : 0xEEEEu) << n;
    }
  }
  g.Write<u32>(kTable, 0);
  const u32 op168 = NewOp(20, {12, 16});
  EXPECT_EQ(Class168Execute(g, op168), 0.0f) << "no table: nothing";

  // The target call: with a source slot 15, without one slot 16 and the
  // title's datum, without a target nothing.
  const u32 op = NewOp(20, {12, 16});
  EXPECT_EQ(Class384Execute(g, op), 0.0f);
  EXPECT_TRUE(calls.empty());
  const u32 target = NewElement("target"), source = NewElement("source");
  g.Write<u32>(op + 12, target);
  EXPECT_EQ(Class384Execute(g, op), 1.0f);
  g.Write<u32>(op + 16, source);
  EXPECT_EQ(Class384Execute(g, op), 1.0f);
  // Each call's `b` is compared with itself, which leaves it out of the check. The slot, the
  // target and the source or datum are what count.
  EXPECT_EQ(calls, (std::vector<Call>{{16, target, 0x82001EA0, calls[0].b}, {15, target, source, calls[1].b}}));

  EXPECT_EQ(Class459Execute(g, NewOp(28, {20})), 0.0f);
}

TEST_F(ValueOpsTest, LabelTextsAreTwoFortyByteDescriptions) {
  // r5 is the room in characters, terminator included. With a room of 40 the 60-letter name is cut
  // to 39 letters and the zero goes to index 39.
  other[14]->Does([this](PPCContext& c, u8*) {
    // The describe writes a wide text: the element's name, long for "long".
    const std::string name = elements[c.r3.u32].name == "long" ? std::string(60, 'L') : "short";
    for (size_t i = 0; i < name.size() && i + 1 < c.r5.u32; ++i) g.Write<u16>(c.r4.u32 + 2 * i, name[i]);
    g.Write<u16>(c.r4.u32 + 2 * std::min<size_t>(name.size(), c.r5.u32 - 1), 0);
  });
  std::vector<std::string> texts;
  // The texts are copied while the call runs. They arrive as narrow strings although the describe
  // wrote 16-bit characters, so the op converts them in between.
  other[3]->Does([&](PPCContext& c, u8*) {
    texts = {reinterpret_cast<const char*>(g.Host(c.r4.u32)), reinterpret_cast<const char*>(g.Host(c.r5.u32))};
    EXPECT_EQ(c.r5.u32 - c.r4.u32, 40u);
  });
  const u32 op = NewOp(32, {16, 20, 24, 28});
  const u32 object = NewElement("object");
  Class231PassLabelTexts(g, op, object);
  EXPECT_EQ(texts, (std::vector<std::string>{"", ""}));
  g.Write<u32>(op + 24, NewElement("long"));
  g.Write<u32>(op + 28, NewElement("short"));
  Class231PassLabelTexts(g, op, object);
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(39, 'L'), "short"}));
}

TEST_F(ValueOpsTest, BothMatrixRecordConstructorsLeaveTheSameRecord) {
  const u32 a = env.Alloc(80, 16), b = env.Alloc(80, 16);
  // Both records start with the same fill, so a word that neither constructor writes still
  // compares equal, while a word written by just one of them fails.
  for (u32 w = 0; w < 80; w += 4) {
    g.Write<u32>(a + w, 0xEEEE);
    g.Write<u32>(b + w, 0xEEEE);  // the padding after +12 stays as it was
  }
  EXPECT_EQ(env.Call<u32>(0x82183180, a), a);
  EXPECT_EQ(MatrixRecordConstructByCopy(g, b), b);
  for (u32 w = 0; w < 80; w += 4) EXPECT_EQ(g.Read<u32>(a + w), g.Read<u32>(b + w)) << w;
  EXPECT_EQ(g.Read<u32>(a + 4), 0u);
  EXPECT_EQ(g.Read<float>(a + 16), 1.0f) << "the identity rows";
  EXPECT_EQ(g.Read<float>(a + 20), 0.0f);
}

}  // namespace
}  // namespace corvale::guest::script::ops
