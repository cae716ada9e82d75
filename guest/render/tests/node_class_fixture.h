#pragma once

// The guest fixture of the node class tests: the title's float constants, a
// journal of calls that fakes note, objects entered in the handle table and
// blocks filled with a pattern, so that bytes a routine must not write show.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render::testing {

using guest::testing::FakeFunction;

inline constexpr u8 kFill = 0xA5;

class NodeClassFixture : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  // A fake that notes "name" and its first `words` argument registers.
  FakeFunction& Note(u32 address, const std::string& name, int words = 1) {
    return env.FakeAt(address, name).Does([this, name, words](PPCContext& c, u8*) { NoteCall(c, name, words); });
  }
  void NoteCall(const PPCContext& c, const std::string& name, int words) {
    const u32 r[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32};
    std::string line = name;
    for (int k = 0; k < words; ++k) line += " " + Hex(r[k]);
    journal.push_back(line);
  }
  static std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
  }
  static std::string Line(const std::string& name, std::initializer_list<u32> words) {
    std::string line = name;
    for (const u32 w : words) line += " " + Hex(w);
    return line;
  }
  // A block of `size` bytes filled with `fill`.
  u32 Filled(u32 size, u8 fill = kFill) {
    const u32 at = env.Alloc(size);
    for (u32 k = 0; k < size; ++k) g.Write<u8>(at + k, fill);
    return at;
  }
  // A block whose byte k is (k * 7 + seed) & 0xFF: every byte tells where it came from.
  u32 Patterned(u32 size, u8 seed) {
    const u32 at = env.Alloc(size);
    for (u32 k = 0; k < size; ++k) g.Write<u8>(at + k, static_cast<u8>(k * 7 + seed));
    return at;
  }
  // An object of `size` bytes entered in the handle table under index | 0x10000.
  u32 Live(u32 index, u32 size = 320) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, 0x00010000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  // A counted array of `count` elements of `size` bytes (zeroed); the data address.
  u32 Array(u32 count, u32 size) {
    const u32 data = env.Alloc(4 + count * size + 12) + 4;
    g.Write<u32>(data - 4, count);
    return data;
  }
  // Bytes [from, to) of a and b are equal / differ from each fill.
  void ExpectBytes(u32 a, u32 b, u32 from, u32 to, const char* what) {
    for (u32 k = from; k < to; ++k) ASSERT_EQ(g.Read<u8>(a + k), g.Read<u8>(b + k)) << what << " +" << k;
  }
  void ExpectFill(u32 at, u32 from, u32 to, u8 fill, const char* what) {
    for (u32 k = from; k < to; ++k) ASSERT_EQ(g.Read<u8>(at + k), fill) << what << " +" << k;
  }
  std::vector<std::string> journal;
};

}  // namespace corvale::guest::render::testing
