// The op classes' descriptions, exactly, with the title's texts at test
// values; names holding format directives appear as written.
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/ops.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using Describer = void (*)(Guest&, u32, u32);

// Calls the ops' describe functions on a hand-built op and compares the whole text they produce.
// SetUp puts short texts at the title's addresses and gives the elements fake methods: one appends
// the element's number, the other a name. Each element is numbered by the slot offset it sits in,
// so an expected text shows which slots were described and in what order. The later tests call
// guest addresses through the derived fixture's Run, which adds a fake record that describes
// itself as R. SetUp must run before a test changes op or vtable.
class OpDescribesTest : public ::corvale::guest::testing::GuestTest {
 protected:
  // Expected texts are these formats filled in: "<394%s " with "!" becomes "<394! ", then the
  // element's 16 and the closing ">" follow.
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x82000ACC, "!"}, {0x82000D54, "(none)"}, {0x8200A348, "?"}, {0x82008C6C, ","}, {0x8200907C, ">"},
             {0x82009078, "/>"}, {0x82000C90, " in "}, {0x8200B1F4, " k%s"},
             {0x8200B0FC, "<394%s "}, {0x8200B17C, "<454%s "}, {0x8200B1FC, "<499%s "}, {0x8200B27C, "<385%s "},
             {0x8200B2F4, "<291%s "}, {0x8200B374, "<459%s "}, {0x8200B3EC, "<424%s "}, {0x8200B46C, "<612%s "},
             {0x8200B55C, "<331%s "}, {0x8200B5CC, "<168 %s "}, {0x8200B6E4, "<119>"}, {0x8200B75C, "<423"},
             {0x8200B85C, "<509%s %s>"}, {0x8200B7DC, "<%s=%s>"}, {0x8200B7E4, "v%%"}, {0x8200BAA4, "<231%s "}, {0x8200A5AC, "<169%s "},
             {0x8200BC80, "<dlg%s "}, {0x8200BC94, " flag"}, {0x82000E3C, ""}, {0x8200BC74, "untitled"}}) {
      env.PutTitleText(at, t);
    }
    // Appends to the buffer in r4, as a describe method does, the number that Element stored at
    // +8.
    auto& describe = env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), std::to_string(g.Read<u32>(c.r3.u32 + 8)).c_str());
    });
    // The name carries a format directive on purpose: if it were ever used as a format instead of
    // an argument, "a%sb" would not come out unchanged.
    auto& name = env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "a%sb");
    });
    // Slot 25 is the one-line description and slot 7 the name; the tests that need further slots
    // add them to this shared table.
    vtable = env.Alloc(128);
    g.Write<u32>(vtable + 4 * 25, describe.address());
    g.Write<u32>(vtable + 4 * 7, name.address());
    op = env.Alloc(128);
    for (u32 at = 16; at < 48; at += 4) g.Write<u32>(op + at, Element(at));
  }
  // An element whose description is its number.
  u32 Element(u32 number) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, vtable);
    g.Write<u32>(e + 8, number);
    return e;
  }
  // Refills every slot from +16 to +44 on each call, so an earlier call's unset slots do not carry
  // over, and then marks those in `unset` with op | 1. Words changed by hand in that range before
  // the call are lost.
  std::string Describe(Describer d, s32 kind, std::vector<u32> unset = {}) {
    g.Write<s32>(op + 12, kind);
    for (u32 at = 16; at < 48; at += 4) g.Write<u32>(op + at, Element(at));
    for (u32 at : unset) g.Write<u32>(op + at, op | 1);
    const u32 out = env.Alloc(1024);
    d(g, op, out);
    return reinterpret_cast<const char*>(g.Host(out));
  }

  u32 vtable = 0, op = 0;
};

