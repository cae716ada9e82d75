#pragma once

// What the element stream tests share: live objects in the handle table whose
// persistent id (id_a XOR id_b) the object reference coding sends and finds
// again, a stream over a zeroed buffer, the core's writers and readers of
// single values, and streams cut at a bit length.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/routines.h"
#include "guest/script/tests/sync_fixture.h"

namespace corvale::guest::script::testing {

class ElementStreamTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    PutSyncTitleData(env);
    F(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8*) {
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    // Objects are Class7ABC85D2s (nodes with an id table at +96) unless a
    // test puts them in `other_class`.
    F(AddressOf(guest::script::routine::Class7ABC85D2DynamicCast)).Does([this](PPCContext& c, u8*) {
      if (other_class.count(c.r3.u32) != 0) c.r3.u64 = 0;
    });
    stream = NewStream(env, g, kBytes);
    buffer = g.Read<u32>(stream);
  }

  // A live object of `bytes` with handle index `index` and persistent id
  // `id` (0: no id), found again by its id.
  u32 Live(u32 index, u32 id = 0, u32 bytes = 512) {
    const u32 object = env.Alloc(bytes);
    std::memset(g.Host(object), 0, bytes);
    g.At<core::ManagedObject>(object).handle = 0x00A50000 | index;
    g.At<core::ManagedObject>(object).id_a = id ^ 0x5A5A0000;
    g.At<core::ManagedObject>(object).id_b = 0x5A5A0000;
    g.At<core::ManagedObject>(object).flags = core::kObjectFromRecord;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    if (id != 0) by_id[id] = object;
    return object;
  }
  u32 Handle(u32 object) { return g.At<core::ManagedObject>(object).handle; }
  // A counted array of words; `flags` go into the top bits of the count word.
  u32 Array(const std::vector<u32>& words, u32 flags = 0) {
    const u32 block = env.Alloc(8 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()) | flags);
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }

  s32 Cursor() { return g.At<core::BitStream>(stream).cursor; }
  void Rewind() { g.At<core::BitStream>(stream).cursor = 0; }
  void Clear() {
    std::memset(g.Host(buffer), 0, kBytes);
    ResetStream(g, stream, buffer, kBytes);
  }
  Ptr<core::BitStream> S() { return Ptr<core::BitStream>(stream); }
  void PutBit(u32 bit) { g.Call(core::routine::BitStreamPutBit, S(), static_cast<u8>(bit)); }
  void PutU32(u32 value, s32 bits = 32) { g.Call(core::routine::BitStreamWriteU32, S(), value, bits, u8{1}); }
  void PutFloat(float value) { g.Call(core::routine::BitStreamWriteFloat, S(), value, u8{1}); }
  void PutRef(u32 object) {
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, object != 0 ? Handle(object) : 0);
    g.Call(core::routine::BitStreamWriteObjectRef, slot, S());
  }
  u32 Bit() { return core::ReadRawBit(g, S()); }
  u32 U32(s32 bits = 32) {
    const u32 out = env.Alloc(4);
    g.Call(core::routine::BitStreamReadU32, S(), out, bits, u8{1});
    return g.Read<u32>(out);
  }
  std::vector<u32> Bits(s32 count) {
    std::vector<u32> out;
    for (s32 i = 0; i < count; ++i) out.push_back(Bit());
    return out;
  }

  // The first `bits` bits of what the stream holds now, as a stream of
  // ceil(bits / 8) bytes whose later bits are 0, with the bytes past it
  // `fill`; the cursor at 0.
  void CutAt(const std::vector<u8>& data, s32 bits, u8 fill) {
    const s32 bytes = (bits + 7) / 8;
    std::memset(g.Host(buffer), fill, kBytes);
    std::memcpy(g.Host(buffer), data.data(), static_cast<size_t>(bytes));
    if (bits % 8 != 0) g.Write<u8>(buffer + static_cast<u32>(bytes - 1), data[bytes - 1] & ((1u << (bits % 8)) - 1));
    ResetStream(g, stream, buffer, bytes);
  }
  std::vector<u8> Data() { return std::vector<u8>(g.Host(buffer), g.Host(buffer) + kBytes); }

  static constexpr u32 kBytes = 1024;
  u32 stream = 0, buffer = 0;
  std::map<u32, u32> by_id;
  std::set<u32> other_class;
};

}  // namespace corvale::guest::script::testing
