// A view's projection from its extents (transformed, overridden or not), the
// draw-entry chain through recording materials and stand-ins, the object
// layer callback and the marker list's shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

namespace pr = guest::platform::routine;
namespace rr = guest::render::routine;

// Shared base for the tests below: puts known values into the title's float constants and offers
// Watch, which replaces a routine by a fake that logs its name. Tests compare the log to check
// which routines ran and in what order.
class EffectDrawsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.25f);
    // The 7 here and the 9 below are odd values chosen to stand out: they reach the projection
    // unchanged as its first two arguments.
    env.PutTitle<float>(guest::effects::title::kExtentProjectionBase, 7.0f);
    env.PutTitle<float>(guest::render::title::kDefaultFarDepth, 9.0f);
    console::gfx::ClearCallLog();
  }
  // The name is logged before the optional action runs. The action supplies outputs the caller
  // needs, such as sizes written through pointers, and must not assume that the real routine did
  // anything.
  void Watch(u32 address, std::string name, std::function<void(PPCContext&, u8*)> also = nullptr) {
    env.FakeAt(address).Does([this, name, also](PPCContext& c, u8* b) {
      log.push_back(name);
      if (also) also(c, b);
    });
  }
  std::vector<std::string> log;
};

// ---------------------------------------------------------------------------
// View projection

TEST_F(EffectDrawsTest, ProjectionTakesTheExtentsTheFlagsAndTheOverrideAsk) {
  std::vector<float> values;
  u32 transform_rows = 0;
  Watch(AddressOf(guest::objects::routine::CameraViewCopyFrom), "copy");
  // The two scalers use different arithmetic so that the result tells which one ran: this one
  // doubles, 640 to 1280, while the cover one adds 1, 100 to 101.
  Watch(AddressOf(rr::ScaleSizeToDisplay), "display", [](PPCContext& c, u8* b) {
    Guest(c, b).Write<s32>(c.r5.u32, static_cast<s32>(c.r3.u32) * 2);
    Guest(c, b).Write<s32>(c.r6.u32, static_cast<s32>(c.r4.u32) * 2);
  });
  Watch(AddressOf(guest::objects::routine::ScaleToCover), "cover", [](PPCContext& c, u8* b) {
    Guest(c, b).Write<s32>(c.r5.u32, static_cast<s32>(c.r3.u32) + 1);
    Guest(c, b).Write<s32>(c.r6.u32, static_cast<s32>(c.r4.u32) + 1);
  });
  // Captures the six float arguments and the matrix address; the transform fake then checks that
  // it is handed that same matrix.
  Watch(AddressOf(guest::math::routine::OrthoFrustumPlanes), "planes", [&](PPCContext& c, u8*) {
    values.clear();
    for (int i = 1; i <= 6; ++i) values.push_back(static_cast<float>(c.f[i]));
    transform_rows = c.r3.u32;
  });
  Watch(AddressOf(rr::SetTransform), "transform", [&](PPCContext& c, u8*) { EXPECT_EQ(c.r4.u32, transform_rows); });
  Watch(AddressOf(rr::SetWorldMatrix), "world", [&](PPCContext& c, u8* b) {
    EXPECT_EQ(c.r5.u32 & 0xFF, 1u);
    EXPECT_EQ(Guest(c, b).Read<float>(c.r4.u32), 1.0f) << "the constant rows";
  });
  const u32 view = env.Alloc(812), settings = env.Alloc(0x50);
  g.Write<s32>(settings + 0x44, 100);
  g.Write<s32>(settings + 0x48, 50);
  struct Case {
    const char* name;
    u32 flags;
    bool settings;
    u8 enabled, transform;
    float a, b;
  };
  // The override needs a settings pointer, its enable byte and flag 0x01 clear; otherwise the
  // view's own extents are used. Flag 0x40 doubles own extents but not an override, which follows
  // its own transform byte: 100 by 50 becomes 101 by 51.
  const Case cases[] = {
      {"own extents", 0x02, false, 0, 0, 640, 480},
      {"transformed", 0x40, false, 0, 0, 1280, 960},
      {"override", 0x00, true, 1, 0, 100, 50},
      {"override transformed", 0x40, true, 1, 1, 101, 51},
      {"override disabled", 0x00, true, 0, 1, 640, 480},
      {"override ignored", 0x01, true, 1, 1, 640, 480},
  };
  for (const Case& c : cases) {
    // Rewritten for each case because the routine changes the flags word.
    g.Write<u32>(view, c.flags);
    g.Write<s32>(view + 16, 640);
    g.Write<s32>(view + 20, 480);
    g.Write<u32>(guest::core::title::kCameraSettings, c.settings ? settings : 0);
    g.Write<u8>(settings + 0x40, c.enabled);
    g.Write<u8>(settings + 0x41, c.transform);
    log.clear();
    env.Call(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), view, 0u);
    // For 640 by 480 the planes are 640 * -0.25 = -160, 640 * 0.5 = 320, 480 * 0.5 = 240 and 480 *
    // -0.25 = -120. The vertical pair is in the opposite order to the horizontal one.
    EXPECT_EQ(values, (std::vector<float>{7, 9, c.a * -0.25f, c.a * 0.5f, c.b * 0.5f, c.b * -0.25f})) << c.name;
    EXPECT_EQ(log.back(), "world") << c.name;
    // Bit 0x02 is cleared by the call, as the first case, which starts with it set, shows; the
    // other flag bits have to survive.
    EXPECT_EQ(g.Read<u32>(view) & 0x02, 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(view) & ~0x02u, c.flags & ~0x02u) << c.name;
  }
  log.clear();
  // Here the second argument is a source view instead of 0; the copy has to come first, since the
  // extents are read from the view being filled.
  env.Call(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), view, view + 400);
  EXPECT_EQ(log.front(), "copy") << "a source view is copied first";
}

