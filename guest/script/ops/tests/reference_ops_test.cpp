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
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/routines.h"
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

// The archive bodies write this word where a load takes a handle or an object and the test has
// none to give. It has the same bits as the layout table's kSelf further down, but the two are
// unrelated.
constexpr u32 kNoObject = 0xFFFFFFFF;
// Written into a field before a call, so that a field the call leaves alone can be told from one
// set to zero. Some checks read a part of it: guest memory is big-endian, so a byte read at the
// field's address gives 0x0B and a 16-bit read gives 0x0BAD.
constexpr u32 kStale = 0x0BADBAD0;
// The last slot that SetUp fills for this vtable is the element's description, which appends "v";
// that is how an owned element shows up in the expected texts.
constexpr u32 kValueVtable = 0x82007A00;  // an element whose slot 13 answers the float at its +12

// Record vtables the ops embed.
constexpr u32 kRecordVtables[] = {0x82010548, 0x8200D988, 0x8200D490, 0x8200DA74, 0x82010AF8, 0x82010B48,
                                  0x8200D938, 0x82011658, 0x8200D7C8, 0x8200D818};

// Fixture that replaces the virtuals of the embedded records and holders with fakes, so the ops'
// own guest code runs while what it asks of its members is logged or shown in fixed text. Offsets
// in the log are relative to the op under test, which makes the expected lists independent of
// where the op was allocated.
class ReferenceOpsTest : public testing::OpLoadTest {
 protected:
  // Slot 5 of a record's vtable is the load, slot 14 the description. The ten record vtables and
  // the holder's share the same two fakes, so a log line tells records apart by offset, not by
  // class.
  void SetUp() override {
    OpLoadTest::SetUp();
    // Each record loads one word into its +16 and describes itself as "[rec]".
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      // Takes exactly one word from the archive. The bodies below therefore write one 0xC0DE....
      // word for each embedded record, at the place in the order where the op loads it; one too
      // many or too few shifts whatever follows.
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
      // The subtraction is unsigned, so current must already hold the op's address when the load
      // runs; otherwise the logged offset is a large meaningless number.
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
      // Notes the chain head while the evaluation is running. The execute test needs this, because
      // the head has been put back by the time the call returns.
      evaluations.push_back(g.Read<u32>(guest::script::title::kScriptFrameStackHead));
    }).address();
    const u32 line_text = env.AddText("v");
    const u32 line = env.AddFake().Does([this, line_text](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, line_text);
    }).address();
    env.PutTitleVtable(kValueVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, line});
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }

  // Hides the base class's Load to set the base address for logged offsets and to drop the events
  // of construction and set-up. Both have to happen before the load starts, as the fakes write to
  // the log during it.
  u32 Load(u32 at, u32 op, u32 version, const std::function<void(Writer&, u32)>& body) {
    current = op;
    log.events.clear();
    return OpLoadTest::Load(at, op, version, body);
  }
  // The log also takes events other than record loads, so the entries are picked by their prefix;
  // their order is kept, which lets a check prove the order of the loads too.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const std::string& e : log.events) {
      if (e.starts_with("record")) out.push_back(e);
    }
    return out;
  }
  // An element of the value class answering `v`.
  u32 ValueElement(float v) {
    // Only the vtable at +0 and the float at +12 are written. Callers mark a borrowed element by
    // setting bit 0 of this address, which works because the address is even.
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kValueVtable);
    g.Write<float>(e + 12, v);
    return e;
  }
  // Builds an op in the arena of heap and checks that the constructor answers the address it was
  // given. The second argument 0x5555 is an arbitrary recognisable value; the layout table expects
  // to find it at +4.
  u32 Construct(u32 ctor, u32 size) {
    const u32 op = world.Alloc(world.ArenaOf(heap), size);
    // Fills the memory with a nonzero pattern first, so a field the constructor forgets reads
    // 0xA5A5A5A5 and cannot pass for a zero it should have written. The step of four needs a size
    // that is a multiple of four, as the sizes used here are.
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(op + b, 0xA5A5A5A5);
    EXPECT_EQ(env.Call<u32>(ctor, op, 0x5555u), op);
    return op;
  }
  // An array member holds a pointer to its first element, and the word just before that element
  // holds the count in its low 30 bits. The top two bits are masked off. A null pointer means an
  // array without storage and counts as 0, which also avoids reading at address -4.
  u32 Count(u32 array) {
    const u32 data = g.Read<u32>(array);
    return data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
  }

  // The texts every description here ends or joins with.
  void PutCommonTexts() {
    // The texts are short and distinct, so an expected string shows which one was chosen. In the
    // descriptions below "<0>" ends a text where a reference is missing, and "<1>" where it is
    // present.
    env.PutTitleText(guest::script::title::kInfixText, "<0>");
    env.PutTitleText(guest::script::title::kChildSeparator, "<1>");
    env.PutTitleText(guest::script::title::kCloseText, ")");
    env.PutTitleText(guest::script::title::kPlaceholderText, "null");
    env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
    env.PutTitleText(guest::core::title::kEmptyText, "");
    env.PutTitleText(0x8201363C, "s");  // the plural ending
  }
  std::string Text(u32 at) {
    std::string out;
    // Reads up to the terminating zero. The limit of 4096 characters keeps a text whose terminator
    // was lost from running on through guest memory; the check then fails on a long string and
    // does not hang.
    for (u8 c; (c = g.Read<u8>(at)) != 0 && out.size() < 4096; ++at) out.push_back(static_cast<char>(c));
    return out;
  }

  // Address that the fake record loads subtract to log an offset. Load sets it, and the Class771
  // branch that bypasses Load has to set it by hand.
  u32 current = 0;
  std::vector<u32> evaluations;  // the frame chain head each evaluation saw
};

