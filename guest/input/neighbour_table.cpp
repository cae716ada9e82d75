// The least forms of the neighbouring routines the input code calls by name.
// Those whose contract is complete do what it states; the others log once and
// do nothing.
#include "guest/input/neighbour_table.h"

#include <cmath>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/input/controller.h"
#include "guest/input/grid_panel.h"
#include "guest/input/update.h"
#include "guest/platform/pads.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

// Each least form logs once that it ran.
#define INPUT_LEAST(name) GUEST_LOG_ONCE(kWarning, "corvale: {} is a least form; nothing done", name)

// Supplies a table of routines through which the input code reaches its neighbours. Some entries
// do their work here or hand it to a guest routine or the platform layer, while others log once
// and give a fixed, neutral answer. LeastNeighbours holds the defaults as a constant, and
// CurrentNeighbours hands out one changeable copy of them, made on its first call. An entry
// replaced in that copy is therefore seen by later callers, while the defaults stay as they are.
// Results travel through return values and guest addresses, so an out address has to be writable
// even when the answer is fixed.
float TitleFloat(Guest& g, u32 address) { return g.Read<float>(address); }

// Copies field by field, so bytes of the record outside the listed fields keep the destination's
// values. A field added to ControllerState has to be added here as well, or copies will silently
// lack it.
void CopyControllerState(Guest& g, u32 destination, u32 source) {
  auto& d = g.At<ControllerState>(destination);
  const auto& s = g.At<ControllerState>(source);
  // memmove permits overlap, so source and destination may be the same record.
  std::memmove(d.elements, s.elements, sizeof(d.elements));
  d.last_pressed = s.last_pressed;
  d.connected = s.connected;
  d.connection_changed = s.connection_changed;
  d.pulse_window = s.pulse_window;
  d.pulse_timer = s.pulse_timer;
  d.window_timer = s.window_timer;
  d.vibration_active = s.vibration_active;
  d.unused_2081 = s.unused_2081;
  d.cursor_moved = s.cursor_moved;
  d.unused_2084 = s.unused_2084;
  d.cursor_x = s.cursor_x;
  d.cursor_y = s.cursor_y;
  d.idle_time = s.idle_time;
  d.vibration_level = s.vibration_level;
  d.turn[0] = s.turn[0];
  d.turn[1] = s.turn[1];
  d.boost_time = s.boost_time;
}

void CopyPointerState(Guest& g, u32 destination, u32 source) {
  auto& d = g.At<PointerState>(destination);
  const auto& s = g.At<PointerState>(source);
  // The element block at the head of the record is moved as raw bytes, and the fields behind it
  // follow one by one. ResetPointerState clears this same span, so both depend on
  // kPointerElementBytes covering exactly the elements.
  std::memmove(g.Host(destination), g.Host(source), kPointerElementBytes);
  d.last_pressed = s.last_pressed;
  d.one_shot = s.one_shot;
  d.one_shot_before = s.one_shot_before;
  d.moved = s.moved;
  d.capture = s.capture;
  d.unused_128[0] = s.unused_128[0];
  d.unused_128[1] = s.unused_128[1];
  d.idle_time = s.idle_time;
  d.move_x = s.move_x;
  d.move_y = s.move_y;
  d.x = s.x;
  d.y = s.y;
  for (u32 i = 0; i < 5; ++i) d.unused_156[i] = s.unused_156[i];
  d.capture_a = s.capture_a;
  d.capture_b = s.capture_b;
}

void ResetKeyStates(Guest& g) {
  constexpr u32 kRecordBytes = 2568;
  for (const u32 record : {guest::core::title::kControlOptionsA, guest::core::title::kControlOptionsB}) {
    // The clear covers offsets 0 to 2567, and the status bytes behind it are set one by one. The
    // byte at 2569 is the only one that starts at 1, so widening the clear over the status bytes
    // would not replace these writes.
    std::memset(g.Host(record), 0, kRecordBytes);
    g.Write<u8>(record + 2568, 0);
    g.Write<u8>(record + 2569, 1);
    g.Write<u8>(record + 2570, 0);
    g.Write<u8>(record + 2572, 0);
  }
}

