// The shader-parameter binding program over a render context and a view of
// distinct values: every source on both stages against a host reference,
// the texture sources through recording binders, the skipped ids, masks,
// null lists, the stale view and ranges past their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

namespace gfx = console::gfx;
using Reg = std::array<u32, 4>;
using guest::testing::FakeFunction;

constexpr u32 kRun = AddressOf(guest::render::routine::ShaderParamProgramRun);
// The title's zero is 0.0625 here and its one is 1.5. A lane that must come from title memory
// therefore differs from one filled with a literal 0 or 1.
constexpr float kC0c = 0.0625f, kC10 = 1.5f, kC1a40 = 1.0f / 128.0f, kC1d20 = 0.75f, kC23fc = 0.001f;
constexpr u32 kFirst = 10;  // the ranges' first register
constexpr u32 kGuard = 0xDEAD0000;

u32 Bits(float f) { return std::bit_cast<u32>(f); }

// A test sets the shared range record with Range, fills both register banks with Guard, calls Run
// and collects the changed registers with Written. Reference and SlotOf give the expected values
// out of the same guest memory. Guard has to precede each Run whose registers are compared,
// because earlier writes would otherwise still show.
class ShaderParamProgramTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    math::testing::BindMathRuntimeFakes(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, kC0c);
    env.PutTitle<float>(guest::core::title::kFloatOne, kC10);
    env.PutTitle<float>(guest::core::title::kByteToUnit, kC1a40);
    env.PutTitle<float>(guest::core::title::kDepthBias1, kC1d20);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, kC23fc);
    // Three lanes of ones and a zero fourth lane make a mask that keeps x, y and z and clears w.
    for (u32 i = 0; i < 3; ++i) env.PutTitle<u32>(guest::core::title::kLaneMask + 4 * i, 0xFFFFFFFF);
    env.PutTitle<u32>(guest::core::title::kLaneMask + 12, 0);
    device = env.Alloc(gfx::kDeviceRecordSize);
    gfx::InitializeDeviceRecord(g, device);
    g.Write<u32>(guest::core::title::kGraphicsDevice, device);

    context = env.Alloc(sizeof(RenderContext));
    view = env.Alloc(sizeof(CameraView) + 64);
    for (u32 at = 18192; at < 19380; at += 4) g.Write<float>(context + at, Distinct(at));
    // The offset of 7 makes a view word differ from the context word at the same offset, so a read
    // from the wrong block is noticed. The 64 bytes past the view are filled as well, and the
    // first word there is later checked for stray writes.
    for (u32 at = 0; at < sizeof(CameraView) + 64; at += 4) g.Write<float>(view + at, Distinct(at + 7));
    g.Write<s32>(context + 18192, 640);
    g.Write<s32>(context + 18196, 360);
    // Twelve vectors are laid out, but a count word of 2 asks for two entries of four, so the last
    // four vectors would expose a copy that runs too long.
    registers = env.Alloc(16 * 12);
    for (u32 i = 0; i < 48; ++i) g.Write<float>(registers + 4 * i, Distinct(5000 + 4 * i));
    g.Write<u32>(context + 19056, registers);
    g.Write<u32>(context + 19060, 2);
    for (u32 k = 0; k < 4; ++k) g.Write<u32>(context + 18768 + 4 * k, 0x50000010 + 0x10 * k);
    g.Write<u32>(context + 24, 0x51000000);
    g.Write<u32>(context + 28, 0x52000000);
    g.Write<u32>(context + 19068, 0x53000000);
    g.Write<u8>(context + 19312, 1);
    g.Write<u32>(context + 19264, 0x00770033);
    for (const u32 slot : {0u, 18656u, 19120u, 19376u}) g.Write<u32>(context + slot, 0);

    g.Write<u32>(view, 0);
    for (u32 i = 0; i < 4; ++i) g.Write<s32>(view + 8 + 4 * i, std::array<s32, 4>{8, 4, 320, 200}[i]);
    g.Write<u32>(view + 496, 0x11C2F380);

    bind_slot = &env.FakeAt(AddressOf(guest::platform::routine::RenderTextureBindToSlot), "slot");
    builtin = &env.FakeAt(AddressOf(guest::platform::routine::BindBuiltinTexture), "builtin");
    stock = &env.FakeAt(AddressOf(guest::platform::routine::BindPreviousFrontBuffer), "stock");
    filtered = &env.FakeAt(AddressOf(guest::platform::routine::BindFilteredTexture), "filtered");
    linked = &env.FakeAt(AddressOf(guest::platform::routine::BindEnvSlotTexture), "linked");
    object_bind = &env.AddFake("object bind");
    constants = &env.AddFake("constants");
    texture_a = Object(0x00010005, 19, object_bind->address());
    texture_b = Object(0x00020006, 19, object_bind->address());
    texture_c = Object(0x00030007, 19, object_bind->address());
    resource = Object(0x00040008, 15, constants->address());
    g.Write<u32>(context + 18656, 0x00010005);
    g.Write<u32>(context + 19376, resource);
    // The low half of a handle picks the table slot and the whole handle must match the object
    // found there. 0x00090006 picks slot 6, which holds 0x00020006, so source 81 falls back to the
    // handle at services + 112. Source 82 reads the matching handle at view + 604.
    g.Write<u32>(view + 600, 0x00090006);  // slot 6 holds another handle: stale
    g.Write<u32>(view + 604, 0x00020006);
    const u32 services = env.Alloc(128);
    g.Write<u32>(services + 112, 0x00030007);
    g.Write<u32>(guest::core::title::kSceneServices, services);
    // The context points to a holder, the holder to an array, and the array has its count at -4.
    // Sources 66 to 69 read elements 0 to 3: element 0 is a texture, element 1 is 0, and elements
    // 2 and 3 lie past the count of 2.
    holder = env.Alloc(4);
    holder_array = env.Alloc(16) + 4;
    g.Write<u32>(holder_array - 4, 2);
    g.Write<u32>(holder_array, 0x5400AA00);
    g.Write<u32>(holder_array + 4, 0);
    g.Write<u32>(holder, holder_array);
    g.Write<u32>(context + 19120, holder);
    range = env.Alloc(4);
  }

  // The values are multiples of 1/16 from 0.5 to 13.625, so they are exact in a float and not
  // zero. Since 211 is prime, 211 words in a row have different magnitudes. For at = 12, 444 % 211
  // = 22 gives 1.875, and 12 / 4 divides by 3, so the result is -1.875.
  static float Distinct(u32 at) {
    const float v = 0.5f + static_cast<float>((at * 37) % 211) / 16.0f;
    return (at / 4) % 3 == 0 ? -v : v;
  }
  // A managed object {vtable, ..., handle at +68} whose table slot holds `fn`.
  u32 Object(u32 handle, u32 slot, u32 fn) {
    const u32 object = env.Alloc(128), vtable = env.Alloc(4 * 24);
    g.Write<u32>(object, vtable);
    g.Write<u32>(vtable + 4 * slot, fn);
    g.Write<u32>(object + 68, handle);
    // The table is indexed by the low 16 bits alone, while the full handle sits in the object at
    // +68. Two handles with the same low half therefore share a slot, and the later object
    // replaces the earlier one.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }

  // A typed list of records {0, source, 0, range}.
  u32 List(std::initializer_list<u32> sources) {
    // Each record stores the address of the range, not its contents. A later call to Range changes
    // lists that already exist, while assigning a new block to range affects only lists built
    // afterwards.
    const u32 list = env.Alloc(4 + 12 * static_cast<u32>(sources.size())) + 4;
    g.Write<u32>(list - 4, 0xC0000000 | static_cast<u32>(sources.size()));  // header bits are not the count
    u32 r = 0;
    for (const u32 s : sources) {
      g.Write<u16>(list + 12 * r + 4, static_cast<u16>(s));
      g.Write<u32>(list + 12 * r + 8, range);
      ++r;
    }
    return list;
  }
  void Run(u8 stage, u32 mask, s32 count, std::initializer_list<u32> lists) {
    const u32 table = env.Alloc(4 * static_cast<u32>(lists.size()) + 4);
    u32 i = 0;
    for (const u32 l : lists) g.Write<u32>(table + 4 * i++, l);
    env.Call(kRun, context, view, u32{stage}, mask, count, table);
  }
  void Range(u32 first, u32 count) {
    g.Write<u16>(range, static_cast<u16>(first));
    g.Write<u16>(range + 2, static_cast<u16>(count));
  }
  u32 Register(u32 bank, u32 index, u32 lane) {
    return g.Read<u32>(device + offsetof(gfx::DeviceRecord, float_constants) + 16 * (bank + index) + 4 * lane);
  }
  // All 2048 words of the two banks get a value of their own, so a register copied from another
  // register is seen as changed too.
  void Guard() {
    for (u32 i = 0; i < 512 * 4; ++i) {
      g.Write<u32>(device + offsetof(gfx::DeviceRecord, float_constants) + 4 * i, kGuard + i);
    }
  }
  // The registers of the bank that differ from the guard.
  std::map<u32, Reg> Written(u32 bank_of_interest) {
    std::map<u32, Reg> out;
    for (u32 bank : {0u, 256u}) {
      for (u32 r = 0; r < 256; ++r) {
        Reg v;
        bool changed = false;
        for (u32 l = 0; l < 4; ++l) {
          v[l] = Register(bank, r, l);
          changed |= v[l] != kGuard + 4 * (bank + r) + l;
        }
        // Writes to the other bank are kept under keys from 1000 up. A stray write to register 10
        // there appears as 1010 and makes the comparison with the expected map fail.
        if (changed) out[bank == bank_of_interest ? r : 1000 + r] = v;
      }
    }
    return out;
  }
  Reg At(u32 address) {
    return {g.Read<u32>(address), g.Read<u32>(address + 4), g.Read<u32>(address + 8), g.Read<u32>(address + 12)};
  }
  std::vector<Reg> Block(u32 address, u32 n) {
    std::vector<Reg> out;
    for (u32 i = 0; i < n; ++i) out.push_back(At(address + 16 * i));
    return out;
  }
  float F(u32 address) { return g.Read<float>(address); }
  std::array<float, 4> V(u32 address) { return {F(address), F(address + 4), F(address + 8), F(address + 12)}; }
  static Reg R(float x, float y, float z, float w) { return {Bits(x), Bits(y), Bits(z), Bits(w)}; }
  static float Dot3(std::array<float, 4> a, std::array<float, 4> b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
  // x r0 + y r1 + z r2 (+ r3), products rounded before each sum.
  std::array<float, 4> Rows(std::array<float, 4> v, u32 m) {
    std::array<float, 4> t;
    for (u32 l = 0; l < 4; ++l) t[l] = (v[0] * F(m + 4 * l) + v[1] * F(m + 16 + 4 * l)) + v[2] * F(m + 32 + 4 * l);
    return t;
  }
  // The frame holds three axis rows and, at +48, its origin. A point is made relative to the
  // origin first, but a direction is not, since moving the frame must not change it. The w lane
  // takes the title's zero in both cases.
  Reg InFrame(std::array<float, 4> p, bool point) {
    const u32 f = context + 18416;
    std::array<float, 4> d = p;
    if (point) {
      for (u32 l = 0; l < 4; ++l) d[l] = p[l] - F(f + 48 + 4 * l);
    }
    return R(Dot3(V(f), d), Dot3(V(f + 16), d), Dot3(V(f + 32), d), kC0c);
  }
  // A matrix built by guest routines into scratch memory.
  std::vector<Reg> Matrix(const std::function<void(u32)>& build) {
    const u32 out = env.Alloc(64);
    build(out);
    return Block(out, 4);
  }
  // Matrices are built with the guest's own routines because registers are compared bit for bit,
  // and a host product with another order of sums could differ in the last bit.
  void Multiply(u32 out, u32 a, u32 b) { env.Call(AddressOf(guest::math::routine::Mat44Multiply), out, a, b); }
  void Invert(u32 out, u32 m) { env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, m); }

  std::vector<Reg> Reference(u32 id);

  u32 device = 0, context = 0, view = 0, registers = 0, range = 0, holder = 0, holder_array = 0;
  u32 texture_a = 0, texture_b = 0, texture_c = 0, resource = 0;
  FakeFunction *bind_slot = nullptr, *builtin = nullptr, *stock = nullptr, *filtered = nullptr, *linked = nullptr,
               *object_bind = nullptr, *constants = nullptr;
};

