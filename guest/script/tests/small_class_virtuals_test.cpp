// Copies through checked casts, type thunks, Class494's describe text, the
// Class8 run virtual and the pair-array node's sized pass, on objects in
// guest memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/small_class_virtuals.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;
using script::testing::Writer;

// The thunk addresses appear again in the GUEST_FUNCTION lines, and the test calls the thunks
// through these constants, so both lists must be changed together.
constexpr u32 kThunk233 = 0x823F5A00;
constexpr u32 kThunk179 = 0x823F5A04;
constexpr u32 kThunk132 = 0x823F5A08;
constexpr u32 kChildDescribe = 0x823F5A0C;
GUEST_FUNCTION(0x823F5A00, Class233GetTypeThunk);
GUEST_FUNCTION(0x823F5A04, Class179GetTypeThunk);
GUEST_FUNCTION(0x823F5A08, Class132GetTypeThunk);
constexpr u32 kClass123GetType = 0x82173740;
constexpr u32 kClass325GetType = 0x821739F8;
constexpr u32 kClass162GetType = 0x82173B08;
constexpr u32 kClass179GetType = 0x82170B50;
constexpr u32 kClass233GetType = 0x821A59D8;
constexpr u32 kChildVtable = 0x82007A00;
constexpr u32 kClass494Vtable = 0x82007A80;

class SmallClassVirtualsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Each object's first word stands for its class: a cast accepts an
    // object whose word is the getter's answer.
    for (const u32 getter : {kClass123GetType, kClass325GetType, kClass162GetType, kClass233GetType, kClass179GetType,
                             AddressOf(guest::script::routine::Class132GetType)}) {
      // The answer is the low half of the getter's address, for example 0x3740 for 0x82173740. A
      // getter added here needs a low half that no other one has, or casts could not tell the two
      // classes apart.
      env.FakeAt(getter).Returns(getter & 0xFFFF);
    }
    // The object arrives in r3 and the wanted type in r4, and the answer replaces r3. This is
    // plain equality, so an object of a derived class would not pass as its base.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      c.r3.u64 = guest.Read<u32>(c.r3.u32) == c.r4.u32 ? 1 : 0;
    });
  }
  // Byte b holds fill + b, so objects filled from 0x10 and from 0x80 differ at each offset past
  // the type word: at +8 they hold 0x18 and 0x88. The type is written last because it overlays the
  // first four pattern bytes.
  u32 Object(u32 type, u32 size, u8 fill) {
    const u32 o = env.Alloc(size);
    for (u32 b = 0; b < size; ++b) g.Write<u8>(o + b, static_cast<u8>(fill + b));
    g.Write<u32>(o, type & 0xFFFF);
    return o;
  }
  u32 Text(const std::string& s) {
    const u32 at = env.Alloc(static_cast<u32>(s.size()) + 1);
    // The loop runs one step past the last character to write the terminating zero, which the
    // extra byte of the allocation makes room for.
    for (size_t i = 0; i <= s.size(); ++i) g.Write<u8>(at + static_cast<u32>(i), i < s.size() ? s[i] : 0);
    return at;
  }
  std::string Read(u32 at) const {
    std::string s;
    // The limit of 400 equals the size of the text buffers the tests allocate, so an unterminated
    // text ends the loop at the buffer's end.
    for (u32 i = 0; i < 400 && g.Read<u8>(at + i) != 0; ++i) s += static_cast<char>(g.Read<u8>(at + i));
    return s;
  }
  std::vector<u8> Bytes(u32 at, u32 n) const {
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u8>(at + i));
    return out;
  }
};