// Clears the four pad records and polls again; the two related records it
// also re-initialises are not known here.
u8 ResetPadRecords(Guest& g) {
  // The clear has to come before the poll. In the other order, whatever the poll stored in the
  // records would be wiped at once.
  std::memset(g.Host(guest::core::title::kPadRecords), 0, platform::kPadUsers * sizeof(platform::PadRecord));
  g.CallAt(address::kPollPad);
  return 1;
}

void ApplyPadVibration(Guest& g, u32 user) { platform::ApplyPadRumble(g, user); }

u8 TextNewLine(Guest&, u32) {
  INPUT_LEAST("TextLayout::NewLine");
  return 0;
}
GUEST_HOST_LEAST_FORM(TextLayoutNewLine, "asked for by the input and room-graph code (guest/input); the engine object base classes name the text layout's new line but give no address or body for it");

void QueryViewSize(Guest& g, u32 width_out, u32 height_out) {
  s32 width = g.Read<s32>(guest::core::title::kFrameWidth);
  s32 height = g.Read<s32>(guest::core::title::kFrameHeight);
  const u32 configuration = g.Read<u32>(guest::core::title::kCameraSettings);
  // The configuration address may be 0, so it is tested before any field is read through it.
  // Without a configuration, or with its own-view flag clear, the frame size stands.
  if (configuration != 0 && g.Read<u8>(configuration + offsetof(InputConfiguration, use_own_view)) != 0) {
    width = g.Read<s32>(configuration + offsetof(InputConfiguration, view_width));
    height = g.Read<s32>(configuration + offsetof(InputConfiguration, view_height));
    // The mapping that the configuration's second flag asks for is not known.
    if (g.Read<u8>(configuration + offsetof(InputConfiguration, map_view)) != 0) INPUT_LEAST("QueryViewSize's view mapping");
  }
  // Both outputs are written on every path, so a caller need not set them beforehand.
  g.Write<s32>(width_out, width);
  g.Write<s32>(height_out, height);
}
GUEST_HOST_LEAST_FORM(QueryViewSize, "asked for by the input and room-graph code (guest/input) when the input configuration's second view flag (+65) is set; the spatial nodes and transform helpers area says the configured view size is passed through a mapping routine but names neither the routine nor its address nor its body, so the size is passed on unmapped");

void UpdateCursor(Guest& g, u32 position, u8 x_byte, u8 y_byte, u32 x_out, u32 y_out) {
  const u32 configuration = g.Read<u32>(guest::core::title::kCameraSettings);
  // Without a configuration the dead zone and the speed are both 0. The stick then adds nothing,
  // but the stored position is still clamped and passed out.
  const u8 dead_zone = configuration != 0 ? g.Read<u8>(configuration + offsetof(InputConfiguration, stick_dead_zone)) : 0;
  const float speed = configuration != 0 ? g.Read<float>(configuration + offsetof(InputConfiguration, cursor_speed)) : 0.0f;
  const float lower = TitleFloat(g, guest::core::title::kFloatMinusOne);
  const float upper = TitleFloat(g, guest::core::title::kFloatOne);
  // Handles one axis: x is stored at `position` and y four bytes later. The clamped value goes
  // both into the stored position and to the caller, so the two agree.
  const auto step = [&](u32 at, u8 byte) {
    // The new position is axis times speed plus the old position, computed as one fused step.
    // Splitting it into a product and a sum could round differently.
    const float moved = static_cast<float>(
        MultiplyAddSingle(AxisFromByte(g, byte, dead_zone), speed, g.Read<float>(at)));
    EnterScalarFloatMode(g.ctx);
    // Written as a negated comparison so that a NaN also ends at the lower bound. With bounds of
    // -1 and 1, an axis of 0.5 at speed 0.5 takes 0.9 to 1.15, which is stored as 1.
    const float clamped = !(moved > lower) ? lower : (moved > upper ? upper : moved);
    g.Write<float>(at, clamped);
    return clamped;
  };
  g.Write<float>(x_out, step(position, x_byte));
  g.Write<float>(y_out, step(position + 4, y_byte));
}

