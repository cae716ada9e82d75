// The element block's load tables on archive images written by the core's
// writer: each versioned load takes version 1 only and leaves the stream at
// the chunk's end otherwise; the sized loads pass their members in order and
// end at the writer's block end.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/member_load_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kObjectSize = 160;
constexpr u32 kFill = kMemberFill;

class ElementBlockLoadsTest : public MemberLoadTest {};

// Versions 1 (base answering 1 and 0), 0 and 2 of each versioned row; what
// each reads after its base, and nothing when refused.
TEST_F(ElementBlockLoadsTest, VersionedLoadsTakeVersion1AfterTheirBaseAndSkipTheRest) {
  struct Row {
    u32 address;
    u32 base;
  };
  const Row rows[] = {
      {0x821D0B10, AddressOf(guest::script::elements::routine::TargetRefRecordLoad)},
      {0x821D3D88, AddressOf(guest::script::routine::HandleWordElementLoad)},
      {0x821D3F80, AddressOf(guest::script::routine::HandleWordElementLoad)},
      {0x821D7630, AddressOf(guest::script::routine::HolderOpLoad)},
  };
  Note(AddressOf(guest::script::routine::ReadObjectRefAndU32), "record", 2);
  struct Case {
    u32 version;
    u32 base_result;
  };
  const Case cases[] = {{1, 1}, {1, 0}, {0, 1}, {2, 1}};
  Writer w;
  w.Header();
  for (const Row& row : rows) {
    for (const Case& c : cases) {
      const size_t at = w.Begin(c.version);
      if (row.address == 0x821D3D88) w.Word(0x1616);
      if (row.address == 0x821D7630) {
        LeafChunk(w, 0x76);
        LeafChunk(w, 0x96);
      }
      // The chunk closer reads the end word where the load stops, so an
      // accepted chunk holds just what its load reads; a refused one also
      // holds a word nobody reads, passed over by the seek to its end.
      if (c.version != 1 || c.base_result != 1) w.Word(0xABAB);
      w.End(at);
    }
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Row& row : rows) {
    for (const Case& c : cases) {
      Note(row.base, "base", 3, c.base_result);
      const u32 object = NewObject(kObjectSize);
      Embed(object + 76);
      Embed(object + 96);
      log.events.clear();
      const bool loads = c.version == 1 && c.base_result == 1;
      const std::string what = Hex(row.address) + " v" + std::to_string(c.version) + " base " + std::to_string(c.base_result);
      EXPECT_EQ(env.Call<u32>(row.address, object, handle, heap) & 0xFF, loads ? 1u : 0u) << what;
      std::vector<std::string> calls;
      if (c.version == 1) calls.push_back("base " + Hex(object) + " " + Hex(handle) + " " + Hex(heap));
      if (loads && row.address == 0x821D7630) calls.insert(calls.end(), {"leaf 118 loaded", "leaf 150 loaded"});
      // The reader, then the record at +16.
      if (loads && row.address == 0x821D3F80) calls.push_back("record " + Reader(handle) + " " + Hex(object + 16));
      EXPECT_EQ(log.events, calls) << what;
      EXPECT_EQ(g.Read<u32>(object + 16), loads && row.address == 0x821D3D88 ? 0x1616u : kFill) << what;
      EXPECT_EQ(g.Read<u32>(object + 76 + kLeafValue), loads && row.address == 0x821D7630 ? 0x76u : 0u) << what;
      EXPECT_EQ(g.Read<u32>(object + 96 + kLeafValue), loads && row.address == 0x821D7630 ? 0x96u : 0u) << what;
    }
  }
  EXPECT_EQ(NextWord(handle), kMarker) << "every chunk ended at its end word";
}

// The handle-word element's own chunk: the handle at +8, version 1 only.
TEST_F(ElementBlockLoadsTest, HandleWordElementReadsItsHandleFromVersion1) {
  Note(AddressOf(guest::world::routine::ObjectHandleLoad), "handle", 1);
  Writer w;
  w.Header();
  for (const u32 version : {1u, 2u}) w.End(w.Begin(version));
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 object = NewObject(kObjectSize);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::HandleWordElementLoad), object, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"handle " + Hex(object + 8)}));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::HandleWordElementLoad), object, handle, heap) & 0xFF, 0u);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(NextWord(handle), kMarker);
}

