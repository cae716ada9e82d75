// The versioned loads of Class125, Class193, Class268 and Class335 over every
// edge of their version windows (a refused chunk leaves the op byte for byte
// as it was and the stream at the chunk's end, a damaged end word at the
// file's end), the obsolete nested chunk of the oldest Class193 and Class268
// versions with a damaged end word, Class335's conversions of versions 3 to
// 7, its describe text by mode and a walk through an element naming the op.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

using testing::kSlotVtable;
using testing::Writer;

constexpr u32 kRecord319 = 0x8200D778, kRecord511 = 0x8200D4F8, kRecord508 = 0x8200D7C8, kListVtable = 0x8200DA74;
constexpr u32 kCreate125 = 0x82210C28, kLoad125 = 0x821DD168;
constexpr u32 kCreate193 = 0x82211540, kLoad193 = 0x821DFDF8;
constexpr u32 kCreate268 = 0x82211618, kLoad268 = 0x821E0488;
constexpr u32 kCreate335 = 0x822117D8, kLoad335 = 0x821E0B28, kDescribe335 = 0x821E0CC0;
// The index counts words in a function table, so the evaluate entry lies 4 * 13 = 52 bytes from
// the table's start.
constexpr u32 kSlotEvaluate = 13;

// One class's load: its creator, size, accepted versions and the body of a
// chunk of each version.
struct LoadCase {
  std::string name;
  // first and last are both accepted versions, and size is the number of object bytes compared
  // when a chunk has to leave the op unchanged.
  u32 creator, load, size, first, last;
  std::function<void(Writer&, u32)> body;
};

class LoadWindowsTest : public testing::RecordOpsTest {
 protected:
  // Each pair names the table of one embedded record type. The name is what the events and the
  // describe texts show for it, as in "slot loaded 12 +12" or "[c508]".
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{kSlotVtable, "slot"}, {testing::kRefVtable, "ref"}, {kRecord319, "c319"},
            {kRecord511, "c511"},  {kRecord508, "c508"},          {kListVtable, "list"}};
  }
  void SetUp() override {
    RecordOpsTest::SetUp();
    // Leaves evaluate to the value set for them (the default float without one).
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * kSlotEvaluate, env.AddFake().Does([this](PPCContext& c, u8*) {
      // Values are looked up by the element's guest address. An element without an entry evaluates
      // to whatever the title's zero constant holds at that moment, and the describe test changes
      // that constant.
      const auto it = values.find(c.r3.u32);
      c.f[1] = it != values.end() ? it->second : g.Read<float>(guest::core::title::kFloatZero);
    }).address());
  }
  // New also moves op to the new object, so the checks and helpers that follow refer to the object
  // created last.
  u32 New(u32 creator) { return op = env.Call<u32>(creator, heap, 0x5555u); }
  std::vector<u8> Bytes(u32 at, u32 size) { return std::vector<u8>(g.Host(at), g.Host(at) + size); }
  u32 Position(u32 handle) {
    // The handle's first word is the stream itself, and the position has to be asked of the
    // stream, not of the handle.
    return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle));
  }
  u32 FileSize(u32 handle) { return g.Read<u32>(g.Read<u32>(handle) + guest::classes::kBlockStreamFileSizeOffset); }

  static std::vector<LoadCase> LoadCases() {
    return {
        {"Class125", kCreate125, kLoad125, 116, 2, 2,
         [](Writer& w, u32) {
           w.Word(0x0E);
           w.Word(0x16);
           w.Word(0x60);
           MemberChunk(w, 80);
           MemberChunk(w, 84);
           w.Word(0x88);
         }},
        {"Class193", kCreate193, kLoad193, 80, 5, 6,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           // Only version 5 carries the obsolete nested chunk, between the slot's word and the
           // c511 record. Version 6 goes straight from one to the other.
           if (v == 5) ObsoleteBlock(w);
           w.Word(0x511);
           MemberChunk(w, 76);
         }},
        {"Class268", kCreate268, kLoad268, 104, 4, 7,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           w.Word(0x56);
           // The versions are not purely additive: 4 has the obsolete chunk, 5 and later have the
           // element at +100, and the extra byte belongs to version 6 alone. Version 7 thus has
           // the same body as version 5.
           if (v == 4) ObsoleteBlock(w);
           w.Word(0x511);
           if (v >= 5) MemberChunk(w, 100);
           if (v == 6) w.Byte(1);
         }},
        {"Class335", kCreate335, kLoad335, 100, 3, 7,
         [](Writer& w, u32 v) {
           // Versions 3 and 4 write nothing after the op's base, so a load of them must succeed
           // without touching a member. Version 6 adds the element at +84 and version 7 the byte
           // at the end.
           if (v < 5) return;
           w.Word(2);
           w.Word(0x16);
           MemberChunk(w, 60);
           w.Word(0x64);
           if (v >= 6) MemberChunk(w, 84);
           MemberChunk(w, 88);
           MemberChunk(w, 92);
           if (v == 7) w.Byte(1);
         }},
    };
  }

  std::map<u32, float> values;
};

