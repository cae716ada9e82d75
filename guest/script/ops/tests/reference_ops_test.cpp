// The ops with reference pairs, reference holders and list holders:
// construction (also under a holder constructor that clobbers r4 and r5),
// the versioned loads' windows on archives from the archive writer, the
// array accessors' ranges, the name and describe texts, the ring walk and
// Class771's op body.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/ops/scene_entry_ops.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

constexpr u32 kNoObject = 0xFFFFFFFF;
constexpr u32 kStale = 0x0BADBAD0;
constexpr u32 kValueVtable = 0x82007A00;  // an element whose slot 13 answers the float at its +12

// Record vtables the ops embed.
constexpr u32 kRecordVtables[] = {0x82010548, 0x8200D988, 0x8200D490, 0x8200DA74, 0x82010AF8, 0x82010B48,
                                  0x8200D938, 0x82011658, 0x8200D7C8, 0x8200D818};

class ReferenceOpsTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Each record loads one word into its +16 and describes itself as "[rec]".
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
      log.events.push_back(fmt::format("record +{} loaded", record - current));
      c.r3.u64 = 1;
    }).address();
    const u32 rec_text = env.AddText("[rec]");
    const u32 describe = env.AddFake().Does([this, rec_text](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, rec_text);
    }).address();
    for (const u32 vtable : kRecordVtables) {
      env.PutTitleVtable(vtable, {script::testing::kLeafGetType, 0, 0, 0, 0, load, 0, 0, 0, 0, 0, 0, 0, 0, describe});
    }
    env.PutTitleVtable(guest::script::title::kRefHolderVtable,
                       {script::testing::kLeafGetType, 0, 0, 0, 0, load, 0, 0, 0, 0, 0, 0, 0, 0, describe});
    const u32 value = env.AddFake().Does([this](PPCContext& c, u8*) {
      c.f[1] = g.Read<float>(c.r3.u32 + 12);
      evaluations.push_back(g.Read<u32>(guest::script::title::kScriptFrameStackHead));
    }).address();
    env.PutTitleVtable(kValueVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, value});
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }

  u32 Load(u32 at, u32 op, u32 version, const std::function<void(Writer&, u32)>& body) {
    current = op;
    log.events.clear();
    return OpLoadTest::Load(at, op, version, body);
  }
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const std::string& e : log.events) {
      if (e.starts_with("record")) out.push_back(e);
    }
    return out;
  }
  // An element of the value class answering `v`.
  u32 ValueElement(float v) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kValueVtable);
    g.Write<float>(e + 12, v);
    return e;
  }
  u32 Construct(u32 ctor, u32 size) {
    const u32 op = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(op + b, 0xA5A5A5A5);
    EXPECT_EQ(env.Call<u32>(ctor, op, 0x5555u), op);
    return op;
  }
  u32 Count(u32 array) {
    const u32 data = g.Read<u32>(array);
    return data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
  }

  std::string Text(u32 at) {
    std::string out;
    for (u8 c; (c = g.Read<u8>(at)) != 0 && out.size() < 4096; ++at) out.push_back(static_cast<char>(c));
    return out;
  }

  u32 current = 0;
  std::vector<u32> evaluations;  // the frame chain head each evaluation saw
};

