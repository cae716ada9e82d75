// The descriptions of the element-slot ops (Class268, Class192, Class267,
// Class768) and of the handle-target ops (Class0B06E774, Class283) as exact
// text, with the title texts set to test strings.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

// Describe calls these functions by address, each with the op and the text to extend.
constexpr u32 kClass268Describe = 0x822116F0, kClass192Describe = 0x82211988, kClass267Describe = 0x82211B80,
              kClass768Describe = 0x82211D48, kClass0B06E774Describe = 0x82212420, kClass283Describe = 0x82212688;
constexpr u32 kRecordVtable = 0x82007F40, kElementVtable = 0x82007F80;

class ElementSlotDescribesTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // The ops take their formats and words from these title addresses. Each is given a short text
    // of its own kind, so the exact result shows which address an op chose: "m4" in the output can
    // only come from the format at 0x82015EFC.
    for (const auto& [at, s] : std::vector<std::pair<u32, std::string>>{
             {0x82015BC4, "v(%s)"}, {0x82015BBC, "r(%s)"}, {0x8201248C, " e:"}, {0x8200907C, ">"},
             {0x82015C38, "<%s|%s|%s"}, {0x82015C54, "SET"}, {0x82015C4C, "CLR"}, {0x820122F4, "SW"},
             {0x82000E3C, ""}, {0x82008C6C, ", more"}, {0x82000C90, " end"}, {0x8200A348, "null"},
             {0x82015CB4, "<267 "}, {0x82015CAC, "%s/%s"}, {0x82015D30, "<768 "}, {0x82015D28, "a=%s "},
             {0x82015D1C, "no-a "}, {0x8200CCEC, "b=%s "},
             {0x82015F6C, "m0 %s %s %s"}, {0x82015F54, "m1 %s %s"}, {0x82015F34, "m2 %s"},
             {0x82015F14, "m3 %s %s %s"}, {0x82015EFC, "m4 %s %s"}, {0x82015EDC, "m5 %s"},
             {0x82015EB8, "m6 %s %s %s"}, {0x82015E9C, "m7 %s %s"}, {0x82015E7C, "m8 %s"},
             {0x82015FC4, "n0 %s %s %s"}, {0x82015FE4, "n1 %s %s"}, {0x82015FFC, "n2 %s [%s]"},
             {0x82000D54, "none"}, {0x82001990, "stale"}, {0x82001998, "unnamed"}}) {
      env.PutTitleText(at, s);
    }
    // Records describe (slot 14) and give their value text (slot 7) by their
    // +4; elements their one-line text (slot 25) by theirs.
    const u32 describe = env.AddFake().Does([this](PPCContext& c, u8*) {
      // The word at +4 serves as the record's name, so "S12" in a result means that the record at
      // op + 12 was described, and "V80" below that the one at op + 80 gave its value.
      Append(c.r4.u32, fmt::format("S{}", g.Read<u32>(c.r3.u32 + 4)));
    }).address();
    const u32 value = env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("V{}", g.Read<u32>(c.r3.u32 + 4)));
    }).address();
    // The position in the list is the slot number: the value text sits at index 7 and the
    // description at index 14.
    env.PutTitleVtable(kRecordVtable, {0, 0, 0, 0, 0, 0, 0, value, 0, 0, 0, 0, 0, 0, describe});
    const u32 line = env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("P{}", g.Read<u32>(c.r3.u32 + 4)));
    }).address();
    env.PutTitleVtable(kElementVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, line});
    env.FakeAt(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([this](PPCContext& c, u8*) {
      // The number after the dot is the flag passed to the call. Only the low byte of its register
      // is compared, so "E56.1" is the reference at op + 56 described with flag 1.
      Append(c.r4.u32, fmt::format("E{}.{}", g.Read<u32>(c.r3.u32 + 12), c.r5.u32 & 0xFF));
    });
    env.FakeAt(AddressOf(guest::script::model::routine::DescribeElementArrayAt)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("[A{}.{}]", g.Read<u32>(c.r3.u32 + 4), c.r5.u32 & 0xFF));
      c.r3.u64 = 1;
    });
  }
  // Appends with the title's own StrCat, so the fakes' texts and the op's own land in the same
  // terminated buffer in the order of the calls.
  void Append(u32 text, const std::string& s) { g.Call(guest::core::routine::StrCat, text, env.AddText(s)); }

  // An op whose records at `records` are named by their offsets and whose
  // ElementRefs at `refs` carry their offset at +12.
  u32 Op(u32 size, std::vector<u32> records, std::vector<u32> refs) {
    // The op gets no element slots here; tests write those words themselves, because a slot may
    // hold an element, 0 or a tagged word.
    const u32 op = NewOp(size, 0x8200B000, {});
    for (const u32 at : records) {
      g.Write<u32>(op + at, kRecordVtable);
      g.Write<u32>(op + at + 4, at);
    }
    for (const u32 at : refs) g.Write<u32>(op + at + 12, at);
    return op;
  }
  u32 Element(u32 name) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kElementVtable);
    g.Write<u32>(e + 4, name);
    return e;
  }
  // A counted array of `count` entries, the first `first`.
  u32 Entries(u32 count, u32 first) {
    // The count sits in the word before the entries and the returned address is that of the first
    // entry. The spare word at the end keeps that address inside the block even for a count of 0.
    const u32 block = env.Alloc(4 + 4 * count + 4);
    g.Write<u32>(block, count);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(block + 4 + 4 * i, i == 0 ? first : 0);
    return block + 4;
  }
  std::string Describe(u32 at, u32 op) {
    const u32 out = env.Alloc(1024);
    // The describe functions append, so the buffer must start as an empty string.
    g.Write<u8>(out, 0);
    env.Call(at, op, out);
    return reinterpret_cast<const char*>(g.Host(out));
  }
};