// ---------------------------------------------------------------------------
// Draw-entry chains

class EntryChainTest : public EffectDrawsTest {
 protected:
  // Replaces the routines called for each entry with recorders. The base setup has to run first,
  // since it supplies the float constants and clears the graphics call log.
  void SetUp() override {
    EffectDrawsTest::SetUp();
    // Does no sorting: it stores sorted_first through the head pointer, so a test decides which
    // chain is walked afterwards.
    Watch(AddressOf(pr::SortDrawChain), "sort", [this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, sorted_first);
    });
    Watch(AddressOf(rr::DrawEntrySetWorldParams), "world params");
    Watch(AddressOf(pr::DrawCommandSubmit), "command", [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // Eight arguments of the submit call, in recorded order: geometry, the entry's three bytes,
      // the second object, the pass, the change flags and the entry's word at +48. The last two
      // are read from the stack at r1 + 84 and r1 + 92. They are also written through r3, so that
      // the record is filled for whatever reads it later.
      const u32 words[8] = {c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32, c.r5.u32,
                            guest.Read<u32>(c.r1.u32 + 84), guest.Read<u32>(c.r1.u32 + 92)};
      for (u32 i = 0; i < 8; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, words[i]);
      commands.push_back(std::vector<u32>(words, words + 8));
    });
    Watch(AddressOf(pr::ApplyA), "A", [this](PPCContext& c, u8*) { blocks.push_back(c.r4.u32); });
    Watch(AddressOf(pr::ApplyB), "B", [this](PPCContext& c, u8*) { blocks.push_back(c.r4.u32); });
    Watch(AddressOf(rr::BindDrawItemState), "bind");
    Watch(AddressOf(pr::DrawQueueRunBucket), "bucket", [this](PPCContext& c, u8*) {
      buckets.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    });
    context = env.Alloc(19408);
    // The four cached words start with a value that is not their reset value, so a reset that did
    // not happen is noticed.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(context + 19352 + 4 * i, 0x1234);
    pass = env.Alloc(64);
  }
  // A material whose virtual slots 19 and 20 are logged; slot 19 sets its
  // word +0xF0 to the next of `words` when given.
  u32 Material(const std::string& name, std::vector<u32> words) {
    const u32 material = env.Alloc(256), table = env.Alloc(4 * 21);
    g.Write<u32>(material, table);
    // Shared ownership lets the counter outlive this function, because the fake that uses it is
    // called later. Once words runs out, +0xF0 keeps its last value.
    auto calls = std::make_shared<size_t>(0);
    g.Write<u32>(table + 4 * 19, env.AddFake().Does([this, name, words, calls, material](PPCContext& c, u8* b) {
      log.push_back(name + " prepare");
      if (*calls < words.size()) Guest(c, b).Write<u32>(material + 0xF0, words[(*calls)++]);
    }).address());
    g.Write<u32>(table + 4 * 20, env.AddFake().Does([this, name](PPCContext&, u8*) { log.push_back(name + " draw"); }).address());
    return material;
  }
  // Builds one 56-byte chain entry. The second object at +4 and the flags at +12 and +16 stay 0
  // unless a test sets them; 0xFF at +45 means no stage slot, and next is the following entry,
  // with 0 ending the chain.
  u32 Entry(u32 material, u32 geometry, u32 next = 0) {
    const u32 entry = env.Alloc(56);
    g.Write<u32>(entry, geometry);
    g.Write<u32>(entry + 8, material);
    g.Write<u8>(entry + 42, 4);
    g.Write<u8>(entry + 43, 5);
    g.Write<u8>(entry + 44, 6);
    g.Write<u8>(entry + 45, 0xFF);
    g.Write<u32>(entry + 48, 0x05E7);
    g.Write<u32>(entry + 52, next);
    return entry;
  }
  u32 Draw(u32 first, u8 use_slots, u8 sort_first) {
    return env.Call<u32>(AddressOf(guest::effects::routine::DrawEntryChain), context, first, pass, u32{use_slots},
                         u32{sort_first});
  }
  // The last argument of each logged graphics call, which is the value the state was set to.
  std::vector<u32> StateValues() const {
    std::vector<u32> values;
    for (const auto& call : console::gfx::CallLog()) values.push_back(call.args.back());
    return values;
  }
  std::vector<std::vector<u32>> commands, buckets;
  std::vector<u32> blocks;
  u32 context = 0, pass = 0, sorted_first = 0;
};

