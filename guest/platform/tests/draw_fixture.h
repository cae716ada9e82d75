#pragma once

// A guest world for the draw-path tests: the graphics device record in guest
// memory with an empty call log, the dynamic ring's globals and stream
// tables as title data, and helpers for counted arrays and virtual tables.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/frame_end.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform::testing {

namespace gfx = console::gfx;
using guest::testing::FakeFunction;

class DrawTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kDevice = 0x40100000;

  void SetUp() override {
    gfx::ClearCallLog();
    gfx::InitializeDeviceRecord(g, kDevice);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
  }

  // Stream tables A (alignment), B and C (size) of the title image.
  void PutStreamTables(std::initializer_list<u32> a, std::initializer_list<u32> b, std::initializer_list<u32> c) {
    u32 i = 0;
    for (u32 v : a) env.PutTitle<u32>(guest::platform::title::kStreamTableA + 4 * i++, v);
    i = 0;
    for (u32 v : b) env.PutTitle<u32>(guest::platform::title::kStreamTableB + 4 * i++, v);
    i = 0;
    for (u32 v : c) env.PutTitle<u32>(guest::platform::title::kStreamTableC + 4 * i++, v);
  }

  // A counted array of `count` elements of `size` bytes (zeroed); its count
  // word in front of the data.
  u32 CountedArray(u32 count, u32 size, u32 count_word_extra = 0) {
    const u32 block = env.Alloc(16 + count * size + 4);
    const u32 data = block + 16;
    g.Write<u32>(data - 4, count | count_word_extra);
    return data;
  }

  // An object whose virtual table has the given entries in slots 0...
  u32 ObjectWithVtable(std::initializer_list<u32> slots, u32 size = 256) {
    const u32 table = env.Alloc(4 * static_cast<u32>(slots.size()));
    u32 i = 0;
    for (u32 f : slots) g.Write<u32>(table + 4 * i++, f);
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, table);
    return object;
  }

  // The log's calls with the given name.
  static std::vector<gfx::GraphicsCall> Calls(const std::string& name) {
    std::vector<gfx::GraphicsCall> out;
    for (auto& call : gfx::CallLog()) {
      if (call.name == name) out.push_back(call);
    }
    return out;
  }
};

}  // namespace corvale::guest::platform::testing