void ResetPointerState(Guest& g, u32 record) {
  auto& p = g.At<PointerState>(record);
  std::memset(g.Host(record), 0, kPointerElementBytes);
  p.last_pressed = 0;
  // The one-shot flag starts at 1 while its earlier value starts at 0, so after a reset the two
  // differ.
  p.one_shot = 1;
  p.one_shot_before = 0;
  p.moved = 0;
  p.capture = 0;
  p.idle_time = 0;
  p.move_x = 0;
  p.move_y = 0;
  p.x = 0;
}

// The repeat segment whose played span holds the time, or -1: the loop range
// search by time of the float tracks, whose track keeps the key times at +8
// and the 12-byte {first, last, repeats} segments at +16 as the key track
// does. (It is neither the key span search at 0x821110D0 nor the key bracket
// at 0x8217DE40 that share its name: those answer a found flag with four
// outputs, and two keys with the fraction between them.)
s32 FindKeySegment(Guest& g, u32 track, float time) {
  return g.Call(guest::render::routine::FloatTrackFindLoopRangeByTime, track, time);
}

// Hands back the `low` argument whatever the other values are, so the caller gets one of its own
// numbers.
float TrackKeyPosition(Guest& g, u32, float, float low, float) {
  INPUT_LEAST("TrackKeyPosition");
  EnterScalarFloatMode(g.ctx);
  return low;
}
GUEST_HOST_LEAST_FORM(TrackKeyPosition, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

float BlendTrackSample(Guest& g, u32, u32, u32, u32 scratch, float, float, float) {
  INPUT_LEAST("BlendTrackSample");
  // The scratch word gets the same zero that is returned, so a caller reading it afterwards does
  // not see a leftover from an earlier use.
  g.Write<float>(scratch, TitleFloat(g, guest::core::title::kFloatZero));
  return TitleFloat(g, guest::core::title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(BlendTrackSample, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

float FinishTrackSample(Guest& g, u32, u32, float, float) {
  INPUT_LEAST("FinishTrackSample");
  return TitleFloat(g, guest::core::title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(FinishTrackSample, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

float SampleTrack(Guest& g, u32, float) {
  INPUT_LEAST("SampleTrack");
  return TitleFloat(g, guest::core::title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(SampleTrack, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// The destination is not written and keeps its earlier bytes, so a caller cannot rely on it
// holding a copy after this call.
void CopyConstruct144(Guest&, u32, u32) { INPUT_LEAST("CopyConstruct144"); }
GUEST_HOST_LEAST_FORM(CopyConstruct144, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
void CopyConstruct176(Guest&, u32, u32) { INPUT_LEAST("CopyConstruct176"); }
GUEST_HOST_LEAST_FORM(CopyConstruct176, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
// The table lists this routine as release_node_record, so its callers are found under that name.
void InterpolateNodeTransform(Guest&, u32) { INPUT_LEAST("InterpolateNodeTransform"); }
GUEST_HOST_LEAST_FORM(InterpolateNodeTransform, "asked for by the input and room-graph code (guest/input); the world object registry names the release of a node record's slot but gives no address for it");

// Keeps the whole polygon.
void ClipPolygonToVolume(Guest&, u32, u32, u32, u32, u32, u32) { INPUT_LEAST("ClipPolygonToVolume"); }
GUEST_HOST_LEAST_FORM(ClipPolygonToVolume, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// Counts the polygon without storing it.
void AppendMarkPolygon(Guest& g, u32, u32 node, u32, u32, u32, u8, u32, u32, u32) {
  INPUT_LEAST("AppendMarkPolygon");
  g.Write<u32>(node + 4, g.Read<u32>(node + 4) + 1);
}
GUEST_HOST_LEAST_FORM(AppendMarkPolygon, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

void UnpackPackedVector(Guest& g, u32 out, u32) {
  INPUT_LEAST("UnpackPackedVector");
  // Four zero words are written, so the out address needs 16 writable bytes. The packed input is
  // not read.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, 0);
}
GUEST_HOST_LEAST_FORM(UnpackPackedVector, "asked for by the input and room-graph code (guest/input); the engine object base classes name it but give no address or body for it");

// The position of the corner after the vertex's own (corner 0 when the
// vertex is none of the corners).
u32 OppositeFanVertex(Guest& g, u32 triangle, u32 vertex) {
  INPUT_LEAST("OppositeFanVertex");
  u32 corner = 0;
  for (u32 c = 0; c < 3; ++c) {
    // The next corner wraps around: a vertex found at corner 2 gives (2 + 1) % 3 = 0. The loop
    // does not stop at a match, so if a vertex is listed twice the later place decides.
    if (g.Read<u32>(triangle + 4 * c) == vertex) corner = (c + 1) % 3;
  }
  // Two reads are needed: the triangle holds the addresses of its corner records, and the answer
  // is the word at +4 of the chosen record.
  return g.Read<u32>(g.Read<u32>(triangle + 4 * corner) + 4);
}
GUEST_HOST_LEAST_FORM(OppositeFanVertex, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// The direction through both positions, widths left out.
float SegmentAngle(Guest& g, u32, u32 from, s32, u32 to, s32) {
  INPUT_LEAST("SegmentAngle");
  EnterScalarFloatMode(g.ctx);
  // The single coordinates are widened first, so the differences are taken in double and only the
  // final angle is rounded to single.
  const double dx = double{g.Read<float>(to)} - g.Read<float>(from);
  const double dy = double{g.Read<float>(to + 4)} - g.Read<float>(from + 4);
  // The angle is in radians, from -pi to pi, measured from the positive x axis. A step of (0, 1)
  // gives pi / 2, and two equal points give 0 rather than an error.
  return static_cast<float>(std::atan2(dy, dx));
}
GUEST_HOST_LEAST_FORM(SegmentAngle, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// The position with the direction in its fourth lane.
void EmitPathCorner(Guest& g, u32 funnel, u32 position, s32, float direction) {
  INPUT_LEAST("EmitPathCorner");
  const u32 count = g.Read<u32>(funnel + 8256);
  // Entries are 16 bytes each and start at 8272, behind the count at 8256. With a count of 2 the
  // new entry lies at 8272 + 32 = 8304.
  const u32 entry = funnel + 8272 + 16 * count;
  for (u32 w = 0; w < 12; w += 4) g.Write<u32>(entry + w, g.Read<u32>(position + w));
  g.Write<float>(entry + 12, direction);
  // The count goes up last, using the value read at the start, so it takes in the entry only once
  // all four of its words are written.
  g.Write<u32>(funnel + 8256, count + 1);
}
GUEST_HOST_LEAST_FORM(EmitPathCorner, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// A room tree is the render area's region tree: its point query answers
// through a result word; its visit is the bounds-tree walk, whose mark takes
// the serial number.
u32 RoomTreeFindContaining(Guest& g, u32 tree, u32 point) {
  GuestFrame frame(g, 16);
  g.Call(guest::render::routine::RegionTreeFindRegionAtPoint, frame.Locals(), tree, point);
  // The result word lies in the guest frame, so it is read while the frame is still held.
  return g.Read<u32>(frame.Locals());
}
void RoomTreeVisitAll(Guest& g, u32 tree, u32 a, u32 b, u32 serial, u32 c, u32 d) {
  g.Call(guest::render::routine::BoundsTreeQuery, tree, a, b, serial, c, d);
}

// Each value moves by its rate times the elapsed time (one fused multiply-add,
// rounded to single). What the comparison with the limit then does is not
// known: the limits are left unused.
void VectorNodeStep(Guest& g, u32 entry, u32 elapsed) {
  INPUT_LEAST("VectorNode::Step");
  // The elapsed time is taken as signed, so 0xFFFFFFFF counts as -1 and moves the values
  // backwards. It is then rounded to single, so counts above 16777216 can lose their lowest
  // digits.
  const double t = static_cast<float>(static_cast<s32>(elapsed));
  // Ten values at 80 to 119 are paired with ten rates at 120 to 159. A value of 3 with a rate of
  // 0.5 and an elapsed time of 4 becomes 5.
  for (u32 k = 0; k < 10; ++k) {
    const u32 value = entry + 80 + 4 * k;
    const double rate = g.Read<float>(entry + 120 + 4 * k);
    g.Write<float>(value, static_cast<float>(MultiplyAddSingle(rate, t, g.Read<float>(value))));
  }
}
GUEST_HOST_LEAST_FORM(VectorNodeStep, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

bool PortalSideTest(Guest&, u32, u32, bool) {
  INPUT_LEAST("Portal::SideTest");
  return false;
}
GUEST_HOST_LEAST_FORM(PortalSideTest, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
// Each pair is reported as apart without either portal being read, so a caller continues as if the
// two did not meet.
bool PortalOverlaps(Guest&, u32, u32) {
  INPUT_LEAST("Portal::Overlaps");
  return false;
}
GUEST_HOST_LEAST_FORM(PortalOverlaps, "asked for by the input and room-graph code (guest/input); the collision detection and contact solving area names it but gives no address or body for it");

// The squared distance from the centre to the box against the squared radius.
bool SphereIntersectsBox(Guest& g, u32 box, u32 sphere) {
  EnterScalarFloatMode(g.ctx);
  float d = 0.0f;
  for (u32 k = 0; k < 3; ++k) {
    const float c = g.Read<float>(sphere + 4 * k);
    // The box is two 16-byte vectors, the low corner first, so the high corner starts at +16 and
    // the fourth lane of each is skipped. The sphere keeps its radius in that fourth lane.
    const float low = g.Read<float>(box + 4 * k), high = g.Read<float>(box + 16 + 4 * k);
    // Each axis adds only the distance by which the centre lies outside the box, and an axis on
    // which it lies between the two sides adds 0. A centre inside the box thus gives d = 0.
    const float e = c < low ? low - c : (c > high ? c - high : 0.0f);
    d = d + e * e;
  }
  const float r = g.Read<float>(sphere + 12);
  // Comparing squares avoids a square root, and touching counts as a hit. For a box from 0 to 1 on
  // each axis, a centre at (2, 0.5, 0.5) and a radius of 1, d is 1 and the answer is true.
  return d <= r * r;
}

u32 SphereInVolume(Guest&, u32, u32, u32 mask) {
  INPUT_LEAST("VecMath::SphereInVolume");
  // The mask comes back unchanged, so none of the caller's bits is cleared by this test.
  return mask;
}
GUEST_HOST_LEAST_FORM(SphereInVolume, "asked for by the input and room-graph code (guest/input); the vector and matrix math library names it but gives no address or body for it");
// No volume tested: nothing rejected.
u32 TestSphereVisibility(Guest&, u32, u32, u32, u32) {
  INPUT_LEAST("FrameViewRecord::TestSphereVisibility");
  return 0;
}
GUEST_HOST_LEAST_FORM(TestSphereVisibility, "asked for by the rooms' visibility test (guest/input); the world folder's sphere test against the frame view's cull volumes is a host function that the input library does not link, and no area gives it an address");
void ApplyQuery(Guest&, u32, u32) { INPUT_LEAST("ApplyQuery"); }
GUEST_HOST_LEAST_FORM(ApplyQuery, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

// The base part writes and reads nothing here, so both sides stay in step.
void ParamPackBase(Guest&, u32, u32) { INPUT_LEAST("ParamNode::PackBase"); }
GUEST_HOST_LEAST_FORM(ParamNodePackBase, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
void ParamUnpackBase(Guest&, u32, u32) { INPUT_LEAST("ParamNode::UnpackBase"); }
GUEST_HOST_LEAST_FORM(ParamNodeUnpackBase, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
s32 ParamReadValue(Guest&, u32) {
  INPUT_LEAST("ParamNode::ReadValue");
  return 0;
}
GUEST_HOST_LEAST_FORM(ParamNodeReadValue, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");
void GetPoint(Guest& g, u32, u32, u32 out) {
  INPUT_LEAST("PointSource::GetPoint");
  // Clears all 16 bytes of the point, the fourth lane included, so the caller reads the origin
  // instead of old contents.
  for (u32 w = 0; w < 16; w += 4) g.Write<u32>(out + w, 0);
}
GUEST_HOST_LEAST_FORM(PointSourceGetPoint, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area names it but gives no address or body for it");

void ReleasePlaybackSlot(Guest&, s32) { INPUT_LEAST("ReleasePlaybackSlot"); }
GUEST_HOST_LEAST_FORM(ReleasePlaybackSlot, "asked for by the input and room-graph code (guest/input); the spatial nodes and transform helpers area describes the slot's release but gives no address for it, nor a body for the player's own release");
s32 StartPlayback(Guest&, u32, s32, u32, u32) {
  INPUT_LEAST("StartPlayback");
  // Each request is answered with -1, and none of the addresses passed in is read.
  return -1;
}
GUEST_HOST_LEAST_FORM(StartPlayback, "asked for by the bound parameter nodes (guest/input); the world folder's playback start is a host function that the input library does not link, and no area gives it an address");
void UpdatePlayer(Guest&, u32, u32) { INPUT_LEAST("UpdatePlayer"); }
GUEST_HOST_LEAST_FORM(UpdatePlayer, "asked for by the input and room-graph code (guest/input); the platform front end names the refresh of a slot's player but gives no address or body for it");

}  // namespace

const Neighbours& LeastNeighbours() {
  // Built on the first call; the language guarantees that this happens once even if first calls
  // overlap. Designated initialisers must follow the order in which Neighbours declares its
  // members, so a new entry belongs at the matching place in this list, and an entry left out gets
  // its default value.
  static const Neighbours least{
      .refresh_element = UpdateControlState,
      .accumulate_stick_turn = StickRotationGesture,
      .reset_controller_states = ResetAllPadStates,
      .copy_controller_state = CopyControllerState,
      .copy_pointer_state = CopyPointerState,
      .reset_key_states = ResetKeyStates,
      .reset_pad_records = ResetPadRecords,
      .apply_pad_vibration = ApplyPadVibration,
      .text_new_line = TextNewLine,
      .query_view_size = QueryViewSize,
      .update_cursor = UpdateCursor,
      .reset_pointer_state = ResetPointerState,
      .measure_cells = MeasureCellsLeast,
      .find_key_segment = FindKeySegment,
      .track_key_position = TrackKeyPosition,
      .blend_track_sample = BlendTrackSample,
      .finish_track_sample = FinishTrackSample,
      .sample_track = SampleTrack,
      .copy_construct_144 = CopyConstruct144,
      .copy_construct_176 = CopyConstruct176,
      .release_node_record = InterpolateNodeTransform,
      .clip_polygon_to_volume = ClipPolygonToVolume,
      .append_mark_polygon = AppendMarkPolygon,
      .unpack_packed_vector = UnpackPackedVector,
      .opposite_fan_vertex = OppositeFanVertex,
      .segment_angle = SegmentAngle,
      .emit_path_corner = EmitPathCorner,
      .room_tree_find_containing = RoomTreeFindContaining,
      .room_tree_visit_all = RoomTreeVisitAll,
      .vector_node_step = VectorNodeStep,
      .portal_side_test = PortalSideTest,
      .portal_overlaps = PortalOverlaps,
      .sphere_intersects_box = SphereIntersectsBox,
      .sphere_in_volume = SphereInVolume,
      .test_sphere_visibility = TestSphereVisibility,
      .apply_query = ApplyQuery,
      .param_pack_base = ParamPackBase,
      .param_unpack_base = ParamUnpackBase,
      .param_read_value = ParamReadValue,
      .get_point = GetPoint,
      .release_playback_slot = ReleasePlaybackSlot,
      .start_playback = StartPlayback,
      .update_player = UpdatePlayer,
  };
  return least;
}

// Returns a reference to the one table shared by all threads, so assigning an entry changes it for
// each later call made through the table. Only the first construction is synchronised, so entries
// have to be replaced while no other thread is using them. To undo a replacement, assign the entry
// again from LeastNeighbours.
Neighbours& CurrentNeighbours() {
  static Neighbours current = LeastNeighbours();
  return current;
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(GetPoint, "asked for by the input and room-graph code (guest/input); the point sources' owner names it but gives no address or body for it");

}  // namespace corvale::guest::input
