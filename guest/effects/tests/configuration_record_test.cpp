// The configuration record (Class651) and its subclass over chunk files
// that the test writes, read by the core runtime's real stream and chunk
// reader: every version against a layout built from the chunk table, the
// versions around them skipped whole, damaged preset numbers, the
// constructor's defaults and current-instance word, the copy, and the
// subclass's constructor and Load.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/definition_load_test.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::effects {
namespace {

using testing::kUntouched;
using testing::Writer;

// Loads, constructs, copies and destroys the configuration record, and checks its fields by
// offset. WriteBody is the centre of it: it writes a chunk for a given version and at the same
// time notes what the record should hold afterwards. ExpectRecord then compares those notes with
// guest memory and demands the original fill wherever no note exists. The title constants are
// given distinct values first, so a default taken from the wrong constant is noticed. The subclass
// tests wrap the same body in a second chunk.
constexpr u32 kConstruct = 0x821272D0, kDelete = 0x821274F0, kLoad = 0x82127540, kAssign = 0x82124B80;
constexpr u32 kClass798Construct = 0x82127D00, kClass798Load = 0x82127D48;
// This title word holds the address of the current record: construction sets it and destruction
// clears it.
constexpr u32 kCurrent = guest::core::title::kCameraSettings;

// Title values the record takes: each a distinct word.
constexpr u32 kPairValue = 0x3FA00000, kOneValue = 0x3F800000;
// Versions up to 16 carry no float arrays, and the load must build these two from title constants.
// Distinct values reveal a wrong order or a mix-up between the arrays.
constexpr u32 kRebuiltFirst[] = {0x42000001, 0x42000002, 0x42000003};
constexpr u32 kRebuiltSecond[] = {0x43000001, 0x43000002, 0x43000003};
// Widths and heights are paired by index, so preset 3 means 1024 x 768. Width 1280 appears at both
// 4 and 5, which means a search for 1280 x 720 has to compare the height as well.
constexpr u32 kWidths[11] = {640, 720, 800, 1024, 1280, 1280, 1360, 1440, 1600, 1920, 2560};
constexpr u32 kHeights[11] = {480, 480, 600, 768, 720, 1024, 768, 900, 1200, 1080, 1440};

// Builds records and chunks that share one convention: a field's test value is made from its
// offset, and untouched memory keeps the fill.
class ConfigurationRecordTest : public testing::DefinitionLoadTest {
 protected:
  void SetUp() override {
    DefinitionLoadTest::SetUp();
    env.PutTitle<u32>(guest::effects::title::kConfigPairDefault, kPairValue);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kOneValue);
    env.PutTitle<u32>(guest::render::title::kDefaultFieldOfView, kRebuiltFirst[0]);
    env.PutTitle<u32>(guest::objects::title::kFloat2408, kRebuiltFirst[1]);
    env.PutTitle<u32>(guest::effects::title::kConfigFloat6704, kRebuiltFirst[2]);
    env.PutTitle<u32>(guest::core::title::kFloatTwo, kRebuiltSecond[0]);
    env.PutTitle<u32>(guest::core::title::kFloatFour, kRebuiltSecond[1]);
    env.PutTitle<u32>(guest::effects::title::kConfigFloat6700, kRebuiltSecond[2]);
    for (u32 i = 0; i < 11; ++i) {
      // The title's two tables are written separately but use the same index, matching kWidths and
      // kHeights.
      env.PutTitle<u32>(guest::objects::title::kFirstKeys + 4 * i, kWidths[i]);
      env.PutTitle<u32>(guest::objects::title::kSecondKeys + 4 * i, kHeights[i]);
    }
  }

