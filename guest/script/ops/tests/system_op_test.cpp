// The system op: the dispatcher's kinds, the execute's operands and platform
// calls (the console stand-ins linked, recording fakes at the title routines
// it reaches by address), its versioned load with the kind upgrade, and its
// description.
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/console/system_services.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/title_data.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

// Fixed guest addresses: SetUp puts recording fakes at most of the routines, and the tests write
// or read the data addresses directly.
constexpr u32 kShutdown = 0x82093630, kScriptRequest = 0x82093FA0, kSelectLanguage = 0x82094F38;
constexpr u32 kSessionSwitch = 0x82090E40, kEmptyHook = 0x8216C140;
constexpr u32 kDescribeToString = 0x82168BB8, kUpdateFrameTables = 0x82135C00, kWorkerInstance = 0x82106E68;
constexpr u32 kGfxPresent = 0x822765B8, kGfxSwap = 0x822765C0, kWait = 0x822684D8;
constexpr u32 kUserIndex = 0x8244DDE4, kLaunchData = 0x824F9378, kLaunchTarget = 0x8200CFB0;
constexpr u32 kGamma = 0x82411674, kGammaDirty = 0x8244DDF7, kOperandFlag = 0x824FA39C;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One op serves a whole test. Tests rewrite its kind and operand slots between calls, so anything
// not rewritten carries over to the next call, as do the recorded calls and the evaluation count.
class SystemOpTest : public ::corvale::guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.PutTitleText(kLaunchTarget, "game:\\launch.xex");
    // The active user is 2, which is why the expected messages begin with 2 and the value lookups
    // ask for user 2.
    g.Write<u16>(kUserIndex, 2);
    // The script is set through a free function and is not part of the fixture, so it is reset
    // here and again in TearDown to keep one test's answers out of the next.
    console::SetSystemUiScriptForTesting({});
    for (const auto& [address, name] : std::map<u32, std::string>{{kShutdown, "shutdown"},
                                                                   {kScriptRequest, "script request"},
                                                                   {kSelectLanguage, "select"},
                                                                   {kSessionSwitch, "session switch"},
                                                                   {kEmptyHook, "trace"},
                                                                   {kUpdateFrameTables, "frame tables"},
                                                                   {kGfxPresent, "present"},
                                                                   {kGfxSwap, "swap"},
                                                                   {kWait, "wait"}}) {
      // The name is captured by value because the map it comes from is gone after the loop. Each
      // call stores the name and the first argument, and r3 is left as it came.
      env.FakeAt(address, name).Does([this, name](PPCContext& c, u8*) { calls.push_back({name, c.r3.u32}); });
    }
    env.FakeAt(kDescribeToString, "describe").Does([this](PPCContext& c, u8*) {
      // An element without a stored text gets an empty entry here, so nothing is written for it.
      const std::string& text = descriptions[c.r3.u32];
      // At most r5 - 1 characters are copied, so a size of 8 takes seven and a size of 0 takes
      // none. No terminator is written: the text ends where the buffer already holds a zero.
      for (u32 i = 0; i < text.size() && i + 1 < c.r5.u32; ++i) g.Write<u8>(c.r4.u32 + i, static_cast<u8>(text[i]));
    });
    op = NewOp();
  }
  void TearDown() override { console::SetSystemUiScriptForTesting({}); }

  u32 NewOp() {
    const u32 o = env.Alloc(36);
    g.Write<u32>(o, 0x8200ADD0);
    // An unset operand holds the op's own address with the low bit set: an op at 0x1000 has 0x1001
    // in all four slots. The tests use op | 1 to unset an operand again.
    for (u32 slot : {20u, 24u, 28u, 32u}) g.Write<u32>(o + slot, o | 1);
    return o;
  }
  // An element whose evaluate answers `value` and counts its calls.
  u32 Element(float value) {
    // Each element gets its own fake and vtable, so two operands can answer different values,
    // while the evaluation count is shared by all of them.
    auto& evaluate = env.AddFake().Does([this, value](PPCContext& c, u8*) {
      ++evaluations;
      c.f[1] = value;
    });
    const u32 vtable = env.Alloc(128);
    // No other vtable slot is filled, so these elements support evaluation alone.
    g.Write<u32>(vtable + 4 * kSlotEvaluate, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }
  // A text operand whose description is `text`.
  u32 Described(const std::string& text) {
    // The text is found by the element's address, the r3 the describe fake receives. Evaluated as
    // a number the element gives 0 and raises the count, so a wrong path shows.
    const u32 element = Element(0.0f);
    descriptions[element] = text;
    return element;
  }
  float Execute(s32 kind) {
    // The kind lives at op + 12. Mode and operands are left alone, so successive calls reuse them.
    g.Write<s32>(op + 12, kind);
    return SystemOpExecute(g, op);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.first);
    return out;
  }
  std::vector<u8> Message() const {
    // With no message this gives an empty vector, so a comparison fails cleanly and an empty
    // optional is not dereferenced.
    const auto m = console::LastUserValueMessage();
    return m ? m->buffer : std::vector<u8>{};
  }
  static std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out;
    for (u32 w : words) {
      // Most significant byte first, the guest's order: 0x8001 becomes 00 00 80 01.
      for (int i = 3; i >= 0; --i) out.push_back(static_cast<u8>(w >> (8 * i)));
    }
    return out;
  }

  std::vector<std::pair<std::string, u32>> calls;
  std::map<u32, std::string> descriptions;
  u32 op = 0;
  u32 evaluations = 0;
};