// The value each constant source builds (one register for a vector, four
// for a matrix); empty for the plain slots and the texture sources.
std::vector<Reg> ShaderParamProgramTest::Reference(u32 id) {
  const u32 rc = context, v = view;
  const u32 f = rc + 18416;
  switch (id) {
    case 9:
      return Matrix([&](u32 out) {
        const u32 w = env.Alloc(64), m = env.Alloc(64);
        env.Call(AddressOf(guest::platform::routine::BuildViewportMatrix), v + 8, w);
        Multiply(m, v + 304, w);
        Invert(out, m);
      });
    case 10: {
      // With the fixture's fill, a = 10.375 and b = -12.9375, so the register is (2.5625,
      // -12.9375, -10.375, 0.0625).
      const float a = F(v + 60), b = F(v + 44);
      return {R(-a - b, b, -a, kC0c)};
    }
    case 11: return Matrix([&](u32 out) { Multiply(out, rc + 18352, v + 368); });
    case 12:
      return Matrix([&](u32 out) {
        const u32 m = env.Alloc(64);
        for (u32 r = 0; r < 4; ++r) {
          // The first three rows are the axes of the context's frame, but the last row is the
          // view's vector at +288, not the frame's own origin. Only x, y and z are copied; w is
          // the title's zero for an axis and its one for the position.
          const u32 row = r < 3 ? f + 16 * r : v + 288;
          for (u32 l = 0; l < 3; ++l) g.Write<u32>(m + 16 * r + 4 * l, g.Read<u32>(row + 4 * l));
          g.Write<float>(m + 16 * r + 12, r < 3 ? kC0c : kC10);
        }
        Multiply(out, m, v + 368);
      });
    case 14: return Matrix([&](u32 out) { Multiply(out, rc + 18352, v + 432); });
    case 15:
      return Matrix([&](u32 out) {
        const u32 scratch = env.Alloc(64), pairs = env.Alloc(16);
        // The first pair is two title zeros and the second is the title constant 0.75 divided by
        // the context's width and height: 0.75 / 640 = 0.001171875 and 0.75 / 360. The guest
        // routine takes the two pairs by address.
        for (u32 l = 0; l < 4; ++l) {
          g.Write<float>(pairs + 4 * l, std::array<float, 4>{kC0c, kC0c, kC1d20 / 640.0f, kC1d20 / 360.0f}[l]);
        }
        const u32 near = env.Call<u32>(AddressOf(guest::render::routine::Mat44RowDotNear), v + 32);
        env.Call(AddressOf(guest::render::routine::BuildViewportProjection), out, scratch, v + 240, v + 240, v + 32,
                 near & 0xFF, pairs, pairs + 8);
      });
    case 16: return Matrix([&](u32 out) { Invert(out, v + 432); });
    case 17:
      return Matrix([&](u32 out) {
        // The inverses are multiplied in reverse order, which makes this the inverse of source
        // 14's product. Inverting that product directly would round differently, so the two steps
        // must stay separate.
        const u32 a = env.Alloc(64), b = env.Alloc(64);
        Invert(a, v + 432);
        Invert(b, rc + 18352);
        Multiply(out, a, b);
      });
    case 19: {
      // The first byte of the word goes to w and the other three to x, y and z. The scale is 1 /
      // 128, so a byte of 128 gives 1.0.
      const auto byte = [&](u32 i) { return static_cast<float>(g.Read<u8>(v + 496 + i)) * kC1a40; };
      return {R(byte(1), byte(2), byte(3), byte(0))};
    }
    case 20: {
      // The test is on the size of the span, but the signed span is what divides. Near 3 and far 1
      // give 1.5 / -2 = -0.75, while a span of 0 is replaced by 0.001.
      const float near = F(v + 500), d = F(v + 504) - near;
      return {R(near, kC10 / (std::fabs(d) > kC23fc ? d : kC23fc), kC0c, kC0c)};
    }
    case 21: return {InFrame(V(rc + 18576), true)};
    case 22: {
      auto t = Rows(V(rc + 18576), v + 432);
      for (u32 l = 0; l < 4; ++l) t[l] = t[l] + F(v + 480 + 4 * l);
      return {R(t[0], t[1], t[2], t[3])};
    }
    case 23: {
      const auto p = V(rc + 18576);
      return {R(p[0], p[1], p[2], kC0c)};
    }
    case 24: return {InFrame(V(rc + 18592), false)};
    case 25: {
      const auto t = Rows(V(rc + 18592), v + 432);
      // A direction takes no translation, so the title's zero is added to x, y and z. Only the w
      // lane of the matrix's last row, at view + 492, is still added. Leaving out the 0.0625 terms
      // would change the expected bits.
      return {R(t[0] + kC0c, t[1] + kC0c, t[2] + kC0c, t[3] + F(v + 492))};
    }
    case 30:
    case 31: {
      const auto a = V(rc + (id == 30 ? 18608 : 18624));
      const float s = F(rc + 18544);
      return {R(a[0] * s, a[1] * s, a[2] * s, a[3] * s)};
    }
    case 34:
      return {Matrix([&](u32 out) {
                env.Call(AddressOf(guest::render::routine::Mat44TransformVec3), out, rc + 18640, f);
              })[0]};
    case 35: {
      // This is a plane: its normal goes through the three axis rows, and the new distance is the
      // old one at +18652 plus the dot product of the matrix's last row with the turned normal.
      // The normal must be transformed first.
      const auto n = Rows(V(rc + 18640), v + 432);
      return {R(n[0], n[1], n[2], Dot3(V(v + 480), n) + F(rc + 18652))};
    }
    case 50: return {InFrame(V(v + 288), true)};
    case 51: return {InFrame(V(v + 256), false)};
    case 61: return {R(F(rc + 19088), kC0c, kC0c, kC0c)};
    case 62: return {R(F(rc + 19092), kC0c, kC0c, kC0c)};
    case 63: {
      const float s = F(rc + 19096);
      return {R(s, kC10 / (kC10 - s), kC0c, kC0c)};
    }
    case 76: return {R(kC0c, kC0c, kC0c, kC0c)};  // no object holds the linked handle: K0
    case 77: return {R(640.0f, 360.0f, kC10 / 640.0f, kC10 / 360.0f)};
    case 78:
    case 79:
      return {Matrix([&](u32 out) {
                env.Call(AddressOf(guest::platform::routine::SelectSettingsVector), id - 78, rc + 19040, out);
              })[0]};
    case 83: return {R(F(v + 596), kC0c, kC0c, kC0c)};
    default: return {};
  }
}

