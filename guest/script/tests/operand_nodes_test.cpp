// The operand nodes over recording operand elements: each element answers
// its float (slot 13 in f1) and its word (slot 13 in r3), notes the order in
// which it is evaluated and the argument it is given, and writes its text
// for the name, describe and one-line slots. Title constants are set to test
// values; archives come from the archive writer.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/console/system_services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/math/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/title_data.h"
#include "guest/script/nodes/embedded_record_layouts.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/nodes/query_nodes.h"
#include "guest/script/services/session_state.h"
#include "guest/script/save/title_data.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script::nodes {
namespace {

namespace core_title = ::corvale::guest::core::title;
using testing::kLeafClassId;
using testing::Writer;

// Address in title memory of the recording elements' table. It holds 26 words, 0x68 bytes, so it
// ends at 0x82007A68. Other tables in these tests start at 0x82007B00, 0x82007B80, 0x82007C00,
// 0x82007D00 and 0x82007E00; a new table must not overlap another one that the same test uses.
constexpr u32 kElementVtable = 0x82007A00;
// An ordered comparison with a quiet NaN is false, so a row holding one tells `a <= b` from `!(a >
// b)`: with a NaN the first gives 0 and the second gives 1. The case tables use it to pin which of
// the two forms a node computes.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// SetUp writes these to the title constants that the wrapping nodes read, and Reference112 wraps
// with the same names. Changing one here moves both sides together, but the literal expectations
// in the tables, such as 181 - 360, would have to follow by hand.
constexpr float kHalfRange = 180.0f, kPeriod = 360.0f, kLowBound = -180.0f;

// The element layout that the fakes share is 24 bytes: +0 table, +4 owner word, +8 float answer,
// +12 id, +16 word answer, +20 address of its 8-bit text. A fake finds its element through r3, so
// one set of fakes serves any number of elements, and a change to the layout must be made in
// Element and in the fakes together.
class OperandNodesTest : public testing::ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Answers 1 without reading anything from the stream. NodeChunk matches this: the innermost
    // chunk of the base levels that it writes is empty, so there are no name bytes that would be
    // left unread.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
    // One fake serves both kinds of caller: the float goes to f1 and the word to r3. The element
    // address has to be taken from r3 first, because the last statement overwrites r3 with the
    // word answer.
    auto& evaluate = env.AddFake("evaluate").Does([this](PPCContext& ctx, u8*) {
      const u32 e = static_cast<u32>(ctx.r3.u64);
      order.push_back(g.Read<u32>(e + 12));
      // r4 is recorded as the caller left it, whether or not that caller passes an argument. This
      // is what lets a test show that a node leaves the register alone.
      arguments.push_back(static_cast<u32>(ctx.r4.u64));
      ctx.f[1] = g.Read<float>(e + 8);
      ctx.r3.u64 = g.Read<u32>(e + 16);
    });
    // Appends to the text already at r4 instead of overwriting it, so the describe tests see the
    // pieces in the order written. It searches for the terminator first, which means that the
    // buffer must hold a zero before the call; EmptyText provides that. There is no bound, so the
    // buffer must have room for the element's text.
    auto& text = env.AddFake("text").Does([this](PPCContext& ctx, u8*) {
      const u32 e = static_cast<u32>(ctx.r3.u64), to = static_cast<u32>(ctx.r4.u64);
      u32 end = to;
      while (g.Read<u8>(end) != 0) ++end;
      // The loop has no condition of its own: the terminator is written like any other byte and
      // then ends the loop, so the result is terminated even when the element's text is empty.
      for (u32 from = g.Read<u32>(e + 20);; ++from, ++end) {
        const u8 c = g.Read<u8>(from);
        g.Write<u8>(end, c);
        if (c == 0) break;
      }
    });
    // The describe slot writes a wide text.
    auto& wide = env.AddFake("wide text").Does([this](PPCContext& ctx, u8*) {
      const u32 e = static_cast<u32>(ctx.r3.u64);
      u32 end = static_cast<u32>(ctx.r4.u64);
      while (g.Read<u16>(end) != 0) end += 2;
      // The source is 8-bit and the destination 16-bit, so the source moves by one and the
      // destination by two. "ab" becomes the units 0x0061, 0x0062 and 0, six bytes in total.
      for (u32 from = g.Read<u32>(e + 20);; ++from, end += 2) {
        const u8 c = g.Read<u8>(from);
        g.Write<u16>(end, c);
        if (c == 0) break;
      }
    });
    // The highest slot used is 25, hence 26 entries. Slots that are not set stay 0, so they lead
    // to no fake. Slots 1 and 9 are the leaf class's clone and delete routines, so a node that
    // copies or releases an element runs the same routines as it does for an object from NewLeaf.
    std::vector<u32> slots(26, 0);
    slots[7] = slots[25] = text.address();
    slots[14] = wide.address();
    slots[13] = evaluate.address();
    slots[1] = testing::kLeafClone;
    slots[9] = testing::kLeafDelete;
    const u32 table = kElementVtable;
    for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(table + 4 * i, slots[i]);
    // A test that needs another value for one of these constants writes it in its own body, which
    // runs after this. The zero constant is not among them: the tests that care about it set it to
    // a value such as -7.5, so that an answer taken from the constant cannot be confused with a
    // literal 0.
    env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, kHalfRange);
    env.PutTitle<float>(core_title::kMathConstHeadingWrap, kPeriod);
    env.PutTitle<float>(core_title::kMathConstHeadingThreshold, kLowBound);
    env.PutTitle<float>(core_title::kSmoothStepC3, 3.0f);
    env.PutTitle<float>(core_title::kFloatTwo, 2.0f);
    env.PutTitle<float>(core_title::kFloatHalf, 0.5f);
    env.PutTitle<float>(core_title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(core_title::kRandomTripleScale, 0x1p-32f);
    // The two angle factors are powers of two, so scaled arguments are exact and can be compared
    // with ==. A sine of 8 must reach the routine as 8 * 0.25 = 2, and an arc tangent answer of
    // 0.125 must leave the math node as 0.125 * 4 = 0.5.
    env.PutTitle<float>(guest::math::title::kMathConstAngleFactor, 0.25f);
    env.PutTitle<float>(core_title::kMathConstInvAngleFactor, 4.0f);
    // Scale, slope and double differ from each other so that each shows which constant a function
    // code used: 0.37 * 10 = 3.7 is answered as 3 for code 12, 2 * 100 = 200 is the remainder's
    // first argument for code 13, and 7 is its second.
    env.PutTitle<float>(guest::script::title::kMathNodeScale, 10.0f);
    env.PutTitle<float>(guest::render::title::kPanSlopeA, 100.0f);
    env.PutTitle<double>(guest::script::title::kMathNodeDouble, 7.0);
  }

  // An operand element with a float and a word answer and a text.
  u32 Element(float value, u32 id, u32 word = 0, const std::string& text = "") {
    const u32 e = world.Alloc(world.ArenaOf(heap), 24);
    g.Write<u32>(e, kElementVtable);
    // +4 is the word that ownership uses. Loading an operand stores the owning node there, and
    // giving an operand up leaves this word in the slot with its low bit set. 0x4444 is a plain
    // value with a clear low bit.
    g.Write<u32>(e + 4, 0x4444);
    g.Write<float>(e + 8, value);
    g.Write<u32>(e + 12, id);
    g.Write<u32>(e + 16, word);
    const u32 t = env.Alloc(static_cast<u32>(text.size()) + 1);
    // The loop runs one past the text to write the terminator, so +20 points at readable memory
    // even for an empty text and the text fakes need no null test.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u8>(t + static_cast<u32>(i), i < text.size() ? text[i] : 0);
    g.Write<u32>(e + 20, t);
    return e;
  }
  // Clears by words, so the size must be a multiple of 4. The operand slots come out as 0, which
  // the nodes take as empty. The creators leave an empty slot as `node | 1` instead; tests that
  // check for that form write it themselves.
  u32 Node(u32 size) {
    const u32 node = world.Alloc(world.ArenaOf(heap), size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(node + i, 0);
    return node;
  }
  // A node with an operand array at `array` holding the given elements.
  void Fill(u32 node, u32 array, const std::vector<u32>& elements) {
    // Reads the array address from the node, so the constructor that makes the array must have
    // run. The slots are written directly: the count is not checked, an old entry is not released,
    // and the element's owner word is not updated.
    const u32 data = g.Read<u32>(node + array);
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), elements[i]);
  }
  std::string Text(u32 at) {
    std::string s;
    for (u8 c; (c = g.Read<u8>(at)) != 0; ++at) s.push_back(static_cast<char>(c));
    return s;
  }
  // Writes just the first byte, which is what an appending describer looks for. Tests whose
  // operands describe themselves in hundreds of characters pass 2048 to leave room for the whole
  // result.
  u32 EmptyText(u32 size = 1024) {
    const u32 t = env.Alloc(size);
    g.Write<u8>(t, 0);
    return t;
  }
  // The handle is the address of a word that holds the stream, so it is read once before the call.
  // The load tests compare the position with the archive's size: a refused version must also end
  // at the end of its chunk, or whatever follows in an archive would be read from the wrong place.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }
  // An archive of one node chunk: the base levels that the version-1 node
  // base reads, then what `fields` writes.
  template <class Fields>
  static Writer NodeChunk(u32 version, Fields&& fields) {
    // Begin returns the mark that End needs to close that chunk, so nested chunks are closed
    // innermost first. The result is header, chunk(version){ chunk(1){ chunk(1){} }, fields }: the
    // version under test belongs to the outermost chunk, while the base levels stay at 1 and load
    // the same way in each test.
    Writer w;
    w.Header();
    const size_t e = w.Begin(version);
    const size_t outer = w.Begin(1);
    w.End(w.Begin(1));
    w.End(outer);
    fields(w);
    w.End(e);
    return w;
  }
  // An object record of the leaf class holding `value`.
  static void LeafObject(Writer& w, u32 value) {
    // The class id comes first, since the loader has to know which class to create before it can
    // read that class's chunk.
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }

  // Both lists grow across evaluations. A test that checks one evaluation clears them after
  // building its nodes and before the call; some tests instead check the ids of several
  // evaluations in one list.
  std::vector<u32> order;
  std::vector<u32> arguments;
};

// Compares bit patterns, so 0.0 and -0.0 differ, which == would hide. Two NaNs match only with the
// same bits, so tables that expect a NaN also accept the case where isnan holds for both sides.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// ---------------------------------------------------------------------------
// Class111

TEST_F(OperandNodesTest, TheBinaryOperatorAppliesEachCodeAndEvaluatesBOnlyWhereItMust) {
  // Codes 0 and 1 are logical and/or, where any value but zero counts as true, a NaN included.
  // Codes 2 to 7 compare, 8 to 11 are arithmetic, with a division by zero answering 0, 12 and 13
  // take the smaller and the larger, 14 is the power (2 to the 3 is 8), 15 the remainder and 16
  // the wrapped difference.
  const struct {
    u32 code;
    // The NaN rows fix the direction of each test. Code 3 answers 1 for (NaN, 2), so it is "not
    // greater" and not "less or equal"; code 5 is likewise "not less". Codes 12 and 13 fall to b
    // when the comparison fails: (1, NaN) gives NaN and (NaN, 2) gives 2.
    float a, b, expected;
    // False in two situations. Code 0 with a = 0 and code 1 with a = 3 are settled by the first
    // operand, and an unknown code such as 17 or 0xFFFFFFFF answers 0 after evaluating just the
    // first.
    bool b_evaluated;
  } cases[] = {
      {0, 0.0f, 5.0f, 0.0f, false}, {0, 2.0f, 5.0f, 1.0f, true},   {0, 2.0f, 0.0f, 0.0f, true},
      {0, kNaN, kNaN, 1.0f, true},  {1, 3.0f, 0.0f, 1.0f, false},  {1, 0.0f, 0.0f, 0.0f, true},
      {1, 0.0f, kNaN, 1.0f, true},  {2, 1.0f, 2.0f, 1.0f, true},   {2, kNaN, 2.0f, 0.0f, true},
      {3, 2.0f, 2.0f, 1.0f, true},  {3, 3.0f, 2.0f, 0.0f, true},   {3, kNaN, 2.0f, 1.0f, true},
      {4, 2.0f, 2.0f, 1.0f, true},  {4, kNaN, kNaN, 0.0f, true},   {5, 1.0f, 2.0f, 0.0f, true},
      {5, 1.0f, kNaN, 1.0f, true},  {6, 3.0f, 2.0f, 1.0f, true},   {6, 3.0f, kNaN, 0.0f, true},
      {7, 2.0f, 2.0f, 0.0f, true},  {7, kNaN, 2.0f, 1.0f, true},   {8, 1.5f, 2.25f, 3.75f, true},
      {9, 1.5f, 2.25f, -0.75f, true}, {10, 1.5f, 2.5f, 3.75f, true}, {11, 1.0f, 3.0f, 1.0f / 3.0f, true},
      {11, 5.0f, 0.0f, 0.0f, true}, {12, 1.0f, 2.0f, 1.0f, true},  {12, 1.0f, kNaN, kNaN, true},
      {13, 1.0f, 2.0f, 2.0f, true}, {13, kNaN, 2.0f, 2.0f, true},  {14, 2.0f, 3.0f, 8.0f, true},
      {15, 7.0f, 3.0f, 1.0f, true}, {15, 7.0f, 0.0f, 0.0f, true},  {15, -7.0f, 3.0f, -1.0f, true},
      // The wrapped difference d = b - a: within the threshold it stays,
      // past it the period is subtracted, below minus it added.
      {16, 10.0f, 190.0f, 180.0f, true}, {16, 10.0f, 191.0f, 181.0f - 360.0f, true},
      {16, 191.0f, 10.0f, -181.0f + 360.0f, true}, {16, 190.0f, 10.0f, -180.0f, true},
      {17, 1.0f, 2.0f, 0.0f, false}, {0xFFFFFFFF, 1.0f, 2.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    const u32 node = Node(20);
    // The constructor has to run before Fill, because it makes the two-slot array that Fill writes
    // through. A fresh node for each row keeps one row's operands out of the next.
    Class111Construct(g, node, 0x5555);
    Fill(node, 12, {Element(c.a, 1), Element(c.b, 2)});
    g.Write<u32>(node + 8, c.code);
    order.clear();
    arguments.clear();
    // The third argument is an arbitrary pattern. The operands must receive it unchanged, which
    // the loop over `arguments` checks for whichever operands were evaluated.
    const float r = Class111Evaluate(g, node, 0xABCD0123);
    EXPECT_TRUE(SameFloat(r, c.expected) || (std::isnan(r) && std::isnan(c.expected)))
        << "code " << c.code << " a " << c.a << " b " << c.b << ": " << r;
    // The order matters as well as the count: a is evaluated before b, and a short-circuited row
    // must list a alone.
    const std::vector<u32> expected_order = c.b_evaluated ? std::vector<u32>{1, 2} : std::vector<u32>{1};
    EXPECT_EQ(order, expected_order) << "code " << c.code;
    for (const u32 argument : arguments) EXPECT_EQ(argument, 0xABCD0123u) << "code " << c.code;
  }
}

// An operand's value is f1 as its evaluate leaves it, as the title's callers
// compute with the register: a double that is no single is not rounded to
// one first (here it takes b + a past the tie that the rounded operand would
// sit on). And the node computes in the scalar mode whatever mode the
// evaluate leaves: a sum of two denormal singles stays a denormal.
TEST_F(OperandNodesTest, AnOperandIsTheRegistersValueAndTheNodeComputesInTheScalarMode) {
  struct Case {
    const char* what;
    // A double, because the register holds one. Element stores a single at +8 and could not carry
    // 1 + 2^-40, which is why this test uses its own evaluate.
    double a;  // what the raw evaluate leaves in f1
    float b;
    bool vector_mode;  // the evaluate leaves the vector mode in force
    float expected;    // b + a rounded to single
  };
  // Singles just above 1 are 2^-23 apart, so 1 + 2^-24 lies halfway and rounds to the even
  // neighbour, 1. With a = 1 + 2^-40 the sum is past halfway and rounds to 1 + 2^-23; an a rounded
  // to single first would give 1. 2^-140 lies below the smallest normal single, 2^-126, and so
  // does the sum 2^-139.
  const float tie = std::ldexp(1.0f, -24), tiny = std::ldexp(1.0f, -140);
  const Case cases[] = {
      {"a double past a tie", 1.0 + std::ldexp(1.0, -40), tie, false, 1.0f + std::ldexp(1.0f, -23)},
      {"a denormal single in the vector mode", tiny, tiny, true, std::ldexp(1.0f, -139)},
  };
  double left = 0;
  bool leave_vector_mode = false;
  // Captures `left` and `leave_vector_mode` by reference, so the loop changes what the evaluate
  // leaves without building a new fake. It records no order.
  auto& raw = env.AddFake("raw evaluate").Does([&](PPCContext& ctx, u8*) {
    ctx.f[1] = left;
    if (leave_vector_mode) EnterVectorFloatMode(ctx);
  });
  constexpr u32 kRawVtable = 0x82007C00;
  for (u32 i = 0; i < 26; ++i) env.PutTitle<u32>(kRawVtable + 4 * i, i == 13 ? raw.address() : 0u);
  // With this bit of the PowerPC vector status register set, vector arithmetic takes denormals as
  // zero. Entering the vector mode with it set is therefore what would turn the 2^-139 sum into 0
  // if the node did not compute in the scalar mode.
  g.ctx.vscr_nj = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    left = c.a, leave_vector_mode = c.vector_mode;
    const u32 node = Node(20);
    Class111Construct(g, node, 0x5555);
    const u32 a = Element(0.0f, 1);
    // Replacing the table turns the recording element into one that runs the raw evaluate. Its own
    // float, 0, is then no longer what reaches the node.
    g.Write<u32>(a, kRawVtable);
    Fill(node, 12, {a, Element(c.b, 2)});
    g.Write<u32>(node + 8, 8);  // b + a
    // Compared as integers because a float comparison could itself run with denormals taken as
    // zero, and would then accept 0 for 2^-139.
    EXPECT_EQ(std::bit_cast<u32>(Class111Evaluate(g, node, 0)), std::bit_cast<u32>(c.expected));
  }
}

// Setting the zero constant to -0.5 makes its use visible. With a = 2 and b empty, a - b is 2 -
// (-0.5) = 2.5, while a literal zero would give 2. With both operands empty the two constants
// cancel to 0.
TEST_F(OperandNodesTest, TheBinaryOperatorTakesAMissingOrEmptyOperandAsZeroAndReportsItsResultKind) {
  env.PutTitle<float>(core_title::kFloatZero, -0.5f);  // the zero constant, not 0.0
  const u32 node = Node(20);
  EXPECT_EQ(Class111Construct(g, node, 0x5555), node);
  EXPECT_EQ(g.Read<u32>(node), guest::script::title::kClass111Vtable);
  EXPECT_EQ(g.Read<u32>(node + 4), 0x5555u);
  // The word after the array pointer holds the node itself, as the array's owner.
  EXPECT_EQ(g.Read<u32>(node + 16), node);
  const u32 data = g.Read<u32>(node + 12);
  ASSERT_NE(data, 0u);
  // The word before the data holds the count in its low 30 bits; the top two bits are flags, so
  // they are masked off. Here and elsewhere the tests write counts with flag bits set to show that
  // the nodes mask them too.
  EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 2u);
  EXPECT_EQ(g.Read<u32>(data), 0u);
  EXPECT_EQ(g.Read<u32>(data + 4), 0u);
  g.Write<u32>(node + 8, 9);  // a - b
  EXPECT_EQ(Class111Evaluate(g, node, 0), 0.0f) << "two empty slots";
  g.Write<u32>(data, Element(2.0f, 1));
  // A slot whose low bit is set owns nothing, whatever address the other bits hold, and counts as
  // empty.
  g.Write<u32>(data + 4, node | 1);  // an unset slot owns nothing
  EXPECT_EQ(Class111Evaluate(g, node, 0), 2.5f);
  // An array that an archive left with one entry: b is the zero constant.
  g.Write<u32>(data - 4, 0xC0000001);
  EXPECT_EQ(Class111Evaluate(g, node, 0), 2.5f);
  // With a null array there is not even a count to read, so both operands become the constant and
  // the difference is 0.
  g.Write<u32>(node + 12, 0);
  EXPECT_EQ(Class111Evaluate(g, node, 0), 0.0f) << "no array at all";

  // Runs past 16 so that the unknown codes 17 and 18 are covered. The smaller, the larger, the
  // power and the wrapped difference answer 11; the comparisons, the other arithmetic and the
  // unknown codes answer 3.
  for (u32 code = 0; code <= 18; ++code) {
    g.Write<u32>(node + 8, code);
    const u32 kind = code == 12 || code == 13 || code == 14 || code == 16 ? 11 : 3;
    EXPECT_EQ(Class111GetResultKind(g, node), kind) << code;
  }
  g.Write<u32>(node + 8, 0xFFFFFFFF);
  EXPECT_EQ(Class111GetResultKind(g, node), 3u);
}