// Kinds missing from the table must call none of the recorded routines, so a kind that starts
// acting by mistake fails here.
TEST_F(SystemOpTest, DispatcherKindsZeroToThirtyThree) {
  const std::map<u32, std::vector<std::string>> acting = {
      {0, {"shutdown"}}, {1, {"shutdown"}}, {31, {"shutdown"}}, {12, {"script request"}}, {17, {"select"}},
      {18, {"session switch"}}, {2, {"trace"}}, {5, {"trace"}}, {6, {"trace"}}, {8, {"trace"}}, {9, {"trace"}}};
  g.Write<u32>(op + 20, Element(3.9f));
  for (u32 kind = 0; kind <= 33; ++kind) {
    SCOPED_TRACE(kind);
    calls.clear();
    g.Write<u8>(kGammaDirty, 0);
    // 7 is neither of the two results kind 15 can store, so an untouched flag can be told from a
    // written one.
    g.Write<u8>(kOperandFlag, 7);
    g.Write<u32>(op + 12, kind);
    DispatchSystemOp(g, op);
    const auto found = acting.find(kind);
    EXPECT_EQ(Names(), found == acting.end() ? std::vector<std::string>{} : found->second);
    EXPECT_EQ(g.Read<u8>(kGammaDirty), kind == 14 ? 1u : 0u);
    // Operand A is 3.9 here and gives 1; the unset operand at the end of the test gives 0.
    EXPECT_EQ(g.Read<u8>(kOperandFlag), kind == 15 ? 1u : 7u);
  }
  // Kind 14 stores the operand unchanged, where kind 17 below truncates it.
  EXPECT_EQ(g.Read<float>(kGamma), 3.9f);
  // Kind 17 passes the truncated operand; -0.5 gives 0 and NaN the lowest integer.
  for (const auto& [value, index] : std::vector<std::pair<float, s32>>{{3.9f, 3}, {-0.5f, 0}, {kNaN, INT32_MIN}}) {
    calls.clear();
    g.Write<u32>(op + 20, Element(value));
    g.Write<u32>(op + 12, 17);
    DispatchSystemOp(g, op);
    // Asserted, because the next line reads the first entry.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(static_cast<s32>(calls[0].second), index);
  }
  // Kind 15 with operand A unset compares C0 with C0: 0.
  g.Write<u32>(op + 20, op | 1);
  g.Write<u32>(op + 12, 15);
  DispatchSystemOp(g, op);
  EXPECT_EQ(g.Read<u8>(kOperandFlag), 0u);
}