// Every constructor writes its layout; the holders' owners come from the
// object kept across the holder's constructor, not from r4 and r5 as that
// constructor leaves them.
TEST_F(ReferenceOpsTest, ConstructorsBuildTheirLayouts) {
  PPCFunc* holder = env.LinkedBody(AddressOf(guest::script::routine::RefHolderConstruct));
  ASSERT_NE(holder, nullptr);
  env.FakeAt(AddressOf(guest::script::routine::RefHolderConstruct)).Does([holder](PPCContext& c, u8* base) {
    holder(c, base);
    c.r4.u64 = 0xDEAD0004;
    c.r5.u64 = 0xDEAD0005;
  });
  struct Word {
    u32 at, value;  // value 0xFFFFFFFF: the object's own address; 0xFFFFFFFE: the object | 1
  };
  constexpr u32 kSelf = 0xFFFFFFFF, kSelfTag = 0xFFFFFFFE;
  struct Case {
    const char* name;
    u32 ctor, size;
    std::vector<Word> words;
    std::vector<std::pair<u32, u32>> arrays;  // member, element count
  };
  const std::vector<Case> cases = {
      {"Class413", 0x821ED418, 204,
       {{0, 0x82013198}, {4, 0x5555}, {8, 0}, {12, 14}, {16, 0x82010548}, {20, kSelf}, {36, 0x8200D490}, {60, 0}, {64, 0}, {68, 0},
        {72, kSelfTag}, {76, kSelfTag}, {160, kSelfTag}, {172, kSelfTag}, {176, 0x8200DA74}, {180, kSelf}, {184, 0}, {192, 0x8200DF34}},
       {}},
      {"Class586", 0x821EE160, 76, {{0, 0x82013248}, {12, 0}, {16, 0}, {20, kSelfTag}, {28, kSelfTag}, {32, 0x82010548}, {36, kSelf}}, {}},
      {"Class167", 0x821EEFE8, 60, {{0, 0x820132E0}, {12, kSelfTag}, {16, 0x82010548}, {20, kSelf}}, {}},
      {"Class353", 0x821F0688, 128,
       {{0, 0x82013510}, {12, 0}, {16, 3}, {24, kSelf}, {28, 0}, {76, 0}, {80, kSelfTag}, {84, kSelfTag}, {92, kSelf}, {116, kSelfTag},
        {124, kSelf}},
       {{120, 1}}},
      {"ClassC9895DEF", 0x821F11C0, 136,
       {{0, 0x820135C0}, {12, 0}, {20, kSelf}, {72, 0x8200D988}, {76, kSelf}, {124, kSelfTag}, {132, kSelf}, {120, kSelf}},
       {{116, 4}, {128, 0}}},
      {"Class138", 0x821F2A98, 164,
       {{0, 0x820137A0}, {12, 0}, {16, 1}, {24, kSelf}, {76, 0x8200D938}, {80, kSelf}, {88, 1}, {96, 0x8200D988}, {100, kSelf}, {140, 0},
        {148, kSelf}, {152, kSelfTag}, {160, kSelf}},
       {{144, 4}, {156, 0}}},
      {"Class771", 0x821B7A48, 40,
       {{0, 0x8200F220}, {4, 0x5555}, {8, 0}, {12, 0x8200D7C8}, {16, kSelf}, {24, 7}, {28, 0}, {32, kSelfTag}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 op = Construct(c.ctor, c.size);
    for (const Word& w : c.words) {
      const u32 want = w.value == kSelf ? op : w.value == kSelfTag ? (op | 1) : w.value;
      EXPECT_EQ(g.Read<u32>(op + w.at), want) << "+" << w.at;
    }
    for (const auto& [at, n] : c.arrays) {
      EXPECT_EQ(Count(op + at), n) << "+" << at;
      for (u32 i = 0; i < n; ++i) EXPECT_EQ(g.Read<u32>(g.Read<u32>(op + at) + 4 * i), 0u);
    }
  }
  // The pairs' ElementRefs are held by their records; the names are empty.
  const u32 op413 = Construct(0x821ED418, 204);
  EXPECT_EQ(g.Read<u32>(op413 + 40), op413 + 16);
  EXPECT_EQ(g.Read<u32>(op413 + 56), (op413 + 16) | 1);
  EXPECT_EQ(g.Read<u8>(op413 + 28), 1u);
  EXPECT_EQ(g.Read<u8>(op413 + 30), 0u);
  for (const u32 name : {80u, 120u}) {
    EXPECT_EQ(g.Read<u8>(op413 + name), 0u);
    EXPECT_EQ(g.Read<u32>(op413 + name + 36), 0u);
  }
  const u32 op771 = Construct(0x821B7A48, 40);
  EXPECT_EQ(g.Read<u32>(op771 + 20), (op771 + 12) | 1);
  EXPECT_EQ(g.Read<u8>(op771 + 36), 0u);
}

// The version windows: every accepted version loads its members, the
// versions beside them are passed over whole (the marker follows).
TEST_F(ReferenceOpsTest, LoadsTakeTheirVersionWindows) {
  struct Case {
    const char* name;
    u32 ctor, size, load;
    std::vector<u32> versions, accepted;
    std::function<void(Writer&, u32)> body;
    std::function<void(u32 op, u32 version, bool ok)> check;
  };
  const std::vector<Case> cases = {
      {"Class413", 0x821ED418, 204, 0x821ED640, {0, 1, 2}, {1},
       [](Writer& w, u32) {
         w.Word(0x413);
         w.Word(0xC0DE0016);
         w.Word(1), w.Word(2), w.Word(3);
         LeafObject(w, 72);
         w.Word(kNoObject);
         w.Name("alpha");
         w.Name("beta");
         for (u32 v : {160u, 164u, 168u, 172u}) MemberChunk(w, v);
         w.Word(0xC0DE00B0);
       },
       [this](u32 op, u32, bool ok) {
         EXPECT_EQ(g.Read<u32>(op + 12), ok ? 0x413u : 14u);
         EXPECT_EQ(Value(op, 72), ok ? 72u : 0u);
         EXPECT_EQ(Value(op, 172), ok ? 172u : 0u);
         EXPECT_EQ(Records(), ok ? (std::vector<std::string>{"record +16 loaded", "record +176 loaded"}) : std::vector<std::string>{});
         if (ok) {
           EXPECT_EQ(Text(op + 120), "beta");
         }
       }},
      {"Class586", 0x821EE160, 76, 0x821EE488, {0, 1, 2, 3, 4}, {1, 2, 3},
       [](Writer& w, u32 v) {
         w.Word(586);
         w.Word(kNoObject);
         MemberChunk(w, 24);
         MemberChunk(w, 28);
         if (v >= 2) MemberChunk(w, 20);
         if (v >= 3) w.Word(0xC0DE0030);
       },
       [this](u32 op, u32 v, bool ok) {
         EXPECT_EQ(Value(op, 24), ok ? 24u : 0u);
         EXPECT_EQ(Value(op, 20), ok && v >= 2 ? 20u : 0u) << "version 1 keeps X";
         EXPECT_EQ(Records(), ok && v >= 3 ? std::vector<std::string>{"record +32 loaded"} : std::vector<std::string>{});
       }},
      {"Class167", 0x821EEFE8, 60, 0x821EF0E0, {1, 2, 3}, {2},
       [](Writer& w, u32) {
         MemberChunk(w, 12);
         w.Word(0xC0DE0010);
       },
       [this](u32 op, u32, bool ok) { EXPECT_EQ(Value(op, 12), ok ? 12u : 0u); }},
      {"Class353", 0x821F0688, 128, 0x821F09E8, {2, 3, 4, 5}, {3, 4},
       [](Writer& w, u32 v) {
         w.Word(0x353);
         w.Word(0xF);
         w.Word(0xC0DE0020);
         w.Word(kNoObject);
         MemberChunk(w, 80);
         if (v >= 4) MemberChunk(w, 84);
         w.Word(0xC0DE0088);
         LeafObject(w, 116);
         w.Word(2);
         LeafObject(w, 200);
         LeafObject(w, 201);
       },
       [this](u32 op, u32 v, bool ok) {
         EXPECT_EQ(g.Read<u32>(op + 16), ok ? 0xFu : 3u);
         EXPECT_EQ(Value(op, 84), ok && v >= 4 ? 84u : 0u) << "version 3 leaves Q";
         EXPECT_EQ(Count(op + 120), ok ? 2u : 1u);
       }},
      {"ClassC9895DEF", 0x821F11C0, 136, 0x821F1358, {0, 1, 2, 3}, {1, 2},
       [](Writer& w, u32 v) {
         w.Word(2);
         w.Word(0xC0DE0010);
         w.Word(0xC0DE0048);
         w.Word(1);
         LeafObject(w, 128);
         if (v >= 2) {
           w.Word(1);
           LeafObject(w, 116);
           LeafObject(w, 124);
         }
       },
       [this](u32 op, u32 v, bool ok) {
         EXPECT_EQ(Count(op + 128), ok ? 1u : 0u);
         EXPECT_EQ(Count(op + 116), ok && v >= 2 ? 1u : 4u) << "version 1 keeps S's four null entries";
         EXPECT_EQ(Value(op, 124), ok && v >= 2 ? 124u : 0u);
       }},
      {"Class138", 0x821F2A98, 164, 0x821F2C98, {13, 14, 15}, {14},
       [](Writer& w, u32) {
         w.Word(9);
         w.Word(2);
         w.Word(0xC0DE0014), w.Word(0xC0DE004C), w.Word(0xC0DE0060);
         w.Word(0x140);
         w.Word(2);
         LeafObject(w, 144);
         LeafObject(w, 145);
         LeafObject(w, 152);
         w.Word(3);
         for (u32 v : {156u, 157u, 158u}) LeafObject(w, v);
       },
       [this](u32 op, u32, bool ok) {
         EXPECT_EQ(g.Read<u32>(op + 16), ok ? 2u : 1u);
         EXPECT_EQ(Count(op + 144), 4u) << "four entries whatever the archive held";
         EXPECT_EQ(Count(op + 156), ok ? 3u : 0u);
         EXPECT_EQ(Value(op, 152), ok ? 152u : 0u);
       }},
      {"Class771", 0x821B7A48, 40, 0, {0, 1, 2, 3}, {1, 2},
       [](Writer& w, u32 v) {
         w.Word(0xC0DE0010);
         MemberChunk(w, 32);
         if (v >= 2) w.Byte(1);
       },
       [this](u32 op, u32 v, bool ok) {
         EXPECT_EQ(Value(op, 32), ok ? 32u : 0u);
         EXPECT_EQ(g.Read<u8>(op + 36), ok && v >= 2 ? 1u : 0u);
       }},
  };
  for (const Case& c : cases) {
    for (const u32 version : c.versions) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, version));
      const u32 op = world.Alloc(world.ArenaOf(heap), c.size);
      env.Call<u32>(c.ctor, op, 0x5555u);
      const bool ok = std::find(c.accepted.begin(), c.accepted.end(), version) != c.accepted.end();
      u32 result;
      if (c.load != 0) {
        result = Load(c.load, op, version, c.body);
      } else {
        // Class771 sits under the root: its chunk holds the root's chunk.
        current = op;
        log.events.clear();
        Writer w;
        w.Header();
        const size_t chunk = w.Begin(version);
        w.End(w.Begin(1));
        c.body(w, version);
        w.End(chunk);
        w.Word(kMarker);
        const u32 handle = Open(w);
        result = Class771Load(g, op, handle, heap);
        EXPECT_EQ(NextWord(handle), kMarker);
        Close(handle);
      }
      EXPECT_EQ(result, ok ? 1u : 0u);
      c.check(op, version, ok);
    }
  }
}

