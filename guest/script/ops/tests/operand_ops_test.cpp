// Class448 and Class529 through their addresses: construction, the version
// windows of their loads (Class529's older modes rewritten with the operands
// moved down), the sized orders, Class448's walk, the copies and the
// describe texts; and the point-in-rectangle test and the word-record
// bundle of the script command handlers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/tests/record_fakes.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using oplike::testing::Writer;

// The tests reach each routine by passing its guest address to env.Call, so the arguments and the
// result cross the guest calling convention.
constexpr u32 kCreate448 = 0x82212BB0, kCreate529 = 0x82213010;
constexpr u32 kLoad448 = 0x821E8680, kSized448 = 0x821E85A8, kDescribe448 = 0x821E87C8, kVisit448 = 0x821E8A78,
              kCopy448 = 0x821E8E98;
constexpr u32 kLoad529 = 0x821EAE30, kSized529 = 0x821EAD40, kDescribe529 = 0x821EB0A0, kCopy529 = 0x821EB690;
constexpr u32 kPointInRect = 0x821DD7B0, kWordRecordBundle = 0x821E1538;
constexpr u32 kKindRecordVtable = 0x82010848, kRecord529Vtable = 0x8200D818;
constexpr u32 kLongLeaf = 999;  // a leaf whose one-line text is 300 characters long

// New sets the current op, and Leaf, Describe, SizedOrder and the sized-pass fakes all read it
// from the fixture. A test that builds two ops therefore has to keep the first address itself and
// give the first op its leaves before it builds the second.
class OperandOpsTest : public oplike::testing::RecordOpsTest {
 protected:
  // These names start the log entries of embedded records: a record with the slot vtable at offset
  // 16 logs itself as "slot loaded 16 +16". Class448 holds slots at 16 and 64 and a kind at 108;
  // Class529 holds a slot at 12 and a rec at 92.
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{oplike::testing::kSlotVtable, "slot"}, {oplike::testing::kRefVtable, "ref"}, {kKindRecordVtable, "kind"},
            {kRecord529Vtable, "rec"}};
  }
  void SetUp() override {
    RecordOpsTest::SetUp();
    // The describe bodies build their output from these pieces of title memory, so the expected
    // strings further down depend on them. For instance "o(%s%s)" filled with "<60>" and "~" gives
    // "o(<60>~)", and an operand left out prints "null".
    for (const auto& [at, s] : std::vector<std::pair<u32, std::string>>{
             {0x82000ACC, "~"}, {0x8200A348, "null"}, {0x8200907C, "."}, {0x82008C6C, ","},
             {0x82012DEC, "o(%s%s)"}, {0x82012DBC, " p(%s,%s)"}, {0x82012DD0, "1(%s)"},
             {0x82012DD8, " n(%s,%s)"}, {0x82012DE8, "$"},
             {0x8200C4F8, "none"}, {0x8200C504, "op2("}, {0x8200C1FC, "op3("}, {0x8200103C, ")"},
             {0x82000EFC, "; "}, {0x82012FC0, "=%s "}, {0x82012FB4, "t%s%s%s"}, {0x82011804, "v%s"}}) {
      env.PutTitleText(at, s);
    }
    // Leaves describe themselves (slot 25) by their value, counted.
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 25, env.AddFake().Does([this](PPCContext& c, u8*) {
      // The text is the leaf's value in angle brackets. Tests give a leaf the offset of the slot
      // that owns it, so "<168>" in a description shows which operand was printed.
      const u32 value = g.Read<u32>(c.r3.u32 + script::testing::kLeafValue);
      ++operand_texts;
      Append(c.r4.u32, value == kLongLeaf ? std::string(300, 'x') : fmt::format("<{}>", value));
    }).address());
  }
  // The second argument, 0x5555, ends up in the word at +4 of the new op, which the construction
  // test checks for Class448.
  u32 New(u32 creator) { return op = env.Call<u32>(creator, heap, 0x5555u); }
  u32 Leaf(u32 value) { return NewLeaf(value, heap, op); }
  bool Loaded(const std::string& what) const {
    for (const std::string& e : log.events) {
      if (e == what) return true;
    }
    return false;
  }
  // Copies the raw guest bytes, so comparing two results covers every byte of the op, including
  // those no test names.
  std::vector<u8> Bytes(u32 at, u32 size) { return std::vector<u8>(g.Host(at), g.Host(at) + size); }
  std::string Describe(u32 at) {
    return Described([&](u32 out) { env.Call(at, op, out); });
  }
  // The sized pass at `at`, with the trace hook's and the member loads'
  // arguments logged among the records' passes (the op base's own pass
  // gives the first trace, "hook 0").
  std::vector<std::string> SizedOrder(u32 at) {
    return SizedEvents([&](u32 handle) { env.Call(at, op, handle); });
  }
  void LogSizedSteps() {
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      // The hook is reached with two argument shapes. If r3 points inside the op, the traced thing
      // is an address, such as the name at +128; otherwise the traced value is in r4, such as a
      // mode of 5. The limit of 0x200 bytes lies beyond the last member of either class. Since op
      // is read at call time, one installation serves both ops of a test.
      const bool address_first = c.r3.u32 > op && c.r3.u32 < op + 0x200;
      log.events.push_back(address_first ? fmt::format("hook {}", Name(c.r3.u32)) : fmt::format("hook {}", c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("member {}", Name(c.r3.u32)));
    });
  }

  // The body of a Class529 chunk of version v (2 to 5) with the mode.
  static void Chunk529(Writer& w, u32 v, u32 mode) {
    // The order of these writes is the order the load reads. Version 2 has the slot's word, the
    // mode and four words; 3 adds the operands for +84 and +88, 4 the trailing record, and 5 the
    // kind before the mode and the operand for +80. The log prints a record's word in hexadecimal,
    // so 0x12 reads back as the offset 12.
    w.Word(0x12);
    if (v == 5) w.Word(3);
    w.Word(mode);
    // Each word equals the offset it should land on, so a word stored in the wrong place shows up
    // as a mismatch.
    for (const u32 word : {64u, 68u, 72u, 76u}) w.Word(word);
    if (v == 5) MemberChunk(w, 80);
    if (v >= 3) {
      MemberChunk(w, 84);
      MemberChunk(w, 88);
    }
    if (v >= 4) w.Word(0x92);
  }

  // A test that checks the count must set it back to 0 before each Describe, because it keeps
  // adding up over the whole fixture.
  u32 operand_texts = 0;
};