TEST_F(OpDescribesTest, FirstGroupDescriptionsAndPredicates) {
  EXPECT_EQ(Describe(&Class394Describe, 1), "<394! 16>");
  EXPECT_EQ(Describe(&Class394Describe, 1, {16}), "<394! ?>");
  EXPECT_EQ(Describe(&Class454Describe, 2), "<454! 16>");
  // Kind 3 adds the " k%s" text, filled with "!", after the element; kind 4 leaves it out.
  EXPECT_EQ(Describe(&Class499Describe, 3), "<499! 20 k!>");
  EXPECT_EQ(Describe(&Class499Describe, 4), "<499! 20>");
  // The kind decides how many operands appear: none for 10, both for 11, the first alone for 5. A
  // negative kind shows none.
  EXPECT_EQ(Describe(&Class385Describe, 10), "<385! >");
  EXPECT_EQ(Describe(&Class385Describe, 11), "<385! 16,20>");
  EXPECT_EQ(Describe(&Class385Describe, 5), "<385! 16>");
  EXPECT_EQ(Describe(&Class385Describe, -5), "<385! >");
  // The range runs from one below zero to past the highest kind listed, so that the gaps between
  // the listed kinds and both ends are checked too.
  for (s32 k = -1; k <= 40; ++k) {
    g.Write<s32>(op + 12, k);
    EXPECT_EQ(Class385HasFirstOperand(g, op), k == 5 || k == 11 || k == 12 || k == 20 || k == 23 || k == 24 || k == 33 || k == 35) << k;
    EXPECT_EQ(Class291HasOperands(g, op), (k >= 0 && k <= 4) || (k >= 9 && k <= 11) || k == 13 || k == 14) << k;
  }
  g.Write<u32>(op + 12, 3);
  EXPECT_EQ(TargetlessOpExecute(g, op), 0.0f);
}

TEST_F(OpDescribesTest, Class291ShowsItsOperandsByKindAndNamesAsPlainText) {
  // By description (+16 = 0).
  g.Write<u32>(op + 16, 0);
  // The kind selects among four slots: +20 and +24 are the operands, +36 comes before them and +40
  // after them. Kinds 5, 8 and 12, for which Class291HasOperands is false, show neither +20 nor
  // +24.
  struct Case {
    s32 kind;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{0, "<291! 20>"}, {2, "<291! 20,24>"}, {4, "<291! 36,20,24,40>"},
                                         {5, "<291! 36>"}, {8, "<291! 36,40>"}, {9, "<291! 20>"}, {12, "<291! >"},
                                         {14, "<291! 36,20,40>"}}) {
    // Just the kind changes between cases; the elements are the ones SetUp placed.
    g.Write<s32>(op + 12, c.kind);
    const u32 out = env.Alloc(256);
    Class291Describe(g, op, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), c.text) << c.kind;
  }
  // By name (+16 set): the names as written; an unset one is the no-object text.
  g.Write<u32>(op + 16, 1);
  // With +16 set, the names come from the references at +28 and +32 instead of the operands. The
  // first still holds SetUp's element and gives "a%sb"; the second is unset and gives "(none)".
  g.Write<u32>(op + 32, op | 1);
  g.Write<s32>(op + 12, 3);
  const u32 out = env.Alloc(256);
  Class291Describe(g, op, out);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(out)), "<291! a%sb,(none)>");
}

TEST_F(OpDescribesTest, SecondGroupDescriptions) {
  // Kind 0 adds the " k!" text and kind 1 does not, while the element shown is +20 in both.
  EXPECT_EQ(Describe(&Class459Describe, 0), "<459! 20 k!>");
  EXPECT_EQ(Describe(&Class459Describe, 1), "<459! 20>");
  EXPECT_EQ(Describe(&Class424Describe, 2), "<424! 16>");
  // Kind 14 shows the name of the reference at +20, not a description of +16; kind 3 uses neither
  // and closes with the "/>" text.
  EXPECT_EQ(Describe(&Class424Describe, 14), "<424! a%sb>");
  EXPECT_EQ(Describe(&Class424Describe, 14, {20}), "<424! (none)>");
  EXPECT_EQ(Describe(&Class424Describe, 3), "<424! />");
  EXPECT_EQ(Describe(&Class612Describe, 0, {16}), "<612! ?>");
  // The two spaces are right: the lead text ends with one and " in " begins with another.
  EXPECT_EQ(Describe(&Class331Describe, 3), "<331!  in 16,20>");
  EXPECT_EQ(Describe(&Class331Describe, 1), "<331! >");
  EXPECT_EQ(Describe(&Class119Describe, 0), "<119>");
  // Kind 4 shows the pair +20 and +28, kind 3 the pair +16 and +24, and -1 neither. Each operand
  // brings its own comma in front.
  EXPECT_EQ(Describe(&Class423Describe, 4), "<423!,20,28>");
  EXPECT_EQ(Describe(&Class423Describe, 3), "<423!,16,24>");
  EXPECT_EQ(Describe(&Class423Describe, -1), "<423!>");
  EXPECT_EQ(Describe(&Class509Describe, 0), "<509! 24>");
  EXPECT_EQ(Describe(&Class509Describe, 0, {24}), "<509! ?>");
  EXPECT_EQ(Describe(&Class231Describe, 8), "<231! 16>");
  EXPECT_EQ(Describe(&Class231Describe, 6), "<231! >");
  // Kind 1 shows a text, kind 5 the element at +24, and kind 9 nothing between the lead and the
  // closing text.
  EXPECT_EQ(Describe(&Class169Describe, 1), "<169! !>");
  EXPECT_EQ(Describe(&Class169Describe, 5), "<169! 24>");
  EXPECT_EQ(Describe(&Class169Describe, 9), "<169! >");
}