TEST_F(ElementSlotDescribesTest, Class192ModesPickItsTextsAndAMissingOrEmptyArrayEndsWithTheInfix) {
  struct Case {
    u32 mode;
    const char* text;
  };
  // Mode 1 and mode 2 both print SET, mode 2 adds SW, and mode 3 prints the same as mode 0. For
  // mode 2 the pieces are "S12" from the record, "<SET|SW|E56.0" from the format, "[A88.1]" from
  // the element array and ", more" because the first entry is filled.
  for (const Case c : {Case{0, "S12<CLR||E56.0[A88.1], more"}, Case{1, "S12<SET||E56.0[A88.1], more"},
                       Case{2, "S12<SET|SW|E56.0[A88.1], more"}, Case{3, "S12<CLR||E56.0[A88.1], more"}}) {
    SCOPED_TRACE(c.mode);
    const u32 op = Op(96, {12}, {56});
    g.Write<u32>(op + 92, c.mode);
    g.Write<u32>(op + 88, Element(88));
    g.Write<u32>(op + 80, Entries(4, Element(1)));
    EXPECT_EQ(Describe(kClass192Describe, op), c.text);
  }
  struct ArrayCase {
    u32 data;
    const char* text;
  };
  const u32 op = Op(96, {12}, {56});
  g.Write<u32>(op + 88, op | 1);  // no element array object: nothing for it
  // A null array, one with count 0 and one whose first of four entries is null all print the same
  // ending, so the op has to check the pointer and the count before it reads the first entry.
  for (const ArrayCase c : {ArrayCase{0, "S12<CLR||E56.0 end"}, ArrayCase{Entries(0, 0), "S12<CLR||E56.0 end"},
                            ArrayCase{Entries(4, 0), "S12<CLR||E56.0 end"}}) {
    g.Write<u32>(op + 80, c.data);
    EXPECT_EQ(Describe(kClass192Describe, op), c.text);
  }
}

TEST_F(ElementSlotDescribesTest, Class267AndClass268DescribeTheirReferencesAndElements) {
  // The two references are told apart by their flags as well as their offsets: the one at 56 is
  // described with 1, the one at 80 with 0.
  const u32 fresh = Op(116, {12}, {56, 80});
  g.Write<u32>(fresh + 112, fresh | 1);
  g.Write<u32>(fresh + 104, Entries(4, 0));
  EXPECT_EQ(Describe(kClass267Describe, fresh), "S12<267 E56.1/E80.0 end");
  g.Write<u32>(fresh + 112, Element(112));
  g.Write<u32>(fresh + 104, 0);  // no array: as an empty first entry
  EXPECT_EQ(Describe(kClass267Describe, fresh), "S12<267 E56.1/E80.0[A112.1] end");

  // Here op + 80 is a record, not a reference. It is printed through its value slot as "V80",
  // while the record at 12 is printed through its description slot as "S12".
  const u32 op = Op(104, {12, 80}, {56});
  g.Write<u32>(op + 100, op | 1);
  EXPECT_EQ(Describe(kClass268Describe, op), "S12v(V80)r(E56.0) e:null>");
  g.Write<u32>(op + 100, Element(100));
  EXPECT_EQ(Describe(kClass268Describe, op), "S12v(V80)r(E56.0) e:P100>");
}

