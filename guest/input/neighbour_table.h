#pragma once

// Routines of neighbouring areas that the input code calls by name, because
// no guest address of theirs is known. Each entry starts out as the least
// form in neighbours.cpp; a test swaps in a double with `ScopedNeighbours`,
// and the area that translates a routine points its entry at the real body.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

struct Neighbours {
  // Player input update and control classes.
  // (element, previous record, autoRepeat, analog, deadZone)
  void (*refresh_element)(Guest& g, u32 element, u32 previous, u8 auto_repeat, u8 analog, u8 dead_zone);
  // (state, previous state, stick entry, accumulator) -> the new accumulator
  float (*accumulate_stick_turn)(Guest& g, u32 state, u32 previous, u32 entry, float accumulator);
  void (*reset_controller_states)(Guest& g);

  // Engine objects and the platform front end.
  void (*copy_controller_state)(Guest& g, u32 destination, u32 source);
  void (*copy_pointer_state)(Guest& g, u32 destination, u32 source);
  void (*reset_key_states)(Guest& g);
  u8 (*reset_pad_records)(Guest& g);
  void (*apply_pad_vibration)(Guest& g, u32 user);
  // Starts the next line of the placing pass; 0 stops the pass.
  u8 (*text_new_line)(Guest& g, u32 layout);

  // Spatial nodes, transform helpers and render-context parameters.
  void (*query_view_size)(Guest& g, u32 width_out, u32 height_out);
  void (*update_cursor)(Guest& g, u32 position, u8 x_byte, u8 y_byte, u32 x_out, u32 y_out);
  void (*reset_pointer_state)(Guest& g, u32 record);
  void (*measure_cells)(Guest& g, u32 panel, u32 widths, u32 heights);
  // The repeat segment whose repeated span holds the time, or -1.
  s32 (*find_key_segment)(Guest& g, u32 track, float time);
  float (*track_key_position)(Guest& g, u32 track, float t, float low, float high);
  // (track, two integer arguments, scratch float address, three floats): the
  // timed sample passes (C, D, scratch, low, high, rate), the track follower
  // (arg, 0, scratch, current, target, step).
  float (*blend_track_sample)(Guest& g, u32 track, u32 a, u32 b, u32 scratch, float f1, float f2, float f3);
  float (*finish_track_sample)(Guest& g, u32 record, u32 track, float constant, float scratch);
  float (*sample_track)(Guest& g, u32 track, float parameter);
  void (*copy_construct_144)(Guest& g, u32 object, u32 source);
  void (*copy_construct_176)(Guest& g, u32 object, u32 source);

  // World object registry: releases a record of the 10-entry node table, or 0.
  void (*release_node_record)(Guest& g, u32 record);

  // Surface marks.
  // Clips the polygon in place against both volumes and writes the vertex
  // count left to `count_out` (u32).
  void (*clip_polygon_to_volume)(Guest& g, u32 owner, u32 volume_a, u32 volume_b, u32 positions, u32 attributes,
                                 u32 count_out);
  // Appends a clipped polygon to the node's entry list and counts it at +4.
  void (*append_mark_polygon)(Guest& g, u32 owner, u32 node, u32 positions, u32 attributes, u32 count, u8 flag,
                              u32 volume_b, u32 matrix, u32 argument);
  // Decodes a packed 32-bit vector into a 16-byte float vector at `out`.
  void (*unpack_packed_vector)(Guest& g, u32 out, u32 packed);

  // Triangle fans: the position (a 16-byte vector's address) of the corner of
  // the triangle that its corner flags select relative to the fan vertex.
  u32 (*opposite_fan_vertex)(Guest& g, u32 triangle, u32 vertex);

  // Path funnel: the direction of the segment that passes the first position
  // on its side and the second on its side at the funnel's width (side 0
  // passes through the point).
  float (*segment_angle)(Guest& g, u32 funnel, u32 from, s32 from_side, u32 to, s32 to_side);
  // Appends the corner for passing the position on its side in the given
  // direction (count at +8256, 16-byte entries from +8272).
  void (*emit_path_corner)(Guest& g, u32 funnel, u32 position, s32 side, float direction);

  // Room trees: the handle of a room of the tree that holds the point, or 0;
  // the visit of the tree's rooms once per serial number.
  u32 (*room_tree_find_containing)(Guest& g, u32 tree, u32 point);
  void (*room_tree_visit_all)(Guest& g, u32 tree, u32 a, u32 b, u32 serial, u32 c, u32 d);

  // Vector nodes: advances the ten channel values by their rates over the
  // elapsed time.
  void (*vector_node_step)(Guest& g, u32 entry, u32 elapsed);

  // Rooms and portals: the plane test of the portal for one side, and whether
  // the portal overlaps the bounds (a sphere or an object's bounds record).
  bool (*portal_side_test)(Guest& g, u32 portal, u32 data, bool first_side);
  bool (*portal_overlaps)(Guest& g, u32 portal, u32 data);
  // The sphere (centre, radius in the fourth lane) against a box (minimum,
  // maximum).
  bool (*sphere_intersects_box)(Guest& g, u32 box, u32 sphere);
  // A sphere against a cull volume: 0 outside, a non-zero mask otherwise.
  u32 (*sphere_in_volume)(Guest& g, u32 volume, u32 sphere, u32 mask);
  // The frame view record's cull volumes: the sphere placed by the transform
  // against the volumes of the mask; 0x80000 when rejected.
  u32 (*test_sphere_visibility)(Guest& g, u32 frame, u32 sphere, u32 transform, u32 mask);
  // The query's action on one object.
  void (*apply_query)(Guest& g, u32 object, u32 query);

  // Parameter nodes: the base part's bit-stream form; the integer value
  // compared with the node's limit; the index-th point of an object into
  // `out` (a zero vector past its points).
  void (*param_pack_base)(Guest& g, u32 node, u32 stream);
  void (*param_unpack_base)(Guest& g, u32 node, u32 stream);
  s32 (*param_read_value)(Guest& g, u32 node);
  void (*get_point)(Guest& g, u32 object, u32 index, u32 out);
  // Playback slots: the release of a slot's player (both words of its record
  // cleared), a start for a definition handle (the slot, or -1) and a
  // player's refresh.
  void (*release_playback_slot)(Guest& g, s32 slot);
  s32 (*start_playback)(Guest& g, u32 definition, s32 start, u32 params, u32 owner);
  void (*update_player)(Guest& g, u32 player, u32 arg);
};

// The entries in force.
Neighbours& CurrentNeighbours();
// The least forms, as the entries start out.
const Neighbours& LeastNeighbours();

// Replaces the entries for a scope and puts the previous ones back after it.
class ScopedNeighbours {
 public:
  explicit ScopedNeighbours(const Neighbours& replacement) : saved_(CurrentNeighbours()) {
    CurrentNeighbours() = replacement;
  }
  ~ScopedNeighbours() { CurrentNeighbours() = saved_; }
  ScopedNeighbours(const ScopedNeighbours&) = delete;
  ScopedNeighbours& operator=(const ScopedNeighbours&) = delete;

 private:
  Neighbours saved_;
};

}  // namespace corvale::guest::input