// Each sized row: its base first, then its members in order; the stream at
// the writer's block end (two rows hold an empty nested block).
TEST_F(ElementBlockLoadsTest, SizedLoadsPassTheirMembersInOrderAndEndAtTheBlockEnd) {
  Note(AddressOf(guest::script::routine::EmptyHook), "hook", 1);
  Note(AddressOf(guest::core::routine::SerializeHandleTarget), "handle", 1);
  Note(AddressOf(guest::world::routine::TracePairArray), "pairs", 1);
  Note(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "member", 1);
  Note(AddressOf(guest::script::routine::FlagPairRefLoadSized), "at32", 1);
  Note(AddressOf(guest::script::elements::routine::TargetRefRecordLoadSized), "v5 body", 2);
  Note(AddressOf(guest::script::routine::ScriptOpLoadSizedBase), "op base", 2);
  Note(AddressOf(guest::render::routine::Class38LoadSized), "node base", 2);
  struct Row {
    u32 address;
    bool nested;
    std::vector<std::string> calls;  // offsets stand for object + offset, "base" for the object and its handle
  };
  const std::vector<Row> rows = {
      {0x821D0AB8, false, {"v5 body base"}},
      {0x821D1FA8, true, {"leaf 8 sized"}},
      {0x821D2280, true, {"hook +8", "pairs +12"}},
      {0x821D3A30, false, {"handle +8", "hook +12", "hook +16", "handle +20", "hook +24"}},
      {0x821D51E0, false, {"leaf 8 sized", "at32 +32"}},
      {0x821D6440, false, {"node base base", "handle +120", "hook +124"}},
      {0x821D8EF8, false, {"op base base", "leaf 12 sized", "hook +56", "hook +68", "member +72", "hook +64", "member +60"}},
  };
  Writer w;
  w.Header();
  for (const Row& row : rows) {
    w.BeginSized();
    if (row.nested) {
      w.BeginSized();
      w.EndSized();
    }
    w.EndSized();
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Row& row : rows) {
    const u32 object = NewObject(kObjectSize);
    Embed(object + 8);
    g.Write<u32>(object + 8 + kLeafValue, 8);
    Embed(object + 12);
    g.Write<u32>(object + 12 + kLeafValue, 12);
    log.events.clear();
    env.Call(row.address, object, handle);
    std::vector<std::string> calls;
    for (const std::string& call : row.calls) {
      const size_t plus = call.find('+');
      if (call.ends_with(" base")) {
        calls.push_back(call.substr(0, call.size() - 4) + Hex(object) + " " + Hex(handle));
      } else {
        calls.push_back(plus == std::string::npos ? call : call.substr(0, plus) + Hex(object + std::stoul(call.substr(plus + 1))));
      }
    }
    EXPECT_EQ(log.events, calls) << Hex(row.address);
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The flag-pair reference at +32 loads in a sized block of its own on the
// stream of the row's reader, inside the row's block: its two flag bytes go
// to the trace hook and its reference's handle is serialised.
TEST_F(ElementBlockLoadsTest, TheFlagPairAt32LoadsInItsOwnSizedBlockOnTheRowsStream) {
  Note(AddressOf(guest::script::routine::LoadSizedViaVirtual), "base", 2);
  Note(AddressOf(guest::script::routine::EmptyHook), "hook", 2);
  Note(AddressOf(guest::core::routine::SerializeHandleTarget), "handle", 2);
  std::vector<u32> opened, closed;
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, c.r4.u32);
    opened.push_back(c.r3.u32);
    names[c.r3.u32] = opened.size() == 1 ? "outer" : "inner";
    log.events.push_back(fmt::format("open on {:X}", c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext& c, u8*) {
    closed.push_back(c.r3.u32);
    log.events.push_back("close");
  });
  const u32 object = NewObject(kObjectSize);
  g.Write<u8>(object + 32, 0x12);
  g.Write<u8>(object + 33, 0x34);
  const u32 handle = 0x5A5A0;
  env.Call(0x821D51E0, object, handle);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_EQ(log.events, (std::vector<std::string>{"open on 5A5A0", "base " + Hex(object) + " 5A5A0", "open on 5A5A0",
                                                  "hook inner 12", "hook inner 34", "handle " + Hex(object + 36) + " inner",
                                                  "close", "close"}));
  EXPECT_EQ(closed, (std::vector<u32>{opened[1], opened[0]}));
}

}  // namespace
}  // namespace corvale::guest::script::testing