// Class201 ends with four array elements (the extra ones deleted), and
// Class85C582E2 takes version 1 with its byte.
TEST_F(ReferenceOpsTest, HandleArrayOpsEndWithFourElements) {
  struct Case {
    u32 load, version, stored, result;
    std::vector<std::string> deleted;
  };
  for (const Case& c : {Case{0x821EF888, 2, 6, 1, {"leaf 104 deleted", "leaf 105 deleted"}}, Case{0x821EF888, 2, 2, 1, {}},
                        Case{0x821EF888, 1, 2, 0, {}}, Case{0x821F03C8, 1, 2, 1, {}}, Case{0x821F03C8, 2, 2, 0, {}}}) {
    SCOPED_TRACE(fmt::format("{:08X} version {} with {}", c.load, c.version, c.stored));
    const u32 op = NewOp(36, 0x8200EAA8, {28}, {20});
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 20, 4u);
    log.events.clear();
    EXPECT_EQ(Load(c.load, op, c.version, [&](Writer& w, u32) {
      w.Word(kNoObject);
      w.Word(0x1616);
      w.Word(c.stored);
      for (u32 i = 0; i < c.stored; ++i) LeafObject(w, 100 + i);
      LeafObject(w, 28);
      if (c.load == 0x821F03C8) w.Byte(1);
    }), c.result);
    EXPECT_EQ(Deletions(), c.deleted);
    EXPECT_EQ(Count(op + 20), 4u);
    EXPECT_EQ(g.Read<u32>(op + 16), c.result ? 0x1616u : 0u);
    if (c.result && c.stored == 2) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(op + 20) + 12), 0u);
    }
    if (c.load == 0x821F03C8) {
      EXPECT_EQ(g.Read<u8>(op + 32), c.result ? 1u : 0u);
    }
  }
}