TEST_F(OpDescribesTest, LocalTextsAreBoundedAndNamesAreArguments) {
  // Class168's first operand goes through a local text of 255 characters.
  auto& long_text = env.AddFake().Does([this](PPCContext& c, u8*) {
    // 1000 characters are far more than the local text holds, so the cut must show in the result.
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), std::string(1000, 'x').c_str());
  });
  const u32 long_vtable = env.Alloc(128);
  g.Write<u32>(long_vtable + 4 * 25, long_text.address());
  const u32 long_element = env.Alloc(16);
  g.Write<u32>(long_element, long_vtable);
  // In this class +12 is an element slot, not a kind, so Describe, which writes a kind there,
  // cannot be used.
  g.Write<u32>(op + 12, long_element);
  g.Write<u32>(op + 16, Element(7));
  const u32 out = env.Alloc(2048);
  Class168Describe(g, op, out);
  // The first operand is cut to 255 characters, yet the second operand and the closing text still
  // follow, because they are appended to the output and not to the local text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), "<168 " + std::string(255, 'x') + " 7>");

  // Class384's names fill the pair format as arguments.
  g.Write<u32>(op + 12, Element(1));
  // Both sides go through "<%s=%s>": the name's own "%s" stays as it is, and the unset side
  // becomes "(none)".
  g.Write<u32>(op + 16, op | 1);
  const u32 pair = env.Alloc(256);
  Class384Describe(g, op, pair);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(pair)), "<a%sb=(none)>");
}

TEST_F(OpDescribesTest, FormattedDescriptionsFillBoundedLocals) {
  // The formatted describe: slot 15's object numbers the prefix, slot 14
  // appends "d" and the element's number (element 99 writes 1000
  // characters), then the closing text.
  env.PutTitleText(0x8200A5AC, "[%u ");
  // Element 99 stands for an overlong body; others write "d" and their number, which tells this
  // method's output apart from slot 25's plain number.
  auto& body = env.AddFake().Does([this](PPCContext& c, u8*) {
    const u32 number = g.Read<u32>(c.r3.u32 + 8);
    const std::string t = number == 99 ? std::string(1000, 'y') : "d" + std::to_string(number);
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), t.c_str());
  });
  // The object that slot 15 returns; the 7 at its +12 is what fills the "%u" of the prefix.
  const u32 numbered = env.Alloc(16);
  g.Write<u32>(numbered + 12, 7);
  auto& prefix = env.AddFake().Returns(numbered);
  g.Write<u32>(vtable + 4 * 14, body.address());
  g.Write<u32>(vtable + 4 * 15, prefix.address());
  // The inner text is "[7 " + "d16" + ">", and the outer "<%s=%s>" puts "!" and that text
  // together, hence the two closing marks. For an unset slot the placeholder "v%%" passes through
  // a format once and comes out as "v%".
  EXPECT_EQ(Describe(&Class246Describe, 0), "<!=[7 d16>>");
  EXPECT_EQ(Describe(&Class246Describe, 0, {16}), "<!=v%>");
  g.Write<u32>(op + 16, Element(99));
  const u32 out = env.Alloc(1024);
  Class246Describe(g, op, out);
  // The local holds 255 characters: "[7 " takes 3 and leaves 252 for the body, so the inner
  // closing text is lost. The one ">" at the end belongs to the outer format.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), "<!=[7 " + std::string(252, 'y') + ">");

  g.Write<u32>(op + 12, Element(12));
  g.Write<u32>(op + 16, Element(16));
  const u32 both = env.Alloc(256);
  Class312Describe(g, op, both);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(both)), "<[7 d12>=[7 d16>>");
  // Both empty forms of a slot are tried, the tagged word op | 1 and 0; each gives the no-object
  // text.
  g.Write<u32>(op + 12, op | 1);
  g.Write<u32>(op + 16, 0);
  const u32 none = env.Alloc(256);
  Class312Describe(g, op, none);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(none)), "<(none)=(none)>");
}

