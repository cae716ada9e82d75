// The message dialog op, the UI state op and the object script trigger, run
// with recording elements.
#include <algorithm>
#include <limits>
#include <string>

#include "guest/input/routines.h"
#include "guest/kit/members.h"
#include "guest/script/ops/tests/op_run_fixture.h"

namespace corvale::guest::script::ops {
namespace {

// The tests read and write these guest addresses directly, so each expectation checks the memory
// the ops leave behind and not just the value they return.
constexpr u32 kDialogFlags = 0x8244E9C0, kDialogManager = 0x8244E9BC, kButtonCount = 0x8244DDDC, kFlagByte = 0x8244DDCD;
constexpr u32 kTitle = 0x824B8A88, kBody = 0x8244EA40, kButton1 = 0x824BD0A0, kButton2 = 0x824BCE28, kButton3 = 0x824B8D58;
constexpr u32 kScreen = 0x8244DDE0, kUserValue = 0x8244DDE4, kUiFlag = 0x8244DDCE, kMaskA = 0x8244DDF4, kMaskB = 0x8244DDFC;

class DialogOpsTest : public testing::OpRunTest {
 protected:
  void SetUp() override {
    OpRunTest::SetUp();
    // Slot 14 writes the element's text, as much as the size allows.
    other[14]->Does([this](PPCContext& c, u8*) {
      // The element's address is the key. An address that never went through Text gets an empty
      // string from the map, so the slot then writes just a terminator.
      const std::string& t = texts[c.r3.u32];
      const u32 n = std::min<u32>(static_cast<u32>(t.size()), c.r5.u32);
      for (u32 i = 0; i < n; ++i) g.Write<u8>(c.r4.u32 + i, static_cast<u8>(t[i]));
      // The terminator is written only when room is left. The 300-character body with size 256
      // therefore arrives as 256 characters and no end, and the dialog op has to end it itself.
      if (n < c.r5.u32) g.Write<u8>(c.r4.u32 + n, 0);
      sizes.push_back(c.r5.u32);
    });
    // The op reaches the opener through two reads: the manager's first word is its vtable, and the
    // word at +4 there is the recording fake. A call count on that fake thus stands for a dialog
    // being opened.
    manager = env.Alloc(16);
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(manager, vtable);
    g.Write<u32>(vtable + 4, open.address());
    g.Write<u32>(kDialogManager, manager);
    for (u32 at : {kTitle, kBody, kButton1, kButton2, kButton3}) env.PutTitleText(at, "old");
  }
  u32 Text(const std::string& t) {
    const u32 e = NewElement(t);
    texts[e] = t;
    return e;
  }
  // Builds an op whose three button slots are filled whatever the count is, so a button buffer
  // left alone is due to the count and not to a missing element. The body (300) and third button
  // (40) are longer than their buffers (256 and 32) to force the cut.
  u32 Dialog(s32 count) {
    const u32 op = NewOp(40, {12, 16, 24, 28, 32});
    g.Write<s32>(op + 20, count);
    g.Write<u8>(op + 36, 1);
    g.Write<u32>(op + 12, Text("Title"));
    g.Write<u32>(op + 16, Text(std::string(300, 'b')));
    g.Write<u32>(op + 24, Text("Yes"));
    g.Write<u32>(op + 28, Text("No"));
    g.Write<u32>(op + 32, Text(std::string(40, 'c')));
    return op;
  }
  // Reads up to the first zero byte, so a result of the right length also shows that the buffer
  // was terminated.
  std::string At(u32 at) { return reinterpret_cast<const char*>(g.Host(at)); }