TEST_F(LoadWindowsTest, EveryWindowEdgeTakesOrRefusesTheWholeChunk) {
  for (const LoadCase& c : LoadCases()) {
    // The loop goes one version past each end of the window. Class125 runs 1, 2 and 3, and
    // Class335 runs 2 to 8, of which 2 and 8 are refused.
    for (u32 v = c.first - 1; v <= c.last + 1; ++v) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, v));
      New(c.creator);
      const std::vector<u8> before = Bytes(op, c.size);
      log.events.clear();
      const bool accepted = v >= c.first && v <= c.last;
      // Load() checks that the stream ends at the chunk's end.
      EXPECT_EQ(Load(c.load, op, v, [&](Writer& w, u32) { c.body(w, std::clamp(v, c.first, c.last)); }), accepted ? 1u : 0u);
      if (!accepted) {
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(Bytes(op, c.size), before) << "a refused chunk leaves the op as it was";
      } else {
        // Both sides are compared as booleans: the event list must be empty for Class335 at
        // versions 3 and 4 and must not be empty for any other accepted case.
        EXPECT_EQ(log.events.empty(), c.name == "Class335" && v < 5) << "the members the version holds are read";
      }
    }
  }
}

TEST_F(LoadWindowsTest, DamagedEndWordsEndTheFileAndNeverMoveTheStreamBack) {
  struct Case {
    std::string name;
    u32 creator, load, size, version;
    bool nested;  // the obsolete nested chunk's end word is damaged, else the op chunk's
  };
  // The first two cases use the versions that still hold the nested chunk. Class335 at version 8
  // lies just above its window, so there the op's own end word is followed while a refused chunk
  // is being skipped.
  for (const Case& c : {Case{"Class193", kCreate193, kLoad193, 80, 5, true}, Case{"Class268", kCreate268, kLoad268, 104, 4, true},
                        Case{"Class335", kCreate335, kLoad335, 100, 8, false}}) {
    SCOPED_TRACE(c.name);
    New(c.creator);
    const std::vector<u8> before = Bytes(op, c.size);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    OpBase(w);
    w.Word(0x12);
    size_t damaged = chunk;
    if (c.nested) {
      // Class268 reads a second record before the nested chunk and Class193 does not, so this word
      // is written for version 4 only. Without it the nested chunk would be read as the record's
      // word.
      if (c.version == 4) w.Word(0x56);
      damaged = w.Begin(2);
      w.Word(0xDEADBEEF);
      w.End(damaged);
      w.Word(0xDEADBEEF);
      w.Word(0x511);
    }
    w.End(chunk);
    // The marker puts data after the op's chunk, so the chunk's end and the file's end are
    // different positions and the check below can tell them apart.
    w.Word(testing::kMarker);
    // This has to come after the End calls, since End fills in the same word. Position 4 is ahead
    // of the chunk, so a loader that simply followed it would go back over data it had already
    // read.
    w.PutAt(damaged, 4);  // an end before the chunk's header
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    log.events.clear();
    const u32 result = env.Call<u32>(c.load, op, handle, heap);
    EXPECT_EQ(Position(handle), FileSize(handle)) << "the damaged end ends the file";
    if (c.nested) {
      EXPECT_EQ(result, 1u);
      // The word 0x12 appears in the event as hex 12, followed by the record's offset. A stream
      // that went back would load this record again and bring the count to 2.
      EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "slot loaded 12 +12"), 1) << "nothing is read twice";
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(Bytes(op, c.size), before);
    }
    Close(handle);
  }
}