// Kind 27 awards the active user (2): the user alone is handed over, as the
// award's user and its id, queued (once) behind the request that runs.
TEST_F(SystemOpTest, KindTwentySevenAwardsTheActiveUser) {
  namespace pt = guest::platform::title;
  const auto award = [&] {
    g.Write<u32>(op + 12, 27);
    DispatchSystemOp(g, op);
  };
  // The pending byte stands for a request already running, so an award has to wait in the queue
  // where the test can count it.
  g.Write<u8>(pt::kAwardPending, 1);
  award();
  EXPECT_EQ(g.Read<u32>(pt::kAwardCount), 0u) << "awards are off";
  g.Write<u8>(pt::kAwardsEnabled, 1);
  award();
  award();
  // The second award matches the queued user and id and is dropped.
  EXPECT_EQ(g.Read<u32>(pt::kAwardCount), 1u) << "queued once";
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(pt::kAwardQueue), g.Read<u32>(pt::kAwardQueue + 4)}), (std::vector<u32>{2, 2}));
}

TEST_F(SystemOpTest, LeavingCopiesTheLaunchTargetAndOtherKindsGoToTheDispatcherAfterBothOperands) {
  EXPECT_EQ(Execute(0), 1.0f);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(kLaunchData)), "game:\\launch.xex");
  EXPECT_EQ(Names(), std::vector<std::string>{"shutdown"});
  calls.clear();
  g.Write<u32>(op + 20, Element(1.0f));
  g.Write<u32>(op + 24, Element(2.0f));
  EXPECT_EQ(Execute(27), 1.0f);
  // Execute evaluates A and B once each before it dispatches, although kind 27 takes its user from
  // the title data.
  EXPECT_EQ(evaluations, 2u);
  EXPECT_EQ(Execute(12), 1.0f);
  // Kind 27 left no entry, since awards are not enabled in this test, so the script request stands
  // alone.
  EXPECT_EQ(Names(), std::vector<std::string>{"script request"});
}

TEST_F(SystemOpTest, MarketplaceNeedsThePrivilegeAndFriendsRetryWhileThePlatformAnswersFive) {
  console::SetSystemUiScriptForTesting({.privilege = false});
  EXPECT_EQ(Execute(20), 0.0f);
  console::SetSystemUiScriptForTesting({.privilege = true});
  EXPECT_EQ(Execute(20), 1.0f);

  // Each 5 costs one full frame, in the order present, wait, swap, frame tables. Two of them give
  // the eight calls below, and the 0 then ends the loop.
  console::SetSystemUiScriptForTesting({.friends_answers = {5, 5, 0}});
  EXPECT_EQ(Execute(21), 1.0f);
  EXPECT_EQ(Names(), (std::vector<std::string>{"present", "wait", "swap", "frame tables", "present", "wait", "swap",
                                               "frame tables"}));
  calls.clear();
  for (s32 kind : {22, 23, 29, 30}) EXPECT_EQ(Execute(kind), 1.0f);  // no display: answered at once
  EXPECT_TRUE(calls.empty());
}