// ---------------------------------------------------------------------------
// Class448

TEST_F(OperandOpsTest, Class448StartsWithEmptyMembers) {
  New(kCreate448);
  EXPECT_EQ(g.Read<u32>(op), 0x82012D50u);
  EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(op + 12), 0u);
  EXPECT_EQ(g.Read<u8>(op + 28), 1);
  EXPECT_EQ(g.Read<u8>(op + 76), 1);
  EXPECT_EQ(g.Read<u32>(op + 108), kKindRecordVtable);
  // A slot that owns nothing holds the address of its owner with bit 0 set. The owner here is the
  // record embedded at +108, not the op; the three operand slots checked below are tagged with the
  // op itself.
  EXPECT_EQ(g.Read<u32>(op + 116), (op + 108) | 1);
  EXPECT_EQ(g.Read<u32>(op + 120), 7u);
  EXPECT_EQ(g.Read<u8>(op + 128), 0);
  EXPECT_EQ(g.Read<u32>(op + 164), 0u) << "the name's length and key";
  for (const u32 at : {60u, 168u, 172u}) EXPECT_EQ(g.Read<u32>(op + at), op | 1) << at;
}

TEST_F(OperandOpsTest, Class448LoadsVersion2OnlyWithTheModeAfterTheName) {
  for (u32 v = 1; v <= 3; ++v) {
    SCOPED_TRACE(fmt::format("version {}", v));
    New(kCreate448);
    // 176 bytes reach the end of the last operand slot, 172 + 4, so the comparison after a refused
    // load takes in every member.
    const std::vector<u8> before = Bytes(op, 176);
    log.events.clear();
    const u32 loaded = Load(kLoad448, op, v, [](Writer& w, u32) {
      // Hexadecimal 16, 108 and 64 are chosen because the log prints them as the offsets of their
      // records. The mode, 3, comes after the name although it is stored at +12, near the front of
      // the op.
      w.Word(0x16);
      MemberChunk(w, 60);
      w.Word(0x108);
      w.Word(0x64);
      w.Name("named");
      w.Word(3);
      MemberChunk(w, 168);
      MemberChunk(w, 172);
    });
    if (v != 2) {
      EXPECT_EQ(loaded, 0u);
      EXPECT_EQ(Bytes(op, 176), before) << "a refused chunk leaves the op as it was";
      continue;
    }
    EXPECT_EQ(loaded, 1u);
    std::vector<std::string> records;
    for (const std::string& e : log.events) {
      // Leaves log their loads too. Entries that begin with "leaf" are dropped here, and the
      // operands are checked by value at the end of the loop.
      if (e.find(" loaded ") != std::string::npos && e.rfind("leaf", 0) != 0) records.push_back(e);
    }
    EXPECT_EQ(records, (std::vector<std::string>{"slot loaded 16 +16", "kind loaded 108 +108", "slot loaded 64 +64"}));
    EXPECT_EQ(Read(op + 128), "named");
    EXPECT_EQ(g.Read<u32>(op + 12), 3u);
    for (const u32 at : {60u, 168u, 172u}) EXPECT_EQ(Value(op, at), at) << at;
  }
}

