#pragma once

// The guest world of the object command tests: on top of the camera and
// dialog fixture's K0, K1 and handle table, object references that name
// objects by the address of their slot in the op, float parameters whose
// elements answer a value they hold, counted arrays and objects whose
// virtuals are recording fakes.
#include <map>
#include <vector>

#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands::testing {

class ObjectCommandTest : public CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    object_refs = &env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "object ref")
                       .Does([this](PPCContext& c, u8*) {
                         const auto it = named.find(c.r3.u32);
                         c.r3.u64 = it == named.end() ? 0 : it->second;
                       });
    auto& evaluate = env.AddFake("value").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 4); });
    value_vtable = env.Alloc(4 * (kEvaluateSlot + 1));
    g.Write<u32>(value_vtable + 4 * kEvaluateSlot, evaluate.address());
  }

  // The object reference at `slot` names `object` (0: nothing).
  void Names(u32 slot, u32 object) { named[slot] = object; }
  // The slots whose references were evaluated since the last ForgetEvaluated,
  // with the flag each was given.
  std::vector<std::pair<u32, u32>> Evaluated() const {
    std::vector<std::pair<u32, u32>> out;
    const auto& calls = object_refs->calls();
    for (size_t i = evaluated_mark; i < calls.size(); ++i)
      out.push_back({static_cast<u32>(calls[i].r[0]), static_cast<u32>(calls[i].r[1])});
    return out;
  }
  void ForgetEvaluated() { evaluated_mark = object_refs->calls().size(); }
  // A float parameter at `slot` whose element answers `value`.
  void SetValue(u32 slot, float value) {
    const u32 element = env.Alloc(8);
    g.Write<u32>(element, value_vtable);
    g.Write<float>(element + 4, value);
    g.Write<u32>(slot, element);
  }
  // A counted array holding `words`, followed by a word that a read past its
  // end would take for an element: a record that is marked (u16 +56 bit 0x1)
  // and in state 2 (+216).
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    if (past_end == 0) {
      past_end = env.Alloc(256);
      g.Write<u16>(past_end + 56, 1);
      g.Write<u32>(past_end + 216, 2);
    }
    g.Write<u32>(block + 4 + 4 * static_cast<u32>(words.size()), past_end);
    return block + 4;
  }
  // A virtual table whose slots `slots` go to the given functions.
  u32 Vtable(std::initializer_list<std::pair<u32, u32>> slots) {
    const u32 vtable = env.Alloc(4 * 48);
    for (const auto& [slot, function] : slots) g.Write<u32>(vtable + 4 * slot, function);
    return vtable;
  }

  guest::testing::FakeFunction* object_refs = nullptr;
  std::map<u32, u32> named;
  size_t evaluated_mark = 0;
  u32 value_vtable = 0;
  u32 past_end = 0;
};

}  // namespace corvale::guest::script::commands::testing