TEST_F(OperandNodesTest, TheBinaryOperatorLoadsItsCodeAndBothOperandsFromAVersionOneChunk) {
  // Version 2 carries the same bytes as version 1. The load must answer 0 and leave the node as
  // constructed, yet still move the stream to the end of the chunk.
  for (const u32 version : {1u, 2u}) {
    const Writer w = NodeChunk(version, [](Writer& w) {
      w.Word(13);
      LeafObject(w, 7);
      LeafObject(w, 9);
    });
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 node = Node(20);
    Class111Construct(g, node, 0x5555);
    const u32 handle = Open(w, "op" + std::to_string(version) + ".arc");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Class111Load(g, node, handle, heap), version == 1 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    const u32 data = g.Read<u32>(node + 12);
    if (version == 1) {
      EXPECT_EQ(g.Read<u32>(node + 8), 13u);
      const u32 a = g.Read<u32>(data), b = g.Read<u32>(data + 4);
      ASSERT_NE(a, 0u);
      ASSERT_NE(b, 0u);
      EXPECT_EQ(g.Read<u32>(a + testing::kLeafValue), 7u);
      EXPECT_EQ(g.Read<u32>(b + testing::kLeafValue), 9u);
      // Loading makes the node the owner by writing its address to the operand's +4.
      EXPECT_EQ(g.Read<u32>(a + 4), node) << "the node owns its operands";
    } else {
      EXPECT_EQ(g.Read<u32>(node + 8), 0u);
      EXPECT_EQ(g.Read<u32>(data), 0u);
      EXPECT_EQ(g.Read<u32>(data + 4), 0u);
    }
  }
}

TEST_F(OperandNodesTest, TheSizedFormsLoadOnlyTheElementsTheArrayHolds) {
  const u32 node = Node(20);
  Class111Construct(g, node, 0x5555);
  const u32 a = NewLeaf(1), b = NewLeaf(2);
  Fill(node, 12, {a, b});
  Writer w;
  w.Header();
  const u32 handle = Open(w, "sized.arc");
  Class111LoadSized(g, node, handle);
  const u32 data = g.Read<u32>(node + 12);
  // Shortens the array to one entry although the second slot still holds its leaf. The second pass
  // must follow the count and not the slots, so the log gains "leaf 1 sized" and nothing for leaf
  // 2.
  g.Write<u32>(data - 4, 1);  // an archive's short array
  Class111LoadSized(g, node, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 2 sized", "leaf 1 sized"}));
}

// ---------------------------------------------------------------------------
// Class112

// The host reference: every step rounded to single precision, the fused
// steps rounded once.
float Fused(float a, float b, float c) { return static_cast<float>(qel::FusedMultiplyAdd(double{a}, double{b}, double{c})); }

// Comparisons are written negated where a NaN must take a set branch: `!(a > b)` is true for a NaN
// and `a <= b` is not. Rewriting one into its seemingly equal form changes the NaN rows.
// Intermediate results stay single, because the node is compared with this bit for bit.
float Reference112(u32 kind, u32 options, float a, float b, float c) {
  const float A = 0.0f, B = 1.0f;
  switch (kind) {
    // Clamps a to b..c: 5 in 1..9 stays 5, 12 gives 9 and a NaN gives b. The lower bound is tested
    // first and wins, so a = 0 with b = 1 and c = -3 gives 1 although c lies below it.
    case 0: return !(a > b) ? b : !(c > a) ? c : a;
    // Blends from b at a = 0 towards c at a = 1. The difference c - b is rounded to single first;
    // the multiplication and the addition then share one rounding.
    case 1: return Fused(c - b, a, b);
    case 2: {
      // Option bit 0 makes the lower bound exclusive and bit 1 the upper. With a = b = c = 2 and
      // no options both bounds pass and the answer is 1; with bit 0 set, a = b = 2 fails the lower
      // test, and the node then does not evaluate c, as the row's {1, 2} shows. A NaN passes both
      // inclusive forms.
      const bool lower = (options & 1) ? a > b : !(b > a);
      const bool upper = (options & 2) ? c > a : !(a > c);
      return lower && upper ? B : A;
    }
    case 3: {
      const float d = b - a;
      float gap = std::fabs(d);
      // Takes the shorter way round. For 10 and 191 the difference 181 is past 180, so it becomes
      // |181 - 360| = 179, which is within a tolerance of 179 but not 178. With the two swapped,
      // -181 + 360 gives 179 as well.
      if (!(gap <= kHalfRange)) gap = std::fabs(d < A ? d + kPeriod : d - kPeriod);
      return !(gap > c) ? B : A;
    }
    // Wraps once in the manner of a counter: below b goes to c, above c goes to b, and between
    // them a stays. For b = 2 and c = 3, a = 1 gives 3, a = 5 gives 2 and a = 2.5 stays.
    case 4: return b > a ? c : !(a > c) ? a : b;
    case 5: {
      // The weight is limited to 0..1, with a NaN taken as 0. It runs the other way from kind 1: 0
      // gives c and 1 gives b. For a = 0.3, b = 0.1, c = 0.7 the result is about 0.7 * 0.7 + 0.3 *
      // 0.1 = 0.52, where the product s * b is rounded on its own.
      const float s = !(a > A) ? A : std::min(a, B);
      return Fused(c, B - s, s * b);
    }
    case 6: {
      // Equal bounds are tested before anything else, since they would divide by zero below. A
      // value at or under b, or a NaN, is 0. For b = 1 and c = 3, a = 1.5 gives 0.5 / 2 = 0.25.
      if (b == c || !(a > b)) return A;
      if (a >= c) return B;
      const float t = (a - b) / (c - b);
      return t < A ? A : t > B ? B : t;
    }
    case 7: {
      const float s = !(a > A) ? A : (B <= a ? B : a);
      const float d = c - b;
      // Turns the difference into the shorter way round before blending. For b = 170 and c = -170
      // it is -340, which becomes 20.
      const float x = !(std::fabs(d) > kHalfRange) ? d : !(A > d) ? d - kPeriod : d + kPeriod;
      // The weight s belongs to b: s = 1 gives b, s = 0 gives c. With a = 0.25, b = 170 and the
      // turned difference 20, v is 0.75 * 20 + 170 = 185, and the last step brings it back into
      // range as 185 - 360 = -175.
      const float v = Fused(B - s, x, A * s) + b;
      return v > kHalfRange ? v - kPeriod : v < kLowBound ? v + kPeriod : v;
    }
    // Chooses between two operands, and the node evaluates just the chosen one: a = 0 lists
    // elements 1 and 3, a = 1 lists 1 and 2.
    case 8: return a == A ? c : b;
    case 9: {
      if (b == c || !(a > b)) return A;
      if (a >= c) return B;
      const float t = (a - b) / (c - b);
      // The inner term is 3 - 2t, so this is t * t * (3 - 2t). For a = 1.7 between 1 and 3, t is
      // 0.35 and the result about 0.1225 * 2.3 = 0.282. The multiplications are nested in this
      // order because another grouping could round differently in the last bit.
      return t * (t * -Fused(t, 2.0f, -3.0f));
    }
    case 10: {
      // The same curve used as a blend, without limits on a. For a = 0.3, b = 1, c = 3 the factor
      // is 2.4, times 2 is 4.8, times 0.3 is 1.44, and the fused last step gives 1.44 * 0.3 + 1 =
      // 1.432.
      const float t1 = -Fused(2.0f, a, -3.0f);
      return Fused(t1 * (c - b) * a, a, b);
    }
  }
  return A;
}

TEST_F(OperandNodesTest, TheThreeOperandNodeMatchesASinglePrecisionReferenceAndEvaluatesOnlyItsOperands) {
  struct Case {
    u32 kind, options;
    float a, b, c;
    // Ids of the operands in the order they must be evaluated. The list is shorter than three
    // where a first test settles the result, and empty for an unknown kind, which must not touch
    // its operands.
    std::vector<u32> evaluated;
  };
  const std::vector<u32> all{1, 2, 3};
  const Case cases[] = {
      {0, 0, 5.0f, 1.0f, 9.0f, all}, {0, 0, 0.0f, 1.0f, -3.0f, all}, {0, 0, 12.0f, 1.0f, 9.0f, all},
      {0, 0, kNaN, 1.0f, 9.0f, all},
      // A lerp whose fused step differs from a separate multiply and add.
      {1, 0, 0.7622801065444946f, -2.987363576889038f, -0.32767683267593384f, all}, {1, 0, 0.7f, -1e7f, 3e7f, all},
      {2, 0, 2.0f, 2.0f, 2.0f, all}, {2, 1, 2.0f, 2.0f, 5.0f, {1, 2}}, {2, 1, 3.0f, 2.0f, 5.0f, all},
      {2, 2, 5.0f, 2.0f, 5.0f, all}, {2, 0, 1.0f, 2.0f, 5.0f, {1, 2}}, {2, 0, kNaN, 2.0f, 5.0f, all},
      {3, 0, 10.0f, 20.0f, 10.0f, all}, {3, 0, 10.0f, 191.0f, 179.0f, all}, {3, 0, 10.0f, 191.0f, 178.0f, all},
      {3, 0, 191.0f, 10.0f, 179.0f, all},
      {4, 0, 1.0f, 2.0f, 3.0f, all}, {4, 0, 5.0f, 2.0f, 3.0f, all}, {4, 0, 2.5f, 2.0f, 3.0f, all},
      {5, 0, -1.0f, 0.3f, 0.7f, all}, {5, 0, 0.3f, 0.1f, 0.7f, all}, {5, 0, 3.0f, 0.1f, 0.7f, all},
      {6, 0, 1.5f, 1.0f, 3.0f, all}, {6, 0, 0.5f, 1.0f, 3.0f, all}, {6, 0, 4.0f, 1.0f, 3.0f, all},
      {6, 0, 2.0f, 3.0f, 3.0f, all},
      {7, 0, 0.25f, 170.0f, -170.0f, all}, {7, 0, 0.75f, -170.0f, 170.0f, all}, {7, 0, 2.0f, 10.0f, 20.0f, all},
      {7, 0, 0.3f, 10.0f, 20.0f, all},
      {8, 0, 0.0f, 4.0f, 6.0f, {1, 3}}, {8, 0, 1.0f, 4.0f, 6.0f, {1, 2}},
      {9, 0, 1.7f, 1.0f, 3.0f, all}, {9, 0, 0.3f, 1.0f, 3.0f, all},
      {10, 0, 0.3f, 1.0f, 3.0f, all}, {10, 0, 0.9f, -2.0f, 7.5f, all},
      {11, 0, 1.0f, 2.0f, 3.0f, {}}, {0x80000000, 0, 1.0f, 2.0f, 3.0f, {}},
  };
  for (const Case& c : cases) {
    const u32 node = Node(24);
    // The vtable address is the constructor's last argument, so a test can give the node a table
    // of its own.
    EXPECT_EQ(Class112Construct(g, node, 0x5555, 0x82007B00), node);
    Fill(node, 16, {Element(c.a, 1), Element(c.b, 2), Element(c.c, 3)});
    // The options sit before the kind, at +8 and +12. The operand array pointer follows at +16,
    // one word later than in the binary operator.
    g.Write<u32>(node + 8, c.options);
    g.Write<u32>(node + 12, c.kind);
    order.clear();
    const float r = Class112Evaluate(g, node);
    const float expected = c.kind <= 10 ? Reference112(c.kind, c.options, c.a, c.b, c.c) : 0.0f;
    EXPECT_TRUE(SameFloat(r, expected) || (std::isnan(r) && std::isnan(expected)))
        << "kind " << c.kind << " " << c.a << " " << c.b << " " << c.c << ": " << r << " want " << expected;
    EXPECT_EQ(order, c.evaluated) << "kind " << c.kind;
  }
  // The fused lerp is what makes the second case differ from a plain one.
  const float a = 0.7622801065444946f, b = -2.987363576889038f, c = -0.32767683267593384f;
  // Guards the choice of numbers. If rounding the product and the sum separately gave the same
  // bits, the first kind 1 row could not tell a fused step from two separate ones.
  EXPECT_FALSE(SameFloat(Fused(c - b, a, b), static_cast<float>(static_cast<float>((c - b) * a) + b)));
}

// The binary operator bound at a test address, so that an operand that is
// one runs as a typed body.
GUEST_FUNCTION(0x823FD800, Class111Evaluate);

// The three-operand node gives its operands' evaluates no argument past the
// element: a binary operator among them takes the second argument register
// as the caller left it and hands it to its own operands.
TEST_F(OperandNodesTest, AnOperatorUnderTheThreeOperandNodeTakesTheSecondRegisterAsLeft) {
  constexpr u32 kOperatorVtable = 0x82007D00;
  // Slot 13 alone is filled, so `sum` can be evaluated as an operand and nothing else. The address
  // is the one at which Class111Evaluate is bound just above.
  for (u32 i = 0; i < 26; ++i) env.PutTitle<u32>(kOperatorVtable + 4 * i, i == 13 ? 0x823FD800u : 0u);
  const u32 sum = Node(20);
  Class111Construct(g, sum, 0x5555);
  g.Write<u32>(sum, kOperatorVtable);
  g.Write<u32>(sum + 8, 8);  // b + a
  // 1.5 + 2 makes 3.5 as operand a. Since 0.5 is not above it and it is not above 9, the outer
  // node answers a itself.
  Fill(sum, 12, {Element(1.5f, 1), Element(2.0f, 2)});
  const u32 node = Node(24);
  Class112Construct(g, node, 0x5555, 0x82007B00);
  g.Write<u32>(node + 12, 4);  // wrap: c when b > a, else a when a <= c
  Fill(node, 16, {sum, Element(0.5f, 3), Element(9.0f, 4)});
  // Two different values, one of them zero, show that the register is passed through and not set
  // to a constant by the outer node.
  for (const u32 left : {0x7777u, 0u}) {
    SCOPED_TRACE(left);
    order.clear();
    arguments.clear();
    g.ctx.r4.u64 = left;
    EXPECT_EQ(Class112Evaluate(g, node), 3.5f);
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 3, 4}));
    // The value must survive four evaluations: the two inside the sum, which hands on what it was
    // given, and then the outer node's b and c, for which the outer node must not have changed r4.
    EXPECT_EQ(arguments, (std::vector<u32>{left, left, left, left}));
  }
}

TEST_F(OperandNodesTest, TheThreeOperandConstructorMakesThreeEmptySlotsAndEmptySlotsAreZero) {
  env.PutTitle<float>(core_title::kFloatZero, 0.0f);
  const u32 node = Node(24);
  Class112Construct(g, node, 0x5555, 0x82007B00);
  EXPECT_EQ(g.Read<u32>(node), 0x82007B00u);
  EXPECT_EQ(g.Read<u32>(node + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(node + 8), 0u);
  EXPECT_EQ(g.Read<u32>(node + 12), 0u);
  EXPECT_EQ(g.Read<u32>(node + 20), node);
  const u32 data = g.Read<u32>(node + 16);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 3u);
  g.Write<u32>(node + 12, 4);  // wrap: c when b > a, else a when a <= c
  g.Write<u32>(data, Element(5.0f, 1));
  EXPECT_EQ(Class112Evaluate(g, node), 0.0f) << "b and c empty: 5 > 0, so b";
  // The result alone would not show that b is ignored: with b = 9 taken into account, 9 > 5 would
  // select c, which is 0 as well. The proof is the order list, where element 2 does not appear.
  g.Write<u32>(data - 4, 1);  // a short array: b and c are missing
  g.Write<u32>(data + 4, Element(9.0f, 2));
  EXPECT_EQ(Class112Evaluate(g, node), 0.0f);
  EXPECT_EQ(order, (std::vector<u32>{1, 1}));
}

TEST_F(OperandNodesTest, TheThreeOperandNodeLoadsItsWordsAndOperandsAndReleasesThem) {
  // Versioned: the two words as they come, then one object record per entry.
  for (const u32 version : {1u, 2u}) {
    const Writer w = NodeChunk(version, [](Writer& w) {
      // The words come in the order of their offsets: 3 goes to +8, the options, and 8 to +12, the
      // kind.
      w.Word(3);
      w.Word(8);
      for (const u32 v : {7u, 8u, 9u}) LeafObject(w, v);
    });
    const u32 node = Node(24);
    Class112Construct(g, node, 0x5555, 0x82007B00);
    const u32 handle = Open(w, fmt::format("triple{}.arc", version));
    EXPECT_EQ(Class112Load(g, node, handle, heap), version == 1 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
    Close(handle);
    if (version != 1) {
      EXPECT_EQ(g.Read<u32>(node + 12), 0u);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(node + 8), 3u);
    EXPECT_EQ(g.Read<u32>(node + 12), 8u);
    const u32 data = g.Read<u32>(node + 16);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 4 * i) + testing::kLeafValue), 7u + i);
    // The sized form: each operand's own pass, at most the array's count.
    Writer sized;
    sized.Header();
    const u32 sized_handle = Open(sized, "triple-sized.arc");
    log.events.clear();
    // Replaces the count and keeps the two flag bits. The third leaf stays in its slot but is
    // outside the count, so the sized pass must leave it out.
    g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & 0xC0000000) | 2);
    Class112LoadSized(g, node, sized_handle);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 7 sized", "leaf 8 sized"}));
    // Puts the full count back before the destructor runs, so that all three leaves are inside the
    // array when it is released.
    g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & 0xC0000000) | 3);
    log.events.clear();
    // With 0 as the flag the destructor returns the node and its memory stays readable, which the
    // vtable check below relies on. The operands go first to last here; Class321 releases its two
    // in the opposite order.
    EXPECT_EQ(Class112DeletingDestructor(g, node, 0), node);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 7 deleted", "leaf 8 deleted", "leaf 9 deleted"}));
    EXPECT_EQ(g.Read<u32>(node), core_title::kRootVtable);
  }
}

TEST_F(OperandNodesTest, TheThreeOperandNodesKindEightHasItsOwnResultKindAndLabels) {
  u32 flags = 0;
  // The flags are captured by reference and asked for through slot 22, so each row decides what
  // the node is told about itself.
  auto& slot22 = env.AddFake("flags").Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = flags; });
  constexpr u32 kVtable = 0x82007B00;
  for (u32 i = 0; i < 26; ++i) env.PutTitle<u32>(kVtable + 4 * i, i == 22 ? slot22.address() : 0);
  const u32 node = Node(24);
  Class112Construct(g, node, 0x5555, kVtable);
  // Kind 8 labels argument 2 without regard to the flags and gives argument 1 no text even with
  // flag 8. Kind 3 needs two things: an argument such as 1, where 0 and 0xFFFFFFFF get the empty
  // text, and flag value 8, since flags 7 with the same argument give the empty text too.
  const struct {
    u32 kind, argument, flags, kind_answer, text;
  } cases[] = {
      {8, 2, 0, 0, guest::script::title::kTripleLabelText}, {8, 1, 8, 0, core_title::kEmptyText},
      {3, 1, 8, 11, guest::script::title::kChildSeparator}, {3, 0, 8, 11, core_title::kEmptyText},
      {3, 0xFFFFFFFF, 8, 11, core_title::kEmptyText},       {3, 1, 7, 11, core_title::kEmptyText},
  };
  for (const auto& c : cases) {
    g.Write<u32>(node + 12, c.kind);
    flags = c.flags;
    EXPECT_EQ(Class112GetResultKind(g, node), c.kind_answer) << c.kind;
    EXPECT_EQ(Class112GetLabelText(g, node, c.argument), c.text) << c.kind << " " << c.argument << " " << c.flags;
  }
}

// ---------------------------------------------------------------------------
// Class110