// In range the accessors read and store (storing releases nothing); outside
// 0..count-1 the getter answers 0 and the setter stores nothing.
TEST_F(ReferenceOpsTest, ArrayAccessorsKeepToTheirArrays) {
  struct Case {
    const char* name;
    u32 ctor, size, get, set, count;
  };
  for (const Case& c : {Case{"Class353", 0x821F0688, 128, 0x821F08E0, 0x821F08F0, 1},
                        Case{"ClassC9895DEF", 0x821F11C0, 136, 0x821F1478, 0x821F1488, 4},
                        Case{"Class138", 0x821F2A98, 164, 0x821F2E10, 0x821F2E20, 4}}) {
    SCOPED_TRACE(c.name);
    const u32 op = world.Alloc(world.ArenaOf(heap), c.size);
    env.Call<u32>(c.ctor, op, 0x5555u);
    const u32 leaf = NewLeaf(7, heap, op);
    env.Call(c.set, op, c.count - 1, leaf);
    EXPECT_EQ(env.Call<u32>(c.get, op, c.count - 1), leaf);
    env.Call(c.set, op, c.count - 1, 0x1234u);
    EXPECT_EQ(env.Call<u32>(c.get, op, c.count - 1), 0x1234u);
    EXPECT_EQ(Deletions(), std::vector<std::string>{}) << "the replaced element is not released";
    const u32 data = g.Read<u32>(op + (c.size == 128 ? 120 : c.size == 136 ? 116 : 144));
    const u32 before = g.Read<u32>(data - 4), after = g.Read<u32>(data + 4 * c.count);
    for (const s32 i : {-1, static_cast<s32>(c.count), 1000}) {
      env.Call(c.set, op, static_cast<u32>(i), 0x9999u);
      EXPECT_EQ(env.Call<u32>(c.get, op, static_cast<u32>(i)), 0u) << i;
    }
    EXPECT_EQ(g.Read<u32>(data - 4), before) << "nothing stored before the array";
    EXPECT_EQ(g.Read<u32>(data + 4 * c.count), after) << "nothing stored past the array";
  }
}