TEST_F(LoadWindowsTest, Class335ConvertsItsOlderVersions) {
  enum class B { kSelf, kOwned, kZero };
  struct Case {
    u32 version;
    B b;
    u8 flag_before;
  };
  for (const Case& c : {Case{3, B::kOwned, 1}, Case{4, B::kSelf, 1}, Case{5, B::kOwned, 1}, Case{5, B::kSelf, 0},
                        Case{5, B::kZero, 0}, Case{6, B::kOwned, 1}, Case{7, B::kSelf, 0}}) {
    SCOPED_TRACE(fmt::format("version {} element B {}", c.version, static_cast<int>(c.b)));
    New(kCreate335);
    u32 old_b = 0, old_key = 0;
    if (c.b == B::kOwned) {
      old_b = NewLeaf(77, heap, 0x3330);
      // The key is saved before the load because the conversion deletes this leaf, after which its
      // memory can no longer be relied on.
      old_key = g.Read<u32>(old_b + 4);
      g.Write<u32>(op + 84, old_b);
    } else if (c.b == B::kZero) {
      g.Write<u32>(op + 84, 0);
    }
    const u32 b_before = g.Read<u32>(op + 84);
    // The byte starts at the opposite of the expected result where that matters: 1 before version
    // 5 and 6 loads that must clear it, and 0 before the version 7 load that must read a 1.
    g.Write<u8>(op + 96, c.flag_before);
    const std::vector<u8> before = Bytes(op, 100);
    log.events.clear();
    // Index 3 is Class335's entry in LoadCases, so the order of that list must not change without
    // changing this line.
    EXPECT_EQ(Load(kLoad335, op, c.version, [&](Writer& w, u32 v) { LoadCases()[3].body(w, v); }), 1u);
    if (c.version <= 4) {
      EXPECT_EQ(Bytes(op, 100), before) << "versions 3 and 4 hold the base only";
      EXPECT_TRUE(Deletions().empty());
      continue;
    }
    EXPECT_EQ(g.Read<u32>(op + 12), 2u);
    EXPECT_EQ(Value(op, 60), 60u);
    EXPECT_EQ(Value(op, 88), 88u);
    EXPECT_EQ(Value(op, 92), 92u);
    if (c.version >= 6) {
      EXPECT_EQ(Value(op, 84), 84u);
    } else if (c.b == B::kOwned) {
      // The low bit marks the word as a reference that owns nothing. A later destruction of the op
      // then has no element to delete here.
      EXPECT_EQ(g.Read<u32>(op + 84), old_key | 1) << "the owned element gives way to a reference to its key";
      EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 77 deleted"}));
    } else {
      EXPECT_EQ(g.Read<u32>(op + 84), b_before) << "a tagged or empty word stays";
      EXPECT_TRUE(Deletions().empty());
    }
    EXPECT_EQ(g.Read<u8>(op + 96), c.version == 7 ? 1 : 0) << "the byte is read from version 7, cleared before";
  }
}