  guest::testing::FakeFunction& open = env.AddFake("open");
  std::map<u32, std::string> texts;
  std::vector<u32> sizes;
  u32 manager = 0;
};

TEST_F(DialogOpsTest, TheDialogRendersItsTextsWithinTheirBuffersForItsButtonCount) {
  struct Row {
    s32 count;
    std::string second, third;
  };
  for (const Row& r : {Row{1, "old", "old"}, Row{2, "No", "old"}, Row{3, "No", std::string(31, 'c')}}) {
    SCOPED_TRACE(r.count);
    // Back to "old" for each row; otherwise a button text written by an earlier row could pass for
    // one written by this row.
    for (u32 at : {kTitle, kBody, kButton1, kButton2, kButton3}) env.PutTitleText(at, "old");
    const size_t before = open.calls().size();
    EXPECT_EQ(MessageDialogOpExecute(g, Dialog(r.count)), 0.0f);
    EXPECT_EQ(g.Read<s32>(kButtonCount), r.count);
    EXPECT_EQ(g.Read<u8>(kFlagByte), 1u);
    EXPECT_EQ(At(kTitle), "Title");
    EXPECT_EQ(At(kBody), std::string(255, 'b')) << "the body holds 255 characters and its end";
    EXPECT_EQ(At(kButton1), "Yes");
    EXPECT_EQ(At(kButton2), r.second);
    EXPECT_EQ(At(kButton3), r.third);
    EXPECT_EQ(open.calls().size(), before + 1);
  }
  // Sizes in call order: title 32, body 256, then 32 for each shown button. Counts 1, 2 and 3 give
  // 3 + 4 + 5 = 12 entries, which also shows that the text of an unused button is never asked for.
  EXPECT_EQ(sizes, (std::vector<u32>{32, 256, 32, 32, 256, 32, 32, 32, 256, 32, 32, 32}));

  // An empty title leaves its buffer; an open dialog does nothing; without a
  // manager the buffers are filled and nothing is called.
  const size_t opened = open.calls().size();
  env.PutTitleText(kTitle, "kept");
  u32 op = Dialog(1);
  // A slot word with its low bit set, here the op's own address plus one, counts as holding no
  // element.
  g.Write<u32>(op + 12, op | 1);
  MessageDialogOpExecute(g, op);
  EXPECT_EQ(At(kTitle), "kept");
  g.Write<u32>(kDialogFlags, 0x1000);
  // 9 is a marker no dialog here uses. It surviving the next run shows that the op stops before it
  // writes the count, not merely before it opens.
  g.Write<s32>(kButtonCount, 9);
  EXPECT_EQ(MessageDialogOpExecute(g, Dialog(3)), 0.0f);
  EXPECT_EQ(g.Read<s32>(kButtonCount), 9);
  EXPECT_EQ(At(kTitle), "kept");
  // The one extra call belongs to the run with the empty title; the run under flag 0x1000 added
  // none.
  EXPECT_EQ(open.calls().size(), opened + 1);
  g.Write<u32>(kDialogFlags, 0);
  g.Write<u32>(kDialogManager, 0);
  EXPECT_EQ(MessageDialogOpExecute(g, Dialog(2)), 0.0f);
  EXPECT_EQ(At(kTitle), "Title");
  EXPECT_EQ(open.calls().size(), opened + 1);
}

TEST_F(DialogOpsTest, TheUiStateOpWritesTheLow16BitsOfItsTruncatedValueByMode) {
  struct Row {
    u32 mode;
    float v;
    bool set;
    u16 screen, user, mask_a, mask_b;
    u8 flag;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Start: screen 0x1111, user 0x2222, masks 0xFFFF and 0x00FF, flag 7.
  // Mode 0 hands its number to the front end's screen opening, whose call
  // the fake records in place of the screen word.
  auto& open_screen = env.FakeAt(AddressOf(guest::input::routine::SetKickValue), "open screen").Does([this](PPCContext& ctx, u8*) {
    // Storing the argument's low half in the screen word lets the mode 0 rows check the number
    // passed through the same column as the other rows.
    g.Write<u16>(kScreen, static_cast<u16>(ctx.r3.u32));
  });
  // The value is truncated with saturation, then cut to 16 bits: 7.9 gives 7, -1 gives 0xFFFF,
  // 1e20 becomes 0x7FFFFFFF and so 0xFFFF, NaN becomes 0x80000000 and so 0, and 65537 (0x10001)
  // gives 1. In mode 2 the value is a bit number: 3 clears 0x0008 in both masks, 15 changes only
  // the mask that had it, and 20 lies above both. Mode 3 stores 0 or 1, with NaN as 1 and an empty
  // slot as 0; mode 5 changes nothing.
  for (const Row& r : {Row{0, 7.9f, true, 7, 0x2222, 0xFFFF, 0x00FF, 7}, Row{0, -1.0f, true, 0xFFFF, 0x2222, 0xFFFF, 0x00FF, 7},
                       Row{0, kNaN, true, 0, 0x2222, 0xFFFF, 0x00FF, 7}, Row{0, 1e20f, true, 0xFFFF, 0x2222, 0xFFFF, 0x00FF, 7},
                       Row{1, 65537.0f, true, 0x1111, 1, 0xFFFF, 0x00FF, 7}, Row{2, 3.0f, true, 0x1111, 0x2222, 0xFFF7, 0x00F7, 7},
                       Row{2, 20.0f, true, 0x1111, 0x2222, 0xFFFF, 0x00FF, 7}, Row{2, 15.0f, true, 0x1111, 0x2222, 0x7FFF, 0x00FF, 7},
                       Row{3, 0.0f, false, 0x1111, 0x2222, 0xFFFF, 0x00FF, 0}, Row{3, kNaN, true, 0x1111, 0x2222, 0xFFFF, 0x00FF, 1},
                       Row{3, 2.0f, true, 0x1111, 0x2222, 0xFFFF, 0x00FF, 1}, Row{5, 3.0f, true, 0x1111, 0x2222, 0xFFFF, 0x00FF, 7}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " value " << r.v);
    g.Write<u16>(kScreen, 0x1111);
    g.Write<u16>(kUserValue, 0x2222);
    g.Write<u16>(kMaskA, 0xFFFF);
    g.Write<u16>(kMaskB, 0x00FF);
    g.Write<u8>(kUiFlag, 7);
    const u32 op = NewOp(20, {16});
    g.Write<u32>(op + 12, r.mode);
    if (r.set) g.Write<u32>(op + 16, NewElement("v", r.v));
    const size_t opened = open_screen.calls().size();
    EXPECT_EQ(Class648Execute(g, op), 0.0f);
    // The fake's call list grows over the rows, so only the difference counts.
    EXPECT_EQ(open_screen.calls().size() - opened, r.mode == 0 ? 1u : 0u);
    EXPECT_EQ(g.Read<u16>(kScreen), r.screen);
    EXPECT_EQ(g.Read<u16>(kUserValue), r.user);
    EXPECT_EQ(g.Read<u16>(kMaskA), r.mask_a);
    EXPECT_EQ(g.Read<u16>(kMaskB), r.mask_b);
    EXPECT_EQ(g.Read<u8>(kUiFlag), r.flag);
  }
  // Bit numbers use their low six bits; 32 and more clear nothing.
  for (const s32 bit : {32, 63, -1, 1000}) {
    // The mask is refilled for each number so that one wrong clear can't hide behind another. By
    // the low six bits -1 becomes 63 and 1000 becomes 40, both still 32 or more.
    g.Write<u16>(kMaskA, 0xFFFF);
    ClearUiBit(g, bit);
    EXPECT_EQ(g.Read<u16>(kMaskA), 0xFFFFu) << bit;
  }
  // 66 keeps 2 in its low six bits, so bit 2 (0x0004) goes and 0xFFFF becomes 0xFFFB.
  ClearUiBit(g, 64 + 2);
  EXPECT_EQ(g.Read<u16>(kMaskA), 0xFFFBu);
}

TEST_F(DialogOpsTest, TheTriggerFiresTheTargetsScriptOnlyForALiveHandle) {
  g.Write<s32>(guest::core::title::kScriptRunMode, 1);
  const u32 target = env.Alloc(128);
  for (u32 b = 0; b < 128; b += 4) g.Write<u32>(target + b, 0);
  // The handle's low half, 3, is the index into the handle table, and the whole handle has to
  // equal the one stored in the object. 0x00060003 finds the same entry but differs in its high
  // half, so it is stale.
  g.Write<u32>(target + members::kObjectHandleOffset, 0x00050003);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, target);
  g.Write<u32>(target + 88 + 8, Chain({NewElement("script")}));
  const u32 op = NewOp(16);
  const u32 context = env.Alloc(8);
  g.Write<u32>(context + 4, 0xC7);
  // 0 and a stale handle resolve to nothing: nothing runs.
  for (const u32 handle : {0u, 0x00060003u, 0x00050003u}) {
    SCOPED_TRACE(handle);
    journal.clear();
    g.Write<u32>(op + 12, handle);
    Class767Execute(g, op, context);
    EXPECT_EQ(journal, handle == 0x00050003u ? std::vector<std::string>{"script"} : std::vector<std::string>{});
  }
  // The target's script slot without a script runs nothing.
  g.Write<u32>(target + 88 + 8, 0);
  // The loop ended on the live handle, so the op still resolves its target here and only the empty
  // script slot can keep the journal empty.
  journal.clear();
  Class767Execute(g, op, context);
  EXPECT_TRUE(journal.empty());
  const u32 colour = env.Alloc(4);
  Class767GetColour(g, op, colour);
  EXPECT_EQ(g.Read<u32>(colour), 0xFFDC6E23u);
}

}  // namespace
}  // namespace corvale::guest::script::ops