TEST_F(OperandOpsTest, SizedPassesTakeTheirMembersInTheirOrders) {
  LogSizedSteps();
  New(kCreate448);
  // The sized pass traces the mode, so this 5 comes back as "hook 5" between the name and the last
  // two operands. The kind at +108 is expected before the slot at +64, as in the load.
  g.Write<u32>(op + 12, 5);
  EXPECT_EQ(SizedOrder(kSized448),
            (std::vector<std::string>{"hook 0", "slot sized +16", "member +60", "kind sized +108", "slot sized +64", "hook +128",
                                      "hook 5", "member +168", "member +172"}));
  New(kCreate529);
  // With each word set to its own offset, the trace "hook 68" can only come from the word at +68,
  // which makes the order readable from the log.
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(op + 56 + 4 * i, 56 + 4 * i);
  EXPECT_EQ(SizedOrder(kSized529),
            (std::vector<std::string>{"hook 0", "slot sized +12", "hook 56", "hook 60", "hook 64", "hook 68", "hook 72",
                                      "hook 76", "member +80", "member +84", "member +88", "rec sized +92"}));
}

TEST_F(OperandOpsTest, Class448DescribesEveryPartBeforeItsModePicksOne) {
  // Modes 3 to 7 share one form that prints just the operand at +168, and mode 9, past the last
  // known one, adds nothing after the common start. The common start, the slot and the operand at
  // +60, is expected for every mode.
  const std::vector<std::pair<u32, std::string>> cases = {
      {0, " p(<168>,<172>)"}, {1, "1([kind])"}, {2, " n([slot],named)"}, {3, "1(<168>)"},
      {4, "1(<168>)"},     {5, "1(<168>)"},  {6, "1(<168>)"},        {7, "1(<168>)"},
      {8, "$"},            {9, ""},
  };
  New(kCreate448);
  for (const u32 at : {60u, 168u, 172u}) g.Write<u32>(op + at, Leaf(at));
  // Only the characters are written; the word at +164 stays 0. The description in mode 2 still has
  // to contain "named", so it depends on the terminated text and not on that word.
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 128)), "named");
  for (const auto& [mode, tail] : cases) {
    SCOPED_TRACE(fmt::format("mode {}", mode));
    g.Write<u32>(op + 12, mode);
    operand_texts = 0;
    EXPECT_EQ(Describe(kDescribe448), "[slot]o(<60>~)" + tail);
    // The count is 3 even in mode 8, whose output has a single "$" after the common start.
    // Skipping the texts a mode does not print would change which elements get called, and fail
    // here.
    EXPECT_EQ(operand_texts, 3u) << "each owned element describes itself once";
  }
  // An element left out and a text longer than a local text.
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 60, op | 1);
  // The leaf writes 300 characters and 255 of them arrive in the result: an operand's text is cut
  // to its local buffer before it is put into the pair, and the rest of the line stays intact.
  g.Write<u32>(op + 168, Leaf(kLongLeaf));
  EXPECT_EQ(Describe(kDescribe448), "[slot]o(null~) p(" + std::string(255, 'x') + ",<172>)");
}