// Every constructor writes its layout; the holders' owners come from the
// object kept across the holder's constructor, not from r4 and r5 as that
// constructor leaves them.
TEST_F(ReferenceOpsTest, ConstructorsBuildTheirLayouts) {
  // The constructor's linked body still runs inside the fake, so holders get their real layout.
  // Afterwards r4 and r5 hold 0xDEAD0004 and 0xDEAD0005; an op that went on to take an owner from
  // those registers would store one of these values and fail the table below.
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
  // An element slot without an owned element is not zero after construction: it holds the op's own
  // address with bit 0 set. For an op at 0x1000 a kSelf word reads 0x1000 and a kSelfTag word
  // 0x1001. Bit 0 marks a slot as not owning what it points to.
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
      // Elements that a constructor creates must be null, not left over from the arena; later
      // tests rely on entry 0 being null to get the "<0>" ending.
      for (u32 i = 0; i < n; ++i) EXPECT_EQ(g.Read<u32>(g.Read<u32>(op + at) + 4 * i), 0u);
    }
  }
  // The pairs' ElementRefs are held by their records; the names are empty.
  const u32 op413 = Construct(0x821ED418, 204);
  // The first record starts at +16, so these are its words +24 and +40. For an op at 0x1000 they
  // read 0x1010 and 0x1011: the reference points back at the record inside the op, not at the op
  // itself.
  EXPECT_EQ(g.Read<u32>(op413 + 40), op413 + 16);
  EXPECT_EQ(g.Read<u32>(op413 + 56), (op413 + 16) | 1);
  EXPECT_EQ(g.Read<u8>(op413 + 28), 1u);
  EXPECT_EQ(g.Read<u8>(op413 + 30), 0u);
  // A name takes 40 bytes: the characters from its start and a length at +36. The 32-bit read
  // covers the 16-bit length and the two bytes behind it, so both must be zero.
  for (const u32 name : {80u, 120u}) {
    EXPECT_EQ(g.Read<u8>(op413 + name), 0u);
    EXPECT_EQ(g.Read<u32>(op413 + name + 36), 0u);
  }
  // Class223, Class251 and Class550 come from their creators.
  for (const auto& [creator, words] : std::vector<std::pair<u32, std::vector<std::pair<u32, u32>>>>{
           {0x82213EB8, {{0, 0x820133D8}, {12, 0x82010AF8}, {24, 1}, {28, 0}}},
           {0x82213FD0, {{0, 0x82013470}, {12, 0x82010B48}, {24, 1}, {32, 0}, {36, 0}}},
           {0x82214A80, {{0, 0x82013898}, {12, 0x82011658}, {24, 7}, {28, 0}}}}) {
    // A creator allocates the op itself, so the memory cannot be filled with a pattern beforehand
    // as Construct does. It can also answer 0, and the reads below would then go to low addresses;
    // hence the assertion stops the test here.
    const u32 op = env.Call<u32>(creator, heap, 0x5555u);
    ASSERT_NE(op, 0u);
    for (const auto& [at, want] : words) EXPECT_EQ(g.Read<u32>(op + at), want) << std::hex << creator << " +" << at;
    // The record sits at +12 in these three classes: its word +4 names the op as owner, and its
    // word +8 is the record's own address with bit 0 set.
    EXPECT_EQ(g.Read<u32>(op + 16), op);
    EXPECT_EQ(g.Read<u32>(op + 20), (op + 12) | 1);
    // Class251 has its mask and one more word at +32 and +36, which moves its byte to +40; the
    // other two keep it at +32.
    EXPECT_EQ(g.Read<u8>(op + (creator == 0x82213FD0 ? 40 : 32)), 1u) << "the stored byte starts at 1";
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
    // Each case tries the accepted versions and at least one version on either side of them, so
    // both ends of the window are tested. The body lambda receives the version and can leave out
    // members that an older version did not store.
    std::vector<u32> versions, accepted;
    std::function<void(Writer&, u32)> body;
    std::function<void(u32 op, u32 version, bool ok)> check;
  };
  // Element values equal the offset of the member they belong to, for example 72 for +72, so a
  // value found in the wrong member is noticed. Refused versions get a full body as well; a load
  // that read it would change members that the checks expect to be as constructed.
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
         // 14 is what the constructor put there, so a refused version must leave the default
         // standing and must not clear the field.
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
         // The member at +20 comes after +24 and +28 in the archive, although it lies before them
         // in the object, because it was added with version 2. Version 3 adds the word for the
         // record at +32.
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
         // The version 4 member goes between the element for +80 and the next record's word.
         // Written at the end of the body it would be read as something else.
         if (v >= 4) MemberChunk(w, 84);
         w.Word(0xC0DE0088);
         LeafObject(w, 116);
         // An array is stored as a count followed by that many objects. Here two elements replace
         // the single null entry the constructor made, while a refused version keeps that one
         // entry.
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
           // Version 2 replaces the four null entries at +116 by the stored single one, so the
           // count drops from 4 to 1. Unlike Class138's array at +144, this one takes its size
           // from the archive.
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
         // The archive holds two entries for +144, yet the array must still have four afterwards.
         // The later array at +156 has no such fixed size and ends with the three entries stored.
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
      // Every version gets a newly constructed op, since members set by an accepted load would
      // otherwise still be there when a refused version is checked.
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
        // Opens and at once closes an empty chunk of version 1 for the root. It must come before
        // the body, because the root's level is read first; the body then follows inside the outer
        // chunk.
        w.End(w.Begin(1));
        c.body(w, version);
        w.End(chunk);
        w.Word(kMarker);
        const u32 handle = Open(w);
        result = Class771Load(g, op, handle, heap);
        // Finding the marker next shows that the whole chunk was consumed, both when the members
        // were read and when a refused version was passed over.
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
  // With six stored, the leaves are 100 to 105: the first four stay in the array and 104 and 105
  // are deleted. With two stored, entries 2 and 3 are null. The two loads take opposite versions:
  // the first accepts 2 and refuses 1, the second accepts 1 and refuses 2.
  for (const Case& c : {Case{0x821EF888, 2, 6, 1, {"leaf 104 deleted", "leaf 105 deleted"}}, Case{0x821EF888, 2, 2, 1, {}},
                        Case{0x821EF888, 1, 2, 0, {}}, Case{0x821F03C8, 1, 2, 1, {}}, Case{0x821F03C8, 2, 2, 0, {}}}) {
    SCOPED_TRACE(fmt::format("{:08X} version {} with {}", c.load, c.version, c.stored));
    const u32 op = NewOp(36, 0x8200EAA8, {28}, {20});
    // Gives the op four null entries before the load, so the count of four also has to hold when
    // the version is refused and the array is left alone.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 20, 4u);
    log.events.clear();
    EXPECT_EQ(Load(c.load, op, c.version, [&](Writer& w, u32) {
      w.Word(kNoObject);
      w.Word(0x1616);
      w.Word(c.stored);
      for (u32 i = 0; i < c.stored; ++i) LeafObject(w, 100 + i);
      LeafObject(w, 28);
      // Only this load has the trailing byte, which ends up at +32.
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
  // The count is the size the constructor gives the array, so the highest valid index is 0 for
  // Class353 and 3 for the other two.
  for (const Case& c : {Case{"Class353", 0x821F0688, 128, 0x821F08E0, 0x821F08F0, 1},
                        Case{"ClassC9895DEF", 0x821F11C0, 136, 0x821F1478, 0x821F1488, 4},
                        Case{"Class138", 0x821F2A98, 164, 0x821F2E10, 0x821F2E20, 4}}) {
    SCOPED_TRACE(c.name);
    const u32 op = world.Alloc(world.ArenaOf(heap), c.size);
    env.Call<u32>(c.ctor, op, 0x5555u);
    const u32 leaf = NewLeaf(7, heap, op);
    env.Call(c.set, op, c.count - 1, leaf);
    EXPECT_EQ(env.Call<u32>(c.get, op, c.count - 1), leaf);
    // Stores over the leaf placed just before. The setter does not release the old element, so
    // whoever replaces an owned element through it has to deal with the old one. The value 0x1234
    // is never followed as a pointer here.
    env.Call(c.set, op, c.count - 1, 0x1234u);
    EXPECT_EQ(env.Call<u32>(c.get, op, c.count - 1), 0x1234u);
    EXPECT_EQ(Deletions(), std::vector<std::string>{}) << "the replaced element is not released";
    // The op's size serves as the key to the class: 128 has its array at +120, 136 at +116 and 164
    // at +144.
    const u32 data = g.Read<u32>(op + (c.size == 128 ? 120 : c.size == 136 ? 116 : 144));
    // These are the two words an off-by-one store would hit: index -1 lands on the count word
    // before the first element, index count on the word right after the last one.
    const u32 before = g.Read<u32>(data - 4), after = g.Read<u32>(data + 4 * c.count);
    // The index is passed as an unsigned word, so -1 arrives as 0xFFFFFFFF; the accessors must
    // turn it away just like an index that is too high.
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
  // The base name is "n" with its terminator, followed by distinct nonzero bytes up to 0x67. They
  // let the check tell a copy of the whole 40-byte name from a string copy that stops at the
  // terminator.
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(base + b, static_cast<u8>(b == 0 ? 'n' : b == 1 ? 0 : 0x40 + b));
  struct Case {
    const char* name;
    float value;
    char kind;  // 'o' owned, 'b' borrowed, 'e' empty
    std::string want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Truncation goes towards zero, so -3.7 gives -3 and not -4. Values outside the 32-bit range
  // take the nearest limit, so 1e10 gives 2147483647, and NaN gives the lowest value, -2147483648.
  for (const Case& c : {Case{"3.7", 3.7f, 'o', "n3"}, Case{"-3.7", -3.7f, 'o', "n-3"}, Case{"NaN", nan, 'o', "n-2147483648"},
                        Case{"1e10", 1e10f, 'o', "n2147483647"}, Case{"borrowed", 5.0f, 'b', ""}, Case{"empty", 5.0f, 'e', ""}}) {
    SCOPED_TRACE(c.name);
    for (u32 b = 0; b < 40; ++b) g.Write<u8>(out + b, 0xEE);
    const u32 e = ValueElement(c.value);
    g.Write<u32>(slot, c.kind == 'o' ? e : c.kind == 'b' ? e | 1 : 0);
    env.Call(AddressOf(routine::FormatNameWithValue), 0u, base, slot, out);
    if (c.kind == 'o') {
      EXPECT_EQ(Text(out), c.want);
      // The length at +36 has to match the new text; for NaN that is 12, the characters of
      // "n-2147483648".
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
  PutCommonTexts();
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
  // The fakes append to the buffer, so it is reset to an empty string before each call; without
  // that a description would start with the text of the previous one.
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
  g.Write<u32>(slot, ValueElement(1.0f) | 1);
  g.Write<u8>(out, 0);
  env.Call(AddressOf(routine::DescribeTextAndMember), 0u, out, added, slot);
  EXPECT_EQ(Text(out), "T") << "a borrowed member adds nothing";
  g.Write<u32>(slot, ValueElement(1.0f));
  g.Write<u8>(out, 0);
  env.Call(AddressOf(routine::DescribeTextAndMember), 0u, out, added, slot);
  EXPECT_EQ(Text(out), "T[v]");

  // Class353: bits 0 and 1 by default; bits 2 and 3 add their texts in
  // order; an array a load left empty counts as a null element 0.
  const u32 op353 = world.Alloc(world.ArenaOf(heap), 128);
  env.Call<u32>(0x821F0688, op353, 0x5555u);
  // The constructor's option word is 3. Bit 0 gives "fixed" where the holder's description would
  // stand, and bit 1 selects "B". The object name is taken from the lookup itself, so the check
  // does not depend on what it answers for this handle.
  EXPECT_EQ(run(0x821F0740, op353), "fixed|B|?|" + Text(g.Call(guest::core::routine::GetObjectNameByHandle, op353 + 76)) + "<0>");
  // 0xD sets bits 0, 2 and 3 and clears bit 1, so both extra texts must appear and in ascending
  // bit order.
  g.Write<u32>(op353 + 16, 0xC | 1);
  EXPECT_TRUE(run(0x821F0740, op353).ends_with("+bit2+bit3<0>"));
  text(0x82012CF4, "{");
  text(ops::title::kElementCloseText, "}");
  g.Write<u32>(op353 + 16, 0x2);
  g.Write<u32>(op353 + 80, ValueElement(1.0f));
  EXPECT_TRUE(run(0x821F0740, op353).starts_with("[rec]|B|?|")) << "the holder's description without bit 0";
  EXPECT_TRUE(run(0x821F0740, op353).ends_with("{v}<0>")) << "an owned P between its texts";
  // Deleting the array leaves the member without storage, as a load of zero elements would. The
  // description must then not read entry 0 through a null pointer, and ends as if that entry were
  // null.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, op353 + 120);
  EXPECT_TRUE(run(0x821F0740, op353).ends_with("<0>"));

  // ClassC9895DEF: mode 0 with no, one and two elements in T; modes 1, 3, 4.
  const u32 opc = world.Alloc(world.ArenaOf(heap), 136);
  env.Call<u32>(0x821F11C0, opc, 0x5555u);
  // The count text is left out for zero elements; one element gives " 1 item" with an empty ending
  // and two give " 2 items".
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/<0>");
  g.Call(guest::core::routine::ResizeOwnedPtrArray, opc + 128, 1u);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 1 item<0>");
  g.Call(guest::core::routine::ResizeOwnedPtrArray, opc + 128, 2u);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<0>");
  // Sets entry 0 of the array at +116, which alone switches the ending from "<0>" to "<1>"; the
  // count shown belongs to the other array, at +128.
  g.Write<u32>(g.Read<u32>(opc + 116), NewLeaf(1, heap, opc));
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<1>");
  g.Call(guest::core::routine::DeleteOwnedPtrArray, opc + 116);
  EXPECT_EQ(run(0x821F1838, opc), "[rec]/ 2 items<0>") << "S left empty counts as a null element 0";
  g.Write<u32>(opc + 12, 1);
  EXPECT_EQ(run(0x821F1838, opc), "one");
  text(0x82013664, "two:%s");
  g.Write<u32>(opc + 12, 2);
  EXPECT_EQ(run(0x821F1838, opc), "two:[rec]") << "the holder's description in a local";
  g.Write<u32>(opc + 12, 3);
  EXPECT_EQ(run(0x821F1838, opc), "three");
  g.Write<u32>(opc + 12, 4);
  EXPECT_EQ(run(0x821F1838, opc), "");

  // Class586: mode 1 shows X only; mode 0 all four, a stale handle with the
  // name the lookup gives; mode 2 only the opening and closing.
  const u32 op586 = world.Alloc(world.ArenaOf(heap), 76);
  env.Call<u32>(0x821EE160, op586, 0x5555u);
  g.Write<u32>(op586 + 16, 0x00050123);  // names no live object
  // Asks the lookup for the name of this same handle, so the test pins down where the name goes in
  // the text without fixing what a stale handle is called.
  const std::string stale = Text(g.Call(guest::core::routine::GetObjectNameByHandle, op586 + 16));
  g.Write<u32>(op586 + 12, 1);
  EXPECT_EQ(run(0x821EE1F0, op586), "op?<0>null)");
  g.Write<u32>(op586 + 12, 0);
  // The three "null" texts stand for the element slots at +20, +24 and +28, which still hold the
  // op's tagged address. A tagged slot is described by the placeholder, just like an empty one.
  EXPECT_EQ(run(0x821EE1F0, op586), "op?<0>null+x<0>" + stale + "(null<1>null])");
  g.Write<u32>(op586 + 12, 2);
  EXPECT_EQ(run(0x821EE1F0, op586), "op?)");
}

// The ring from the owner's +12 through +72: each object once, in order,
// those meeting the mask; mask 0 calls nothing; a ring that does not close
// stops after the step limit.
TEST_F(ReferenceOpsTest, ApplyActiveFlagWalksTheOwnersRing) {
  std::vector<std::pair<u32, u32>> calls;
  // The flag argument is masked to its low byte, since the op passes a stored byte and the rest of
  // the register is of no interest here.
  env.FakeAt(AddressOf(guest::script::routine::SetActiveFlag)).Does([&](PPCContext& c, u8*) {
    calls.emplace_back(c.r3.u32, c.r4.u32 & 0xFF);
  });
  const u32 op = env.Alloc(44), owner = env.Alloc(16);
  const u32 a = env.Alloc(192), b = env.Alloc(192), c = env.Alloc(192);
  g.Write<u32>(owner + 12, a);
  g.Write<u32>(a + 72, b), g.Write<u32>(b + 72, c), g.Write<u32>(c + 72, a);
  // Words tested against the op's mask at +32. With mask 1, a (3) and c (1) share a bit with it
  // and b (4) does not, so the flag goes to a and c, in ring order.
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
  // The walk starts at a, whose word 3 does not meet mask 4, and then stays on b. One visit to a
  // and 29999 to b make 30000 visits in all before the walk gives up.
  EXPECT_EQ(calls.size(), 29999u) << "b visited until the step limit";
  calls.clear();
  g.Write<u32>(b + 72, 0);
  env.Call(AddressOf(routine::Class251ApplyActiveFlag), op, owner);
  // The walk passes a, which does not match, calls for b and then finds a null link. A null link
  // is an end like the return to the start, and is not followed.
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
    // The target has to reach past +256, the offset of the byte the op sets.
    target = with ? env.Alloc(264) : 0;
    // Starts the byte at 7, so that the 0 copied from the op's +32 is a visible change and not
    // what the memory held anyway.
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
// Class771's copy virtual: what its cast refuses leaves the copy as built.
TEST_F(ReferenceOpsTest, Class771CopiesASourceItsCastAccepts) {
  const u32 op = Construct(0x821B7A48, 40), copy = Construct(0x821B7A48, 40);
  // 0x77 has bits set above bit 1, so the check after the accepted copy shows that the whole word
  // is taken over. A copy of bits 0 and 1 alone would give 3.
  g.Write<u32>(op + 8, 0x77);
  g.Write<u8>(op + 36, 1);
  auto& cast = env.FakeAt(0x82201DD8);
  // The refused cast has to come first: after an accepted copy the destination would already hold
  // the source's values, and the check that nothing was copied could not pass.
  for (const bool accepted : {false, true}) {
    cast.Does([accepted](PPCContext& c, u8*) { c.r3.u64 = accepted ? c.r3.u64 : 0; });
    EXPECT_EQ(Class771CopyFrom(g, copy, op), copy);
    EXPECT_EQ(g.Read<u32>(copy + 8), accepted ? 0x77u : 0u);
    EXPECT_EQ(g.Read<u8>(copy + 36), accepted ? 1u : 0u);
    EXPECT_EQ(cast.calls().back().r[0], op);
  }
}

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
  // The scene is a plain number and not an allocation, because both routines that receive it are
  // faked and just log it. The op finds it at +4 of the context.
  const u32 scene = 0x5CE0, context = env.Alloc(8), previous = env.Alloc(20);
  g.Write<u32>(context + 4, scene);
  g.Write<u32>(previous + 8, 0x40DE);
  // An empty expected text means the op did nothing and answers 0.0 instead of 1.0. Without an
  // owned index element the index is 0. In the "no target" case the index element is present but
  // must not be evaluated, so a missing target has to be found out first.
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
    // Puts a known frame at the head of the chain, so the test can check both that the op's own
    // frame links to it and that the head returns to it.
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, previous);
    EXPECT_EQ(env.Call<float>(0x821F3C88, op, context), c.want.empty() ? 0.0f : 1.0f);
    EXPECT_EQ(seen, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
    EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), previous) << "the chain head is restored";
    EXPECT_EQ(evaluations.size(), c.with_index && !c.want.empty() ? 1u : 0u);
    if (!evaluations.empty()) {
      // The address of the frame in place during the evaluation. Its first word links to the
      // previous frame, +8 carries over that frame's word 0x40DE, and +12 points to a cell that
      // holds the scene. The words are read after the call has returned, so this counts on the
      // frame's memory not having been reused yet.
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
  // The copy must own a different element. If both ops held the same leaf, deleting the source
  // below would leave the copy with a released one.
  EXPECT_NE(g.Read<u32>(copy + 32), leaf);
  EXPECT_EQ(Value(copy, 32), 32u) << "a clone of the source's element";
  EXPECT_EQ(Class771Delete(g, op, 1), op);
  EXPECT_EQ(Value(copy, 32), 32u) << "the clone survives the source";

  const u32 colour = env.Alloc(4);
  Class771GetColour(g, colour, copy);
  EXPECT_EQ(g.Read<u32>(colour), 0xFF0080C0u);
}

// The sized passes: one block, the op base's pass, then each member's step
// in the class's order; the blocks end aligned, reading nothing.
TEST_F(ReferenceOpsTest, SizedPassesTakeTheirMembersInOrder) {
  std::vector<std::string> steps;
  u32 op = 0;
  auto logged = [&](const char* what, bool with_member) {
    // The two parameters are captured by value because the returned lambda outlives this call. op
    // and steps are captured by reference, so each fake works with the op being tested when it
    // runs.
    return [&, what, with_member](PPCContext& c, u8*) {
      steps.push_back(with_member ? fmt::format("{} +{}", what, c.r3.u32 - op) : std::string(what));
    };
  };
  env.FakeAt(AddressOf(guest::script::routine::ScriptOpLoadSizedBase)).Does(logged("base", false));
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    const u32 a = c.r3.u32;  // a name's address comes first
    // The same hook is called for plain words and for names, so the address decides: inside the op
    // it is a name. The bound of 256 exceeds the largest op here, 204 bytes.
    steps.push_back(a >= op && a < op + 256 ? fmt::format("name +{}", a - op) : "trace");
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does(logged("handle", true));
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does(logged("nested", true));
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does(logged("array", true));
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([&](PPCContext& c, u8*) {
    steps.push_back(c.r4.u32 == 0 ? "direct none" : "direct");
  });
  const u32 sized = env.AddFake().Does([&](PPCContext& c, u8*) { steps.push_back(fmt::format("record +{}", c.r3.u32 - op)); }).address();
  // Replaces the vtables from SetUp for this test. The sized pass goes through slot 4 of a record,
  // which SetUp leaves at 0.
  for (const u32 vtable : kRecordVtables) env.PutTitleVtable(vtable, {0, 0, 0, 0, sized});
  env.PutTitleVtable(guest::script::title::kRefHolderVtable, {0, 0, 0, 0, sized});
  struct Case {
    const char* name;
    u32 ctor, size, pass;
    std::vector<std::string> want;
  };
  // The order is that of the archive, not of the object: Class586 takes +24 and +28 before +20,
  // and ClassC9895DEF takes the array at +128 before the one at +116. An op whose members change
  // places here would no longer match its stored data.
  const std::vector<Case> cases = {
      {"Class413", 0x821ED418, 204, 0x821ED508,
       {"base", "trace", "record +16", "trace", "trace", "trace", "direct none", "direct none", "name +80", "name +120",
        "nested +160", "nested +164", "nested +168", "nested +172", "record +176"}},
      {"Class586", 0x821EE160, 76, 0x821EE3E0,
       {"base", "trace", "handle +16", "nested +24", "nested +28", "nested +20", "record +32"}},
      {"Class167", 0x821EEFE8, 60, 0x821EF068, {"base", "nested +12", "record +16"}},
      {"Class353", 0x821F0688, 128, 0x821F0900,
       {"base", "trace", "trace", "record +20", "handle +76", "nested +80", "nested +84", "record +88", "direct none", "array +120"}},
      {"ClassC9895DEF", 0x821F11C0, 136, 0x821F1290,
       {"base", "trace", "record +16", "record +72", "array +128", "array +116", "direct none"}},
      {"Class138", 0x821F2A98, 164, 0x821F2BA0,
       {"base", "trace", "trace", "record +20", "record +76", "record +96", "trace", "array +144", "direct none", "array +156"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = world.Alloc(world.ArenaOf(heap), c.size);
    env.Call<u32>(c.ctor, op, 0x5555u);
    Writer w;
    w.Header();
    // Reading this single byte leaves the stream in the middle of a word. The members' steps are
    // faked and read nothing, so the pass itself has to move to the next boundary for the marker
    // to be found.
    w.Byte(0x99);
    w.Align();
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_EQ(NextByte(handle), 0x99u);
    // Drops whatever the construction logged through the faked routines, so the list starts with
    // the pass.
    steps.clear();
    env.Call(c.pass, op, handle);
    EXPECT_EQ(steps, c.want);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
  // Class223, Class251 and Class550 (built by their creators).
  for (const auto& [pass, size, want] :
       std::vector<std::tuple<u32, u32, std::vector<std::string>>>{{0x821EFE98, 36, {"base", "record +12", "trace", "trace"}},
                                                                   {0x821F0128, 44, {"base", "record +12", "trace", "trace", "trace"}},
                                                                   {0x821F3930, 36, {"base", "trace", "record +12"}}}) {
    op = NewOp(size, 0x82013470, {});
    // The three classes can share one record vtable here, because the record's sized step is the
    // same fake for all of them and is told apart by offset.
    g.Write<u32>(op + 12, 0x82010B48);
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    steps.clear();
    env.Call(pass, op, handle);
    EXPECT_EQ(steps, want) << std::hex << pass;
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
  // Class767 and Class771 (reached through title data): the root's sized
  // level at its address with the object and the stream handle, then their
  // own members.
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedFlagTrace)).Does([&](PPCContext& c, u8*) {
    steps.push_back(fmt::format("root +{} {:X}", c.r3.u32 - op, c.r4.u32));
  });
  for (const bool is_771 : {false, true}) {
    op = NewOp(40, 0x82013470, {});
    g.Write<u32>(op + 12, kRecordVtables[0]);
    // A tagged slot, holding the op's address with bit 0 set as after construction; the nested
    // step must be called for it even though no element is owned.
    g.Write<u32>(op + 32, op | 1);
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    steps.clear();
    if (is_771) {
      Class771LoadSized(g, op, handle);
    } else {
      Class767LoadSized(g, op, handle);
    }
    const std::string root = fmt::format("root +0 {:X}", handle);
    const std::vector<std::string> want = is_771 ? std::vector<std::string>{root, "record +12", "nested +32", "trace"}
                                                 : std::vector<std::string>{root, "handle +12"};
    EXPECT_EQ(steps, want);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
}

// The copies: flag bits 0 and 1 from the source (bits 2-31 kept), the
// words, the names byte for byte (past their terminators too), the records
// through their copies, and clones of owned elements that outlive the
// source.
TEST_F(ReferenceOpsTest, CopiesKeepFlagBitsAndCloneOwnedMembers) {
  std::vector<std::string> copies;
  // Destination of the copy in progress; the fakes subtract it to log offsets. It has to be set
  // before each copy whose log is checked.
  u32 to = 0;
  for (const auto& [at, what] : std::vector<std::pair<u32, const char*>>{
           {AddressOf(guest::script::routine::ElementRefAssign), "elementref"},
           {AddressOf(guest::script::routine::RefRecordDAssign), "list"}}) {
    // The init-capture copies the pointer out of the structured binding, which is gone after this
    // round of the loop while the fake stays installed.
    env.FakeAt(at).Does([&, what = what](PPCContext& c, u8*) { copies.push_back(fmt::format("{} +{}", what, c.r3.u32 - to)); });
  }
  const u32 src = world.Alloc(world.ArenaOf(heap), 204), dst = world.Alloc(world.ArenaOf(heap), 204);
  env.Call<u32>(0x821ED418, src, 0x5555u);
  env.Call<u32>(0x821ED418, dst, 0x6666u);
  // The source has bits 0 and 1 equal to 01, the destination has 10 and bit 2 set. Keeping bit 2
  // and taking the low two bits from the source gives 4 + 1 = 5, which neither word would give
  // when copied or kept whole.
  g.Write<u32>(src + 8, 0xFFFFFFF1);
  g.Write<u32>(dst + 8, 0x00000006);
  g.Write<u32>(src + 12, 99);
  g.Write<u32>(src + 32, 0x3232);  // the pair record's word
  // The zero at index 3 ends the name after three characters, and nonzero bytes follow. A string
  // copy would stop there and leave the destination's bytes from index 4 on different.
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(src + 80 + b, static_cast<u8>(b == 3 ? 0 : 0x41 + b));
  g.Write<u32>(src + 160, NewLeaf(160, heap, src));
  to = dst;
  EXPECT_EQ(env.Call<u32>(0x821EDEB8, dst, src), dst);
  EXPECT_EQ(g.Read<u32>(dst + 8), 0x00000005u) << "bits 0-1 from the source, 2-31 kept";
  EXPECT_EQ(g.Read<u32>(dst + 12), 99u);
  for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(dst + 80 + b), g.Read<u8>(src + 80 + b)) << b;
  EXPECT_EQ(copies, (std::vector<std::string>{"elementref +36", "list +176"}));
  EXPECT_EQ(g.Read<u32>(dst + 32), 0x3232u) << "the pair record's own part";
  EXPECT_EQ(Value(dst, 160), 160u);
  EXPECT_NE(g.Read<u32>(dst + 160), g.Read<u32>(src + 160));
  // Deletes the source before the clone is read again, so a copy that merely shared the leaf would
  // be caught.
  env.Call<u32>(0x821EDFA8, src, 1u);
  EXPECT_EQ(Value(dst, 160), 160u) << "the clone survives the source";

  // Class353's array: the destination's own clones.
  const u32 a = world.Alloc(world.ArenaOf(heap), 128), b = world.Alloc(world.ArenaOf(heap), 128);
  env.Call<u32>(0x821F0688, a, 0x5555u);
  env.Call<u32>(0x821F0688, b, 0x5555u);
  g.Write<u32>(g.Read<u32>(a + 120), NewLeaf(120, heap, a));
  to = b;
  copies.clear();
  env.Call<u32>(0x821F10B0, b, a);
  // The source array and its leaf go away first; the reads that follow therefore depend on the
  // destination having storage and an element of its own.
  env.Call<u32>(0x821F1170, a, 1u);
  EXPECT_EQ(Count(b + 120), 1u);
  const u32 kept = g.Read<u32>(g.Read<u32>(b + 120));
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(g.Read<u32>(kept + testing::kLeafValue), 120u);
  EXPECT_EQ(copies, (std::vector<std::string>{"elementref +52", "list +88"}));

  // Class550: bits 2-31 kept, the record and the byte.
  const u32 c = NewOp(36, 0x82013898, {}), d = NewOp(36, 0x82013898, {});
  g.Write<u32>(c + 8, 2), g.Write<u32>(d + 8, 0xF0), g.Write<u8>(c + 32, 0), g.Write<u8>(d + 32, 1);
  g.Write<u32>(c + 24, 7), g.Write<u32>(c + 28, 0x2828);
  to = d;
  copies.clear();
  env.Call<u32>(0x821F3AB0, d, c);
  // 0xF0 keeps its bits 2 to 31 and takes the low two bits of 2, which gives 0xF2.
  EXPECT_EQ(g.Read<u32>(d + 8), 0xF2u);
  EXPECT_EQ(g.Read<u8>(d + 32), 0u);
  EXPECT_EQ(g.Read<u32>(d + 28), 0x2828u) << "the record's words";
}

// The copy-from virtuals cast their source: one of another class copies
// nothing; Class767's answers the cast source after copying +8 and +12.
TEST_F(ReferenceOpsTest, CopyFromsOfTheNeighboursCastTheirSources) {
  const u32 type767 = env.Call<u32>(0x821B7978);
  ASSERT_NE(type767, 0u);
  // The cast asks the source for its type through slot 0, so the two plain blocks of memory pass
  // as Class767 objects once this vtable is in place.
  env.PutTitleVtable(0x8200BE5C, {0x821F3BA8});  // Class767's slot 0: its type thunk
  const u32 object = env.Alloc(16), source = env.Alloc(16);
  for (const u32 o : {object, source}) g.Write<u32>(o, 0x8200BE5C);
  g.Write<u32>(source + 8, 0x88), g.Write<u32>(source + 12, 0x1212);
  EXPECT_EQ(env.Call<u32>(0x821F3B68, object, source), source);
  EXPECT_EQ(g.Read<u32>(object + 8), 0x88u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0x1212u);
  const u32 unrelated = NewLeaf(5, heap);
  // Clears the word copied before, so that a copy from the unrelated object could not go unnoticed
  // behind the old 0x1212.
  g.Write<u32>(object + 12, 0);
  EXPECT_EQ(env.Call<u32>(0x821F3B68, object, unrelated), 0u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0u);
  EXPECT_EQ(env.Call<u32>(0x821F3BA8), type767) << "the thunk continues in the getter";
  // Class648, Class169 and Class465 copy nothing from a leaf.
  for (const u32 copy : {0x821F3758u, 0x821F37A0u, 0x821F37E8u}) {
    const u32 op = NewOp(28, 0x82013898, {});
    g.Write<u32>(op + 12, kStale);
    EXPECT_EQ(env.Call<u32>(copy, op, unrelated), op) << std::hex << copy;
    EXPECT_EQ(g.Read<u32>(op + 12), kStale) << std::hex << copy;
  }
}

// The loads of the ops with one reference record.
TEST_F(ReferenceOpsTest, RecordOpsLoadTheirVersions) {
  struct Case {
    u32 load, size, version, result;
  };
  for (const Case& c : {Case{0x821EFF20, 36, 1, 1}, Case{0x821EFF20, 36, 2, 0}, Case{0x821F01B8, 44, 1, 1}, Case{0x821F01B8, 44, 2, 1},
                        Case{0x821F01B8, 44, 3, 0}, Case{0x821F39A8, 36, 1, 1}, Case{0x821F39A8, 36, 2, 0}}) {
    SCOPED_TRACE(fmt::format("{:08X} version {}", c.load, c.version));
    const u32 op = NewOp(c.size, 0x82013470, {});
    g.Write<u32>(op + 12, 0x82010B48);
    g.Write<u32>(op + 32, kStale);
    const bool is550 = c.load == 0x821F39A8, is251 = c.load == 0x821F01B8;
    EXPECT_EQ(Load(c.load, op, c.version, [&](Writer& w, u32 v) {
      // The order differs by class: Class550 stores its byte before the record, the other two
      // after it. The load at 0x821EFF20 takes two bytes there, and Class251 takes one byte and,
      // from version 2, two more words.
      if (is550) w.Byte(1);
      w.Word(0xC0DE0010);
      if (!is550) w.Byte(1);
      if (!is550 && !is251) w.Byte(1);
      if (is251 && v >= 2) w.Word(0x32), w.Word(0x36);
    }), c.result);
    EXPECT_EQ(Records(), c.result ? std::vector<std::string>{"record +12 loaded"} : std::vector<std::string>{});
    if (is251) {
      EXPECT_EQ(g.Read<u32>(op + 32), c.result && c.version >= 2 ? 0x32u : kStale) << "version 1 keeps the mask";
      EXPECT_EQ(g.Read<u8>(op + 40), c.result ? 1u : 0u);
    } else if (is550) {
      // A refused version leaves the first byte of the stale word, 0x0B, in place.
      EXPECT_EQ(g.Read<u8>(op + 32), c.result ? 1u : 0x0Bu);
    } else {
      // Both bytes, at +32 and +33, are read at once: 0x0101 when each was loaded as 1, and 0x0BAD
      // when neither was touched.
      EXPECT_EQ(g.Read<u16>(op + 32), c.result ? 0x0101u : 0x0BADu);
    }
  }
}

// Class771's walk: the object reports itself; a member whose category meets
// the mask is reported, not entered; a borrowed element is not visited. Its
// description is the member's and the label.
TEST_F(ReferenceOpsTest, Class771WalkStopsAtCategoryMembersAndDescribes) {
  std::vector<std::pair<u32, u32>> reports;
  const u32 callback = env.AddFake().Does([&](PPCContext& c, u8*) { reports.emplace_back(c.r3.u32, c.r4.u32); }).address();
  // Does nothing, so the cast answers the pointer it was given in r3 and the walk goes on with the
  // same object.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  const u32 op = Construct(0x821B7A48, 40);
  const u32 leaf = NewLeaf(9, heap, op);
  g.Write<u32>(op + 12 + 56, 0x00100000);  // the member's flag word (past the object, as the title reads it)
  g.Write<u32>(op + 32, leaf | 1);
  Class771VisitMembers(g, op, 0x00100000, 0xFA, callback, 0x7777, 0);
  // Each report is a pair of the parent's value and the object. The op comes first under the 0xFA
  // passed in, then its member at +12 under the op. The leaf is absent because bit 0 of its slot
  // marks it as borrowed.
  EXPECT_EQ(reports, (std::vector<std::pair<u32, u32>>{{0xFA, op}, {op, op + 12}}));

  const u32 out = env.Alloc(64), label = env.AddText("+label");
  g.Write<u8>(out, 0);
  Class771Describe(g, op, out, label);
  EXPECT_EQ(Text(out), "[rec]+label");
}

// The texts of the ops with one record, Class201, Class138 and Class167.
TEST_F(ReferenceOpsTest, RecordAndArrayOpsDescribeThemselves) {
  namespace st = guest::script::title;
  auto text = [&](u32 at, const char* s) { env.PutTitleText(at, s); };
  PutCommonTexts();
  text(st::kClass709ParameterFormat, "=%s");
  text(0x82013444, "off");
  text(0x82013450, "on");
  text(0x8201345C, "both");
  text(0x820134DC, "%s%s");
  text(0x820133AC, "list:");
  text(0x82013848, "one");
  text(0x82013854, "two");
  text(0x82012054, "pre%s;");
  text(0x82013828, "F(%s)");
  text(0x8201381C, "N(%s)");
  text(0x8201380C, " %d entr%s");
  text(0x8201334C, "%s|%s");
  text(0x82013904, "set=%s");
  text(0x8201391C, "yes");
  text(0x82013918, "no");
  const u32 out = env.Alloc(512);
  auto run = [&](u32 at, u32 op) {
    g.Write<u8>(out, 0);
    env.Call(at, op, out);
    return Text(out);
  };
  // Class223: option B counts only with A.
  const u32 op223 = NewOp(36, 0x820133D8, {});
  g.Write<u32>(op223 + 12, 0x82010AF8);
  // The first byte decides between "off" and the other two texts; the second, at +33, turns "on"
  // into "both" and has no effect by itself.
  for (const auto& [a, b, want] : std::vector<std::tuple<u8, u8, std::string>>{
           {0, 1, "[rec]=off"}, {1, 0, "[rec]=on"}, {1, 1, "[rec]=both"}}) {
    g.Write<u8>(op223 + 32, a), g.Write<u8>(op223 + 33, b);
    EXPECT_EQ(run(0x821EFE08, op223), want);
  }
  // Class251: the record without the word +36, the mask with it.
  std::vector<u32> masks;
  const u32 mask_text = env.AddText("bits");
  // Logs the address it is given and appends a fixed text, so the test sees where the mask is read
  // from without depending on how its bits are named.
  env.FakeAt(AddressOf(routine::DescribeBitMask)).Does([&](PPCContext& c, u8*) {
    masks.push_back(c.r3.u32);
    g.Call(guest::core::routine::StrCat, c.r4.u32, mask_text);
  });
  const u32 op251 = NewOp(44, 0x82013470, {});
  g.Write<u32>(op251 + 12, 0x82010B48);
  g.Write<u8>(op251 + 40, 1);
  EXPECT_EQ(run(0x821F0058, op251), "[rec]=on");
  g.Write<u32>(op251 + 36, 1);
  g.Write<u8>(op251 + 40, 0);
  // With the word at +36 set, the record's description and the "=%s" format drop out and the mask
  // text is appended directly to "off".
  EXPECT_EQ(run(0x821F0058, op251), "offbits");
  EXPECT_EQ(masks, std::vector<u32>{op251 + 32});
  // Class550: its stored bool, the record, the closing.
  const u32 op550 = NewOp(36, 0x82013898, {});
  g.Write<u32>(op550 + 12, 0x82011658);
  g.Write<u8>(op550 + 32, 1);
  EXPECT_EQ(run(0x821F3830, op550), "set=yes[rec])");
  g.Write<u8>(op550 + 32, 0);
  EXPECT_EQ(run(0x821F3830, op550), "set=no[rec])");
  // Class201: the array's entries, then whether the handle is set when they
  // said anything.
  u32 said = 0;
  env.FakeAt(AddressOf(guest::script::model::routine::DescribeElementArrayAt)).Does([&](PPCContext& c, u8*) { c.r3.u64 = said; });
  const u32 op201 = NewOp(36, 0x8200EAA8, {28}, {20});
  EXPECT_EQ(run(0x821EF988, op201), "list:") << "no array";
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op201 + 20, 4u);
  EXPECT_EQ(run(0x821EF988, op201), "list:");
  // The faked array description now reports that it wrote something, and only then is the ending
  // added. It is "<0>" while the handle at +12 is 0 and "<1>" once it is not.
  said = 1;
  EXPECT_EQ(run(0x821EF988, op201), "list:<0>");
  g.Write<u32>(op201 + 12, 0x10001);
  EXPECT_EQ(run(0x821EF988, op201), "list:<1>");
  // Class138: its modes, option bits and counts.
  said = 0;
  const u32 op138 = world.Alloc(world.ArenaOf(heap), 164);
  env.Call<u32>(0x821F2A98, op138, 0x5555u);
  EXPECT_EQ(run(0x821F3258, op138), "N(one)[rec]<0>");
  g.Write<u32>(op138 + 16, 2);
  g.Write<u32>(op138 + 12, 9);
  // A nonzero word at +12 has two effects: the "pre%s;" text comes first, and the mode text is
  // wrapped in "F(%s)" in place of "N(%s)".
  EXPECT_EQ(run(0x821F3258, op138), "pre?;F(two)[rec]<0>");
  g.Write<u32>(op138 + 12, 0);
  g.Write<u32>(op138 + 16, 0);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op138 + 156, 1u);
  // Mode 0 puts a record's description inside the brackets, and a mode without a text, such as 4
  // below, leaves them empty. The single entry at +156 is counted without the plural ending.
  EXPECT_EQ(run(0x821F3258, op138), "N([rec])[rec] 1 entr<0>");
  g.Write<u32>(op138 + 16, 4);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op138 + 156, 3u);
  // Fills entry 0 of the array at +144, which changes the ending to "<1>"; the count of 3 comes
  // from the array at +156.
  g.Write<u32>(g.Read<u32>(op138 + 144), NewLeaf(3, heap, op138));
  EXPECT_EQ(run(0x821F3258, op138), "N()[rec] 3 entrs<1>");
  // Class167: the member's text and the pair's.
  const u32 op167 = world.Alloc(world.ArenaOf(heap), 60);
  env.Call<u32>(0x821EEFE8, op167, 0x5555u);
  // The element slot at +12 is still tagged after construction, so its place is taken by the
  // placeholder text, followed by the holder's description.
  EXPECT_EQ(run(0x821EF198, op167), "null|[rec]");
}

}  // namespace
}  // namespace corvale::guest::script::ops
