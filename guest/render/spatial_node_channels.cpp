// The parameter channels of a channel node: definition from an attached-node
// record, the two channel setters with their transitions and random
// durations, the source object's refresh, and Class627Node's definition
// virtual.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

float Zero(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float One(const Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

// The source object's field that GetLastArrayFloat reads through.
inline constexpr u32 kSourceLengthTrack = 88;
// The source object's flag byte, and the bit that lets its vectors be copied.
inline constexpr u32 kSourceFlags = 90;
inline constexpr u8 kSourceCopiesVectors = 0x02;

// A setting's duration: 0 unless randomised; the title's scale times the
// title's 0 for a dead source, else times a random fraction of the source's
// length. Each product is rounded to single; the conversion saturates.
s32 RandomDuration(Guest& g, u8 randomise, u32 source) {
  if (randomise == 0) return 0;
  float t = Zero(g);
  if (const u32 object = core::ResolveHandle(g, source); object != 0) {
    const u32 r = g.Call(guest::core::routine::RandomIntUnseeded);
    const double x = static_cast<double>(static_cast<float>(r));
    const double t1 = MultiplySingle(x, g.Read<float>(guest::core::title::kRandomTripleScale));
    const float m = g.Call(guest::render::routine::GetLastArrayFloat, object + kSourceLengthTrack);
    t = static_cast<float>(MultiplySingle(m, t1));
  }
  const double k = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(MultiplySingle(k, t))));
}

}  // namespace

// (node, params): both channels at rest from the record, then an advance by 0.
void ChannelNodeInitChannels(Guest& g, u32 node, u32 params) {
  const float c1 = One(g);
  const AttachedNodeParams& p = g.At<AttachedNodeParams>(params);
  {
    ChannelNode& n = g.At<ChannelNode>(node);
    n.definition_a = p.definition_a;
    n.definition_switch = p.definition_switch;
    n.definition_word = p.definition_word;
    n.source = p.source;
    n.definition_b = p.definition_b;
    n.length_a = 0;
    n.length_b = 0;
    n.progress_a = c1;
    n.progress_b = c1;
  }
  const s32 duration_b = RandomDuration(g, p.randomise, p.source_b);
  {
    ChannelSettingB& b = g.At<ChannelNode>(node).channel_b;
    b.value = g.At<AttachedNodeParams>(params).value_b;
    b.level_b = c1;
    b.duration = duration_b;
    b.level_a = c1;
    b.flag = 1;
    b.source = g.At<AttachedNodeParams>(params).source_b;
  }
  const s32 duration_a = RandomDuration(g, g.At<AttachedNodeParams>(params).randomise,
                                        g.At<AttachedNodeParams>(params).source_a);
  {
    ChannelSettingA& a = g.At<ChannelNode>(node).channel_a;
    a.level = c1;
    a.duration = duration_a;
    a.flag = 1;
    a.source = g.At<AttachedNodeParams>(params).source_a;
    a.value = g.At<AttachedNodeParams>(params).value_a;
  }
  g.CallVirtual(node, kChannelSlotAdvance, 0u);
}
GUEST_FUNCTION(0x820D78A8, ChannelNodeInitChannels);

// (node, value, source, -, flag, randomise, length, level): a setter during a
// transition starts from the value in effect and drops the current source;
// a positive length starts a transition from the setting as it then is.
void ChannelNodeSetChannelA(Guest& g, u32 node, u32 value, u32 source, u32, u8 flag, u8 randomise, s32 length,
                            float level) {
  ChannelNode& n = g.At<ChannelNode>(node);
  if (n.length_a > 0) {
    n.channel_a.source = 0;
    n.channel_a.value = n.effect_a;
  }
  if (length > 0) {
    n.length_a = length;
    n.progress_a = Zero(g);
    n.previous_a = n.channel_a;
  }
  const s32 duration = RandomDuration(g, randomise, source);
  ChannelSettingA& a = g.At<ChannelNode>(node).channel_a;
  a.level = level;
  a.duration = duration;
  a.flag = flag;
  a.value = value;
  a.source = source;
}
GUEST_FUNCTION(0x820D7B10, ChannelNodeSetChannelA);

// r3 = node, r5 = source, r8 = flag, r9 = randomise, r10 = length, f1 =
// value, f2 and f3 = the two levels (more arguments than a typed body takes).
void ChannelNodeSetChannelB(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 node = ctx.r3.u32, source = ctx.r5.u32;
  const u8 flag = ctx.r8.u8, randomise = ctx.r9.u8;
  const s32 length = ctx.r10.s32;
  const float value = static_cast<float>(ctx.f[1]), level_a = static_cast<float>(ctx.f[2]),
              level_b = static_cast<float>(ctx.f[3]);
  ChannelNode& n = g.At<ChannelNode>(node);
  if (n.length_b > 0) {
    n.channel_b.source = 0;
    n.channel_b.value = n.effect_b;
  }
  if (length > 0) {
    n.length_b = length;
    n.progress_b = Zero(g);
    n.previous_b = n.channel_b;
  }
  const s32 duration = RandomDuration(g, randomise, source);
  ChannelSettingB& b = g.At<ChannelNode>(node).channel_b;
  b.level_a = level_a;
  b.duration = duration;
  b.level_b = level_b;
  b.flag = flag;
  b.value = value;
  b.source = source;
}
GUEST_FUNCTION(0x820D7C50, ChannelNodeSetChannelB);

// (node, passed on): the source object's vector copy when it is live and
// allows it, else 0.
u32 ChannelNodeRefreshSourceObject(Guest& g, u32 node, u32 record) {
  const u32 object = core::ResolveHandle(g, g.At<ChannelNode>(node).source);
  if (object == 0 || (g.Read<u8>(object + kSourceFlags) & kSourceCopiesVectors) == 0) return 0;
  return g.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordABind), object, record);
}
GUEST_FUNCTION(0x820D8048, ChannelNodeRefreshSourceObject);

// (node, params): the channels, then the size factor from the record's +8.
void Class627NodeApplyParams(Guest& g, u32 node, u32 params) {
  g.CallBody<&ChannelNodeInitChannels>(guest::render::routine::ChannelNodeInitChannels, node, params);
  g.Call(guest::render::routine::SetFloatProperty, node,
         static_cast<float>(g.At<AttachedNodeParams>(params).definition_a));
}
GUEST_FUNCTION(0x820D9D20, Class627NodeApplyParams);

}  // namespace corvale::guest::render