TEST_F(OperandOpsTest, Class448WalksItsRecordsBeforeItsElements) {
  New(kCreate448);
  // The slot at +168 stays tagged, so the walk has to pass over it without an entry. The slot at
  // +64 is expected before the kind at +108, the reverse of the order in the load and the sized
  // pass.
  for (const u32 at : {60u, 172u}) g.Write<u32>(op + at, Leaf(at));
  log.events.clear();
  env.Call(kVisit448, op, 0u, oplike::testing::kParent, 0u, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +16", "slot walked +64", "kind walked +108",
                                                  "leaf 60 walked", "leaf 172 walked"}));
}

TEST_F(OperandOpsTest, CopiesDuplicateOwnedMembersAndCopyWordsAndTheName) {
  struct Case {
    const char* name;
    u32 creator, copy;
    std::vector<u32> words, owned;
  };
  const std::vector<Case> cases = {
      {"Class448", kCreate448, kCopy448, {12}, {60, 168, 172}},
      {"Class529", kCreate529, kCopy529, {56, 60, 64, 68, 72, 76}, {80, 84, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 source = New(c.creator);
    // The source has bits 0 and 1 set and the target starts with 0xF0. The expected 0xF3 shows
    // that the target keeps its own higher bits while the two low ones come across.
    g.Write<u32>(source + 8, 0x3);
    // Adding 0x100 keeps the words apart from the leaf values, which are bare offsets: the word at
    // +60 becomes 0x13C, while a leaf for +80 holds 80.
    for (const u32 at : c.words) g.Write<u32>(source + at, 0x100 + at);
    for (const u32 at : c.owned) g.Write<u32>(source + at, Leaf(at));
    if (c.creator == kCreate448) std::strcpy(reinterpret_cast<char*>(g.Host(source + 128)), "copied");
    // From here on op is the target. The source's leaves were made while op was still the source,
    // so this order matters.
    const u32 target = New(c.creator);
    g.Write<u32>(target + 8, 0xF0);
    EXPECT_EQ(env.Call<u32>(c.copy, target, source), target);
    EXPECT_EQ(g.Read<u32>(target + 8), 0xF3u) << "flag bits 0 and 1 only";
    for (const u32 at : c.words) EXPECT_EQ(g.Read<u32>(target + at), 0x100 + at) << at;
    for (const u32 at : c.owned) {
      EXPECT_EQ(Value(target, at), at) << at;
      // Equal values with different addresses prove a deep copy. With a shared pointer, both ops
      // would own the same element.
      EXPECT_NE(g.Read<u32>(target + at), g.Read<u32>(source + at)) << "a copy of its own at " << at;
    }
    if (c.creator == kCreate448) {
      EXPECT_EQ(Read(target + 128), "copied");
    }
  }
}

// ---------------------------------------------------------------------------
// Class529

TEST_F(OperandOpsTest, Class529ReadsWhatEachVersionStores) {
  for (u32 v = 1; v <= 6; ++v) {
    SCOPED_TRACE(fmt::format("version {}", v));
    New(kCreate529);
    // Leaves with 180, 184 and 188 stand in the slots before the load. An operand the version does
    // not store must keep its old value, which differs from the 80, 84 or 88 a chunk would bring.
    for (const u32 at : {80u, 84u, 88u}) g.Write<u32>(op + at, Leaf(100 + at));
    const std::vector<u8> before = Bytes(op, 112);
    log.events.clear();
    const bool accepted = v >= 2 && v <= 5;
    // Versions 1 and 6 get the well-formed body of their nearest accepted neighbour, 2 and 5, so
    // the refusal can only be due to the version number. Mode 7 is not one of the modes rewritten
    // on load, so it must arrive unchanged.
    EXPECT_EQ(Load(kLoad529, op, v, [](Writer& w, u32 at) { Chunk529(w, std::clamp(at, 2u, 5u), 7); }), accepted ? 1u : 0u);
    if (!accepted) {
      EXPECT_EQ(Bytes(op, 112), before) << "a refused chunk leaves the op as it was";
      continue;
    }
    EXPECT_TRUE(Loaded("slot loaded 12 +12"));
    EXPECT_EQ(g.Read<u32>(op + 56), v == 5 ? 3u : 1u) << "the kind is stored from 5";
    EXPECT_EQ(g.Read<u32>(op + 60), 7u);
    for (const u32 at : {64u, 68u, 72u, 76u}) EXPECT_EQ(g.Read<u32>(op + at), at) << at;
    EXPECT_EQ(Value(op, 80), v == 5 ? 80u : 180u);
    EXPECT_EQ(Value(op, 84), v >= 3 ? 84u : 184u);
    EXPECT_EQ(Value(op, 88), v >= 3 ? 88u : 188u);
    EXPECT_EQ(Loaded("rec loaded 92 +92"), v >= 4);
  }
}

TEST_F(OperandOpsTest, Class529RewritesTheOlderPairAndRecordModesBelowVersion5) {
  struct Case {
    u32 version, mode;
    u32 mode_after, kind_after;
    std::vector<u32> values;  // of +80, +84, +88; 0 for a slot that owns nothing
  };
  // Version 2 stores no operands, so the rewrite works on the old leaves. Mode 11 becomes 9: 184
  // goes from +84 to +80, 188 from +88 to +84, and +88 is emptied. Mode 13 becomes 12: 184 goes to
  // +80, +84 is emptied and 188 stays. Versions 3 and 4 first load 84 and 88 and then move those.
  // Mode 12 in version 4 and both modes in version 5 pass through untouched.
  const std::vector<Case> cases = {
      {2, 11, 9, 2, {184, 188, 0}},  {3, 11, 9, 2, {84, 88, 0}},  {4, 11, 9, 2, {84, 88, 0}},
      {2, 13, 12, 2, {184, 0, 188}}, {3, 13, 12, 2, {84, 0, 88}}, {4, 13, 12, 2, {84, 0, 88}},
      {5, 11, 11, 3, {80, 84, 88}},  {5, 13, 13, 3, {80, 84, 88}}, {4, 12, 12, 1, {180, 84, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("version {} mode {}", c.version, c.mode));
    New(kCreate529);
    for (const u32 at : {80u, 84u, 88u}) g.Write<u32>(op + at, Leaf(100 + at));
    // In version 2 this is the very element the rewrite starts from, so finding its address at +80
    // afterwards would mean the pointer was handed over instead of the element being duplicated.
    const u32 moved = g.Read<u32>(op + 84);
    log.events.clear();
    EXPECT_EQ(Load(kLoad529, op, c.version, [&](Writer& w, u32 v) { Chunk529(w, v, c.mode); }), 1u);
    EXPECT_EQ(g.Read<u32>(op + 60), c.mode_after);
    EXPECT_EQ(g.Read<u32>(op + 56), c.kind_after);
    for (u32 i = 0; i < 3; ++i) {
      const u32 at = 80 + 4 * i, word = g.Read<u32>(op + at);
      EXPECT_EQ(Value(op, at), c.values[i]) << at;
      if (c.values[i] == 0) {
        EXPECT_EQ(word & 1, 1u) << "a released operand leaves its slot tagged at " << at;
      }
    }
    if (c.version < 5 && c.mode != 12) {
      EXPECT_NE(g.Read<u32>(op + 80), moved) << "the first operand is a copy of the second";
    }
  }
  // A tagged slot is left as it is when its operand is let go.
  New(kCreate529);
  // On a new op all three operand slots are tagged and a version 2 chunk fills none of them, so
  // mode 13 has nothing to release at +84. The mode must still become 12.
  EXPECT_EQ(Load(kLoad529, op, 2, [](Writer& w, u32 v) { Chunk529(w, v, 13); }), 1u);
  EXPECT_EQ(g.Read<u32>(op + 84), op | 1);
  EXPECT_EQ(g.Read<u32>(op + 60), 12u);
  // So is a slot a reset left at 0: there is no object whose owner it could
  // take.
  New(kCreate529);
  g.Write<u32>(op + 84, 0);
  EXPECT_EQ(Load(kLoad529, op, 2, [](Writer& w, u32 v) { Chunk529(w, v, 13); }), 1u);
  EXPECT_EQ(g.Read<u32>(op + 84), 0u);
  EXPECT_EQ(g.Read<u32>(op + 60), 12u);
}

TEST_F(OperandOpsTest, Class529DescribesItsFirstOperandKindAndItsMode) {
  // The first list is indexed by kind and the second by mode, whose entry 0 is a filler because
  // the loop starts at 1. Mode 5 with kind 2 gives "op2(<80>); =~ <84>,<88>.", while mode 14 drops
  // the kind's part altogether.
  const std::vector<std::string> first = {"none; ", "[slot]; ", "op2(<80>); ", "op3(<80>); ", "; "};
  const std::vector<std::string> by_mode = {"",     "t~~~",     "v~", "v~",  "", "<84>,<88>", "<84>,<88>", "",
                                            "",     "<84>",     "<84>", "", "[rec]", "", "<84>"};
  New(kCreate529);
  for (const u32 at : {80u, 84u, 88u}) g.Write<u32>(op + at, Leaf(at));
  for (u32 mode = 1; mode <= 14; ++mode) {
    for (u32 kind = 0; kind <= 4; ++kind) {
      SCOPED_TRACE(fmt::format("mode {} kind {}", mode, kind));
      g.Write<u32>(op + 60, mode);
      g.Write<u32>(op + 56, kind);
      const std::string lead = mode == 14 ? "" : first[kind];
      EXPECT_EQ(Describe(kDescribe529), lead + "=~ " + by_mode[mode] + ".");
    }
  }
  // Kind 1 with the slot's flag byte clear, and an operand left out.
  g.Write<u32>(op + 56, 1);
  // The flag byte lies 12 bytes into the slot: 12 + 12 = 24 here, and 16 + 12 = 28 for the first
  // slot of Class448. When it is 0, kind 1 prints "none" like kind 0.
  g.Write<u8>(op + 24, 0);
  g.Write<u32>(op + 60, 9);
  g.Write<u32>(op + 84, op | 1);
  EXPECT_EQ(Describe(kDescribe529), "none; =~ null.");
}

// ---------------------------------------------------------------------------
// The command handlers' routines

TEST_F(OperandOpsTest, PointInRectTakesTheLeftAndTopEdgesAndNoNaN) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // The rectangle is left, top, width and height, not two corners: {10, 20, 30, 40} ends at x =
    // 40 and y = 60, and both of those edges count as outside.
    float rect[4], point[2];
    u32 inside;
  };
  // Any NaN must give 0. Comparisons with NaN are false, so the test has to ask whether the point
  // is inside; asking whether it is outside and inverting the answer would let NaN through.
  const std::vector<Case> cases = {
      {"inside", {10, 20, 30, 40}, {15, 25}, 1},
      {"left edge", {10, 20, 30, 40}, {10, 25}, 1},
      {"top edge", {10, 20, 30, 40}, {15, 20}, 1},
      {"right edge", {10, 20, 30, 40}, {40, 25}, 0},
      {"bottom edge", {10, 20, 30, 40}, {15, 60}, 0},
      {"left of it", {10, 20, 30, 40}, {9.5f, 25}, 0},
      {"above it", {10, 20, 30, 40}, {15, 19.5f}, 0},
      {"zero width", {10, 20, 0, 40}, {10, 25}, 0},
      {"zero height", {10, 20, 30, 0}, {15, 20}, 0},
      {"negative width", {10, 20, -5, 40}, {10, 25}, 0},
      {"negative height", {10, 20, 30, -5}, {15, 20}, 0},
      // 1 + 2^-24 rounds to 1 in single precision: the far edge is the left
      // edge, and the point on it lies outside.
      {"width lost in the sum", {1, 0, 0x1p-24f, 1}, {1, 0.5f}, 0},
      {"height lost in the sum", {0, 1, 1, 0x1p-24f}, {0.5f, 1}, 0},
      {"NaN left", {kNaN, 20, 30, 40}, {15, 25}, 0},
      {"NaN top", {10, kNaN, 30, 40}, {15, 25}, 0},
      {"NaN width", {10, 20, kNaN, 40}, {15, 25}, 0},
      {"NaN height", {10, 20, 30, kNaN}, {15, 25}, 0},
      {"NaN x", {10, 20, 30, 40}, {kNaN, 25}, 0},
      {"NaN y", {10, 20, 30, 40}, {15, kNaN}, 0},
  };
  const u32 rect = env.Alloc(16), point = env.Alloc(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(rect + 4 * i, c.rect[i]);
    for (u32 i = 0; i < 2; ++i) g.Write<float>(point + 4 * i, c.point[i]);
    EXPECT_EQ(env.Call<u32>(kPointInRect, rect, point), c.inside);
  }
}

TEST_F(OperandOpsTest, WordRecordBundleCopiesThePairTheRecordAndTheBlock) {
  // The parts fill 16 + 84 + 28 = 128 bytes: four words, the record, then the block at +100. The
  // remaining 4 of the 132 bytes are a guard.
  constexpr u32 kBundleSize = 132, kRecordSize = 84, kBlockSize = 28;
  const u32 bundle = env.Alloc(kBundleSize), pair = env.Alloc(8), block = env.Alloc(32), record = env.Alloc(kRecordSize);
  for (u32 b = 0; b < kBundleSize; ++b) g.Write<u8>(bundle + b, 0xEE);
  g.Write<u32>(pair, 0x11111111);
  g.Write<u32>(pair + 4, 0x22222222);
  // The source has 32 filled bytes although 28 belong to the block. A copy of one word too many
  // would put 29 to 32 over the 0xEE guard. The record's bytes run from 0x80 to 0xD3, so the two
  // sources cannot be confused.
  for (u32 b = 0; b < 32; ++b) g.Write<u8>(block + b, static_cast<u8>(b + 1));
  for (u32 b = 0; b < kRecordSize; ++b) g.Write<u8>(record + b, static_cast<u8>(0x80 + b));
  // The block is passed before the record, but in the bundle the record comes first.
  EXPECT_EQ(env.Call<u32>(kWordRecordBundle, bundle, 0x4242u, pair, block, record), bundle);
  EXPECT_EQ(g.Read<u32>(bundle), 0x8200AA04u);
  EXPECT_EQ(g.Read<u32>(bundle + 4), 0x4242u);
  EXPECT_EQ(g.Read<u32>(bundle + 8), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(bundle + 12), 0x22222222u);
  EXPECT_EQ(Bytes(bundle + 16, kRecordSize), Bytes(record, kRecordSize));
  EXPECT_EQ(Bytes(bundle + 100, kBlockSize), Bytes(block, kBlockSize));
  EXPECT_EQ(Bytes(bundle + 100 + kBlockSize, 4), std::vector<u8>(4, 0xEE)) << "no byte past the block";
}

}  // namespace
}  // namespace corvale::guest::script::ops
