// The edges of the reference-slot ops (Class128, Class328, Class329,
// Class393, ClassFD70105E): every version window edge of their loads, with a
// refused chunk leaving the op byte for byte as it was; a chunk whose end
// word points back before it, which ends the file instead of re-reading it;
// an owned element naming its own op, whose walk ends at the nesting cap; and
// a record text longer than a local text.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::oplike {
namespace {

using ops::testing::kMarker;
using ops::testing::Writer;

constexpr u32 kSlotVtable = 0x82010548, kRecordVtable = 0x8200D578, kRefVtable = 0x8200D490;
constexpr u32 kClass128Create = 0x82210758, kClass328Create = 0x8220ECE0, kClass329Create = 0x82211388,
              kClass393Create = 0x8220EEE8, kFDCreate = 0x82211460;
constexpr u32 kFDVtable = 0x820123B0, kFDLoad = 0x821DF8D0, kFDVisit = 0x821DFA80;
constexpr u32 kClass329Describe = 0x821DF278;

class ReferenceSlotOpEdgesTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    env.PutTitle<float>(0x82000A0C, 1.5f);
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x82012374, " rec=%s"}, {0x82012394, " mode one"}, {0x8200A348, "?"}}) {
      env.PutTitleText(at, t);
    }
    // The embedded records: a load reads one word into +16; a walk is noted;
    // the record at +60 names itself with `record_text`; the slot describes
    // itself as "[slot]".
    for (const auto& [vtable, name] : std::vector<std::pair<u32, std::string>>{
             {kSlotVtable, "slot"}, {kRecordVtable, "record"}, {kRefVtable, "ref"}}) {
      std::vector<u32> slots(15, 0);
      slots[0] = script::testing::kLeafGetType;
      slots[5] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 16);
        log.events.push_back(fmt::format("{} loaded", name));
        c.r3.u64 = 1;
      }).address();
      slots[7] = env.AddFake().Does([this](PPCContext& c, u8*) {
        std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), record_text.c_str());
      }).address();
      slots[11] = env.AddFake().Does([this, name](PPCContext&, u8*) { log.events.push_back(name + " walked"); }).address();
      slots[14] = env.AddFake().Does([this](PPCContext& c, u8*) {
        std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "[slot]");
      }).address();
      for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
    }
  }

  // A host load at a spare fixture address.
  u32 Host(u32 (*load)(Guest&, u32, u32, u32)) {
    return env.AddFake().Does([this, load](PPCContext& c, u8*) { c.r3.u64 = load(g, c.r3.u32, c.r4.u32, c.r5.u32); }).address();
  }
  std::vector<u8> Bytes(u32 at, u32 size) {
    const u8* p = g.Host(at);
    return std::vector<u8>(p, p + size);
  }

  struct LoadCase {
    std::string name;
    u32 creator, size;
    u32 first, last;  // the accepted versions
    std::function<void(Writer&, u32)> body;
  };

  // The five loads and what each version of their chunks holds after the op base.
  static std::vector<LoadCase> LoadCases() {
    auto mode_op = [](bool second_ref) {
      return [second_ref](Writer& w, u32 v) {
        w.Word(0x51);  // the slot's word
        w.Word(1);     // the mode
        w.Word(0x60);  // the record's word
        if (v == 5) w.End(w.Begin(2));
        if (second_ref) w.Word(0x80);
      };
    };
    return {
        {"Class128", kClass128Create, 56, 1, 1, [](Writer& w, u32) { w.Word(0x51); }},
        {"Class328", kClass328Create, 80, 5, 6, mode_op(false)},
        {"Class329", kClass329Create, 104, 5, 6, mode_op(true)},
        {"Class393", kClass393Create, 96, 1, 5,
         [](Writer& w, u32 v) {
           w.Word(0x51);
           if (v != 2) {
             for (const float f : {1.0f, 2.0f, 3.0f}) w.Word(std::bit_cast<u32>(f));
           }
           if (v >= 4) {
             MemberChunk(w, 44);
           } else {
             w.Word(5);
           }
           if (v == 1) w.Byte(1);
           if (v >= 5) w.Byte(0);
         }},
        {"ClassFD70105E", kFDCreate, 64, 1, 1,
         [](Writer& w, u32) {
           w.Word(2);
           w.Word(0x51);
           MemberChunk(w, 60);
         }},
    };
  }

  std::string record_text = "record";
};

