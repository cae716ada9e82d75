#pragma once

// The loading world of the op tests: op objects in the script heap and the
// chunk pieces every op archive is made of (the op base level, member chunks
// and object records of the leaf class).
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::ops::testing {

using script::testing::kLeafClassId;
using script::testing::kLeafValue;
using script::testing::Writer;

inline constexpr u32 kMarker = 0x5E5E5E5E;

class OpLoadTest : public script::testing::ScriptLoadTest {
 protected:
  // A zeroed op of `size` bytes in the heap with its vtable and owner, the
  // element slots unset and the array or list owner words at `owned` + 4.
  u32 NewOp(u32 size, u32 vtable, std::initializer_list<u32> slots, std::initializer_list<u32> owned = {}) {
    const u32 op = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(op + b, 0);
    g.Write<u32>(op, vtable);
    g.Write<u32>(op + 4, 0x4444);
    for (u32 slot : slots) g.Write<u32>(op + slot, op | 1);
    for (u32 at : owned) g.Write<u32>(op + at + 4, op);
    return op;
  }
  // Runs the load at `at` over an archive of one op chunk of `version`
  // (the op base level, then `body`) followed by a marker, which the load
  // must leave next in the stream.
  u32 Load(u32 at, u32 op, u32 version, const std::function<void(Writer&, u32)>& body, u32 with_heap = 0) {
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    OpBase(w);
    body(w, version);
    w.End(c);
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_NE(handle, 0u);
    const u32 result = env.Call<u32>(at, op, handle, with_heap != 0 ? with_heap : heap);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    return result;
  }
  // The leaf value of the element a slot owns, or 0.
  u32 Value(u32 op, u32 at) {
    const u32 e = g.Read<u32>(op + at);
    return e != 0 && (e & 1) == 0 ? g.Read<u32>(e + kLeafValue) : 0;
  }
  // The leaf deletions logged so far, in order.
  std::vector<std::string> Deletions() {
    std::vector<std::string> out;
    for (const std::string& e : log.events) {
      if (e.find("deleted") != std::string::npos) out.push_back(e);
    }
    return out;
  }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0}); }

  // The op base level: its nested root chunk and the disabled bool.
  static void OpBase(Writer& w) {
    const size_t c = w.Begin(3);
    w.End(w.Begin(1));
    w.Byte(0);
    w.End(c);
  }
  // An object record: the leaf's class id and its chunk.
  static void LeafObject(Writer& w, u32 value) {
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }
  // A member chunk holding a leaf, or no object.
  static void MemberChunk(Writer& w, u32 value) {
    const size_t c = w.Begin(1);
    LeafObject(w, value);
    w.End(c);
  }
  static void NoMemberChunk(Writer& w) {
    const size_t c = w.Begin(1);
    w.Word(core::kNoClassId);
    w.End(c);
  }
};

}  // namespace corvale::guest::script::ops::testing