TEST_F(EntryChainTest, EmptyChainOnlyResetsTheCachedState) {
  EXPECT_EQ(Draw(0, 1, 0), 0u);
  // With no entries the closing reset still runs: one apply of a null block, then the cached words
  // go to 0, 0, 0xFFFFFFFF, 0xFFFFFFFF.
  EXPECT_EQ(log, (std::vector<std::string>{"B"}));
  EXPECT_EQ(blocks, (std::vector<u32>{0}));
  const u32 reset[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(context + 19352 + 4 * i), reset[i]) << i;
}

TEST_F(EntryChainTest, EntriesDrawWithChangeFlagsStatesAndBuckets) {
  // Both materials have 1 in the word at +0xF0 when first drawn, so going from a to b changes the
  // material but not the word.
  const u32 a = Material("a", {1, 2}), b = Material("b", {});
  g.Write<u32>(b + 0xF0, 1);
  const u32 geometry = env.Alloc(160), second = env.Alloc(96);
  g.Write<u8>(geometry + 0x84, 1);
  // An entry without geometry still prepares, submits and draws, but binds no item state, sets no
  // graphics state and runs no buckets.
  const u32 e3 = Entry(b, 0);                 // no geometry
  const u32 e2 = Entry(a, geometry, e3);
  const u32 e1 = Entry(a, geometry, e2);
  g.Write<u32>(e1 + 12, 1);                   // world parameters first
  g.Write<u32>(e1 + 16, 0x0400);              // state flag by the entry
  g.Write<u32>(e2 + 4, second);
  g.Write<u32>(second + 92, 0x20);            // state flag by the second object
  g.Write<u8>(e2 + 45, 3);                    // a stage slot
  g.Write<u8>(e3 + 45, 2);
  // The faked sort starts the chain at e2, so e1 with its world parameters is skipped in the first
  // run.
  sorted_first = e2;
  EXPECT_EQ(Draw(e1, 1, 1), e2) << "the sorted chain's first entry";
  // Sorted: e2, e3 (e1 is no longer reached from e2).
  EXPECT_EQ(log, (std::vector<std::string>{"sort", "a prepare", "command", "A", "B", "bind", "a draw", "bucket",
                                           "bucket", "b prepare", "command", "A", "B", "b draw", "B"}));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::vector<u32>{geometry, 4, 5, 6, second, pass, 3, 0x05E7})) << "first: both changes";
  // The change flags combine 1 for a different word at +0xF0 and 2 for a different material. From
  // a to b, both with word 1, only 2 is set.
  EXPECT_EQ(commands[1][6], 2u) << "another material with the same word";
  // A gets the pass block at +8 and B the context block picked by the entry's stage slot, 16 bytes
  // each from +10340: slot 3 lies 48 bytes in. The final 0 is the closing reset.
  EXPECT_EQ(blocks, (std::vector<u32>{pass + 8, context + 10340 + 16 * 3, pass + 8, context + 10340 + 16 * 2, 0}));
  EXPECT_EQ(StateValues(), (std::vector<u32>{1}));
  EXPECT_EQ(buckets, (std::vector<std::vector<u32>>{{geometry, 4, 5}, {geometry, 4, 5}}));

  // Unsorted from e1 without stage slots: e1, e2 share material a, whose word
  // moved from 1 to 2: change flag 1 alone.
  log.clear();
  commands.clear();
  blocks.clear();
  console::gfx::ClearCallLog();
  // A fresh material is needed because a has already used the first of its two words; c gives 1
  // for e1 and 2 for e2.
  const u32 c = Material("c", {1, 2});
  g.Write<u32>(e1 + 8, c);
  g.Write<u32>(e2 + 8, c);
  // Clears the second object's flag so that e2 sets the state to 0, while e1 still asks for 1
  // through its own flag at +16.
  g.Write<u32>(second + 92, 0);
  EXPECT_EQ(Draw(e1, 0, 0), e1);
  EXPECT_EQ(log.front(), "world params");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0][6], 3u);
  EXPECT_EQ(commands[1][6], 1u);
  EXPECT_EQ(commands[2][6], 3u) << "material b, whose word 1 differs from c's 2";
  // With stage slots turned off, the slot bytes 3 and 2 in e2 and e3 are ignored, and B gets the
  // pass block just as A does.
  EXPECT_EQ(blocks, (std::vector<u32>{pass + 8, pass + 8, pass + 8, pass + 8, pass + 8, pass + 8, 0}));
  EXPECT_EQ(StateValues(), (std::vector<u32>{1, 0})) << "the entry's flag, then neither";
}