TEST_F(OperandNodesTest, TheMathNodeAppliesEachFunctionCode) {
  // The answers are arbitrary, and none is the true sine or cosine of its argument. An expected
  // value can therefore come only from the routine's answer, and a node that computed the function
  // itself would fail the row.
  auto& sine = env.FakeAt(AddressOf(guest::console::routine::Sine), "sine").ReturnsFloat(0.5);
  auto& cosine = env.FakeAt(AddressOf(guest::console::routine::Cosine), "cosine").ReturnsFloat(0.25);
  auto& tangent = env.FakeAt(AddressOf(guest::console::routine::Tangent), "tangent").ReturnsFloat(2.0);
  auto& arc_tangent = env.FakeAt(AddressOf(guest::console::routine::ArcTangent), "atan").ReturnsFloat(0.125);
  auto& ceiling = env.FakeAt(AddressOf(guest::console::routine::Ceiling), "ceiling").ReturnsFloat(6.0);
  // Answers 3.75 so that the step after the call shows: codes 13 and 14 must both give 3. They
  // differ in the first argument, which is 2 * 100 = 200 for code 13 and 2 itself for code 14.
  auto& remainder = env.FakeAt(AddressOf(guest::console::routine::Remainder), "remainder").ReturnsFloat(3.75);
  auto& arc_sine = env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine), "asin").ReturnsFloat(11.0);
  auto& arc_cosine = env.FakeAt(AddressOf(guest::math::routine::ClampedArcCosine), "acos").ReturnsFloat(12.0);
  // Some rows separate look-alikes. Code 2 rounds down, -2.25 to -3. Code 4 rounds halves away
  // from zero, -2.5 to -3. Code 15 asks for an even number after truncation: 3.7 is 3 and gives 0,
  // -2.5 is -2 and gives 1. Code 20 gives 1 for zero and -1 for a NaN.
  const struct {
    u32 code;
    float x, expected;
    guest::testing::FakeFunction* callee;
    // What the routine must receive, after the node's own preparation: codes 6, 7 and 21 scale 8
    // to 2, code 16 limits -3 to -1, and code 17 limits 4 to 1.
    double argument;
  } cases[] = {
      {0, 0.0f, 1.0f, nullptr, 0}, {0, 2.0f, 0.0f, nullptr, 0}, {1, -2.5f, 2.5f, nullptr, 0},
      {2, 2.75f, 2.0f, nullptr, 0}, {2, -2.25f, -3.0f, nullptr, 0}, {3, 5.5f, 6.0f, &ceiling, 5.5},
      {4, 2.5f, 3.0f, nullptr, 0}, {4, 2.4f, 2.0f, nullptr, 0}, {4, -2.5f, -3.0f, nullptr, 0}, {4, -2.4f, -2.0f, nullptr, 0},
      {5, 6.25f, 2.5f, nullptr, 0}, {6, 8.0f, 0.5f, &sine, 2.0}, {7, 8.0f, 0.25f, &cosine, 2.0},
      {8, 2.0f, 3.0f, nullptr, 0}, {9, 2.0f, 1.0f, nullptr, 0}, {10, 2.0f, -2.0f, nullptr, 0},
      {11, 200.0f, -160.0f, nullptr, 0}, {11, -200.0f, 160.0f, nullptr, 0}, {11, 100.0f, 100.0f, nullptr, 0},
      {12, 0.37f, 3.0f, nullptr, 0}, {13, 2.0f, 3.0f, &remainder, 200.0}, {14, 2.0f, 3.0f, &remainder, 2.0},
      {15, 3.7f, 0.0f, nullptr, 0}, {15, 4.2f, 1.0f, nullptr, 0}, {15, -2.5f, 1.0f, nullptr, 0},
      {16, -3.0f, 11.0f, &arc_sine, -1.0}, {16, 0.5f, 11.0f, &arc_sine, 0.5}, {17, 4.0f, 12.0f, &arc_cosine, 1.0},
      {18, 3.0f, 9.0f, nullptr, 0}, {19, 1.1f, static_cast<float>(static_cast<float>(1.1f * 1.1f) * 1.1f), nullptr, 0},
      {20, 0.0f, 1.0f, nullptr, 0}, {20, -0.5f, -1.0f, nullptr, 0}, {20, kNaN, -1.0f, nullptr, 0},
      {21, 8.0f, 2.0f, &tangent, 2.0}, {22, 3.0f, 0.5f, &arc_tangent, 3.0},
      {23, 3.0f, 0.0f, nullptr, 0}, {0xFFFFFFFF, 3.0f, 0.0f, nullptr, 0},
  };
  for (const auto& c : cases) {
    const u32 node = Class110Create(g, heap, 0x5555);
    ASSERT_NE(node, 0u);
    g.Write<u32>(node + 8, c.code);
    g.Write<u32>(node + 12, Element(c.x, 1));
    // The fakes keep their calls across the whole table, and the remainder and the arc sine serve
    // several rows, so the check is that one call was added.
    const size_t before = c.callee != nullptr ? c.callee->calls().size() : 0;
    const float r = Class110Evaluate(g, node);
    EXPECT_TRUE(SameFloat(r, c.expected)) << "code " << c.code << " x " << c.x << ": " << r;
    if (c.callee != nullptr) {
      ASSERT_EQ(c.callee->calls().size(), before + 1) << "code " << c.code;
      EXPECT_EQ(c.callee->calls().back().f[0], c.argument) << "code " << c.code;
      if (c.callee == &remainder) {
        EXPECT_EQ(c.callee->calls().back().f[1], 7.0) << "the title's double";
      }
    }
  }
  // An empty operand is the zero constant.
  const u32 node = Class110Create(g, heap, 0x5555);
  // The slot is left as the creator made it. Code 8 adds one, so the answer 1 shows that the empty
  // operand counted as 0.
  g.Write<u32>(node + 8, 8);
  EXPECT_EQ(Class110Evaluate(g, node), 1.0f);
}

TEST_F(OperandNodesTest, TheMathNodeGivesUpItsOperandWithoutDeletingIt) {
  const u32 node = Class110Create(g, heap, 0x5555);
  const u32 element = Element(1.0f, 1);
  // An owner word that is easy to recognise. When the operand is given up, the slot receives this
  // word with the low bit set: 0x1230 becomes 0x1231.
  g.Write<u32>(element + 4, 0x1230);
  g.Write<u32>(node + 12, element);
  EXPECT_EQ(Class110ReplaceOperand(g, node, 0xFFFF, 0), node + 12);
  EXPECT_EQ(g.Read<u32>(node + 12), 0x1231u) << "the tagged key stays";
  EXPECT_EQ(g.Read<u32>(element), kElementVtable) << "not destroyed";
  // An empty log confirms that the release did not go through the delete slot, which would have
  // been the leaf class's logged routine.
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(Class110ReplaceOperand(g, node, 0, 0x7770), node + 12);
  EXPECT_EQ(g.Read<u32>(node + 12), 0x7770u);
  for (u32 kind = 0; kind <= 12; ++kind) {
    g.Write<u32>(node + 8, kind);
    EXPECT_EQ(Class110KindCategory(g, node), kind == 0 || kind == 10 ? 8u : 11u) << kind;
  }
}

// ---------------------------------------------------------------------------
// Class649

TEST_F(OperandNodesTest, TheUserQueryTestsTheMaskOfItsCodeAtTheUserIndex) {
  // Indexed by the query code, so the order of this array is part of the test. Each mask is 16
  // bits wide with one bit for each user.
  const u32 masks[] = {core_title::kSlotNameMask, guest::platform::title::kGuestMask, guest::platform::title::kOnlineMask,
                       guest::platform::title::kIdentityChangedMask, guest::platform::title::kSettingsChangedMask,
                       guest::platform::title::kChangedMask};
  g.Write<u16>(core_title::kActiveUserIndex, 2);
  for (u32 code = 0; code < 8; ++code) {
    for (const u32 mask : masks) g.Write<u16>(mask, 0);
    // The masks and the state byte are reset for each code, and just the source under test is set.
    // A code that read another code's source would get 0.
    g.Write<u8>(guest::script::title::kStateByte, code == 7 ? 1 : 0);
    if (code < 6) g.Write<u16>(masks[code], 0x0004);  // user 2 only
    // Three ways to name a user: -1 means the active one, which is user 2 here, so it finds the
    // bit; 2 names that user directly; 1 names a user whose bit is clear and must get 0.
    for (const float operand : {-1.0f, 2.0f, 1.0f}) {
      const u32 node = Class649Create(g, heap, 0x5555);
      g.Write<u32>(node + 8, code);
      g.Write<u32>(node + 12, Element(operand, 1));
      order.clear();
      const float r = Class649Evaluate(g, node);
      float expected = 0.0f;
      // Code 6 answers the active user's index itself and does not evaluate its operand, which the
      // order check below confirms. Code 7 does evaluate the operand, but its answer depends on
      // the state byte alone.
      if (code == 6) expected = 2.0f;
      else if (code == 7) expected = 1.0f;
      else if (code < 6) expected = operand == 1.0f ? 0.0f : 1.0f;
      EXPECT_EQ(r, expected) << "code " << code << " operand " << operand;
      EXPECT_EQ(order.size(), code == 6 ? 0u : 1u) << "code " << code;
    }
  }
  // The index goes to the state-bit query whole: bit 5 set tests no bit
  // (40, -5), the low five bits name the bit otherwise (15, and 79 as 15).
  g.Write<u16>(masks[0], 0x8000);
  // These match a PowerPC word shift, which looks at six bits of the amount. 40 and -5 (59 in six
  // bits) fall in 32..63 and shift the one out; 79 is 64 + 15 and behaves as 15. Bit 15 is the bit
  // set in 0x8000, so user 14 gets 0.
  const struct {
    float user, expected;
  } cases[] = {{40.0f, 0.0f}, {-5.0f, 0.0f}, {15.0f, 1.0f}, {79.0f, 1.0f}, {14.0f, 0.0f}};
  for (const auto& [user, expected] : cases) {
    const u32 node = Class649Create(g, heap, 0x5555);
    g.Write<u32>(node + 8, 0);
    g.Write<u32>(node + 12, Element(user, 1));
    EXPECT_EQ(Class649Evaluate(g, node), expected) << "user " << user;
  }
}

TEST_F(OperandNodesTest, TheUserQueryAsksTheStateBitQueryAtItsAddress) {
  // The fake's answer 0.5 is neither of the values the real masks give, so the node's result must
  // have come through the call at this address.
  auto& query = env.FakeAt(AddressOf(guest::script::routine::StateBitQuery), "state bit").ReturnsFloat(0.5);
  g.Write<u16>(core_title::kActiveUserIndex, 3);
  const u32 node = Class649Create(g, heap, 0x5555);
  g.Write<u32>(node + 8, 4);
  g.Write<u32>(node + 12, Element(-1.0f, 1));
  EXPECT_EQ(Class649Evaluate(g, node), 0.5f);
  ASSERT_EQ(query.calls().size(), 1u);
  EXPECT_EQ(query.calls()[0].r[0], 4u) << "the query code";
  EXPECT_EQ(query.calls()[0].r[1], 3u) << "-1 asks for the active user";
}

// ---------------------------------------------------------------------------
// Class282 and the integer draws

TEST_F(OperandNodesTest, TheIntegerDrawsStayInTheirBoundsAndWrapAsTheGuestDoes) {
  auto& draw = env.FakeAt(AddressOf(guest::core::routine::RandomIntUnseeded), "draw");
  // With the highest word the draw gives the high bound itself, 9 of 3..9, and with word 0 the low
  // bound, so both ends belong to the range. A reversed range, 9 down to 3, answers the high bound
  // 3.
  const struct {
    u32 word;
    s32 low, high, between;
  } between[] = {
      {0, 3, 9, 3}, {0x80000000, 3, 9, 6}, {0xFFFFFFFF, 3, 9, 9}, {0xFFFFFFFF, 5, 5, 5},
      // The span overflows 32 bits and wraps negative; the sum wraps past
      // the lowest integer to just below the high bound.
      {0, INT32_MIN, INT32_MAX, INT32_MIN}, {0xFFFFFFFF, -10, INT32_MAX, INT32_MAX - 9},
      {0x40000000, 9, 3, 3},
  };
  for (const auto& c : between) {
    draw.Returns(c.word);
    EXPECT_EQ(RandomIntBetween(g, c.low, c.high), c.between) << c.word << " " << c.low << ".." << c.high;
  }
  // The second form takes a length and not an end: low 10 and span 4 reach up to 14, and half the
  // word range gives 12. With INT32_MAX and span 1 the sum wraps to INT32_MIN, as 32-bit guest
  // arithmetic does.
  const struct {
    u32 word;
    s32 low, span, drawn;
  } spans[] = {
      {0, 10, 4, 10}, {0x80000000, 10, 4, 12}, {0xFFFFFFFF, 10, 4, 14}, {0xFFFFFFFF, INT32_MAX, 1, INT32_MIN},
  };
  for (const auto& c : spans) {
    draw.Returns(c.word);
    EXPECT_EQ(RandomIntInSpan(g, c.low, c.span), c.drawn) << c.word << " " << c.low << "+" << c.span;
  }
}

TEST_F(OperandNodesTest, TheRandomNodeDrawsByModeAndRoundsWholeNumbersSymmetrically) {
  g.Call(guest::core::routine::SeedRandom, 0x1234u, 0u);
  // Read after seeding and before the first draw. The last check compares with it to show that the
  // node's draws moved the seeded generator on.
  const u32 counter = g.Read<u32>(core_title::kSeededCounter);
  const u32 first = g.Call(guest::core::routine::RandomIntUnseeded);
  // Seeding again makes the node draw the very word that was taken into `first`, so the expected
  // value can be computed from a known draw.
  const auto reseed = [&] { g.Call(guest::core::routine::SeedRandom, 0x1234u, 0u); };
  const auto node = [&](u32 mode, float a, float b, bool whole) {
    const u32 n = Class282Create(g, heap, 0x5555);
    g.Write<u32>(n + 8, mode);
    g.Write<u32>(n + 12, Element(a, 1));
    g.Write<u32>(n + 16, Element(b, 2));
    g.Write<u8>(n + 20, whole ? 1 : 0);
    return n;
  };
  // Mode 1 as a float: a + (r (b - a)) scale, one fused step; a = b gives a.
  reseed();
  const float r = static_cast<float>(first);
  // The constants belong to the operands: 4 is 5.5 - 1.5 and 1.5 is a. The product of the draw and
  // 4 is rounded to single first, then scaled by 2^-32 and added in one rounding. Folding the
  // steps together could change the last bit.
  const float expected = static_cast<float>(qel::FusedMultiplyAdd(double{static_cast<float>(r * 4.0f)}, double{0x1p-32f}, 1.5));
  EXPECT_TRUE(SameFloat(Class282Evaluate(g, node(1, 1.5f, 5.5f, false)), expected));
  // The span is 0 for equal bounds, so the answer must be the bound exactly, including 0.3, which
  // has no exact binary form, and 1e30, far beyond the integers.
  for (const float v : {0.3f, -7.25f, 1e30f}) {
    reseed();
    EXPECT_EQ(Class282Evaluate(g, node(1, v, v, false)), v);
  }
  // Mode 2 with whole numbers never passes a + b.
  auto& draw = env.FakeAt(AddressOf(guest::core::routine::RandomIntUnseeded), "draw").Returns(0xFFFFFFFF);
  EXPECT_EQ(Class282Evaluate(g, node(2, 10.0f, 4.0f, true)), 14.0f);
  EXPECT_EQ(Class282Evaluate(g, node(1, 3.0f, 9.0f, true)), 9.0f);
  draw.Returns(0);
  EXPECT_EQ(Class282Evaluate(g, node(1, -3.0f, 9.0f, true)), -3.0f);
  // The whole-number step rounds away from the zero constant: the other
  // modes give the constant itself, moved by the offset and truncated.
  env.PutTitle<float>(core_title::kFloatZero, 2.0f);
  // Taken before the constants are tried with mode 3. At the end the total must have grown by two,
  // the draws of the two mode 1 nodes, so modes 3 and 0 drew nothing.
  const size_t draws = draw.calls().size();
  EXPECT_EQ(Class282Evaluate(g, node(3, 1.0f, 1.0f, true)), 2.0f) << "2 + 0.5 truncated";
  env.PutTitle<float>(core_title::kFloatZero, -2.0f);
  EXPECT_EQ(Class282Evaluate(g, node(3, 1.0f, 1.0f, true)), -1.0f) << "-2 is not below the constant: -2 + 0.5 truncated";
  env.PutTitle<float>(core_title::kFloatZero, 0.0f);
  EXPECT_EQ(Class282Evaluate(g, node(3, 1.0f, 1.0f, true)), 0.0f);
  // A drawn whole number below the constant is lowered, one above raised:
  // both truncate back to the number itself.
  const size_t before = draw.calls().size();
  EXPECT_EQ(Class282Evaluate(g, node(1, -3.0f, -3.0f, true)), -3.0f);
  EXPECT_EQ(Class282Evaluate(g, node(1, 3.0f, 3.0f, true)), 3.0f);
  EXPECT_EQ(draw.calls().size(), before + 2);
  EXPECT_EQ(Class282Evaluate(g, node(0, 1.0f, 1.0f, false)), 0.0f);
  EXPECT_EQ(draw.calls().size(), draws + 2) << "no draw outside modes 1 and 2";
  // Mode 2 as a float: the unit draw times b plus a.
  env.RestoreLinked(AddressOf(guest::core::routine::RandomIntUnseeded));
  // Seeding has an effect on the draw only now that the real routine is back at its address; the
  // fake would go on answering 0.
  reseed();
  const float unit = g.Call(guest::core::routine::RandomFloatUnseeded);
  reseed();
  EXPECT_TRUE(SameFloat(Class282Evaluate(g, node(2, 1.0f, 3.0f, false)), static_cast<float>(qel::FusedMultiplyAdd(double{unit}, 3.0, 1.0))));
  EXPECT_NE(g.Read<u32>(core_title::kSeededCounter), counter);
}

TEST_F(OperandNodesTest, TheRandomNodeDescribesItsModeAndOperandsAndCopiesItsFields) {
  namespace title = ::corvale::guest::script::title;
  env.PutTitleText(title::kRandomNodeText, "rand(");
  env.PutTitleText(title::kRandomBetweenText, "in ");
  env.PutTitleText(title::kRandomPlusText, "up ");
  env.PutTitleText(title::kPlaceholderText, "<none>");
  env.PutTitleText(title::kChildSeparator, ", ");
  env.PutTitleText(title::kCloseText, ")");
  const u32 node = Class282Create(g, heap, 0x5555);
  // Only the first operand is given, so each text shows a filled and an empty slot at once. The
  // created node is in mode 1, which is why the first text has the "in " word without the mode
  // having been written.
  g.Write<u32>(node + 12, Element(0, 1, 0, "lo"));
  u32 text = EmptyText();
  Class282Describe(g, node, text);
  EXPECT_EQ(Text(text), "rand(in lo, <none>)");
  g.Write<u32>(node + 8, 2);
  text = EmptyText();
  Class282Describe(g, node, text);
  EXPECT_EQ(Text(text), "rand(up lo, <none>)");
  // A mode without a word of its own leaves the word out, and the operands are still listed.
  g.Write<u32>(node + 8, 7);
  text = EmptyText();
  Class282Describe(g, node, text);
  EXPECT_EQ(Text(text), "rand(lo, <none>)");

  g.Write<u8>(node + 20, 1);
  // The copy gets a different key and so a different address, which makes the two nodes
  // distinguishable in the checks below.
  const u32 copy = Class282Create(g, heap, 0x6666);
  EXPECT_EQ(Class282Assign(g, copy, node), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 7u);
  EXPECT_EQ(g.Read<u8>(copy + 20), 1);
  // The tag must hold the copy's own address. Copying the source's slot bit for bit would leave
  // `node | 1`, which names the wrong owner.
  EXPECT_EQ(g.Read<u32>(copy + 16), copy | 1) << "an empty slot stays empty";
}

