// Two-sided blend records over node graphs built in guest memory: records,
// sides, swaps and collapses; the full record array and cyclic graphs; clip
// sides advanced through their fades and keys; markers in a window of the
// current clip; bone transforms blended by their weights.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/world/blend_records.h"
#include "guest/world/routines.h"
#include "guest/world/tests/animation_fixture.h"

namespace corvale::guest::world {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

struct Child {
  u8 kind;  // 0 clip, 1 node
  u8 index;
  float position;
};

class BlendRecordsTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    env.PutTitle<float>(ct::kFloatEpsilon, 0.001f);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    env.PutTitle<float>(ct::kSmoothStepC3, 3.0f);
    owner = Zeroed(160);
    records = Zeroed(kBlendNodeSize * (kBlendNodes + 1));
    count = Zeroed(4);
    parameters = Zeroed(4 * 16);
  }
  // A live clip of `keys` keys, `per_key` frames each, from frame `start`.
  u32 Clip(u32 handle, s32 keys, float per_key, s32 start = 0, u8 option = 0, s32 fade_in = 0, s32 fade_out = 0) {
    const u32 object = objects.Object(handle);
    g.Write<s32>(object + kClipKeyCount, keys);
    g.Write<u8>(object + kClipOptionByte, option);
    const u32 clip = Zeroed(sizeof(ClipSource));
    auto& c = g.At(Ptr<ClipSource>(clip));
    c.handle = handle;
    c.start = start;
    c.fade_in = fade_in;
    c.fade_out = fade_out;
    c.frames_per_key = per_key;
    return clip;
  }
  u32 Node(u8 flags, const std::vector<Child>& children) {
    const u32 node = Zeroed(32);
    g.Write<u8>(node + offsetof(BlendNode, flags), flags);
    const u32 array = Array(static_cast<u32>(children.size()), sizeof(BlendChild));
    for (u32 i = 0; i < children.size(); ++i) {
      auto& c = g.At(Ptr<BlendChild>(array + sizeof(BlendChild) * i));
      c.kind = children[i].kind;
      c.index = children[i].index;
      c.position = children[i].position;
    }
    g.Write<u32>(node + offsetof(BlendNode, children), array);
    return node;
  }
  u32 Words(const std::vector<u32>& words) {
    const u32 array = Array(static_cast<u32>(words.size()), 4);
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(array + 4 * i, words[i]);
    return array;
  }
  void SetClips(const std::vector<u32>& clips) { g.At(Ptr<BlendOwner>(owner)).clips = Words(clips); }
  void SetNodes(const std::vector<u32>& nodes) { g.At(Ptr<BlendOwner>(owner)).nodes = Words(nodes); }
  u32 Build(s32 node, float parameter) {
    g.Write<float>(parameters + 4 * static_cast<u32>(node), parameter);
    return g.Call(wr::BlendRecordBuild, owner, node, parameters, records, count);
  }
  BlendRecord& R(u32 i) { return g.At(Ptr<BlendRecord>(records + kBlendNodeSize * i)); }
  u32 At(u32 i) const { return records + kBlendNodeSize * i; }

  u32 owner = 0, records = 0, count = 0, parameters = 0;
};

// One node of two clips (30 and 50 frames) at positions 0 and 1, and the
// record its parameter gives.
TEST_F(BlendRecordsTest, ANodeBlendsTheTwoChildrenAroundItsParameter) {
  struct Case {
    const char* name;
    u8 flags;
    float parameter;
    u8 option_a, option_b;
    u32 side0, side1;  // clip 1, clip 2 or 0
    float fraction;
    s32 span;
  };
  for (const Case c : {
           Case{"between the two", 0, 0.25f, 0, 0, 1, 2, 0.25f, 50},
           Case{"synchronised: the span follows the fraction", 1, 0.25f, 0, 0, 1, 2, 0.25f, 35},
           Case{"below the first position: clamped, one side", 0, -3.0f, 0, 0, 1, 0, 0.0f, 50},
           Case{"on the first position with an option byte: both stay", 0, 0.0f, 1, 0, 1, 2, 0.0f, 50},
           Case{"at the far end: swapped, then one side", 0, 1.0f, 0, 0, 2, 0, 0.0f, 50},
           Case{"at the far end with an option byte: both stay", 0, 1.0f, 0, 1, 1, 2, 1.0f, 50},
       }) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(count, 0);
    const u32 a = Clip(0x10001, 10, 3.0f, 0, c.option_a);
    const u32 b = Clip(0x10002, 10, 5.0f, 0, c.option_b);
    SetClips({a, b});
    SetNodes({Node(c.flags, {{0, 0, 0.0f}, {0, 1, 1.0f}})});
    ASSERT_EQ(Build(0, c.parameter), 1u);
    EXPECT_EQ(g.Read<u32>(count), 1u);
    const u32 clips[] = {0, a, b};
    EXPECT_EQ(R(0).clips[0], clips[c.side0]);
    EXPECT_EQ(R(0).clips[1], clips[c.side1]);
    EXPECT_EQ(R(0).fraction, c.fraction);
    EXPECT_EQ(R(0).span, c.span);
    EXPECT_EQ(R(0).flags, c.flags);
    if (c.side1 == 0) {
      EXPECT_EQ(R(0).second_keys[1], -1) << "side 1 cleared";
      EXPECT_EQ(R(0).spans[1], 0);
    } else {
      EXPECT_EQ(R(0).spans[1], 50);
      EXPECT_EQ(R(0).side_bytes[1], c.option_b);
    }
  }
}