// The slots that the plain sources deliver from.
std::optional<u32> SlotOf(u32 id, u32 context, u32 view) {
  static const std::map<u32, u32> kContext = {
      {0, 18480}, {1, 18496}, {2, 18512}, {3, 18528}, {5, 18544}, {6, 19168}, {7, 19072}, {8, 18288},
      {13, 18352}, {18, 19248}, {26, 18672}, {27, 18688}, {28, 19296}, {29, 19328}, {32, 18560}, {36, 18640},
      {42, 18784}, {43, 18848}, {44, 18912}, {45, 18976}, {46, 19200}, {47, 19216}, {48, 19232}, {49, 19152},
      {52, 18704}, {53, 19040}, {64, 19104}, {73, 19184}, {80, 19280}};
  static const std::map<u32, u32> kView = {{70, 528}, {71, 544}, {72, 560}};
  if (auto it = kContext.find(id); it != kContext.end()) return context + it->second;
  if (auto it = kView.find(id); it != kView.end()) return view + it->second;
  return std::nullopt;
}

// The texture binds a source makes: (fake, its r3.. arguments).
using Bind = std::pair<std::string, std::vector<u64>>;

TEST_F(ShaderParamProgramTest, EverySourceOnBothStagesWithRangesOfOneAndFour) {
  const u64 rc = context, v = view;
  const u64 s = kFirst;
  const std::map<u32, std::vector<Bind>> binds = {
      {33, {{"object bind", {texture_a, rc, s}}}},
      {37, {{"slot", {rc, 0x50000010, s, 0}}}},
      {38, {{"slot", {rc, 0x50000020, s, 0}}}},
      {39, {{"slot", {rc, 0x50000030, s, 0}}}},
      {40, {{"slot", {rc, 0x50000040, s, 0}}}},
      {41, {{"slot", {rc, 0x50000010, s, 0}}}},
      {54, {{"slot", {rc, 0x52000000, s, 0}}}},
      {55, {{"slot", {rc, 0x53000000, s, 0}}}},
      {56, {{"slot", {rc, 0x51000000, s, 0}}}},
      {57, {{"slot", {rc, 0x51000000, s, 1}}}},
      {58, {{"slot", {rc, 0x51000000, s, 2}}}},
      {59, {{"slot", {rc, 0x51000000, s, 3}}}},
      {60, {{"slot", {rc, 0x51000000, s, 4}}}},
      {65, {{"constants", {resource, 1, range, 0}}}},
      {66, {{"filtered", {0x5400AA00, rc, s}}}},
      {67, {{"builtin", {s, 0, 0}}}},  // element 1 is 0
      {68, {{"builtin", {s, 0, 0}}}},  // past the count
      {69, {{"builtin", {s, 0, 0}}}},
      {74, {{"stock", {s}}}},
      {75, {{"linked", {rc, v, s, 0x00770033}}}},
      {81, {{"object bind", {texture_c, rc, s}}}},  // the stale handle falls back to the default object's
      {82, {{"object bind", {texture_b, rc, s}}}},
  };
  FakeFunction* fakes[] = {bind_slot, builtin, stock, filtered, linked, object_bind, constants};
  const std::vector<u32> guards = {g.Read<u32>(context + 19376 + 4), g.Read<u32>(view + sizeof(CameraView))};
  for (u32 id = 0; id < 84; ++id) {
    for (const u8 stage : {u8{1}, u8{0}}) {
      for (const u32 count : {1u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "source " << id << " stage " << int{stage} << " count " << count);
        Range(kFirst, count);
        Guard();
        // Calls pile up in the fakes over the whole loop, so the sizes are noted here and only
        // later calls are compared.
        std::map<std::string, size_t> before;
        for (FakeFunction* fake : fakes) before[fake->name()] = fake->calls().size();
        Run(stage, 1, 1, {List({id})});

        std::vector<Reg> want;
        if (const auto slot = SlotOf(id, context, view)) {
          // A slot near the block's end (19380) delivers what is left of it.
          const u32 left = *slot < view ? (context + 19380 - *slot) / 16 : count;
          want = Block(*slot, std::min(count, left));
        } else if (id == 4) {
          want = Block(registers, 8);  // two entries of four, whatever the range asks
        } else {
          want = Reference(id);
          if (want.size() > count) want.resize(count);
        }
        std::map<u32, Reg> expected;
        for (u32 i = 0; i < want.size(); ++i) expected[kFirst + i] = want[i];
        EXPECT_EQ(Written(stage != 0 ? 0 : 256), expected);

        std::vector<Bind> got;
        for (FakeFunction* fake : fakes) {
          for (size_t c = before[fake->name()]; c < fake->calls().size(); ++c) {
            const auto& r = fake->calls()[c].r;
            // Only the registers that carry arguments of the called routine are compared; the ones
            // after them may hold leftovers.
            const size_t n = fake == linked || fake == bind_slot || fake == constants ? 4 : fake == stock ? 1 : 3;
            got.emplace_back(fake->name(), std::vector<u64>(r.begin(), r.begin() + n));
          }
        }
        std::vector<Bind> want_binds;
        if (auto it = binds.find(id); it != binds.end()) want_binds = it->second;
        if (id == 65) want_binds[0].second[1] = stage;
        EXPECT_EQ(got, want_binds);
      }
    }
  }
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(context + 19376 + 4), g.Read<u32>(view + sizeof(CameraView))}), guards);
}