TEST_F(ReferenceSlotOpEdgesTest, EachVersionEdgeLoadsOrLeavesTheOpUnchangedAtTheChunkEnd) {
  const std::vector<u32> loads = {Host(Class128Load), Host(Class328Load), Host(Class329Load), Host(Class393Load), kFDLoad};
  const std::vector<LoadCase> cases = LoadCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    for (u32 v = c.first - 1; v <= c.last + 1; ++v) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, v));
      const u32 op = env.Call<u32>(c.creator, heap, 0x5555u);
      ASSERT_NE(op, 0u);
      const std::vector<u8> before = Bytes(op, c.size);
      log.events.clear();
      const bool accepted = v >= c.first && v <= c.last;
      // Load() checks that the stream stands at the marker after the chunk.
      EXPECT_EQ(Load(loads[i], op, v, c.body), accepted ? 1u : 0u);
      if (!accepted) {
        EXPECT_EQ(Bytes(op, c.size), before);
        EXPECT_TRUE(log.events.empty());
        continue;
      }
      ASSERT_FALSE(log.events.empty());
      EXPECT_EQ(log.events.front(), "slot loaded");
      EXPECT_EQ(g.Read<u32>(op + (c.creator == kFDCreate ? 32 : 28)), 0x51u) << "the slot read its word";
    }
  }
}

TEST_F(ReferenceSlotOpEdgesTest, AnEndWordBeforeTheChunkEndsTheFile) {
  const std::vector<u32> loads = {Host(Class128Load), Host(Class328Load), Host(Class329Load), Host(Class393Load), kFDLoad};
  const std::vector<LoadCase> cases = LoadCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.last + 1);
    OpBase(w);
    c.body(w, c.last);
    w.End(chunk);
    w.PutAt(chunk, 4);  // points back into the archive header
    w.Word(kMarker);
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const u32 op = env.Call<u32>(c.creator, heap, 0x5555u);
    const std::vector<u8> before = Bytes(op, c.size);
    // A caller that loads until a load fails would re-read a chunk that moved
    // the stream backwards for ever; the second call finds the file's end.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(env.Call<u32>(loads[i], op, handle, heap), 0u);
      EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), size);
    }
    EXPECT_EQ(Bytes(op, c.size), before);
    Close(handle);
  }
}

TEST_F(ReferenceSlotOpEdgesTest, AWalkEntersTheSlotAndAnElementNamingItsOwnOpEndsAtTheNestingCap) {
  env.PutTitle<u32>(kFDVtable + 4 * members::kSlotVisitMembers, kFDVisit);
  const u32 op = env.Call<u32>(kFDCreate, heap, 0x5555u);
  std::vector<std::pair<u32, u32>> reports;  // parent, node
  const u32 callback = env.AddFake().Does([&](PPCContext& c, u8*) { reports.emplace_back(c.r3.u32, c.r4.u32); }).address();
  // With its default (self-tagged) element the op reports itself and enters its slot only.
  log.events.clear();
  env.Call(kFDVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(reports, (std::vector<std::pair<u32, u32>>{{0x7777u, op}}));
  EXPECT_EQ(log.events, std::vector<std::string>{"slot walked"});
  reports.clear();
  log.events.clear();
  g.Write<u32>(op + 60, op);  // owned (bit 0 clear) and the op itself
  const u32 stack = env.ctx().r1.u32;
  env.Call(kFDVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(env.ctx().r1.u32, stack);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  // The op reports itself at the top and at each of the cap's levels; at the
  // deepest level its slot and its element are reported as edges, not entered.
  const u32 levels = members::kVisitNestingCap + 1;
  ASSERT_EQ(reports.size(), levels + 2);
  EXPECT_EQ(reports.front(), std::make_pair(0x7777u, op));
  for (u32 k = 1; k < levels; ++k) EXPECT_EQ(reports[k], std::make_pair(op, op)) << k;
  EXPECT_EQ(reports[levels], std::make_pair(op, op + 16));
  EXPECT_EQ(reports[levels + 1], std::make_pair(op, op));
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "slot walked"), members::kVisitNestingCap);
  g.Write<u32>(op + 60, op | 1);
}

TEST_F(ReferenceSlotOpEdgesTest, Class329KeepsAtMostALocalTextOfTheRecordsText) {
  const u32 op = env.Call<u32>(kClass329Create, heap, 0x5555u);
  const u32 out = env.Alloc(2048);
  const u32 stack = env.ctx().r1.u32;
  for (const size_t length : {size_t{0}, size_t{255}, size_t{256}, size_t{1500}}) {
    SCOPED_TRACE(length);
    record_text.assign(length, 'r');
    g.Write<u8>(out, 0);
    env.Call(kClass329Describe, op, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))),
              "[slot] rec=" + std::string(std::min<size_t>(length, 255), 'r'));
    EXPECT_EQ(env.ctx().r1.u32, stack);
  }
}

}  // namespace
}  // namespace corvale::guest::script::oplike