TEST_F(OpDescribesTest, DialogUiStateAndLoopDescriptions) {
  // The UI state op: its value's one-line description, or the placeholder.
  EXPECT_EQ(Describe(&Class648Describe, 2), "<459! 16>");
  EXPECT_EQ(Describe(&Class648Describe, 2, {16}), "<459! ?>");
  // The dialog: the flag's text, the title's name as plain text or the
  // untitled text.
  const auto dialog = [this](bool flag, bool titled) {
    // An empty describer is passed just to have Describe refill the slots with fresh elements. It
    // also writes 0 to +12 and an element to +36, so the title and the flag have to be set after
    // it.
    Describe([](Guest&, u32, u32) {}, 0);
    g.Write<u32>(op + 12, titled ? Element(12) : op | 1);
    g.Write<u8>(op + 36, flag ? 1 : 0);
    const u32 out = env.Alloc(256);
    MessageDialogOpDescribe(g, op, out);
    return std::string(reinterpret_cast<const char*>(g.Host(out)));
  };
  // The flag's text fills the "%s" of "<dlg%s ", which is why it starts with a space; without the
  // flag the empty text goes there and a single space remains.
  EXPECT_EQ(dialog(true, true), "<dlg flag a%sb>");
  EXPECT_EQ(dialog(false, false), "<dlg untitled>");
  // The loop: its condition's one-line description, or the placeholder.
  const auto loop = [this](bool set) {
    // As in the dialog case, this resets the slots first, and the condition at +12 is written
    // afterwards.
    Describe([](Guest&, u32, u32) {}, 0);
    g.Write<u32>(op + 12, set ? Element(12) : op | 1);
    const u32 out = env.Alloc(256);
    WhileOpDescribe(g, op, out);
    return std::string(reinterpret_cast<const char*>(g.Host(out)));
  };
  EXPECT_EQ(loop(true), "12>");
  EXPECT_EQ(loop(false), "?>");
}

// Class180, through its guest address: without the global state object
// only its fixed text; with byte +25 both elements (the null text for an
// unset one); otherwise the registered id's description.
TEST_F(OpDescribesTest, Class180DescribesItsElementsOrItsRegisteredId) {
  for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
           {0x8200E58C, "<180 no registry>"}, {0x8200E5CC, "<180 %s|%s>"}, {0x8200E5B4, "<180 id %s>"}}) {
    env.PutTitleText(at, t);
  }
  // Reports its arguments in the text: "r1" when r3 is the registry's address, "r0" when it is
  // not, then "#" and the id from r4. The output buffer is in r5 here, not in r4.
  env.FakeAt(AddressOf(guest::script::routine::DescribeChannelByKey)).Does([this](PPCContext& c, u8*) {
    const std::string text = "r" + std::to_string(c.r3.u32 == 0x40001000) + "#" + std::to_string(c.r4.u32);
    std::strcat(reinterpret_cast<char*>(g.Host(c.r5.u32)), text.c_str());
  });
  const auto describe = [&](u32 registry, u8 pair, std::vector<u32> unset) {
    g.Write<u32>(guest::core::title::kGlobalStateObject, registry);
    g.Write<u32>(op + 12, 42);
    for (u32 at = 16; at < 24; at += 4) g.Write<u32>(op + at, Element(at));
    for (u32 at : unset) g.Write<u32>(op + at, op | 1);
    g.Write<u8>(op + 25, pair);
    const u32 out = env.Alloc(256);
    // The describe appends, so the buffer has to start as an empty string.
    g.Write<u8>(out, 0);
    env.Call(0x821AD910, op, out);
    return std::string(reinterpret_cast<const char*>(g.Host(out)));
  };
  // The pair byte is set here as well, so this shows that the missing registry is tested before
  // it.
  EXPECT_EQ(describe(0, 1, {}), "<180 no registry>");
  EXPECT_EQ(describe(0x40001000, 1, {}), "<180 16|20>");
  EXPECT_EQ(describe(0x40001000, 1, {16, 20}), "<180 ?|?>");
  // With the pair byte clear, the 42 from +12 is looked up and the two elements are left out,
  // though they are set.
  EXPECT_EQ(describe(0x40001000, 0, {}), "<180 id r1#42>");
}