  // A record in the heap filled with kUntouched, its float arrays empty or
  // holding `first` elements.
  u32 Record(u32 first = 0, u32 size = 328) {
    // The default of 328 bytes includes the subclass's float at +324, so one helper serves both
    // classes and a record's load can be checked for leaving that word alone.
    const u32 object = world.Alloc(arena, size);
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    // The array slots need real values instead of the fill, because a load or assignment may
    // follow or release what they hold.
    g.Write<u32>(object + 308, first == 0 ? 0 : Floats(first, 0x44000000));
    g.Write<u32>(object + 320, 0);
    return object;
  }
  // A counted float array of n words from `from` up, in the heap.
  u32 Floats(u32 n, u32 from) {
    // The count goes in front of the elements and the returned address points behind it. Taking
    // the block from the arena lets guest code release or replace it there.
    const u32 block = world.Alloc(arena, 4 + 4 * n);
    g.Write<u32>(block, n);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(block + 4 + 4 * i, from + i);
    return block + 4;
  }
  std::vector<u32> FloatsAt(u32 slot) {
    const u32 data = g.Read<u32>(slot);
    std::vector<u32> out;
    // An empty slot gives an empty vector, so it compares directly with an Expected whose arrays
    // were left empty.
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  // What a chunk of version v holds, written by the chunk table, and the
  // record it leaves: words by offset, bytes by offset, the two arrays.
  struct Expected {
    // Fields absent from these maps are expected to be unchanged, so leaving one out is a
    // statement in itself.
    std::map<u32, u32> words;
    std::map<u32, u8> bytes;
    std::vector<u32> first, second;
    size_t payload = 0;
  };
  // The value names its field: offset 76 is 0x4C, giving 0x1000004C. If two fields are swapped,
  // the mismatch tells which one arrived.
  static u32 Tag(u32 offset) { return 0x10000000 | offset; }
  // The order of the statements is the layout of the chunk, so moving one changes the format being
  // tested. Conditions on v decide which fields exist, and some expectations are overwritten after
  // writing, where the load reads a value and then replaces it.
  Expected WriteBody(Writer& w, u32 v, u32 preset, std::vector<u32> first = {0x45000001, 0x45000002},
                     std::vector<u32> second = {0x46000001}) {
    Expected e;
    const size_t start = w.bytes.size();
    auto word = [&](u32 offset) { w.Word(Tag(offset)), e.words[offset] = Tag(offset); };
    // The stream holds 7 and the record must hold 1: flags are reduced to 0 or 1 on loading.
    auto flag = [&](u32 offset) { w.Byte(7), e.bytes[offset] = 1; };
    // These words are consumed without being stored. No expectation is noted, so a load that put
    // one into the record would fail the fill check.
    auto drop = [&](int n) { for (int i = 0; i < n; ++i) w.Word(0xD15CA4D0); };
    auto floats = [&](const std::vector<u32>& values) {
      w.Word(static_cast<u32>(values.size()));
      for (const u32 f : values) w.Word(f);
    };
    if (v >= 21) word(8), word(12);
    word(16), word(20), word(24);
    if (v >= 12) word(28);
    if (v == 12 || v == 13) drop(1);
    flag(32);
    word(36);
    word(40), word(44);
    // Up to version 22 both words are in the stream and must be read past, but the record ends
    // with the title's default in their place.
    if (v <= 22) e.words[40] = e.words[44] = kPairValue;
    if (v >= 13) flag(48);
    if (v >= 20) flag(49);
    if (v >= 9) word(60);
    if (v >= 6) flag(64), flag(65), flag(66);
    if (v >= 6 && v <= 23) {
      // Versions 6 to 23 store a table index instead of a size. Preset 3 fills +68 with 1024 and
      // +72 with 768; an index of 11 or more notes nothing, so both fields must stay as they were.
      w.Word(preset);
      if (preset < 11) e.words[68] = kWidths[preset], e.words[72] = kHeights[preset];
    }
    if (v >= 24) word(68), word(72);
    for (u32 at = 76; at <= 92; at += 4) word(at);
    if (v >= 8) word(96), word(100);
    // Unlike the flags, these two bytes keep their exact value.
    w.Byte(0x5A), e.bytes[104] = 0x5A;
    w.Byte(0xA5), e.bytes[105] = 0xA5;
    if (v >= 6) word(108);
    if (v >= 19) word(112);
    if (v >= 2 && v <= 6) drop(3);
    if (v >= 7) word(116), word(120);
    if (v >= 15) word(128), word(132);
    // Thirty-two words fill +136 to +260, 128 bytes in all.
    if (v >= 9) for (u32 i = 0; i < 32; ++i) word(136 + 4 * i);
    // Version 8 has the same 128 bytes as single bytes, and they are passed over: no note is made,
    // so +136 to +260 must keep the fill.
    if (v == 8) for (u32 i = 0; i < 128; ++i) w.Byte(static_cast<u8>(i));
    if (v == 3) drop(3);
    if (v >= 4) word(264);
    if (v >= 25) word(268);
    if (v >= 5) word(272);
    if (v >= 10) word(276);
    if (v >= 11) word(280);
    if (v >= 16) word(284), word(288);
    if (v >= 17) {
      word(292), word(296), word(300), word(304);
      floats(first), e.first = first;
      word(312), word(316);
      floats(second), e.second = second;
      // Versions 17 to 25 read +312 and then replace it with one; version 26 is the first to keep
      // the stored word.
      if (v <= 25) e.words[312] = kOneValue;
    } else {
      e.first.assign(std::begin(kRebuiltFirst), std::end(kRebuiltFirst));
      e.second.assign(std::begin(kRebuiltSecond), std::end(kRebuiltSecond));
    }
    // These two come last in the stream although their offsets are low, so reading in offset order
    // would go wrong from version 22 on.
    if (v >= 22) word(52), word(56);
    e.payload = w.bytes.size() - start;
    return e;
  }
  // Every word and byte of +8..+323 that the chunk does not name keeps
  // the fill.
  void ExpectRecord(u32 object, const Expected& e) {
    for (u32 at = 8; at < 324; at += 4) {
      // The two array slots hold addresses that the test cannot predict, so their contents are
      // compared at the end instead.
      if (at == 308 || at == 320) continue;
      bool named_byte = false;
      // A word containing a noted byte is checked bytewise. At +48, for instance, bytes 48 and 49
      // may have values while 50 and 51 must still be 0xEE.
      for (u32 b = at; b < at + 4; ++b) named_byte |= e.bytes.count(b) != 0;
      if (named_byte) {
        for (u32 b = at; b < at + 4; ++b) {
          const auto it = e.bytes.find(b);
          EXPECT_EQ(g.Read<u8>(object + b), it != e.bytes.end() ? it->second : u8{0xEE}) << "byte +" << b;
        }
        continue;
      }
      const auto it = e.words.find(at);
      EXPECT_EQ(g.Read<u32>(object + at), it != e.words.end() ? it->second : kUntouched) << "word +" << at;
    }
    EXPECT_EQ(FloatsAt(object + 308), e.first);
    EXPECT_EQ(FloatsAt(object + 320), e.second);
  }
};

TEST_F(ConfigurationRecordTest, EveryVersionReadsItsChunkTable) {
  for (u32 v = 1; v <= 26; ++v) {
    SCOPED_TRACE(v);
    Writer w;
    w.Header();
    const size_t end = w.Begin(v);
    const Expected e = WriteBody(w, v, 3);
    w.End(end);
    if (v == 26) {
      // A check of the table itself: version 26 has 74 words and 8 single bytes, 4 * 74 + 8 = 304,
      // plus three float elements of four bytes.
      EXPECT_EQ(e.payload, 304u + 4 * (2 + 1));
    }
    const u32 handle = Open(w);
    const u32 object = Record(5);  // versions up to 16 leave exactly three floats
    // Slot 6 must be called exactly once per load, with the record, the caller's third argument
    // and 0.
    const size_t calls = slot6->calls().size();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0x1234), 1u);
    EXPECT_EQ(Tell(handle), size);
    ExpectRecord(object, e);
    ASSERT_EQ(slot6->calls().size(), calls + 1);
    EXPECT_EQ(slot6->calls().back().r[0], object);
    EXPECT_EQ(slot6->calls().back().r[1], 0x1234u);
    EXPECT_EQ(slot6->calls().back().r[2], 0u);
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ConfigurationRecordTest, VersionsOutsideTheTableAreSkippedWhole) {
  for (const u32 v : {0u, 27u}) {
    SCOPED_TRACE(v);
    Writer w;
    w.Header();
    const size_t end = w.Begin(v);
    // The body is a well-formed version 26, so the refusal can come from nothing but the version
    // number.
    WriteBody(w, 26, 3);
    w.End(end);
    const size_t next = w.Begin(1);  // a following chunk the load must not reach
    w.Word(0x600DF00D);
    w.End(next);
    // The refused load must stop exactly at the start of the following chunk, neither inside its
    // own nor beyond.
    const u32 after = static_cast<u32>(w.bytes.size()) - 20;  // the next chunk is five words
    const u32 handle = Open(w);
    const u32 object = Record(2);
    const std::vector<u32> before = FloatsAt(object + 308);
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 0u);
    EXPECT_EQ(Tell(handle), after);
    Expected untouched;
    // No fields are noted, which makes ExpectRecord demand the fill everywhere; the first array
    // must still have its two elements.
    untouched.first = before;
    ExpectRecord(object, untouched);
    EXPECT_TRUE(slot6->calls().empty());
    Close(handle);
  }
}