TEST_F(BlendRecordsTest, NodesThatGiveNoRecordStillTakeOne) {
  const u32 a = Clip(0x10001, 10, 3.0f);
  const u32 dead = Clip(0x10002, 10, 3.0f);
  g.Write<u32>(ct::kHandleTable + 4 * 2, 0);
  SetClips({a, dead});
  struct Case {
    const char* name;
    std::vector<Child> children;
    u32 made;
  };
  for (const Case& c : std::vector<Case>{
           {"one child", {{0, 0, 0.0f}}, 0},
           {"all positions equal", {{0, 0, 0.5f}, {0, 0, 0.5f}, {0, 0, 0.5f}}, 0},
           {"no live clip", {{0, 1, 0.0f}, {0, 1, 1.0f}}, 0},
           {"a clip index past the table and a node index past the nodes", {{0, 7, 0.0f}, {1, 9, 1.0f}}, 0},
           {"a dead clip beside a live one: one side", {{0, 1, 0.0f}, {0, 0, 1.0f}}, 1},
       }) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(count, 0);
    SetNodes({Node(0, c.children)});
    EXPECT_EQ(Build(0, 0.5f), c.made);
    EXPECT_EQ(g.Read<u32>(count), 1u) << "the record is taken before the children are looked at";
  }
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).clips[1], 0u);
}

// Node 0 blends node 1 (two clips) with clip 3; node 1's record takes the
// next place and becomes side 0 as a sub-record, or, reduced to one side,
// is copied into side 0; a root left with a sub-record alone becomes it.
TEST_F(BlendRecordsTest, ChildNodesBecomeSubRecordsOrAreFoldedIn) {
  const u32 a = Clip(0x10001, 10, 3.0f, 0, 1);
  const u32 b = Clip(0x10002, 10, 4.0f, 0, 1);
  const u32 c = Clip(0x10003, 10, 6.0f, 0, 1);
  const u32 dead = Clip(0x10004, 10, 6.0f);
  g.Write<u32>(ct::kHandleTable + 4 * 4, 0);
  SetClips({a, b, c, dead});
  SetNodes({Node(0, {{1, 1, 0.0f}, {0, 2, 1.0f}}), Node(0, {{0, 0, 0.0f}, {0, 1, 1.0f}})});

  g.Write<float>(parameters + 4, 0.5f);
  ASSERT_EQ(Build(0, 0.5f), 1u);
  EXPECT_EQ(g.Read<u32>(count), 2u);
  EXPECT_EQ(R(0).sub_records[0], At(1));
  EXPECT_EQ(R(0).clips[0], 0u);
  EXPECT_EQ(R(0).spans[0], 40) << "the sub-record's span";
  EXPECT_EQ(R(0).side_bytes[0], 1) << "both of its sides carry an option byte";
  EXPECT_EQ(R(0).clips[1], c);
  EXPECT_EQ(R(0).span, 60);
  EXPECT_EQ(R(1).clips[0], a);
  EXPECT_EQ(R(1).clips[1], b);

  // Node 1 at its first child, which has no option byte: one side, copied
  // into the root's side 0.
  g.Write<u8>(g.Read<u32>(ct::kHandleTable + 4 * 1) + kClipOptionByte, 0);
  g.Write<u32>(count, 0);
  g.Write<float>(parameters + 4, 0.0f);
  ASSERT_EQ(Build(0, 0.5f), 1u);
  EXPECT_EQ(R(0).sub_records[0], 0u);
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).spans[0], 30);
  EXPECT_EQ(R(0).clips[1], c);

  // The root's clip is dead: its one side is the sub-record, which it
  // becomes, keeping its own span.
  SetNodes({Node(0, {{1, 1, 0.0f}, {0, 3, 1.0f}}), Node(0, {{0, 0, 0.0f}, {0, 1, 1.0f}})});
  g.Write<u32>(count, 0);
  g.Write<float>(parameters + 4, 0.5f);
  ASSERT_EQ(Build(0, 0.5f), 1u);
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).clips[1], b);
  EXPECT_EQ(R(0).fraction, 0.5f);
  EXPECT_EQ(R(0).span, 40) << "the larger of its one side's span and nothing";
}

