#pragma once

// The guest world of the dialog, look and reference command tests: the
// title's K0 and K1 at test values (so that a stray 0.0 or 1.0 shows), a
// synthetic camera stack block, live objects in the handle table and
// elements whose evaluate virtual answers a float or an object.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands::testing {

inline constexpr float kK0 = -0.125f;
inline constexpr float kK1 = 0.75f;
inline constexpr u32 kGlobalLayer = guest::core::title::kWaitScreenSource;
inline constexpr u32 kRecordLayer = 6192;
inline constexpr u32 kEvaluateSlot = 13;

class CameraDialogTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    stacks = env.Alloc(elements::kCameraStackCount * elements::kCameraStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  }
  u32 Slot(u32 i) const { return stacks + elements::kCameraStackSize * i; }
  u32 Record(u32 i) const { return Slot(i) + elements::kCameraStackRecord; }

  // An object that the handle table gives for `handle`.
  u32 LiveObject(u32 handle, u32 size = 1024) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  // An element whose evaluate virtual answers `value` in f1 (and `object` in
  // r3), noting each evaluation.
  u32 Element(double value, u32 object = 0) {
    auto& evaluate = env.AddFake("evaluate").Does([this, value, object](PPCContext& c, u8*) {
      evaluated.push_back(c.r3.u32);
      c.f[1] = value;
      c.r3.u64 = object;
    });
    const u32 vtable = env.Alloc(4 * (kEvaluateSlot + 1));
    g.Write<u32>(vtable + 4 * kEvaluateSlot, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }
  // A running script frame with its context and result record.
  void EnterFrame() {
    frame = env.Alloc(32);
    frame_context = env.Alloc(32);
    results = env.Alloc(128);
    for (u32 i = 0; i < 28; i += 4) g.Write<u32>(frame_context + i, 0xC0DE0000 + i);
    g.Write<u32>(frame + 12, frame_context);
    g.Write<u32>(frame + 16, results);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  }

  u32 stacks = 0;
  u32 frame = 0, frame_context = 0, results = 0;
  std::vector<u32> evaluated;
};

}  // namespace corvale::guest::script::commands::testing