// A preset outside the 11-entry tables keeps the width and height.
TEST_F(ConfigurationRecordTest, PresetsOutsideTheTablesKeepTheResolution) {
  // The values are one past the last entry, the largest unsigned number (which a signed comparison
  // would take for -1 and accept), and the last valid index, which gives 2560 x 1440.
  for (const u32 preset : {11u, 0xFFFFFFFFu, 10u}) {
    SCOPED_TRACE(preset);
    Writer w;
    w.Header();
    const size_t end = w.Begin(23);
    const Expected e = WriteBody(w, 23, preset);
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Record();
    // A real size instead of the fill shows that an invalid preset keeps a resolution set earlier.
    g.Write<u32>(object + 68, 1280), g.Write<u32>(object + 72, 720);
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 1u);
    EXPECT_EQ(Tell(handle), size);
    EXPECT_EQ(g.Read<u32>(object + 68), preset < 11 ? kWidths[preset] : 1280u);
    EXPECT_EQ(g.Read<u32>(object + 72), preset < 11 ? kHeights[preset] : 720u);
    EXPECT_EQ(g.Read<u32>(object + 76), e.words.at(76));  // the stream stayed in step
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ConfigurationRecordTest, ConstructorSetsTheDefaultsAndPublishesTheNewestInstance) {
  // The digits at the end of each value name the offset it is meant for, so 0x40000076 belongs at
  // +76. The value for +296 is expected at +304 too.
  const std::map<u32, u32> titles = {
      {guest::core::title::kDepthOffsetScale1, 0x40000052}, {guest::core::title::kDepthOffsetScale2, 0x40000056},
      {guest::effects::title::kConfigFloat76, 0x40000076},  {guest::core::title::kJointShort, 0x40000084},
      {guest::render::title::kDefaultFar, 0x40000088},       {guest::script::title::kRampTicksPerUnit, 0x40000092},
      {guest::effects::title::kConfigFloat108, 0x40000108}, {guest::effects::title::kConfigFloat112, 0x40000112},
      {guest::effects::title::kConfigFloat296, 0x40000296}, {guest::effects::title::kConfigFloat300, 0x40000300}};
  for (const auto& [at, value] : titles) env.PutTitle<u32>(at, value);
  const u32 owner = 0x0DDBA11;
  const u32 first = Record(), second = Record();
  EXPECT_EQ(env.Call<u32>(kConstruct, first, owner), first);
  EXPECT_EQ(g.Read<u32>(kCurrent), first);
  // The 4 at +36 is the position of 1280 x 720 in the display tables, matching the sizes at +68
  // and +72. The words at +124 and +136 are left alone by the constructor, so they still hold the
  // fill.
  const std::map<u32, u32> words = {
      {0, guest::render::title::kArraySingletonVtable}, {4, owner}, {8, 0x10000}, {12, 0x100000}, {16, 0},
      {20, 0x6000}, {24, 0x4800}, {28, 0x1400000}, {36, 4}, {40, kPairValue}, {44, kPairValue},
      {52, 0x40000052}, {56, 0x40000056}, {60, 1}, {68, 1280}, {72, 720}, {76, 0x40000076},
      {80, kRebuiltFirst[0]}, {84, 0x40000084}, {88, 0x40000088}, {92, 0x40000092}, {96, 5000}, {100, 2},
      {108, 0x40000108}, {112, 0x40000112}, {116, 4}, {120, 124}, {124, kUntouched}, {128, 0x10000}, {132, 0},
      {136, kUntouched}, {140, kOneValue}, {260, kOneValue}, {264, 0x20000000}, {268, 0x40000}, {272, 0x8000},
      {276, 10000}, {280, 512}, {284, 100}, {288, 4000}, {292, 350}, {296, 0x40000296}, {300, 0x40000300},
      {304, 0x40000296}, {308, 0}, {312, kOneValue}, {316, kOneValue}, {320, 0}};
  for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(first + at), value) << "+" << at;
  // Thirty-one of the 32 words from +136 start at 1.0; the first one is the exception.
  for (u32 at = 140; at < 264; at += 4) EXPECT_EQ(g.Read<float>(first + at), 1.0f) << "+" << at;
  const std::map<u32, u8> bytes = {{32, 0}, {48, 0}, {49, 1}, {64, 0}, {65, 1}, {66, 1}, {104, 25}, {105, 10}};
  for (const auto& [at, value] : bytes) EXPECT_EQ(g.Read<u8>(first + at), value) << "+" << at;

  // A second construction takes the word; destroying the first clears it
  // although the second still exists.
  env.Call(kConstruct, second, owner);
  EXPECT_EQ(g.Read<u32>(kCurrent), second);
  // With a real array in place, deleting the record also has to deal with memory it owns.
  g.Write<u32>(first + 308, Floats(2, 1));
  EXPECT_EQ(env.Call<u32>(kDelete, first, 1), first);
  EXPECT_EQ(g.Read<u32>(kCurrent), 0u);
  EXPECT_EQ(world.Check(arena), "");

  // Without 1280 x 720 among the display modes the index is 0.
  env.PutTitle<u32>(guest::objects::title::kFirstKeys + 16, 1366);
  env.Call(kConstruct, second, owner);
  EXPECT_EQ(g.Read<u32>(second + 36), 0u);
}