TEST_F(OpDescribesTest, Class340DescribesTheLeadTextThenItsElementReference) {
  env.PutTitleText(0x82012054, "<340%s ");
  // Keeps the three argument registers of each call, so that the number of calls is compared along
  // with their values.
  std::vector<std::array<u32, 3>> asked;
  env.FakeAt(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([&](PPCContext& c, u8*) {
    asked.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "ref");
  });
  const u32 out = env.Alloc(256);
  g.Write<u8>(out, 0);
  // Call passes two arguments here, so r5 would still hold this 0x77 if the op did not set it; the
  // 0 expected below shows that the op passes 0 itself.
  ctx.r5.u64 = 0x77;
  env.Call(0x821EF550, op, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), "<340! ref");
  EXPECT_EQ(asked, (std::vector<std::array<u32, 3>>{{op + 12, out, 0}}));
}

// Class524 and Class249, through their guest addresses, with their embedded
// record describing itself as "R" and element A's value at test values.
class ParameterRecordDescribesTest : public OpDescribesTest {
 protected:
  // The base SetUp has to run first: it makes op and vtable and sets the "!" and closing texts
  // that the formats here are completed with.
  void SetUp() override {
    OpDescribesTest::SetUp();
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x8200E74C, "<524%s "}, {0x8200E888, "<249%s "}, {0x8200E87C, " if "}, {0x8200E874, " fi"}, {0x8200E884, " & "}}) {
      env.PutTitleText(at, t);
    }
    // A record is embedded in the op, so a test makes one by writing this table's address at the
    // record's offset; slot 14 is its description.
    auto& record = env.AddFake().Does([this](PPCContext& c, u8*) { std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "R"); });
    record_vtable = env.Alloc(64);
    g.Write<u32>(record_vtable + 4 * 14, record.address());
  }
  // Uses whatever op is current, so a test may replace op between runs.
  std::string Run(u32 at) {
    const u32 out = env.Alloc(256);
    g.Write<u8>(out, 0);
    env.Call(at, op, out);
    return reinterpret_cast<const char*>(g.Host(out));
  }
  u32 record_vtable = 0;
};

TEST_F(ParameterRecordDescribesTest, Class524ShowsItsRecordInModeThreeOnly) {
  g.Write<u32>(op + 24, record_vtable);
  // The record's "R" and " in " appear in mode 3 alone; 0 and 4 and the all-ones word go straight
  // from the lead text to "/>".
  for (const auto& [mode, expected] : std::vector<std::pair<u32, std::string>>{
           {3, "<524! R in />"}, {0, "<524! />"}, {4, "<524! />"}, {0xFFFFFFFF, "<524! />"}}) {
    g.Write<u32>(op + 12, mode);
    EXPECT_EQ(Run(0x821AE9E0), expected) << mode;
  }
}