TEST_F(OperandNodesTest, TheRandomNodeLoadsVersionOneAndSkipsAnyOther) {
  for (const u32 version : {1u, 2u}) {
    const Writer w = NodeChunk(version, [](Writer& w) {
      w.Word(2);
      // Any non-zero byte is stored as 1; 5 makes the normalisation visible.
      w.Byte(5);
      // This class wraps each operand in a chunk of its own around the object record, while the
      // binary operator's records stand directly in the node chunk. A record written without that
      // wrapping would not load here.
      for (const u32 value : {7u, 9u}) {  // two member chunks
        const size_t member = w.Begin(1);
        LeafObject(w, value);
        w.End(member);
      }
    });
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 node = Class282Create(g, heap, 0x5555);
    const u32 handle = Open(w, "random" + std::to_string(version) + ".arc");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Class282LoadVersioned(g, node, handle, heap), version == 1 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    // A refused chunk leaves the creator's values: mode 1 and the flag 0.
    EXPECT_EQ(g.Read<u32>(node + 8), version == 1 ? 2u : 1u);
    EXPECT_EQ(g.Read<u8>(node + 20), version == 1 ? 1 : 0) << "the bool is stored as 0 or 1";
    if (version == 1) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 12) + testing::kLeafValue), 7u);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 16) + testing::kLeafValue), 9u);
    } else {
      EXPECT_EQ(g.Read<u32>(node + 12), node | 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Class321, Class444, Class492

TEST_F(OperandNodesTest, TheObjectComparisonsTakeTheirOperandsWordAnswers) {
  const u32 node = Class321Create(g, heap, 0x5555);
  // An empty operand counts as the word 0, so two of them are equal, while an empty one and 0x40
  // are not.
  EXPECT_EQ(Class321Evaluate(g, node), 1.0f) << "two empty slots are equal";
  g.Write<u32>(node + 8, Element(1.0f, 1, 0x40));
  EXPECT_EQ(Class321Evaluate(g, node), 0.0f);
  g.Write<u32>(node + 12, Element(2.0f, 2, 0x40));
  EXPECT_EQ(Class321Evaluate(g, node), 1.0f) << "the same word, whatever the floats";
  // The first evaluation of a lone operand adds one entry, the second adds both in slot order. The
  // two empty slots evaluated at the start added nothing.
  EXPECT_EQ(order, (std::vector<u32>{1, 1, 2}));
  g.Write<u32>(node + 12, Element(1.0f, 3, 0x41));
  EXPECT_EQ(Class321Evaluate(g, node), 0.0f);

  // The evaluate needs just the operand at +8, so a bare 12-byte block without a vtable does.
  const u32 single = env.Alloc(12);
  g.Write<u32>(single + 8, 0);
  EXPECT_EQ(Class444Evaluate(g, single), 0.0f);
  // The element answers 0 here in any case for its word; its float, 5, would make the comparison
  // true if the wrong register were read.
  g.Write<u32>(single + 8, Element(5.0f, 4, 0) | 1);
  EXPECT_EQ(Class444Evaluate(g, single), 0.0f) << "a borrowed operand is empty";
  g.Write<u32>(single + 8, Element(0.0f, 5, 0x82001000));
  EXPECT_EQ(Class444Evaluate(g, single), 1.0f) << "a non-zero word answer is true";
  g.Write<u32>(single + 8, Element(5.0f, 6, 0));
  EXPECT_EQ(Class444Evaluate(g, single), 0.0f) << "the float answer is not used";
}

TEST_F(OperandNodesTest, TheObjectComparisonLoadsVersionThreeAndReleasesItsObjectsInOrder) {
  for (const u32 version : {3u, 2u}) {
    const Writer w = NodeChunk(version, [](Writer& w) {
      LeafObject(w, 7);
      LeafObject(w, 9);
    });
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 node = Class321Create(g, heap, 0x5555);
    const u32 handle = Open(w, "compare" + std::to_string(version) + ".arc");
    EXPECT_EQ(Class321Load(g, node, handle, heap), version == 3 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    if (version == 2) {
      // Skips the release checks for the refused version, since the node then owns nothing.
      EXPECT_EQ(g.Read<u32>(node + 8), node | 1);
      continue;
    }
    log.events.clear();
    EXPECT_EQ(Class321DeletingDestructor(g, node, 0), node);
    // Released from the last member to the first, and the slots read 0 afterwards, so no stale
    // address remains in the node.
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 9 deleted", "leaf 7 deleted"}));
    EXPECT_EQ(g.Read<u32>(node), core_title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(node + 8), 0u);
  }
}

// Elements that describe themselves in 8-bit text: slot 14 and slot 25
// append the element's text, slot 15 answers the record at the element's
// word (+16), whose word +12 is its label.
class OperandDescribeTest : public OperandNodesTest {
 protected:
  // Separate from the base table because slot 14 there writes 16-bit text. These describers join
  // the operand's text to 8-bit pieces, so here slots 14 and 25 share one 8-bit fake.
  static constexpr u32 kDescribeVtable = 0x82007B80;
  void SetUp() override {
    OperandNodesTest::SetUp();
    auto& text = env.AddFake("8-bit text").Does([this](PPCContext& ctx, u8*) {
      Append(static_cast<u32>(ctx.r4.u64), Text(g.Read<u32>(static_cast<u32>(ctx.r3.u64) + 20)));
    });
    auto& label = env.AddFake("label record").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = g.Read<u32>(static_cast<u32>(ctx.r3.u64) + 16);
    });
    for (u32 i = 0; i < 26; ++i) {
      const u32 slot = i == 14 || i == 25 ? text.address() : i == 15 ? label.address() : 0;
      env.PutTitle<u32>(kDescribeVtable + 4 * i, slot);
    }
    // The label is printed with the first text and the second closes the operand, so an element
    // "aa" labelled "LA" appears as "[LA]aa!".
    env.PutTitleText(guest::script::ops::title::kPrefixFormat, "[%s]");
    env.PutTitleText(guest::script::title::kCloseText, "!");
  }
  u32 Put(const std::string& s) {
    // Sized for exactly the text and its terminator; nothing may be appended to a text made by
    // Put.
    const u32 t = EmptyText(static_cast<u32>(s.size()) + 1);
    Append(t, s);
    return t;
  }
  void Append(u32 to, const std::string& s) {
    while (g.Read<u8>(to) != 0) ++to;
    for (size_t i = 0; i <= s.size(); ++i) g.Write<u8>(to + static_cast<u32>(i), i < s.size() ? s[i] : 0);
  }
  // An element with its text and its label.
  u32 Describing(const std::string& text, const std::string& label) {
    // The label is reached in two steps: slot 15 gives the record's address, taken from the
    // element's word answer, and +12 of the record points at the text.
    const u32 record = env.Alloc(16);
    g.Write<u32>(record + 12, Put(label));
    const u32 e = Element(0.0f, 0, record, text);
    g.Write<u32>(e, kDescribeVtable);
    return e;
  }
};

TEST_F(OperandDescribeTest, TheObjectComparisonsDescribeTheirOperandsLabelledAndBounded) {
  // The describer takes its texts as addresses in guest memory. "empty%%" must come out as
  // "empty%", which shows that even the text without an argument goes through the formatter.
  const ObjectComparisonTexts texts{.null_operand = Put("null"), .pair_format = Put("cmp(%s; %s)"),
                                    .single_format = Put(" is %s"), .empty_format = Put("empty%%")};
  const u32 pair = Class321Create(g, heap, 0x5555);
  // Takes the describer as a parameter, so both comparison nodes run with the same buffer size and
  // texts.
  const auto describe = [&](auto fn, u32 node) {
    const u32 text = EmptyText(2048);
    fn(g, node, text, texts);
    return Text(text);
  };
  EXPECT_EQ(describe(Class321Describe, pair), "cmp(null; null)");
  g.Write<u32>(pair + 8, Describing("aa", "LA"));
  g.Write<u32>(pair + 12, Describing("bb", "LB") | 1);
  EXPECT_EQ(describe(Class321Describe, pair), "cmp([LA]aa!; null)") << "a borrowed operand is empty";
  g.Write<u32>(pair + 12, Describing(std::string(300, 'x'), "LB"));
  // The limit covers the whole operand, prefix included: "[LB]" takes 4 characters and leaves 251
  // of the 300. The closing "!" falls past the limit and is lost, while the outer ")" is still
  // written.
  EXPECT_EQ(describe(Class321Describe, pair), "cmp([LA]aa!; [LB]" + std::string(251, 'x') + ")")
      << "each operand's text is cut to 255 characters";

  const u32 single = env.Alloc(12);
  g.Write<u32>(single + 8, 0);
  EXPECT_EQ(describe(Class444Describe, single), "empty%");
  g.Write<u32>(single + 8, Describing("cc", "LC") | 1);
  EXPECT_EQ(describe(Class444Describe, single), "empty%");
  g.Write<u32>(single + 8, Describing("cc", "LC"));
  EXPECT_EQ(describe(Class444Describe, single), "cc is LC");
}

TEST_F(OperandDescribeTest, TheUserQueryDescribesItsOperandExceptForCodesSixAndSeven) {
  const UserQueryTexts texts{.format = Put("q%s:"), .label = Put("user"), .none = Put("-"), .closing = Put(")")};
  const u32 node = Class649Create(g, heap, 0x5555);
  // An empty slot prints the `none` text, "-". Codes 6 and 7 print nothing for a filled operand,
  // and the unknown code 8 prints it like the low codes.
  const struct {
    u32 code;
    bool operand;
    std::string text;
  } cases[] = {{0, false, "quser:-)"}, {2, true, "quser:e1)"}, {6, true, "quser:)"}, {7, true, "quser:)"}, {8, true, "quser:e1)"}};
  for (const auto& c : cases) {
    g.Write<u32>(node + 8, c.code);
    g.Write<u32>(node + 12, c.operand ? Describing("e1", "L") : node | 1);
    const u32 text = EmptyText();
    Class649Describe(g, node, text, texts);
    EXPECT_EQ(Text(text), c.text) << c.code;
  }
}

TEST_F(OperandDescribeTest, TheEntryListQueryDescribesTheOperandsItsModeUses) {
  const Class477DescribeTexts texts{.label_format = Put("q(%s"), .label_arg = Put("L"), .separator = Put(","),
                                    .close = Put(")"), .final = Put("."), .none = Put("-")};
  // Modes 1 to 3 print both operands, 7 to 9 the first one only, and the rest none. The closing
  // ")" belongs to the operands, so it is missing where there are none, while the final "." is
  // printed in each row.
  const struct {
    u32 mode;
    std::string text;
  } cases[] = {{0, "q(L."}, {1, "q(Laa,-)."}, {3, "q(Laa,-)."}, {4, "q(L."}, {6, "q(L."},
               {7, "q(Laa)."}, {9, "q(Laa)."}, {10, "q(L."}, {0xFFFFFFFF, "q(L."}};
  const u32 node = Class477Create(g, heap, 0x5555);
  g.Write<u32>(node + 12, Describing("aa", "LA"));
  for (const auto& c : cases) {
    g.Write<u32>(node + 8, c.mode);
    const u32 text = EmptyText();
    Class477Describe(g, node, text, texts);
    EXPECT_EQ(Text(text), c.text) << c.mode;
  }
  // Swaps the roles: the first operand is present but borrowed, the second owned. Mode 2 must
  // print "-" for the first and the text of the second, so the two slots are judged separately.
  g.Write<u32>(node + 8, 2);
  g.Write<u32>(node + 12, Describing("aa", "LA") | 1);
  g.Write<u32>(node + 16, Describing("bb", "LB"));
  const u32 text = EmptyText();
  Class477Describe(g, node, text, texts);
  EXPECT_EQ(Text(text), "q(L-,bb).") << "a borrowed operand is empty";
}

TEST_F(OperandDescribeTest, TheMemberChunkNodeNamesTheElementItOwns) {
  const Class232DescribeTexts texts{.format = Put("m%s"), .label = Put("L"), .open = Put("<"), .close = Put(">")};
  auto& name = env.AddFake("name").Does([this](PPCContext& ctx, u8*) { Append(static_cast<u32>(ctx.r4.u64), "nm"); });
  // A table of its own in which slot 7 alone is filled. The element also carries the text "aa", so
  // "nm" in the result proves that the name came from slot 7.
  const u32 table = env.Alloc(4 * 8);
  g.Write<u32>(table + 4 * 7, name.address());
  const u32 named = Describing("aa", "LA");
  g.Write<u32>(named, table);
  const u32 node = Class232Create(g, heap, 0x5555);
  const struct {
    u32 element;  // 0: the creator's empty slot
    std::string text;
  } cases[] = {{0, "mL"}, {named | 1, "mL"}, {named, "mL<nm>"}};
  for (const auto& c : cases) {
    // Leaves the slot alone for the first row, which checks what the creator put there. The rows
    // must therefore stay in this order.
    if (c.element != 0) g.Write<u32>(node + 16, c.element);
    const u32 text = EmptyText();
    Class232Describe(g, node, text, texts);
    EXPECT_EQ(Text(text), c.text) << std::hex << c.element;
  }
}

TEST_F(OperandDescribeTest, TheHandleNodeDescribesTheNameItsHandleGives) {
  const u32 node = Class157Create(g, heap, 0x5555);
  g.Write<u32>(node + 8, 0x00120034);
  const u32 name = Put("crate");
  env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Does([&](PPCContext& ctx, u8*) {
    // The routine is given the address of the handle inside the node, not the handle's value.
    EXPECT_EQ(static_cast<u32>(ctx.r3.u64), node + 8);
    ctx.r3.u64 = name;
  });
  const u32 text = EmptyText();
  // Text already in the buffer must be kept: the describer appends.
  Append(text, "a ");
  Class157Describe(g, node, text);
  EXPECT_EQ(Text(text), "a crate");
}

TEST_F(OperandNodesTest, TheTextComparisonComparesWithoutCaseInBothModesAndDescribesBounded) {
  env.PutTitleText(guest::script::title::kTextEqualFormat, "%s == %s");
  env.PutTitleText(guest::script::title::kTextCompareFormat, "cmp(%s, %s)");
  env.PutTitleText(core_title::kNoObjectText, "none");
  const u32 node = Class492Create(g, heap, 0x5555);
  g.Write<u32>(node + 8, Element(0, 1, 0, "abc"));
  g.Write<u32>(node + 12, Element(0, 2, 0, "ABD"));
  g.Write<u8>(node + 17, 0);
  // With the byte at +17 clear the node orders the two texts: "abc" comes before "ABD" with case
  // ignored, so the answer is negative, and equal texts give 0.
  EXPECT_LT(Class492Evaluate(g, node), 0.0f);
  g.Write<u32>(node + 12, Element(0, 2, 0, "ABC"));
  EXPECT_EQ(Class492Evaluate(g, node), 0.0f);
  // With the byte set, the same node answers a question instead: equal is 1, different is 0. Equal
  // texts thus give 0 in one mode and 1 in the other.
  g.Write<u8>(node + 17, 1);
  EXPECT_EQ(Class492Evaluate(g, node), 1.0f);
  g.Write<u32>(node + 12, Element(0, 2, 0, "abd"));
  EXPECT_EQ(Class492Evaluate(g, node), 0.0f);

  u32 text = EmptyText();
  Class492Describe(g, node, text);
  EXPECT_EQ(Text(text), "abc == abd");
  g.Write<u8>(node + 17, 0);
  // A borrowed operand prints the no-object text. The other one is 600 characters long and must be
  // cut to 255 in the result, as the longer formatted text must still have its separator and
  // closing.
  g.Write<u32>(node + 12, node | 1);
  g.Write<u32>(node + 8, Element(0, 3, 0, std::string(600, 'n')));
  text = EmptyText(2048);
  Class492Describe(g, node, text);
  EXPECT_EQ(Text(text), "cmp(" + std::string(255, 'n') + ", none)");

  const u32 copy = Class492Create(g, heap, 0x6666);
  // The bytes are set to 0 and 1, so a copy that mixed up +16 and +17 or kept the creator's values
  // would fail one of the two checks.
  g.Write<u8>(node + 16, 0);
  g.Write<u8>(node + 17, 1);
  EXPECT_EQ(Class492Assign(g, copy, node), copy);
  EXPECT_EQ(g.Read<u8>(copy + 16), 0);
  EXPECT_EQ(g.Read<u8>(copy + 17), 1);
  const u32 cloned = g.Read<u32>(copy + 8);
  // The operand is cloned, so source and copy do not own the same object.
  EXPECT_NE(cloned, g.Read<u32>(node + 8));
}

TEST_F(OperandNodesTest, TheTextComparisonReadsTheModeOnlyFromAVersionTwoChunk) {
  for (const u32 version : {1u, 2u, 3u}) {
    const Writer w = NodeChunk(version, [version](Writer& w) {
      // The missing-object id stands where an operand record would, twice, so both operands stay
      // empty and no class chunk follows.
      w.Word(core::kNoClassId);
      w.Word(core::kNoClassId);
      w.Byte(0);
      // The second byte exists from version 2 on. Version 1 must not look for it, and the node
      // keeps the creator's 1 at +17; the refused version 3 keeps 1 in both places.
      if (version == 2) w.Byte(0);
    });
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 node = Class492Create(g, heap, 0x5555);
    const u32 handle = Open(w, "text" + std::to_string(version) + ".arc");
    EXPECT_EQ(Class492Load(g, node, handle, heap), version <= 2 ? 1u : 0u) << version;
    EXPECT_EQ(Tell(handle), size) << version;
    EXPECT_EQ(g.Read<u8>(node + 16), version <= 2 ? 0 : 1) << version;
    EXPECT_EQ(g.Read<u8>(node + 17), version == 2 ? 0 : 1) << version;
  }
}

// ---------------------------------------------------------------------------
// Class41796

TEST_F(OperandNodesTest, TheEmbeddedRecordNodeLoadsDescribesAndReleasesThroughItsRecord) {
  namespace title = ::corvale::guest::script::title;
  std::vector<std::string> record_calls;
  auto& sized = env.AddFake("record sized").Does([&](PPCContext& ctx, u8*) {
    record_calls.push_back(fmt::format("sized {:X}", static_cast<u32>(ctx.r3.u64)));
  });
  auto& load = env.AddFake("record load").Does([&](PPCContext& ctx, u8*) {
    record_calls.push_back(fmt::format("load {:X} heap {:X}", static_cast<u32>(ctx.r3.u64), static_cast<u32>(ctx.r5.u64)));
    // The record's answer is ignored by the node, whose load still answers 1 for version 1.
    ctx.r3.u64 = 0;  // a failed record load does not fail the node's
  });
  auto& describe = env.AddFake("record describe").Does([&](PPCContext& ctx, u8*) {
    const u32 to = static_cast<u32>(ctx.r4.u64);
    g.Write<u8>(to, 'R');
    g.Write<u8>(to + 1, 0);
  });
  constexpr u32 kRecordVtable = 0x82007C00;
  // Slots 4, 5 and 14 of the record, at +16, +20 and +56, are filled in below; the rest stay 0.
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(kRecordVtable + 4 * i, 0);
  env.PutTitle<u32>(kRecordVtable + 16, sized.address());
  env.PutTitle<u32>(kRecordVtable + 20, load.address());
  env.PutTitle<u32>(kRecordVtable + 56, describe.address());
  // The 32-byte layout: the node's own vtable at +0, the embedded record from +8 with a vtable of
  // its own, the record's owned pointer at +24 and the node's operand at +28. Both pointers start
  // out as empty slots.
  const auto make = [&] {
    const u32 node = Node(32);
    g.Write<u32>(node, 0x82007D00);
    g.Write<u32>(node + 8, kRecordVtable);
    g.Write<u32>(node + 24, node | 1);
    g.Write<u32>(node + 28, node | 1);
    return node;
  };

  env.PutTitleText(title::kOpenText, " <");
  env.PutTitleText(title::kCloseText, ">");
  env.PutTitleText(title::kPlaceholderText, "none");
  const u32 node = make();
  u32 text = EmptyText();
  Class41796Describe(g, node, text);
  EXPECT_EQ(Text(text), "R <none>");
  g.Write<u32>(node + 28, Element(0, 1, 0, "x"));
  text = EmptyText();
  Class41796Describe(g, node, text);
  EXPECT_EQ(Text(text), "R <x>");

  for (const u32 version : {1u, 2u}) {
    record_calls.clear();
    const Writer w = NodeChunk(version, [](Writer& w) {
      const size_t member = w.Begin(1);
      LeafObject(w, 7);
      w.End(member);
    });
    const u32 loaded = make();
    const u32 handle = Open(w, "embedded" + std::to_string(version) + ".arc");
    EXPECT_EQ(Class41796LoadVersioned(g, loaded, handle, heap), version == 1 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
    if (version == 1) {
      // The record gets its own address, the node plus 8, and the heap in r5, so it can create
      // objects in the same heap as the node.
      EXPECT_EQ(record_calls, (std::vector<std::string>{fmt::format("load {:X} heap {:X}", loaded + 8, heap)}));
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(loaded + 28) + testing::kLeafValue), 7u);
      // Released: the operand, then the record's owned pointer, then the
      // record's vtable is the root's.
      g.Write<u32>(loaded + 24, NewLeaf(5));
      log.events.clear();
      EXPECT_EQ(Class41796DeletingDestructor(g, loaded, 0), loaded);
      EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 7 deleted", "leaf 5 deleted"}));
      // Only the embedded record goes back to the root vtable. The node's own vtable is left as it
      // was, which the next line checks.
      EXPECT_EQ(g.Read<u32>(loaded + 8), core_title::kRootVtable);
      EXPECT_EQ(g.Read<u32>(loaded), 0x82007D00u);
    } else {
      EXPECT_TRUE(record_calls.empty());
      EXPECT_EQ(g.Read<u32>(loaded + 28), loaded | 1);
    }
  }
  record_calls.clear();
  Writer w;
  w.Header();
  const u32 handle = Open(w, "embedded-sized.arc");
  const u32 sized_node = make();
  Class41796LoadSized(g, sized_node, handle);
  EXPECT_EQ(record_calls, (std::vector<std::string>{fmt::format("sized {:X}", sized_node + 8)}));
}

// ---------------------------------------------------------------------------
// Class480 and the layouts named by role

TEST_F(OperandNodesTest, TheSystemQueryNodeFoldsOldCodesAndReadsItsOperandsFromVersionTwo) {
  // Before version 3 the codes 11 and 12 are both stored as 10, while 13 and 9 pass unchanged.
  // Version 3 stores 11 and 12 as they are, and version 4 is refused, which leaves the created
  // code 0.
  const struct {
    u32 version, code, stored;
  } cases[] = {{1, 11, 10}, {1, 12, 10}, {1, 13, 13}, {2, 11, 10}, {2, 9, 9}, {3, 11, 11}, {3, 12, 12}, {4, 11, 0}};
  for (const auto& c : cases) {
    const Writer w = NodeChunk(c.version, [&](Writer& w) {
      w.Word(c.code);
      // Version 1 ends after the code. From version 2 on there follow a word for +12, a chunk with
      // the operand for +16 and a bare object record for +20.
      if (c.version >= 2) {
        w.Word(1);
        const size_t member = w.Begin(1);
        LeafObject(w, 7);
        w.End(member);
        LeafObject(w, 9);
      }
    });
    const u32 node = Class480Create(g, heap, 0x5555);
    const u32 handle = Open(w, fmt::format("query{}-{}.arc", c.version, c.code));
    EXPECT_EQ(Class480LoadVersioned(g, node, handle, heap), c.version <= 3 ? 1u : 0u) << c.version;
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size())) << c.version;
    Close(handle);
    EXPECT_EQ(g.Read<u32>(node + 8), c.stored) << "version " << c.version << " code " << c.code;
    const bool operands = c.version == 2 || c.version == 3;
    EXPECT_EQ(g.Read<u32>(node + 12), operands ? 1u : 0u) << c.version;
    if (operands) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 16) + testing::kLeafValue), 7u);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 20) + testing::kLeafValue), 9u);
    } else {
      EXPECT_EQ(g.Read<u32>(node + 16), node | 1) << c.version;
    }
  }
}

TEST_F(OperandNodesTest, TheSystemQueryNodeDescribesItsIdSourceOnlyForTheUserQueries) {
  namespace title = ::corvale::guest::script::title;
  env.PutTitleText(title::kSystemQueryFormat, "query %s(");
  env.PutTitleText(core_title::kLanguageUnknownText, "?");
  env.PutTitleText(title::kInfixText, "|");
  env.PutTitleText(title::kCloseEmptyText, ")");
  env.PutTitleText(title::kPlaceholderText, "none");
  env.PutTitleText(core_title::kNoObjectText, "nobody");
  const u32 node = Class480Create(g, heap, 0x5555);
  // The buffer starts empty for each call, and the node keeps its fields between calls, so the
  // steps below build on each other.
  const auto describe = [&] {
    const u32 text = EmptyText();
    Class480Describe(g, node, text);
    return Text(text);
  };
  EXPECT_EQ(describe(), "query ?()");
  g.Write<u32>(node + 8, 21);
  EXPECT_EQ(describe(), "query ?(none|)");
  g.Write<u32>(node + 16, Element(0, 1, 0, "id"));
  EXPECT_EQ(describe(), "query ?(id|)");
  g.Write<u32>(node + 12, 1);
  // The word at +12 chooses the source of the id: 0 takes the operand at +16, 1 the object at +20.
  // The object is still empty here, so the no-object text is printed although the operand is
  // present.
  EXPECT_EQ(describe(), "query ?(nobody|)");
  g.Write<u32>(node + 20, Element(0, 2, 0, "named"));
  g.Write<u32>(node + 8, 23);
  EXPECT_EQ(describe(), "query ?(named|)");
  // Code 24 prints no source although both are filled. Codes 21 and 23 do print one.
  g.Write<u32>(node + 8, 24);
  EXPECT_EQ(describe(), "query ?()");
}