// ---------------------------------------------------------------------------
// Object layer callback

TEST_F(EffectDrawsTest, LayerParamsReachTheContextOnlyWhenAllThreeAgree) {
  u32 answer = 1;
  std::vector<u32> asked, handed;
  const u32 context = env.Alloc(19408), object = env.Alloc(640), hook = env.Alloc(8), table = env.Alloc(20);
  g.Write<u32>(hook, table);
  // Offset 16 is virtual slot 4 of the hook found at context + 19376. Its answer is the third
  // condition.
  g.Write<u32>(table + 16, env.AddFake().Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r4.u32);
    c.r3.u64 = answer;
  }).address());
  g.Write<u32>(context + 19376, hook);
  Watch(AddressOf(rr::ObjectLayerHandOverParams), "hand over", [&](PPCContext& c, u8*) {
    handed = {c.r3.u32, c.r4.u32, c.r5.u32};
  });
  struct Case {
    u32 context_flags, object_flags, answer;
    bool handed;
  };
  // 0x7FF sets every bit below 0x800, and object flags of 2 leave bit 0 clear, so the second and
  // third rows each fail on exactly one tested bit; the last fails on the hook's answer.
  const Case cases[] = {{0x800, 1, 1, true}, {0x7FF, 1, 1, false}, {0x800, 2, 1, false}, {0x800, 1, 0, false}};
  for (const Case& c : cases) {
    // Cleared so that a missing hand-over is seen as an empty list instead of the previous case's
    // values.
    handed.clear();
    g.Write<u32>(context + 19380, c.context_flags);
    g.Write<u32>(object + 4, c.object_flags);
    answer = c.answer;
    env.Call(AddressOf(guest::effects::routine::ApplyObjectLayerParams), 0u, context, object);
    EXPECT_EQ(handed, c.handed ? (std::vector<u32>{object + 616, context, object}) : std::vector<u32>{});
  }
  // Of the four cases, the first and last have both flags set, hence two questions.
  EXPECT_EQ(asked, (std::vector<u32>{object, object})) << "the hook is asked only when both flags are set";
}