// Each copy writes exactly its members; a source of another class (or none)
// copies nothing.
TEST_F(SmallClassVirtualsTest, EachCopyTakesItsMembersAndASourceOfAnotherClassNone) {
  std::vector<std::string> assigns;
  // The fake below captures these by reference and logs offsets instead of addresses. They must be
  // set before each copy call, or the offsets would refer to the previous pair of objects.
  u32 object_at = 0, source_at = 0;
  env.FakeAt(AddressOf(guest::objects::routine::OwnedPtrAssign)).Does([&](PPCContext& c, u8*) {
    assigns.push_back(fmt::format("+{} from +{}", c.r3.u32 - object_at, c.r4.u32 - source_at));
  });
  struct Case {
    const char* name;
    u32 (*copy)(Guest&, u32, u32);
    u32 type, size;
    std::vector<std::pair<u32, u32>> copied;  // byte ranges [from, to)
    std::vector<std::string> assigns;
  };
  // Class325's range stops at 53, inside a word, so the bytes from +53 on must survive. Class233
  // copies just the word at +8 directly; +12 and +16 go through OwnedPtrAssign, whose fake writes
  // nothing, so those bytes stay as they were while the calls are logged.
  const std::vector<Case> cases = {
      {"Class325", Class325CopyFrom, kClass325GetType, 64, {{8, 53}}, {}},
      {"Class162", Class162CopyFrom, kClass162GetType, 32, {{8, 28}}, {}},
      {"Class233", Class233CopyFrom, kClass233GetType, 20, {{8, 12}}, {"+12 from +12", "+16 from +16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool same_class : {true, false}) {
      assigns.clear();
      const u32 object = Object(c.type, c.size, 0x10), source = Object(same_class ? c.type : 0x9999, c.size, 0x80);
      object_at = object;
      source_at = source;
      const std::vector<u8> before = Bytes(object, c.size);
      EXPECT_EQ(c.copy(g, object, source), object);
      // The expectation starts from the whole old object and replaces the copied ranges alone, so
      // a write anywhere outside them fails the comparison too.
      std::vector<u8> want = before;
      if (same_class) {
        for (const auto& [from, to] : c.copied) {
          for (u32 b = from; b < to; ++b) want[b] = g.Read<u8>(source + b);
        }
      }
      EXPECT_EQ(Bytes(object, c.size), want) << "same class " << same_class;
      EXPECT_EQ(assigns, same_class ? c.assigns : std::vector<std::string>{});
    }
  }
  const u32 object = Object(kClass162GetType, 32, 0x10);
  const std::vector<u8> kept = Bytes(object, 32);
  EXPECT_EQ(Class162CopyFrom(g, object, 0), object);
  EXPECT_EQ(Bytes(object, 32), kept) << "no source";
}

// Class123 merges the managed object's block as the object copy does, then
// takes the float word +88.
TEST_F(SmallClassVirtualsTest, Class123CopiesTheManagedObjectAndItsFloatWord) {
  // The twin starts with the same bytes as the object and receives the expected result step by
  // step, so the test needs no table of the managed object's members.
  const u32 object = Object(kClass123GetType, 92, 0x10), twin = Object(kClass123GetType, 92, 0x10);
  const u32 source = Object(kClass123GetType, 92, 0x80);
  // 0x40 and 0x3 share no bit, so overwriting (0x3) and combining (0x43) would leave different
  // words at +56. The twin's copy settles which one is expected.
  g.Write<u32>(object + 56, 0x40);
  g.Write<u32>(twin + 56, 0x40);
  g.Write<u32>(source + 56, 0x3);
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(twin), Ptr<core::ManagedObject>(source));
  g.Write<u32>(twin + 88, g.Read<u32>(source + 88));
  EXPECT_EQ(Class123CopyFrom(g, object, source), object);
  EXPECT_EQ(Bytes(object + 4, 88), Bytes(twin + 4, 88));
  EXPECT_EQ(g.Read<u32>(object + 88), g.Read<u32>(source + 88));
  const u32 other = Object(0x9999, 92, 0x80);
  const std::vector<u8> kept = Bytes(object, 92);
  Class123CopyFrom(g, object, other);
  EXPECT_EQ(Bytes(object, 92), kept);
}

TEST_F(SmallClassVirtualsTest, TheThunksAnswerTheirClassAndTheRunVirtualRunsTheChildAsClass8) {
  EXPECT_EQ(env.Call<u32>(kThunk233), kClass233GetType & 0xFFFF);
  EXPECT_EQ(env.Call<u32>(kThunk179), kClass179GetType & 0xFFFF);
  EXPECT_EQ(env.Call<u32>(kThunk132), AddressOf(guest::script::routine::Class132GetType) & 0xFFFF);

  env.FakeAt(AddressOf(guest::render::routine::Class8GetType)).Returns(0x8888);
  std::vector<u32> run;
  env.FakeAt(AddressOf(guest::script::routine::RunChildElement)).Does([&](PPCContext& c, u8*) {
    // r3 carries both the first argument and the return value, so the arguments are recorded
    // before 77 is put there.
    run = {c.r3.u32, c.r4.u32, c.r5.u32};
    c.r3.u64 = 77;
  });
  EXPECT_EQ(ExecuteChildAsClass8(g, 0x1234, 5), 77u);
  // The class type, here 0x8888, must be slipped in between the caller's two arguments.
  EXPECT_EQ(run, (std::vector<u32>{0x1234, 0x8888, 5}));
}