TEST_F(ShaderParamProgramTest, SkippedIdsMasksAndNullLists) {
  Range(kFirst, 1);
  Guard();
  // Ids 84 and 0xFFFF are skipped and the next record still runs.
  Run(1, 1, 1, {List({84, 0xFFFF, 5})});
  EXPECT_EQ(Written(0), (std::map<u32, Reg>{{kFirst, At(context + 18544)}}));

  // Count 3, mask 0b101: lists 0 and 2 run; a null list and list 32 up never do.
  const u32 l0 = List({0}), l1 = List({1});
  Range(kFirst, 1);
  // The third list needs a range of its own, so the shared one is put aside while that list is
  // built. Lists 0 and 1 aim at the same register: if the clear mask bit were ignored, list 1
  // would overwrite what list 0 wrote.
  const u32 range_b = range;
  range = env.Alloc(4);
  Range(kFirst + 1, 1);
  const u32 l2b = List({2});
  range = range_b;
  Guard();
  Run(1, 0b101, 3, {l0, l1, l2b});
  EXPECT_EQ(Written(0), (std::map<u32, Reg>{{kFirst, At(context + 18480)}, {kFirst + 1, At(context + 18512)}}));
  Guard();
  Run(1, 0xFFFFFFFF, 3, {0, 0, 0});
  Run(1, 0xFFFFFFFF, 0, {l0});
  Run(1, 0xFFFFFFFF, -1, {l0});
  EXPECT_TRUE(Written(0).empty());
}