// The update routine's array holds sixteen records: the seventeenth is
// refused, which also ends a node that names itself.
TEST_F(BlendRecordsTest, TheSeventeenthRecordIsRefusedAndACycleEnds) {
  SetClips({Clip(0x10001, 10, 3.0f)});
  SetNodes({Node(0, {{1, 0, 0.0f}, {1, 0, 1.0f}})});
  const u32 beyond = At(kBlendNodes);
  g.Write<u32>(beyond, 0xA5A5A5A5);
  EXPECT_EQ(Build(0, 0.5f), 0u);
  EXPECT_EQ(g.Read<u32>(count), kBlendNodes);
  EXPECT_EQ(g.Read<u32>(beyond), 0xA5A5A5A5u);

  SetNodes({Node(0, {{0, 0, 0.0f}, {0, 0, 1.0f}})});
  g.Write<u32>(count, kBlendNodes);
  EXPECT_EQ(Build(0, 0.5f), 0u);
  EXPECT_EQ(g.Read<u32>(count), kBlendNodes) << "a full array takes no record";
  g.Write<u32>(count, kBlendNodes - 1);
  EXPECT_EQ(Build(0, 0.5f), 1u) << "the sixteenth is made";
}

// A clip of 10 keys of 3 frames over a 30-frame record, fading in and out
// over 6 frames: the weight and the two key indices at each position.
TEST_F(BlendRecordsTest, ClipSidesFollowTheirFadesAndKeys) {
  struct Case {
    const char* name;
    u8 flags;
    s32 start;
    float f1, f2;
    float weight;
    s32 first, second;
  };
  for (const Case c : {
           Case{"fading in", 0, 0, 0.1f, 0.05f, 0.5f, 1, 0},
           Case{"full", 0, 0, 0.5f, 0.5f, 1.0f, 5, 5},
           Case{"fading out", 0, 0, 0.9f, 0.9f, 0.95703125f, 9, 9},
           Case{"at the end", 0, 0, 1.0f, 1.0f, 1.0f, 10, 10},
           Case{"past the end: ended", 0, 0, 1.1f, 1.0f, 0.0f, 0, 0},
           Case{"before the start: ended", 0, 6, 0.1f, 0.1f, 0.0f, 0, 0},
           Case{"the second position past the keys", 0, 0, 0.5f, 1.2f, 1.0f, 5, -1},
           Case{"the second position before the clip", 0, 3, 0.5f, 0.0f, 1.0f, 4, -1},
           Case{"synchronised: the clip's own frames and frames per key", 1, 3, 0.5f, 0.5f, 1.0f, 4, 4},
       }) {
    SCOPED_TRACE(c.name);
    const u32 clip = Clip(0x10001, 10, 3.0f, c.start, 0, 6, 6);
    std::memset(base + At(0), 0, kBlendNodeSize);
    R(0).flags = c.flags;
    R(0).span = 30;
    R(0).clips[0] = clip;
    R(0).weights[0] = 0.25f;
    g.Call(wr::BlendRecordAdvanceClipSide, At(0), 0u, c.f1, c.f2, 30);
    EXPECT_EQ(R(0).weights[0], c.weight);
    if (c.weight != 0.0f) {
      EXPECT_EQ(R(0).first_keys[0], c.first);
      EXPECT_EQ(R(0).second_keys[0], c.second);
    }
  }
}