TEST_F(SmallClassVirtualsTest, Class494DescribesItsChildAndTheParameterOnlyInModeOne) {
  const u32 child_text = Text("child");
  // The output buffer comes in r4, and the fake appends to it, so the label written before the
  // call has to be in the buffer already.
  env.FakeAt(kChildDescribe).Does([child_text](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Call(guest::core::routine::StrCat, c.r4.u32, child_text);
  });
  // Slot 25: the child's short description.
  env.PutTitleVtable(kChildVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kChildDescribe});
  const Class494Texts texts{.label = Text("L:"), .format = Text("<%s>"), .label_arg = Text("arg"), .none = Text("none"),
                            .param_open = Text(" ("), .param_close = Text(")"),
                            .reference = {.label = Text("ref "), .suffix_format = Text("/%s")}};
  const u32 object = CreateClass494(g, heap, 0x4444, kClass494Vtable);
  ASSERT_NE(object, 0u);
  const u32 reference = env.Alloc(400);
  // The expected reference text comes from the describing routine itself, run on the member at
  // +16. The cases below thus check when and where that text appears, not its wording.
  DescribeElementRef(g, object + 16, reference, texts.reference, 0);
  const std::string ref = Read(reference);
  const u32 child = env.Alloc(16);
  g.Write<u32>(child, kChildVtable);

  struct Case {
    u32 child;  // 0: the unset self tag
    u32 mode;
    std::string text;
  };
  // A child word with its low bit set counts as no child even when the rest is a real object's
  // address, so `child | 1` gives the "none" text. Mode 2 must behave like mode 0.
  const std::vector<Case> cases = {
      {0, 0, "L:none<arg>"},
      {child | 1, 0, "L:none<arg>"},
      {child, 0, "L:child<arg>"},
      {child, 1, "L:child<arg> (" + ref + ")"},
      {child, 2, "L:child<arg>"},
  };
  const u32 out = env.Alloc(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g.Write<u32>(object + 8, c.child != 0 ? c.child : (object | 1));
    g.Write<u32>(object + 12, c.mode);
    // The buffer starts with a stray character and, from the second case on, the previous text.
    // The description must start afresh, since appending would leave the "x" in front.
    g.Write<u8>(out, 'x');
    DescribeClass494(g, object, out, texts);
    EXPECT_EQ(Read(out), c.text);
  }
  // The loop turns a zero child into the self tag, so a truly null child word is tested separately
  // here.
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  DescribeClass494(g, object, out, texts);
  EXPECT_EQ(Read(out), "L:none<arg>");
}

TEST_F(SmallClassVirtualsTest, ThePairArrayNodesSizedPassTracesTheCountAndEachPairAndReadsNothing) {
  std::vector<u32> traced;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { traced.push_back(c.r4.u32); });
  const u32 object = env.Alloc(16);
  // The array keeps its count in the word before its data, so the block has 4 bytes for the count
  // and 16 for two pairs of 8, and the pointer is moved past the count.
  const u32 data = env.Alloc(4 + 16) + 4;
  g.Write<u32>(data - 4, 2);
  g.Write<u32>(object + 8, data);
  Writer w;
  w.Header();
  // The marker follows the header directly with no sized block around it, so a pass that read even
  // one word would move beyond it.
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  PairArrayNodeLoadSized(g, object, stream);
  // The hook's second argument is the count's value on the first call and a pair's address on the
  // later ones, which are 8 bytes apart.
  EXPECT_EQ(traced, (std::vector<u32>{2, data, data + 8}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);

  traced.clear();
  // With null data there is no word in front to hold a count; the pass must still trace a count of
  // 0 and then no pairs.
  g.Write<u32>(object + 8, 0);
  PairArrayNodeLoadSized(g, object, Open(w));
  EXPECT_EQ(traced, (std::vector<u32>{0}));
}

}  // namespace
}  // namespace corvale::guest::script::elements