TEST_F(SystemOpTest, UserValuesReachTheKernelStandInWithTheirExactBuffers) {
  g.Write<u32>(op + 20, Element(7.9f));
  g.Write<u32>(op + 24, Element(-3.0f));
  EXPECT_EQ(Execute(24), 1.0f);
  // Kind 24 has a fixed context id, 0x8001, and takes its value from A: 7.9 is truncated to 7. B
  // does not appear in the message.
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 0x8001, 7}));
  EXPECT_EQ(console::UserContextValue(2, 0x8001), 7u);
  EXPECT_EQ(Execute(25), 1.0f);
  // Kind 25 takes the id from A and the value from B, so -3.0 arrives as 0xFFFFFFFD.
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 7, 0xFFFFFFFD}));

  struct Property {
    float id;
    std::vector<u8> value;
  };
  // The top hex digit of the id chooses how B is stored. The same -1.0 becomes a 32-bit integer
  // for 1, a sign-extended 64-bit integer for 2, a double for 3 and a float for 5.
  const std::vector<Property> properties = {
      {float(0x10000001), Words({0xFFFFFFFF})},
      {float(0x20000001), Words({0xFFFFFFFF, 0xFFFFFFFF})},
      {float(0x30000001), Words({0xBFF00000, 0})},  // -1.0 as a double
      {float(0x50000001), Words({0xBF800000})},     // -1.0 as a float
  };
  g.Write<u32>(op + 24, Element(-1.0f));
  for (const Property& p : properties) {
    SCOPED_TRACE(p.id);
    g.Write<u32>(op + 20, Element(p.id));
    EXPECT_EQ(Execute(26), 1.0f);
    // The expected id is read back from the float, which has 24 bits of precision:
    // float(0x10000001) is already 0x10000000. The top digit survives the rounding.
    const u32 id = static_cast<u32>(p.id);
    const std::vector<u8> message = Message();
    ASSERT_EQ(message.size(), 32u);
    u32 words[8];
    for (u32 i = 0; i < 8; ++i) words[i] = (message[4 * i] << 24) | (message[4 * i + 1] << 16) | (message[4 * i + 2] << 8) | message[4 * i + 3];
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[2] | words[3] | words[7], 0u);
    EXPECT_EQ(words[4], id);
    // Word 5 is the value's size in bytes, 4 or 8 depending on the form.
    EXPECT_EQ(words[5], p.value.size());
    EXPECT_EQ(console::UserPropertyValue(2, id), p.value);
  }
  // Another value form sets nothing and awards nothing.
  console::SetSystemUiScriptForTesting({});
  g.Write<u32>(op + 20, Element(float(0x70000000)));
  EXPECT_EQ(Execute(26), 1.0f);
  // The script reset above also drops the last message, so one left over from the property loop
  // cannot be mistaken for a new one.
  EXPECT_FALSE(console::LastUserValueMessage());
  EXPECT_TRUE(console::AwardedPictures().empty());

  g.Write<u32>(op + 20, Element(5.0f));
  EXPECT_EQ(Execute(28), 1.0f);
  ASSERT_EQ(console::AwardedPictures().size(), 1u);
  EXPECT_EQ(console::AwardedPictures()[0].user, 2u);
  // The operand is added to two bases: 5 gives 0x20000 + 5 and 0x10000 + 5.
  EXPECT_EQ(console::AwardedPictures()[0].image_a, 0x20005u);
  EXPECT_EQ(console::AwardedPictures()[0].image_b, 0x10005u);

  // A NaN operand is the lowest integer.
  g.Write<u32>(op + 20, Element(kNaN));
  EXPECT_EQ(Execute(25), 1.0f);
  // The NaN becomes id 0x80000000. B is still the -1.0 set before the property loop, and
  // 0xFFFFFFFD + 2 is 0xFFFFFFFF, or -1.
  EXPECT_EQ(console::UserContextValue(2, 0x80000000), 0xFFFFFFFDu + 2u);
}

TEST_F(SystemOpTest, TextModeReadsTheLeadingIntegerOfADescription) {
  // A mode of 1 at op + 16 makes the op read its operands from the text slots at 28 and 32 in
  // place of the numeric ones at 20 and 24.
  g.Write<u32>(op + 16, 1);
  // Text operand A absent: both operands stay 0, nothing is evaluated.
  g.Write<u32>(op + 24, Element(4.0f));
  EXPECT_EQ(Execute(25), 1.0f);
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Execute(24), 1.0f);
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 0x8001, 0}));
  // The numeric operand B was set to 4.0, yet a missing text A ends the reading before B is looked
  // at.
  EXPECT_EQ(evaluations, 0u);

  // Parsing stops at the first character that is not a digit, so "12abc" gives 12.
  g.Write<u32>(op + 28, Described("12abc"));
  EXPECT_EQ(Execute(25), 1.0f);  // B from the absent text operand B: 0
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 12, 0}));
  // Leading spaces are skipped and the sign is kept: -40 is 0xFFFFFFD8.
  g.Write<u32>(op + 32, Described("  -40"));
  EXPECT_EQ(Execute(25), 1.0f);
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 12, 0xFFFFFFD8}));
  // An id given as text keeps all its digits, where a float operand would round 0x10000002 to
  // 0x10000000.
  g.Write<u32>(op + 28, Described(std::to_string(0x10000002)));
  EXPECT_EQ(Execute(26), 1.0f);  // the value from numeric operand B
  // The 4 is numeric operand B, set at the start. Kind 26 reads it from there even in text mode,
  // though text operand B holds -40.
  EXPECT_EQ(console::UserPropertyValue(2, 0x10000002), Words({4}));
  // Text without a leading integer counts as 0, but A is present, so B is still read. That differs
  // from a missing A, which leaves both at 0.
  g.Write<u32>(op + 28, Described("x1"));
  EXPECT_EQ(Execute(25), 1.0f);
  EXPECT_EQ(Message(), Words({2, 0, 0, 0, 0, 0xFFFFFFD8}));
}