// An empty or borrowed slot copies the base name as it is; an owned element
// formats the name with its value truncated and saturated.
TEST_F(ReferenceOpsTest, FormatNameWithValueTruncatesTheElementsValue) {
  env.PutTitleText(guest::script::ops::title::kNameNumberFormat, "%s%d");
  const u32 base = env.Alloc(40), out = env.Alloc(40), slot = env.Alloc(4);
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(base + b, static_cast<u8>(b == 0 ? 'n' : b == 1 ? 0 : 0x40 + b));
  struct Case {
    const char* name;
    float value;
    char kind;  // 'o' owned, 'b' borrowed, 'e' empty
    std::string want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{"3.7", 3.7f, 'o', "n3"}, Case{"-3.7", -3.7f, 'o', "n-3"}, Case{"NaN", nan, 'o', "n-2147483648"},
                        Case{"1e10", 1e10f, 'o', "n2147483647"}, Case{"borrowed", 5.0f, 'b', ""}, Case{"empty", 5.0f, 'e', ""}}) {
    SCOPED_TRACE(c.name);
    for (u32 b = 0; b < 40; ++b) g.Write<u8>(out + b, 0xEE);
    const u32 e = ValueElement(c.value);
    g.Write<u32>(slot, c.kind == 'o' ? e : c.kind == 'b' ? e | 1 : 0);
    env.Call(AddressOf(routine::FormatNameWithValue), 0u, base, slot, out);
    if (c.kind == 'o') {
      EXPECT_EQ(Text(out), c.want);
      EXPECT_EQ(g.Read<u16>(out + 36), c.want.size());
    } else {
      for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(out + b), g.Read<u8>(base + b)) << b;
    }
  }
}