// The system query node over the platform stand-ins: user 0 (the local
// profile) signed in, achievements 100..159 listed, some of them awarded,
// user values set through the platform library's wrappers.
using guest::console::PlatformSetContext;
using guest::console::PlatformSetProperty;

class SystemQueryTest : public OperandNodesTest {
 protected:
  // Each answer has its own value, so a result names its source: the zero and one constants, the
  // fail float or the common query. None of them equals a number that the queries compute.
  static constexpr float kC0 = -7.5f, kC1 = 9.25f, kTwo = 2.0f, kFail = -99.0f, kCommon = 42.0f;
  void SetUp() override {
    OperandNodesTest::SetUp();
    env.PutTitle<float>(core_title::kFloatZero, kC0);
    env.PutTitle<float>(core_title::kFloatOne, kC1);
    env.PutTitle<float>(core_title::kFloatTwo, kTwo);
    // The node's evaluate takes the addresses of these three items through `data`, so the test
    // owns the memory and can change the flag and see a failure as -99.
    data.fail_float = env.Alloc(4);
    g.Write<float>(data.fail_float, kFail);
    data.launch_text = env.AddText("Arcade");
    data.hook_flag = env.Alloc(4);
    g.Write<u32>(data.hook_flag, 0);
    env.PutTitle<u16>(core_title::kActiveUserIndex, 0);
    env.PutTitle<u16>(core_title::kSlotNameMask, 1);
    // Sixty ids, ten more than the lookup reads, so that an id past the fiftieth record can be
    // tried. Records 0 to 49 hold ids 100 to 149.
    std::vector<u32> ids;
    for (u32 id = 100; id < 160; ++id) ids.push_back(id);
    guest::console::SetAchievementListForTesting(ids);
    guest::console::SetSystemUiScriptForTesting({});
    // 150 is awarded but is the fifty-first record. A lookup that went further would answer 1 for
    // it instead of the fail value.
    for (const u32 id : {101u, 103u, 150u}) Award(id);
    // Records which node reached the common query, so a test can also check that the query was not
    // used.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateGameStateQuery)).Does([this](PPCContext& c, u8*) {
      common.push_back(static_cast<u32>(c.r3.u64));
      c.f[1] = kCommon;
    });
    env.FakeAt(AddressOf(guest::script::routine::ReadProfileSettingInt)).Does([this](PPCContext& c, u8*) {
      settings.push_back(static_cast<u32>(c.r4.u64));
      c.r3.u64 = static_cast<u32>(setting);
    });
    // The description of an id element is its text, cut to the room given.
    env.FakeAt(AddressOf(guest::script::routine::DescribeToString)).Does([this](PPCContext& c, u8*) {
      const u32 e = static_cast<u32>(c.r3.u64), to = static_cast<u32>(c.r4.u64), room = static_cast<u32>(c.r5.u64);
      const std::string t = Text(g.Read<u32>(e + 20));
      // Leaves one byte of the room for the terminator and cuts a longer text.
      const u32 n = std::min<u32>(static_cast<u32>(t.size()), room - 1);
      for (u32 i = 0; i < n; ++i) g.Write<u8>(to + i, static_cast<u8>(t[i]));
      g.Write<u8>(to + n, 0);
    });
    env.FakeAt(AddressOf(guest::console::routine::CloseHandle)).Does([this](PPCContext& c, u8*) {
      closed.push_back(static_cast<u32>(c.r3.u64));
      // Closes the handle in the kernel as well as noting it, so a handle closed here does not
      // stay open across the thousand evaluations.
      c.r3.u64 = qel::kernel::ActiveKernel()->CloseHandle(static_cast<u32>(c.r3.u64)) ? 1 : 0;
    });
  }
  void Award(u32 id) {
    // One record of two words: user 0 and the id. The count of 1 in the call below belongs to it.
    const u32 list = env.Alloc(8);
    g.Write<u32>(list, 0);
    g.Write<u32>(list + 4, id);
    guest::console::WriteAchievements(g, 1, list, 0);
  }
  u32 Query(s32 kind, float id) {
    // Leaves the word at +12 as created, 0, so the id is taken from the float operand at +16.
    // TextQuery sets that word to 1 and fills +20 instead.
    const u32 node = Class480Create(g, heap, 0x5555);
    g.Write<s32>(node + 8, kind);
    g.Write<u32>(node + 16, Element(id, 1));
    return node;
  }
  u32 TextQuery(s32 kind, const std::string& id) {
    const u32 node = Class480Create(g, heap, 0x5555);
    g.Write<s32>(node + 8, kind);
    g.Write<u32>(node + 12, 1);
    g.Write<u32>(node + 20, Element(0, 2, 0, id));
    return node;
  }
  float Evaluate(u32 node) { return Class480Evaluate(g, node, data); }

  SystemQueryData data;
  std::vector<u32> common, settings, closed;
  s32 setting = 0;
};

TEST_F(SystemQueryTest, AchievementsAreLookedUpInTheFirstFiftyRecordsAndEachEnumerationIsClosed) {
  // 103.9 is truncated to 103, which is awarded. 100 and 149 are listed but not awarded and give
  // 0. 99 and 150 are not among the records read, and a NaN names none either, so these give the
  // fail value.
  const struct {
    float id;
    float expected;
  } cases[] = {{101, 1.0f}, {103.9f, 1.0f}, {100, 0.0f}, {149, 0.0f}, {150, kFail}, {99, kFail}, {kNaN, kFail}};
  for (const auto& c : cases) EXPECT_TRUE(SameFloat(Evaluate(Query(21, c.id)), c.expected)) << c.id;
  EXPECT_TRUE(SameFloat(Evaluate(TextQuery(21, " 103")), 1.0f));
  EXPECT_TRUE(SameFloat(Evaluate(TextQuery(21, "x")), kFail)) << "no digits: id 0";
  const u32 no_text = TextQuery(21, "");
  g.Write<u32>(no_text + 20, no_text | 1);
  EXPECT_TRUE(SameFloat(Evaluate(no_text), kFail));
  // The seven table rows and the three text queries each opened and closed one enumeration,
  // including those that failed.
  EXPECT_EQ(closed.size(), 10u);
  // Every enumeration made is closed again: a thousand evaluations close a
  // thousand live handles.
  closed.clear();
  const u32 node = Query(21, 101);
  // Asserts inside the loop, so a first wrong answer ends the test and does not repeat itself a
  // thousand times.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(SameFloat(Evaluate(node), 1.0f));
  ASSERT_EQ(closed.size(), 1000u);
  EXPECT_TRUE(common.empty());
}

TEST_F(SystemQueryTest, TheUserQueriesFailWhileTheActiveUserIsSignedOut) {
  PlatformSetContext(g, 0, 5, 77);
  // Kind 24 takes its answer from this context: it gives 3 although the operand of its node says
  // 5.
  PlatformSetContext(g, 0, 0x8001, 3);
  // User 64 passes the test (64 mod 64 is 0) and the platform refuses it.
  const struct {
    // 0xFFFF sets the bit of each user that the 16-bit mask can hold, yet users 16 and 31 still
    // count as signed out, because their bits lie beyond it.
    u16 user, mask;
    bool signed_in, answered;
  } users[] = {{0, 1, true, true},         {0, 0, false, false},      {1, 1, false, false},
               {16, 0xFFFF, false, false}, {31, 0xFFFF, false, false}, {64, 1, true, false}};
  for (const auto& u : users) {
    SCOPED_TRACE(::testing::Message() << "user " << u.user << " mask " << u.mask);
    env.PutTitle<u16>(core_title::kActiveUserIndex, u.user);
    env.PutTitle<u16>(core_title::kSlotNameMask, u.mask);
    closed.clear();
    order.clear();
    // The columns differ just for user 64: the sign-in test lets it through, so the id is
    // computed, but the platform then gives no answer and each query fails.
    const bool in = u.answered;
    EXPECT_TRUE(SameFloat(Evaluate(Query(21, 101)), in ? 1.0f : kFail));
    EXPECT_TRUE(SameFloat(Evaluate(Query(22, 5)), in ? 77.0f : kFail));
    EXPECT_TRUE(SameFloat(Evaluate(Query(24, 5)), in ? 3.0f : kFail));
    EXPECT_EQ(closed.size(), in ? 1u : 0u);
    // Two and not three: kinds 21 and 22 compute an id, kind 24 does not.
    EXPECT_EQ(order.size(), u.signed_in ? 2u : 0u) << "signed out, the id is not computed";
  }
}

TEST_F(SystemQueryTest, ContextsAndPropertiesAnswerWhatWasSet) {
  // A signed reading would give -16. As a single the unsigned value needs more than 24 bits, so
  // both the answer and the expected literal round to 2^32.
  PlatformSetContext(g, 0, 5, 0xFFFFFFF0u);
  EXPECT_TRUE(SameFloat(Evaluate(Query(22, 5)), 4294967280.0f)) << "read as unsigned";
  EXPECT_TRUE(SameFloat(Evaluate(Query(22, 6)), 0.0f)) << "a context never set";
  // The value's type decides what is written and `size` tells the platform how many bytes count,
  // so the two must agree at each call. The buffer has room for the widest, 8 bytes.
  const auto set = [&](u32 id, u32 size, auto value) {
    const u32 at = env.Alloc(8);
    g.Write(at, value);
    PlatformSetProperty(g, 0, id, size, at);
  };
  set(0x10000001u, 4, s32{-5});
  set(0x20000002u, 8, s64{-(s64{1} << 40) - 1});
  set(0x30000003u, 8, 2.5);
  set(0x50000005u, 4, 1.25f);
  set(0x60000006u, 4, u32{7});
  // The top digit of an id goes with the value's type: 1 a 4-byte integer, 2 an 8-byte one, 3 a
  // double, 5 a float. An id starting with 6 is handed to the common query, and 0x10000009, which
  // was never set, gives the fail value.
  const struct {
    u32 id;
    float expected;
  } cases[] = {{0x10000001u, -5.0f},
               {0x20000002u, static_cast<float>(static_cast<double>(-(s64{1} << 40) - 1))},
               {0x30000003u, 2.5f},
               {0x50000005u, 1.25f},
               {0x60000006u, kCommon},
               {0x10000009u, kFail}};
  // The ids are given as texts: a float cannot hold them.
  for (const auto& c : cases) {
    EXPECT_TRUE(SameFloat(Evaluate(TextQuery(23, std::to_string(c.id))), c.expected)) << std::hex << c.id;
  }
  // Singles near 2^28 are 32 apart, so 0x10000001 becomes 0x10000000, a property that was never
  // set. This is why the rows above pass their ids as text.
  EXPECT_TRUE(SameFloat(Evaluate(Query(23, static_cast<float>(0x10000001u))), kFail)) << "the float id is 0x10000000";
  EXPECT_EQ(common.size(), 1u) << "only the text property";
}

TEST_F(SystemQueryTest, TheOtherKindsAnswerSettingsTheLaunchDataTheHookFlagOrTheCommonQuery) {
  // Kind 17 turns the setting round: 0 answers the one constant and 1 the zero constant. Kind 18
  // gives the two constant for 2 and for -1. Kind 19 gives the setting itself as a signed number,
  // so -3 stays -3.
  const struct {
    s32 kind, value;
    float expected;
    u32 setting;
  } settings_cases[] = {{17, 0, kC1, 0x10040015u}, {17, 1, kC0, 0x10040015u}, {18, 2, kTwo, 0x10040018u},
                        {18, -1, kTwo, 0x10040018u}, {19, -3, -3.0f, 0x10040002u}, {19, 2, 2.0f, 0x10040002u}};
  for (const auto& c : settings_cases) {
    setting = c.value;
    settings.clear();
    EXPECT_TRUE(SameFloat(Evaluate(Query(c.kind, 0)), c.expected)) << c.kind << " " << c.value;
    EXPECT_EQ(settings, (std::vector<u32>{c.setting}));
  }
  // Seven bytes, so the terminator is copied as well. The comparison ignores case: "ARCADE"
  // against "Arcade" answers 0, and the longer "Arcades" answers 1.
  std::memcpy(g.Host(core_title::kLaunchData), "ARCADE", 7);
  EXPECT_TRUE(SameFloat(Evaluate(Query(25, 0)), 0.0f));
  std::memcpy(g.Host(core_title::kLaunchData), "Arcades", 8);
  EXPECT_TRUE(SameFloat(Evaluate(Query(25, 0)), 1.0f));
  EXPECT_TRUE(SameFloat(Evaluate(Query(28, 0)), 0.0f));
  g.Write<u8>(data.hook_flag, 1);
  EXPECT_TRUE(SameFloat(Evaluate(Query(28, 0)), 1.0f));
  EXPECT_TRUE(SameFloat(Evaluate(Query(0, 0)), kC0));
  EXPECT_TRUE(SameFloat(Evaluate(Query(20, 0)), kC0));
  order.clear();
  // Kinds without a meaning of their own, above, between and below the known ones, hand the node
  // itself to the common query and answer what it returns.
  for (const s32 kind : {1, 2, 8, 16, 26, 27, 29, -1, -21}) {
    common.clear();
    const u32 node = Query(kind, 0);
    EXPECT_TRUE(SameFloat(Evaluate(node), kCommon)) << kind;
    EXPECT_EQ(common, (std::vector<u32>{node})) << kind;
  }
  // A property of another type also ends in the common query.
  const u32 at = env.Alloc(4);
  g.Write<u32>(at, 1);
  // The node recognises that it cannot turn this type into a number only once the property has
  // been found, and then asks the common query instead of failing.
  PlatformSetProperty(g, 0, 0x70000007u, 4, at);
  common.clear();
  const u32 other = TextQuery(23, std::to_string(0x70000007u));
  EXPECT_TRUE(SameFloat(Evaluate(other), kCommon));
  EXPECT_EQ(common, (std::vector<u32>{other}));
}

TEST_F(SystemQueryTest, TheSessionHookSetsTheFlagAndRunsTheSessionsElement) {
  std::vector<float> firsts;
  // The context lives only during the call, so its byte at +24 is read inside the fake and kept
  // with the holder's address.
  std::vector<std::pair<u32, u8>> runs;  // (holder, the context's byte +24)
  env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit)).Does([&](PPCContext& c, u8*) {
    firsts.push_back(static_cast<float>(c.f[1]));
  });
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    runs.push_back({static_cast<u32>(c.r3.u64), g.Read<u8>(static_cast<u32>(c.r4.u64) + 24)});
  });
  env.PutTitle<u32>(core_title::kCurrentSession, 0);
  g.Write<u8>(data.hook_flag, 1);
  // Without a session the hook must not even write the flag. The flag was set to 1 before with an
  // argument of 0, so a stray write would show.
  RunSessionScriptHook(g, 0, data.hook_flag);
  EXPECT_EQ(g.Read<u8>(data.hook_flag), 1u) << "no session: nothing changes";
  EXPECT_TRUE(runs.empty());
  const u32 session = env.Alloc(1024);
  env.PutTitle<u32>(core_title::kCurrentSession, session);
  RunSessionScriptHook(g, 0, data.hook_flag);
  EXPECT_TRUE(SameFloat(Evaluate(Query(28, 0)), 0.0f));
  // Any non-zero argument sets the flag, a negative one too. The number itself reaches the
  // context's first value unchanged, which `firsts` checks.
  RunSessionScriptHook(g, -4, data.hook_flag);
  EXPECT_TRUE(SameFloat(Evaluate(Query(28, 0)), 1.0f));
  EXPECT_EQ(firsts, (std::vector<float>{0.0f, -4.0f}));
  EXPECT_EQ(runs, (std::vector<std::pair<u32, u8>>{{session + 604, 1}, {session + 604, 1}}));
}

TEST_F(OperandNodesTest, TheOperandPairReadsOnlyTheBaseFromAVersionOneChunkAndTheHandleStoreChecksItsGeneration) {
  for (const u32 version : {1u, 2u}) {
    const Writer w = NodeChunk(version, [version](Writer& w) {
      // A version 1 chunk has nothing after the base levels. The load still answers 1, as for
      // version 2, and the fields keep what they held.
      if (version == 1) return;
      w.Word(4);
      for (const u32 value : {7u, 9u}) {
        const size_t member = w.Begin(1);
        LeafObject(w, value);
        w.End(member);
      }
    });
    const u32 node = Node(20);
    // A marker that survives version 1, so the check can tell "left alone" from "set to zero".
    g.Write<u32>(node + 8, 0x77);
    g.Write<u32>(node + 12, node | 1);
    g.Write<u32>(node + 16, node | 1);
    const u32 handle = Open(w, "pair" + std::to_string(version) + ".arc");
    EXPECT_EQ(OperandPairNodeLoadVersioned(g, node, handle, heap), 1u);
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
    Close(handle);
    EXPECT_EQ(g.Read<u32>(node + 8), version == 1 ? 0x77u : 4u);
    EXPECT_EQ(g.Read<u32>(node + 12) == (node | 1), version == 1);
  }

  const u32 target = env.Alloc(96);
  // A handle has the table index in its low half and a generation in its high half: 0x00050003 is
  // entry 3 in generation 5. The object repeats its own handle at +68, and a handle is good only
  // if the two agree.
  g.Write<u32>(target + 68, 0x00050003);
  g.Write<float>(target + 88, 1.0f);
  g.Write<u32>(core_title::kHandleTable + 4 * 3, target);
  const u32 node = env.Alloc(12);
  env.PutTitle<float>(core_title::kFloatZero, -7.5f);
  // Zero, a reused slot (another handle's object) and an empty slot.
  for (const u32 stale : {0u, 0x00040003u, 0x00050004u}) {
    g.Write<u32>(node + 8, stale);
    HandleFloatNodeStoreValue(g, node, 5.0f);
    EXPECT_EQ(g.Read<float>(target + 88), 1.0f) << std::hex << stale;
    EXPECT_EQ(Class158Evaluate(g, node), -7.5f) << std::hex << stale;
  }
  g.Write<u32>(node + 8, 0x00050003);
  EXPECT_EQ(Class158Evaluate(g, node), 1.0f);
  HandleFloatNodeStoreValue(g, node, 5.0f);
  EXPECT_EQ(g.Read<float>(target + 88), 5.0f);
  EXPECT_EQ(Class158Evaluate(g, node), 5.0f);
}

TEST_F(OperandNodesTest, TheEmbeddedReferenceNodeDescribesItsKindThenItsSecondCode) {
  namespace title = ::corvale::guest::script::title;
  env.PutTitleText(title::kRefNodeNoneText, "none");
  env.PutTitleText(title::kRefNodeOperandText, "op(");
  env.PutTitleText(title::kRefNodeOtherOperandText, "other(");
  env.PutTitleText(core_title::kPathIndexStop, ")");
  env.PutTitleText(title::kRefNodeFixedText, "fixed");
  env.PutTitleText(title::kRefNodeUnknownText, "unknown");
  env.PutTitleText(core_title::kPathSeparators, "/");
  env.PutTitleText(core_title::kLanguageUnknownText, "?");
  env.PutTitleText(title::kRefNodeModeFormat, "m%s");
  env.PutTitleText(title::kNodeCodeFormat, "c%s");
  env.PutTitleText(title::kPlaceholderText, "<>");
  auto& record = env.AddFake("record describe").Does([this](PPCContext& ctx, u8*) {
    const u32 to = static_cast<u32>(ctx.r4.u64);
    g.Write<u8>(to, 'R');
    g.Write<u8>(to + 1, 0);
  });
  constexpr u32 kRecordVtable = 0x82007E00;
  // The embedded record's describe is slot 14. The other slots stay 0.
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(kRecordVtable + 4 * i, i == 14 ? record.address() : 0u);
  // The node's 68 bytes: code at +8, second code at +12, the embedded record from +20, a byte at
  // +32 that tells whether the record is present, and the operand at +64.
  const u32 node = Node(68);
  g.Write<u32>(node + 20, kRecordVtable);
  g.Write<u32>(node + 64, Element(0, 1, 0, "x"));
  // The text is the kind, a slash and the second code. Code 1 shows the record only if the byte is
  // set and otherwise "none". For the second code, 7 and 9 use the "m" format, 5 and 10 give a
  // bare name, and 0 and 6 give the name followed by the "c" format.
  const struct {
    u32 code, second;
    u8 present;
    const char* text;
  } cases[] = {
      {0, 0, 0, "none/?c?"}, {1, 0, 0, "none/?c?"}, {1, 0, 1, "R/?c?"}, {2, 7, 0, "op(x)/m?"}, {4, 9, 0, "other(x)/m?"},
      {5, 10, 0, "fixed/?"}, {3, 5, 0, "unknown/?"}, {0xFFFFFFFF, 6, 0, "unknown/?c?"},
  };
  for (const auto& c : cases) {
    g.Write<u32>(node + 8, c.code);
    g.Write<u32>(node + 12, c.second);
    g.Write<u8>(node + 32, c.present);
    const u32 text = EmptyText();
    EmbeddedRefNodeDescribe(g, node, text);
    EXPECT_EQ(Text(text), c.text) << c.code << " " << c.second;
  }
}

// ---------------------------------------------------------------------------
// Class438 and the session record table