TEST_F(SystemOpTest, KindThirtySixSignalsTheBackgroundWorker) {
  auto& signal = env.AddFake("signal");
  const u32 vtable = env.Alloc(16), worker = env.Alloc(16);
  // The signal is the second vtable entry, at offset 4.
  g.Write<u32>(vtable + 4, signal.address());
  g.Write<u32>(worker, vtable);
  env.FakeAt(kWorkerInstance, "instance").Returns(worker);
  EXPECT_EQ(Execute(36), 1.0f);
  ASSERT_EQ(signal.calls().size(), 1u);
  // The worker the instance routine returned must come back as the first argument of its own
  // method.
  EXPECT_EQ(signal.calls()[0].r[0], worker);
}

TEST_F(SystemOpTest, DescribeTextsExactly) {
  // The output is pieced together from these title texts: "!" fills the %s, "?" marks an unset
  // numeric operand and "(none)" a missing text operand.
  env.PutTitleText(0x8200AE3C, "<sys%s ");
  env.PutTitleText(0x82000ACC, "!");
  env.PutTitleText(0x82000D54, "(none)");
  env.PutTitleText(0x8200A348, "?");
  env.PutTitleText(0x82008C6C, ", ");
  env.PutTitleText(0x8200907C, ">");
  // An operand that appends its description, and a text operand whose name
  // holds a format directive.
  auto& describe = env.AddFake().Does([this](PPCContext& c, u8*) {
    // This appends, so the output must already hold terminated text when the operand is described.
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "1.5");
  });
  auto& name = env.AddFake().Does([this](PPCContext& c, u8*) {
    // The name overwrites its buffer, unlike the appending description. Its %s must come out
    // unchanged, which fails if the name is ever used as a format.
    std::strcpy(reinterpret_cast<char*>(g.Host(c.r4.u32)), "a%sb");
  });
  const u32 vtable = env.Alloc(128);
  g.Write<u32>(vtable + 4 * 25, describe.address());
  // One element fills both roles, so the output shows which entry was called: "1.5" comes from
  // slot 25 and "a%sb" from slot 7.
  g.Write<u32>(vtable + 4 * 7, name.address());
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, vtable);

  struct Case {
    u32 kind, mode;
    bool a, b, ta, tb;
    std::string text;
  };
  // Kind 3 shows no operand even with all four set; 14 shows one and 11 two. In text mode 25 takes
  // both from the text slots, 26 takes B from the numeric slot, and 24 shows A alone, as "(none)"
  // although the numeric A is set.
  const std::vector<Case> cases = {
      {3, 0, true, true, true, true, "<sys! >"},
      {14, 0, true, true, false, false, "<sys! 1.5>"},
      {14, 0, false, false, false, false, "<sys! ?>"},
      {11, 0, true, false, false, false, "<sys! 1.5, ?>"},
      {25, 1, false, true, true, false, "<sys! a%sb, (none)>"},
      {25, 1, true, false, false, true, "<sys! (none), a%sb>"},
      {26, 1, false, true, true, true, "<sys! a%sb, 1.5>"},
      {24, 1, true, true, false, false, "<sys! (none)>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g.Write<u32>(op + 12, c.kind);
    g.Write<u32>(op + 16, c.mode);
    g.Write<u32>(op + 20, c.a ? element : op | 1);
    g.Write<u32>(op + 24, c.b ? element : op | 1);
    g.Write<u32>(op + 28, c.ta ? element : op | 1);
    g.Write<u32>(op + 32, c.tb ? element : op | 1);
    const u32 out = env.Alloc(512);
    SystemOpDescribe(g, op, out);
    EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(out)), c.text.c_str());
  }
  // Whether an operand shows is the listed-kind test's answer, asked at its
  // address with the op.
  auto& listed = env.FakeAt(AddressOf(guest::script::routine::IsListedKind), "listed").Returns(0);
  g.Write<u32>(op + 12, 14);
  const u32 out = env.Alloc(512);
  SystemOpDescribe(g, op, out);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(out)), "<sys! >");
  ASSERT_EQ(listed.calls().size(), 1u);
  EXPECT_EQ(listed.calls()[0].r[0], op);
}