TEST_F(ShaderParamProgramTest, AStaleViewIsUpdatedOnceBeforeTheSourcesThatReadIt) {
  // The fake does the one thing the program depends on, clearing bit 0x4 of the view's first word.
  // In each list below the same source comes twice, and the second must find the bit clear and
  // make no further update. The change from 0x105 to 0x101 shows that the other bits survive.
  FakeFunction& update = env.FakeAt(AddressOf(guest::world::routine::UpdateMatrices)).Does([](PPCContext& c, u8* b) {
    Guest gg(c, b);
    gg.Write<u32>(c.r3.u32, gg.Read<u32>(c.r3.u32) & ~4u);
  });
  Range(kFirst, 1);
  for (const u32 id : {9u, 11u, 12u, 14u, 16u, 17u, 22u, 25u, 35u}) {
    SCOPED_TRACE(id);
    g.Write<u32>(view, 0x00000105);
    const size_t before = update.calls().size();
    Run(1, 1, 1, {List({id, id, 13})});
    EXPECT_EQ(update.calls().size(), before + 1);
    EXPECT_EQ(g.Read<u32>(view), 0x00000101u);
  }
  // The sources that read only +32, +240 and the other fields make no test.
  g.Write<u32>(view, 0x4);
  Run(1, 1, 1, {List({10, 15, 19, 20, 50, 51, 70, 83})});
  EXPECT_EQ(g.Read<u32>(view), 0x4u);
  EXPECT_EQ(update.calls().size(), 9u);
}