TEST_F(OperandNodesTest, TheSaveRecordQueryTellsWhichKindsReadTheRecordOperand) {
  const u32 node = Class438Create(g, heap, 0x5555);
  // Starts below 0 and ends above 20, so kinds outside the known range are shown to answer false.
  for (s32 kind = -2; kind <= 21; ++kind) {
    g.Write<u32>(node + 8, static_cast<u32>(kind));
    // These four read the record operand whatever the second argument says. The three below do so
    // only when it is 0, and any non-zero value turns them off, 0x80 as well as 1.
    const bool always = kind == 2 || kind == 3 || kind == 9 || kind == 18;
    const bool unflagged = kind == 0 || kind == 7 || kind == 14;
    EXPECT_EQ(Class438KindTest(g, node, 0), always || unflagged) << kind;
    EXPECT_EQ(Class438KindTest(g, node, 1), always) << kind;
    EXPECT_EQ(Class438KindTest(g, node, 0x80), always) << kind;
  }
}

TEST_F(OperandNodesTest, TheSaveRecordQueryLoadsOnlyVersionThree) {
  // The versions on both sides of the accepted one carry the same bytes, and both must be skipped
  // to the end of the chunk with the three slots still empty.
  for (u32 version : {2u, 3u, 4u}) {
    const Writer w = NodeChunk(version, [&](Writer& w) {
      w.Word(14);
      for (u32 value : {7u, 8u}) {
        const size_t member = w.Begin(1);
        LeafObject(w, value);
        w.End(member);
      }
      // The third object is a bare record, while the first two are wrapped in member chunks. They
      // land at +12, +16 and +20 in this order.
      LeafObject(w, 9);
    });
    const u32 node = Class438Create(g, heap, 0x5555);
    const u32 handle = Open(w, fmt::format("records{}.arc", version));
    EXPECT_EQ(Class438Load(g, node, handle, heap), version == 3 ? 1u : 0u) << version;
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size())) << version;
    Close(handle);
    if (version == 3) {
      EXPECT_EQ(g.Read<u32>(node + 8), 14u);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 12) + testing::kLeafValue), 7u);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 16) + testing::kLeafValue), 8u);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 20) + testing::kLeafValue), 9u);
    } else {
      EXPECT_EQ(g.Read<u32>(node + 8), 0u) << version;
      for (u32 slot : {12u, 16u, 20u}) EXPECT_EQ(g.Read<u32>(node + slot), node | 1) << version << " +" << slot;
    }
  }
}

TEST_F(OperandNodesTest, TheSessionRecordTableAnswersOnlyInsideItsArray) {
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  const u32 table = env.Alloc(128);
  for (u32 i = 0; i < 128; i += 4) g.Write<u32>(table + i, 0);
  const u32 result = env.Alloc(4);
  // A null array answers like an index outside it.
  EXPECT_TRUE(SameFloat(SessionRecordTableGetFloat(g, table, 0, 0), -7.5f));
  // A value that no row expects, so that a result of 0 proves the routine wrote there. The routine
  // returns the word as well as storing it.
  g.Write<u32>(result, 0xDEAD);
  EXPECT_EQ(SessionRecordTableGetWord(g, result, table, 0), 0u);
  EXPECT_EQ(g.Read<u32>(result), 0u);
  EXPECT_EQ(SessionRecordTableGetFlag(g, table, 0), 0u);

  constexpr u32 kCount = 3;
  const u32 block = env.Alloc(4 + 24 * kCount);
  g.Write<u32>(block, 0xC0000000u | kCount);  // the high bits are not part of the count
  // The table points at the first record, and the count is the word before it. A record is 24
  // bytes: flag byte at +0, two floats at +12 and +16 for selectors 0 and 1, and the word at +20.
  const u32 data = block + 4;
  for (u32 i = 0; i < kCount; ++i) {
    g.Write<u8>(data + 24 * i, static_cast<u8>(i + 1));
    g.Write<float>(data + 24 * i + 12, 1.5f + static_cast<float>(i));
    g.Write<float>(data + 24 * i + 16, -2.5f - static_cast<float>(i));
    g.Write<u32>(data + 24 * i + 20, 0x100 + i);
  }
  g.Write<u32>(table + 64, data);
  // A selector other than 0 or 1 gives the zero constant, while word and flag of that record still
  // answer. INT32_MIN is a telling index: times 24 it is 0 in 32 bits, so an index scaled before
  // the range check would land on record 0.
  const struct {
    s32 index, selector;
    float value;
    u32 word;
    u8 flag;
  } cases[] = {{-1, 0, -7.5f, 0, 0},      {0, 0, 1.5f, 0x100, 1},       {0, 1, -2.5f, 0x100, 1},
               {0, 2, -7.5f, 0x100, 1},   {0, -1, -7.5f, 0x100, 1},     {2, 0, 3.5f, 0x102, 3},
               {2, 1, -4.5f, 0x102, 3},   {3, 0, -7.5f, 0, 0},          {INT32_MIN, 1, -7.5f, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_TRUE(SameFloat(SessionRecordTableGetFloat(g, table, c.index, c.selector), c.value)) << c.index << "/" << c.selector;
    g.Write<u32>(result, 0xDEAD);
    EXPECT_EQ(SessionRecordTableGetWord(g, result, table, c.index), c.word) << c.index;
    EXPECT_EQ(g.Read<u32>(result), c.word) << c.index;
    EXPECT_EQ(SessionRecordTableGetFlag(g, table, c.index), c.flag) << c.index;
  }
}

// Class137: versions 2 and 3, the embedded record's own load, the member.
TEST_F(OperandNodesTest, Class137LoadsVersionsTwoAndThreeAndIgnoresTheEmbeddedRecordsAnswer) {
  for (const u32 version : {2u, 3u, 4u}) {
    for (const u32 embedded_version : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "version " << version << ", embedded chunk " << embedded_version);
      const Writer w = NodeChunk(version, [&](Writer& w) {
        // Version 3 has one more word in front, for +8. With version 2 the next word read is
        // already the one for +12, and +8 keeps its default 1.
        if (version == 3) w.Word(5);
        w.Word(6);
        w.Word(7);
        // The embedded chunk's own version varies. With 2 the leaf refuses it and its value stays
        // 0, but the node still answers 1, and the member after it is still read from the right
        // position.
        LeafChunk(w, 77, embedded_version);
        if (version == 3) {
          const size_t member = w.Begin(1);
          LeafObject(w, 9);
          w.End(member);
        }
      });
      // The creator's defaults: +8 = 1, +12 = 0, +16 = 14, an embedded leaf
      // record at +20, an empty +64.
      const u32 node = Node(68);
      g.Write<u32>(node + 8, 1);
      g.Write<u32>(node + 16, 14);
      g.Write<u32>(node + 20, testing::kLeafVtable);
      g.Write<u32>(node + 64, node | 1);
      const u32 handle = Open(w, fmt::format("class137_{}_{}.arc", version, embedded_version));
      EXPECT_EQ(Class137Load(g, node, handle, heap), version == 4 ? 0u : 1u);
      EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
      Close(handle);
      const bool read = version != 4;
      EXPECT_EQ(g.Read<u32>(node + 8), version == 3 ? 5u : 1u);
      EXPECT_EQ(g.Read<u32>(node + 12), read ? 6u : 0u);
      EXPECT_EQ(g.Read<u32>(node + 16), read ? 7u : 14u);
      // The value arrives only when both versions are accepted: the node's, so that the record is
      // loaded at all, and the record's own.
      EXPECT_EQ(g.Read<u32>(node + 20 + testing::kLeafValue), read && embedded_version == 1 ? 77u : 0u);
      if (version == 3) {
        EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 64) + testing::kLeafValue), 9u);
      } else {
        EXPECT_EQ(g.Read<u32>(node + 64), node | 1);
      }
    }
  }
}

// Class400: the seven questions by kind, true and false as the one and zero
// constants.
TEST_F(OperandNodesTest, TheStateQueryNodeAnswersItsSevenQuestions) {
  // Neither constant is 0 or 1, which separates the questions answered with constants from kind 2,
  // whose answers are plain index numbers.
  env.PutTitle<float>(core_title::kFloatZero, 0.25f);
  env.PutTitle<float>(core_title::kFloatOne, 0.75f);
  const u32 session = env.Alloc(6272);
  for (u32 i = 0; i < 6272; i += 4) g.Write<u32>(session + i, 0);
  // Key table: (0, 0x22), (0, 0x11), (0, 0x33); the loaded map's key 0x33,
  // the pending key 0x11.
  const u32 keys = env.Alloc(4 + 24);
  g.Write<u32>(keys, 3);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(keys + 4 + 8 * i, 0), g.Write<u32>(keys + 8 + 8 * i, i == 0 ? 0x22 : i == 1 ? 0x11 : 0x33);
  // The session points past the count at the first pair. The three fields written here and below
  // are found by their offsets alone, so they must stay in step with the node.
  g.Write<u32>(session + 1368, keys + 4);
  g.Write<u32>(session + 1376, 0x33);
  g.Write<u32>(session + 6260, 0x11);
  g.Write<u32>(session + 56, 0x10);
  const u32 service = env.Alloc(64);
  g.Write<u8>(service + 41, 1);
  env.FakeAt(AddressOf(guest::script::routine::ThreadedServiceInstance)).Returns(service);
  std::vector<u32> queried;
  env.FakeAt(AddressOf(guest::script::routine::QueryGlobalStateObject)).Does([&](PPCContext& c, u8*) {
    queried.push_back(c.r3.u32);
    // 0x100 is non-zero as a word but has a zero low byte, so question 1 must answer false for
    // argument 9.
    c.r3.u64 = c.r3.u32 == 9 ? 0x100 : 1;  // only the low byte counts
  });
  std::vector<u32> tested;
  env.FakeAt(AddressOf(guest::script::routine::ThreadedServiceTestState)).Does([&](PPCContext& c, u8*) {
    tested.push_back(c.r3.u32);
    c.r3.u64 = c.r3.u32 == 3 ? 1 : 0;
  });
  u32 busy = 1;
  env.FakeAt(AddressOf(guest::script::routine::IsServiceBusy)).Does([&](PPCContext& c, u8*) { c.r3.u64 = busy; });
  const u32 state = env.Alloc(848);
  for (u32 i = 0; i < 848; i += 4) g.Write<u32>(state + i, 0);
  g.Write<u32>(state + 840, 2);  // pairs requested: active
  const u32 node = Node(16);
  // Reuses one node and changes the kind at +8 and the byte argument at +12, so the answers differ
  // only by what the test changed.
  const auto ask = [&](s32 kind, u8 b) {
    g.Write<s32>(node + 8, kind);
    g.Write<u8>(node + 12, b);
    return Class400Evaluate(g, node);
  };
  env.PutTitle<u32>(core_title::kCurrentSession, session);
  env.PutTitle<u32>(core_title::kGlobalStateObject, state);
  // The service's key test for the byte.
  EXPECT_EQ(ask(0, 3), 0.75f);
  EXPECT_EQ(ask(0, 1), 0.25f);
  EXPECT_EQ(tested, (std::vector<u32>{3, 1}));
  EXPECT_EQ(ask(1, 4), 0.75f);
  EXPECT_EQ(ask(1, 9), 0.25f);
  EXPECT_EQ(queried, (std::vector<u32>{4, 9}));
  // The byte chooses the key. With 0 it is the pending key 0x11, found at index 1; with any other
  // value the loaded map's key 0x33, at index 2.
  EXPECT_EQ(ask(2, 0), 1.0f);  // the pending key
  EXPECT_EQ(ask(2, 7), 2.0f);  // the loaded map's key
  // A zero key answers -1 without a match, even though the first word of each pair in the table is
  // 0.
  g.Write<u32>(session + 6260, 0);
  EXPECT_EQ(ask(2, 0), -1.0f);  // a zero key
  EXPECT_EQ(ask(3, 0), 0.75f);
  // Pending records or a running request.
  EXPECT_EQ(ask(4, 0), 0.75f);
  // Takes away the running request and leaves the rest alone, so the answer to question 4 changes
  // for that reason only.
  busy = 0;
  EXPECT_EQ(ask(4, 0), 0.25f);
  EXPECT_EQ(ask(5, 0), 0.75f);
  EXPECT_EQ(ask(6, 0), 0.75f);
  // Clears the one bit the question looks at and sets the other 31, so a test for any other bit
  // would answer true.
  g.Write<u32>(session + 56, 0xFFFFFFEF);  // every bit but 0x10
  EXPECT_EQ(ask(6, 0), 0.25f);
  g.Write<u8>(service + 41, 0);
  EXPECT_EQ(ask(5, 0), 0.25f);
  EXPECT_EQ(ask(7, 1), 0.25f);
  EXPECT_EQ(ask(-1, 1), 0.25f);
  // No session object, no global state object, no service.
  env.PutTitle<u32>(core_title::kCurrentSession, 0);
  // With the objects gone each question falls back to its own "no": -1 for the key index, the zero
  // constant for the others.
  env.PutTitle<u32>(core_title::kGlobalStateObject, 0);
  env.FakeAt(AddressOf(guest::script::routine::ThreadedServiceInstance)).Returns(0);
  EXPECT_EQ(ask(2, 0), -1.0f);
  EXPECT_EQ(ask(3, 0), 0.25f);
  EXPECT_EQ(ask(5, 0), 0.25f);
  EXPECT_EQ(ask(6, 0), 0.25f);
}

// A world object whose record table holds three named records (two in
// use), three map records, a three-byte flag array and two counters; a map-key
// table of two keys; a save manager whose state word the test sets.
class SaveRecordQueryTest : public OperandNodesTest {
 protected:
  // Four different constants, so that a row shows which one was answered. The tick scale 0.1 is
  // not exact in binary, which makes the precision of the multiplication matter.
  static constexpr float kC0 = 0.25f, kC1 = 0.75f, kC2 = -3.0f, kC3 = 0.1f;
  void SetUp() override {
    OperandNodesTest::SetUp();
    env.PutTitle<float>(core_title::kFloatZero, kC0);
    env.PutTitle<float>(core_title::kFloatOne, kC1);
    env.PutTitle<float>(core_title::kFloatMinusOne, kC2);
    env.PutTitle<float>(core_title::kTickScale, kC3);
    env.PutTitle<u8>(guest::script::save::title::kProfileStateByte, 2);
    manager = env.Alloc(426064);
    // The manager counts as busy when this word is not 0. It starts at 0 here, and the second test
    // of this fixture writes 3 into it.
    g.Write<u32>(manager + 426056, 0);
    env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Returns(manager);
    session = env.Alloc(6272 + 128);
    for (u32 i = 0; i < 6272 + 128; i += 4) g.Write<u32>(session + i, 0);
    env.PutTitle<u32>(core_title::kCurrentSession, session);
    const u32 table = session + 6272;
    // Makes an array in the title's form: the count with a flag bit in the word before the data.
    // The 16 spare bytes after it are cleared too, and the flag array uses the first of them for a
    // set byte outside its count.
    const auto counted = [&](u32 count, u32 size) {
      const u32 block = env.Alloc(4 + count * size + 16);
      for (u32 i = 0; i < 4 + count * size + 16; i += 4) g.Write<u32>(block + i, 0);
      g.Write<u32>(block, 0x40000000u | count);
      return block + 4;
    };
    // Named records: "Alpha" (flag 0), "beta" (flag 1), "Gamma" (flag 1, not
    // in use).
    const u32 named = counted(3, 24);
    const char* names[3] = {"Alpha", "beta", "Gamma"};
    // Record i has its flag at +0, its name from +1, floats 1.5 + i and -2.5 - i at +12 and +16,
    // and the word 10, 20 or 30 at +20. The cleared block supplies the terminator of each name.
    for (u32 i = 0; i < 3; ++i) {
      const u32 r = named + 24 * i;
      g.Write<u8>(r, i == 0 ? 0 : 1);
      for (u32 c = 0; names[i][c] != 0; ++c) g.Write<u8>(r + 1 + c, static_cast<u8>(names[i][c]));
      g.Write<float>(r + 12, 1.5f + static_cast<float>(i));
      g.Write<float>(r + 16, -2.5f - static_cast<float>(i));
      g.Write<u32>(r + 20, 10 + 10 * i);
    }
    g.Write<u32>(table + 64, named);
    // Two records in use against an array count of three. The gap between the two numbers is what
    // shows which limit a query applies.
    g.Write<s32>(table + 56, 2);
    // Map records: key 0x11 (in the key table at 1) unflagged, amount 40;
    // key 0x99 flagged, amount -8; key 0x77 neither.
    const u32 maps = counted(3, 56);
    // Only 0x11 is in the key table, at index 1. The other two keys make the index query answer
    // -1, which is different from the -3 given when there is no such record.
    const u32 keys[3] = {0x11, 0x99, 0x77};
    for (u32 i = 0; i < 3; ++i) {
      g.Write<u8>(maps + 56 * i, i == 1 ? 1 : 0);
      g.Write<u32>(maps + 56 * i + 8, keys[i]);
      g.Write<s32>(maps + 56 * i + 12, i == 0 ? 40 : -8);
    }
    g.Write<u32>(table + 92, maps);
    const u32 key_table = counted(2, 8);
    // An entry is 8 bytes and the key is its second word, so these are entries 0 and 1.
    g.Write<u32>(key_table + 4, 0x22);
    g.Write<u32>(key_table + 12, 0x11);
    g.Write<u32>(session + 1368, key_table);
    // Flags {0, 5, 7}, and a set byte just past them that is never read.
    const u32 flags = counted(3, 1);
    g.Write<u8>(flags + 1, 5);
    g.Write<u8>(flags + 2, 7);
    g.Write<u8>(flags + 3, 9);
    g.Write<u32>(table + 100, flags);
    g.Write<s32>(table + 60, 11);
    g.Write<s32>(table + 96, 13);
  }
  // The node of `kind` with operand A (id 1), B (id 2) and the object
  // argument (id 3) when given; kEmpty leaves a slot empty.
  static constexpr float kEmpty = -1e38f;
  u32 Query(s32 kind, float a, float b, const char* object = nullptr) {
    const u32 node = Class438Create(g, heap, 0x5555);
    g.Write<s32>(node + 8, kind);
    // The sentinel is compared exactly, so -1e38 cannot be used as a real operand. A NaN differs
    // from it and is stored as an element, which the NaN row of kind 2 needs.
    if (a != kEmpty) g.Write<u32>(node + 12, Element(a, 1));
    if (b != kEmpty) g.Write<u32>(node + 16, Element(b, 2));
    if (object != nullptr) g.Write<u32>(node + 20, Element(0, 3, 0, object));
    return node;
  }
  u32 manager = 0, session = 0;
};