// ---------------------------------------------------------------------------
// Marker list

class MarkerListTest : public EffectDrawsTest {
 protected:
  void SetUp() override {
    EffectDrawsTest::SetUp();
    // The two scales, 0.5 and 2, cancel out, so the alpha written is simply the marker's alpha
    // times the fade.
    env.PutTitle<float>(guest::core::title::kByteToUnit, 0.5f);
    env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 2.0f);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, -1.0f);
    env.PutTitle<float>(guest::core::title::kBoxHigh, 1.0f);
    env.PutTitle<float>(guest::effects::title::kMarkerHalfSize, 0.25f);
    // Different numbers in each component show which ones are used: the axis 0, 0, 1 lets through
    // only the offset's 3.
    const float p[4] = {1, 2, 3, 0}, q[4] = {0, 0, 1, 0};
    for (u32 l = 0; l < 4; ++l) {
      env.PutTitle<float>(guest::effects::title::kMarkerOffset + 4 * l, p[l]);
      env.PutTitle<float>(guest::world::title::kThirdUnitAxis + 4 * l, q[l]);
    }
    Watch(AddressOf(rr::DebugBoxShapeConstruct), "box", [this](PPCContext& c, u8* b) {
      Record(c, b, c.r4.u32, 8, c.r6.u32, c.r7.u32);
    });
    Watch(AddressOf(rr::DebugSegmentShapeConstruct), "segment", [this](PPCContext& c, u8* b) {
      Record(c, b, c.r4.u32, 9, c.r5.u32, c.r7.u32);
      EXPECT_EQ(c.r5.u32, c.r7.u32);
    });
    Watch(AddressOf(guest::input::routine::DebugShapeQueueSubmit), "submit");
  }
  // Copies the shape's floats during the constructor call and keeps one colour per shape. The
  // segment fake checks separately that its two colours agree. Writing the first word gives the
  // shape a table value, as a constructor would.
  void Record(PPCContext& c, u8* b, u32 data, u32 floats, u32 colour, u32 second_colour) {
    Guest guest(c, b);
    std::vector<float> v;
    for (u32 i = 0; i < floats; ++i) v.push_back(guest.Read<float>(data + 4 * i));
    shapes.push_back(v);
    colours.push_back(colour);
    (void)second_colour;
    guest.Write<u32>(c.r3.u32, 0x5AFE);  // the shape's table
  }
  // Fills one 64-byte marker: position at +0, end point at +16, colour at +48 and kind at +52,
  // where 0 gives a box and 1 a segment. The end point has no effect on a box.
  void Marker(u32 i, const float (&position)[4], const float (&end)[4], u32 colour, u8 kind) {
    const u32 at = guest::render::title::kPendingList + 64 * i;
    for (u32 l = 0; l < 4; ++l) {
      g.Write<float>(at + 4 * l, position[l]);
      g.Write<float>(at + 16 + 4 * l, end[l]);
    }
    g.Write<u32>(at + 48, colour);
    g.Write<u8>(at + 52, kind);
  }
  std::vector<std::vector<float>> shapes;
  std::vector<u32> colours;
};