// ---------------------------------------------------------------------------

using testing::kLeafValue;
using testing::kMarker;
using testing::Writer;

// Loading runs against written chunks, so this fixture builds on the load test base and not on the
// one above.
class SystemOpLoadTest : public testing::OpLoadTest {
 protected:
  u32 NewOp() { return OpLoadTest::NewOp(36, 0x8200ADD0, {20, 24, 28, 32}); }
  // A reference with no object: the empty reference record.
  static void NoReference(Writer& w) { w.Word(core::kNoClassId); }
  // The fields grow with the version and must be written in the order they are loaded: kind, then
  // operand A from 2, and from 5 the mode, operand B and two empty references for the text
  // operands. Versions 0 and 7 follow the same steps, so a refused chunk still has contents to
  // pass over.
  void Chunk(Writer& w, u32 version, u32 kind) {
    const size_t c = w.Begin(version);
    OpBase(w);
    w.Word(kind);
    if (version >= 2) MemberChunk(w, 0xA0);
    if (version == 3) w.Word(0xBADBAD);  // passed over
    if (version >= 5) {
      w.Word(1);
      MemberChunk(w, 0xB0);
      NoReference(w);
      NoReference(w);
    }
    w.End(c);
  }
  float Constant(u32 slot_word) {
    // Takes the element's address, not the slot's. The vtable check tells a constant made by the
    // upgrade from a loaded leaf; the value sits at offset 8.
    EXPECT_EQ(g.Read<u32>(slot_word), 0x82009FE8u);
    return g.Read<float>(slot_word + 8);
  }
};

TEST_F(SystemOpLoadTest, VersionsOneToSixAndTheScreenSizeUpgrade) {
  struct Case {
    u32 version, kind;
    bool loads;
    u32 kind_after;
    float a, b;  // 0: the loaded or unset operand
  };
  // Before version 6, kinds 11, 12, 13 and 16 each stood for one screen size and load as kind 11
  // with width and height as constants: 12 becomes 11 with 800 and 600. Version 6 keeps 12 as it
  // is, and kind 14 is not converted in version 5 either.
  const std::vector<Case> cases = {
      {0, 1, false, 0, 0, 0},     {7, 1, false, 0, 0, 0},       {1, 4, true, 4, 0, 0},
      {2, 12, true, 11, 800, 600}, {3, 11, true, 11, 640, 480}, {4, 13, true, 11, 1024, 1024},
      {5, 16, true, 11, 1280, 1024}, {5, 14, true, 14, 0, 0},  {6, 12, true, 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Writer w;
    w.Header();
    Chunk(w, c.version, c.kind);
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const u32 o = NewOp();
    EXPECT_EQ(SystemOpLoadVersioned(g, o, handle, heap), c.loads ? 1u : 0u);
    // The marker follows the chunk, so reading it proves the load ended exactly at the chunk's
    // end, for refused versions too.
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
    // A refused load leaves the new op's kind at 0, although the chunk holds 1.
    EXPECT_EQ(g.Read<u32>(o + 12), c.kind_after);
    const u32 a = g.Read<u32>(o + 20), b = g.Read<u32>(o + 24);
    if (c.a != 0) {
      EXPECT_EQ(Constant(a), c.a);
      EXPECT_EQ(Constant(b), c.b);
      // The constant's second word points back to the op that holds it.
      EXPECT_EQ(g.Read<u32>(a + 4), o);
      // The upgrade replaced any operands the chunk held, so the leaf checks below do not apply.
      continue;
    }
    // A is unset exactly when the load was refused or the version has no operand A; B follows the
    // same rule from version 5.
    EXPECT_EQ(a == (o | 1), !c.loads || c.version < 2);
    if (c.loads && c.version >= 2) {
      EXPECT_EQ(g.Read<u32>(a + kLeafValue), 0xA0u);
    }
    EXPECT_EQ(b == (o | 1), !c.loads || c.version < 5);
    if (c.loads && c.version >= 5) {
      EXPECT_EQ(g.Read<u32>(b + kLeafValue), 0xB0u);
      // The 1 written ahead of operand B ends up as the op's mode.
      EXPECT_EQ(g.Read<u32>(o + 16), 1u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