TEST_F(SaveRecordQueryTest, TheTwentyQueriesReadTheWorldsRecordTable) {
  constexpr float kNone = kEmpty;
  // By index the whole counted array answers: kinds 14, 15 and 18 count three named records, so
  // index 2 still gives 3.5 or 30 ticks. By name only the two in use are searched, so "Gamma" is
  // not found although its record is filled. Letter case does not matter.
  const struct {
    s32 kind;
    float a, b;
    const char* object;
    float expected;
    // Lists the numeric operands in the order evaluated. The object has id 3 but is described and
    // not evaluated, so 3 does not occur in any row.
    std::vector<u32> order;
  } cases[] = {
      // Flag bytes: inside the counted array only.
      {0, 1, kNone, nullptr, kC1, {1}}, {0, 0, kNone, nullptr, kC0, {1}}, {0, 2, kNone, nullptr, kC1, {1}},
      {0, 3, kNone, nullptr, kC0, {1}}, {0, -1, kNone, nullptr, kC0, {1}}, {0, 1e10f, kNone, nullptr, kC0, {1}},
      {1, kNone, kNone, nullptr, 2, {}},
      // Map records by operand A: the key's index, C2 without a record; an
      // empty A is C0, index 0.
      {2, 0, kNone, nullptr, 1, {1}}, {2, 1, kNone, nullptr, -1, {1}}, {2, 3, kNone, nullptr, kC2, {1}},
      {2, -1, kNone, nullptr, kC2, {1}}, {2, kNone, kNone, nullptr, 1, {}}, {2, kNaN, kNone, nullptr, kC2, {1}},
      {3, 0, kNone, nullptr, static_cast<float>(40.0 * static_cast<double>(kC3)), {1}},
      {3, 1, kNone, nullptr, static_cast<float>(-8.0 * static_cast<double>(kC3)), {1}},
      {3, 3, kNone, nullptr, kC0, {1}},
      {4, kNone, kNone, nullptr, kC0, {}},
      // Named records by the object's description, letter case aside; only
      // the two in use.
      {5, kNone, kNone, "BETA", kC1, {}}, {5, kNone, kNone, "Gamma", kC0, {}}, {5, kNone, kNone, nullptr, kC0, {}},
      {6, kNone, kNone, nullptr, 11, {}},
      {7, 1, kNone, nullptr, kC1, {1}}, {7, 0, kNone, nullptr, kC0, {1}}, {7, 2, kNone, nullptr, kC1, {1}},
      {7, 3, kNone, nullptr, kC0, {1}}, {7, -1, kNone, nullptr, kC0, {1}},
      {8, kNone, kNone, "beta", kC0, {}},
      {9, 1, kNone, nullptr, kC1, {1}}, {9, 0, kNone, nullptr, kC0, {1}}, {9, 5, kNone, nullptr, kC0, {1}},
      {10, kNone, kNone, nullptr, 2, {}}, {11, kNone, kNone, nullptr, 3, {}}, {12, kNone, kNone, nullptr, 13, {}},
      {13, kNone, kNone, "beta", kC1, {}}, {13, kNone, kNone, "alpha", kC0, {}}, {13, kNone, kNone, "none", kC0, {}},
      // B before A.
      {14, 1, 1, nullptr, -3.5f, {2, 1}}, {14, 2, 0, nullptr, 3.5f, {2, 1}}, {14, 1, 2, nullptr, kC0, {2, 1}},
      {14, 3, 0, nullptr, kC0, {2, 1}}, {14, -1, 0, nullptr, kC0, {2, 1}},
      {15, kNone, 0, "Beta", 2.5f, {2}}, {15, kNone, 1, "alpha", -2.5f, {2}}, {15, kNone, 2, "beta", kC0, {2}},
      {15, kNone, 0, "zeta", kC0, {2}},
      {16, kNone, kNone, "BETA", 1, {}}, {16, kNone, kNone, "Gamma", -1, {}}, {16, kNone, kNone, nullptr, -1, {}},
      {17, 5, kNone, nullptr, 2, {}},
      // Operand A twice: once for the record selection, once for the value.
      {18, 1, kNone, nullptr, static_cast<float>(20.0 * static_cast<double>(kC3)), {1, 1}},
      {18, 2, kNone, nullptr, static_cast<float>(30.0 * static_cast<double>(kC3)), {1, 1}},
      {18, -1, kNone, nullptr, 0, {1, 1}}, {18, 3, kNone, nullptr, 0, {1, 1}},
      {19, kNone, kNone, "alpha", static_cast<float>(10.0 * static_cast<double>(kC3)), {}},
      {19, kNone, kNone, "omega", 0, {}},
      {20, 1, 1, "beta", kC0, {}}, {-1, 1, 1, "beta", kC0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " a " << c.a << " b " << c.b);
    const u32 node = Query(c.kind, c.a, c.b, c.object);
    order.clear();
    // Compared bit for bit with expectations that multiply in double and round once, for example
    // 40 times the single 0.1 widened to double.
    const float r = Class438Evaluate(g, node);
    EXPECT_TRUE(SameFloat(r, c.expected)) << r;
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(SaveRecordQueryTest, ABusySaveManagerOrNoWorldObjectAnswersConstants) {
  for (const bool busy : {true, false}) {
    // Two separate reasons for the fallback. In the busy round the session is present, so the
    // manager's state alone must stop the query; in the other round the manager is idle and the
    // session is missing.
    g.Write<u32>(manager + 426056, busy ? 3 : 0);
    env.PutTitle<u32>(core_title::kCurrentSession, busy ? session : 0);
    for (s32 kind = -1; kind <= 20; ++kind) {
      SCOPED_TRACE(::testing::Message() << (busy ? "busy, kind " : "no world, kind ") << kind);
      const u32 node = Query(kind, 1, 1, "beta");
      order.clear();
      // Kind 17 answers 2 in both rounds, so it depends on neither the manager nor the session.
      // Kind 2 answers its "no record" constant without a world but the zero constant while the
      // manager is busy.
      const float expected = kind == 17 ? 2.0f : (!busy && kind == 2 ? kC2 : kC0);
      EXPECT_TRUE(SameFloat(Class438Evaluate(g, node), expected));
      EXPECT_TRUE(order.empty());
    }
  }
}

// The entry-list query node over synthetic lists: the session's (entries
// {e0: sub-entries {+8 set, +12 set, neither}, null, e2: no sub-entry array}),
// the global state object's (an empty list) and, for the node's own lists,
// the holder that the first CoreClassB component gives.
class EntryListQueryTest : public OperandNodesTest {
 protected:
  static constexpr float kC0 = -7.5f, kC1 = 9.25f;
  void SetUp() override {
    OperandNodesTest::SetUp();
    env.PutTitle<float>(core_title::kFloatZero, kC0);
    env.PutTitle<float>(core_title::kFloatOne, kC1);
    // The sizes follow from the fields used: the session's list holder is at +6432, the state
    // object's at +120, and the state's word at +396 points at a member object with a holder at
    // +120 of its own.
    session = Zeroed(6432 + 16);
    state = Zeroed(400);
    member = Zeroed(136);
    env.PutTitle<u32>(core_title::kCurrentSession, session);
    env.PutTitle<u32>(core_title::kGlobalStateObject, state);
    g.Write<u32>(state + 396, member);
    const u32 subs = Counted(3);
    const u32 set8 = Zeroed(16), set12 = Zeroed(16), unset = Zeroed(16);
    // A sub-entry counts as set when its word at +8 or at +12 is not 0. The top bit alone must be
    // enough, and the word at +4 must not matter; the three sub-entries cover these points.
    g.Write<u32>(set8 + 8, 1);
    g.Write<u32>(set12 + 12, 0x80000000u);
    g.Write<u32>(unset + 4, 1);
    g.Write<u32>(subs, set8);
    g.Write<u32>(subs + 4, set12);
    g.Write<u32>(subs + 8, unset);
    const u32 e0 = Zeroed(52), e2 = Zeroed(52);
    g.Write<u32>(e0 + 48, subs);
    const u32 entries = Counted(3);
    // The second entry is left null and the third has no sub-entry array, so the queries meet both
    // kinds of gap inside a valid index range.
    g.Write<u32>(entries, e0);
    g.Write<u32>(entries + 8, e2);
    g.Write<u32>(session + 6432, entries);
    g.Write<u32>(state + 120, Counted(0));
    env.FakeAt(AddressOf(guest::core::routine::CoreClassBGetType)).Returns(0x1234);
    env.FakeAt(AddressOf(guest::core::routine::FindFirstOfType)).Does([this](PPCContext& c, u8*) {
      // Keeps what was asked, as the object and the type, and answers whatever the test has put
      // into `first`.
      asked.push_back({static_cast<u32>(c.r3.u64), static_cast<u32>(c.r4.u64)});
      c.r3.u64 = first;
    });
    env.FakeAt(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)).Does([this](PPCContext& c, u8*) { c.r3.u64 = flag; });
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
    return at;
  }
  u32 Counted(u32 count) {
    // One spare word after the entries is cleared as well, so an index one past the end would read
    // a null entry.
    const u32 block = Zeroed(4 + 4 * count + 4);
    g.Write<u32>(block, 0x40000000u | count);
    return block + 4;
  }
  static constexpr float kNone = -1e38f;
  u32 Query(u32 mode, float a, float b) {
    const u32 node = Class477Create(g, heap, 0x5555);
    g.Write<u32>(node + 8, mode);
    if (a != kNone) g.Write<u32>(node + 12, Element(a, 1));
    if (b != kNone) g.Write<u32>(node + 16, Element(b, 2));
    return node;
  }
  u32 session = 0, state = 0, member = 0, first = 0, flag = 0;
  std::vector<std::pair<u32, u32>> asked;
};

TEST_F(EntryListQueryTest, TheModesAnswerFromTheListOfTheirSelector) {
  constexpr float kNone = EntryListQueryTest::kNone;
  // The modes come in threes: 1 to 3 test a sub-entry, 4 to 6 count entries, 7 to 9 count the
  // sub-entries of entry A. Within each three the lists are the node's own, the state object's and
  // the session's. Indexes are truncated, so 0.9 and 1.99 mean 0 and 1.
  const struct {
    u32 mode;
    float a, b;
    float expected;
    // Mode 3 evaluates both operands even if the first is already out of range, and the counts of
    // entries evaluate none.
    std::vector<u32> order;
  } cases[] = {
      // Sub-entries of the session's lists: A before B, inside both arrays.
      {3, 0, 0, kC1, {1, 2}}, {3, 0, 1, kC1, {1, 2}}, {3, 0, 2, kC0, {1, 2}}, {3, 0, 3, kC0, {1, 2}},
      {3, 0, -1, kC0, {1, 2}}, {3, -1, 0, kC0, {1, 2}}, {3, 1, 0, kC0, {1, 2}}, {3, 2, 0, kC0, {1, 2}},
      {3, 3, 0, kC0, {1, 2}}, {3, 0.9f, 1.99f, kC1, {1, 2}}, {3, 1e10f, 0, kC0, {1, 2}},
      // The global state object's empty list; empty operands are C0 (-7).
      {2, 0, 0, kC0, {1, 2}}, {2, kNone, kNone, kC0, {}},
      // Entry counts: the session's 3, the state's empty list 0.
      {6, 5, 5, 3.0f, {}}, {5, kNone, kNone, 0.0f, {}},
      // Sub-entry counts of entry A.
      {9, 0, kNone, 3.0f, {1}}, {9, 1, kNone, kC0, {1}}, {9, 2, kNone, 0.0f, {1}}, {9, 3, kNone, kC0, {1}},
      {9, -1, kNone, kC0, {1}}, {8, 0, kNone, kC0, {1}}, {8, -1, kNone, kC0, {1}},
      // The node's own lists: it has no CoreClassB component.
      {1, 0, 0, kC0, {1, 2}}, {4, kNone, kNone, kC0, {}}, {7, 0, kNone, kC0, {}},
      // Other modes.
      {10, 0, 0, kC0, {}}, {0xFFFFFFFFu, 0, 0, kC0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " a " << c.a << " b " << c.b);
    const u32 node = Query(c.mode, c.a, c.b);
    order.clear();
    // A missing entry and an entry without sub-entries differ: the null entry 1 gives the zero
    // constant, -7.5, while entry 2 is counted as 0.
    EXPECT_TRUE(SameFloat(Class477Evaluate(g, node), c.expected));
    EXPECT_EQ(order, c.order);
  }
  // Mode 0 is the flag test alone.
  const u32 node = Query(0, 1, 1);
  order.clear();
  for (const u32 f : {1u, 0u}) {
    flag = f;
    EXPECT_TRUE(SameFloat(Class477Evaluate(g, node), f != 0 ? kC1 : kC0));
  }
  EXPECT_TRUE(order.empty());
  // No session or state object: their lists are missing.
  env.PutTitle<u32>(core_title::kCurrentSession, 0);
  env.PutTitle<u32>(core_title::kGlobalStateObject, 0);
  EXPECT_TRUE(SameFloat(Class477Evaluate(g, Query(6, 0, 0)), kC0));
  EXPECT_TRUE(SameFloat(Class477Evaluate(g, Query(5, 0, 0)), kC0));
}

TEST_F(EntryListQueryTest, AnObjectsOwnListsAreThoseOfItsFirstCoreComponent) {
  const u32 node = Query(4, kNone, kNone);
  // The component found is compared with the known objects: the session gives its holder at +6432,
  // the state object and its member theirs at +120. An unknown component such as 0x5000 and a
  // missing one give 0.
  const struct {
    u32 first;
    u32 holder;
  } cases[] = {{0, 0}, {session, session + 6432}, {state, state + 120}, {member, member + 120}, {0x5000, 0}};
  for (const auto& c : cases) {
    first = c.first;
    asked.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::FindKeyTableOwnerForObject), node), c.holder) << std::hex << c.first;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(node, 0x1234u));
    // Selector 2 is the one that looks at the object itself, so it must agree with the direct call
    // above.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::GetKeyTableOwner), 2, node), c.holder);
  }
  // With the session as the node's first component, the modes for its own lists give the same
  // answers as modes 6, 9 and 3 do for the session.
  first = session;
  EXPECT_TRUE(SameFloat(Class477Evaluate(g, node), 3.0f));
  EXPECT_TRUE(SameFloat(Class477Evaluate(g, Query(7, 0, kNone)), 3.0f));
  EXPECT_TRUE(SameFloat(Class477Evaluate(g, Query(1, 0, 0)), kC1));
  // A null object has no lists, whatever the selector.
  for (const s32 selector : {0, 1, 2, 3}) {
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::GetKeyTableOwner), selector, 0u), 0u) << selector;
  }
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::GetKeyTableItem), 0, 0, 0, 0u), 0u);
  // A selector beyond 2 has no list even for an object that has one.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::GetKeyTableOwner), 3, node), 0u);
}

TEST_F(OperandNodesTest, StatusQueriesAnswerTheZeroConstantWithoutEvaluatingTheirOperands) {
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  // Every word of the largest layout (Class292, 40 bytes) holds an operand.
  const u32 node = Node(40);
  // With an operand in each word after the header, an evaluation of any member would leave its
  // offset in `order`.
  for (u32 at = 8; at < 40; at += 4) g.Write<u32>(node + at, Element(3.0f, at));
  EXPECT_TRUE(SameFloat(StatusQueryEvaluate(g, node), -7.5f));
  EXPECT_TRUE(order.empty());
}

TEST_F(OperandNodesTest, StatusAndServiceQueryNodesDescribeTheOperandsTheirCodeNames) {
  namespace title = ::corvale::guest::script::title;
  // "%%" has to come out as a single "%", so the short form is shown to pass through the
  // formatter.
  env.PutTitleText(title::kStatusNodeAShortFormat, "A-short%%");
  env.PutTitleText(title::kStatusNodeAFormat, "A(");
  env.PutTitleText(title::kStatusNodeBFormat, "B(");
  env.PutTitleText(title::kStatusNodeDFormat, "D(");
  env.PutTitleText(title::kStatusNodeEFormat, "E(");
  env.PutTitleText(title::kNullReferenceText, "zero");
  env.PutTitleText(title::kStatusNodeECodeTwoFormat, "two");
  env.PutTitleText(title::kClass292Format, "S292(");
  env.PutTitleText(title::kClass295Format, "S295");
  env.PutTitleText(title::kNodeCodeFormat, "#%s");
  env.PutTitleText(title::kClosingArgumentFormat, ")%s");
  env.PutTitleText(title::kRefPairOpenText, "[");
  env.PutTitleText(core_title::kPathIndexStop, "]");
  env.PutTitleText(title::kPlaceholderText, "none");
  env.PutTitleText(core_title::kLanguageUnknownText, "?");
  env.PutTitleText(core_title::kNoObjectText, "nobody");
  using Describer = void (*)(Guest&, u32, u32);
  const auto describe = [&](Describer f, u32 node) {
    const u32 text = EmptyText();
    f(g, node, text);
    return Text(text);
  };

  const u32 a = Node(20);
  g.Write<u32>(a + 12, Element(0, 1, 0, "a12"));
  // The word at +16 decides the form. With 16 the operand is left out and a code text follows
  // instead; 15 prints the operand.
  g.Write<u32>(a + 16, 16);
  EXPECT_EQ(describe(StatusQueryNodeADescribe, a), "A-short%#?") << "code 16 leaves the operand out";
  g.Write<u32>(a + 16, 15);
  EXPECT_EQ(describe(StatusQueryNodeADescribe, a), "A(a12)?");
  const u32 b = Node(16);
  g.Write<u32>(b + 8, b | 1);
  EXPECT_EQ(describe(StatusQueryNodeBDescribe, b), "B(none)?") << "a borrowed operand is empty";
  const u32 d = Node(20);
  g.Write<u32>(d + 12, Element(0, 2, 0, "d12"));
  EXPECT_EQ(describe(StatusQueryNodeDDescribe, d), "D(d12)?");
  const u32 e = Node(20);
  g.Write<u32>(e + 12, Element(0, 3, 0, "e12"));
  // Codes 0 and 2 replace the operand by a fixed text even though one is present; codes 1 and 3
  // print it.
  const struct {
    u32 code;
    const char* text;
  } e_cases[] = {{0, "E(zero)?"}, {1, "E(e12)?"}, {2, "E(two)?"}, {3, "E(e12)?"}};
  for (const auto& c : e_cases) {
    g.Write<u32>(e + 8, c.code);
    EXPECT_EQ(describe(Class390Describe, e), c.text) << c.code;
  }

  // Class295: the operand +16, then for code 2 the object +24 or the operand +20.
  const u32 n5 = Node(28);
  g.Write<u32>(n5 + 16, Element(0, 4, 0, "p16"));
  g.Write<u32>(n5 + 20, Element(0, 5, 0, "p20"));
  g.Write<u32>(n5 + 24, Element(0, 6, 0, "obj24"));
  // The flag at +12 matters only under code 2, where it chooses the object at +24 over the operand
  // at +20. With code 3 it changes nothing.
  const struct {
    u32 code, flag;
    const char* text;
  } c5[] = {{1, 0, "S295#?[p16]"}, {2, 0, "S295#?[p16][p20]"}, {2, 1, "S295#?[p16][obj24]"}, {3, 1, "S295#?[p16]"}};
  for (const auto& c : c5) {
    g.Write<u32>(n5 + 8, c.code);
    g.Write<u32>(n5 + 12, c.flag);
    EXPECT_EQ(describe(Class295Describe, n5), c.text) << c.code << "/" << c.flag;
  }
  g.Write<u32>(n5 + 24, n5 | 1);
  // Code 3 and flag 1 are left from the last row, so the borrowed object is not looked at yet.
  // Writing code 2 below brings it in, and it then prints as missing.
  EXPECT_EQ(describe(Class295Describe, n5), "S295#?[p16]");
  g.Write<u32>(n5 + 8, 2);
  EXPECT_EQ(describe(Class295Describe, n5), "S295#?[p16][nobody]") << "a borrowed object has no name";

  // Class292: the object +32 or operand +16 first; then by code +20, +24 and
  // the object +36 or operand +28.
  const u32 n2 = Node(40);
  // Names each member after its offset, so the expected texts show directly which slots were
  // printed.
  for (u32 at = 16; at <= 36; at += 4) g.Write<u32>(n2 + at, Element(0, at, 0, fmt::format("m{}", at)));
  // The flag chooses twice: +32 over +16 for the first name, and under code 4 also +36 over +28
  // for the last. Codes 2 and 3 add +24, code 4 adds +24 and one of the last two, code 5 adds +20,
  // and the others add nothing.
  const struct {
    u32 code, flag;
    const char* text;
  } c2[] = {{0, 0, "S292(m16]#?"},
            {1, 1, "S292(m32]#?"},
            {2, 0, "S292(m16]#?[m24]"},
            {3, 1, "S292(m32]#?[m24]"},
            {4, 0, "S292(m16]#?[m24][m28]"},
            {4, 1, "S292(m32]#?[m24][m36]"},
            {5, 0, "S292(m16]#?[m20]"},
            {6, 0, "S292(m16]#?"}};
  for (const auto& c : c2) {
    g.Write<u32>(n2 + 8, c.code);
    g.Write<u32>(n2 + 12, c.flag);
    EXPECT_EQ(describe(Class292Describe, n2), c.text) << c.code << "/" << c.flag;
  }
  EXPECT_TRUE(order.empty()) << "describing evaluates nothing";
}

TEST_F(OperandNodesTest, TheDisabledFloatUpdateOnlyAsksTheDebugQuery) {
  const u32 node = Node(16);
  g.Write<u32>(node + 8, 7);
  g.Write<u32>(node + 12, Element(1.0f, 1));
  // A byte copy of the whole node, taken after its fields are set, so any write by the update
  // would show.
  std::vector<u8> before(16);
  for (u32 i = 0; i < 16; ++i) before[i] = g.Read<u8>(node + i);
  // The answer 0 comes from the routine that the update asks. The test fixes that it is asked once
  // and that the node then stays as it is.
  auto& query = env.FakeAt(AddressOf(guest::objects::routine::ReturnZero)).Returns(0);
  NodeDisabledFloatUpdate(g, node, 2.5f);
  EXPECT_EQ(query.calls().size(), 1u);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u8>(node + i), before[i]);
  EXPECT_TRUE(order.empty());
}

TEST_F(OperandNodesTest, TheGameStateValueNodeLoadsOnlyVersionTwo) {
  for (const u32 version : {1u, 2u, 3u}) {
    const Writer w = NodeChunk(version, [&](Writer& w) {
      w.Word(0x1A);
      const size_t member = w.Begin(1);
      LeafObject(w, 7);
      w.End(member);
    });
    const u32 node = Class330Create(g, heap, 0x5555);
    // A code unlike the archive's 0x1A. Versions 1 and 3 must leave it, while version 2 replaces
    // it.
    g.Write<u32>(node + 8, 0x99);
    const u32 handle = Open(w, fmt::format("game-state{}.arc", version));
    EXPECT_EQ(Class330Load(g, node, handle, heap), version == 2 ? 1u : 0u) << version;
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size())) << version;
    Close(handle);
    EXPECT_EQ(g.Read<u32>(node + 8), version == 2 ? 0x1Au : 0x99u) << version;
    if (version == 2) EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 12) + testing::kLeafValue), 7u);
    else EXPECT_EQ(g.Read<u32>(node + 12), node | 1) << version;
  }
}