// Modes 0 and 5 show the record (mode 0 also A when its value is above
// zero); the others B or, for a target kind, the record, and mode 4 adds C
// and D.
TEST_F(ParameterRecordDescribesTest, Class249ShowsItsRecordOrMembersByModeAndTargetKind) {
  // A NaN is not greater than zero, so A must be left out just as for 0 and -0.5.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    u32 mode;
    u8 target;
    bool a_empty, b_empty;
    float a;
    const char* expected;
  };
  // In mode 4 the text is the first operand, a comma, C, " & " and D: "40,44 & 48". With the
  // target byte set, R takes the place of 40. In mode 0 the target byte changes nothing, and in
  // mode 7 with it set an empty B does not matter, since the record is shown instead.
  for (const Case& c : {Case{0, 0, false, false, 1.0f, "<249! R if 36 fi>"}, Case{0, 0, true, false, 1.0f, "<249! R>"},
                        Case{0, 0, false, false, nan, "<249! R>"}, Case{0, 0, false, false, 0.0f, "<249! R>"},
                        Case{0, 0, false, false, -0.5f, "<249! R>"}, Case{0, 1, false, false, 1.0f, "<249! R if 36 fi>"},
                        Case{5, 0, false, false, 1.0f, "<249! R>"}, Case{4, 0, false, false, 1.0f, "<249! 40,44 & 48>"},
                        Case{4, 1, false, false, 1.0f, "<249! R,44 & 48>"}, Case{7, 0, false, false, 1.0f, "<249! 40>"},
                        Case{7, 0, false, true, 1.0f, "<249! ?>"}, Case{7, 1, false, true, 1.0f, "<249! R>"}}) {
    SCOPED_TRACE(c.expected);
    g.Write<u32>(op + 12, c.mode);
    g.Write<u32>(op + 16, record_vtable);
    for (u32 at = 36; at <= 48; at += 4) g.Write<u32>(op + at, Element(at));
    // A: the shared description, its own value.
    const u32 a_vtable = env.Alloc(128);
    // A gets a table of its own because slot 13, its value, differs by case; the description in
    // slot 25 is borrowed from the shared table so that A still prints as 36.
    g.Write<u32>(a_vtable + 4 * 25, g.Read<u32>(vtable + 4 * 25));
    g.Write<u32>(a_vtable + 4 * 13, env.AddFake().ReturnsFloat(c.a).address());
    g.Write<u32>(g.Read<u32>(op + 36), a_vtable);
    // A is emptied only now, since the write above goes through the address in its slot. A is
    // emptied with the tagged word and B with 0, so both empty forms occur.
    if (c.a_empty) g.Write<u32>(op + 36, op | 1);
    if (c.b_empty) g.Write<u32>(op + 40, 0);
    g.Write<u8>(op + 52, c.target);
    EXPECT_EQ(Run(0x821AF6D8), c.expected);
  }
}

// Class516: the record, the target's name, A, and B only when its switch is
// set (with a none text of its own).
TEST_F(ParameterRecordDescribesTest, Class516ShowsBOnlyWhenItIsInUse) {
  for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
           {0x8200EE28, " @%s"}, {0x8200EE1C, " a="}, {0x8200EE10, " b="}, {0x8200EE04, " -"}, {0x820030B8, "~"}}) {
    env.PutTitleText(at, t);
  }
  // Returns one name for whatever handle it is given, so the expected text shows that the name is
  // printed, not which handle was looked up.
  env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Returns(env.AddText("Gate"));
  struct Case {
    u8 in_use;
    bool a_empty, b_empty;
    const char* expected;
  };
  // An empty A gives "?" and an empty B its own "~". With the switch clear, " -" stands in for B's
  // whole part, so an empty and a set B read the same; the ">" after it is the closing text.
  for (const Case& c : {Case{1, false, false, "R @Gate a=60 b=64>"}, Case{0, false, false, "R @Gate a=60 ->"},
                        Case{1, true, true, "R @Gate a=? b=~>"}, Case{0, true, true, "R @Gate a=? ->"}}) {
    SCOPED_TRACE(c.expected);
    g.Write<u32>(op + 12, record_vtable);
    g.Write<u32>(op + 60, c.a_empty ? op | 1 : Element(60));
    g.Write<u32>(op + 64, c.b_empty ? 0 : Element(64));
    g.Write<u8>(op + 68, c.in_use);
    EXPECT_EQ(Run(0x821B4B70), c.expected);
  }
}