TEST_F(BlendRecordsTest, AdvancingClearsEndedSidesSwapsAndCollapses) {
  const u32 a = Clip(0x10001, 10, 3.0f, 0, 0, 0, 0);
  const u32 b = Clip(0x10002, 20, 3.0f, 0, 0, 0, 0);
  const auto two_clips = [&](u32 record, s32 span) {
    std::memset(base + record, 0, kBlendNodeSize);
    auto& r = g.At(Ptr<BlendRecord>(record));
    r.span = span;
    r.fraction = 0.25f;
    r.clips[0] = a;
    r.clips[1] = b;
  };
  // Both clips past their ends: both sides clear and the record is finished.
  two_clips(At(0), 100);
  EXPECT_EQ(g.Call(wr::BlendRecordAdvance, owner, At(0), 100, 1.05f, 1.0f), 0u);
  EXPECT_EQ(R(0).clips[0], 0u);
  EXPECT_EQ(R(0).clips[1], 0u);

  // Side 0's clip (30 frames) ends at frame 40, side 1's (60) goes on: swapped.
  two_clips(At(0), 60);
  R(0).span = 60;
  // Non-synchronised sides take the record's span less the start as their
  // length, so the first clip needs its own record span to end first.
  g.At(Ptr<ClipSource>(a)).start = 30;  // frames 30..60 of the record: 40 is inside
  g.At(Ptr<ClipSource>(b)).start = 45;  // 40 is before it: ended
  EXPECT_EQ(g.Call(wr::BlendRecordAdvance, owner, At(0), 60, 40.0f / 60.0f, 0.5f), 1u);
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).clips[1], 0u);
  two_clips(At(0), 60);
  g.At(Ptr<ClipSource>(a)).start = 45;
  g.At(Ptr<ClipSource>(b)).start = 30;
  EXPECT_EQ(g.Call(wr::BlendRecordAdvance, owner, At(0), 60, 40.0f / 60.0f, 0.5f), 1u);
  EXPECT_EQ(R(0).clips[0], b) << "the side that goes on moves to side 0";
  EXPECT_EQ(R(0).clips[1], 0u);
  EXPECT_EQ(R(0).fraction, 0.75f);

  // A sub-record on side 0 and a clip on side 1 that ends: the record
  // becomes the sub-record, all 60 bytes.
  g.At(Ptr<ClipSource>(a)).start = 0;
  g.At(Ptr<ClipSource>(b)).start = 0;
  two_clips(At(1), 50);
  std::memset(base + At(0), 0, kBlendNodeSize);
  R(0).span = 10;
  R(0).sub_records[0] = At(1);
  R(0).clips[1] = b;
  g.At(Ptr<ClipSource>(b)).start = 20;  // the root's 10 frames: b's length is negative
  EXPECT_EQ(g.Call(wr::BlendRecordAdvance, owner, At(0), 10, 0.5f, 0.5f), 1u);
  EXPECT_EQ(R(0).span, 50);
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).sub_records[0], 0u);

  // A synchronised record advances its sub-record over the sub-record's own
  // span (frame 15 of 30: both clips go on) and its own clip over the clip's
  // frames (frame 500: ended); the record then becomes the sub-record.
  std::memset(base + At(0), 0, kBlendNodeSize);
  two_clips(At(1), 30);
  g.At(Ptr<ClipSource>(b)).start = 0;
  R(0).flags = kBlendSynchronised;
  R(0).span = 1000;
  R(0).sub_records[0] = At(1);
  R(0).clips[1] = a;
  EXPECT_EQ(g.Call(wr::BlendRecordAdvance, owner, At(0), 1000, 0.5f, 0.5f), 1u);
  EXPECT_EQ(R(0).span, 30);
  EXPECT_EQ(R(0).clips[0], a);
  EXPECT_EQ(R(0).clips[1], b);
  EXPECT_EQ(R(0).sub_records[0], 0u);
}

// Markers at frames 2, 5, 9 and 14 of a 20-frame clip.
TEST_F(BlendRecordsTest, MarkersInTheWindowOfTheCurrentClip) {
  std::vector<u32> markers;
  for (const s32 frame : {2, 5, 9, 14}) {
    const u32 m = Zeroed(16);
    g.Write<s32>(m + kMarkerFrame, frame);
    markers.push_back(m);
  }
  SetClips({Clip(0x10001, 10, 2.0f)});
  g.At(Ptr<BlendOwner>(owner)).markers = Words(markers);
  struct Case {
    const char* name;
    u8 clip;
    float start, end;
    u32 open;
    s32 capacity;
    std::vector<u32> taken;  // marker indices
  };
  for (const Case& c : std::vector<Case>{
           {"closed window", 0, 0.1f, 0.5f, 0, 32, {0, 1, 2}},
           {"open window", 0, 0.1f, 0.5f, 1, 32, {0, 1, 2, 3}},
           {"only the low byte of the flag", 0, 0.1f, 0.5f, 0x100, 32, {0, 1, 2}},
           {"wrapping past the end", 0, 0.6f, 0.2f, 0, 32, {3, 0}},
           {"capacity two", 0, 0.1f, 0.5f, 1, 2, {0, 1}},
           {"no current clip", 0xFF, 0.1f, 0.5f, 1, 32, {}},
           {"a clip index past the table", 3, 0.1f, 0.5f, 1, 32, {}},
       }) {
    SCOPED_TRACE(c.name);
    g.At(Ptr<BlendOwner>(owner)).current_clip = c.clip;
    const u32 destination = Zeroed(4 * 8);
    const u32 word = Zeroed(4);
    g.Write<s32>(word, c.capacity);
    g.Call(wr::CollectMarkers, owner, word, destination, 0u, 0u, c.open, c.start, c.end);
    ASSERT_EQ(g.Read<u32>(word), c.taken.size());
    for (u32 i = 0; i < c.taken.size(); ++i) EXPECT_EQ(g.Read<u32>(destination + 4 * i), markers[c.taken[i]]) << i;
    EXPECT_EQ(g.Read<u32>(destination + 4 * static_cast<u32>(c.taken.size())), 0u);
  }
}