TEST_F(OperandNodesTest, ThePlatformStatusNodeAnswersByModeAndOnlyModeSixWhileTheSaveManagerIsBusy) {
  constexpr float kC0 = -7.5f, kC1 = 9.25f;
  env.PutTitle<float>(core_title::kFloatZero, kC0);
  env.PutTitle<float>(core_title::kFloatOne, kC1);
  const u32 manager = env.Alloc(426064);
  env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Returns(manager);
  u32 flag = 0;
  auto& flag_byte = env.FakeAt(AddressOf(guest::platform::routine::GetPlatformFlagByte)).Does([&](PPCContext& c, u8*) { c.r3.u64 = flag; });
  env.FakeAt(AddressOf(guest::objects::routine::ReturnOne)).Returns(1);
  env.PutTitle<u8>(guest::platform::title::kStorageDeviceChosen, 0);
  const u32 node = Class449Create(g, heap, 0x5555);
  // The created mode is 6, the one that answers while the manager is busy.
  EXPECT_EQ(g.Read<u32>(node + 8), 6u);
  const auto evaluate = [&](u32 mode, u32 word = 0) {
    g.Write<u32>(node + 8, mode);
    g.Write<u32>(node + 12, word);
    return Class449Evaluate(g, node);
  };
  for (const u32 busy : {0u, 3u}) {
    g.Write<u32>(manager + 426056, busy);
    for (const u32 f : {0u, 1u}) {
      flag = f;
      SCOPED_TRACE(::testing::Message() << "busy " << busy << " flag " << f);
      const float idle_flag = f != 0 ? kC1 : kC0;
      // Indexed by mode. Modes 1 and 5 give the platform flag as the one or zero constant. Mode 3
      // is a plain 0, there being no chosen device, and mode 4 a plain 1 from the faked routine.
      // The remaining ones fall to the zero constant, apart from mode 6, which is worked out
      // below.
      const float expected[9] = {kC0, idle_flag, kC0, 0.0f, 1.0f, idle_flag, 0.0f, kC0, kC0};
      for (u32 mode = 0; mode <= 8; ++mode) {
        // Mode 6 reports the busy state itself as 0 or 1. With the manager busy the others
        // collapse to the zero constant.
        const float want = mode == 6 ? (busy != 0 ? 1.0f : 0.0f) : (busy != 0 ? kC0 : expected[mode]);
        EXPECT_TRUE(SameFloat(evaluate(mode), want)) << "mode " << mode;
      }
      EXPECT_TRUE(SameFloat(evaluate(0xFFFFFFFFu), kC0));
    }
  }
  // While busy the platform is not asked.
  g.Write<u32>(manager + 426056, 1);
  // A count and not a result is compared, because while busy the answer is the zero constant
  // whether or not the platform was asked.
  const size_t asked = flag_byte.calls().size();
  evaluate(1);
  evaluate(5);
  EXPECT_EQ(flag_byte.calls().size(), asked);
  // A chosen device that the platform does not report gives no free bytes.
  g.Write<u32>(manager + 426056, 0);
  env.PutTitle<u8>(guest::platform::title::kStorageDeviceChosen, 1);
  env.PutTitle<u32>(guest::platform::title::kStorageDeviceId, 0x77);
  EXPECT_TRUE(SameFloat(evaluate(3), 0.0f));
}

TEST_F(OperandNodesTest, StatusQueryNodesLoadOnlyVersionOneInTheirOwnFieldOrder) {
  using Load = u32 (*)(Guest&, u32, u32, u32);
  const struct {
    Load load;
    // The node kinds differ in which field the words go to, so offsets in this list are in the
    // chunk's order. For the second kind the first word goes to +8, the next to +16, and the
    // member lies between them at +12.
    std::vector<u32> words_at;  // where the chunk's words go, in order
    u32 member_at;
  } kinds[] = {{StatusQueryNodeBLoadVersioned, {12}, 8}, {StatusQueryNodeDLoadVersioned, {8, 16}, 12}};
  for (const auto& k : kinds) {
    for (u32 version : {1u, 2u}) {
      const Writer w = NodeChunk(version, [&](Writer& w) {
        for (size_t i = 0; i < k.words_at.size(); ++i) w.Word(0x51 + static_cast<u32>(i));
        const size_t member = w.Begin(1);
        LeafObject(w, 7);
        w.End(member);
      });
      const u32 node = Node(24);
      // The empty form is put in by hand because Node leaves zeros. The refused version can then
      // be checked against `node | 1`.
      g.Write<u32>(node + k.member_at, node | 1);
      const u32 handle = Open(w, fmt::format("status{}-{}.arc", k.member_at, version));
      EXPECT_EQ(k.load(g, node, handle, heap), version == 1 ? 1u : 0u) << version;
      EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size())) << version;
      Close(handle);
      for (size_t i = 0; i < k.words_at.size(); ++i) {
        EXPECT_EQ(g.Read<u32>(node + k.words_at[i]), version == 1 ? 0x51 + static_cast<u32>(i) : 0u) << k.member_at;
      }
      if (version == 1) EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + k.member_at) + testing::kLeafValue), 7u) << k.member_at;
      else EXPECT_EQ(g.Read<u32>(node + k.member_at), node | 1) << k.member_at;
    }
  }
}

TEST_F(OperandNodesTest, StatusQuerySizedFormsLoadTheirMembersInOrder) {
  Writer w;
  w.Header();
  const u32 handle = Open(w, "status-sized.arc");
  const u32 a = Node(20), b = Node(12), c = Node(28);
  g.Write<u32>(a + 12, NewLeaf(1));
  CodedOperandNodeLoadSized(g, a, handle);
  g.Write<u32>(b + 8, NewLeaf(2));
  StatusQueryNodeBLoadSized(g, b, handle);
  g.Write<u32>(c + 16, NewLeaf(3));
  g.Write<u32>(c + 20, NewLeaf(4));
  g.Write<u32>(c + 24, NewLeaf(5));
  Class295LoadSized(g, c, handle);
  // The object at +24 is loaded only when owned: in the second pass "leaf 5 sized" is missing
  // while the members at +16 and +20 are visited again.
  g.Write<u32>(c + 24, g.Read<u32>(c + 24) | 1);  // a borrowed object is not loaded
  Class295LoadSized(g, c, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 2 sized", "leaf 3 sized", "leaf 4 sized",
                                                  "leaf 5 sized", "leaf 3 sized", "leaf 4 sized"}));
}

// The service-query nodes: which member each archive entry lands in. The
// chunk holds the words 0x51, 0x52, then leaves 1, 2, ... in archive order.
TEST_F(OperandNodesTest, ServiceQueryNodesLoadTheirMembersInArchiveOrderFromTheirOneVersion) {
  using Load = u32 (*)(Guest&, u32, u32, u32);
  const struct {
    const char* name;
    Load load;
    u32 size;
    // Three lists because the archive stores the parts in different forms: plain words, members
    // wrapped in chunks, and bare object records. Their offsets are in archive order, which the
    // loader defines, and not in the order of addresses.
    std::vector<u32> words_at, chunks_at, refs_at;  // archive order
    u32 accepted;
    std::vector<u32> refused;
  } kinds[] = {
      // An archive written in address order (+16, +20, +24, +28) loads +20 and +24 swapped.
      {"Class292", Class292LoadVersioned, 40, {8, 12}, {16, 24, 20, 28}, {32, 36}, 1, {2}},
      {"Class295", Class295Load, 28, {8, 12}, {16, 20}, {24}, 1, {2}},
      {"Class390", Class390Load, 20, {8, 16}, {12}, {}, 2, {1, 3}},
  };
  for (const auto& k : kinds) {
    std::vector<u32> versions = k.refused;
    // The accepted version is tried last, after the refused ones, each time on a new node and
    // under its own archive name.
    versions.push_back(k.accepted);
    for (const u32 version : versions) {
      SCOPED_TRACE(fmt::format("{} version {}", k.name, version));
      const Writer w = NodeChunk(version, [&](Writer& w) {
        for (size_t i = 0; i < k.words_at.size(); ++i) w.Word(0x51 + static_cast<u32>(i));
        u32 leaf = 1;
        for (size_t i = 0; i < k.chunks_at.size(); ++i) {
          const size_t member = w.Begin(1);
          LeafObject(w, leaf++);
          w.End(member);
        }
        for (size_t i = 0; i < k.refs_at.size(); ++i) LeafObject(w, leaf++);
      });
      const u32 node = Node(k.size);
      // Puts the slots in the order in which the leaves were numbered, chunks first and then bare
      // records. Slot i must therefore hold leaf i + 1, which the check at the end uses.
      std::vector<u32> slots = k.chunks_at;
      slots.insert(slots.end(), k.refs_at.begin(), k.refs_at.end());
      for (const u32 at : slots) g.Write<u32>(node + at, node | 1);
      const u32 handle = Open(w, fmt::format("{}-{}.arc", k.name, version));
      const bool accept = version == k.accepted;
      EXPECT_EQ(k.load(g, node, handle, heap), accept ? 1u : 0u);
      EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
      Close(handle);
      for (size_t i = 0; i < k.words_at.size(); ++i) {
        EXPECT_EQ(g.Read<u32>(node + k.words_at[i]), accept ? 0x51 + static_cast<u32>(i) : 0u) << "+" << k.words_at[i];
      }
      for (size_t i = 0; i < slots.size(); ++i) {
        const u32 slot = g.Read<u32>(node + slots[i]);
        if (!accept) {
          EXPECT_EQ(slot, node | 1) << "+" << slots[i];
          continue;
        }
        // A clear low bit means the node owns the object; an operand that was only borrowed could
        // not be followed as an address here.
        ASSERT_EQ(slot & 1, 0u) << "+" << slots[i];
        EXPECT_EQ(g.Read<u32>(slot + testing::kLeafValue), i + 1) << "+" << slots[i];
      }
    }
  }
}

TEST_F(OperandNodesTest, ServiceQuerySizedFormsVisitTheElementsInArchiveOrderAndOnlyOwnedReferences) {
  Writer w;
  w.Header();
  const u32 handle = Open(w, "service-sized.arc");
  const u32 a = Node(40), b = Node(20);
  // Numbers the leaves by address: +16 gets 1, +20 gets 2, up to 6 at +36. The expected log runs
  // 1, 3, 2, 4 because the sized pass, like the load, visits +24 before +20.
  for (u32 at = 16; at <= 36; at += 4) g.Write<u32>(a + at, NewLeaf((at - 12) / 4));
  g.Write<u32>(a + 8, 0x1234);
  Class292LoadSized(g, a, handle);
  g.Write<u32>(a + 32, g.Read<u32>(a + 32) | 1);  // a borrowed object is not loaded
  Class292LoadSized(g, a, handle);
  g.Write<u32>(b + 12, NewLeaf(7));
  g.Write<u32>(b + 16, 5);
  Class390LoadSized(g, b, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 3 sized", "leaf 2 sized", "leaf 4 sized",
                                                  "leaf 5 sized", "leaf 6 sized", "leaf 1 sized", "leaf 3 sized",
                                                  "leaf 2 sized", "leaf 4 sized", "leaf 6 sized", "leaf 7 sized"}));
  EXPECT_EQ(g.Read<u32>(a + 8), 0x1234u);
  EXPECT_EQ(g.Read<u32>(b + 16), 5u);
}

TEST_F(OperandNodesTest, ServiceQueryNodesCopyTheirWordsAndMembersAndReleaseThemLastFirst) {
  // Class292: the source holds leaves 1..6 at +16..+36 but none at +24; the
  // destination holds leaf 9 at +24.
  const u32 source = Node(40), destination = Node(40);
  g.Write<u32>(source + 8, 0x88);
  g.Write<u32>(source + 12, 0x99);
  for (u32 at = 16; at <= 36; at += 4) {
    // The source's slot at +24 is empty and the destination's is the only filled one, so one
    // assignment covers both cloning into an empty slot and releasing what the source lacks.
    g.Write<u32>(source + at, at == 24 ? (source | 1) : NewLeaf((at - 12) / 4));
    g.Write<u32>(destination + at, at == 24 ? NewLeaf(9) : (destination | 1));
  }
  log.events.clear();
  EXPECT_EQ(Class292Assign(g, destination, source), destination);
  // Assignment goes by address, 1, 2, then +24, unlike the load. At +24 there is nothing to clone,
  // so the destination's leaf 9 is released at just that point.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 1", "clone 2", "leaf 9 deleted", "clone 4", "clone 5", "clone 6"}));
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x88u);
  EXPECT_EQ(g.Read<u32>(destination + 12), 0x99u);
  // Assigned to itself: nothing changes, nothing is cloned or deleted.
  std::vector<u32> before;
  for (u32 at = 0; at < 40; at += 4) before.push_back(g.Read<u32>(destination + at));
  log.events.clear();
  // Assigning a node to itself must be recognised before any slot is touched; releasing a slot and
  // then cloning from it would read an object that is gone.
  EXPECT_EQ(Class292Assign(g, destination, destination), destination);
  EXPECT_TRUE(log.events.empty());
  for (u32 at = 0; at < 40; at += 4) EXPECT_EQ(g.Read<u32>(destination + at), before[at / 4]) << "+" << at;
  // Released from +36 down to +16; the vtable is left alone, the deleting
  // destructor's body then leaves the root vtable.
  g.Write<u32>(source, 0x8200C820);
  log.events.clear();
  Class292ResetMembers(g, source);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 6 deleted", "leaf 5 deleted", "leaf 4 deleted", "leaf 2 deleted",
                                                  "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(source), 0x8200C820u);
  // Differs from the reset above in its last step: it releases the members and then leaves the
  // root vtable in the node.
  Class292DestroyMembers(g, destination);
  EXPECT_EQ(g.Read<u32>(destination), guest::core::title::kRootVtable);

  // Class295: +8, +12, then +16, +20, +24.
  const u32 s5 = Node(28), d5 = Node(28);
  g.Write<u32>(s5 + 8, 0x11);
  g.Write<u32>(s5 + 12, 0x22);
  for (const u32 at : {16u, 20u, 24u}) {
    // The leaf's value is its offset, so the log names the slot directly.
    g.Write<u32>(s5 + at, NewLeaf(at));
    g.Write<u32>(d5 + at, d5 | 1);
  }
  log.events.clear();
  EXPECT_EQ(Class295Assign(g, d5, s5), d5);
  EXPECT_EQ(Class295Assign(g, d5, d5), d5);
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 16", "clone 20", "clone 24"}));
  EXPECT_EQ(g.Read<u32>(d5 + 8), 0x11u);
  EXPECT_EQ(g.Read<u32>(d5 + 12), 0x22u);
  log.events.clear();
  Class295DestroyMembers(g, s5);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 24 deleted", "leaf 20 deleted", "leaf 16 deleted"}));
  EXPECT_EQ(g.Read<u32>(s5), guest::core::title::kRootVtable);
}

TEST_F(OperandNodesTest, TheSystemAndStateQuerySizedFormsLoadOnlyTheirMembers) {
  Writer w;
  w.Header();
  const u32 handle = Open(w, "system-sized.arc");
  const u32 node = Class480Create(g, heap, 0x5555);
  g.Write<u32>(node + 8, 21);
  g.Write<u32>(node + 16, NewLeaf(1));
  g.Write<u32>(node + 20, NewLeaf(2));
  Class480LoadSized(g, node, handle);
  g.Write<u32>(node + 20, g.Read<u32>(node + 20) | 1);  // a borrowed object is not loaded
  Class480LoadSized(g, node, handle);
  const u32 state = Node(16);
  g.Write<u32>(state + 8, 0x12345678);
  Class400LoadSized(g, state, handle);
  EXPECT_EQ(g.Read<u32>(state + 8), 0x12345678u);
  const u32 status = Node(16);
  g.Write<u32>(status + 8, 6);
  g.Write<u32>(status + 12, 0x9ABCDEF0);
  // The last node has two plain words and no members. Its sized pass must leave the stream where
  // it is and both words unchanged.
  const u32 at = Tell(handle);
  Class449LoadSized(g, status, handle);
  EXPECT_EQ(Tell(handle), at);
  EXPECT_EQ(g.Read<u32>(status + 8), 6u);
  EXPECT_EQ(g.Read<u32>(status + 12), 0x9ABCDEF0u);
  EXPECT_EQ(g.Read<u32>(node + 8), 21u);
  // The member-chunk node: its member, then its object only when owned.
  const u32 chunk_node = Class232Create(g, heap, 0x5555);
  g.Write<u32>(chunk_node + 8, 11);
  g.Write<u32>(chunk_node + 12, NewLeaf(3));
  g.Write<u32>(chunk_node + 16, NewLeaf(4));
  Class232LoadSized(g, chunk_node, handle);
  // Turns the owned object into a borrowed one; the second pass then logs the member, leaf 3, but
  // not leaf 4.
  g.Write<u32>(chunk_node + 16, g.Read<u32>(chunk_node + 16) | 1);
  Class232LoadSized(g, chunk_node, handle);
  EXPECT_EQ(g.Read<u32>(chunk_node + 8), 11u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 2 sized", "leaf 1 sized", "leaf 3 sized",
                                                  "leaf 4 sized", "leaf 3 sized"}));
}

TEST_F(OperandNodesTest, TheMemberChunkNodesTextMatchAsksTheServiceTableOfItsKind) {
  constexpr float kC0 = -7.5f;
  env.PutTitle<float>(core_title::kFloatZero, kC0);
  // Its evaluate asks for a service, gets none and answers the zero constant.
  EXPECT_TRUE(SameFloat(StatusQueryEvaluate(g, Class232Create(g, heap, 0x5555)), kC0));
  constexpr u32 kServiceVtable = 0x82007C00;
  std::vector<std::pair<u32, u32>> tables;  // (slot, index)
  u32 table = 0;
  // Both table slots record their own number, so a row can tell which of the two the node asked.
  for (const u32 slot : {15u, 16u}) {
    auto& fake = env.AddFake(fmt::format("table {}", slot)).Does([&, slot](PPCContext& c, u8*) {
      tables.push_back({slot, static_cast<u32>(c.r4.u64)});
      c.r3.u64 = table;
    });
    env.PutTitle<u32>(kServiceVtable + 4 * slot, fake.address());
  }
  const u32 service = Node(8);
  g.Write<u32>(service, kServiceVtable);
  std::vector<std::pair<u32, u32>> described;  // (element, room)
  env.FakeAt(AddressOf(guest::script::routine::DescribeToString)).Does([&](PPCContext& c, u8*) {
    described.push_back({static_cast<u32>(c.r3.u64), static_cast<u32>(c.r5.u64)});
  });
  const u32 node = Class232Create(g, heap, 0x5555);
  // The index operand is evaluated to a number and the text operand is described. 3.75 must arrive
  // as 3.
  const u32 index = Element(3.75f, 1), text = Element(0, 2, 0, "name");
  // Either element missing or borrowed: the zero constant, nothing asked.
  for (const auto& [at12, at16] : {std::pair{0u, text}, std::pair{index, node | 1}, std::pair{index | 1, text}}) {
    g.Write<u32>(node + 12, at12);
    g.Write<u32>(node + 16, at16);
    EXPECT_TRUE(SameFloat(Class232EvaluateTextMatch(g, node, service), kC0));
  }
  EXPECT_TRUE(tables.empty());
  EXPECT_TRUE(described.empty());
  g.Write<u32>(node + 12, index);
  g.Write<u32>(node + 16, text);
  // Kind 11 asks slot 15, and the other kinds tried, 12 and 0, ask slot 16. Without a table the
  // answer is the zero constant, -7.5; with one but no match it is a plain 0.
  const struct {
    u32 kind, table;
    u32 slot;
    float expected;
  } cases[] = {{11, 0, 15, kC0}, {12, 0, 16, kC0}, {11, 0x4000, 15, 0.0f}, {12, 0x4000, 16, 0.0f}, {0, 0x4000, 16, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " table " << c.table);
    g.Write<u32>(node + 8, c.kind);
    table = c.table;
    tables.clear();
    described.clear();
    order.clear();
    EXPECT_TRUE(SameFloat(Class232EvaluateTextMatch(g, node, service), c.expected));
    EXPECT_EQ(order, (std::vector<u32>{1}));
    EXPECT_EQ(tables, (std::vector<std::pair<u32, u32>>{{c.slot, 3}}));
    // The text is described once with room for 1024 characters, and this happens even when the
    // service has no table.
    EXPECT_EQ(described, (std::vector<std::pair<u32, u32>>{{text, 1024}}));
  }
  // The index saturates.
  g.Write<float>(index + 8, kNaN);
  tables.clear();
  Class232EvaluateTextMatch(g, node, service);
  EXPECT_EQ(tables.at(0).second, 0x80000000u);
}

TEST_F(OperandNodesTest, TheSaveRecordQueryDescribesTheOperandsAndObjectItsKindReads) {
  namespace title = ::corvale::guest::script::title;
  env.PutTitleText(title::kSaveRecordQueryFormat, "records(");
  env.PutTitleText(title::kPlaceholderText, "none");
  env.PutTitleText(title::kChildSeparator, ",");
  env.PutTitleText(title::kSaveRecordObjectFormat, "[%s]");
  env.PutTitleText(title::kSaveRecordCloseFormat, ")%s");
  env.PutTitleText(core_title::kLanguageUnknownText, "?");
  env.PutTitleText(core_title::kNoObjectText, "nobody");
  const u32 node = Class438Create(g, heap, 0x5555);
  const u32 a = Element(1.0f, 1, 0, "a"), b = Element(2.0f, 2, 0, "b"), object = Element(0.0f, 3, 0, "obj");
  const auto describe = [&](u32 kind) {
    g.Write<u32>(node + 8, kind);
    const u32 text = EmptyText();
    Class438Describe(g, node, text);
    return Text(text);
  };
  // The first four texts are taken with the slots as created: an empty operand prints "none", an
  // empty object "nobody", and kind 1, which reads neither, prints nothing between the brackets.
  EXPECT_EQ(describe(1), "records()?");
  EXPECT_EQ(describe(0), "records(none,)?");
  EXPECT_EQ(describe(14), "records(none,none,)?");
  EXPECT_EQ(describe(15), "records(none,[nobody])?");
  g.Write<u32>(node + 12, a);
  g.Write<u32>(node + 16, b);
  g.Write<u32>(node + 20, object);
  // Kinds 0, 2 and 7 print operand A, 14 both operands, 15 operand B and the object, 5 and 19 the
  // object alone, 17 and 20 nothing. The separator belongs to each operand, so it also follows the
  // last one, as in "a,b,".
  const struct {
    u32 kind;
    const char* text;
  } cases[] = {{0, "records(a,)?"},       {2, "records(a,)?"},        {7, "records(a,)?"},      {14, "records(a,b,)?"},
               {15, "records(b,[obj])?"}, {5, "records([obj])?"},     {19, "records([obj])?"},  {17, "records()?"},
               {20, "records()?"}};
  for (const auto& c : cases) EXPECT_EQ(describe(c.kind), c.text) << c.kind;
  g.Write<u32>(node + 20, object | 1);  // a borrowed object has no name here
  EXPECT_EQ(describe(16), "records([nobody])?");
}

}  // namespace
}  // namespace corvale::guest::script::nodes