// The RefRecordC ops: the record first, then their formats. Class372 by its
// mode (A's name over the no-object text in modes 0 and 1, B in 4 and 5).
TEST_F(ParameterRecordDescribesTest, RefRecordOpsShowTheirRecordAndTheirMembers) {
  for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
           {0x8200ED14, "<372%s "}, {0x8200ED8C, "<478%s %s>"}, {0x8200EF1C, " @%s>"}, {0x8200F08C, "<506%s %d>"}}) {
    env.PutTitleText(at, t);
  }
  env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Returns(env.AddText("Gate"));
  g.Write<u32>(op + 12, record_vtable);
  struct Case {
    u32 mode;
    bool a_owned, b_empty;
    const char* expected;
  };
  // In modes 0 and 1 the no-object text stays in the output and an owned A's name is appended to
  // it: "(none)" and then "a%sb". The record's R comes before the op's own lead text.
  for (const Case& c : {Case{0, true, false, "R<372! (none)a%sb>"}, Case{0, false, false, "R<372! (none)>"},
                        Case{1, true, false, "R<372! (none)a%sb>"}, Case{2, true, false, "R<372! >"},
                        Case{3, true, false, "R<372! >"}, Case{4, true, false, "R<372! 56>"}, Case{5, true, true, "R<372! ?>"},
                        Case{6, true, false, "R<372! >"}}) {
    SCOPED_TRACE(c.expected);
    g.Write<u32>(op + 48, c.mode);
    // The unowned A is a real element's address with the low bit set, so leaving out its name
    // comes from the ownership bit and not from a missing object.
    g.Write<u32>(op + 52, c.a_owned ? Element(52) : Element(52) | 1);
    g.Write<u32>(op + 56, c.b_empty ? op | 1 : Element(56));
    EXPECT_EQ(Run(0x821B42B8), c.expected);
  }
  // The ops below read +48 as an element slot, where Class372 has its mode, so the word is written
  // again before they run.
  g.Write<u32>(op + 48, Element(48));
  EXPECT_EQ(Run(0x821B47C0), "R<478! 48>");
  g.Write<u32>(op + 48, op | 1);
  EXPECT_EQ(Run(0x821B47C0), "R<478! ?>");
  EXPECT_EQ(Run(0x821B5810), "R @Gate>");
  // The word is printed through "%d", so all ones comes out as -1.
  g.Write<u32>(op + 52, 0xFFFFFFFF);
  EXPECT_EQ(Run(0x821B6488), "R<506! -1>");
}

// Class538: the opening, the record, the pairs (an entry the second array
// does not hold, or holds as 0, shows the no-object text), a text for each
// non-empty list, the closing.
TEST_F(ParameterRecordDescribesTest, Class538ShowsItsPairsAndItsNonEmptyLists) {
  for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
           {0x8200EC74, "<538 "}, {0x8200EC6C, "["}, {0x8200EC68, "="}, {0x8200EC5C, " L1"}, {0x8200EC50, " L2"}, {0x8200EC44, " L3"}}) {
    env.PutTitleText(at, t);
  }
  // Makes slot 24 print the element's number too, because this op describes its entries through
  // that slot.
  g.Write<u32>(vtable + 4 * 24, g.Read<u32>(vtable + 4 * 25));
  // Builds a counted array as the guest lays it out: the count in the word before the data, and
  // the data's address as the result.
  const auto array = [&](std::vector<u32> entries) {
    const u32 block = env.Alloc(8 + 4 * static_cast<u32>(entries.size()));
    g.Write<u32>(block + 4, static_cast<u32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) g.Write<u32>(block + 8 + 4 * static_cast<u32>(i), entries[i]);
    return block + 8;
  };
  struct Case {
    std::vector<u32> first, second;
    std::vector<u32> lists;
    const char* expected;
  };
  // Pairs follow the first array: {1, 2} with {3} gives "1=3/>" and "2=(none)/>", separated by a
  // comma and opened by a single "[". A second array that is too short reads the same as one
  // holding 0. With an empty first array the bracket is left out too.
  for (const Case& c : {Case{{}, {}, {}, "<538 R>"}, Case{{1, 2}, {3, 0}, {}, "<538 R[1=3/>,2=(none)/>>"},
                        Case{{1, 2}, {3}, {}, "<538 R[1=3/>,2=(none)/>>"}, Case{{0}, {}, {}, "<538 R[(none)=(none)/>>"},
                        Case{{}, {}, {56}, "<538 R L1>"}, Case{{}, {}, {84}, "<538 R L2>"}, Case{{}, {}, {112}, "<538 R L3>"},
                        Case{{}, {}, {56, 84, 112}, "<538 R L1 L2 L3>"}}) {
    SCOPED_TRACE(c.expected);
    // A fresh zeroed op is needed for each case: SetUp's op has elements at +32 and +40, where
    // this class has its arrays, and lists set by an earlier case would show again.
    op = env.Alloc(144);
    for (u32 b = 0; b < 144; b += 4) g.Write<u32>(op + b, 0);
    g.Write<u32>(op + 12, record_vtable);
    const auto entries = [&](const std::vector<u32>& numbers) {
      std::vector<u32> out;
      // A number of 0 stays a null entry instead of becoming an element.
      for (const u32 n : numbers) out.push_back(n != 0 ? Element(n) : 0);
      return out;
    };
    if (!c.first.empty()) g.Write<u32>(op + 32, array(entries(c.first)));
    if (!c.second.empty()) g.Write<u32>(op + 40, array(entries(c.second)));
    // The list heads are at +56, +84 and +112; a non-zero word there is enough to bring out the
    // list's text.
    for (const u32 head : c.lists) g.Write<u32>(op + head, 0x4C000000 + head);
    EXPECT_EQ(Run(0x821B39E0), c.expected);
  }
}