TEST_F(MarkerListTest, PointsBecomeBoxesAndSegmentsRaysWithFadedAlpha) {
  Marker(0, {3, -2, 0.5f, 0}, {}, 0x80112233, 0);
  Marker(1, {0, 0, 0, 0}, {3, 4, 0, 0}, 0x00445566, 1);
  g.Write<s32>(guest::render::title::kPendingListCount, 2);
  env.Call(AddressOf(guest::effects::routine::DrawMarkerList), 1.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"box", "submit", "segment", "submit"}));
  ASSERT_EQ(shapes.size(), 2u);
  // The box starts as -1 to 1 on each axis, grows to contain the point and is then padded by 0.25.
  // For x = 3 that gives -1.25 to 3.25; y = -2 gives -2.25 to 1.25; z = 0.5 already lies inside.
  EXPECT_EQ(shapes[0], (std::vector<float>{-1.25f, -2.25f, -1.25f, -1.25f, 3.25f, 1.25f, 1.25f, 1.25f}));
  // Origin, unit direction and length: the offset moves the start to z = 3, and the end point 3,
  // 4, 0 has length 5, so the direction is 0.6, 0.8, 0.
  EXPECT_EQ(shapes[1], (std::vector<float>{0, 0, 3, 0, 0.6f, 0.8f, 0, 0, 5}));
  EXPECT_EQ(colours, (std::vector<u32>{0x80112233, 0x00445566}));
  EXPECT_EQ(g.Read<u32>(guest::render::title::kPendingList + 48), 0x80112233u) << "the markers stay";

  // Alpha = trunc(a x f), the low byte of a 64-bit integer.
  struct Case {
    u32 alpha;
    float fade;
    u32 expected;
  };
  // No clamping takes place: 128 * 4 = 512 is 0x200, whose low byte is 0, and -1 has the low byte
  // 0xFF. A NaN converts to the smallest 64-bit integer, which also ends in 0.
  const Case cases[] = {{0x80, 0.5f, 0x40}, {0, 1e30f, 0}, {1, -1.0f, 0xFF}, {0x80, std::nanf(""), 0}, {0x80, 4.0f, 0}};
  g.Write<s32>(guest::render::title::kPendingListCount, 1);
  for (const Case& c : cases) {
    colours.clear();
    Marker(0, {0, 0, 0, 0}, {}, c.alpha << 24 | 0x112233, 0);
    env.Call(AddressOf(guest::effects::routine::DrawMarkerList), c.fade);
    ASSERT_EQ(colours.size(), 1u);
    // The fade touches the top byte alone; the 0x112233 below it has to come through unchanged.
    EXPECT_EQ(colours[0], c.expected << 24 | 0x112233) << c.alpha << " x " << c.fade;
  }
}

TEST_F(MarkerListTest, NoMarkersNoShapesAndABuiltShapeIsQueuedUnderItsOwnTable) {
  // The count is signed, so -3 has to behave like 0 and not like a very large unsigned number.
  for (const s32 count : {0, -3}) {
    g.Write<s32>(guest::render::title::kPendingListCount, count);
    env.Call(AddressOf(guest::effects::routine::DrawMarkerList), 1.0f);
  }
  EXPECT_TRUE(log.empty());
  // The box constructor as the title has it.
  env.RestoreLinked(AddressOf(rr::DebugBoxShapeConstruct));
  u32 queued_table = 0;
  // Replaces the logging fake for submit and reads the shape's first word at the moment it is
  // queued, when the real constructor has already run.
  env.FakeAt(AddressOf(guest::input::routine::DebugShapeQueueSubmit)).Does([&](PPCContext& c, u8* b) {
    queued_table = Guest(c, b).Read<u32>(c.r3.u32);
  });
  Marker(0, {0, 0, 0, 0}, {}, 0xFF000000, 0);
  g.Write<s32>(guest::render::title::kPendingListCount, 1);
  env.Call(AddressOf(guest::effects::routine::DrawMarkerList), 1.0f);
  EXPECT_EQ(queued_table, guest::render::title::kTwoVectorShapeVtable);
}

}  // namespace
}  // namespace corvale::guest::effects
