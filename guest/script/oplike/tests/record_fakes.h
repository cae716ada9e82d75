#pragma once

// The world of the op tests of this folder: the embedded records' vtables
// filled with recording fakes (each sized load, load, walk and describe is
// logged by the record's offset in the op under test), leaves that walk and
// describe themselves, a recording walk callback, handles in the handle
// table and title texts at spare addresses.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike::testing {

using ops::testing::kMarker;
using ops::testing::Writer;

inline constexpr u32 kParent = 0x7777;
inline constexpr u32 kRootVtable = 0x820009D4;
inline constexpr u32 kSlotVtable = 0x82010548, kRefVtable = 0x8200D490;

class RecordOpsTest : public ops::testing::OpLoadTest {
 protected:
  // The record vtables and the names the log gives them.
  virtual std::vector<std::pair<u32, std::string>> Records() const {
    return {{kSlotVtable, "slot"}, {kRefVtable, "ref"}};
  }

  void SetUp() override {
    OpLoadTest::SetUp();
    for (const auto& [vtable, name] : Records()) {
      std::vector<u32> slots(15, 0);
      slots[0] = script::testing::kLeafGetType;
      slots[4] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Note(name + " sized", c.r3.u32); }).address();
      slots[5] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        const u32 record = c.r3.u32, word = NextWord(c.r4.u32);
        Note(fmt::format("{} loaded {:X}", name, word), record);
        c.r3.u64 = 1;
      }).address();
      slots[7] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Append(c.r4.u32, name); }).address();
      slots[11] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Walked(name, c); }).address();
      slots[14] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Append(c.r4.u32, "[" + name + "]"); }).address();
      for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
    }
    // Leaves walk and describe themselves.
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 11,
                      env.AddFake().Does([this](PPCContext& c, u8*) { Walked("leaf", c); }).address());
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 25, env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("<{}>", g.Read<u32>(c.r3.u32 + script::testing::kLeafValue)));
    }).address());
    report = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("report {} from {}", Name(c.r4.u32), Name(c.r3.u32)));
    }).address();
  }

  void Note(const std::string& what, u32 at) { log.events.push_back(fmt::format("{} {}", what, Name(at))); }
  void Walked(const std::string& name, PPCContext& c) {
    const u32 self = c.r3.u32;
    log.events.push_back(name == "leaf" ? fmt::format("{} walked", Name(self)) : fmt::format("{} walked {}", name, Name(self)));
    if (c.r6.u32 != 0) env.Call(c.r6.u32, c.r5.u32, self, c.r7.u32);
  }
  void Append(u32 text, const std::string& what) { std::strcat(reinterpret_cast<char*>(g.Host(text)), what.c_str()); }
  std::string Name(u32 at) {
    if (at == op) return "op";
    if (at == kParent) return "parent";
    if (g.Read<u32>(at) == script::testing::kLeafVtable) return fmt::format("leaf {}", g.Read<u32>(at + script::testing::kLeafValue));
    if (at > op && at < op + 0x200) return fmt::format("+{}", at - op);
    return fmt::format("{:08X}", at);
  }

  // Leaves evaluate (slot 13) to the value `leaf_values` holds for them, 0
  // without one.
  void LeavesEvaluateToTheirValues() {
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 13, env.AddFake().Does([this](PPCContext& c, u8*) {
      const auto it = leaf_values.find(c.r3.u32);
      c.f[1] = it != leaf_values.end() ? it->second : 0.0f;
    }).address());
  }
  // A leaf that evaluates to `value`.
  u32 Number(float value) {
    const u32 leaf = NewLeaf(1);
    leaf_values[leaf] = value;
    return leaf;
  }

  // A text at a spare title address.
  u32 Text(const char* text) {
    const u32 at = next_text;
    env.PutTitleText(at, text);
    next_text += static_cast<u32>(std::strlen(text)) + 1;
    return at;
  }
  std::string Read(u32 text) { return reinterpret_cast<const char*>(g.Host(text)); }
  // Runs a describer (op, text) into a fresh text.
  template <class Describe>
  std::string Described(Describe describe) {
    const u32 out = env.Alloc(2048);
    g.Write<u8>(out, 0);
    describe(out);
    return Read(out);
  }

  // A leaf under `handle` in the handle table; `stale` leaves the leaf with
  // another handle of its own.
  u32 HandleLeaf(u32 handle, u32 value, bool stale = false, u32 category = 0) {
    constexpr u32 kManagedSize = 96;  // room for the category and handle words
    const u32 leaf = world.Alloc(world.ArenaOf(heap), kManagedSize);
    for (u32 b = 0; b < kManagedSize; b += 4) g.Write<u32>(leaf + b, 0);
    g.Write<u32>(leaf, script::testing::kLeafVtable);
    g.Write<u32>(leaf + script::testing::kLeafValue, value);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), leaf);
    g.Write<u32>(leaf + 68, stale ? handle + 0x10000 : handle);
    g.Write<u32>(leaf + 56, category);
    if (category != 0) world.shared_base_objects.insert(leaf);
    return leaf;
  }
  // A counted array of 8-byte pairs opening with these handles.
  u32 Pairs(const std::vector<u32>& handles) {
    const u32 data = env.Alloc(4 + 8 * static_cast<u32>(handles.size())) + 4;
    g.Write<u32>(data - 4, 0xC0000000 | static_cast<u32>(handles.size()));
    for (u32 i = 0; i < handles.size(); ++i) {
      g.Write<u32>(data + 8 * i, handles[i]);
      g.Write<u32>(data + 8 * i + 4, 0x900 + i);
    }
    return data;
  }
  // The sized pass `pass` over an empty block, which must leave the writer's
  // next word in the stream.
  template <class Pass>
  std::vector<std::string> SizedEvents(Pass pass) {
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_NE(handle, 0u);
    log.events.clear();
    pass(handle);
    EXPECT_EQ(NextWord(handle), kMarker) << "the pass ends at the block end";
    Close(handle);
    return log.events;
  }
  // A host routine (object, stream, heap) -> result at a spare fixture address.
  u32 HostLoad(u32 (*load)(Guest&, u32, u32, u32)) {
    return env.AddFake().Does([this, load](PPCContext& c, u8*) { c.r3.u64 = load(g, c.r3.u32, c.r4.u32, c.r5.u32); }).address();
  }
  // The obsolete block of an old version: a nested chunk and a word.
  static void ObsoleteBlock(Writer& w) {
    const size_t nested = w.Begin(2);
    w.Word(0xDEADBEEF);
    w.End(nested);
    w.Word(0xDEADBEEF);
  }

  std::map<u32, float> leaf_values;
  u32 op = 0;
  u32 report = 0;
  u32 next_text = 0x82050000;
};

// The world of the holder, selected-source, kind and bit-set ops: their
// records' vtables, a live and a stale handle (leaves 70 and 80), and a
// creator of Class645 at a spare address (its own has no known address).
inline constexpr u32 kHolderVtable = 0x8200D4C4, kRecord308Vtable = 0x8200DA28, kRecord645Vtable = 0x8200D6D8;
inline constexpr u32 kLiveHandle = 0x00010007, kStaleHandle = 0x00010008;

class HolderAndSourceOpsTest : public RecordOpsTest {
 protected:
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{kSlotVtable, "slot"}, {kRefVtable, "ref"}, {kHolderVtable, "holder"}, {kRecord308Vtable, "c308"},
            {kRecord645Vtable, "c645"}};
  }
  void SetUp() override {
    RecordOpsTest::SetUp();
    live = HandleLeaf(kLiveHandle, 70);
    HandleLeaf(kStaleHandle, 80, /*stale=*/true);
    create645 = 0x822130E8;  // Class645's creator
  }
  u32 New(u32 creator, u32 owner = 0x5555) { return op = env.Call<u32>(creator, heap, owner); }

  u32 live = 0;
  u32 create645 = 0;
};

}  // namespace corvale::guest::script::oplike::testing