// The texts: DescribeTextAndMember, Class353 with its option bits and an
// array a load left empty, ClassC9895DEF's modes and counts, Class586's
// modes with a stale handle.
TEST_F(ReferenceOpsTest, DescribesShowTheirOptionsModesAndCounts) {
  namespace st = guest::script::title;
  auto text = [&](u32 at, const char* s) { env.PutTitleText(at, s); };
  text(st::kInfixText, "<0>");
  text(st::kChildSeparator, "<1>");
  text(st::kCloseText, ")");
  text(st::kPlaceholderText, "null");
  text(guest::core::title::kLanguageUnknownText, "?");
  text(guest::core::title::kEmptyText, "");
  text(0x8201363C, "s");
  text(0x82013204, "[%s]");
  text(0x820135B4, "fixed");
  text(0x820135AC, "A");
  text(0x820135B0, "B");
  text(0x82013598, "%s|%s|%s|%s");
  text(0x82013588, "+bit2");
  text(0x8201357C, "+bit3");
  text(0x82013640, "/");
  text(0x8201362C, " %d item%s");
  text(0x82013648, "one");
  text(0x82013678, "three");
  text(0x820132B4, "op%s");
  text(0x82011A30, "+x");
  text(st::kRefPairOpenText, "(");
  text(guest::core::title::kPathIndexStop, "]");
  const u32 out = env.Alloc(512);
  auto run = [&](u32 at, u32 op) {
    g.Write<u8>(out, 0);
    env.Call(at, op, out);
    return Text(out);
  };

  // An empty slot adds only the text; an owned member its line in the format.
  const u32 slot = env.Alloc(4), added = env.AddText("T");
  g.Write<u32>(slot, 0);
  g.Write<u8>(out, 0);
  env.Call(AddressOf(routine::DescribeTextAndMember), 0u, out, added, slot);
  EXPECT_EQ(Text(out), "T");

  // Class353: bits 0 and 1 by default; bits 2 and 3 add their texts in
  // order; an array a load left empty counts as a null element 0.
  const u32 op353 = world.Alloc(world.ArenaOf(heap), 128);
  env.Call<u32>(0x821F0688, op353, 0x5555u);
  EXPECT_EQ(run(0x821F0740, op353), "fixed|B|?|" + Text(g.Call(guest::core::routine::GetObjectNameByHandle, op353 + 76)) + "<0>");
  g.Write<u32>(op353 + 16, 0xC | 1);
  EXPECT_TRUE(run(0x821F0740, op353).ends_with("+bit2+bit3<0>"));
  g.Call(guest::core::routine::DeleteOwnedPtrArray, op353 + 120);
  EXPECT_TRUE(run(0x821F0740, op353).ends_with("<0>"));

  // ClassC9895DEF: mode 0 with no, one and two elements in T; modes 1, 3, 4.
  const u32 opc = world.Alloc(world.ArenaOf(heap), 136);
  env.Call<u32>(0x821F11C0, opc, 0x5555u);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/<0>");
  g.Call(guest::core::routine::ResizeOwnedPtrArray, opc + 128, 1u);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 1 item<0>");
  g.Call(guest::core::routine::ResizeOwnedPtrArray, opc + 128, 2u);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<0>");
  g.Write<u32>(g.Read<u32>(opc + 116), NewLeaf(1, heap, opc));
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<1>");
  g.Call(guest::core::routine::DeleteOwnedPtrArray, opc + 116);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<0>") << "S left empty counts as a null element 0";
  g.Write<u32>(opc + 12, 1);
  EXPECT_EQ(run(0x821F1838, opc), "one");
  g.Write<u32>(opc + 12, 3);
  EXPECT_EQ(run(0x821F1838, opc), "three");
  g.Write<u32>(opc + 12, 4);
  EXPECT_EQ(run(0x821F1838, opc), "");

  // Class586: mode 1 shows X only; mode 0 all four, a stale handle with the
  // name the lookup gives; mode 2 only the opening and closing.
  const u32 op586 = world.Alloc(world.ArenaOf(heap), 76);
  env.Call<u32>(0x821EE160, op586, 0x5555u);
  g.Write<u32>(op586 + 16, 0x00050123);  // names no live object
  const std::string stale = Text(g.Call(guest::core::routine::GetObjectNameByHandle, op586 + 16));
  g.Write<u32>(op586 + 12, 1);
  EXPECT_EQ(run(0x821EE1F0, op586), "op?<0>null)");
  g.Write<u32>(op586 + 12, 0);
  EXPECT_EQ(run(0x821EE1F0, op586), "op?<0>null+x<0>" + stale + "(null<1>null])");
  g.Write<u32>(op586 + 12, 2);
  EXPECT_EQ(run(0x821EE1F0, op586), "op?)");
}