// Each channel by its two weights: the factor between the normalised
// weights, the vectors by a rounded product and sum, the rotation by the
// quaternion blend; the destination keeps the larger weight.
TEST_F(BlendRecordsTest, BoneChannelsBlendByTheirWeights) {
  env.PutTitle<float>(ct::kFloatMinusOne, -1.0f);
  env.PutTitle<float>(ct::kMathConstTolerance, 0.001f);
  struct Bone {
    float v[3][4];
    float w[3];
  };
  const auto put = [&](u32 at, const Bone& b) {
    for (u32 ch = 0; ch < 3; ++ch) {
      for (u32 l = 0; l < 4; ++l) g.Write<float>(at + 16 * ch + 4 * l, b.v[ch][l]);
      g.Write<float>(at + 48 + 4 * ch, b.w[ch]);
    }
  };
  const Bone dest_bone{{{1, 2, 3, 1}, {0, 0, 0.6f, 0.8f}, {1, 1, 1, 0}}, {0.5f, 0.25f, 0.0f}};
  const Bone src_bone{{{5, -2, 7.5f, 1}, {0, 0.6f, 0, 0.8f}, {2, 3, 4, 0}}, {1.0f, 0.75f, 0.5f}};
  const Bone unweighted{{{9, 9, 9, 9}, {0, 1, 0, 0}, {9, 9, 9, 9}}, {0.0f, -1.0f, 0.0f}};
  const u32 dest = Zeroed(2 * 64), src = Zeroed(2 * 64);
  put(dest, dest_bone);
  put(dest + 64, dest_bone);
  put(src, src_bone);
  put(src + 64, unweighted);
  const float factor = 0.3f;
  // The reference rotation: the quaternion blend of a copy by the same factor.
  const u32 rotation = Zeroed(48);
  std::memcpy(base + rotation, base + dest + 16, 16);
  std::memcpy(base + rotation + 16, base + src + 16, 16);

  g.Call(wr::BlendBoneTransforms, 2u, dest, src, factor);

  const auto factor_for = [&](float wa, float wb) {
    const float m = wa > wb ? wa : wb;
    const float k = 1.0f / m;
    const float rest = 1.0f - wa * k;
    return rest + factor * (wb * k - rest);
  };
  const float s0 = factor_for(0.5f, 1.0f);
  for (u32 l = 0; l < 4; ++l) {
    const float d = dest_bone.v[0][l], e = src_bone.v[0][l];
    const float product = (e - d) * s0;
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(dest + 4 * l)), std::bit_cast<u32>(d + product)) << l;
    EXPECT_EQ(g.Read<float>(dest + 32 + 4 * l), src_bone.v[2][l]) << "a channel without weight takes the source";
  }
  g.Call(guest::math::routine::QuatSlerp, rotation + 32, rotation, rotation + 16, factor_for(0.25f, 0.75f));
  for (u32 l = 0; l < 4; ++l) {
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(dest + 16 + 4 * l)), std::bit_cast<u32>(g.Read<float>(rotation + 32 + 4 * l)));
  }
  EXPECT_EQ(g.Read<float>(dest + 48), 1.0f);
  EXPECT_EQ(g.Read<float>(dest + 52), 0.75f);
  EXPECT_EQ(g.Read<float>(dest + 56), 0.5f);
  // The second bone's source weighs nothing: the destination stays whole.
  for (u32 ch = 0; ch < 3; ++ch) {
    for (u32 l = 0; l < 4; ++l) EXPECT_EQ(g.Read<float>(dest + 64 + 16 * ch + 4 * l), dest_bone.v[ch][l]);
    EXPECT_EQ(g.Read<float>(dest + 64 + 48 + 4 * ch), dest_bone.w[ch]);
  }
}

}  // namespace
}  // namespace corvale::guest::world