// Fresh Class336, Class367 and Class466: the record and the OwnedRef (their
// title records at test tables), Class336's record name through its format
// and its empty element; Class466 shows nothing of its list.
TEST_F(ParameterRecordDescribesTest, FreshRecordOpsShowTheirRecordsAndMembers) {
  for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{{0x8200F114, "<336 %s "}, {0x8200EF9C, " of "}, {0x8200F194, "<466 "}}) {
    env.PutTitleText(at, t);
  }
  // This name also holds a directive; it passes through "<336 %s " and must come out as "N%s".
  auto& name = env.AddFake().Does([this](PPCContext& c, u8*) { std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "N%s"); });
  g.Write<u32>(record_vtable + 4 * 7, name.address());
  // The record tables go in after the constructor has run, so that describing reaches the fake
  // record; the other members stay as the constructor left them.
  const auto fresh = [&](u32 constructor, std::initializer_list<u32> records) {
    op = env.Alloc(80);
    env.Call(constructor, op, 0x4444u);
    for (const u32 at : records) g.Write<u32>(op + at, record_vtable);
  };
  fresh(0x821B6650, {12, 52});
  // The "?" shows that the constructor leaves the element at +48 empty; the next check sets it and
  // gets 48 in the same place.
  EXPECT_EQ(Run(0x821B6770), "<336 N%s ?,R>");
  g.Write<u32>(op + 48, Element(48));
  EXPECT_EQ(Run(0x821B6770), "<336 N%s 48,R>");
  // Here +48 is the second record, not an element slot, so both sides of " of " read R.
  fresh(0x821B5B30, {12, 48});
  EXPECT_EQ(Run(0x821B5BB8), "R of R>");
  op = env.Alloc(64);
  // This call takes the list as its last argument, first 0 and later 0x4C000000, while the record
  // at +12 is built separately before its table is replaced.
  env.Call(0x821B6B80, op, 0xFFFFFFFFu, 0u);
  BuildEmptyRefRecordC(g, op + 12, op);
  g.Write<u32>(op + 12, record_vtable);
  EXPECT_EQ(Run(0x821B6B10), "<466 R>");
  env.Call(0x821B6B80, op, 0xFFFFFFFFu, 0x4C000000u);
  // Confirms that the list word really was stored, so the unchanged text that follows means the
  // list is not described.
  EXPECT_EQ(g.Read<u32>(op + 48), 0x4C000000u);
  EXPECT_EQ(Run(0x821B6B10), "<466 R>");
}

}  // namespace
}  // namespace corvale::guest::script::ops