// The ring from the owner's +12 through +72: each object once, in order,
// those meeting the mask; mask 0 calls nothing; a ring that does not close
// stops after the step limit.
TEST_F(ReferenceOpsTest, ApplyActiveFlagWalksTheOwnersRing) {
  std::vector<std::pair<u32, u32>> calls;
  env.FakeAt(AddressOf(guest::script::routine::SetActiveFlag)).Does([&](PPCContext& c, u8*) {
    calls.emplace_back(c.r3.u32, c.r4.u32 & 0xFF);
  });
  const u32 op = env.Alloc(44), owner = env.Alloc(16);
  const u32 a = env.Alloc(192), b = env.Alloc(192), c = env.Alloc(192);
  g.Write<u32>(owner + 12, a);
  g.Write<u32>(a + 72, b), g.Write<u32>(b + 72, c), g.Write<u32>(c + 72, a);
  g.Write<u32>(a + 180, 0x3), g.Write<u32>(b + 180, 0x4), g.Write<u32>(c + 180, 0x1);
  g.Write<u8>(op + 40, 0);
  g.Write<u32>(op + 32, 0x1);
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  EXPECT_EQ(calls, (std::vector<std::pair<u32, u32>>{{a, 0}, {c, 0}}));
  calls.clear();
  g.Write<u32>(op + 32, 0);
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  EXPECT_TRUE(calls.empty());
  // b points at itself: the walk never returns to a.
  g.Write<u32>(op + 32, 0x4);
  g.Write<u32>(b + 72, b);
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  EXPECT_EQ(calls.size(), 29999u) << "b visited until the step limit";
  calls.clear();
  g.Write<u32>(b + 72, 0);
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  EXPECT_EQ(calls.size(), 1u) << "an open ring ends at 0";
  g.Write<u32>(owner + 12, 0);
  calls.clear();
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  EXPECT_TRUE(calls.empty());
}

// Class550 stores its byte into a Class542 target, and answers the acted
// float with or without one.
TEST_F(ReferenceOpsTest, Class550SetsItsTargetsByte) {
  u32 target = 0;
  env.FakeAt(AddressOf(guest::script::routine::OwnedRefGetAsClass542)).Does([&](PPCContext& c, u8*) { c.r3.u64 = target; });
  const u32 op = env.Alloc(36);
  g.Write<u8>(op + 32, 0);
  for (const bool with : {false, true}) {
    SCOPED_TRACE(with);
    target = with ? env.Alloc(264) : 0;
    if (with) g.Write<u8>(target + 256, 7);
    EXPECT_EQ(env.Call<float>(0x821F3B18, op), 1.0f);
    if (with) {
      EXPECT_EQ(g.Read<u8>(target + 256), 0u);
    }
  }
}

