#pragma once

// The world of the camera query tests: objects whose nodes answer attach
// points from tables, element slots with fixed values, a synthetic camera
// stack block whose second stack's camera looks down its third axis, a
// frame with a caller record and an argument matrix, the title's constants
// at test values, and recording fakes for the reference evaluation, the
// Class67 reference and the view set-up.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/script/commands/position_queries.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands::testing {

using guest::testing::FakeFunction;
using Vec = std::array<float, 4>;
using Matrix = std::array<Vec, 4>;

inline u32 Bits(float f) { return std::bit_cast<u32>(f); }
inline float R(double x) { return static_cast<float>(x); }

// Title values of the tests.
inline constexpr float kZero = 0.0f, kOne = 1.0f, kDefault = -1.0f, kHalf = 0.5f, kSizeFactor = 1.1f;
inline constexpr float kAngleScale = 57.29578f, kWrapLow = 0.0f, kWrapPeriod = 360.0f, kRadians = 0.017453292f;
inline constexpr float kSineScale = 0.017453293f;
// The camera's view: world-to-clip x by kClipX, y by kClipY, depth by
// kClipZ plus kClipDepth, w = z + kClipW; the screen-space planes whose
// sums give the half sizes.
inline constexpr float kClipX = 2.0f, kClipY = 2.25f, kClipZ = 0.75f, kClipDepth = 0.125f, kClipW = 0.5f;
inline constexpr float kPlane2 = 640.3f, kPlane3 = 0.3f, kPlane4 = 333.7f, kPlane5 = 0.3f;
inline constexpr u32 kViewCode = 3;    // the second stack's camera
inline constexpr u32 kNoCamera = 9;    // a view code that selects none

class QueryTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kDefault);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kHalf);
    env.PutTitle<float>(guest::core::title::kFloatTwo, kSizeFactor);
    env.PutTitle<float>(guest::core::title::kMathConstInvAngleFactor, kAngleScale);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, kWrapLow);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, kWrapPeriod);
    env.PutTitle<float>(guest::math::title::kMathConstAngleFactor, kRadians);
    env.PutTitle<float>(title::kCircleSineScale, kSineScale);
    env.PutTitle<float>(guest::core::title::kCubeAngle, 90.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.001f);
    env.PutTitleText(guest::script::ops::title::kNameNumberFormat, "%s%d");
    // Sign mask, up vector and the two lane rotations (y, z, x) and (z, x, y).
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(guest::script::title::kSizedBoxSignMask + 4 * i, i < 3 ? 0x80000000u : 0u);
      env.PutTitle<float>(title::kCircleUp + 4 * i, i == 2 ? 1.0f : 0.0f);
    }
    const u8 yzx[16] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
    const u8 zxy[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(guest::core::title::kRotateZxy + i, yzx[i]);
      env.PutTitle<u8>(guest::core::title::kRotateYzx + i, zxy[i]);
    }

    // The reference's first word names its object.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "object ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::script::routine::OwnedRefGetAsClass67), "class67 ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::render::routine::CameraViewReset), "view reset").Does([this](PPCContext& c, u8*) { resets.push_back(c.r3.u32); });
    env.FakeAt(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), "view extents").Does([this](PPCContext& c, u8*) {
      extents_sources.push_back(c.r4.u32);
      extents_flags.push_back(g.Read<u32>(c.r3.u32));
      const float planes[4] = {kPlane2, kPlane3, kPlane4, kPlane5};
      for (u32 k = 0; k < 4; ++k) g.Write<float>(c.r3.u32 + 32 + 16 * (2 + k) + 12, planes[k]);
    });

    // Nodes: slot 36 answers the index of a name, slot 37 the matrix of an
    // index (identity rows at the origin for one it does not hold).
    node_vtable = env.Alloc(4 * 64);
    FakeFunction& by_name = env.AddFake("attach index");
    by_name.Does([this](PPCContext& c, u8*) {
      const u32 object = c.r3.u32 - 176;
      std::string name;
      for (u32 i = c.r4.u32; g.Read<u8>(i) != 0; ++i) name += static_cast<char>(g.Read<u8>(i));
      names_asked.push_back(name);
      const auto it = attach_names.find({object, name});
      c.r3.s64 = it == attach_names.end() ? -1 : it->second;
    });
    FakeFunction& matrix = env.AddFake("attach matrix");
    matrix.Does([this](PPCContext& c, u8*) {
      const u32 object = c.r3.u32 - 176;
      const s32 index = static_cast<s32>(c.r4.u32);
      indexes_asked.push_back({object, index});
      const auto it = attach_matrices.find({object, index});
      PutMatrix(c.r5.u32, it == attach_matrices.end() ? Identity({0, 0, 0, 1}) : it->second);
    });
    g.Write<u32>(node_vtable + 4 * 36, by_name.address());
    g.Write<u32>(node_vtable + 4 * 37, matrix.address());
    element_vtable = env.Alloc(4 * 16);
    FakeFunction& value = env.AddFake("element value");
    value.Does([this](PPCContext& c, u8*) {
      ++evaluations[c.r3.u32];
      c.f[1] = g.Read<float>(c.r3.u32 + 4);
    });
    g.Write<u32>(element_vtable + 4 * 13, value.address());

    // Five stacks; the second's camera sits at `eye` looking along +z.
    stacks = env.Alloc(elements::kCameraStackSize * elements::kCameraStackCount);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    camera = stacks + elements::kCameraStackSize + elements::kCameraStackRecord;
    PutVec(camera, eye);
    const u32 view = camera + 4544;
    Matrix clip{Vec{kClipX, 0, 0, 0}, Vec{0, kClipY, 0, 0}, Vec{0, 0, kClipZ, 1}, Vec{0, 0, kClipDepth, kClipW}};
    PutMatrix(view + offsetof(render::CameraView, world_to_clip), clip);
    PutMatrix(view + offsetof(render::CameraView, world_matrix), camera_axes);
    g.Write<float>(view + offsetof(render::CameraView, zoom_ratio), depth_scale);

    // A frame whose argument holds a matrix and whose caller record takes
    // the written results.
    frame = env.Alloc(32);
    frame_args = env.Alloc(32);
    result_record = env.Alloc(64);
    frame_matrix = env.Alloc(64);
    g.Write<u32>(frame + 12, frame_args);
    g.Write<u32>(frame + 16, result_record);
    g.Write<u32>(frame_args + 16, frame_matrix);
    PutMatrix(frame_matrix, frame_axes);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  }

  static Matrix Identity(Vec position) { return {Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, position}; }

  void PutVec(u32 at, const Vec& v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  Vec GetVec(u32 at) const {
    Vec v{};
    for (u32 i = 0; i < 4; ++i) v[i] = g.Read<float>(at + 4 * i);
    return v;
  }
  void PutMatrix(u32 at, const Matrix& m) {
    for (u32 r = 0; r < 4; ++r) PutVec(at + 16 * r, m[r]);
  }

  // A world object with the node table; its world matrix at +304.
  u32 NewObject(const Matrix& world = Identity({0, 0, 0, 1})) {
    const u32 object = env.Alloc(1024);
    g.Write<u32>(object + 176, node_vtable);
    PutMatrix(object + 304, world);
    return object;
  }
  void AddPoint(u32 object, const std::string& name, s32 index, const Matrix& m) {
    if (!name.empty()) attach_names[{object, name}] = index;
    attach_matrices[{object, index}] = m;
  }
  // An element slot whose element evaluates to the value.
  u32 Element(float value) {
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, element_vtable);
    g.Write<float>(element + 4, value);
    return element;
  }
  void SetName(u32 at, const std::string& text) {
    for (u32 i = 0; i < 40; ++i) g.Write<u8>(at + i, 0);
    for (u32 i = 0; i < text.size(); ++i) g.Write<u8>(at + i, static_cast<u8>(text[i]));
    g.Write<u16>(at + 36, static_cast<u16>(text.size()));
  }
  void NoFrame() { g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0); }

  // Three-component dot product, each step rounded to single.
  static float Dot3(const Vec& a, const Vec& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
  // The same products and sums kept in double until the end.
  static float Dot3Wide(const Vec& a, const Vec& b) {
    return R((static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1]) + static_cast<double>(a[2]) * b[2]);
  }
  static Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
  static Vec Rows(const Matrix& m, const Vec& v) { return {Dot3(m[0], v), Dot3(m[1], v), Dot3(m[2], v), v[3]}; }
  static Vec Flip(const Vec& v) { return {-v[0], -v[1], -v[2], v[3]}; }

  std::vector<u32> resets, extents_sources, extents_flags;
  std::vector<std::string> names_asked;
  std::vector<std::pair<u32, s32>> indexes_asked;
  std::map<std::pair<u32, std::string>, s32> attach_names;
  std::map<std::pair<u32, s32>, Matrix> attach_matrices;
  std::map<u32, int> evaluations;
  u32 node_vtable = 0, element_vtable = 0, stacks = 0, camera = 0;
  u32 frame = 0, frame_args = 0, result_record = 0, frame_matrix = 0;
  Vec eye{1.25f, -2.5f, -3.0f, 1};
  float depth_scale = 3.3f;
  Matrix camera_axes{Vec{0.6f, 0.8f, 0, 0}, Vec{-0.8f, 0.6f, 0, 0}, Vec{0, 0, 1, 0}, Vec{9, 9, 9, 1}};
  Matrix frame_axes{Vec{0, 1, 0, 0}, Vec{-1, 0, 0, 0}, Vec{0, 0, 1, 0}, Vec{7.3f, -1.1f, 2.9f, 1}};
};

}  // namespace corvale::guest::script::commands::testing