TEST_F(LoadWindowsTest, Class335DescribesThePartsItsModeSelects) {
  env.PutTitleText(0x8200C4E4, "{%s}");
  env.PutTitleText(0x82000ACC, "lang");
  env.PutTitleText(0x820125A0, " lead:");
  env.PutTitleText(0x8200A348, "-");
  env.PutTitleText(0x82008C6C, " | ");
  env.PutTitleText(0x8200E87C, " (");
  env.PutTitleText(0x8200E874, ")");
  env.PutTitleText(0x8201258C, " flag");
  env.PutTitleText(0x8200E884, " & ");
  env.PutTitleText(0x8200907C, ".");
  // The constant is set to 2.5 so that the test can tell a comparison with the title's value from
  // one with a literal 0. An element of 1.0 would separate the two as well, but the edges below
  // sit exactly at 2.5.
  env.PutTitle<float>(guest::core::title::kFloatZero, 2.5f);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    u32 mode;
    bool owned_b;
    float b;
    u8 flag;
    std::string text;
  };
  // In mode 0 the element at +84 is shown only when its value is strictly above the constant: 2.5
  // hides it, the next float up shows it, and NaN hides it because its comparisons are false. The
  // flag text depends on the byte alone. Mode 2 shows the elements at +88 and +92 instead, and
  // modes 1 and 3 stop after the lead element.
  for (const Case& c : {
           Case{0, true, 3.0f, 0, "[slot]{lang} lead:<60> | [c508] (<84>)."},
           Case{0, true, 2.5f, 0, "[slot]{lang} lead:<60> | [c508]."},
           Case{0, true, std::nextafter(2.5f, 3.0f), 1, "[slot]{lang} lead:<60> | [c508] (<84>) flag."},
           Case{0, true, kNaN, 1, "[slot]{lang} lead:<60> | [c508] flag."},
           Case{0, true, -1.0f, 0, "[slot]{lang} lead:<60> | [c508]."},
           Case{0, false, 0, 0, "[slot]{lang} lead:<60> | [c508]."},
           Case{1, true, 3.0f, 1, "[slot]{lang} lead:<60>."},
           Case{2, true, 3.0f, 1, "[slot]{lang} lead:<60> | <88> & <92>."},
           Case{3, true, 3.0f, 1, "[slot]{lang} lead:<60>."},
       }) {
    SCOPED_TRACE(fmt::format("mode {} B {} flag {}", c.mode, c.b, c.flag));
    New(kCreate335);
    values.clear();
    g.Write<u32>(op + 12, c.mode);
    g.Write<u32>(op + 60, NewLeaf(60, heap, op));
    if (c.owned_b) {
      const u32 b = NewLeaf(84, heap, op);
      // The value is filed under the leaf's address, where the evaluate fake looks it up. Clearing
      // the map for each case keeps a reused address from picking up an earlier value.
      values[b] = c.b;
      g.Write<u32>(op + 84, b);
    }
    g.Write<u32>(op + 88, NewLeaf(88, heap, op));
    g.Write<u32>(op + 92, NewLeaf(92, heap, op));
    g.Write<u8>(op + 96, c.flag);
    EXPECT_EQ(Described([&](u32 out) { env.Call(kDescribe335, op, out); }), c.text);
  }
  New(kCreate335);
  g.Write<u32>(op + 12, 2);
  EXPECT_EQ(Described([&](u32 out) { env.Call(kDescribe335, op, out); }), "[slot]{lang} lead:- | - & -.")
      << "missing elements are the placeholder text";
}

// An element word naming the op itself (a damaged or hostile archive can
// leave one) is entered at most to the nesting cap, then reported.
TEST_F(LoadWindowsTest, Class335WalkThroughAnElementNamingItselfEndsAtTheNestingCap) {
  New(kCreate335);
  // The class's own visit entry is routed back to the host function, so the walk really re-enters
  // itself when it follows the element word.
  env.PutTitle<u32>(0x82012520 + 4 * members::kSlotVisitMembers, env.AddFake().Does([this](PPCContext& c, u8*) {
    Class335VisitMembers(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32);
  }).address());
  // The address has its low bit clear, so the walk takes the word for an owned element and enters
  // it. With the bit set it would be skipped and there would be no recursion.
  g.Write<u32>(op + 60, op);
  log.events.clear();
  Class335VisitMembers(g, op, 0, testing::kParent, report, 0, 0);
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "report op from op"), members::kVisitNestingCap + 1)
      << "each level reports itself, the deepest also its element";
  // The depth is state shared between walks, so it must be back at 0 when the outermost call
  // returns. Otherwise a later walk would start closer to the cap.
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

}  // namespace
}  // namespace corvale::guest::script::oplike