// Class771's op body: the release flag resets the entry at the index, else
// the target's handle goes to the entry; no target evaluates nothing. The
// index is truncated and saturated; the frame chain head is restored.
TEST_F(ReferenceOpsTest, Class771ExecuteBindsOrResetsTheSceneEntry) {
  u32 target = 0;
  std::vector<std::string> seen;
  env.FakeAt(AddressOf(guest::script::routine::OwnedRefGetAsClass776)).Does([&](PPCContext& c, u8*) { c.r3.u64 = target; });
  env.FakeAt(AddressOf(guest::script::ops::routine::ResetSceneEntry)).Does([&](PPCContext& c, u8*) {
    seen.push_back(fmt::format("reset {:X} {}", c.r3.u32, static_cast<s32>(c.r4.u32)));
  });
  env.FakeAt(AddressOf(guest::script::routine::ForwardToScene)).Does([&](PPCContext& c, u8*) {
    seen.push_back(fmt::format("bind {:X} {} {:X}", c.r3.u32, static_cast<s32>(c.r4.u32), c.r5.u32));
  });
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool release, with_target, with_index;
    float index;
    std::string want;
  };
  const u32 scene = 0x5CE0, context = env.Alloc(8), previous = env.Alloc(20);
  g.Write<u32>(context + 4, scene);
  g.Write<u32>(previous + 8, 0x40DE);
  for (const Case& c : {Case{"release, no index", true, false, false, 0, "reset 5CE0 0"},
                        Case{"release 3.9", true, false, true, 3.9f, "reset 5CE0 3"},
                        Case{"no target", false, false, true, 3.9f, ""},
                        Case{"bind -0.5", false, true, true, -0.5f, "bind 5CE0 0 1234"},
                        Case{"bind 1e10", false, true, true, 1e10f, "bind 5CE0 2147483647 1234"},
                        Case{"bind NaN", false, true, true, nan, "bind 5CE0 -2147483648 1234"}}) {
    SCOPED_TRACE(c.name);
    const u32 op = Construct(0x821B7A48, 40);
    g.Write<u8>(op + 36, c.release ? 1 : 0);
    if (c.with_index) g.Write<u32>(op + 32, ValueElement(c.index));
    target = c.with_target ? env.Alloc(72) : 0;
    if (target != 0) g.Write<u32>(target + 68, 0x1234);
    seen.clear();
    evaluations.clear();
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, previous);
    env.Call<float>(0x821F3C88, op, context);
    EXPECT_EQ(seen, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
    EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), previous) << "the chain head is restored";
    EXPECT_EQ(evaluations.size(), c.with_index && !c.want.empty() ? 1u : 0u);
    if (!evaluations.empty()) {
      const u32 frame = evaluations[0];
      EXPECT_NE(frame, previous);
      EXPECT_EQ(g.Read<u32>(frame), previous);
      EXPECT_EQ(g.Read<u32>(frame + 8), 0x40DEu) << "the previous frame's holder";
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(frame + 12)), scene);
    }
  }
}

// Class771: its walk (a stop member reported, a borrowed +32 not visited),
// its copy (the element cloned, the flag copied) and its colour.
TEST_F(ReferenceOpsTest, Class771WalksCopiesAndColours) {
  const u32 op = Construct(0x821B7A48, 40), copy = Construct(0x821B7A48, 40);
  const u32 leaf = NewLeaf(32, heap, op);
  g.Write<u32>(op + 32, leaf);
  g.Write<u8>(op + 36, 1);
  g.Write<u32>(op + 8, 0x77);
  EXPECT_EQ(Class771Assign(g, copy, op), copy);
  EXPECT_EQ(g.Read<u8>(copy + 36), 1u);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x77u);
  EXPECT_NE(g.Read<u32>(copy + 32), leaf);
  EXPECT_EQ(Value(copy, 32), 32u) << "a clone of the source's element";
  EXPECT_EQ(Class771Delete(g, op, 1), op);
  EXPECT_EQ(Value(copy, 32), 32u) << "the clone survives the source";

  const u32 colour = env.Alloc(4);
  Class771GetColour(g, colour, copy);
  EXPECT_EQ(g.Read<u32>(colour), 0xFF0080C0u);
}

}  // namespace
}  // namespace corvale::guest::script::ops