TEST_F(ConfigurationRecordTest, CopyMovesEveryFieldAndAssignsTheArrays) {
  const u32 source = Record(), destination = Record();
  // This also tags +324, which belongs to the subclass, so that a copy running too far is caught.
  for (u32 at = 8; at < 328; at += 4) g.Write<u32>(source + at, Tag(at));
  g.Write<u32>(source + 308, Floats(3, 0x47000000));
  g.Write<u32>(source + 320, Floats(2, 0x48000000));
  // The word at +4 is set by the constructor from its owner argument, and the copy must leave the
  // destination's own value there.
  g.Write<u32>(source + 4, 0x50000000);
  g.Write<u32>(destination + 308, Floats(3, 1));  // the same count: reused
  g.Write<u32>(destination + 320, Floats(4, 1));  // another count: replaced
  // The address is kept because equal contents alone would not prove that the block was reused.
  const u32 kept = g.Read<u32>(destination + 308);
  EXPECT_EQ(env.Call<u32>(kAssign, destination, source), destination);
  EXPECT_EQ(g.Read<u32>(destination), vtable);
  EXPECT_EQ(g.Read<u32>(destination + 4), kUntouched);
  EXPECT_EQ(g.Read<u32>(destination + 324), kUntouched);  // the subclass's value is not the record's
  // Padding bytes between the fields are not copied.
  const std::map<u32, u32> padded = {{32, 0x10EEEEEE}, {48, 0x1000EEEE}, {64, 0x100000EE}, {104, 0x1000EEEE}};
  for (u32 at = 8; at < 324; at += 4) {
    if (at == 308 || at == 320) continue;
    const auto it = padded.find(at);
    EXPECT_EQ(g.Read<u32>(destination + at), it != padded.end() ? it->second : Tag(at)) << "+" << at;
  }
  EXPECT_EQ(g.Read<u32>(destination + 308), kept);
  EXPECT_EQ(FloatsAt(destination + 308), FloatsAt(source + 308));
  // Different addresses show that the arrays are separate, so releasing one record's array cannot
  // take away the other's.
  EXPECT_NE(g.Read<u32>(destination + 320), g.Read<u32>(source + 320));
  EXPECT_EQ(FloatsAt(destination + 320), FloatsAt(source + 320));
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ConfigurationRecordTest, SubclassAddsItsFloatInItsOwnChunk) {
  env.PutTitle<u32>(guest::effects::title::kClass798ValueDefault, 0x41200000);
  const u32 object = Record();
  EXPECT_EQ(env.Call<u32>(kClass798Construct, object, 0xABCD), object);
  EXPECT_EQ(g.Read<u32>(object), guest::effects::title::kClass798Vtable);
  EXPECT_EQ(g.Read<u32>(object + 4), 0xABCDu);
  EXPECT_EQ(g.Read<u32>(object + 324), 0x41200000u);
  EXPECT_EQ(g.Read<u32>(kCurrent), object);
  // The constructor installed the title's method table. Putting the fixture's table back lets the
  // load's virtual call reach the fake slot 6.
  g.Write<u32>(object, vtable);

  for (const u32 v : {1u, 2u}) {
    SCOPED_TRACE(v);
    // The first pass left a tag here; restoring the fill makes any reading of the record by the
    // refused version visible.
    if (v == 2) g.Write<u32>(object + 16, kUntouched);
    Writer w;
    w.Header();
    const size_t end = w.Begin(v);
    // The chunks are nested: the record's complete chunk comes first inside the outer one,
    // followed by the subclass's float. The inner one has to be closed before the float is
    // written.
    const size_t inner = w.Begin(26);
    const Expected e = WriteBody(w, 26, 0);
    w.End(inner);
    w.Word(0x3F000324);
    w.End(end);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(kClass798Load, object, handle, 0), v == 1 ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    EXPECT_EQ(g.Read<u32>(object + 324), 0x3F000324u);  // read by version 1, kept by version 2
    if (v == 1) {
      ExpectRecord(object, e);
    } else {
      EXPECT_EQ(g.Read<u32>(object + 16), kUntouched);  // the record's chunk inside is not read
    }
    Close(handle);
  }
  // A record chunk of an unknown version fails the subclass's Load too.
  Writer w;
  w.Header();
  const size_t end = w.Begin(1);
  // The outer version is valid and the inner one is not, so the failure has to travel up from the
  // record's load.
  const size_t inner = w.Begin(27);
  WriteBody(w, 26, 0);
  w.End(inner);
  // This differs from the value loaded earlier, so the final check shows that the float is not
  // taken after the record has failed, although the stream still ends behind the outer chunk.
  w.Word(0x3F000999);
  w.End(end);
  const u32 handle = Open(w);
  EXPECT_EQ(env.Call<u32>(kClass798Load, object, handle, 0), 0u);
  EXPECT_EQ(Tell(handle), size);
  EXPECT_EQ(g.Read<u32>(object + 324), 0x3F000324u);
  Close(handle);
}

}  // namespace
}  // namespace corvale::guest::effects