TEST_F(ShaderParamProgramTest, DepthSpanEdges) {
  Range(kFirst, 1);
  struct Row {
    const char* name;
    u8 select;
    float near, far;
    Reg want;
  };
  const float a60 = F(view + 60);
  // With the select byte at 0 the view's 2 and 9 are ignored and near becomes -10.375, the negated
  // word at view + 60. The other two rows read the depths at +500 and +504.
  const Row rows[] = {
      {"the context's pair: near -v60, smallest span", 0, 2.0f, 9.0f, R(-a60, kC10 / kC23fc, kC0c, kC0c)},
      {"equal depths: smallest span", 1, 3.0f, 3.0f, R(3.0f, kC10 / kC23fc, kC0c, kC0c)},
      {"a negative span stays signed", 1, 3.0f, 1.0f, R(3.0f, kC10 / -2.0f, kC0c, kC0c)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g.Write<u8>(context + 19312, r.select);
    g.Write<float>(view + 500, r.near);
    g.Write<float>(view + 504, r.far);
    Guard();
    Run(0, 1, 1, {List({20})});
    EXPECT_EQ(Written(256), (std::map<u32, Reg>{{kFirst, r.want}}));
  }
}

TEST_F(ShaderParamProgramTest, RangesPastTheirValueAreCut) {
  struct Row {
    const char* name;
    u32 id, first, count;
    u32 entries;  // source 4's count word
    std::vector<Reg> want;
  };
  // Slot 80 starts at 19280, and (19380 - 19280) / 16 gives six registers. From register 254 only
  // two are left in the bank. For source 4, four times 0x40000001 would wrap to 4 in 32 bits, but
  // registers 250 to 255 need six, so the limit must be applied without that wrap.
  const Row rows[] = {
      {"a vector delivers one register", 10, kFirst, 9, 0, {}},
      {"a matrix four", 16, kFirst, 30, 0, {}},
      {"a slot stops at the block's end", 80, kFirst, 40, 0, Block(context + 19280, 6)},
      {"a view slot at the view's end", 72, kFirst, 60, 0, Block(view + 560, 22)},
      {"the bank's end cuts a slot", 42, 254, 4, 0, Block(context + 18784, 2)},
      {"a first register past the bank delivers nothing", 0, 300, 1, 0, {}},
      {"source 4: a huge count word is cut to the bank", 4, 250, 1, 0x40000001, Block(registers, 6)},
      {"source 4: a zero word takes the range's count", 4, kFirst, 3, 0, Block(registers, 3)},
      {"source 4: a negative word takes the range's count", 4, kFirst, 2, 0x80000000, Block(registers, 2)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Range(r.first, r.count);
    g.Write<u32>(context + 19060, r.entries);
    Guard();
    Run(1, 1, 1, {List({r.id})});
    std::vector<Reg> want = r.want;
    if (r.id == 10) want = Reference(10);
    if (r.id == 16) want = Reference(16);
    std::map<u32, Reg> expected;
    for (u32 i = 0; i < want.size(); ++i) expected[r.first + i] = want[i];
    EXPECT_EQ(Written(0), expected);
  }
}

TEST_F(ShaderParamProgramTest, MissingTexturesAndObjects) {
  Range(kFirst, 1);
  for (u32 k = 0; k < 4; ++k) g.Write<u32>(context + 18768 + 4 * k, 0);
  g.Write<u32>(context + 19068, 0);
  g.Write<u32>(context + 24, 0);
  g.Write<u32>(context + 28, 0);
  // The low half still finds texture_a in slot 5, whose handle is 0x00010005, so only the
  // comparison of the full handle keeps source 33 from binding it. Source 81 still has its stale
  // handle, and with no services object there is no fallback either.
  g.Write<u32>(context + 18656, 0x00110005);  // stale
  g.Write<u32>(view + 604, 0);
  g.Write<u32>(context + 19376, 0);
  g.Write<u32>(guest::core::title::kSceneServices, 0);
  g.Write<u32>(context + 19120, 0);
  Run(1, 1, 1, {List({33, 37, 38, 39, 40, 41, 55, 65, 81, 82})});
  EXPECT_TRUE(bind_slot->calls().empty());
  EXPECT_TRUE(object_bind->calls().empty());
  EXPECT_TRUE(constants->calls().empty());
  // 54 and 56-60 bind a 0 texture; 66-69 a built-in one without a holder.
  Run(1, 1, 1, {List({54, 56, 60, 66})});
  // Unlike sources 37 to 41 and 55, which skip a 0 texture, sources 54, 56 and 60 pass it on. The
  // last argument of 4 marks the third call as source 60's.
  ASSERT_EQ(bind_slot->calls().size(), 3u);
  for (const auto& c : bind_slot->calls()) EXPECT_EQ(c.r[1], 0u);
  EXPECT_EQ(bind_slot->calls()[2].r[3], 4u);
  EXPECT_EQ(builtin->calls().size(), 1u);
}

// Source 76 is the level of the environment slot that the context's linked
// handle owns, and K0 when the handle owns none or the view masks it.
TEST_F(ShaderParamProgramTest, TheLinkedFloatIsTheLevelOfTheLinkedHandlesSlot) {
  constexpr u32 kHandle = 0x00770033, kSlot = 2;
  const u32 object = env.Alloc(160);
  // The handle is the one SetUp stored at context + 19264. It leads to this object, the object's
  // word at +128 names slot 2, and the level is read from the record 112 * 2 = 224 bytes into the
  // table.
  g.Write<u32>(object + 68, kHandle);
  g.Write<u32>(object + 128, kSlot);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), object);
  const u32 record = guest::core::title::kRecords + 112 * kSlot;
  g.Write<float>(record + 72, 0.8125f);
  struct Row {
    const char* name;
    u32 owner, view_word;
    float level;
  };
  // The level is delivered only if the record's owner equals the whole handle. 0x00780033 shares
  // the low half with the linked handle and still gets the title's zero. The first row's view word
  // has other bits set, so only bit 0x2 masks the slot.
  for (const Row& r : {Row{"owned", kHandle, 0x414C0000, 0.8125f}, Row{"masked by the view's bit 0x2", kHandle, 0x2, kC0c},
                       Row{"the slot owned by another handle", 0x00780033, 0, kC0c}}) {
    SCOPED_TRACE(r.name);
    g.Write<u32>(record + 64, r.owner);
    g.Write<u32>(view + 4, r.view_word);
    Range(kFirst, 1);
    Guard();
    Run(1, 1, 1, {List({76})});
    EXPECT_EQ(Written(0), (std::map<u32, Reg>{{kFirst, R(r.level, kC0c, kC0c, kC0c)}}));
  }
}

