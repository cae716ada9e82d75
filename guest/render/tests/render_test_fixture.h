#pragma once

// The fixture of the render-side class tests: fakes at the routines the code
// under test calls (recording into one journal), descriptors, creation
// contexts and the core runtime's real type registry.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_classes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render::testing {

using core::TypeDescriptor;

inline constexpr u32 kIsKindOf = AddressOf(guest::core::routine::IsKindOf);
inline constexpr u32 kRegisterType = AddressOf(guest::core::routine::RegisterType);
inline constexpr u32 kFindHeap = AddressOf(guest::core::routine::FindHeapForPointer);
inline constexpr u32 kAtExit = 0x822DDE20;  // the C runtime's at-exit registration

inline std::string Hex(u32 v) {
  char text[12];
  std::snprintf(text, sizeof(text), "%08X", v);
  return text;
}

// A lazy getter's row, as its registration passes it.
struct GetterRow {
  u32 getter, cache, parent, id, flags, creator, name, sort, word_a, word_b;
};

class RenderTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override { F(kAtExit); }

  // The fake at an address, made once per test: the fixture has room for 64.
  guest::testing::FakeFunction& F(u32 at) {
    auto [it, made] = fakes.try_emplace(at, nullptr);
    if (made) it->second = &env.FakeAt(at);
    return *it->second;
  }
  guest::testing::FakeFunction& Answer(u32 at, u32 value) {
    return F(at).Does([value](PPCContext& c, u8*) { c.r3.u64 = value; });
  }
  // A fake that journals "NAME r3 r4 ..." for its first `args` registers and
  // then answers `result` (r3 left alone when none is given).
  guest::testing::FakeFunction& Track(u32 at, unsigned args, std::optional<u32> result = std::nullopt) {
    return F(at).Does([this, at, args, result](PPCContext& c, u8*) {
      std::string line = Hex(at);
      for (unsigned i = 0; i < args; ++i) line += " " + Hex(c.Gpr(3 + i).u32);
      journal.push_back(line);
      if (result) c.r3.u64 = *result;
    });
  }
  static std::string Line(u32 at, const std::vector<u32>& args) {
    std::string line = Hex(at);
    for (u32 a : args) line += " " + Hex(a);
    return line;
  }
  // A descriptor with the given flags and extra words.
  u32 Descriptor(u32 flags, u32 word_a = 0, u32 word_b = 0) {
    const u32 d = env.Alloc(sizeof(TypeDescriptor));
    g.At<TypeDescriptor>(d).flags = flags;
    g.At<TypeDescriptor>(d).word_a = word_a;
    g.At<TypeDescriptor>(d).word_b = word_b;
    return d;
  }
  // A creation context whose allocator answers `block` from slot 4.
  u32 Context(u32 block) {
    const u32 context = env.Alloc(64);
    const u32 allocator = env.Alloc(16);
    const u32 table = env.Alloc(32);
    g.Write<u32>(context + 40, allocator);
    g.Write<u32>(allocator, table);
    g.Write<u32>(table + 16, Track(0x82380000, 5, block).address());
    return context;
  }
  // Each entry continues in its target with the registers as they are.
  void ExpectThunksContinueInTheirTargets(std::span<const std::pair<u32, u32>> thunks) {
    for (const auto& [entry, target] : thunks) {
      auto& fake = Answer(target, 0x40C00000);
      ctx.r4.u64 = 0x4444;
      EXPECT_EQ(env.Call<u32>(entry, 0x40B00000u), 0x40C00000u) << Hex(entry);
      ASSERT_EQ(fake.calls().size(), 1u) << Hex(entry);
      EXPECT_EQ(fake.calls()[0].r[0], 0x40B00000u);
      EXPECT_EQ(fake.calls()[0].r[1], 0x4444u);
    }
  }
  // The getter registers its row under its parent once (the second call
  // registers nothing) and caches the descriptor; flags and words of 0 are
  // the parent's.
  void ExpectGetterRegistersItsRow(const GetterRow& c) {
    const u32 parent = env.Call<u32>(c.parent);
    ASSERT_NE(parent, 0u) << Hex(c.getter);
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u) << Hex(c.getter);
    const u32 count = TypeCount();
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    EXPECT_EQ(TypeCount(), count) << Hex(c.getter) << ": registered once";
    EXPECT_EQ(g.Read<u32>(c.cache), type) << Hex(c.getter);
    const TypeDescriptor& t = Type(type);
    const TypeDescriptor& p = Type(parent);
    EXPECT_EQ((std::vector<u32>{t.id, t.name, t.sort_text, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::vector<u32>{c.id, c.name, c.sort, c.creator, parent, c.word_a ? c.word_a : u32(p.word_a),
                                c.word_b ? c.word_b : u32(p.word_b), c.flags ? c.flags : u32(p.flags)}))
        << Hex(c.getter);
  }
  // A creator (context, owner) allocates `size` with `alignment` and
  // constructs the block with the owner; a failing arena constructs nothing.
  void ExpectCreatorConstructs(u32 creator, u32 size, u32 alignment, u32 constructor) {
    journal.clear();
    const u32 block = env.Alloc(size);
    Track(constructor, 2);
    EXPECT_EQ(env.Call<u32>(creator, Context(block), 0x0E0Eu), block) << Hex(creator);
    ASSERT_EQ(journal.size(), 2u) << Hex(creator);
    EXPECT_TRUE(journal[0].ends_with(" " + Hex(size) + " " + Hex(alignment) + " 00000000 00000000")) << journal[0];
    EXPECT_EQ(journal[1], Line(constructor, {block, 0x0E0E})) << Hex(creator);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(creator, Context(0), 0x0E0Eu), 0u) << Hex(creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(creator) << ": nothing constructed";
  }
  u32 TypeCount() { return g.Read<u32>(guest::core::title::kTypeCount); }
  const TypeDescriptor& Type(u32 d) { return g.At<TypeDescriptor>(d); }

  std::vector<std::string> journal;
  std::map<u32, guest::testing::FakeFunction*> fakes;
};

}  // namespace corvale::guest::render::testing