TEST_F(ElementSlotDescribesTest, Class768DescribesItsFirstReferenceOnlyForANonZeroKind) {
  const u32 op = Op(112, {12}, {56, 80});
  // The tagged word again means no element, which prints the null text where P104 stands in the
  // second run.
  g.Write<u32>(op + 104, op | 1);
  EXPECT_EQ(Describe(kClass768Describe, op), "S12<768 no-a b=E80.0 null>");
  // This byte is at +8 of the reference at 56 (56 + 8 = 64). While it is 0 the "no-a" text
  // replaces that reference. The reference at 80 gets no such byte in either run and is printed
  // both times.
  g.Write<u8>(op + 64, 2);
  g.Write<u32>(op + 104, Element(104));
  EXPECT_EQ(Describe(kClass768Describe, op), "S12<768 a=E56.0 b=E80.0 P104>");
}

TEST_F(ElementSlotDescribesTest, HandleTargetOpsDescribeByModeWithTheHandlesObjectName) {
  // A live object named "Gate" and a live one without a name.
  const u32 named = env.Alloc(72), unnamed = env.Alloc(72);
  // Each object stores its own handle at +68 and is entered in the table at the handle's low half,
  // 5 and 6. Both are needed for a handle to count as live. The blocks are cleared first, which
  // leaves the second object without a name.
  for (const auto& [object, handle] : {std::pair{named, 0x00070005u}, std::pair{unnamed, 0x00080006u}}) {
    for (u32 b = 0; b < 72; b += 4) g.Write<u32>(object + b, 0);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  const char* name = "Gate";
  // Five bytes take in the terminator; the length is kept apart at +44.
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(named + 8 + i, static_cast<u8>(name[i]));
  g.Write<u16>(named + 44, 4);

  const u32 op = Op(176, {12, 88}, {56});
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(op + 132 + i, static_cast<u8>("Tag"[i]));
  struct Case {
    u32 mode, handle;
    const char* text;
  };
  for (const Case c : {Case{0, 0, "S12m0 E56.1 S88 Tag"}, Case{1, 0, "S12m1 E56.1 none"},
                       Case{1, 0x00090007, "S12m1 E56.1 stale"}, Case{4, 0x00070005, "S12m4 E56.1 Gate"},
                       Case{7, 0x00080006, "S12m7 E56.1 unnamed"}, Case{2, 0, "S12m2 E56.1"},
                       Case{3, 0, "S12m3 E56.1 S88 Tag"}, Case{5, 0, "S12m5 E56.1"}, Case{6, 0, "S12m6 E56.1 S88 Tag"},
                       Case{8, 0, "S12m8 E56.1"}, Case{9, 0, "S12"}, Case{0xFFFFFFFF, 0, "S12"}}) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(op + 80, c.mode);
    g.Write<u32>(op + 84, c.handle);
    EXPECT_EQ(Describe(kClass0B06E774Describe, op), c.text);
  }
  g.Write<u8>(op + 132, 0);  // mode 2 passes the name even when it is empty
  g.Write<u32>(op + 84, 0x00070005);
  // Class283 shares the layout but knows three modes, so 3 already prints the leading record
  // alone. In mode 0 the empty tag leaves the space before it at the end of the text.
  for (const Case c : {Case{0, 0, "S12n0 E56.1 S88 "}, Case{1, 0, "S12n1 E56.1 Gate"}, Case{2, 0, "S12n2 E56.1 []"},
                       Case{3, 0, "S12"}}) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(op + 80, c.mode);
    EXPECT_EQ(Describe(kClass283Describe, op), c.text);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