// Each product is rounded before it is summed: inputs where one fused step
// would keep the product's low bits.
TEST_F(ShaderParamProgramTest, ProductsAreRoundedBeforeEachSum) {
  const float a = 1.0f + 0x1p-12f;  // a * a = 1 + 2^-11 + 2^-24, half an ulp above 1 + 2^-11
  // The tie rounds to the even neighbour, so a * a becomes 1 + 2^-11 and the sum is exactly 2^-11.
  // A fused step would keep the extra 2^-24. The assertion below also makes sure that the host did
  // not fuse this reference value itself.
  const float separate = (a * a) + -1.0f;
  ASSERT_NE(separate, qel::FusedMultiplyAdd(a, a, -1.0f));
  Range(kFirst, 1);
  // 22: P.x M.r0 + P.y M.r1 + P.z M.r2 + M.r3, with M = v 432.
  const std::array<float, 4> p = {a, 1.0f, 0.0f, 0.0f};
  // The x lane reduces to a * a + 1 * -1 + 0, which is the sum prepared above. The last row is
  // cleared as well, because source 22 adds it. The view's stale bit is clear here, so the matrix
  // is used as written.
  for (u32 l = 0; l < 4; ++l) {
    g.Write<float>(context + 18576 + 4 * l, p[l]);
    g.Write<float>(view + 432 + 4 * l, l == 0 ? a : 0.0f);
    g.Write<float>(view + 448 + 4 * l, l == 0 ? -1.0f : 0.0f);
    g.Write<float>(view + 464 + 4 * l, 0.0f);
    g.Write<float>(view + 480 + 4 * l, 0.0f);
  }
  // 24: F.r0 . D with F.r0 = (a, -1, 0).
  for (u32 l = 0; l < 4; ++l) {
    // Source 24 reaches the same sum through a dot product, with a * a from the x lanes and 1 * -1
    // from the y lanes. Being a direction, it needs no origin to be cleared.
    g.Write<float>(context + 18592 + 4 * l, p[l]);
    g.Write<float>(context + 18416 + 4 * l, std::array<float, 4>{a, -1.0f, 0.0f, 0.0f}[l]);
  }
  Guard();
  Run(1, 1, 1, {List({22})});
  EXPECT_EQ(Register(0, kFirst, 0), Bits(separate));
  Guard();
  Run(1, 1, 1, {List({24})});
  EXPECT_EQ(Register(0, kFirst, 0), Bits(separate));
}

}  // namespace
}  // namespace corvale::guest::render
